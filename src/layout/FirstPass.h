#pragma once
// The first pass over a layout, on one thread or several: its structure
// index, and what a caller works out of the records, the same for any number
// of threads.
//
// On several threads the stream is cut into segments, which a plain file's
// jobs read themselves and a stream's reading thread reads into a ring; a job
// per segment guesses where a structure starts in it and from there reads the
// structures, each through a visitor of its own thread. The
// stitching thread walks the stream in order: where a job's guess stands
// exactly where it stands, outside any structure, it takes the job's
// structures in file order (TFirstPassUser::Merge); anywhere else it reads the
// records itself (TFirstPassUser::Record).
//
//   TLayoutIndex Index;
//   const TFirstPassEnd E = RunFirstPass(File, User, Index, {.Threads = 8});
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "gdsii/RecType.h"
#include "layout/LayoutFile.h"
#include "layout/RecordReader.h"
#include "layout/StructureIndex.h"
#include "platform/IoBuffer.h"
#include "platform/RunThread.h"

// Whether the bytes at P equal Want where Mask is set, Size bytes compared
// eight or four at a time (one test, not one a byte).
template <std::size_t Size>
inline bool MaskedEqual(const std::uint8_t* P, const std::uint8_t (&Want)[Size], const std::uint8_t (&Mask)[Size]) {
  static_assert(Size % 4 == 0);
  std::uint64_t Diff = 0;
  std::size_t I = 0;
  for (; I + 8 <= Size; I += 8) {
    std::uint64_t A, W, M;
    std::memcpy(&A, P + I, 8);
    std::memcpy(&W, Want + I, 8);
    std::memcpy(&M, Mask + I, 8);
    Diff |= (A ^ W) & M;
  }
  for (; I < Size; I += 4) {
    std::uint32_t A, W, M;
    std::memcpy(&A, P + I, 4);
    std::memcpy(&W, Want + I, 4);
    std::memcpy(&M, Mask + I, 4);
    Diff |= (A ^ W) & M;
  }
  return Diff == 0;
}

// Something that is fed records in stream order.
class TRecordVisitor {
 public:
  virtual ~TRecordVisitor() = default;
  // The next record; InStructure: it lies in a structure, BGNSTR and ENDSTR
  // included.
  virtual void Record(const TRecord& R, bool InStructure) = 0;
  // Whole records inside a structure that the index does not look at, as
  // they lie in the stream from byte Offset; only called when Runs is set
  // (else each comes through Record).
  virtual void Run(std::span<const std::uint8_t> Bytes, std::int64_t Offset) {
    (void)Bytes;
    (void)Offset;
  }
  // Takes the whole records at the front of Bytes, up to the first whose
  // type Stops marks, as one run through Run; returns the bytes taken. A
  // visitor that reads each record of a run may read them as it finds them.
  virtual std::size_t Walk(std::span<const std::uint8_t> Bytes, std::int64_t Offset, const bool* Stops);
  bool Runs = false;
};

// The bytes of the plain boundary that begins at P, of N bytes held: BOUNDARY,
// LAYER and DATATYPE of one word each, XY of whole points, ENDEL, nothing
// between. 0 where none does. Most elements of a layout are these, and they
// are taken or stepped over whole. A plain box (BOX, LAYER, BOXTYPE, ...)
// or node (NODE, LAYER, NODETYPE, ...) has the same form: Opens and its type's record.
template <TRecType Opens = TRecType::Boundary, TRecType Type = TRecType::DataType>
inline std::size_t PlainShapeBytes(const std::uint8_t* P, std::size_t N) {
  constexpr auto Layer = static_cast<std::uint8_t>(TRecType::Layer), Xy = static_cast<std::uint8_t>(TRecType::Xy),
                 EndEl = static_cast<std::uint8_t>(TRecType::EndEl);
  // BOUNDARY (4 bytes), LAYER (6), DATATYPE (6), then XY from byte 16: their
  // headers but the data type bytes, tested a word at a time.
  static constexpr std::uint8_t Head[20] = {0, 4, static_cast<std::uint8_t>(Opens), 0, 0, 6, Layer, 0, 0, 0,
                                            0, 6, static_cast<std::uint8_t>(Type),  0, 0, 0, 0,     0, Xy, 0};
  static constexpr std::uint8_t Mask[20] = {255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 255, 0};
  if (N < 16 + 12 + 4 || !MaskedEqual<20>(P, Head, Mask)) return 0;
  const std::size_t XyLen = static_cast<std::size_t>(P[16] << 8 | P[17]);
  if (XyLen < 12 || (XyLen - 4) % 8 || N < 16 + XyLen + 4) return 0;
  const std::uint8_t* const E = P + 16 + XyLen;
  return E[0] || E[1] != 4 || E[2] != EndEl ? 0 : 16 + XyLen + 4;
}
inline std::size_t PlainBoundaryBytes(const std::uint8_t* P, std::size_t N) { return PlainShapeBytes(P, N); }
// Whether Stops marks none of Types.
inline bool NoneStops(const bool* Stops, std::initializer_list<TRecType> Types) {
  for (const TRecType Type : Types)
    if (Stops[static_cast<std::uint8_t>(Type)]) return false;
  return true;
}
// Whether Stops marks none of a plain boundary's record types.
inline bool PlainBoundariesPass(const bool* Stops) {
  return NoneStops(Stops, {TRecType::Boundary, TRecType::Layer, TRecType::DataType, TRecType::Xy, TRecType::EndEl});
}
// The same of a plain box's and a plain node's.
inline bool PlainBoxesAndNodesPass(const bool* Stops) {
  return NoneStops(Stops, {TRecType::Box, TRecType::BoxType, TRecType::Node, TRecType::NodeType, TRecType::Layer,
                           TRecType::Xy, TRecType::EndEl});
}

// The plain path that begins at P, of N bytes held: PATH, LAYER and DATATYPE
// of one word each, PATHTYPE of one word where it comes, WIDTH of one long
// where it comes, XY of whole points, ENDEL, nothing between. Bytes 0 where
// none does. Next to boundaries, the elements a layout holds most.
struct TPlainPath {
  std::size_t Bytes = 0;
  std::size_t Xy = 0;     // where its XY record begins
  std::size_t Width = 0;  // where its WIDTH record begins; 0: none
};
inline TPlainPath PlainPathAt(const std::uint8_t* P, std::size_t N) {
  constexpr auto Path = static_cast<std::uint8_t>(TRecType::Path), Layer = static_cast<std::uint8_t>(TRecType::Layer),
                 DataType = static_cast<std::uint8_t>(TRecType::DataType);
  static constexpr std::uint8_t Head[16] = {0, 4, Path, 0, 0, 6, Layer, 0, 0, 0, 0, 6, DataType, 0, 0, 0};
  static constexpr std::uint8_t Mask[16] = {255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0};
  // The shortest: the head, XY of one point, ENDEL.
  if (N < 16 + 12 + 4 || !MaskedEqual<16>(P, Head, Mask)) return {};
  TPlainPath E;
  std::size_t At = 16;
  auto Is = [&](std::uint8_t Length, TRecType Type) {
    return N - At >= Length && P[At] == 0 && P[At + 1] == Length && P[At + 2] == static_cast<std::uint8_t>(Type);
  };
  if (Is(6, TRecType::PathType)) At += 6;
  if (Is(8, TRecType::Width)) E.Width = At, At += 8;
  if (N - At < 4 + 8 + 4 || P[At + 2] != static_cast<std::uint8_t>(TRecType::Xy)) return {};
  const std::size_t XyLen = static_cast<std::size_t>(P[At] << 8 | P[At + 1]);
  if (XyLen < 12 || (XyLen - 4) % 8 || N - At < XyLen + 4) return {};
  E.Xy = At;
  const std::uint8_t* const End = P + At + XyLen;
  if (End[0] || End[1] != 4 || End[2] != static_cast<std::uint8_t>(TRecType::EndEl)) return {};
  E.Bytes = At + XyLen + 4;
  return E;
}
// Whether Stops marks none of a plain path's record types.
inline bool PlainPathsPass(const bool* Stops) {
  return NoneStops(Stops, {TRecType::Path, TRecType::Layer, TRecType::DataType, TRecType::PathType, TRecType::Width,
                           TRecType::Xy, TRecType::EndEl});
}

// Calls Take(Type, Payload, Offset) for each whole record at the front of
// Bytes (the first at stream byte Offset), up to the first whose type Stops
// marks; returns the bytes of those taken. Whole(Record, Left) may take
// several records at once from one it is shown, and says how many bytes (0:
// none, the record goes to Take); it takes none that Stops marks.
template <class TTake, class TWhole>
std::size_t TakeRun(std::span<const std::uint8_t> Bytes, std::int64_t Offset, const bool* Stops, TTake&& Take,
                    TWhole&& Whole) {
  const std::uint8_t* const P = Bytes.data();
  const std::size_t N = Bytes.size();
  std::size_t At = 0;
  // The hot loop of the pass: one length word and one type a record.
  while (N - At >= 4) {
    const std::size_t Len = static_cast<std::size_t>(P[At] << 8 | P[At + 1]);
    // Below 4 or beyond the bytes held: one compare, as unsigned numbers.
    if (Len - 4 > N - At - 4 || Stops[P[At + 2]]) break;
    if (const std::size_t Taken = Whole(P + At, N - At)) {
      At += Taken;
      continue;
    }
    Take(P[At + 2], std::span<const std::uint8_t>(P + At + 4, Len - 4), Offset + static_cast<std::int64_t>(At));
    At += Len;
  }
  return At;
}
template <class TTake>
std::size_t TakeRun(std::span<const std::uint8_t> Bytes, std::int64_t Offset, const bool* Stops, TTake&& Take) {
  return TakeRun(Bytes, Offset, Stops, Take, [](const std::uint8_t*, std::size_t) { return std::size_t{0}; });
}

// Calls Take(Type, Payload, Offset) for each record of a run as Run is
// given it: whole records of 4 bytes or more, the first at stream byte Offset.
// Whole as for TakeRun.
template <class TTake, class TWhole>
void EachRecordOfRun(std::span<const std::uint8_t> Bytes, std::int64_t Offset, TTake&& Take, TWhole&& Whole) {
  const std::uint8_t* const P = Bytes.data();
  for (std::size_t At = 0; At < Bytes.size();) {
    if (const std::size_t Taken = Whole(P + At, Bytes.size() - At)) {
      At += Taken;
      continue;
    }
    const std::size_t Len = static_cast<std::size_t>(P[At] << 8 | P[At + 1]);
    Take(P[At + 2], std::span<const std::uint8_t>(P + At + 4, Len - 4), Offset + static_cast<std::int64_t>(At));
    At += Len;
  }
}
template <class TTake>
void EachRecordOfRun(std::span<const std::uint8_t> Bytes, std::int64_t Offset, TTake&& Take) {
  EachRecordOfRun(Bytes, Offset, Take, [](const std::uint8_t*, std::size_t) { return std::size_t{0}; });
}

// A worker's visitor: fed the records of the structures of one job, BGNSTR
// through ENDSTR, it keeps what it found in each, numbered from 0 in the
// order they began.
class TStructureVisitor : public TRecordVisitor {
 public:
  // A new job: the structures kept so far are not needed.
  virtual void Clear() = 0;
};

// The caller of a first pass: its calls come on the stitching thread, in
// stream order.
class TFirstPassUser : public TRecordVisitor {
 public:
  // A visitor for one worker's jobs.
  virtual std::unique_ptr<TStructureVisitor> NewVisitor() = 0;
  // Structure I of From's, whose entry is S, as if its records had come
  // through Record; false: it is not taken, and its records come instead.
  virtual bool Merge(TStructureVisitor& From, std::size_t I, const TStructureEntry& S) = 0;
  // The first Count structures of From's taken through Merge, one after
  // another, before anything else of the stream.
  virtual void Taken(TStructureVisitor& From, std::size_t Count) {
    (void)From;
    (void)Count;
  }
  // Whether a structure from a job may stand where the stream is now, outside
  // any structure; false makes every record up to the next guess come
  // through Record.
  virtual bool Accepts() const { return true; }
  // The parallel pass's ring (a stream's), given back once the pass is done with it.
  // Giving its pages back takes a while (a ring of 12 MiB, 1.2 ms): a user
  // may have that done on a thread of its own while it goes on.
  virtual void Retire(TIoArray<std::uint8_t> Ring) { (void)Ring; }
  // The jobs' visitors, given back once the pass is done with them. A
  // summary's hold thousands of small blocks (0.2-0.4 ms to free on one
  // thread): a user may have them freed on threads of its own while it goes on.
  virtual void RetireVisitors(std::vector<std::unique_ptr<TStructureVisitor>> Visitors) { (void)Visitors; }
};

// How the first pass runs: Threads 0 reads and works on one thread besides
// the reading one; more share the structures out. The result is the same.
struct TFirstPassWay {
  int Threads = 0;
  std::size_t SegmentBytes = 1 << 20;  // of the stream, each shared out as one job
  // Segments in the ring that holds a stream while the jobs read it, and
  // jobs of a plain file ahead of the stitching: 32 keep the workers busy (a
  // ring of 8 made the pass take 1.5 times as long).
  std::size_t Segments = 32;
  // A stream's segments, where they are to be smaller than a plain file's:
  // its ring holds Segments of them. 0: SegmentBytes.
  std::size_t StreamSegmentBytes = 0;
  // A broken nesting does not end the pass: the records after it all come
  // through Record (the index stops there).
  bool ThroughBreaks = false;
  // The index notes each structure's name and what it references; a caller
  // that needs only the structures' places leaves them out (the references'
  // records then go to the visitors' runs, and no name is copied).
  bool Names = true;
  // The caller's threads to run the workers on (Threads of them, or none):
  // it keeps them for its own work after the pass, instead of starting new
  // ones (a start costs about a tenth of a millisecond each). None: the pass
  // starts its own.
  std::span<TRunThread> Pool = {};
  // A plain file's pass takes no more workers than it has segments, and
  // none where it has one (PassThreadsFor); false: those asked for, whatever
  // its size (for tests of the workers on small layouts).
  bool SizedByInput = true;
};

struct TFirstPassEnd {
  TStreamFault Fault;         // of the stream, as TLayoutFile::EndFirstPass tells it
  std::int64_t Position = 0;  // where the reading stopped: past the last record and what followed it
  bool Broken = false;        // the nesting broke (Index.Fault says where)
};

// Reads F once from its start: Index, and User fed every record.
TFirstPassEnd RunFirstPass(TLayoutFile& F, TFirstPassUser& User, TLayoutIndex& Index, TFirstPassWay Way = {});
// The workers Way keeps busy on F: as many as it asks for, but no more than
// a plain file has segments, and none (the pass on one thread) where it has
// one: a small layout is read starting no thread. A stream's size is not
// known: it keeps them all.
int PassThreadsFor(TLayoutFile& F, const TFirstPassWay& Way);
