#include "summary/SummaryRun.h"

#include <atomic>
#include <optional>
#include <type_traits>

#include "dossupport/DosErrorText.h"
#include "gdsii/RecType.h"
#include "layout/LayoutFile.h"
#include "layout/RecordReader.h"
#include "lister/ExitStatus.h"
#include "lister/Grammar.h"
#include "platform/RunThread.h"
#include "select/SelectedInput.h"
#include "summary/Report.h"
#include "summary/Summary.h"

namespace {

// Reads every record of Reader into S; returns the stream's offset past the last record.
std::int64_t ReadAll(TRecordReader& Reader, TSummary& S) {
  std::int64_t LastEnd = 0;
  TRecord R;
  while (Reader.Next(R) == TNext::Record) {
    S.Take(R.Type, R.Payload, R.Offset);
    LastEnd = R.Offset + R.Length;
  }
  return LastEnd;
}

// A worker's tallies, one a structure of its job.
class TTallies final : public TStructureVisitor {
 public:
  TTallies() { Runs = true; }
  void Clear() override {
    Used = Summed = 0;
    JobLayers.Clear();
  }
  // The run's records taken as they are found: one loop over them, not two.
  // Before a job's first structure they go to nothing (Run's default).
  std::size_t Walk(std::span<const std::uint8_t> Bytes, std::int64_t Offset, const bool* Stops) override {
    if (!Used) return TStructureVisitor::Walk(Bytes, Offset, Stops);
    TStructureTally& T = Tallies[Used - 1];
    auto Take = [&](std::uint8_t Type, std::span<const std::uint8_t> P, std::int64_t At) { T.Take(Type, P, At); };
    // Most elements are plain boundaries and paths (boxes and nodes like
    // boundaries), taken whole where no record of theirs is one the run must stop at.
    if (!PlainBoundariesPass(Stops) || !PlainPathsPass(Stops) || !PlainBoxesAndNodesPass(Stops))
      return TakeRun(Bytes, Offset, Stops, Take);
    return TakeRun(Bytes, Offset, Stops, Take, [&](const std::uint8_t* P, std::size_t Left) { return T.TakePlain(P, Left); });
  }
  void Record(const TRecord& R, bool InStructure) override {
    if (!InStructure) return;
    if (R.Type == static_cast<std::uint8_t>(TRecType::BgnStr)) {
      if (Used == Tallies.size()) Tallies.emplace_back();
      Tallies[Used++].Reset();
    }
    if (!Used) return;
    TStructureTally& T = Tallies[Used - 1];
    T.Take(R.Type, R.Payload, R.Offset);
    if (Summed == Used - 1 && T.Closed()) {
      JobLayers.Add(T.LayerCounts());
      ++Summed;
    }
  }
  std::vector<TStructureTally> Tallies;  // the first Used are this job's
  std::size_t Used = 0;
  // The layers' counts of its first Summed structures, added up as each
  // closed: the stitching side adds the job's at once where it takes all of
  // those (as it mostly does), rather than each structure's.
  TLayerTable JobLayers;
  std::size_t Summed = 0;
};

// The records of a structure that the stitching side reads itself (one no
// job took: a structure longer than a segment, a flat layout's one), tallied
// on threads of their own in pieces cut between its elements, and added to
// the summary in order. On one thread, or where no thread starts, the
// records go straight in.
class TSpread {
 public:
  TSpread(TSummary& S, int Threads, std::size_t PieceBytes)
      : S(S), PieceBytes(PieceBytes), Cap(2 * PieceBytes),
        Pieces(Threads >= 2 ? std::min<std::size_t>(static_cast<std::size_t>(Threads), MaxPieces) : 0) {}
  ~TSpread() {
    for (TPiece& P : Pieces) P.Thread.Finish();  // all at once
  }
  TSpread(const TSpread&) = delete;
  TSpread& operator=(const TSpread&) = delete;
  // Whole records of the stream, as they lie in it from Offset.
  void Take(std::span<const std::uint8_t> Bytes, std::int64_t Offset) {
    const std::uint8_t* const B = Bytes.data();
    std::size_t At = 0, From = 0;  // From: the first byte not yet in a piece
    auto Append = [&] {
      TPiece& P = Current();
      if (P.Bytes.empty()) P.Offset = Offset + static_cast<std::int64_t>(From);
      P.Bytes.insert(P.Bytes.end(), B + From, B + At);
      From = At;
    };
    while (At < Bytes.size()) {
      const std::size_t Len = static_cast<std::size_t>(B[At] << 8 | B[At + 1]);
      const std::uint8_t Type = B[At + 2];
      if (!Inside) {
        // Plain boundaries and paths at once where they come, else the record.
        std::size_t Taken = S.TakePlain(B + At, Bytes.size() - At);
        if (!Taken) {
          S.Take(Type, {B + At + 4, Len - 4}, Offset + static_cast<std::int64_t>(At));
          Taken = Len;
        }
        At = From = At + Taken;
        // A piece begins between elements of a structure that counts as defined.
        const TStructureTally& T = S.Current();
        if (S.InsideStructure() && !Pieces.empty() && T.Defined() && T.Where().Level == 1) Begin(T.Where());
        continue;
      }
      At += Len;
      (void)StepLevel(Nesting, Type);
      const std::size_t Held = Current().Bytes.size() + (At - From);
      if (Nesting.Level == 0 || (Nesting.Level != 1 && Held >= Cap)) {
        // The structure's end, or an element that goes on and on (a damaged
        // stream's): what is spread goes in, and the records after it go
        // straight in until they stand between elements again.
        Append();
        Flush();
        Inside = false;
      } else if (Nesting.Level == 1 && Held >= PieceBytes) {
        Append();
        Send();
        Begin(Nesting);
      }
    }
    if (From < At) Append();
  }
  // Everything taken is in the summary.
  void Flush() {
    if (Pieces.empty()) return;
    TPiece& P = Current();
    if (!P.Bytes.empty()) {
      if (Dispatched == Added) {
        Tally(P);  // nothing under way: no thread needed
        S.Continue(P.Tally);
        P.Bytes.clear();
      } else {
        Send();
      }
    }
    while (Added < Dispatched) AddOldest();
  }
  // In a structure, its records being spread (pieces may be under way).
  bool Spreading() const { return Inside; }

 private:
  static constexpr std::size_t MaxPieces = 16;  // their buffers: at most 16 x (2 pieces + a record)
  struct TPiece {
    std::vector<std::uint8_t> Bytes;  // whole records, as they lie in the stream from Offset
    std::int64_t Offset = 0;
    TNesting Start;
    TStructureTally Tally;
    TRunThread Thread;
  };
  TPiece& Current() { return Pieces[Dispatched % Pieces.size()]; }
  void Begin(const TNesting& Where) {
    Inside = true;
    Nesting = Where;
    TPiece& P = Current();
    P.Start = Where;
    if (P.Bytes.capacity() < Cap + 65536) P.Bytes.reserve(Cap + 65536);  // once
  }
  static void Tally(TPiece& P) {
    P.Tally.ResetAfter(P.Start);
    EachRecordOfRun(
        P.Bytes, P.Offset,
        [&](std::uint8_t Type, std::span<const std::uint8_t> Payload, std::int64_t At) { P.Tally.Take(Type, Payload, At); },
        [&](const std::uint8_t* Record, std::size_t Left) { return P.Tally.TakePlain(Record, Left); });
  }
  void Send() {
    TPiece& P = Current();
    if (!NoThread && P.Thread.Start()) P.Thread.Post([&P] { Tally(P); });
    else NoThread = true, Tally(P);
    ++Dispatched;
    if (Dispatched - Added == Pieces.size()) AddOldest();  // its room is the next piece's
    Current().Bytes.clear();
  }
  void AddOldest() {
    TPiece& P = Pieces[Added % Pieces.size()];
    P.Thread.Wait();
    S.Continue(P.Tally);
    ++Added;
  }

  TSummary& S;
  const std::size_t PieceBytes, Cap;  // Cap: a piece's bytes at most, but for a record
  std::vector<TPiece> Pieces;  // piece K in Pieces[K % size]
  std::uint64_t Dispatched = 0, Added = 0;
  // In a structure that counts as defined (named, or an element came), its
  // records being spread; until then, and until the records stand between
  // elements, they go straight in.
  bool Inside = false;
  bool NoThread = false;  // one could not be started: the rest are tallied here
  TNesting Nesting;  // after the last record taken
};

// The stitching side: the records in order into the summary, a job's
// structures as their tallies.
class TSummaryPass final : public TFirstPassUser {
 public:
  TSummaryPass(TSummary& S, int Threads, std::size_t PieceBytes)
      : S(S), Spread(S, Threads, PieceBytes), Many(Threads >= 2),
        Pool(KeptThreads(Many ? static_cast<std::size_t>(Threads) : 0)) {
    Runs = true;
  }
  ~TSummaryPass() {
    for (TRunThread& T : Pool) T.Wait();  // kept for the next input, or ended with the process
  }
  TSummaryPass(const TSummaryPass&) = delete;
  TSummaryPass& operator=(const TSummaryPass&) = delete;
  void Run(std::span<const std::uint8_t> Bytes, std::int64_t Offset) override {
    Spread.Take(Bytes, Offset);
    LastEnd = Offset + static_cast<std::int64_t>(Bytes.size());
  }
  std::unique_ptr<TStructureVisitor> NewVisitor() override { return std::make_unique<TTallies>(); }
  void Record(const TRecord& R, bool) override {
    Spread.Take(R.Bytes, R.Offset);
    LastEnd = R.Offset + R.Length;
  }
  // A tally whose structure the summary's nesting does not close at its
  // ENDSTR is read in order instead.
  bool Merge(TStructureVisitor& From, std::size_t I, const TStructureEntry& E) override {
    TStructureTally& T = static_cast<TTallies&>(From).Tallies[I];
    if (!T.Closed() || T.Overrun()) return false;
    S.Merge(T, false);
    LastEnd = E.Records.Offset + E.Records.Length;
    return true;
  }
  // Their layers, those of the job at once where they are the structures it summed.
  void Taken(TStructureVisitor& From, std::size_t Count) override {
    const TTallies& J = static_cast<TTallies&>(From);
    if (Count == J.Summed) return S.AddLayers(J.JobLayers);
    for (std::size_t I = 0; I < Count; ++I) S.AddLayers(J.Tallies[I].LayerCounts());
  }
  // Pieces still under way belong to a structure: outside one, there are none.
  bool Accepts() const override { return !Spread.Spreading() && !S.InsideStructure() && !S.LibraryEndSeen(); }
  // Its pages go back while the summary is finished and written (with one
  // processor, on this thread, when the run ends).
  void Retire(TIoArray<std::uint8_t> Ring) override {
    Retired = std::move(Ring);
    if (Many && Releaser.Start()) Releaser.Post([this] { Retired.reset(); });
  }
  void RetireVisitors(std::vector<std::unique_ptr<TStructureVisitor>> V) override { Visitors = std::move(V); }
  // The summary's references and the pass's visitors, given back while its
  // report is written, on several of the workers' threads at once: on one it
  // took longer than the report, and the run's end waited for it. What none
  // takes goes at the end.
  void Retire(TSummary::TReferences R) {
    References = std::move(R);
    const std::size_t Threads = NoThread ? 0 : std::min<std::size_t>(Pool.size(), 16);
    const std::size_t Parts = std::min<std::size_t>(Threads, 8);  // of the references; the visitors from the last thread down
    for (std::size_t K = 0; K < Threads && Pool[K].Start(); ++K)
      Pool[K].Post([this, K, Parts, Threads] {
        if (K < Parts) GiveBack(K, Parts);
        for (std::size_t I = Threads - 1 - K; I < Visitors.size(); I += Threads) Visitors[I].reset();
      });
  }
  void Finish() { Spread.Flush(); }
  // The pass's workers' threads, for it to run on and then the summary's finishing.
  std::span<TRunThread> Workers() { return Pool; }
  // Body over parts of [0, N), on the workers' threads (idle once the pass
  // is done, at most 16 of them) and this one, handed out in order.
  void Apart(std::size_t N, std::size_t AtLeast, const std::function<void(std::size_t, std::size_t)>& Body) {
    const std::size_t Threads = std::min<std::size_t>(Pool.size(), 16);
    const std::size_t Grain = AtLeast ? AtLeast : std::max<std::size_t>(16, N / (16 * (Threads + 1)));
    if (!Threads || NoThread || N < 2 * Grain) return Body(0, N);
    std::atomic<std::size_t> Next{0};
    auto Share = [&] {
      for (std::size_t From; (From = Next.fetch_add(Grain)) < N;) Body(From, std::min(N, From + Grain));
    };
    std::size_t Posted = 0;
    for (; Posted < Threads && Posted * Grain < N; ++Posted) {
      if (!Pool[Posted].Start()) {
        NoThread = true;  // none tried again
        break;
      }
      Pool[Posted].Post(Share);
    }
    Share();
    for (std::size_t I = 0; I < Posted; ++I) Pool[I].Wait();
  }
  std::int64_t LastEnd = 0;

 private:
  // Part K of Parts of each structure's references.
  void GiveBack(std::size_t K, std::size_t Parts) {
    auto Part = [&](auto& Each) {
      for (std::size_t I = K * Each.size() / Parts; I < (K + 1) * Each.size() / Parts; ++I)
        std::decay_t<decltype(Each[I])>().swap(Each[I]);
    };
    Part(References.PointGroups);
    Part(References.WholeGroups);
    Part(References.Groups);
  }
  TSummary& S;
  TSpread Spread;
  const bool Many;
  TIoArray<std::uint8_t> Retired;
  TSummary::TReferences References;
  std::vector<std::unique_ptr<TStructureVisitor>> Visitors;
  TRunThread Releaser;           // ends before Retired goes
  std::span<TRunThread> Pool;  // the process's kept threads; their jobs end before anything here goes
  bool NoThread = false;  // one of Pool could not be started
};

}  // namespace

int RunSummary(const TSummaryOptions& O, const std::string& InName, TTextSink& Console, TTextSink& Report) {
  auto Say = [&](std::string_view Text) { (void)Console.Write(Text); };
  TSummary S;
  TRecordReader Reader;
  TLayoutFile File;
  TSelectedInput Selected;
  TDosResult Opened;
  int Status = ExitStatus::Ok;
  if (O.Select.Any()) Status = Selected.Prepare(O.Select, InName, Console, Opened);
  else Opened = File.Open(InName, false, Console);
  if (!Opened.Ok()) {
    Say(CodeReport(" ** Input file error : ", Opened.Code));
    return ExitStatus::InputError;
  }
  if (!O.Quiet) Say(" ++ Reading GDS file ...");
  TStreamFault Fault;
  std::string Damage;
  std::int64_t LastEnd, Position;
  std::optional<TSummaryPass> Passed;  // its threads work out the tree's parts too
  if (O.Select.Any()) {
    TSelectionSource& Sel = Selected.Stream();
    Reader.Start(Sel);
    LastEnd = ReadAll(Reader, S);
    Fault = Reader.Fault();
    Position = Reader.Position();
    if (!Fault && Sel.Fault() && !IsReadFailure(Sel.Fault())) Fault = Sel.Fault();
  } else {
    // A small file's summary on this thread alone: its pieces and its end too.
    TFirstPassWay Way = O.Pass;
    Way.Threads = PassThreadsFor(File, Way);
    TSummaryPass& Pass = Passed.emplace(S, Way.Threads, O.PieceBytes);
    TLayoutIndex Index;
    Way.ThroughBreaks = true;  // the summary counts on past a broken nesting
    Way.Names = false;         // it finds the names and references in its tallies
    Way.Pool = Pass.Workers();
    const TFirstPassEnd E = RunFirstPass(File, Pass, Index, Way);
    Pass.Finish();
    LastEnd = Pass.LastEnd;
    Fault = E.Fault;
    Position = E.Position;
  }
  std::int64_t DamageAt = -1;  // where the damage is reported, when not at the fault
  // How a listing would end: a failed read is an input error, data after the
  // library's end is no damage (a listing does not read it), anything else
  // that stops the records is. An ENDLIB inside a structure ends the records
  // read, not the structure: the summary of what came before it is damaged.
  if (IsReadFailure(Fault)) {
    Damage = " ** " + std::string(Fault.Text.View()) + "\n";
    Status = std::max(Status, ExitStatus::InputError);
  } else if (IsAfterLibrary(Fault)) {
    S.TakePadding(0, true, Fault.Offset);
    if (S.InsideStructure()) {
      Damage = " ** Data ends inside a structure (no ENDSTR) at byte " + std::to_string(LastEnd) + "\n";
      DamageAt = LastEnd;
      Status = std::max(Status, ExitStatus::NilRecord);
    }
  } else if (Fault) {
    Damage = " ** " + std::string(Fault.Text.View()) + "\n";
    Status = std::max(Status, ExitStatus::NilRecord);
  } else if (S.InsideStructure()) {
    Damage = " ** Data ends inside a structure (no ENDSTR) at byte " + std::to_string(LastEnd) + "\n";
    Status = std::max(Status, ExitStatus::NilRecord);
  } else if (!S.LibraryEndSeen() && Position > 0) {
    Damage = " ** Data ends before the end of the library (no ENDLIB) at byte " + std::to_string(LastEnd) + "\n";
    Status = std::max(Status, ExitStatus::NilRecord);
  }
  if (!Fault) S.TakePadding(Position - LastEnd, false, LastEnd);
  S.TakeDamage(Damage, DamageAt >= 0 ? DamageAt : Fault ? Fault.Offset : LastEnd);
  if (Passed) {
    S.Finish([&](std::size_t N, std::size_t Grain, const std::function<void(std::size_t, std::size_t)>& Body) {
      Passed->Apart(N, Grain, Body);
    });
    Passed->Retire(S.TakeReferences());
  } else {
    S.Finish();
  }
  if (!Damage.empty()) Say(Damage);
  const std::string Shown = InName == "-" ? "standard input" : InName;
  const TDosResult W = O.Json ? WriteSummaryJson(S, Shown, Report) : WriteSummaryText(S, Shown, Report);
  if (!W.Ok()) {
    Say(" ** Error writing the summary \n");
    Say(CodeReport("    Code : ", W.Code));
    return ExitStatus::WriteFailure;
  }
  if (!O.Quiet && Damage.empty()) Say(" done\n");
  return Status;
}
