// The record handlers and the dispatch table of each nesting context.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "format/Format.h"
#include "gdsii/GdsDecode.h"
#include "lister/GdsLister.h"

namespace {

using T = TRecType;
using L = TGdsLister;

constexpr TDispatch TopTable[] = {
    {T::Header, &L::ListHeader},   {T::BgnLib, &L::ListBgnLib},           {T::LibName, &L::ListLibName},
    {T::Units, &L::ListUnits},     {T::EndLib, &L::ListEndLib},           {T::BgnStr, &L::ListStructure},
    {T::Fonts, &L::ListFonts},     {T::Generations, &L::ListGenerations}, {T::AttrTable, &L::ListAttrTable},
};

constexpr TDispatch StructureTable[] = {
    {T::StrName, &L::ListStrName}, {T::Boundary, &L::ListElement}, {T::Path, &L::ListElement},
    {T::SRef, &L::ListElement},    {T::ARef, &L::ListElement},     {T::Text, &L::ListElement},
    {T::Node, &L::ListElement},    {T::Box, &L::ListElement},      {T::PropAttr, &L::ListPropAttr},
    {T::PropValue, &L::ListPropValue},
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

constexpr TDispatch BoundaryFields[] = {Layer, DataType, Xy, ElFlags};
constexpr TDispatch PathFields[] = {Layer, DataType, Width, Xy, PathType, ElFlags};
constexpr TDispatch SRefFields[] = {Xy, SName, STrans, Mag, Angle, ElFlags};
constexpr TDispatch ARefFields[] = {Xy, SName, ColRow, STrans, Mag, Angle, ElFlags};
constexpr TDispatch TextFields[] = {Layer, Width, Xy, TextType, Presentation, STrans,
                                    Mag,   Angle, PathType, ElFlags, String};
constexpr TDispatch NodeFields[] = {Layer, Xy, ElFlags, NodeType};
constexpr TDispatch BoxFields[] = {Layer, Xy, ElFlags};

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

THandler FindHandler(std::span<const TDispatch> Table, std::uint8_t Type) {
  for (const TDispatch& D : Table)
    if (static_cast<std::uint8_t>(D.Type) == Type) return D.Handler;
  return nullptr;
}

TContext ContextOpenedBy(THandler H, std::uint8_t Type) {
  if (H == &L::ListStructure) return TContext::Structure;
  if (H == &L::ListElement)
    if (const TElementKind* K = ElementKindOf(Type)) return K->Context;
  return TContext::Top;
}

namespace {
double UnitScaleOf(double Old, double User, double Meters) {
  // A user unit of 0 gives no quotient: the scale stays as it was.
  if (User == 0) return Old;
  return static_cast<double>(static_cast<long double>(Meters) / static_cast<long double>(User));
}
}  // namespace

double UnitScaleAfter(double Old, std::span<const std::uint8_t> Payload) {
  std::array<std::uint8_t, 16> F{};  // bytes past the payload's end read as zero
  if (!Payload.empty()) std::memcpy(F.data(), Payload.data(), std::min(Payload.size(), F.size()));
  return UnitScaleOf(Old, GdsReal(std::span<const std::uint8_t, 8>(F.data(), 8)),
                     GdsReal(std::span<const std::uint8_t, 8>(F.data() + 8, 8)));
}

// ---- helpers

void TGdsLister::WordLine(std::string_view Label) {
  TLineCursor Line = BeginText();
  Line << Label << IntStr(GdsWord(Field<2>(0)), 1);
  EndText(Line);
}

void TGdsLister::HexLine(std::string_view Label) {
  TLineCursor Line = BeginText();
  Line << Label << HexStr(GdsWord(Field<2>(0)), 4);
  EndText(Line);
}

void TGdsLister::StringLine(std::string_view Label, std::string_view Suffix) {
  TLineCursor Line = BeginText();
  Line << Label << GdsString(Payload()) << Suffix;
  EndText(Line);
}

void TGdsLister::RealLine(std::string_view Label) {
  TLineCursor Line = BeginText();
  Line << Label;
  Line.Real(GdsReal(Field<8>(0)), 3);
  EndText(Line);
}

TLine TGdsLister::DatesText(std::string_view First, std::string_view Second) const {
  TLine Line(First);
  Line.Append(GdsDate(Field<12>(0)).View().substr(0, 25));
  Line.Append(Second);
  Line.Append(GdsDate(Field<12>(12)).View().substr(0, 25));
  return Line;
}

double TGdsLister::Scaled(std::int32_t V) const {
  // Both products with a 64-bit mantissa, one rounding to double at the end.
  const long double P = static_cast<long double>(V) * static_cast<long double>(UnitScale);
  return static_cast<double>(P * static_cast<long double>(CoordScale));
}

// ---- library level

void TGdsLister::ListHeader() { WordLine("GDS version : "); }

void TGdsLister::ListBgnLib() { WriteLine(DatesText("Begin library...Last mod:", "  Last access:")); }

void TGdsLister::ListLibName() { StringLine("Library name = "); }

void TGdsLister::ListUnits() {
  const double User = GdsReal(Field<8>(0));
  const double Meters = GdsReal(Field<8>(8));
  UnitScale = UnitScaleOf(UnitScale, User, Meters);
  TLineCursor Line = BeginText();
  Line << "Units (user) = ";
  Line.Real(User, 9) << "  (meters) = ";
  Line.Real(Meters, 9);
  EndText(Line);
}

void TGdsLister::ListEndLib() { WriteLine("End library"); }

void TGdsLister::ListFonts() { WriteLine("Fonts"); }

void TGdsLister::ListGenerations() { WordLine("Generations "); }

void TGdsLister::ListAttrTable() { StringLine("Attribute table "); }

// ---- structure level

// An opening record writes its line; the framing pass raises the level after it.
void TGdsLister::ListStructure() { WriteLine(DatesText("Begin structure...Created:", "  Last mod:")); }

void TGdsLister::ListStrName() { StringLine("Structure name : "); }

void TGdsLister::ListPropAttr() { WordLine("Property attribute "); }

void TGdsLister::ListPropValue() { StringLine("Property value "); }

void TGdsLister::ListElement() {
  if (const TElementKind* K = ElementKindOf(RecBuf[0])) WriteLine(K->Opening);
}

// ---- element fields

void TGdsLister::ListLayer() { WordLine("Layer number : "); }

void TGdsLister::ListDataType() { WordLine("Datatype "); }

void TGdsLister::ListWidth() {
  TLineCursor Line = BeginText();
  Line << "Width " << IntStr(GdsLong(Field<4>(0)), 1);
  EndText(Line);
}

void TGdsLister::ListSName() { StringLine("Sname = "); }

void TGdsLister::ListColRow() {
  TLineCursor Line = BeginText();
  Line << "Col+Row " << IntStr(GdsWord(Field<2>(0)), 1) << ' ' << IntStr(GdsWord(Field<2>(2)), 1);
  EndText(Line);
}

void TGdsLister::ListTextType() { WordLine("TextType "); }

void TGdsLister::ListPresentation() { HexLine("Presentation $"); }

void TGdsLister::ListString() { StringLine("String element '", "'"); }

void TGdsLister::ListSTrans() { HexLine("Transformation $"); }

void TGdsLister::ListMag() { RealLine("Magnify "); }

void TGdsLister::ListAngle() { RealLine("Angle "); }

void TGdsLister::ListPathType() { WordLine("Pathtype "); }

void TGdsLister::ListElFlags() { HexLine("Eflags $"); }

void TGdsLister::ListNodeType() { WordLine("NodeType "); }

// ---- coordinates

void TGdsLister::PointListFailure(int Code) {
  TLine Line(" ** ");
  Line.Append(TPointList::ErrorText(Code).substr(1));  // without the centring mark
  Line.Append('\n');
  if (!Halt) return;  // handlers run only inside a chunk
  // The writer stops after the lines before it.
  *Halt = TChunkEnd{};
  Halt->Console.Append(Line);
  Halt->Stop = ExitStatus::PointList;
  Halt->Last = true;
  Halt = nullptr;
}

void TGdsLister::ListXy() {
  const auto P = Payload();
  const int Count = static_cast<int>(P.size() / 8);
  Points.Init(Count, 10);
  for (int K = 0; K < Count; ++K) {
    const auto Point = P.subspan(8 * static_cast<std::size_t>(K)).first<8>();
    Points.Insert({Scaled(GdsLong(Point.first<4>())), Scaled(GdsLong(Point.last<4>())), 0.0});
  }
  if (Points.Failure()) return PointListFailure(Points.Failure());

  if (Count == 1) {
    const TXyzPoint* Only = Points.At(0);
    TLineCursor Line = BeginText();
    Line << "Xy coords : (";
    Line.Real(Only->X, 5) << ',';
    Line.Real(Only->Y, 5) << ')';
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
    Line.Real(Items[K].X, 3) << ',';
    Line.Real(Items[K].Y, 3) << ')';
    EndText(Line);
  }
}
