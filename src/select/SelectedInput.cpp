#include "select/SelectedInput.h"

#include "dossupport/DosErrorText.h"
#include "lister/ExitStatus.h"

int TSelectedInput::Prepare(const TSelectOptions& O, const std::string& InName, TTextSink& Console, TDosResult& Opened) {
  Selection.reset();
  const bool Cells = !O.Cells.empty();
  Opened = File.Open(InName, Cells, Console);
  if (!Opened.Ok()) return ExitStatus::Ok;
  File.StartFirstPass(Reader);
  if (!Cells) {
    Selection = std::make_unique<TSelectionSource>(File, Reader, O.Layers);
    return ExitStatus::Ok;
  }
  // The first pass: the index, and why it ended (a damaged compressed
  // stream said rather than the cut it leaves).
  IndexLayout(Reader, Index);
  if (const TStreamFault F = File.EndFirstPass(Reader); F && (!Index.Fault || IsAfterLibrary(Index.Fault)))
    Index.Fault = F;
  const TChosen C = ChooseStructures(Index, O.Cells, O.Only);
  int Status = ExitStatus::Ok;
  for (const std::string& Name : C.Unmatched) {
    (void)Console.Write(" ** No structure matches " + Name + "\n");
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
  Opened = In.Ok() ? Lister.OpenListing(File.Input(), InName, ListName, *Selection)
                   : TOpened{TOpened::TKind::InputError, In};
  return Status;
}
