#pragma once
// A selection of an input: the input opened as a layout, its structure index
// read first when cells select, and the selected stream over it.
#include <memory>
#include <string>

#include "layout/LayoutFile.h"
#include "layout/RecordReader.h"
#include "layout/StructureIndex.h"
#include "run/GdsLister.h"
#include "platform/TextSink.h"
#include "select/Selection.h"

class TSelectedInput {
 public:
  // Opens InName and its selection; Opened holds the open's result. Console:
  // the copy of an input that cannot be read twice, the names that match
  // nothing, the cycles met. Returns the exit status those reports give: 1
  // when a name matches nothing, else 0.
  [[nodiscard]] int Prepare(const TSelectOptions& O, const std::string& InName, TTextSink& Console, TDosResult& Opened);
  // The same, then Lister's listing ListName on the selection, as Lister.Open
  // opens a whole input; Opened says how that came out.
  [[nodiscard]] int Open(TGdsLister& Lister, const TSelectOptions& O, const std::string& InName,
                         const std::string& ListName, TTextSink& Console, TOpened& Opened);

  // The selected stream, once prepared.
  TSelectionSource& Stream() { return *Selection; }

 private:
  TLayoutFile File;
  TRecordReader Reader;
  TLayoutIndex Index;
  std::unique_ptr<TSelectionSource> Selection;
};
