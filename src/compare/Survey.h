#pragma once
// The first pass over a layout: its structure index, each structure's hash
// and the units its records are listed in, and the library's hash.
#include <vector>

#include "compare/Hash.h"
#include "layout/FirstPass.h"
#include "layout/LayoutFile.h"
#include "layout/StructureIndex.h"

struct TStructureFacts {
  THash128 Hash;
  // The coordinate scale and user unit at its BGNSTR: the state its lines are listed from.
  double StartScale = 1.0;
  double StartUser = 0.0;
};

struct TSurvey {
  TLayoutIndex Index;
  std::vector<TStructureFacts> Facts;  // beside Index.Structures
  THash128 Library;
  TStreamFault Fault;  // what ended the pass early, if anything
};

// How the first pass runs (its threads and segments).
using TSurveyWay = TFirstPassWay;

// Reads F once from its start. Returns Into.Fault.
const TStreamFault& SurveyLayout(TLayoutFile& F, bool Dates, bool Unordered, TSurvey& Into, TSurveyWay Way = {});
