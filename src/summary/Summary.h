#pragma once
// The summary of a layout: what a reader wants to know of it without its
// listing. It is fed the records in stream order, one at a time, and keeps
// per structure and per layer what it counts, never the elements; the tree,
// its depth and the boxes are worked out once the stream has ended.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lister/Chunk.h"
#include "lister/Grammar.h"
#include "summary/SlotTable.h"

// The grammar's moves of the level loop in a byte for each context and
// record type: the summary takes one a record, and the grammar's rows lie
// a pointer and a cache line away.
class TLevelSteps {
 public:
  static constexpr std::uint8_t Listed = 0x80, Closes = 0x40, Opens = 0x0F;  // Opens: the context it opens
  TLevelSteps();
  std::uint8_t Of(TContext Context, std::uint8_t Type) const { return Byte[static_cast<std::size_t>(Context)][Type]; }

 private:
  std::uint8_t Byte[static_cast<std::size_t>(TContext::Box) + 1][256];
};
extern const TLevelSteps LevelSteps;

// Advance's move of N for a record of Type; returns its step (0: the
// context has no row for it).
inline std::uint8_t StepLevel(TNesting& N, std::uint8_t Type) {
  const std::uint8_t S = LevelSteps.Of(N.Open[N.Level], Type);
  if (S & TLevelSteps::Closes) --N.Level;
  else if (S & TLevelSteps::Opens) N.Open[++N.Level] = static_cast<TContext>(S & TLevelSteps::Opens);
  return S;
}

// A box in database units, empty until a point is added. A point that is
// not a number (a placing's scale past the largest double, times zero)
// makes the whole box not a number, whatever comes before or after it.
struct TBox {
  double X1 = 1, Y1 = 1, X2 = 0, Y2 = 0;  // X1 > X2: empty
  bool Empty() const { return X1 > X2; }
  void Add(double X, double Y) {
    if (std::isnan(X) || std::isnan(Y)) {
      X1 = Y1 = X2 = Y2 = std::numeric_limits<double>::quiet_NaN();  // and kept so by min and max
      return;
    }
    if (Empty()) {
      X1 = X2 = X;
      Y1 = Y2 = Y;
      return;
    }
    X1 = std::min(X1, X);
    X2 = std::max(X2, X);
    Y1 = std::min(Y1, Y);
    Y2 = std::max(Y2, Y);
  }
  void Add(const TBox& B) {
    if (!B.Empty()) {
      Add(B.X1, B.Y1);
      Add(B.X2, B.Y2);
    }
  }
  friend bool operator==(const TBox&, const TBox&) = default;
};

// A reference's placement without its position: reflection about the x axis,
// then magnification, then rotation counter-clockwise by Angle degrees.
struct TPlacing {
  bool Reflect = false;
  double Mag = 1, Angle = 0;
  friend bool operator==(const TPlacing&, const TPlacing&) = default;
};
// The box that holds B placed so, at the origin: exact for angles that are a
// multiple of 90 degrees; for others the box of B's turned corners.
TBox Placed(const TBox& B, const TPlacing& P);
// A placing's rotation as its cosine and sine, worked out once for the many
// boxes placed with it.
struct TTurn {
  double C = 1, S = 0;
};
TTurn TurnOf(const TPlacing& P);
TBox Placed(const TBox& B, const TPlacing& P, const TTurn& Turn);

// Runs Body(From, To) over parts of [0, N), on several threads where the
// caller has them; the parts are disjoint and cover it. Each is run whole on
// one thread, and they are handed out in order, so a part may wait for what
// parts before it do. Grain: the items a part holds (0: the spreader's
// choice).
using TSpreadWork =
    std::function<void(std::size_t N, std::size_t Grain, const std::function<void(std::size_t, std::size_t)>& Body)>;

// The element kinds a layer holds.
enum class TShape : std::uint8_t { Boundary, Path, Text, Node, Box };
inline constexpr int ShapeKinds = 5;

struct TLayerCount {
  std::uint64_t Elements[ShapeKinds] = {};
  std::uint64_t Vertices[ShapeKinds] = {};
  void Add(const TLayerCount& C) {
    for (int K = 0; K < ShapeKinds; ++K) {
      Elements[K] += C.Elements[K];
      Vertices[K] += C.Vertices[K];
    }
  }
};

// The counts by layer and data type (key: layer << 16 | data type), in the
// order met.
class TLayerTable {
 public:
  // A few layers hold most elements: a key is looked for first where it was found last.
  // The key is kept beside its place, so that the test waits on one load, not two.
  TLayerCount& Of(std::uint32_t Key) {
    TRecent& R = Recent[(Key ^ Key >> 16) % std::size(Recent)];
    if (R.Key == Key && R.Index != None) return Items[R.Index].second;
    R.Key = Key;
    return Enter(Key, R.Index);
  }
  // Nullptr where none was met.
  const TLayerCount* Find(std::uint32_t Key) const;
  void Add(const TLayerTable& T) {
    for (const auto& [Key, C] : T.Items) Of(Key).Add(C);
  }
  void Clear() {
    Items.clear();
    Slots.Clear();
    for (TRecent& R : Recent) R = {};
  }
  std::vector<std::pair<std::uint32_t, TLayerCount>> Items;

 private:
  // Key's count, added where new; Index: where it lies in Items.
  TLayerCount& Enter(std::uint32_t Key, std::uint32_t& Index);
  TSlotTable Slots;
  static constexpr std::uint32_t None = UINT32_MAX;
  struct TRecent {
    std::uint32_t Key = 0, Index = None;
  };
  TRecent Recent[64];  // items found last, by a few bits of their keys
};

// The kinds of problem a summary notes, each with how often and where first.
enum class TProblem : std::uint8_t {
  AfterEndLib,   // records or other bytes after the end of the library
  OddLength,     // a record of odd length
  OddPadding,    // an odd number of padding bytes after the library
  NulInName,     // a NUL byte inside a name
  Damage,        // the stream's damage report (one text)
  Cycle,         // a structure that references itself, directly or through others
};
inline constexpr int ProblemKinds = 6;

struct TProblemNote {
  std::uint64_t Count = 0;
  std::int64_t First = -1;  // byte offset of the first, -1 where none applies
  std::string Text;         // of the first: a name, the damage report
};

struct TStructure {
  std::string Name;
  std::uint32_t Defined = 0;     // times a structure of this name was defined
  std::uint64_t Elements = 0;    // its own elements
  std::uint64_t Placements = 0;  // times placed by references (an AREF's are columns x rows)
  bool Referenced = false;       // named by some reference
  TBox Own;                      // its own shapes
  // Derived once the stream has ended.
  TBox Full;      // its shapes and those of what it places
  int Depth = 0;  // levels of the tree from it down: 1 without references
};

// Each placing met, once, numbered in the order met; 0 is the plain one.
class TPlacings {
 public:
  TPlacings() { Clear(); }
  std::uint32_t Of(const TPlacing& P);
  const TPlacing& operator[](std::uint32_t Id) const { return Items[Id]; }
  std::size_t Size() const { return Items.size(); }
  void Clear();

 private:
  std::vector<TPlacing> Items;
  TSlotTable Ids;  // by Reflect, Mag and Angle's bits
};

// A name's hash, as the tables of names take it.
inline std::uint64_t NameHash(std::string_view Name) { return std::hash<std::string_view>()(Name); }

// A structure's references to one child with one placing: the box of their origins.
struct TGroup {
  std::uint32_t Child, Placing;
  TBox Origins;
};
// The same where the origins are whole numbers of the unit, as those of
// nearly every reference are: 24 bytes for 40, and the groups are most of
// the model.
struct TWholeGroup {
  std::uint32_t Child, Placing;
  std::int32_t X1, Y1, X2, Y2;
  TBox Origins() const { return {static_cast<double>(X1), static_cast<double>(Y1), static_cast<double>(X2), static_cast<double>(Y2)}; }
};
// The same where they are one point, as those of most groups are (a child
// placed once with a placing): 16 bytes.
struct TPointGroup {
  std::uint32_t Child, Placing;
  std::int32_t X, Y;
  TBox Origins() const { return {static_cast<double>(X), static_cast<double>(Y), static_cast<double>(X), static_cast<double>(Y)}; }
};

// What one structure's records give, BGNSTR through the record that closes
// it, read from the library's level: its name, its counts, its box and its
// references by child name. A summary is built from these in stream order,
// so one read on another thread adds what the same records read in order do.
class TStructureTally {
 public:
  void Reset();
  void Take(std::uint8_t Type, std::span<const std::uint8_t> Payload, std::int64_t Offset) {
    // Most records lie inside an element and neither open nor close a level:
    // their field is all there is to take.
    if (Nesting.Level == 2 && LevelSteps.Of(Nesting.Open[2], Type) == TLevelSteps::Listed && !(Payload.size() & 1)) {
      TakeField(Type, Payload, Offset);
      return;
    }
    TakeRecord(Type, Payload, Offset);
  }
  // Plain boundaries, boxes or nodes (PlainShapeBytes) or plain paths
  // (PlainPathAt), whole from P on: each taken at once, as Take would take
  // its records. Returns the bytes taken, 0 unless it stands between a
  // structure's elements.
  std::size_t TakePlain(const std::uint8_t* P, std::size_t N) {
    switch (static_cast<TRecType>(P[2])) {
      case TRecType::Boundary: return TakePlainShapes<TRecType::Boundary>(P, N);
      case TRecType::Path: return TakePlainPaths(P, N);
      case TRecType::Box: return TakePlainShapes<TRecType::Box>(P, N);
      case TRecType::Node: return TakePlainShapes<TRecType::Node>(P, N);
      default: return 0;
    }
  }
  // The stream ended inside it: an element it cut counts as far as it was read.
  void Finish() { CloseElement(); }
  // The structure closed, with its last record taken; Overrun: records came after that.
  bool Closed() const { return Started && Nesting.Level == 0; }
  bool Overrun() const { return Over; }

  // A tally of a structure's records from a place between its elements on,
  // where the level loop stands at Where and the structure counts as
  // defined already (named, or an element came): what Take adds from there
  // is what the same records add to the tally of all before them.
  void ResetAfter(const TNesting& Where);
  // Adds such a tally of the records that follow this one's, as if they had
  // come through Take.
  void Append(const TStructureTally& After);
  // Where the level loop stands, and whether the structure counts as defined.
  const TNesting& Where() const { return Nesting; }
  const TLayerTable& LayerCounts() const { return Layers; }
  bool Defined() const { return Defines; }

 private:
  friend class TSummary;
  struct TChild {
    std::string Name;
    std::uint64_t Hash = 0;  // of Name
    std::uint64_t Placements = 0;
  };
  // Its number in Children, added where new.
  std::uint32_t ChildOf(std::string_view Name, std::uint64_t Hash);
  void TakeRecord(std::uint8_t Type, std::span<const std::uint8_t> Payload, std::int64_t Offset);
  // TakePlain from a BOUNDARY, BOX or NODE record (Opens), and from a PATH
  // record; out of line.
  template <TRecType Opens>
  std::size_t TakePlainShapes(const std::uint8_t* P, std::size_t N);
  // Their run, with the box of points TPoints works out (one where the processor allows).
  template <TRecType Opens, class TPoints>
  std::size_t TakeShapes(const std::uint8_t* P, std::size_t N);
  template <TRecType Opens>
  std::size_t TakeShapesSse41(const std::uint8_t* P, std::size_t N);
  std::size_t TakePlainPaths(const std::uint8_t* P, std::size_t N);
  // Their shared parts: a plain element's count by its layer, and the end of a run of Taken of them.
  void CountPlain(const std::uint8_t* R, TShape Shape, std::uint64_t Vertices);
  void EndPlainRun(std::uint64_t Taken, const TBox& Box, TContext Kind);
  // A record of the element being read that opens and closes nothing.
  void TakeField(std::uint8_t Type, std::span<const std::uint8_t> Payload, std::int64_t Offset);
  void OpenElement(TContext Kind);
  void CloseElement();
  void NoteName(std::string_view Name, std::int64_t Offset);

  TNesting Nesting;
  bool Started = false;  // its first record taken
  bool Over = false;
  bool Defines = false;  // named, or an element came: it counts as a definition of Name
  std::string Name;
  std::uint64_t Elements = 0;
  TBox Own;
  TLayerTable Layers;
  std::vector<TChild> Children;  // in order of first mention
  TSlotTable ChildSlots;
  TPlacings Placings;
  // Its references, by child (into Children) and placing: the box of their
  // origins. The union of one box placed at many origins is the placed box
  // stretched over the origins' box, so this is all the boxes need, and it
  // grows with the distinct pairs, not with the references.
  std::vector<TGroup> Groups;
  TSlotTable GroupSlots;
  TGroup& GroupOf(std::uint32_t Child, std::uint32_t Placing);
  // Once the structure closed: its groups as whole ones where all their
  // origins are whole numbers (Groups then empty), those of one point apart.
  std::vector<TWholeGroup> WholeGroups;
  std::vector<TPointGroup> PointGroups;
  void CloseGroups();
  // F on each kind of its groups in turn.
  template <class TF>
  void EachKind(TF&& F) const {
    F(Groups);
    F(WholeGroups);
    F(PointGroups);
  }
  // Append's numbers of the other tally's children and placings in this one.
  std::vector<std::uint32_t> ChildMap, PlacingMap;
  TProblemNote Problems[ProblemKinds];
  // The element being read.
  struct TElement {
    TContext Kind = TContext::Top;
    std::uint16_t Layer = 0, Type = 0;
    std::int32_t Width = 0;
    std::uint64_t Vertices = 0;
    std::int32_t X1 = INT32_MAX, Y1 = INT32_MAX, X2 = INT32_MIN, Y2 = INT32_MIN;  // its points' box; X1 > X2: none
    TPlacing Placing;
    std::uint16_t Cols = 1, Rows = 1;
    double Xy[6] = {};  // a reference's first three points, XyCount of them
    int XyCount = 0;
    // Field by field: the whole of it cleared at each element costs a tenth of the pass.
    void Begin(TContext K) {
      Kind = K;
      Layer = Type = 0;
      Width = 0;
      Vertices = 0;
      X1 = Y1 = INT32_MAX;
      X2 = Y2 = INT32_MIN;
      Placing = {};
      Cols = Rows = 1;
      XyCount = 0;
    }
  } El;
  std::string ElChild;  // the element's, a reference's: its room kept from one to the next
};

class TSummary {
 public:
  // The next record: type, payload, and its offset in the stream.
  void Take(std::uint8_t Type, std::span<const std::uint8_t> Payload, std::int64_t Offset);
  // Plain boundaries and paths of the structure being read, whole records
  // from P on, as TStructureTally::TakePlain takes them; the bytes taken.
  std::size_t TakePlain(const std::uint8_t* P, std::size_t N) { return InTally ? Tally.TakePlain(P, N) : 0; }
  // A structure read elsewhere, as if its records came here now, outside
  // any structure and before the library's end. Its references are taken
  // from the tally, not copied: it is Reset before it is used again.
  // ItsLayers false: its layers' counts come through AddLayers instead.
  void Merge(TStructureTally& T, bool ItsLayers = true);
  void AddLayers(const TLayerTable& L) { Layers.Add(L); }
  // Inside a structure: the structure so far, and a tally of the records
  // that follow (TStructureTally::ResetAfter), as if they came here now.
  const TStructureTally& Current() const { return Tally; }
  void Continue(const TStructureTally& After);
  // After the last record: Padding bytes followed, of which NonZero were not
  // zero (both counted after the stream's last record up to the data's end).
  void TakePadding(std::int64_t Padding, bool NonZero, std::int64_t Offset);
  // The stream's damage report, as the console gives it.
  void TakeDamage(std::string_view Report, std::int64_t Offset);
  // Works out the tree, the depths and the boxes; what can be worked out
  // apart, through Spread when given.
  void Finish(const TSpreadWork& Spread = {});
  // The references by child and placing that Finish works the tree out of,
  // handed over once it has: those of a 1 GiB layout take 1.1 ms to give
  // back, which a caller may have done on a thread of its own.
  struct TReferences {
    std::vector<std::vector<TPointGroup>> PointGroups;
    std::vector<std::vector<TWholeGroup>> WholeGroups;
    std::vector<std::vector<TGroup>> Groups;
  };
  TReferences TakeReferences() { return {std::move(PointGroups), std::move(WholeGroups), std::move(Groups)}; }

  // What it found.
  std::string LibName;
  std::int64_t Version = -1;  // -1: no HEADER
  double User = 0, Meters = 0;
  bool HaveUnits = false;
  std::vector<TStructure> Structures;  // in order of first mention
  TLayerTable Layers;
  // The keys of Layers in order.
  std::vector<std::uint32_t> LayerKeys() const;
  TProblemNote Problems[ProblemKinds];
  // After Finish.
  std::vector<std::uint32_t> Tops;  // structures defined and referenced by none
  int Depth = 0;
  std::uint64_t DefinedCount() const;

  const TProblemNote& Problem(TProblem P) const { return Problems[static_cast<int>(P)]; }
  // Where the stream stands: inside a structure, and past an ENDLIB.
  bool InsideStructure() const { return InTally; }
  bool LibraryEndSeen() const { return LibraryEnded; }

 private:
  std::uint32_t StructureOf(std::string_view Name, std::uint64_t Hash);

  bool LibraryEnded = false;
  // The structure being read.
  TStructureTally Tally;
  bool InTally = false;
  TSlotTable Index;                     // of Structures, by name
  std::vector<std::uint64_t> NameHashes;  // of Structures' names
  // Per structure, one a child and placing (a structure defined twice, one
  // for each definition): those of one whole point, of whole origins, and
  // the others.
  std::vector<std::vector<TPointGroup>> PointGroups;
  std::vector<std::vector<TWholeGroup>> WholeGroups;
  std::vector<std::vector<TGroup>> Groups;
  // A structure's groups may still hold its tally's numbers: the summary's
  // are in NumberMaps from From on, its children's and then its placings'.
  struct TNumbering {
    std::size_t From = 0;
    std::uint32_t Children = 0;
    bool Local = false;
  };
  std::vector<TNumbering> Numbering;  // per structure, as Groups
  std::vector<std::uint32_t> NumberMaps;
  // Gives S's groups the summary's numbers, where they have the tally's.
  void Renumber(std::uint32_t S);
  // F on each kind of S's groups in turn.
  template <class TF>
  void EachKind(std::uint32_t S, TF&& F) {
    F(Groups[S]);
    F(WholeGroups[S]);
    F(PointGroups[S]);
  }
  TPlacings Placings;
};
