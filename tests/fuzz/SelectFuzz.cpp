// libFuzzer target: arbitrary bytes as a layout file, through a selection
// (structures by pattern with their subtree, and layers) listed on one thread
// and on several, and through the summary in both forms. The two listings
// must be the same, and so must a summary whose plain elements are taken
// whole and one fed each record; nothing may crash or hang.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/GdsLister.h"
#include "select/SelectedInput.h"
#include "layout/RecordReader.h"
#include "summary/Report.h"
#include "summary/Summary.h"
#include "summary/SummaryRun.h"
#include "support/MemorySink.h"

namespace {

// The layout file of this run, written anew for each input.
const std::string& LayoutPath() {
  static const std::string Path = [] {
    const char* Dir = std::getenv("TMPDIR");
    return std::string(Dir && *Dir ? Dir : "/tmp") + "/select-fuzz-" + std::to_string(::getpid()) + ".gds";
  }();
  return Path;
}

struct TResult {
  std::string Listing, Console;
  int Status = 0;
};

// One lister per number of threads, kept across inputs as the program keeps its one lister.
struct TWay {
  explicit TWay(int Threads)
      : Lister({.Threads = Threads, .ChunkRecords = Threads == 1 ? TChunk::MaxRecords : std::size_t{3}}) {}
  TGdsLister Lister;
};

TResult ListSelection(const TSelectOptions& O, TWay& Way) {
  TMemorySink Console, Listing;
  TSelectedInput In;
  TDosResult Opened;
  TResult R;
  R.Status = In.Prepare(O, LayoutPath(), Console, Opened);
  if (!Opened.Ok()) std::abort();  // the file was just written
  TPassResult Pass = Way.Lister.Run(In.Stream(), &Listing);
  R.Status = std::max(R.Status, Pass.Status);
  R.Listing = std::move(Listing.Text);
  R.Console = std::move(Console.Text) + Pass.Console;
  return R;
}

// The summary of Bytes' records, each through Take, or plain elements whole where they come.
std::string SummaryOfRecords(const std::uint8_t* Data, std::size_t Size, bool Whole) {
  TSummary S;
  TRecordReader Reader;
  Reader.StartInPlace({Data, Size}, 0);
  TRecord R;
  for (;;) {
    const std::span<const std::uint8_t> Held = Reader.Buffered();
    if (const std::size_t Taken = Whole && Held.size() >= 4 ? S.TakePlain(Held.data(), Held.size()) : 0) {
      Reader.Skip(Taken);
      continue;
    }
    if (Reader.Next(R) != TNext::Record) break;
    S.Take(R.Type, R.Payload, R.Offset);
  }
  S.Finish();
  TMemorySink Text;
  (void)WriteSummaryText(S, "-", Text);
  return Text.Text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  std::FILE* F = std::fopen(LayoutPath().c_str(), "wb");
  if (!F) std::abort();
  if (Size && std::fwrite(Data, 1, Size, F) != Size) std::abort();
  std::fclose(F);

  static TWay One(1), Many(4);
  TSelectOptions O;
  O.Cells = {"*A*", "[B-D]?"};
  if (!O.Layers.Add("1-3") || !O.Layers.Add("7/0")) std::abort();
  for (const bool Only : {false, true}) {
    O.Only = Only;
    const TResult A = ListSelection(O, One), B = ListSelection(O, Many);
    if (A.Listing != B.Listing || A.Console != B.Console || A.Status != B.Status) std::abort();
  }
  TSelectOptions Layers;
  Layers.Layers = O.Layers;
  const TResult A = ListSelection(Layers, One), B = ListSelection(Layers, Many);
  if (A.Listing != B.Listing || A.Console != B.Console || A.Status != B.Status) std::abort();

  if (SummaryOfRecords(Data, Size, true) != SummaryOfRecords(Data, Size, false)) std::abort();
  for (const bool Json : {false, true}) {
    // The whole layout's summary, on the reading thread alone and on workers
    // sharing small segments and small pieces: the same report.
    TSummaryOptions Whole, Shared;
    Whole.Json = Shared.Json = Json;
    Whole.Quiet = Shared.Quiet = true;
    Shared.Pass.Threads = 4;
    Shared.Pass.SegmentBytes = 4096;
    Shared.Pass.Segments = 4;
    Shared.Pass.SizedByInput = false;
    Shared.PieceBytes = 64;  // a structure read in order goes out in pieces of a few elements
    TMemorySink Console, Report, ConsoleShared, ReportShared;
    const int Status = RunSummary(Whole, LayoutPath(), Console, Report);
    const int StatusShared = RunSummary(Shared, LayoutPath(), ConsoleShared, ReportShared);
    if (Status != StatusShared || Console.Text != ConsoleShared.Text || Report.Text != ReportShared.Text) std::abort();
    TMemorySink Console2, Report2;
    (void)RunSummary({Json, true, O, {}}, LayoutPath(), Console2, Report2);
  }
  return 0;
}
