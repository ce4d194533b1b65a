#pragma once
// The summary of one input, from its first byte to its last in one pass
// (with cells to select, a first pass finds them).
#include <string>

#include "layout/FirstPass.h"
#include "platform/TextSink.h"
#include "select/Selection.h"

struct TSummaryOptions {
  bool Json = false;
  bool Quiet = false;  // no progress lines, only failures
  TSelectOptions Select;
  TFirstPassWay Pass;  // how the pass over a whole layout runs
  // A structure the pass reads in order is tallied on Pass.Threads threads
  // of its own in pieces of about this many bytes.
  std::size_t PieceBytes = 256 << 10;
};

// Writes the summary of InName to Report and its console lines to Console;
// returns the exit status, as a listing of the same input would end.
[[nodiscard]] int RunSummary(const TSummaryOptions& O, const std::string& InName, TTextSink& Console, TTextSink& Report);
