#include "summary/Summary.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "gdsii/GdsDecode.h"
#include "layout/FirstPass.h"
#include "lister/Formatter.h"

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define BOX_BY_SSE41 1
#endif

namespace {

using T = TRecType;

template <std::size_t N>
std::array<std::uint8_t, N> FieldOf(std::span<const std::uint8_t> P, std::size_t Offset) {
  std::array<std::uint8_t, N> F{};  // bytes past the payload's end read as zero, as in the listing
  if (Offset < P.size()) std::memcpy(F.data(), P.data() + Offset, std::min(N, P.size() - Offset));
  return F;
}
std::int32_t Long(const std::uint8_t* B) {
  return static_cast<std::int32_t>(std::uint32_t{B[0]} << 24 | std::uint32_t{B[1]} << 16 | std::uint32_t{B[2]} << 8 | B[3]);
}
// The box of an XY's whole points, 8 bytes each from B to End, added to.
struct TPointBox {
  std::int32_t X1 = INT32_MAX, Y1 = INT32_MAX, X2 = INT32_MIN, Y2 = INT32_MIN;  // X1 > X2: none
  void Add(const std::uint8_t* B, const std::uint8_t* End) {
    for (; B != End; B += 8) {
      const std::int32_t X = Long(B), Y = Long(B + 4);
      X1 = std::min(X1, X);
      X2 = std::max(X2, X);
      Y1 = std::min(Y1, Y);
      Y2 = std::max(Y2, Y);
    }
  }
  TPointBox Box() const { return *this; }
};
#if BOX_BY_SSE41
// The same two points at a time, on processors with SSE4.1 (the byte order
// by one shuffle, the least and the most of four longs at once): most of a
// summary's time goes over the points of boundaries.
struct TPointBoxSse41 {
  __m128i Lo = _mm_set1_epi32(INT32_MAX), Hi = _mm_set1_epi32(INT32_MIN);  // X, Y, X, Y
  [[gnu::target("sse4.1")]] void Take(__m128i Points) {
    const __m128i Order = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    Points = _mm_shuffle_epi8(Points, Order);
    Lo = _mm_min_epi32(Lo, Points);
    Hi = _mm_max_epi32(Hi, Points);
  }
  // At least one point.
  [[gnu::target("sse4.1")]] void Add(const std::uint8_t* B, const std::uint8_t* End) {
    if (End - B < 16) return Take(_mm_set1_epi64x(static_cast<long long>(Eight(B))));
    const std::uint8_t* P = B;
    for (; End - P >= 16; P += 16) Take(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)));
    if (P != End) Take(_mm_loadu_si128(reinterpret_cast<const __m128i*>(End - 16)));  // the last with the one before
  }
  [[gnu::target("sse4.1")]] TPointBox Box() const {
    const __m128i L = _mm_min_epi32(Lo, _mm_shuffle_epi32(Lo, 0x4E)), H = _mm_max_epi32(Hi, _mm_shuffle_epi32(Hi, 0x4E));
    return {_mm_cvtsi128_si32(L), _mm_extract_epi32(L, 1), _mm_cvtsi128_si32(H), _mm_extract_epi32(H, 1)};
  }
  static std::uint64_t Eight(const std::uint8_t* B) {
    std::uint64_t V;
    std::memcpy(&V, B, 8);
    return V;
  }
};
#endif
// A group's origins, whichever kind it is.
TBox OriginsOf(const TGroup& G) { return G.Origins; }
TBox OriginsOf(const TWholeGroup& G) { return G.Origins(); }
TBox OriginsOf(const TPointGroup& G) { return G.Origins(); }
// A field the payload cuts, out of line: its room on the stack would cost
// every record the stack guard.
[[gnu::noinline]] std::uint16_t CutWord(std::span<const std::uint8_t> P, std::size_t Offset) {
  return GdsWord(FieldOf<2>(P, Offset));
}
[[gnu::noinline]] std::int32_t CutLong(std::span<const std::uint8_t> P, std::size_t Offset) {
  return GdsLong(FieldOf<4>(P, Offset));
}
[[gnu::noinline]] double CutReal(std::span<const std::uint8_t> P) { return GdsReal(FieldOf<8>(P, 0)); }
// The whole field read in place where the payload holds it (every record but a cut one).
std::uint16_t WordOf(std::span<const std::uint8_t> P, std::size_t Offset = 0) {
  if (Offset + 2 <= P.size()) return static_cast<std::uint16_t>(P[Offset] << 8 | P[Offset + 1]);
  return CutWord(P, Offset);
}
std::int32_t LongOf(std::span<const std::uint8_t> P, std::size_t Offset = 0) {
  if (Offset + 4 <= P.size()) return Long(P.data() + Offset);
  return CutLong(P, Offset);
}
double RealOf(std::span<const std::uint8_t> P) {
  if (P.size() >= 8) return GdsReal(std::span<const std::uint8_t, 8>(P.data(), 8));
  return CutReal(P);
}

bool IsShape(TContext K) { return K == TContext::Boundary || K == TContext::Path || K == TContext::Text || K == TContext::Node || K == TContext::Box; }

TShape ShapeOf(TContext K) {
  switch (K) {
    case TContext::Path:
      return TShape::Path;
    case TContext::Text:
      return TShape::Text;
    case TContext::Node:
      return TShape::Node;
    case TContext::Box:
      return TShape::Box;
    // Callers test IsShape first, so only a boundary arrives here.
    default:
      return TShape::Boundary;
  }
}

}  // namespace

// Works out one byte for each context and record type, so that taking a record needs a table
// look-up and no search of the rows. 0 means the record has no row in that context; otherwise the
// byte holds Listed, perhaps Closes, and the number of the context it opens. The assertion keeps
// those numbers within the bits that the Opens mask reads back.
TLevelSteps::TLevelSteps() : Byte{} {
  static_assert(static_cast<int>(TContext::Box) < Opens);
  for (std::size_t K = 0; K < std::size(Byte); ++K)
    for (int T = 0; T < 256; ++T)
      if (const TRecordRow* R = RowOf(static_cast<TContext>(K), static_cast<std::uint8_t>(T)))
        Byte[K][T] = static_cast<std::uint8_t>(Listed | (R->Closes ? Closes : 0) | static_cast<std::uint8_t>(R->Opens));
}
// Filled while static objects are set up, so another file's static initializer cannot count on it
// being ready.
const TLevelSteps LevelSteps;

// Gives the cosine and sine of the placing's angle. fmod keeps the sign of the angle, so a
// negative one is brought up by a full turn: -90 becomes 270 and gives {0, -1}.
TTurn TurnOf(const TPlacing& P) {
  double A = std::fmod(P.Angle, 360.0);
  if (A < 0) A += 360.0;
  // Right angles turn exactly; sin and cos of 90 degrees would not.
  if (A == 0) return {1, 0};
  if (A == 90) return {0, 1};
  if (A == 180) return {-1, 0};
  if (A == 270) return {0, -1};
  const double R = A * (3.14159265358979323846 / 180.0);
  return {std::cos(R), std::sin(R)};
}

TBox Placed(const TBox& B, const TPlacing& P) { return Placed(B, P, TurnOf(P)); }

// Reflects about the x axis, then magnifies, then turns; the order matters. The origin is left to
// the caller. All four corners are needed, since a turn can make any of them the outermost: the
// box (0,0) (10,5) turned by 90 degrees becomes (-5,0) (0,10). At other angles the result bounds
// the turned box, which may be larger than the shapes inside it.
TBox Placed(const TBox& B, const TPlacing& P, const TTurn& Turn) {
  if (B.Empty()) return B;
  const double C = Turn.C, S = Turn.S;
  TBox Out;
  for (const double X : {B.X1, B.X2})
    for (const double Y0 : {B.Y1, B.Y2}) {
      const double Y = (P.Reflect ? -Y0 : Y0) * P.Mag, Xm = X * P.Mag;
      Out.Add(Xm * C - Y * S, Xm * S + Y * C);
    }
  return Out;
}

// Gives equal placings one number, so that groups can be compared by number. The plain placing is
// 0 without a look-up, which is why it need not be in the slots after Clear.
std::uint32_t TPlacings::Of(const TPlacing& P) {
  if (P == TPlacing{}) return 0;
  auto KeyOf = [](const TPlacing& Q) {
    std::uint64_t Mq, Aq;
    // The fields' bits are hashed one by one, because padding bytes in the struct could differ
    // between equal placings.
    std::memcpy(&Mq, &Q.Mag, 8);
    std::memcpy(&Aq, &Q.Angle, 8);
    return (Mq * 0x9E3779B97F4A7C15ull) ^ (Aq * 0xC2B2AE3D27D4EB4Full) ^ Q.Reflect;
  };
  bool New;
  const std::uint32_t Id = Ids.FindOrAdd(
      KeyOf(P), static_cast<std::uint32_t>(Items.size()), [&](std::uint32_t I) { return Items[I] == P; },
      [&](std::uint32_t I) { return KeyOf(Items[I]); }, New);
  if (New) Items.push_back(P);
  return Id;
}

// Item 0 must be the plain placing again at once, as Of returns 0 for it unseen.
void TPlacings::Clear() {
  Items.assign(1, TPlacing{});
  Ids.Clear();
}

namespace {
// Counts every occurrence but keeps the offset and text of the first only, so calls must come in
// stream order.
void Note(TProblemNote* Problems, TProblem P, std::int64_t Offset, std::string_view Text = {}) {
  TProblemNote& N = Problems[static_cast<int>(P)];
  if (N.Count++ == 0) {
    N.First = Offset;
    N.Text = Text;
  }
}
// Those of records that came after Into's: the first stays the first.
void AddProblems(TProblemNote* Into, const TProblemNote* From) {
  for (int K = 0; K < ProblemKinds; ++K) {
    if (!From[K].Count) continue;
    if (!Into[K].Count) {
      Into[K].First = From[K].First;
      Into[K].Text = From[K].Text;
    }
    Into[K].Count += From[K].Count;
  }
}
}  // namespace

void TStructureTally::Reset() {
  Nesting = {};
  Started = Over = Defines = false;
  Name.clear();
  Elements = 0;
  Own = {};
  Layers.Clear();
  Children.clear();
  ChildSlots.Clear();
  Placings.Clear();
  Groups.clear();
  GroupSlots.Clear();
  WholeGroups.clear();
  PointGroups.clear();
  for (TProblemNote& N : Problems) N = {};
  El.Begin(TContext::Top);
  ElChild.clear();
}

// The table has already entered the number Items.size() when New is set, so the item must be
// appended at once; otherwise the next key would get the same number. The other users of the slot
// table follow the same rule.
TLayerCount& TLayerTable::Enter(std::uint32_t Key, std::uint32_t& Index) {
  bool New;
  const std::uint32_t I = Slots.FindOrAdd(
      Key, static_cast<std::uint32_t>(Items.size()), [&](std::uint32_t J) { return Items[J].first == Key; },
      [&](std::uint32_t J) { return Items[J].first; }, New);
  if (New) Items.push_back({Key, {}});
  Index = I;
  return Items[I].second;
}

// Only looks: a key never entered gives null and is not added.
const TLayerCount* TLayerTable::Find(std::uint32_t Key) const {
  const std::uint32_t I = Slots.Find(Key, [&](std::uint32_t J) { return Items[J].first == Key; });
  return I == TSlotTable::None ? nullptr : &Items[I].second;
}

// Hash must be the NameHash of Name, since it is kept with the child and later finds the structure
// in the summary. The names are compared only where the hashes agree.
std::uint32_t TStructureTally::ChildOf(std::string_view Name, std::uint64_t Hash) {
  bool New;
  const std::uint32_t I = ChildSlots.FindOrAdd(
      Hash, static_cast<std::uint32_t>(Children.size()),
      [&](std::uint32_t J) { return Children[J].Hash == Hash && Children[J].Name == Name; },
      [&](std::uint32_t J) { return Children[J].Hash; }, New);
  if (New) Children.push_back({std::string(Name), Hash, 0});
  return I;
}

// References to one child with the same placing share a group, which keeps only the box around
// their origins. A child placed a million times in one orientation therefore costs one entry.
// Child 3 with placing 1 has the key 0x0000000300000001.
TGroup& TStructureTally::GroupOf(std::uint32_t Child, std::uint32_t Placing) {
  const std::uint64_t Key = static_cast<std::uint64_t>(Child) << 32 | Placing;
  bool New;
  const std::uint32_t I = GroupSlots.FindOrAdd(
      Key, static_cast<std::uint32_t>(Groups.size()),
      [&](std::uint32_t J) { return Groups[J].Child == Child && Groups[J].Placing == Placing; },
      [&](std::uint32_t J) { return static_cast<std::uint64_t>(Groups[J].Child) << 32 | Groups[J].Placing; }, New);
  if (New) Groups.push_back({Child, Placing, {}});
  return Groups[I];
}

void TStructureTally::CloseGroups() {
  if (Groups.empty()) return;  // none, or closed already
  auto Whole = [](double V) { return V == std::floor(V) && V >= INT32_MIN && V <= INT32_MAX; };
  bool All = WholeGroups.empty() && PointGroups.empty();
  std::size_t Points = 0;
  for (std::size_t I = 0; All && I < Groups.size(); ++I) {
    const TBox& O = Groups[I].Origins;
    All = Whole(O.X1) && Whole(O.Y1) && Whole(O.X2) && Whole(O.Y2);
    Points += O.X1 == O.X2 && O.Y1 == O.Y2;
  }
  if (!All) {  // as they stand, with any taken whole before
    for (const TWholeGroup& W : WholeGroups) Groups.push_back({W.Child, W.Placing, W.Origins()});
    for (const TPointGroup& P : PointGroups) Groups.push_back({P.Child, P.Placing, P.Origins()});
    std::vector<TWholeGroup>().swap(WholeGroups);  // their room given back (an assignment of {} keeps it)
    std::vector<TPointGroup>().swap(PointGroups);
    Groups.shrink_to_fit();
    return;
  }
  PointGroups.reserve(Points);
  WholeGroups.reserve(Groups.size() - Points);
  for (const TGroup& G : Groups) {
    const TBox& O = G.Origins;
    const auto X1 = static_cast<std::int32_t>(O.X1), Y1 = static_cast<std::int32_t>(O.Y1);
    if (O.X1 == O.X2 && O.Y1 == O.Y2) PointGroups.push_back({G.Child, G.Placing, X1, Y1});
    else WholeGroups.push_back({G.Child, G.Placing, X1, Y1, static_cast<std::int32_t>(O.X2), static_cast<std::int32_t>(O.Y2)});
  }
  Groups.clear();  // its room kept for the tally's next structure
  GroupSlots.Clear();
}

// A name is the text before its padding; a NUL byte before its last other byte is not padding.
void TStructureTally::NoteName(std::string_view Name, std::int64_t Offset) {
  if (Name.find('\0') != std::string_view::npos) Note(Problems, TProblem::NulInName, Offset, Name);
}

// The two checks are independent: 7 padding bytes with one of them not zero count under both
// problems, with "7" as the detail of the second.
void TSummary::TakePadding(std::int64_t Padding, bool NonZero, std::int64_t Offset) {
  if (NonZero) Note(Problems, TProblem::AfterEndLib, Offset);
  if (Padding % 2) Note(Problems, TProblem::OddPadding, Offset, std::to_string(Padding));
}

void TSummary::TakeDamage(std::string_view Report, std::int64_t Offset) {
  if (!Report.empty()) Note(Problems, TProblem::Damage, Offset, Report);
}

// Numbers are given in the order names are first met, whether by definition or by reference.
// NameHashes runs parallel to Structures, so both must grow together. As a call may add an entry,
// hold no reference into Structures across it.
std::uint32_t TSummary::StructureOf(std::string_view Name, std::uint64_t Hash) {
  bool New;
  const std::uint32_t Id = Index.FindOrAdd(
      Hash, static_cast<std::uint32_t>(Structures.size()),
      [&](std::uint32_t J) { return NameHashes[J] == Hash && Structures[J].Name == Name; },
      [&](std::uint32_t J) { return NameHashes[J]; }, New);
  if (New) {
    Structures.push_back({});
    Structures.back().Name = Name;
    NameHashes.push_back(Hash);
  }
  return Id;
}

void TStructureTally::OpenElement(TContext Kind) {
  Defines = true;  // an element before any name: the structure without one
  ++Elements;
  // Both are cleared so that an element lacking a record, such as a reference without a name, does
  // not inherit the value of the element before it.
  El.Begin(Kind);
  ElChild.clear();
}

void TStructureTally::CloseElement() {
  const TContext Kind = El.Kind;
  // With the kind back at Top, a second call finds no element open and counts nothing twice.
  El.Kind = TContext::Top;
  if (Kind == TContext::Top || !Defines) return;
  if (IsShape(Kind)) {
    TLayerCount& L = Layers.Of(static_cast<std::uint32_t>(El.Layer) << 16 | El.Type);
    const int K = static_cast<int>(ShapeOf(Kind));
    ++L.Elements[K];
    L.Vertices[K] += El.Vertices;
    // The limits are still inverted when no point was read. The shape is counted, but it must not
    // touch the box.
    if (El.X1 > El.X2) return;  // no point
    // A path's outline lies up to half its width beside its centre line.
    const double W = Kind == TContext::Path ? std::fabs(static_cast<double>(El.Width)) / 2 : 0;
    Own.Add({El.X1 - W, El.Y1 - W, El.X2 + W, El.Y2 + W});
    return;
  }
  const std::uint32_t Child = ChildOf(ElChild, NameHash(ElChild));
  TChild& C = Children[Child];
  TBox Origins;
  if (Kind == TContext::SRef) {
    ++C.Placements;
    // A reference without a point still counts as a placement, but it has no place to add to the
    // box.
    if (El.XyCount >= 1) Origins.Add(El.Xy[0], El.Xy[1]);
  } else {
    // Widened before multiplying, as 65535 columns by 65535 rows would not fit a signed 32-bit
    // number.
    C.Placements += static_cast<std::uint64_t>(El.Cols) * El.Rows;
    // The steps need all three points, and a count of 0 would divide by zero.
    if (El.XyCount >= 3 && El.Cols && El.Rows) {
      // The array's places are the origin plus whole steps of a column and a
      // row; its outermost places are the four corners.
      const double Cx = (El.Xy[2] - El.Xy[0]) / El.Cols, Cy = (El.Xy[3] - El.Xy[1]) / El.Cols;
      const double Rx = (El.Xy[4] - El.Xy[0]) / El.Rows, Ry = (El.Xy[5] - El.Xy[1]) / El.Rows;
      const double I = El.Cols - 1, J = El.Rows - 1;
      for (const double Ci : {0.0, I})
        for (const double Rj : {0.0, J}) Origins.Add(El.Xy[0] + Ci * Cx + Rj * Rx, El.Xy[1] + Ci * Cy + Rj * Ry);
    } else if (El.XyCount >= 1) {
      Origins.Add(El.Xy[0], El.Xy[1]);
    }
  }
  if (Origins.Empty()) return;
  // The child's own box may not be known yet, as it can be defined later in the stream, so only
  // the origins are gathered; Finish puts the two together.
  GroupOf(Child, Placings.Of(El.Placing)).Origins.Add(Origins);
}

namespace {
// The level loop takes a plain element's records as TakePlain does: the
// element opens from a structure, its fields are listed and nothing more,
// its ENDEL closes it.
bool PlainListed(TContext Kind, T Opens, std::initializer_list<T> Fields) {
  const auto Of = [](TContext C, T R) { return LevelSteps.Of(C, static_cast<std::uint8_t>(R)); };
  constexpr std::uint8_t Listed = TLevelSteps::Listed;
  if (Of(TContext::Structure, Opens) != (Listed | static_cast<std::uint8_t>(Kind))) return false;
  for (const T F : Fields)
    if (Of(Kind, F) != Listed) return false;
  return (Of(Kind, T::EndEl) & TLevelSteps::Closes) != 0;
}
// A plain shape's type record, its context and its kind, by the record that opens it.
constexpr T TypeOf(T Opens) { return Opens == T::Box ? T::BoxType : Opens == T::Node ? T::NodeType : T::DataType; }
constexpr TContext ContextOf(T Opens) {
  return Opens == T::Box ? TContext::Box : Opens == T::Node ? TContext::Node : TContext::Boundary;
}
constexpr TShape ShapeOpenedBy(T Opens) { return Opens == T::Box ? TShape::Box : Opens == T::Node ? TShape::Node : TShape::Boundary; }
bool PlainShapesListed(T Opens) { return PlainListed(ContextOf(Opens), Opens, {T::Layer, TypeOf(Opens), T::Xy}); }
bool PlainPathsListed() {
  return PlainListed(TContext::Path, T::Path, {T::Layer, T::DataType, T::PathType, T::Width, T::Xy});
}
}  // namespace

inline void TStructureTally::CountPlain(const std::uint8_t* R, TShape Shape, std::uint64_t Vertices) {
  // Its LAYER's word at byte 8, its DATATYPE's at byte 14.
  const auto Key = static_cast<std::uint32_t>(R[8] << 8 | R[9]) << 16 | static_cast<std::uint32_t>(R[14] << 8 | R[15]);
  TLayerCount& L = Layers.Of(Key);
  ++L.Elements[static_cast<int>(Shape)];
  L.Vertices[static_cast<int>(Shape)] += Vertices;
}

void TStructureTally::EndPlainRun(std::uint64_t Taken, const TBox& Box, TContext Kind) {
  // Each element opened, its fields taken and it closed, as one.
  Defines = true;
  Elements += Taken;
  ElChild.clear();
  Own.Add(Box);
  El.Kind = TContext::Top;
  Nesting.Open[2] = Kind;
}

template <TRecType Opens>
std::size_t TStructureTally::TakePlainShapes(const std::uint8_t* P, std::size_t N) {
  static const bool Listed = PlainShapesListed(Opens);
  if (!Listed || !Started || Nesting.Level != 1 || Nesting.Open[1] != TContext::Structure) return 0;
#if BOX_BY_SSE41
  static const bool Sse41 = __builtin_cpu_supports("sse4.1");
  if (Sse41) return TakeShapesSse41<Opens>(P, N);
#endif
  return TakeShapes<Opens, TPointBox>(P, N);
}
template std::size_t TStructureTally::TakePlainShapes<T::Boundary>(const std::uint8_t* P, std::size_t N);
template std::size_t TStructureTally::TakePlainShapes<T::Box>(const std::uint8_t* P, std::size_t N);
template std::size_t TStructureTally::TakePlainShapes<T::Node>(const std::uint8_t* P, std::size_t N);

template <TRecType Opens, class TPoints>
[[gnu::always_inline]] inline std::size_t TStructureTally::TakeShapes(const std::uint8_t* P, std::size_t N) {
  std::size_t At = 0;
  std::uint64_t Taken = 0;
  // The run's box adds to the structure's what a box of each element would
  // (whole numbers, each exact as a double).
  TPoints Points;
  while (const std::size_t Bytes = PlainShapeBytes<Opens, TypeOf(Opens)>(P + At, N - At)) {
    const std::uint8_t* const R = P + At;
    ++Taken;
    Points.Add(R + 20, R + Bytes - 4);
    CountPlain(R, ShapeOpenedBy(Opens), (Bytes - 24) / 8);  // XY's payload: all but its header and the other four records
    At += Bytes;
  }
  if (At) {
    const TPointBox Box = Points.Box();
    EndPlainRun(Taken, {static_cast<double>(Box.X1), static_cast<double>(Box.Y1), static_cast<double>(Box.X2), static_cast<double>(Box.Y2)},
                ContextOf(Opens));
  }
  return At;
}

#if BOX_BY_SSE41
template <TRecType Opens>
[[gnu::target("sse4.1")]] std::size_t TStructureTally::TakeShapesSse41(const std::uint8_t* P, std::size_t N) {
  return TakeShapes<Opens, TPointBoxSse41>(P, N);
}
#endif

std::size_t TStructureTally::TakePlainPaths(const std::uint8_t* P, std::size_t N) {
  static const bool Listed = PlainPathsListed();
  if (!Listed || !Started || Nesting.Level != 1 || Nesting.Open[1] != TContext::Structure) return 0;
  std::size_t At = 0;
  std::uint64_t Taken = 0;
  TBox Box;  // each path's points' box widened by half its width, as CloseElement adds it
  for (TPlainPath E; (E = PlainPathAt(P + At, N - At)).Bytes;) {
    const std::uint8_t* const R = P + At;
    ++Taken;
    TPointBox Points;
    Points.Add(R + E.Xy + 4, R + E.Bytes - 4);
    CountPlain(R, TShape::Path, (E.Bytes - E.Xy - 8) / 8);  // XY's payload: all but its header and ENDEL
    const double W = E.Width ? std::fabs(static_cast<double>(Long(R + E.Width + 4))) / 2 : 0;
    Box.Add({Points.X1 - W, Points.Y1 - W, Points.X2 + W, Points.Y2 + W});
    At += E.Bytes;
  }
  if (At) EndPlainRun(Taken, Box, TContext::Path);
  return At;
}

void TSummary::Take(std::uint8_t Type, std::span<const std::uint8_t> Payload, std::int64_t Offset) {
  // While a structure is open its tally gets every record, the closing one included, and is merged
  // as soon as that record closes it.
  if (InTally) {
    Tally.Take(Type, Payload, Offset);
    if (Tally.Closed()) {
      InTally = false;
      Merge(Tally);
    }
    return;
  }
  if (LibraryEnded) Note(Problems, TProblem::AfterEndLib, Offset);
  // The library's level: a record that opens a structure begins its tally.
  TNesting N;
  const TPlace P = Advance(N, Type);
  if (N.Level > 0) {
    Tally.Reset();
    // The tally takes the opening record itself and checks its length, so the return below keeps
    // an odd one from being counted twice.
    Tally.Take(Type, Payload, Offset);
    InTally = !Tally.Closed();
    if (!InTally) Merge(Tally);
    return;
  }
  // The detail is the length of the whole record with its 4 header bytes: a payload of 5 is
  // reported as 9.
  if ((Payload.size() & 1) != 0) Note(Problems, TProblem::OddLength, Offset, std::to_string(Payload.size() + 4));
  if (!P.Row || P.Row->Closes) return;  // listed as unsupported: nothing to count
  const TRecType R = static_cast<TRecType>(Type);
  if (R == T::Header) Version = WordOf(Payload);
  else if (R == T::LibName) {
    LibName = GdsString(Payload);
    if (LibName.find('\0') != std::string::npos) Note(Problems, TProblem::NulInName, Offset, LibName);
  } else if (R == T::Units) {
    const TUnits U = UnitsOf(Payload);
    User = U.User;
    Meters = U.Meters;
    HaveUnits = true;
  } else if (R == T::EndLib) LibraryEnded = true;
}

// Prepares a tally for records that begin inside a structure, at the nesting Where. Defines is set
// so that its elements count and a name record met there is ignored; the name comes from the tally
// it is appended to.
void TStructureTally::ResetAfter(const TNesting& Where) {
  Reset();
  Nesting = Where;
  Started = Defines = true;
}

void TStructureTally::Append(const TStructureTally& After) {
  Nesting = After.Nesting;
  Over = Over || After.Over;
  Elements += After.Elements;
  Own.Add(After.Own);
  Layers.Add(After.Layers);
  // Its children and placings by this tally's numbers, new ones after those met here.
  ChildMap.resize(After.Children.size());
  PlacingMap.resize(After.Placings.Size());
  for (std::size_t I = 0; I < After.Children.size(); ++I) {
    const TChild& From = After.Children[I];
    ChildMap[I] = ChildOf(From.Name, From.Hash);
    Children[ChildMap[I]].Placements += From.Placements;
  }
  for (std::uint32_t I = 0; I < PlacingMap.size(); ++I) PlacingMap[I] = Placings.Of(After.Placings[I]);
  After.EachKind([&](const auto& Those) {
    for (const auto& G : Those) GroupOf(ChildMap[G.Child], PlacingMap[G.Placing]).Origins.Add(OriginsOf(G));
  });
  AddProblems(Problems, After.Problems);
  // The element the records end in, if the stream cut it.
  El = After.El;
  ElChild = After.ElChild;
}

// Joins records tallied elsewhere to the structure now open. If that does not close it, InTally
// stays set and the next record given to Take carries on from where After ended.
void TSummary::Continue(const TStructureTally& After) {
  Tally.Append(After);
  if (Tally.Closed()) {
    InTally = false;
    Merge(Tally);
  }
}

void TSummary::Merge(TStructureTally& T, bool ItsLayers) {
  AddProblems(Problems, T.Problems);
  if (ItsLayers) Layers.Add(T.Layers);
  if (!T.Defines) return;
  // Its name is mentioned before those of what it places.
  const std::uint32_t Me = StructureOf(T.Name, NameHash(T.Name));
  {
    TStructure& S = Structures[Me];
    ++S.Defined;
    S.Elements += T.Elements;
    S.Own.Add(T.Own);
  }
  // The tally's numbers of its children, then of its placings, as the
  // summary's: a first definition's kept for its groups, renumbered apart
  // once the stream ends; a later one's used at once.
  const std::size_t From = NumberMaps.size();
  NumberMaps.resize(From + T.Children.size());
  for (std::size_t I = 0; I < T.Children.size(); ++I) {
    const std::uint32_t Id = NumberMaps[From + I] = StructureOf(T.Children[I].Name, T.Children[I].Hash);
    TStructure& C = Structures[Id];
    C.Referenced = true;
    C.Placements += T.Children[I].Placements;
  }
  T.CloseGroups();  // a structure the stream cut, or one read in pieces
  if (T.Groups.empty() && T.WholeGroups.empty() && T.PointGroups.empty()) {
    NumberMaps.resize(From);
    return;
  }
  for (std::uint32_t I = 0; I < T.Placings.Size(); ++I) NumberMaps.push_back(Placings.Of(T.Placings[I]));
  if (Groups.size() <= Me) {
    Groups.resize(Me + 1);
    WholeGroups.resize(Me + 1);
    PointGroups.resize(Me + 1);
    Numbering.resize(Me + 1);
  }
  std::vector<TGroup>& Mine = Groups[Me];
  std::vector<TWholeGroup>& MineWhole = WholeGroups[Me];
  std::vector<TPointGroup>& MinePoints = PointGroups[Me];
  if (Mine.empty() && MineWhole.empty() && MinePoints.empty()) {
    // A structure's first definition: its groups are taken as they stand
    // (their room made to fit as it closed, on the thread that read it);
    // they are most of the model, and their numbers are made the summary's
    // on several threads in Finish.
    if (!T.Groups.empty()) Mine = std::move(T.Groups);  // else its room stays with the tally
    MineWhole = std::move(T.WholeGroups);
    MinePoints = std::move(T.PointGroups);
    T.Groups.clear();
    T.WholeGroups.clear();
    T.PointGroups.clear();
    Numbering[Me] = {From, static_cast<std::uint32_t>(T.Children.size()), true};
    return;
  }
  // Defined again: room for just these, once a structure is defined but once.
  Renumber(Me);
  const std::size_t Children = T.Children.size();
  auto Append = [&](auto& To, const auto& Those) {
    if (To.capacity() < To.size() + Those.size()) To.reserve(std::max(To.size() + Those.size(), 2 * To.capacity()));
    for (auto G : Those) {
      G.Child = NumberMaps[From + G.Child];
      G.Placing = NumberMaps[From + Children + G.Placing];
      To.push_back(G);
    }
  };
  Append(Mine, T.Groups);
  Append(MineWhole, T.WholeGroups);
  Append(MinePoints, T.PointGroups);
  NumberMaps.resize(From);
}

void TSummary::Renumber(std::uint32_t S) {
  TNumbering& N = Numbering[S];
  if (!N.Local) return;
  const std::uint32_t* const Child = NumberMaps.data() + N.From;
  const std::uint32_t* const Placing = Child + N.Children;
  auto Each = [&](auto& Those) {
    for (auto& G : Those) {
      G.Child = Child[G.Child];
      G.Placing = Placing[G.Placing];
    }
  };
  EachKind(S, Each);
  N.Local = false;
}

void TStructureTally::TakeRecord(std::uint8_t Type, std::span<const std::uint8_t> Payload, std::int64_t Offset) {
  if (Closed()) {
    Over = true;
    return;
  }
  Started = true;
  if ((Payload.size() & 1) != 0) Note(Problems, TProblem::OddLength, Offset, std::to_string(Payload.size() + 4));
  const TContext Context = Nesting.Open[Nesting.Level];
  const std::uint8_t Step = StepLevel(Nesting, Type);
  if (Step & TLevelSteps::Closes) {
    if (Context != TContext::Structure) CloseElement();
    else CloseGroups();  // the structure closed: TSummary::Merge takes its groups as they stand
    return;
  }
  if (!Step) return;  // listed as unsupported: nothing to count
  const TRecType R = static_cast<TRecType>(Type);
  switch (Context) {
    case TContext::Top:
      return;  // the record that opens it
    case TContext::Structure:
      if (R == T::StrName) {
        if (Defines) return;  // a second name changes nothing
        const std::string_view Name = GdsString(Payload);
        NoteName(Name, Offset);
        this->Name = Name;
        Defines = true;
      } else if (Step & TLevelSteps::Opens) {
        OpenElement(static_cast<TContext>(Step & TLevelSteps::Opens));
      }
      return;
    default:
      break;
  }
  TakeField(Type, Payload, Offset);
}

void TStructureTally::TakeField(std::uint8_t Type, std::span<const std::uint8_t> Payload, std::int64_t Offset) {
  switch (static_cast<TRecType>(Type)) {
    case T::Layer:
      El.Layer = WordOf(Payload);
      return;
    case T::DataType:
    case T::TextType:
    case T::NodeType:
    case T::BoxType:
      El.Type = WordOf(Payload);
      return;
    case T::Width:
      El.Width = LongOf(Payload);
      return;
    case T::SName: {
      const std::string_view Name = GdsString(Payload);
      NoteName(Name, Offset);
      ElChild = Name;
      return;
    }
    case T::ColRow:
      El.Cols = WordOf(Payload, 0);
      El.Rows = WordOf(Payload, 2);
      return;
    case T::STrans:
      El.Placing.Reflect = (WordOf(Payload) & 0x8000) != 0;
      return;
    case T::Mag:
      El.Placing.Mag = RealOf(Payload);
      return;
    case T::Angle:
      El.Placing.Angle = RealOf(Payload);
      return;
    case T::Xy: {
      const std::size_t N = Payload.size() / 8;
      El.Vertices += N;
      const std::uint8_t* B = Payload.data();
      if (El.Kind == TContext::SRef || El.Kind == TContext::ARef) {
        for (std::size_t I = 0; I < N && El.XyCount < 3; ++I, ++El.XyCount) {
          El.Xy[2 * El.XyCount] = Long(B + 8 * I);
          El.Xy[2 * El.XyCount + 1] = Long(B + 8 * I + 4);
        }
        return;
      }
      TPointBox Box{El.X1, El.Y1, El.X2, El.Y2};
      Box.Add(B, B + 8 * N);
      El.X1 = Box.X1, El.Y1 = Box.Y1, El.X2 = Box.X2, El.Y2 = Box.Y2;
      return;
    }
    default:
      return;
  }
}

std::vector<std::uint32_t> TSummary::LayerKeys() const {
  std::vector<std::uint32_t> K;
  for (const auto& L : Layers.Items) K.push_back(L.first);
  // With the layer in the key's high bits, this sorts by layer first and by data type within it.
  std::sort(K.begin(), K.end());
  return K;
}

std::uint64_t TSummary::DefinedCount() const {
  std::uint64_t N = 0;
  // Adds 1 per defined name, however often it is defined.
  for (const TStructure& S : Structures) N += S.Defined != 0;
  return N;
}

void TSummary::Finish(const TSpreadWork& Spread) {
  if (InTally) {  // the structure the stream cut counts as far as it was read
    Tally.Finish();
    InTally = false;
    Merge(Tally);
  }
  const TSpreadWork Here = [](std::size_t N, std::size_t, const std::function<void(std::size_t, std::size_t)>& Body) {
    Body(0, N);
  };
  const TSpreadWork& Spreader = Spread ? Spread : Here;
  auto Apart = [&](std::size_t N, const std::function<void(std::size_t, std::size_t)>& Body) { Spreader(N, 0, Body); };
  Groups.resize(Structures.size());
  WholeGroups.resize(Structures.size());
  PointGroups.resize(Structures.size());
  Numbering.resize(Structures.size());
  const std::size_t Count = Structures.size();
  // The tree walks each structure's children once each, by their numbers in
  // order, so that a cycle is reported the same way whatever order they
  // came in: a list of them sorted, not the groups (a tenth of the bytes).
  // All the lists in one array, structure I's from KidsAt[I], KidsOf[I] long.
  std::vector<std::size_t> KidsAt(Count + 1, 0);
  for (std::uint32_t I = 0; I < Count; ++I) {
    KidsAt[I + 1] = KidsAt[I];
    EachKind(I, [&](const auto& Those) { KidsAt[I + 1] += Those.size(); });
  }
  std::vector<std::uint32_t> KidsOf(Count);
  // Left as it is until each list is written: its pages are first touched on the threads that write them.
  std::unique_ptr<std::uint32_t[]> AllKids(new std::uint32_t[KidsAt.back()]);
  // Beside each child in a list, how many of the structure's groups place it:
  // a cycle is reported once for each. A byte each (a word each took a
  // tenth of a large summary's memory), those past 255 in Beyond.
  std::unique_ptr<std::uint8_t[]> AllGroups(new std::uint8_t[KidsAt.back()]);
  std::unordered_map<std::size_t, std::uint64_t> Beyond;  // by place in AllKids, the groups past 255
  std::mutex BeyondMu;
  const std::size_t Words = (Count + 63) / 64;
  Apart(Count, [&](std::size_t From, std::size_t To) {
    std::unordered_map<std::size_t, std::uint64_t> Past;  // this part's Beyond
    auto Add = [&](std::size_t At, std::uint64_t N) {
      std::uint8_t& G = AllGroups[At];
      const std::uint64_t Room = 255 - G;
      G = static_cast<std::uint8_t>(G + std::min(N, Room));
      if (N > Room) Past[At] += N - Room;
    };
    // A list that is long beside the number of structures (a cell places
    // many of a layout's few thousand) is sorted through a bitmap of them
    // all, which drops the repeats too: the lists in half the time.
    std::vector<std::uint64_t> Bits;
    std::vector<std::uint32_t> Before;  // of each word of Bits, the bits set in those before it
    for (std::size_t I = From; I < To; ++I) {
      Renumber(static_cast<std::uint32_t>(I));
      std::uint32_t* const K = AllKids.get() + KidsAt[I];
      std::size_t N = 0;
      EachKind(static_cast<std::uint32_t>(I), [&](const auto& Those) {
        for (const auto& G : Those) K[N++] = G.Child;
      });
      std::size_t M = 0;
      if (Words > 4 * N) {
        std::sort(K, K + N);
        for (std::size_t J = 0; J < N; ++M) {
          const std::size_t First = J;
          while (J < N && K[J] == K[First]) ++J;
          K[M] = K[First];
          AllGroups[KidsAt[I] + M] = 0;
          Add(KidsAt[I] + M, J - First);
        }
        KidsOf[I] = static_cast<std::uint32_t>(M);
        continue;
      }
      if (Bits.empty()) {
        Bits.assign(Words, 0);
        Before.assign(Words, 0);
      }
      std::size_t Low = Words, High = 0;  // the words set
      for (std::size_t J = 0; J < N; ++J) {
        const std::size_t W = K[J] / 64;
        Bits[W] |= std::uint64_t{1} << (K[J] % 64);
        Low = std::min(Low, W);
        High = std::max(High, W);
      }
      for (std::size_t W = Low; W <= High; ++W) {
        Before[W] = static_cast<std::uint32_t>(M);
        M += static_cast<std::size_t>(std::popcount(Bits[W]));
      }
      // A child's place in the list: the bits set before its own.
      std::fill(AllGroups.get() + KidsAt[I], AllGroups.get() + KidsAt[I] + M, 0);
      for (std::size_t J = 0; J < N; ++J) {
        const std::size_t W = K[J] / 64;
        Add(KidsAt[I] + Before[W] + static_cast<std::size_t>(std::popcount(Bits[W] & ((std::uint64_t{1} << (K[J] % 64)) - 1))), 1);
      }
      M = 0;
      for (std::size_t W = Low; W <= High; ++W) {
        for (std::uint64_t B = Bits[W]; B; B &= B - 1) K[M++] = static_cast<std::uint32_t>(64 * W + std::countr_zero(B));
        Bits[W] = 0;
      }
      KidsOf[I] = static_cast<std::uint32_t>(M);
    }
    if (Past.empty()) return;
    std::lock_guard Lock(BeyondMu);
    for (const auto& [At, N] : Past) Beyond[At] += N;
  });
  auto Kids = [&](std::uint32_t I) { return std::span<const std::uint32_t>(AllKids.get() + KidsAt[I], KidsOf[I]); };
  std::vector<std::uint32_t>().swap(NumberMaps);
  std::vector<TTurn> Turns(Placings.Size());
  Apart(Turns.size(), [&](std::size_t From, std::size_t To) {
    for (std::size_t I = From; I < To; ++I) Turns[I] = TurnOf(Placings[static_cast<std::uint32_t>(I)]);
  });
  // Depth first, without recursion (a chain of structures may be long); an
  // edge back to a structure still open is a cycle, reported and left out,
  // once for each of its groups. A structure's depth is its deepest child's
  // plus one, each child looked at once: one done already adds its depth
  // when met, one entered when it is done; one still open adds nothing.
  // Per structure: not met, open, or done with its depth (one load an edge).
  constexpr int White = -2, Open = -1;
  std::vector<int> State(Structures.size(), White);
  struct TFrame {
    const std::uint32_t *Next, *End;  // its children yet to look at
    std::uint32_t S;
    int Deepest = 0;  // of those done
  };
  std::vector<TFrame> Stack;
  auto Enter = [&](std::uint32_t S) {
    State[S] = Open;
    const std::span<const std::uint32_t> K = Kids(S);
    Stack.push_back({K.data(), K.data() + K.size(), S});
  };
  for (std::uint32_t Root = 0; Root < Structures.size(); ++Root) {
    if (State[Root] != White) continue;
    Enter(Root);
    while (!Stack.empty()) {
      TFrame& F = Stack.back();
      const std::uint32_t S = F.S;
      {
        // The children done already, most of them, in registers.
        const std::uint32_t* Next = F.Next;
        int Deepest = F.Deepest;
        for (int St; Next != F.End && (St = State[*Next]) >= 0; ++Next) Deepest = std::max(Deepest, St);
        F.Next = Next;
        F.Deepest = Deepest;
      }
      if (F.Next != F.End) {
        const std::uint32_t C = *F.Next++;
        if (State[C] == White) {
          Enter(C);
        } else {
          const auto At = static_cast<std::size_t>(F.Next - 1 - AllKids.get());
          std::uint64_t Groups = AllGroups[At];
          if (Groups == 255) {
            const auto It = Beyond.find(At);
            if (It != Beyond.end()) Groups += It->second;
          }
          for (std::uint64_t G = 0; G < Groups; ++G) Note(Problems, TProblem::Cycle, -1, Structures[C].Name);
        }
        continue;
      }
      TStructure& Me = Structures[S];
      Me.Depth = Me.Defined ? F.Deepest + 1 : 0;
      State[S] = Me.Depth;
      Stack.pop_back();
      if (!Stack.empty()) Stack.back().Deepest = std::max(Stack.back().Deepest, Me.Depth);
    }
  }
  AllKids.reset();
  AllGroups.reset();
  Tops.clear();
  Depth = 0;
  for (std::uint32_t I = 0; I < Structures.size(); ++I) {
    if (Structures[I].Defined && !Structures[I].Referenced) Tops.push_back(I);
    Depth = std::max(Depth, Structures[I].Depth);
  }
  // The boxes, the structures in order of depth on several threads. The
  // children that were done when a structure was are those of a lower depth
  // (one still open, on the way back of a cycle, lies higher), so each
  // structure waits only for the levels below its own, handed out before it:
  // a level at a time was a wait for all threads a level, a hundred levels
  // of a few structures each. Levels of fewer than 8 structures on average
  // (a chain of them) are done on this thread: handed from one thread to
  // the next, a level at a time, they took longer.
  const std::size_t Levels = static_cast<std::size_t>(Depth) + 1;
  std::vector<std::uint32_t> Start(Levels + 1, 0), Order(Structures.size());
  for (const TStructure& St : Structures) ++Start[static_cast<std::size_t>(St.Depth) + 1];
  for (std::size_t D = 1; D < Start.size(); ++D) Start[D] += Start[D - 1];
  {
    std::vector<std::uint32_t> At(Start.begin(), Start.end() - 1);
    for (std::uint32_t I = 0; I < Structures.size(); ++I) Order[At[static_cast<std::size_t>(Structures[I].Depth)]++] = I;
  }
  std::unique_ptr<std::atomic<std::uint32_t>[]> Left(new std::atomic<std::uint32_t>[Levels]);
  for (std::size_t D = 0; D < Levels; ++D) Left[D].store(Start[D + 1] - Start[D], std::memory_order_relaxed);
  // The levels below this one are all done; an empty level counts as done.
  auto NextLevel = [&](std::size_t D) {
    while (D < Levels && Start[D + 1] == Start[D]) ++D;
    return D;
  };
  std::atomic<std::size_t> Done{NextLevel(0)};
  std::size_t Filled = 0;  // levels
  for (std::size_t D = 0; D < Levels; ++D) Filled += Start[D + 1] > Start[D];
  const bool Across = Order.size() >= 8 * Filled;
  auto Boxes = [&](std::size_t From, std::size_t To) {
    for (std::size_t I = From; I < To; ++I) {
      const std::uint32_t S = Order[I];
      TStructure& Me = Structures[S];
      const auto D = static_cast<std::size_t>(Me.Depth);
      // Short waits, spent awake: a thread put to sleep and woken for each level cost more than the boxes.
      while (Done.load(std::memory_order_acquire) < D) std::this_thread::yield();
      Me.Full = Me.Own;
      auto AddEach = [&](const auto& Those) {
        for (const auto& E : Those) {
          const TStructure& C = Structures[E.Child];
          if (C.Depth >= Me.Depth) continue;
          const TBox B = Placed(C.Full, Placings[E.Placing], Turns[E.Placing]);
          const TBox O = OriginsOf(E);
          if (!B.Empty()) Me.Full.Add({B.X1 + O.X1, B.Y1 + O.Y1, B.X2 + O.X2, B.Y2 + O.Y2});
        }
      };
      EachKind(S, AddEach);
      // The last of its level: the level's boxes, seen through Done, are there for those above.
      if (Left[D].fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Done.store(NextLevel(D + 1), std::memory_order_release);
      }
    }
  };
  if (!Across) return Spreader(Order.size(), Order.size(), Boxes);
  // The first levels, while they hold few structures (a chain of them), go
  // as one part to one thread, their boxes in its cache, while the others
  // wait for them: handed from thread to thread, each level took 3-4 us.
  std::size_t Chain = 0;
  for (std::size_t D = 0; D < Levels && Start[D + 1] - Start[D] < 8;) Chain = Start[++D];
  const std::size_t Lead = Chain ? 1 : 0;  // the part that holds them
  Spreader(Order.size() - Chain + Lead, 1, [&](std::size_t From, std::size_t To) {
    for (std::size_t I = From; I < To; ++I) I < Lead ? Boxes(0, Chain) : Boxes(Chain + I - Lead, Chain + I - Lead + 1);
  });
}
