#include "lister/GdsLister.h"

#include "dossupport/DosErrorText.h"
#include "driver/Naming.h"
#include "format/ExactText.h"
#include "lister/Framing.h"
#include "platform/Signals.h"

// The input ring holds every chunk the pipeline can have in flight.
static_assert(TFramer::MaxChunks >= static_cast<std::size_t>(TPipeline::MaxRing));

namespace {
constexpr std::string_view ExactHeader = "GDSII exact listing, form 1\n";
static_assert(ExactHeader.substr(0, ExactHeader.size() - 1) == ExactForm::FirstLine);
}  // namespace

TGdsLister::TGdsLister(TTextSink& Console) : Console(Console) {}

void TGdsLister::PrepareRun() {
  if (!InputRing) InputRing = std::make_unique_for_overwrite<std::uint8_t[]>(TFramer::RingBytes);
  if (Pipeline && Pipeline->Workers() == TPipeline::WorkersFor(Threads)) return;
  Workers.clear();
  Pipeline = std::make_unique<TPipeline>(Threads);
  if (!Gzip) Gzip = std::make_unique<TGzipSource>();
  for (int W = 0; W < Pipeline->Workers(); ++W) Workers.push_back(std::make_unique<TFormatter>());
}

void TGdsLister::Init(const char* InName, std::string_view OutExt) {
  if (OutExt.empty()) {  // no listing
    Done();
    PrepareRun();
    Source.Status = InFileStore.Open(InName);
    Source.InFile = &InFileStore;
    return;
  }
  Open(InName, ForceExtension(InName, OutExt));
}

void TGdsLister::Open(const std::string& InName, const std::string& List) {
  Done();
  PrepareRun();
  Listing = true;
  Source.Status = InName == "-" ? InFileStore.OpenStandardInput() : InFileStore.Open(InName.c_str());
  Source.InFile = &InFileStore;
  if (!Source.Status.Ok()) return;
  CreateListing(InFileStore, InName, List);
}

void TGdsLister::OpenListing(const TFileSource& Input, const std::string& InName, const std::string& List,
                             TByteSource& Stream) {
  Done();
  PrepareRun();
  Listing = true;
  Source.InFile = &Stream;
  CreateListing(Input, InName, List);
}

void TGdsLister::CreateListing(const TFileSource& Input, const std::string& InName, const std::string& List) {
  ListName = List;
  if (ListName == "-") {
    // Standard error in the same file would write the console into it.
    TFileId Out, Err;
    ListIsConsole = StreamFileIdentity(1, Out) && StreamFileIdentity(2, Err) && Out == Err;
    if (ListIsConsole) return;
    ListStatus = ListFileStore.CreateOnStandardOutput();
  } else {
    // Creating the listing truncates it: never when that would destroy the
    // input, nor a file the console writes to.
    ListIsInput = ListName == InName || Input.IsSameFile(ListName.c_str());
    ListIsConsole = StdOut().IsFile(ListName.c_str()) || StdErr().IsFile(ListName.c_str());
    if (ListIsInput || ListIsConsole) return;
    ListStatus = ListFileStore.Create(ListName.c_str());
  }
  ListLocked = ListStatus.Code == DosCode::LockViolation;
  if (!ListLocked) ListFile = &ListFileStore;
  // A layout's listing is about six times its size.
  if (Input.Size() > 0) ListFileStore.ExpectLength(Input.Size() * 6);
}

bool TGdsLister::ListOnTerminal() const { return ListFile == &ListFileStore && ListFileStore.IsTerminal(); }

std::int64_t TGdsLister::LayoutBytesRead() const {
  return Compressed.load(std::memory_order_relaxed) ? Gzip->Delivered() : InFileStore.Delivered();
}

void TGdsLister::Init(TByteSource& In, TTextSink* List) {
  Done();
  PrepareRun();
  Source.InFile = &In;
  Source.Status = {};
  Listing = List != nullptr;
  ListFile = List;
}

void TGdsLister::Done() {
  if (Gzip) Gzip->Stop();
  InFileStore.Close();
  (void)ListFileStore.Close();
  BytesRead = 0;
  Listing = false;
  ListFile = nullptr;
  ListStatus = {};
  ListName.clear();
  ListIsInput = ListIsConsole = ListLocked = false;
  WroteLine = false;
  Source.InFile = nullptr;
  Source.Status = {};
}

int TGdsLister::WriteFailure(TDosResult Code) {
  // Interrupted by a stop signal: the signal ends the run, not a report.
  if (const int Sig = PendingStop()) return ExitStatus::Signalled + Sig;
  Say(" ** Error writing to GDS text file \n");
  Say(CodeReport("    Code : ", Code.Code));
  return ExitStatus::WriteFailure;
}

bool TGdsLister::WriteChunk(TChunk& C) {
  // The exact form says what it is on its first line, even for an empty input.
  const bool Header = Exact && !WroteLine;
  if ((C.OutLen || Header) && Listing && ListFile) {
    // A listing that could not be created fails at its first line.
    TDosResult R = ListStatus;
    if (R.Ok() && Header) R = ListFile->Write(ExactHeader);
    if (R.Ok()) {
      WroteLine = true;
      R = ListFile->Write({C.Out.get(), C.OutLen});
    }
    if (!R.Ok()) {
      ListStatus = R;
      RunStatus = WriteFailure(R);
      return false;
    }
  }
  if (!C.End.Console.empty()) Say(C.End.Console);
  if (C.End.Status >= 0) {
    RunStatus = C.End.Status;
  }
  return C.End.Status < 0 && !C.End.Last;
}

int TGdsLister::Run() {
  if (!Source.Status.Ok()) return ExitStatus::Ok;
  BytesRead = 0;
  PrepareRun();
  // A gzip stream is listed as the bytes it holds. Its first bytes are looked
  // at here, once the pass has begun: a FIFO's writer may be waiting for it.
  TByteSource* const Raw = Source.InFile;
  std::uint8_t Head[4];
  std::size_t N = 0;
  if (Raw) {
    for (TReadResult R; N < sizeof Head; N += R.Count)
      if (R = Raw->Read({Head + N, sizeof Head - N}); !R.Result.Ok() || R.Count == 0) break;
    if (IsGzipHeader({Head, N})) {
      Gzip->Start(*Raw, {Head, N});
      Compressed.store(true);
      Source.InFile = Gzip.get();
    }
  }
  for (auto& W : Workers) W->Exact = Exact;
  TFramer Framer(*Source.InFile, InputRing.get(), ChunkRecords, Exact);
  if (Source.InFile == Raw) Framer.Preload({Head, N});  // the bytes looked at are the stream's first
  RunStatus = ExitStatus::Ok;
  ArmStop(true);
  const int Sig = Pipeline->Run([&](TChunk& C) { Framer.Fill(C); },
                                [&](int W, TChunk& C) { Workers[static_cast<std::size_t>(W)]->FormatChunk(C); },
                                [&](TChunk& C) { return WriteChunk(C); },
                                // A framing thread waiting for input is woken rather than waited for.
                                [&] { Source.InFile->Cancel(); });
  if (Sig) RunStatus = ExitStatus::Signalled + Sig;
  BytesRead = Framer.BytesRead;
  Gzip->Stop();
  Compressed.store(false);
  Source.InFile = Raw;
  // A listing that could not be created is reported even when no line came.
  if (RunStatus == ExitStatus::Ok && Listing && ListFile && !WroteLine && !ListStatus.Ok())
    RunStatus = WriteFailure(ListStatus);
  // Some file systems report a failed write only when the file is closed.
  if (ListFile == &ListFileStore) {
    const TDosResult R = ListFileStore.Close();
    if (!R.Ok() && RunStatus == ExitStatus::Ok) RunStatus = WriteFailure(R);
  }
  ArmStop(false);
  // A stop signal that came while the last chunk was written ends the run as
  // one that came before it does, whatever the number of threads.
  if (const int Late = PendingStop(); Late && RunStatus <= ExitStatus::Signalled)
    RunStatus = ExitStatus::Signalled + Late;
  return RunStatus;
}
