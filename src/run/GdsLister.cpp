#include "run/GdsLister.h"

#include <algorithm>

#include "dossupport/DosErrorText.h"
#include "format/ExactText.h"
#include "reading/Framing.h"
#include "platform/OutputFile.h"
#include "platform/Signals.h"

namespace {
constexpr std::string_view ExactHeader = "GDSII exact listing, form 1\n";
static_assert(ExactHeader.substr(0, ExactHeader.size() - 1) == ExactForm::FirstLine);
}  // namespace

TGdsLister::TGdsLister(TListerSettings Settings) : Settings(Settings) {}

void TGdsLister::Reserve(int W, TFramer* Framing) {
  Pipeline.Reserve(W);
  const std::size_t Bytes = TFramer::RingBytesFor(TPipeline::RingFor(W));
  if (InputRingBytes < Bytes) {
    if (!Framing) InputRing.reset();  // not both at once
    auto Ring = std::make_unique_for_overwrite<std::uint8_t[]>(Bytes);
    if (Framing) Framing->MoveTo(Ring.get(), Bytes);
    InputRing = std::move(Ring);
    InputRingBytes = Bytes;
  }
  while (Workers.size() < static_cast<std::size_t>(std::max(W, 1))) {
    Workers.push_back(std::make_unique<TFormatter>());
    Workers.back()->Exact = Settings.Exact;
  }
}

TOpened TGdsLister::Open(const std::string& InName, const std::string& ListName) {
  Done();
  const TDosResult In = InName == "-" ? InFile.OpenStandardInput() : InFile.Open(InName.c_str());
  if (!In.Ok()) return {TOpened::TKind::InputError, In};
  // The pass's memory, before the listing is created: exhausted, it leaves
  // an earlier listing as it was. A compressed file holds at least as many
  // bytes of layout as it has.
  const bool Gz = InFile.StartsAsGzip();
  Reserve(TPipeline::WorkersForInput(ThreadsFor(Gz), InFile.Size()));
  if (!Gzip && Gz) Gzip = std::make_unique<TGzipSource>();
  Stream = &InFile;
  return CreateListing(InFile, InName, ListName);
}

TOpened TGdsLister::OpenListing(const TFileSource& Input, const std::string& InName, const std::string& ListName,
                                TByteSource& From) {
  Done();
  Reserve(0);
  Stream = &From;
  return CreateListing(Input, InName, ListName);
}

TOpened TGdsLister::CreateListing(const TFileSource& Input, const std::string& InName, const std::string& ListName) {
  using K = TOpened::TKind;
  // A name of standard output is standard output: its file, written where
  // it stands, and not refused as one the console writes to.
  if (ListName == "-" || IsStandardOutputName(ListName.c_str())) {
    // Standard error in the same file would write the console into it.
    TFileId Out, Err;
    if (StreamFileIdentity(1, Out) && StreamFileIdentity(2, Err) && Out == Err) return {K::ListIsConsole, {}};
    ListStatus = ListFile.CreateOnStandardOutput();
  } else {
    // Creating the listing truncates it: never when that would destroy the
    // input, nor a file the console writes to.
    if (ListName == InName || Input.IsSameFile(ListName.c_str())) return {K::ListIsInput, {}};
    if (StdOut().IsFile(ListName.c_str()) || StdErr().IsFile(ListName.c_str())) return {K::ListIsConsole, {}};
    ListStatus = ListFile.Create(ListName.c_str());
  }
  if (ListStatus.Code == DosCode::LockViolation) return {K::ListLocked, {}};
  // A layout's listing is about six times its size.
  if (Input.Size() > 0) ListFile.ExpectLength(Input.Size() * 6);
  Opened = true;
  return {K::Opened, {}};
}

bool TGdsLister::ListOnTerminal() const { return Opened && ListFile.IsTerminal(); }

std::int64_t TGdsLister::LayoutBytesRead() const {
  return Compressed.load(std::memory_order_relaxed) ? Gzip->Delivered() : InFile.Delivered();
}

void TGdsLister::Done() {
  if (Gzip) Gzip->Stop();
  InFile.Close();
  (void)ListFile.Close();
  Opened = false;
  Stream = nullptr;
  ListStatus = {};
}

int TGdsLister::WriteFailure(TDosResult Code) {
  // Interrupted by a stop signal: the signal ends the run, not a report.
  if (const int Sig = PendingStop()) return ExitStatus::Signalled + Sig;
  Result.Console += " ** Error writing to GDS text file \n";
  Result.Console += CodeReport("    Code : ", Code.Code);
  return ExitStatus::WriteFailure;
}

bool TGdsLister::WriteChunk(TChunk& C) {
  // The exact form says what it is on its first line, even for an empty input.
  const bool Header = Settings.Exact && !WroteLine;
  if ((C.OutLen || Header) && List) {
    // A listing that could not be created fails at its first line.
    TDosResult R = ListStatus;
    if (R.Ok() && Header) R = List->Write(ExactHeader);
    if (R.Ok()) {
      WroteLine = true;
      R = List->Write({C.Out.get(), C.OutLen});
    }
    if (!R.Ok()) {
      ListStatus = R;
      Result.Status = WriteFailure(R);
      return false;
    }
  }
  Result.Console += C.End.Console;
  if (C.End.Status >= 0) Result.Status = C.End.Status;
  return C.End.Status < 0 && !C.End.Last;
}

TPassResult TGdsLister::Run() {
  if (!Opened) return {};
  TPassResult R = Run(*Stream, &ListFile);
  Opened = false;
  return R;
}

TPassResult TGdsLister::Run(TByteSource& Raw, TTextSink* Listing) {
  List = Listing;
  if (List != &ListFile) ListStatus = {};
  Result = {};
  WroteLine = false;
  // A gzip stream is listed as the bytes it holds. Its first bytes are looked
  // at here, once the pass has begun: a FIFO's writer may be waiting for it.
  TByteSource* Source = &Raw;
  std::uint8_t Head[4];
  std::size_t N = 0;
  for (TReadResult R; N < sizeof Head; N += R.Count)
    if (R = Raw.Read({Head + N, sizeof Head - N}); !R.Result.Ok() || R.Count == 0) break;
  if (IsGzipHeader({Head, N})) {
    if (!Gzip) Gzip = std::make_unique<TGzipSource>();
    Gzip->Start(Raw, {Head, N});
    Compressed.store(true);
    Source = Gzip.get();
  }
  // Sized by the input: its size, or for a compressed file the compressed
  // size, which its layout is at least. An input that fits in one chunk
  // so far is listed on this thread; one that goes on takes the threads.
  const std::int64_t Size = Source->Size() >= 0 ? Source->Size() : Raw.Size();
  const int Threads = ThreadsFor(Source != &Raw);
  int W = TPipeline::WorkersForInput(Threads, Size);
  Reserve(W);
  TFramer Framer(*Source, InputRing.get(), InputRingBytes, Settings.ChunkRecords, Settings.Exact);
  if (Source == &Raw) Framer.Preload({Head, N});  // the bytes looked at are the stream's first
  const TPipeline::TPass Pass{
      [&](TChunk& C) { Framer.Fill(C); },
      [&](int Worker, TChunk& C) { Workers[static_cast<std::size_t>(Worker)]->FormatChunk(C); },
      [&](TChunk& C) { return WriteChunk(C); },
      // A framing thread waiting for input is woken rather than waited for.
      [&] { Source->Cancel(); },
  };
  ArmStop(true);
  int Sig = W == 0 ? Pipeline.RunInline(Pass, 1) : Pipeline.Run(W, Pass);
  if (Sig < 0) {
    // More than one chunk: the threads the run allows, and the ring they need.
    W = TPipeline::WorkersFor(Threads);
    Reserve(W, &Framer);
    Sig = Pipeline.Run(W, Pass);
  }
  if (Sig) Result.Status = ExitStatus::Signalled + Sig;
  if (Gzip) Gzip->Stop();
  Compressed.store(false);
  // A listing that could not be created is reported even when no line came.
  if (Result.Status == ExitStatus::Ok && List && !WroteLine && !ListStatus.Ok())
    Result.Status = WriteFailure(ListStatus);
  // Some file systems report a failed write only when the file is closed.
  if (List == &ListFile) {
    const TDosResult R = ListFile.Close();
    if (!R.Ok() && Result.Status == ExitStatus::Ok) Result.Status = WriteFailure(R);
  }
  ArmStop(false);
  // A stop signal that came while the last chunk was written ends the run as
  // one that came before it does, whatever the number of threads.
  if (const int Late = PendingStop(); Late && Result.Status <= ExitStatus::Signalled)
    Result.Status = ExitStatus::Signalled + Late;
  List = nullptr;
  return std::move(Result);
}
