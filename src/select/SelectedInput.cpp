/*
 * Opens an input and builds the stream of what a selection keeps of it. Layers alone need one
 * pass, read as the stream is consumed. Named cells need two: the first builds the structure
 * index, from which the structures to keep are chosen, and the second reads the library's own
 * records and those structures.
 */
#include "select/SelectedInput.h"

#include "dossupport/DosErrorText.h"
#include "layout/FirstPass.h"
#include "lister/ExitStatus.h"

namespace {

// A pass that wants the index alone.
class TNoVisitor final : public TStructureVisitor {
 public:
  TNoVisitor() { Runs = true; }
  void Clear() override {}
  void Record(const TRecord&, bool) override {}
};
class TIndexOnly final : public TFirstPassUser {
 public:
  TIndexOnly() { Runs = true; }
  std::unique_ptr<TStructureVisitor> NewVisitor() override { return std::make_unique<TNoVisitor>(); }
  bool Merge(TStructureVisitor&, std::size_t, const TStructureEntry&) override { return true; }
  void Record(const TRecord&, bool) override {}
};

}  // namespace

int TSelectedInput::Prepare(const TSelectOptions& O, const std::string& InName, TTextSink& Console, TDosResult& Opened) {
  // The old selection reads through File and Reader, so it goes before they are reused. After a
  // failed open there is none, and Stream must not be called.
  Selection.reset();
  const bool Cells = !O.Cells.empty();
  Opened = File.Open(InName, Cells, Console);
  if (!Opened.Ok()) return ExitStatus::Ok;
  if (!Cells) {
    File.StartFirstPass(Reader);
    Selection = std::make_unique<TSelectionSource>(File, Reader, O.Layers);
    return ExitStatus::Ok;
  }
  // The first pass: the index, and why it ended (a damaged compressed
  // stream said rather than the cut it leaves).
  TIndexOnly Only;
  // A fault the index already has stays, unless it only tells of data after the library, which the
  // selection does not report.
  if (const TStreamFault F = RunFirstPass(File, Only, Index, {.Threads = O.Threads}).Fault;
      F && (!Index.Fault || IsAfterLibrary(Index.Fault)))
    Index.Fault = F;
  const TChosen C = ChooseStructures(Index, O.Cells, O.Only);
  int Status = ExitStatus::Ok;
  for (const std::string& Name : C.Unmatched) {
    (void)Console.Write(" ** No structure matches " + Name + "\n");
    // Only the status changes: the selection is still built from the names that matched.
    Status = ExitStatus::InputError;
  }
  for (const std::string& Name : C.Cycles)
    (void)Console.Write(" ** Structure " + Name + " references itself (directly or through others); the cycle is not followed\n");
  Selection = std::make_unique<TSelectionSource>(File, Reader, O.Layers, Index, C.Keep);
  return Status;
}

int TSelectedInput::Open(TGdsLister& Lister, const TSelectOptions& O, const std::string& InName,
                         const std::string& ListName, TTextSink& Console, TOpened& Opened) {
  TDosResult In;
  const int Status = Prepare(O, InName, Console, In);
  // Prepare sets Selection whenever the open succeeded, so it is dereferenced only then.
  Opened = In.Ok() ? Lister.OpenListing(File.Input(), InName, ListName, *Selection)
                   : TOpened{TOpened::TKind::InputError, In};
  return Status;
}
