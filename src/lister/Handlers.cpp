// The record handlers and the dispatch table of each nesting context.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "format/Format.h"
#include "gdsii/GdsDecode.h"
#include "lister/Formatter.h"

namespace {

using T = TRecType;
using L = TFormatter;

// A record the exact form lists where GDSII puts it; the default form gives
// it the unsupported-record line.
constexpr TDispatch ExactField(TRecType Type) { return {Type, &L::ListField, TContext::Top, false, true}; }

constexpr TDispatch TopTable[] = {
    {T::Header, &L::ListHeader},   {T::BgnLib, &L::ListBgnLib},           {T::LibName, &L::ListLibName},
    {T::Units, &L::ListUnits, TContext::Top, true},
    {T::EndLib, &L::ListEndLib},   {T::BgnStr, &L::ListStructure, TContext::Structure},
    {T::Fonts, &L::ListFonts},     {T::Generations, &L::ListGenerations}, {T::AttrTable, &L::ListAttrTable},
    ExactField(T::RefLibs),        ExactField(T::Format),                 ExactField(T::Mask),
    ExactField(T::EndMasks),       ExactField(T::LibDirSize),             ExactField(T::SrfName),
    ExactField(T::LibSecur),       ExactField(T::TapeNum),                ExactField(T::TapeCode),
};

constexpr TDispatch StructureTable[] = {
    {T::StrName, &L::ListStrName},
    {T::Boundary, &L::ListElement, TContext::Boundary},
    {T::Path, &L::ListElement, TContext::Path},
    {T::SRef, &L::ListElement, TContext::SRef},
    {T::ARef, &L::ListElement, TContext::ARef},
    {T::Text, &L::ListElement, TContext::Text},
    {T::Node, &L::ListElement, TContext::Node},
    {T::Box, &L::ListElement, TContext::Box},
    {T::PropAttr, &L::ListPropAttr},
    {T::PropValue, &L::ListPropValue}, ExactField(T::StrClass),
};
constexpr TLevelKind TopKind{TopTable, T::Header, {}};  // the top level has no closing record
constexpr TLevelKind StructureKind{StructureTable, T::EndStr, "End of structure"};

constexpr TDispatch Layer{T::Layer, &L::ListLayer}, DataType{T::DataType, &L::ListDataType},
    Width{T::Width, &L::ListWidth}, Xy{T::Xy, &L::ListXy}, SName{T::SName, &L::ListSName},
    ColRow{T::ColRow, &L::ListColRow}, TextType{T::TextType, &L::ListTextType},
    Presentation{T::Presentation, &L::ListPresentation}, String{T::String, &L::ListString},
    STrans{T::STrans, &L::ListSTrans}, Mag{T::Mag, &L::ListMag}, Angle{T::Angle, &L::ListAngle},
    PathType{T::PathType, &L::ListPathType}, ElFlags{T::ElFlags, &L::ListElFlags},
    NodeType{T::NodeType, &L::ListNodeType};
// Properties (the lines they have in a structure) and PLEX stand in every
// element; the exact form lists them there.
constexpr TDispatch PropAttr{T::PropAttr, &L::ListPropAttr, TContext::Top, false, true},
    PropValue{T::PropValue, &L::ListPropValue, TContext::Top, false, true},
    Plex = ExactField(T::Plex);

constexpr TDispatch BoundaryFields[] = {Layer, DataType, Xy, ElFlags, PropAttr, PropValue, Plex};
constexpr TDispatch PathFields[] = {Layer,    DataType,  Width, Xy, PathType, ElFlags, PropAttr, PropValue, Plex,
                                    ExactField(T::BgnExtn), ExactField(T::EndExtn)};
constexpr TDispatch SRefFields[] = {Xy, SName, STrans, Mag, Angle, ElFlags, PropAttr, PropValue, Plex};
constexpr TDispatch ARefFields[] = {Xy, SName, ColRow, STrans, Mag, Angle, ElFlags, PropAttr, PropValue, Plex};
constexpr TDispatch TextFields[] = {Layer, Width,    Xy,       TextType,  Presentation, STrans, Mag,
                                    Angle, PathType, ElFlags, String, PropAttr, PropValue, Plex};
constexpr TDispatch NodeFields[] = {Layer, Xy, ElFlags, NodeType, PropAttr, PropValue, Plex};
constexpr TDispatch BoxFields[] = {Layer, Xy, ElFlags, PropAttr, PropValue, Plex, ExactField(T::BoxType)};

struct TElementKind {
  TRecType Type;
  TContext Context;
  std::string_view Opening;
  TLevelKind Level;
};
constexpr TElementKind ElementKinds[] = {
    {T::Boundary, TContext::Boundary, "Boundary element (polygon)", {BoundaryFields, T::EndEl, "End of element"}},
    {T::Path, TContext::Path, "Path", {PathFields, T::EndEl, "End of element"}},
    {T::SRef, TContext::SRef, "Structure reference (call)", {SRefFields, T::EndEl, "End of element"}},
    {T::ARef, TContext::ARef, "Array reference", {ARefFields, T::EndEl, "End of element"}},
    {T::Text, TContext::Text, "Text element", {TextFields, T::EndEl, "End of element"}},
    {T::Node, TContext::Node, "Node", {NodeFields, T::EndEl, "End of element"}},
    {T::Box, TContext::Box, "Box", {BoxFields, T::EndEl, "End of element"}},
};

// LevelKindOf finds an element's kind by its context's place in the enumeration.
static_assert([] {
  for (std::size_t I = 0; I < std::size(ElementKinds); ++I)
    if (static_cast<std::size_t>(ElementKinds[I].Context) != I + static_cast<std::size_t>(TContext::Boundary)) return false;
  return true;
}());

const TElementKind* ElementKindOf(std::uint8_t Type) {
  for (const TElementKind& K : ElementKinds)
    if (static_cast<std::uint8_t>(K.Type) == Type) return &K;
  return nullptr;
}

}  // namespace

const TLevelKind& LevelKindOf(TContext Context) {
  switch (Context) {
    case TContext::Top:
      return TopKind;
    case TContext::Structure:
      return StructureKind;
    default:
      return ElementKinds[static_cast<int>(Context) - static_cast<int>(TContext::Boundary)].Level;
  }
}

TPlace Advance(TNesting& N, std::uint8_t Type) {
  const int Level = N.Level;
  const TContext Context = N.Open[Level];
  if (Level > 0 && static_cast<TRecType>(Type) == LevelKindOf(Context).Closing) {
    --N.Level;
    return {Level, Context, true, nullptr};
  }
  const TDispatch* D = DispatchOf(Context, Type);
  if (D && D->Opens != TContext::Top) N.Open[++N.Level] = D->Opens;
  return {Level, Context, false, D};
}

const TDispatch* DispatchOf(TContext Context, std::uint8_t Type) {
  constexpr std::size_t Contexts = static_cast<std::size_t>(TContext::Box) + 1;
  using TIndex = std::array<std::array<const TDispatch*, 256>, Contexts>;
  static const TIndex Index = [] {
    TIndex I{};
    for (std::size_t C = 0; C < Contexts; ++C)
      for (const TDispatch& D : LevelKindOf(static_cast<TContext>(C)).Table)
        I[C][static_cast<std::uint8_t>(D.Type)] = &D;
    return I;
  }();
  return Index[static_cast<std::size_t>(Context)][Type];
}

TUnits UnitsOf(std::span<const std::uint8_t> Payload) {
  std::array<std::uint8_t, 16> F{};  // bytes past the payload's end read as zero
  if (!Payload.empty()) std::memcpy(F.data(), Payload.data(), std::min(Payload.size(), F.size()));
  return {GdsReal(std::span<const std::uint8_t, 8>(F.data(), 8)),
          GdsReal(std::span<const std::uint8_t, 8>(F.data() + 8, 8))};
}

double UnitScaleAfter(double Old, TUnits U) {
  // A user unit of 0 gives no quotient: the scale stays as it was.
  if (U.User == 0) return Old;
  return static_cast<double>(static_cast<long double>(U.Meters) / static_cast<long double>(U.User));
}

// ---- helpers

void TFormatter::WordLine(std::string_view Label) {
  TLineCursor Line = BeginText();
  Line << Label << IntStr(GdsWord(Field<2>(0)), 1);
  EndText(Line);
}

void TFormatter::HexLine(std::string_view Label) {
  TLineCursor Line = BeginText();
  Line << Label << HexStr(GdsWord(Field<2>(0)), 4);
  EndText(Line);
}

void TFormatter::StringLine(std::string_view Label, std::string_view Suffix) {
  TLineCursor Line = BeginText();
  Line << Label << GdsString(Payload()) << Suffix;
  EndText(Line);
}

void TFormatter::RealLine(std::string_view Label) {
  TLineCursor Line = BeginText();
  Line << Label;
  RealOrShortest(Line, GdsReal(Field<8>(0)), 3);
  EndText(Line);
}

TLine TFormatter::DatesText(std::string_view First, std::string_view Second) const {
  TLine Line(First);
  Line.Append(GdsDate(Field<12>(0)).View().substr(0, 25));
  Line.Append(Second);
  Line.Append(GdsDate(Field<12>(12)).View().substr(0, 25));
  return Line;
}

double TFormatter::Scaled(std::int32_t V) const {
  // The product with a 64-bit mantissa, rounded once to double.
  return static_cast<double>(static_cast<long double>(V) * static_cast<long double>(UnitScale));
}

// ---- library level

void TFormatter::ListHeader() { WordLine("GDS version : "); }

void TFormatter::ListBgnLib() { WriteLine(DatesText("Begin library...Last mod:", "  Last access:")); }

void TFormatter::ListLibName() { StringLine("Library name = "); }

void TFormatter::ListUnits() {
  const TUnits U = UnitsOf(Payload());
  UnitScale = UnitScaleAfter(UnitScale, U);
  if (U.User != 0) LengthForm = LengthFormOf(U.User);  // a user unit of 0 leaves it too
  TLineCursor Line = BeginText();
  Line << "Units (user) = ";
  RealOrShortest(Line, U.User, 9);
  Line << "  (meters) = ";
  RealOrShortest(Line, U.Meters, 9);
  EndText(Line);
}

void TFormatter::ListEndLib() { WriteLine("End library"); }

void TFormatter::ListFonts() {
  if (Exact) return ListField();  // with the four font names
  WriteLine("Fonts");
}

void TFormatter::ListGenerations() { WordLine("Generations "); }

void TFormatter::ListAttrTable() { StringLine("Attribute table "); }

// ---- structure level

// An opening record writes its line; the framing pass raises the level after it.
void TFormatter::ListStructure() { WriteLine(DatesText("Begin structure...Created:", "  Last mod:")); }

void TFormatter::ListStrName() { StringLine("Structure name : "); }

void TFormatter::ListPropAttr() { WordLine("Property attribute "); }

void TFormatter::ListPropValue() { StringLine("Property value "); }

void TFormatter::ListElement() {
  if (const TElementKind* K = ElementKindOf(RecBuf[0])) WriteLine(K->Opening);
}

// ---- element fields

void TFormatter::ListLayer() { WordLine("Layer number : "); }

void TFormatter::ListDataType() { WordLine("Datatype "); }

void TFormatter::ListWidth() {
  if (Exact) return LengthLine("Width ");
  TLineCursor Line = BeginText();
  Line << "Width " << IntStr(GdsLong(Field<4>(0)), 1);
  EndText(Line);
}

void TFormatter::ListSName() { StringLine("Sname = "); }

void TFormatter::ListColRow() {
  TLineCursor Line = BeginText();
  Line << "Col+Row " << IntStr(GdsWord(Field<2>(0)), 1) << ' ' << IntStr(GdsWord(Field<2>(2)), 1);
  EndText(Line);
}

void TFormatter::ListTextType() { WordLine("TextType "); }

void TFormatter::ListPresentation() { HexLine("Presentation $"); }

void TFormatter::ListString() { StringLine("String element '", "'"); }

void TFormatter::ListSTrans() { HexLine("Transformation $"); }

void TFormatter::ListMag() { RealLine("Magnify "); }

void TFormatter::ListAngle() { RealLine("Angle "); }

void TFormatter::ListPathType() { WordLine("Pathtype "); }

void TFormatter::ListElFlags() { HexLine("Eflags $"); }

void TFormatter::ListNodeType() { WordLine("NodeType "); }

// ---- coordinates

void TFormatter::PointListFailure(int Code) {
  TLine Line(" ** ");
  Line.Append(TPointList::ErrorText(Code).substr(1));  // without the centring mark
  Line.Append('\n');
  if (!ChunkEnd) return;  // handlers run only inside a chunk
  // The writer stops after the lines before it.
  *ChunkEnd = TChunkEnd{};
  ChunkEnd->Console.Append(Line);
  ChunkEnd->Status = ExitStatus::PointList;
  ChunkEnd->Last = true;
  ChunkEnd = nullptr;
}

void TFormatter::ListXy() {
  const auto P = Payload();
  const int Count = static_cast<int>(P.size() / 8);
  Points.Init(Count, 10);
  // The exact form keeps the stored integers, which a double holds exactly.
  auto Value = [&](std::int32_t V) { return Exact ? V : Scaled(V); };
  for (int K = 0; K < Count; ++K) {
    const auto Point = P.subspan(8 * static_cast<std::size_t>(K)).first<8>();
    Points.Insert({Value(GdsLong(Point.first<4>())), Value(GdsLong(Point.last<4>())), 0.0});
  }
  if (Points.Failure()) return PointListFailure(Points.Failure());

  if (Count == 1) {
    const TXyzPoint* Only = Points.At(0);
    TLineCursor Line = BeginText();
    Line << "Xy coords : (";
    Coordinate(Line, Only->X, 5);
    Line << ',';
    Coordinate(Line, Only->Y, 5);
    Line << ')';
    EndText(Line);
    return;
  }
  TLineCursor Head = BeginText();
  Head << "Xy coords : " << IntStr(Count, 1) << " vertices";
  EndText(Head);
  const TXyzPoint* Items = Points.Items();
  for (int K = 0; K < Points.Count(); ++K) {
    TLineCursor Line = BeginText();
    Line << "(x,y) = (";
    Coordinate(Line, Items[K].X, 3);
    Line << ',';
    Coordinate(Line, Items[K].Y, 3);
    Line << ')';
    EndText(Line);
  }
}

// ---- the exact form: everything the exact listing changes is here and in
// the tables' ExactOnly entries.

void TFormatter::Coordinate(TLineCursor& Line, double V, int Decimals) const {
  if (Exact)
    Line.Length(static_cast<std::int32_t>(V), LengthForm);
  else
    Line.Real(V, Decimals);
}

void TFormatter::RealOrShortest(TLineCursor& Line, double V, int Decimals) const {
  if (Exact)
    Line.Shortest(V);
  else
    Line.Real(V, Decimals);
}

void TFormatter::LengthLine(std::string_view Label) {
  TLineCursor Line = BeginText();
  Line << Label;
  Line.Length(GdsLong(Field<4>(0)), LengthForm);
  EndText(Line);
}

TLengthForm LengthFormOf(double User) {
  double Pow = 1;
  for (int K = 0; K <= 9; ++K, Pow *= 10) {
    const double S = User * Pow, M = std::round(S);
    // Beyond 2^31 the product with a stored value would not fit 64 bits.
    if (M != 0 && std::abs(S - M) <= 1e-9 * std::abs(S) && std::abs(M) <= 2147483648.0)
      return {static_cast<std::int64_t>(M), K};
  }
  return {};
}

TLineCursor& TLineCursor::Length(std::int32_t V, TLengthForm Form) {
  if (P >= Limit) return *this;
  // At most 21 characters (a sign, 19 digits, the point): written in the
  // room that follows Limit, then cut there.
  const std::int64_t Product = V * (Form.K < 0 ? 1 : Form.M);  // |V|, |M| <= 2^31: no overflow
  std::uint64_t Mag = Product < 0 ? 0 - static_cast<std::uint64_t>(Product) : static_cast<std::uint64_t>(Product);
  const int K = std::max(Form.K, 0);
  char Digits[20];
  int N = 0;
  do {
    Digits[N++] = static_cast<char>('0' + Mag % 10);
    Mag /= 10;
  } while (Mag || N <= K);  // at least one digit before the point
  char* Out = P;
  if (Product < 0) *Out++ = '-';
  for (int I = N; I-- > 0;) {
    *Out++ = Digits[I];
    if (I == K && K > 0) *Out++ = '.';
  }
  P = std::min(Out, Limit);
  return *this;
}

TLineCursor& TLineCursor::Shortest(double V) {
  char Text[32];
  const auto R = std::to_chars(Text, Text + sizeof Text, V);
  return *this << std::string_view(Text, static_cast<std::size_t>(R.ptr - Text));
}

namespace {
// How a record of the label table shows its payload.
enum class TForm : std::uint8_t {
  Word,     // a 16-bit value, unsigned decimal
  HexWord,  // a 16-bit value, four hexadecimal digits
  Long,     // a 32-bit value, signed decimal
  Length,   // a 32-bit length, in user units
  String,   // the payload as text
  Names,    // fields of 44 characters, joined by ", "
  Words,    // every 16-bit value, joined by blanks
  Bare,     // the label alone
};
struct TFieldLabel {
  TRecType Type;
  std::string_view Label;
  TForm Form;
};
// The records only the exact form lists, with their labels.
constexpr TFieldLabel FieldLabels[] = {
    {T::RefLibs, "Reference libraries : ", TForm::Names},
    {T::Fonts, "Fonts : ", TForm::Names},
    {T::Format, "Format ", TForm::Word},
    {T::Mask, "Mask ", TForm::String},
    {T::EndMasks, "End of masks", TForm::Bare},
    {T::LibDirSize, "Library directory pages ", TForm::Word},
    {T::SrfName, "Sticks rules file ", TForm::String},
    {T::LibSecur, "Library security : ", TForm::Words},
    {T::TapeNum, "Tape number ", TForm::Word},
    {T::TapeCode, "Tape code : ", TForm::Words},
    {T::StrClass, "Structure class $", TForm::HexWord},
    {T::Plex, "Plex ", TForm::Long},
    {T::BoxType, "Box type ", TForm::Word},
    {T::BgnExtn, "Begin extension ", TForm::Length},
    {T::EndExtn, "End extension ", TForm::Length},
};
}  // namespace

void TFormatter::ListField() {
  const TFieldLabel* F = nullptr;
  for (const TFieldLabel& L : FieldLabels)
    if (static_cast<std::uint8_t>(L.Type) == RecBuf[0]) F = &L;
  if (!F) return WriteUnsupported();
  switch (F->Form) {
    case TForm::Word:
      return WordLine(F->Label);
    case TForm::HexWord:
      return HexLine(F->Label);
    case TForm::String:
      return StringLine(F->Label);
    case TForm::Length:
      return LengthLine(F->Label);
    case TForm::Bare:
      return WriteLine(F->Label);
    default:
      break;
  }
  const auto P = Payload();
  TLineCursor Line = BeginText();
  Line << F->Label;
  if (F->Form == TForm::Long) {
    Line << IntStr(GdsLong(Field<4>(0)), 1);
  } else if (F->Form == TForm::Words) {
    for (std::size_t At = 0; At + 2 <= P.size(); At += 2)
      Line << (At ? " " : "") << IntStr(GdsWord(P.subspan(At).first<2>()), 1);
  } else {  // Names
    bool First = true;
    for (std::size_t At = 0; At < P.size(); At += 44) {
      const std::string_view Name = GdsString(P.subspan(At, std::min<std::size_t>(44, P.size() - At)));
      if (Name.empty()) continue;
      Line << (First ? "" : ", ") << Name;
      First = false;
    }
  }
  EndText(Line);
}
