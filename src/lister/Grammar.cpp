// The grammar: which records each nesting context accepts, and how each is listed.
#include "lister/Grammar.h"

#include <array>
#include <cstring>
#include <iterator>

#include "gdsii/GdsDecode.h"
#include "lister/Formatter.h"
#include "lister/Reverse.h"

namespace {

using T = TRecType;
using F = TForm;
using C = TContext;
using L = TFormatter;

// The switch has no default, so a compiler's switch warning can point at a form added to TForm
// without a case here.
constexpr THandler HandlerOf(TForm Form) {
  switch (Form) {
    case F::Bare: return &L::ListBare;
    case F::Word: return &L::ListWord;
    case F::HexWord: return &L::ListHexWord;
    case F::TwoWords: return &L::ListTwoWords;
    case F::Long: return &L::ListLong;
    case F::Length: return &L::ListLength;
    case F::Real: return &L::ListReal;
    case F::String: return &L::ListString;
    case F::Dates: return &L::ListDates;
    case F::Units: return &L::ListUnits;
    case F::Xy: return &L::ListXy;
    case F::Names: return &L::ListNames;
    case F::Words: return &L::ListWords;
  }
  // Reached only by a value without a case above; a row built from it would carry a null handler,
  // and nothing at compile time checks for one.
  return nullptr;
}

// The counterpart of HandlerOf for reading the exact form back. A new form needs a case in both
// switches, or its rows can be listed but not reversed.
constexpr TReverseFn ReverseOf(TForm Form) {
  switch (Form) {
    case F::Bare: return &ReverseBare;
    case F::Word: return &ReverseWord;
    case F::HexWord: return &ReverseHexWord;
    case F::TwoWords: return &ReverseTwoWords;
    case F::Long: return &ReverseLong;
    case F::Length: return &ReverseLength;
    case F::Real: return &ReverseReal;
    case F::String: return &ReverseString;
    case F::Dates: return &ReverseDates;
    case F::Units: return &ReverseUnits;
    case F::Xy: return &ReverseXy;
    case F::Names: return &ReverseNames;
    case F::Words: return &ReverseWords;
  }
  return nullptr;
}

// The braces fill the first five members in their declared order, so reordering TRecordRow breaks
// this. Reverse is declared after the flags and is set by name, which leaves Opens, Closes,
// SetsUnits and ExactOnly at their defaults. The views point at string literals, which live as
// long as the program.
constexpr TRecordRow Row(T Type, F Form, std::string_view Label, std::string_view Second = {}) {
  TRecordRow R{Type, Form, Label, Second, HandlerOf(Form)};
  R.Reverse = ReverseOf(Form);
  return R;
}
// Like the other wrappers, it changes its own copy of the row and returns it, so wrappers can be
// nested and a shared row stays as it was.
constexpr TRecordRow Opening(TRecordRow R, C Opens) {
  R.Opens = Opens;
  return R;
}
// Closing rows list their label alone, and Step lowers the level when it meets one.
constexpr TRecordRow Closing(T Type, std::string_view Label) {
  TRecordRow R = Row(Type, F::Bare, Label);
  R.Closes = true;
  return R;
}
constexpr TRecordRow SettingUnits(TRecordRow R) {
  R.SetsUnits = true;
  return R;
}
// The row stays in the table and RowOf returns it in either form; whoever looks it up must test
// the flag. ExactOnly(PropAttr) yields a flagged copy for the elements, while the structure's
// PropAttr stays unflagged.
constexpr TRecordRow ExactOnly(TRecordRow R) {
  R.ExactOnly = true;
  return R;
}

// ---- the library level

constexpr TRecordRow TopRows[] = {
    Row(T::Header, F::Word, "GDS version : "),
    Row(T::BgnLib, F::Dates, "Begin library...Last mod:", "  Last access:"),
    Row(T::LibName, F::String, "Library name = "),
    SettingUnits(Row(T::Units, F::Units, "Units (user) = ", "  (meters) = ")),
    Row(T::EndLib, F::Bare, "End library"),
    Opening(Row(T::BgnStr, F::Dates, "Begin structure...Created:", "  Last mod:"), C::Structure),
    Row(T::Fonts, F::Names, "Fonts : ", "Fonts"),
    Row(T::Generations, F::Word, "Generations "),
    Row(T::AttrTable, F::String, "Attribute table "),
    ExactOnly(Row(T::RefLibs, F::Names, "Reference libraries : ")),
    ExactOnly(Row(T::Format, F::Word, "Format ")),
    ExactOnly(Row(T::Mask, F::String, "Mask ")),
    ExactOnly(Row(T::EndMasks, F::Bare, "End of masks")),
    ExactOnly(Row(T::LibDirSize, F::Word, "Library directory pages ")),
    ExactOnly(Row(T::SrfName, F::String, "Sticks rules file ")),
    ExactOnly(Row(T::LibSecur, F::Words, "Library security : ")),
    ExactOnly(Row(T::TapeNum, F::Word, "Tape number ")),
    ExactOnly(Row(T::TapeCode, F::Words, "Tape code : ")),
};

// ---- a structure

// Properties have these lines in a structure and, in the exact form, in every element.
constexpr TRecordRow PropAttr = Row(T::PropAttr, F::Word, "Property attribute "),
                     PropValue = Row(T::PropValue, F::String, "Property value ");

// Each opening row takes Step from level 1 to level 2, and the element's own closing row brings it
// back here. The order of rows has no effect on lookup, which goes by type.
constexpr TRecordRow StructureRows[] = {
    Row(T::StrName, F::String, "Structure name : "),
    Opening(Row(T::Boundary, F::Bare, "Boundary element (polygon)"), C::Boundary),
    Opening(Row(T::Path, F::Bare, "Path"), C::Path),
    Opening(Row(T::SRef, F::Bare, "Structure reference (call)"), C::SRef),
    Opening(Row(T::ARef, F::Bare, "Array reference"), C::ARef),
    Opening(Row(T::Text, F::Bare, "Text element"), C::Text),
    Opening(Row(T::Node, F::Bare, "Node"), C::Node),
    Opening(Row(T::Box, F::Bare, "Box"), C::Box),
    PropAttr,
    PropValue,
    ExactOnly(Row(T::StrClass, F::HexWord, "Structure class $")),
    Closing(T::EndStr, "End of structure"),
};

// ---- the elements: their fields are listed alike in each

constexpr TRecordRow Layer = Row(T::Layer, F::Word, "Layer number : "),
                     DataType = Row(T::DataType, F::Word, "Datatype "),
                     Width = Row(T::Width, F::Length, "Width "),
                     Xy = Row(T::Xy, F::Xy, "Xy coords : "),
                     SName = Row(T::SName, F::String, "Sname = "),
                     ColRow = Row(T::ColRow, F::TwoWords, "Col+Row "),
                     TextType = Row(T::TextType, F::Word, "TextType "),
                     Presentation = Row(T::Presentation, F::HexWord, "Presentation $"),
                     String = Row(T::String, F::String, "String element '", "'"),
                     STrans = Row(T::STrans, F::HexWord, "Transformation $"),
                     Mag = Row(T::Mag, F::Real, "Magnify "),
                     Angle = Row(T::Angle, F::Real, "Angle "),
                     PathType = Row(T::PathType, F::Word, "Pathtype "),
                     ElFlags = Row(T::ElFlags, F::HexWord, "Eflags $"),
                     NodeType = Row(T::NodeType, F::Word, "NodeType "),
                     ElPropAttr = ExactOnly(PropAttr), ElPropValue = ExactOnly(PropValue),
                     Plex = ExactOnly(Row(T::Plex, F::Long, "Plex ")),
                     EndEl = Closing(T::EndEl, "End of element");

// A row says only that the record is accepted here: neither the order of an element's records nor
// their repetition is checked by the table.
constexpr TRecordRow BoundaryRows[] = {Layer, DataType, Xy, ElFlags, ElPropAttr, ElPropValue, Plex, EndEl};
constexpr TRecordRow PathRows[] = {Layer,   DataType, Width, Xy, PathType, ElFlags, ElPropAttr, ElPropValue, Plex,
                                   ExactOnly(Row(T::BgnExtn, F::Length, "Begin extension ")),
                                   ExactOnly(Row(T::EndExtn, F::Length, "End extension ")),
                                   EndEl};
constexpr TRecordRow SRefRows[] = {Xy, SName, STrans, Mag, Angle, ElFlags, ElPropAttr, ElPropValue, Plex, EndEl};
constexpr TRecordRow ARefRows[] = {Xy,      SName,      ColRow,      STrans, Mag,  Angle,
                                   ElFlags, ElPropAttr, ElPropValue, Plex,   EndEl};
constexpr TRecordRow TextRows[] = {Layer,   Width,  Xy,         TextType,    Presentation, STrans, Mag, Angle,
                                   PathType, ElFlags, String, ElPropAttr, ElPropValue, Plex,         EndEl};
constexpr TRecordRow NodeRows[] = {Layer, Xy, ElFlags, NodeType, ElPropAttr, ElPropValue, Plex, EndEl};
// There is no DataType row, so RowOf gives nullptr for that record inside a box.
constexpr TRecordRow BoxRows[] = {Layer, Xy,   ElFlags, ElPropAttr, ElPropValue,
                                  Plex,  ExactOnly(Row(T::BoxType, F::Word, "Box type ")), EndEl};

// In the order of TContext.
constexpr std::span<const TRecordRow> Rows[] = {TopRows,  StructureRows, BoundaryRows, PathRows, SRefRows,
                                                ARefRows, TextRows,      NodeRows,     BoxRows};
// Box must remain the last enumerator of TContext: its value 8 plus 1 gives the 9 tables of Rows.
constexpr std::size_t Contexts = static_cast<std::size_t>(C::Box) + 1;
// This catches a missing table but not two that are swapped; their order has to be kept by hand.
static_assert(std::size(Rows) == Contexts);

// A context lists a record one way, the top level has no closing record, and
// no element opens a level (TNesting holds three).
static_assert([] {
  for (std::size_t K = 0; K < Contexts; ++K)
    for (std::size_t I = 0; I < Rows[K].size(); ++I) {
      // A closing row at the top level would let Step take Level from 0 to -1 and index Open with
      // it.
      if (Rows[K][I].Closes && K == 0) return false;
      // Elements sit at level 2, so an opening row in one would make Step write Open[3], past the
      // three entries.
      if (Rows[K][I].Opens != C::Top && K > static_cast<std::size_t>(C::Structure)) return false;
      // Comparing with earlier rows only covers each pair once. With a duplicate type, the later
      // row would silently replace the earlier one in RowOf's index.
      for (std::size_t J = 0; J < I; ++J)
        if (Rows[K][I].Type == Rows[K][J].Type) return false;
    }
  return true;
}());

}  // namespace

// The span views a constant table, so it stays valid for the whole run; Context is not
// range-checked.
std::span<const TRecordRow> RowsOf(TContext Context) { return Rows[static_cast<std::size_t>(Context)]; }

// Type may be any byte value, since each context has 256 slots.
const TRecordRow* RowOf(TContext Context, std::uint8_t Type) {
  using TIndex = std::array<std::array<const TRecordRow*, 256>, Contexts>;
  // Built on the first call; the language makes that initialization safe when several threads
  // arrive at once, and afterwards the index is only read.
  static const TIndex Index = [] {
    // The empty braces set every slot to nullptr, which is the answer for a type without a row.
    TIndex I{};
    for (std::size_t K = 0; K < Contexts; ++K)
      for (const TRecordRow& R : Rows[K]) I[K][static_cast<std::uint8_t>(R.Type)] = &R;
    return I;
  }();
  return Index[static_cast<std::size_t>(Context)][Type];
}

TUnits UnitsOf(std::span<const std::uint8_t> Payload) {
  std::array<std::uint8_t, 16> B{};  // bytes past the payload's end read as zero
  // The size is capped at 16, so longer payloads are cut and shorter ones leave zeros: with 8
  // bytes, User is read in full and Meters comes out as 0. The empty case is skipped because
  // memcpy must not be given a null pointer, even for no bytes.
  if (!Payload.empty()) std::memcpy(B.data(), Payload.data(), std::min(Payload.size(), B.size()));
  return {GdsReal(std::span<const std::uint8_t, 8>(B.data(), 8)),
          GdsReal(std::span<const std::uint8_t, 8>(B.data() + 8, 8))};
}

// The scale is the size of a user unit in meters: User 0.001 and Meters 1e-9 give 1e-6.
double UnitScaleAfter(double Old, TUnits U) {
  // A user unit of 0 gives no quotient: the scale stays as it was.
  if (U.User == 0) return Old;
  // The division is done in long double and rounded to double at the end; where long double is
  // wider, changing this could alter the last bit of the scale.
  return static_cast<double>(static_cast<long double>(U.Meters) / static_cast<long double>(U.User));
}
