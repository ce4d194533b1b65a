#include "layout/FirstPass.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "gdsii/RecType.h"
#include "platform/IoBuffer.h"
#include "platform/Signals.h"

namespace {

using T = TRecType;

// The record types inside a structure that the index looks at one by one;
// the others go to a visitor that wants them so as runs of records. Inside a
// reference its ENDEL too.
constexpr auto NotedTable(bool InRef, bool Refs) {
  std::array<bool, 256> N{};
  for (const T Type : {T::BgnStr, T::EndStr, T::StrName, T::EndLib, T::BgnLib}) N[static_cast<std::uint8_t>(Type)] = true;
  for (const T Type : {T::SRef, T::ARef, T::SName}) N[static_cast<std::uint8_t>(Type)] = Refs;
  N[static_cast<std::uint8_t>(T::EndEl)] = InRef && Refs;
  return N;
}
constexpr std::array<bool, 256> Noted = NotedTable(false, true), NotedInRef = NotedTable(true, true),
                                NotedNoRefs = NotedTable(false, false);

// One side of the pass: an index and the visitor fed alongside it.
class TPassSide {
 public:
  TPassSide(TLayoutIndex& Index, TRecordVisitor& Visitor, bool ThroughBreaks, bool Names)
      : Indexer(Index, Names), Visitor(Visitor), ThroughBreaks(ThroughBreaks), Names(Names) {}
  void Finish(const TStreamFault& Fault) {
    if (!IsBroken) Indexer.Finish(Fault);
  }
  bool InStructure() const { return !IsBroken && Indexer.InsideStructure(); }
  bool Broken() const { return IsBroken; }
  // A structure another side indexed, at this place of the stream.
  void Merge(const TStructureEntry& S, std::span<const std::string> RefNames) { Indexer.AddStructure(S, RefNames); }
  // False when the nesting broke and the pass ends before R.
  bool Note(const TRecord& R) {
    if (IsBroken) {
      Visitor.Record(R, false);
      return true;
    }
    if (!Indexer.Add(R)) {
      IsBroken = true;
      if (!ThroughBreaks) return false;
      Visitor.Record(R, false);
      return true;
    }
    Visitor.Record(R, Indexer.Current() >= 0);
    return true;
  }
  // Takes the whole records at the front of Bytes while they lie inside a
  // structure and need no look of their own; returns the bytes taken.
  std::size_t Walk(std::span<const std::uint8_t> Bytes, std::int64_t Offset);

 private:
  TIndexer Indexer;
  TRecordVisitor& Visitor;
  bool ThroughBreaks;
  bool Names;
  bool IsBroken = false;
};

std::size_t TPassSide::Walk(std::span<const std::uint8_t> Bytes, std::int64_t Offset) {
  if (!Visitor.Runs || !InStructure()) return 0;
  return Visitor.Walk(Bytes, Offset, (!Names ? NotedNoRefs : Indexer.InReference() ? NotedInRef : Noted).data());
}

}  // namespace

std::size_t TRecordVisitor::Walk(std::span<const std::uint8_t> Bytes, std::int64_t Offset, const bool* Stops) {
  const auto None = [](std::uint8_t, std::span<const std::uint8_t>, std::int64_t) {};
  // Plain boundaries stepped over whole: one length to follow, not five.
  const std::size_t At = PlainBoundariesPass(Stops) ? TakeRun(Bytes, Offset, Stops, None, PlainBoundaryBytes)
                                                    : TakeRun(Bytes, Offset, Stops, None);
  if (At) Run(Bytes.first(At), Offset);
  return At;
}

namespace {

TFirstPassEnd OnOne(TLayoutFile& F, TFirstPassUser& User, TLayoutIndex& Index, const TFirstPassWay& Way) {
  TRecordReader Reader;
  // Read ahead on a thread of its own, but for a file of one segment: it
  // is read in a few calls, sooner than the thread starts.
  const TFileSource* const Plain = F.PlainFile();
  F.StartFirstPass(Reader, !Plain || Plain->Size() > static_cast<std::int64_t>(Way.SegmentBytes));
  TPassSide Pass(Index, User, Way.ThroughBreaks, Way.Names);
  TRecord R;
  for (;;) {
    Reader.Skip(Pass.Walk(Reader.Buffered(), Reader.Position()));
    if (Reader.Next(R) != TNext::Record) break;
    if (!Pass.Note(R)) break;
  }
  TFirstPassEnd E;
  E.Position = Reader.Position();
  Index.End = E.Position;
  E.Fault = F.EndFirstPass(Reader);
  Pass.Finish(E.Fault);
  E.Broken = Pass.Broken();
  return E;
}

// Where a structure may start between First and Last (the places of a
// guess looked at; the 34 bytes after Last are there too): a structure's
// end, then BGNSTR of 28 bytes, then a STRNAME. Its BGNSTR, or nullptr.
const std::uint8_t* FindGuess(const std::uint8_t* First, const std::uint8_t* Last) {
  static constexpr std::uint8_t Pattern[] = {0, 4, static_cast<std::uint8_t>(T::EndStr), 0, 0, 28,
                                             static_cast<std::uint8_t>(T::BgnStr)};
  const std::uint8_t* const ScanEnd = Last + sizeof Pattern;
  // Each ENDSTR type byte found by memchr, then the pattern around it: a
  // type byte of 7 comes once in some hundred bytes of coordinates.
  for (const std::uint8_t* Q = First + 2; ScanEnd - Q >= static_cast<std::ptrdiff_t>(sizeof Pattern) - 2; ++Q) {
    Q = static_cast<const std::uint8_t*>(std::memchr(Q, Pattern[2], static_cast<std::size_t>(ScanEnd - Q)));
    if (!Q || ScanEnd - Q < static_cast<std::ptrdiff_t>(sizeof Pattern) - 2) break;
    const std::uint8_t* const P = Q - 2;
    if (std::memcmp(P, Pattern, sizeof Pattern) != 0) continue;
    const std::uint8_t* const B = P + 4;
    if (B[30] == static_cast<std::uint8_t>(T::StrName) && (B[28] << 8 | B[29]) >= 4) return B;
  }
  return nullptr;
}

// Reads Into.size() bytes of F from Offset, or fewer where it ends or a
// read fails; returns the bytes read.
std::size_t ReadAtMost(TFileSource& F, std::int64_t Offset, std::span<std::uint8_t> Into) {
  std::size_t Got = 0;
  while (Got < Into.size()) {
    const TReadResult R = F.ReadAt(Offset + static_cast<std::int64_t>(Got), Into.subspan(Got));
    if (!R.Result.Ok() || R.Count == 0) break;
    Got += R.Count;
  }
  return Got;
}

// A plain file's bytes from Pos to End, read at offsets a piece at a time:
// each read lands in memory its reader uses again and again, still in the
// processor's cache, not in a ring whose every read lands where the cache no
// longer holds (the copy took twice as long).
class TPieceSource final : public TByteSource {
 public:
  static constexpr std::size_t Piece = 128 << 10;
  TPieceSource(TFileSource& F, std::int64_t Pos, std::int64_t End) : Pos(Pos), F(F), End(End) {}
  TReadResult Read(std::span<std::uint8_t> Into) override {
    const auto N = static_cast<std::size_t>(std::clamp<std::int64_t>(End - Pos, 0, static_cast<std::int64_t>(std::min(Into.size(), Piece))));
    if (N == 0) return {};
    const TReadResult R = F.ReadAt(Pos, Into.first(N));
    Pos += static_cast<std::int64_t>(R.Count);
    return R;
  }
  std::int64_t Size() const override { return -1; }
  std::int64_t Pos;

 private:
  TFileSource& F;
  std::int64_t End;
};

// The pass on several threads, the stream cut into segments. A plain file's
// are read at offsets by the jobs themselves (one thread copies from the
// page cache at a third of the rate of several), a piece at a time into
// memory each keeps; a stream's go into a ring, read by a thread of their
// own in order. A job per segment guesses where a structure starts in it (a
// BGNSTR record followed by a STRNAME) and from there indexes and visits the
// structures that start in the segment and end within a margin after it,
// stopping at the first record outside a structure past the segment's end
// (or at anything it does not expect: the library's end, a fault). The
// stitching thread walks the stream in order: where it stands exactly at a
// job's guess, outside any structure, the guess was right and the job's
// results are taken whole; anywhere else it reads the records itself, as the
// pass on one thread does. So every result is the one the stream gives, for
// any number of threads and any segment size.
class TParallelPass {
 public:
  TParallelPass(TLayoutFile& F, TFirstPassUser& User, TLayoutIndex& Index, TFirstPassWay Way)
      : F(F), User(User), Index(Index), ThroughBreaks(Way.ThroughBreaks), Names(Way.Names),
        Seg(std::max(!F.PlainFile() && Way.StreamSegmentBytes ? Way.StreamSegmentBytes : Way.SegmentBytes, MinSegment)),
        Margin(Seg / 2),
        Segments(std::max({Way.Segments, std::size_t{4}, (MinRing + Seg - 1) / Seg})),
        Jobs(Segments),
        WorkerCount(static_cast<std::size_t>(Way.Threads)), Pool(Way.Pool.size() >= WorkerCount ? Way.Pool : std::span<TRunThread>()),
        Workers(Pool.empty() ? WorkerCount : 0), Ready(Segments, 0), RoomBatch(std::max<std::size_t>(1, Segments / 4)) {
    for (TJob& J : Jobs) J.Visitor = User.NewVisitor();
  }
  ~TParallelPass() { Stop(); }
  // False when no thread could be started (nothing was read).
  bool Run(TFirstPassEnd& Result);

 private:
  // A guess and the record after it fit in a segment; the ring holds a
  // record of the greatest length beyond a segment, several times over.
  static constexpr std::size_t MinSegment = 256;
  static constexpr std::size_t MinRing = 256 << 10;

  struct TJob {
    std::int64_t Sync = -1;  // where it guessed a structure starts; -1: no guess
    std::int64_t Stop = 0;   // where its results end, outside a structure
    TLayoutIndex Local;      // its structures (only those that end by Stop count) and library records
    std::unique_ptr<TStructureVisitor> Visitor;  // what it found in its structures
    bool Done = false;
  };

  // Stream offset of segment K's first byte, and where it lies in the ring.
  std::int64_t OffsetOf(std::uint64_t K) const { return static_cast<std::int64_t>(K * Seg); }
  // The ring's first Margin bytes are copied past its end, so that the job
  // of its last segment reads on as the others do (else the stitching side
  // read that segment's last structure itself: a sixth of its time).
  std::uint8_t* MemoryOf(std::int64_t Offset) { return Ring.get() + static_cast<std::size_t>(Offset) % (Segments * Seg); }

  // The reading thread of a stream: its segments in order.
  void ReadStream();
  // Reads a stream's segment K into the ring (Pending: its bytes read
  // ahead); true when the stream ended in it.
  bool Fill(std::uint64_t K, std::span<const std::uint8_t>& Pending);
  // The next job may run (Mu held): its segment and the start of the next
  // are read, or, where each job reads its own, its place among the jobs is free.
  bool MayRun() const {
    if (Plain) return Go && NextJob < Filled && NextJob < Released + Segments;
    return Filled > NextJob + 1 || (End >= 0 && Filled > NextJob);
  }
  void Work();
  // Piece: the worker's room for the bytes a job looks at for its guess, where it reads its own.
  void RunJob(std::uint64_t K, std::int64_t Known, TJob& J, TRecordReader& Reader, std::span<std::uint8_t> Piece);
  // Gives back the segments no job and no later reading needs: those ending
  // at or before Needed whose job and the next one are done (the job before,
  // which reads the start of a segment too, went back before it).
  void Release(std::int64_t Needed);
  // The same with Mu held; returns the segments of room the readers are to be told of.
  std::uint64_t ReleaseLocked(std::int64_t Needed);
  // Wakes the readers to the room given back since they were last told (Mu held).
  void AnnounceRoom();
  // Wakes those that wait for Count segments of room: a plain file's
  // workers, one for each (all of them would wake for one), else the reading thread.
  void TellOfRoom(std::uint64_t Count);
  void Stop();
  // Reads Length bytes from Offset into LibraryBytes; false where they cannot all be.
  bool ReadWhole(std::int64_t Offset, std::size_t Length);

  // The stream read in order, for the stitching thread's own records: from
  // the ring, or where jobs read their own, from the file at offsets.
  class TRingSource final : public TByteSource {
   public:
    TRingSource(TParallelPass& S, const TRecordReader& Reader) : S(S), Reader(Reader) {}
    TReadResult Read(std::span<std::uint8_t> Into) override;
    std::int64_t Size() const override { return -1; }
    std::int64_t Pos = 0;

   private:
    TParallelPass& S;
    const TRecordReader& Reader;  // that reads it: what it has consumed is not needed again
  };

  TLayoutFile& F;
  TFirstPassUser& User;
  TLayoutIndex& Index;
  bool ThroughBreaks, Names;
  std::size_t Seg, Margin;
  std::size_t Segments;  // in the ring, or jobs ahead of the stitching
  TIoArray<std::uint8_t> Ring;
  std::vector<TJob> Jobs;  // one a segment of the ring, or of the jobs ahead
  std::size_t WorkerCount;
  std::span<TRunThread> Pool;          // the caller's threads the workers run on, if it gave them
  std::size_t Posted = 0;              // of Pool, those given a worker
  std::vector<std::thread> Workers;    // else the pass's own
  std::thread Reader;  // of a stream
  TByteSource* In = nullptr;
  // The input, when it is a plain file: each job reads its own bytes and the
  // stitching side its own, at offsets a piece at a time into memory each
  // reuses, and no ring is read into.
  TFileSource* Plain = nullptr;
  std::vector<std::uint8_t> LibraryBytes;  // library records a job found, read again by the stitching side
  std::span<const std::uint8_t> Head;

  std::mutex Mu;
  // Each side waits on its own: the reading thread for a segment given
  // back, the workers for a segment read or a place among the jobs, the
  // stitching for a job done.
  std::condition_variable ForReader, ForWorkers, ForStitch;
  std::uint64_t Filled = 0;         // segments read, all before it too
  std::vector<char> Ready;          // per segment of the ring: read, ahead of Filled
  std::uint64_t EndSegment = UINT64_MAX;  // past the last segment, once a reader met the end
  std::size_t EndLength = 0;              // of the last segment
  std::uint64_t Released = 0;       // segments given back
  std::uint64_t Announced = 0;      // of those, the ones the readers were told of
  std::uint64_t RoomBatch = 1;      // segments given back before the readers are told
  std::uint64_t NextJob = 0;        // the next job a worker takes
  std::uint64_t JobsDone = 0;
  std::int64_t End = -1;            // the stream's length once the reading thread met its end
  TDosResult ReadFailure;           // of the read that ended it, if one failed
  bool Quit = false;
  bool Go = false;  // every thread started: the readers may begin
};

void TParallelPass::ReadStream() {
  std::span<const std::uint8_t> Pending = Head;
  for (std::uint64_t K = 0;; ++K) {
    {
      std::unique_lock Lock(Mu);
      ForReader.wait(Lock, [&] { return Quit || (Go && K < Released + Segments); });
      if (Quit) return;
    }
    if (Fill(K, Pending)) return;
  }
}

bool TParallelPass::Fill(std::uint64_t K, std::span<const std::uint8_t>& Pending) {
  std::uint8_t* const D = MemoryOf(OffsetOf(K));
  std::size_t N = std::min(Pending.size(), Seg);
  if (N) std::memcpy(D, Pending.data(), N);
  Pending = Pending.subspan(N);
  TDosResult Failure;
  bool Ended = false;
  while (N < Seg) {
    const TReadResult R = In->Read({D + N, Seg - N});
    if (!R.Result.Ok() || R.Count == 0) {
      Failure = R.Result;
      Ended = true;
      break;
    }
    N += R.Count;
  }
  if (D == Ring.get()) std::memcpy(D + Segments * Seg, D, std::min(N, Margin));
  std::unique_lock Lock(Mu);
  // The first segment that ends short is the last; what was read beyond it is not the stream's.
  if (Ended && K < EndSegment) {
    EndSegment = K + 1;
    EndLength = N;
    ReadFailure = Failure;
  }
  Ready[K % Segments] = K < EndSegment;
  const std::uint64_t Was = Filled;
  while (Filled < EndSegment && Ready[Filled % Segments]) Ready[Filled++ % Segments] = false;
  if (Filled == EndSegment && End < 0) End = OffsetOf(EndSegment - 1) + static_cast<std::int64_t>(EndLength);
  const std::uint64_t Newly = Filled - Was;
  const bool AtEnd = End >= 0;
  // Woken with the lock free, the others do not wait on it at once.
  Lock.unlock();
  if (AtEnd) ForWorkers.notify_all();
  else
    for (std::uint64_t I = 0; I < Newly; ++I) ForWorkers.notify_one();  // a job each
  if (Newly || AtEnd) ForStitch.notify_all();
  return Ended;
}

void TParallelPass::Work() {
  TRecordReader Reader;
  std::vector<std::uint8_t> Piece(Plain ? TPieceSource::Piece : 0);
  for (;;) {
    std::uint64_t K;
    std::int64_t Known;  // how far the stream is read for it
    {
      std::unique_lock Lock(Mu);
      // A plain file's jobs all taken: the worker is done, not woken again to be told.
      auto AllTaken = [&] { return Plain && NextJob >= Filled; };
      ForWorkers.wait(Lock, [&] { return Quit || MayRun() || AllTaken(); });
      if (Quit || AllTaken()) return;
      K = NextJob++;
      Known = End >= 0 ? End : OffsetOf(K + 1) + static_cast<std::int64_t>(Margin);
    }
    TJob& J = Jobs[K % Segments];
    RunJob(K, Known, J, Reader, Piece);
    {
      std::lock_guard Lock(Mu);
      J.Done = true;
      ++JobsDone;
    }
    ForStitch.notify_all();
  }
}

void TParallelPass::RunJob(std::uint64_t K, std::int64_t Known, TJob& J, TRecordReader& Reader,
                           std::span<std::uint8_t> Piece) {
  const std::int64_t From = OffsetOf(K), Next = OffsetOf(K + 1);
  // A job may read on into the next segment's first Margin bytes.
  const std::int64_t Limit = std::min(Known, Next + static_cast<std::int64_t>(Margin));
  J.Sync = -1;
  J.Visitor->Clear();
  std::optional<TPieceSource> Source;  // where the job reads its own
  // It looks back at the last 4 bytes of the segment before, where that lies
  // just before in the ring (kept until this job is done) or is read itself.
  // A guess at P is whole in the job's bytes with its STRNAME's header
  // (P + 34 before Limit), and its BGNSTR (P + 4) lies in this segment.
  const std::int64_t First = (Plain ? K > 0 : K % Segments != 0) ? From - 4 : From;
  const std::int64_t Last = std::min(Next - 5, Limit - 35);
  if (Last < First) return;
  if (!Plain) {
    const std::uint8_t* const Base = MemoryOf(From);
    const std::uint8_t* const B = FindGuess(Base + (First - From), Base + (Last - From));
    if (!B) return;
    J.Sync = From + (B - Base);
    Reader.StartInPlace({B, static_cast<std::size_t>(Limit - J.Sync)}, J.Sync);
  } else {
    // A piece at a time from First, each after the last place the one before could look at.
    for (std::int64_t A = First;; A += static_cast<std::int64_t>(Piece.size()) - 34) {
      const std::size_t Want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(Piece.size()), Limit - A));
      const std::size_t Got = ReadAtMost(*Plain, A, Piece.first(Want));
      // The stitching side meets a failed read or the end where it reads these bytes itself.
      const std::int64_t Upto = std::min(Last, A + static_cast<std::int64_t>(Got) - 35);
      if (Upto < A) return;
      if (const std::uint8_t* const B = FindGuess(Piece.data(), Piece.data() + (Upto - A))) {
        J.Sync = A + (B - Piece.data());
        const std::int64_t Read = A + static_cast<std::int64_t>(Got);
        Source.emplace(*Plain, Read, Got == Want ? Limit : Read);
        Reader.Start(*Source, J.Sync, {B, static_cast<std::size_t>(Read - J.Sync)});
        break;
      }
      if (Upto == Last || Got < Want) return;
    }
  }
  J.Stop = J.Sync;
  TPassSide Pass(J.Local, *J.Visitor, false, Names);
  TRecord R;
  for (;;) {
    Reader.Skip(Pass.Walk(Reader.Buffered(), Reader.Position()));
    if (Reader.Next(R) != TNext::Record) break;
    // Outside a structure, past the segment or at the library's end: the job ends before it.
    if (!Pass.InStructure() && (R.Offset >= Next || R.Type == static_cast<std::uint8_t>(T::EndLib))) break;
    if (!Pass.Note(R)) break;
    if (!Pass.InStructure()) J.Stop = R.Offset + R.Length;
  }
}

void TParallelPass::Release(std::int64_t Needed) {
  std::uint64_t Tell;
  {
    std::lock_guard Lock(Mu);
    Tell = ReleaseLocked(Needed);
  }
  if (Tell) TellOfRoom(Tell);
}

void TParallelPass::TellOfRoom(std::uint64_t Count) {
  if (!Plain) return ForReader.notify_all();
  for (std::uint64_t I = 0; I < std::min<std::uint64_t>(Count, WorkerCount); ++I) ForWorkers.notify_one();
}

std::uint64_t TParallelPass::ReleaseLocked(std::int64_t Needed) {
  const std::uint64_t Was = Released;
  // The next job reads this segment's last bytes too.
  auto NextDone = [&] {
    return Released + 1 < NextJob ? Jobs[(Released + 1) % Segments].Done : End >= 0 && Released + 1 >= Filled;
  };
  while (Released < Filled && OffsetOf(Released + 1) <= Needed && Released < NextJob &&
         Jobs[Released % Segments].Done && NextDone()) {
    Jobs[Released % Segments].Done = false;
    ++Released;
  }
  // Room comes to the readers in batches (told of it a segment at a time,
  // they woke and slept for each), and all of it before the stitching side
  // waits (AnnounceRoom), so that no side waits on room it was not told of.
  if (Released == Was || Released - Announced < RoomBatch) return 0;
  const std::uint64_t Room = Released - Announced;
  Announced = Released;
  return Room;
}

void TParallelPass::AnnounceRoom() {
  if (Released == Announced) return;
  const std::uint64_t Room = Released - Announced;
  Announced = Released;
  TellOfRoom(Room);
}

TReadResult TParallelPass::TRingSource::Read(std::span<std::uint8_t> Into) {
  if (S.Plain) {
    // Read where it stands, the segments behind it given back as it goes.
    S.Release(Reader.Position());
    const TReadResult R = S.Plain->ReadAt(Pos, Into.first(std::min(Into.size(), TPieceSource::Piece)));
    Pos += static_cast<std::int64_t>(R.Count);
    return R;
  }
  std::unique_lock Lock(S.Mu, std::defer_lock);
  for (;;) {
    // Segments behind what the reader consumed go back once their jobs are
    // done: each job done may let one more go, and the segment read next in.
    S.Release(Reader.Position());
    Lock.lock();
    const std::uint64_t Seen = S.JobsDone;
    auto Ready = [&] { return S.Quit || S.OffsetOf(S.Filled) > Pos || S.End >= 0; };
    S.AnnounceRoom();
    S.ForStitch.wait(Lock, [&] { return Ready() || S.JobsDone != Seen; });
    if (Ready()) break;
    Lock.unlock();
  }
  const std::int64_t Have = S.End >= 0 && S.OffsetOf(S.Filled) > S.End ? S.End : S.OffsetOf(S.Filled);
  if (S.Quit || Have <= Pos) {
    return {0, Have <= Pos && !S.Quit ? S.ReadFailure : TDosResult{DosCode::ReadFault}};
  }
  // Up to the end of the segment Pos lies in.
  const std::int64_t SegEnd = (Pos / static_cast<std::int64_t>(S.Seg) + 1) * static_cast<std::int64_t>(S.Seg);
  const auto N = static_cast<std::size_t>(std::min<std::int64_t>({Have, SegEnd, Pos + static_cast<std::int64_t>(Into.size())}) - Pos);
  Lock.unlock();
  std::memcpy(Into.data(), S.MemoryOf(Pos), N);
  Pos += static_cast<std::int64_t>(N);
  return {N, {}};
}

bool TParallelPass::ReadWhole(std::int64_t Offset, std::size_t Length) {
  LibraryBytes.resize(Length);
  return ReadAtMost(*Plain, Offset, LibraryBytes) == Length;
}

void TParallelPass::Stop() {
  {
    std::lock_guard Lock(Mu);
    if (!Quit && End < 0 && In) In->Cancel();  // a read that waits on a pipe
    Quit = true;
  }
  ForReader.notify_all();
  ForWorkers.notify_all();
  ForStitch.notify_all();
  for (std::thread& W : Workers)
    if (W.joinable()) W.join();
  for (std::size_t I = 0; I < Posted; ++I) Pool[I].Wait();
  if (Reader.joinable()) Reader.join();
}

bool TParallelPass::Run(TFirstPassEnd& Result) {
  In = &F.FirstPassStream(Head);
  bool Started = true;
  try {
    TStopSignalsBlocked Blocked;  // stop signals belong to the run's own thread
    Plain = F.PlainFile();
    if (Plain) {
      // Every segment is there to be read: the jobs and the stitching side read their own.
      End = Plain->Size();
      EndSegment = Filled = static_cast<std::uint64_t>((End + static_cast<std::int64_t>(Seg) - 1) / static_cast<std::int64_t>(Seg));
    } else {
      Ring = NewIoArray<std::uint8_t>(Segments * Seg + Margin);
      Reader = std::thread([this] { ReadStream(); });
    }
    for (std::thread& W : Workers) W = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    Started = false;
  }
  // A pool's threads start with the stop signals blocked.
  while (Started && Posted < Pool.size() && Posted < WorkerCount) {
    Started = Pool[Posted].Start();
    if (Started) Pool[Posted++].Post([this] { Work(); });
  }
  if (!Started) {
    // Nothing was read (the readers wait for all to start), and the input
    // is left as it was for the pass on one thread: not cancelled.
    {
      std::lock_guard Lock(Mu);
      Quit = true;
    }
    Stop();
    return false;
  }
  {
    std::lock_guard Lock(Mu);
    Go = true;
  }
  ForReader.notify_all();
  ForWorkers.notify_all();
  TPassSide Pass(Index, User, ThroughBreaks, Names);
  TRecordReader Seq;
  TRingSource Source(*this, Seq);
  std::int64_t P = 0;  // where the stitching stands, outside a structure
  bool Reading = false;  // Seq reads from P on
  std::uint64_t Next = 0;  // the next job to look at
  TRecord R;
  for (;;) {
    // The next job whose guess is not behind P; those behind it are stale.
    // A job that waits for room in the ring, or for its place among the
    // jobs, is not waited for: the room comes as this side reads on, to
    // where that job's guess may stand.
    TJob* Job = nullptr;
    std::int64_t Target = INT64_MAX;
    for (;;) {
      std::unique_lock Lock(Mu);
      auto Done = [&] { return Next < NextJob && Jobs[Next % Segments].Done; };
      AnnounceRoom();
      ForStitch.wait(Lock, [&] {
        // Nor for a job whose place among the jobs is not free yet.
        return Next < Released || Done() || (End >= 0 && Next >= Filled) ||
               (Plain ? Next >= Released + Segments : End < 0 && Next + 1 >= Released + Segments);
      });
      // A segment given back while this side read past it: its job is stale.
      if (Next < Released) {
        Next = Released;
        continue;
      }
      if (Next >= Filled && End >= 0) break;
      if (!Done()) {
        if (OffsetOf(Next) > P) {
          Target = OffsetOf(Next);
          break;
        }
        // Already past that segment's start: what lies behind P goes back first.
        Lock.unlock();
        Release(P);
        continue;
      }
      TJob& J = Jobs[Next % Segments];
      if (J.Sync >= P) {
        Job = &J;
        Target = J.Sync;
        break;
      }
      ++Next;
      Lock.unlock();
      if (!Reading) Release(P);
    }
    if (Job && Job->Sync == P && (Pass.InStructure() || Pass.Broken() || !User.Accepts())) {
      // Declined where it stands: the records from here on come through the
      // user, up to the next guess.
      std::lock_guard Lock(Mu);
      ++Next;
      continue;
    }
    if (Job && Job->Sync == P) {
      // The guess was right: the job's records in order, library records
      // through the pass, structures whole (up to one the user does not take).
      const TLayoutIndex& L = Job->Local;
      std::size_t S = 0, Lib = 0;
      std::int64_t Stop = Job->Stop;
      while (true) {
        const std::int64_t SAt = S < L.Structures.size() ? L.Structures[S].Records.Offset : INT64_MAX;
        const std::int64_t LAt = Lib < L.Library.size() ? L.Library[Lib].Offset : INT64_MAX;
        const std::int64_t At = std::min(SAt, LAt);
        if (At >= Stop) break;
        if (SAt < LAt) {
          if (!User.Merge(*Job->Visitor, S, L.Structures[S])) {
            Stop = SAt;
            break;
          }
          Pass.Merge(L.Structures[S], L.Names);
          ++S;
          continue;
        }
        // The library records of one run, each noted as the pass on one thread notes it.
        const auto Length = static_cast<std::size_t>(L.Library[Lib].Length);
        if (Plain && !ReadWhole(LAt, Length)) {
          Stop = LAt;  // read from here on as the stitching side's own
          break;
        }
        Seq.StartInPlace({Plain ? LibraryBytes.data() : MemoryOf(LAt), Length}, LAt);
        while (Seq.Next(R) == TNext::Record) (void)Pass.Note(R);
        ++Lib;
      }
      User.Taken(*Job->Visitor, S);
      P = Stop;
      Reading = false;
      std::uint64_t Tell;
      {
        std::lock_guard Lock(Mu);
        ++Next;
        Tell = ReleaseLocked(P);
      }
      if (Tell) TellOfRoom(Tell);
      continue;
    }
    // Its own records from P on, to where the next guess stands outside a
    // structure (or past it), or to the end.
    if (!Reading) {
      Source.Pos = P;
      Seq.Start(Source, P);
      Reading = true;
    }
    bool Ended = false;
    while (Pass.InStructure() || Seq.Position() < Target) {
      Seq.Skip(Pass.Walk(Seq.Buffered(), Seq.Position()));
      if (Seq.Next(R) != TNext::Record) {
        Ended = true;
        break;
      }
      if (!Pass.Note(R)) {
        Ended = true;
        break;
      }
    }
    P = Seq.Position();
    if (Ended) break;
  }
  Result.Position = Index.End = Seq.Position();
  Stop();
  if (Ring) User.Retire(std::move(Ring));
  std::vector<std::unique_ptr<TStructureVisitor>> Visitors;
  for (TJob& J : Jobs) Visitors.push_back(std::move(J.Visitor));
  User.RetireVisitors(std::move(Visitors));
  Result.Fault = F.EndFirstPass(static_cast<const TRecordReader&>(Seq));
  Pass.Finish(Result.Fault);
  Result.Broken = Pass.Broken();
  return true;
}

}  // namespace

int PassThreadsFor(TLayoutFile& F, const TFirstPassWay& Way) {
  const TFileSource* const Plain = F.PlainFile();
  if (!Plain || Way.Threads <= 0 || !Way.SizedByInput) return Way.Threads;
  const auto Seg = static_cast<std::int64_t>(std::max<std::size_t>(Way.SegmentBytes, 1));
  const std::int64_t Segments = (Plain->Size() + Seg - 1) / Seg;
  return Segments <= 1 ? 0 : static_cast<int>(std::min<std::int64_t>(Way.Threads, Segments));
}

TFirstPassEnd RunFirstPass(TLayoutFile& F, TFirstPassUser& User, TLayoutIndex& Index, TFirstPassWay Way) {
  Index = TLayoutIndex{};
  Way.Threads = PassThreadsFor(F, Way);
  if (Way.Threads > 0) {
    TParallelPass Parallel(F, User, Index, Way);
    TFirstPassEnd E;
    if (Parallel.Run(E)) return E;
    Index = TLayoutIndex{};
  }
  return OnOne(F, User, Index, Way);
}
