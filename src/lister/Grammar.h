#pragma once
// The grammar of the listing: for each nesting context, one row per record
// type it accepts, saying all there is about that record there. The framing
// pass and the formatting read the same rows; the table is in Grammar.cpp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "format/ExactText.h"
#include "gdsii/RecType.h"
#include "lister/Chunk.h"

// How a row lists its record's payload; Label comes first, bytes past the
// payload's end read as zero.
enum class TForm : std::uint8_t {
  Bare,      // Label alone
  Word,      // a 16-bit value, unsigned decimal
  HexWord,   // a 16-bit value, four hexadecimal digits
  TwoWords,  // the 16-bit values at bytes 0 and 2, unsigned decimal, a blank between
  Long,      // a 32-bit value, signed decimal
  Length,    // a 32-bit length: signed decimal; in the exact form in user units
  Real,      // an 8-byte real with 3 decimals; in the exact form the shortest
  String,    // the payload as text, then Second
  Dates,     // the date at byte 0, Second, the date at byte 12
  Units,     // the user unit, Second, the meters (9 decimals); sets the scale
  Xy,        // the points, on a count line and a line each (one point: one line)
  Names,     // fields of 44 characters joined by ", "; the default form lists Second alone
  Words,     // every 16-bit value, joined by blanks
};

class TFormatter;
struct TRecordRow;
using THandler = void (TFormatter::*)(const TRecordRow&);

// Reading a value back as the exact form lists it: the text after the row's
// label into the record's payload.
struct TReverse {
  TLengthScale Scale;         // of lengths; a UNITS row sets it from its user unit
  std::uint8_t* Payload;      // room for as many bytes as the text has characters, and a record's most
  std::size_t Size = 0;       // payload bytes written
  int Vertices = -1;          // an XY count line: the vertex lines that follow
  std::string_view Expected;  // when the text does not read: what it should be,
  std::string_view Found;     // and the part of it that is wrong
};
using TReverseFn = bool (*)(const TRecordRow& Row, std::string_view Text, TReverse& R);
// A vertex line's text after "(x,y) = (": eight bytes of payload.
bool ReverseVertex(std::string_view Text, TReverse& R);

// One record type in one nesting context.
struct TRecordRow {
  TRecType Type;
  TForm Form;
  std::string_view Label;
  std::string_view Second;         // what Form says follows the first value
  THandler Handler;                // the formatter's handler of Form
  TContext Opens = TContext::Top;  // the context it opens one level down; Top: none
  bool Closes = false;             // it closes its context's level
  bool SetsUnits = false;          // it sets the coordinate scale
  bool ExactOnly = false;          // listed in the exact form only; the default gives it the unsupported-record line
  TReverseFn Reverse = nullptr;    // reads the exact form's value back
};

// The label of a row in the exact form, which writes a string between quotes
// of its own: a label that ends in one loses it there (and its Second, the
// closing quote, goes too).
inline std::string_view ExactLabel(const TRecordRow& R) {
  return R.Form == TForm::String && R.Label.ends_with('\'') ? R.Label.substr(0, R.Label.size() - 1) : R.Label;
}

// The rows of a context.
std::span<const TRecordRow> RowsOf(TContext Context);
// The row of Type in Context, nullptr when it has none; one step, as the
// framing pass and the formatting take it for every record.
const TRecordRow* RowOf(TContext Context, std::uint8_t Type);

// Where a record is listed: at Level, in Context, by Row (nullptr: the
// context has no row for it).
struct TPlace {
  int Level;
  TContext Context;
  const TRecordRow* Row;
};
// The level loop's move for a record whose row in the open context is Row:
// a closing row lowers the level, an opening one raises it.
inline TPlace Step(TNesting& N, const TRecordRow* Row) {
  const TPlace P{N.Level, N.Open[N.Level], Row};
  if (Row && Row->Closes)
    --N.Level;
  else if (Row && Row->Opens != TContext::Top)
    N.Open[++N.Level] = Row->Opens;
  return P;
}
inline TPlace Advance(TNesting& N, std::uint8_t Type) { return Step(N, RowOf(N.Open[N.Level], Type)); }

// Characters of a line's text at most, and levels of indentation.
inline constexpr int MaxLineText = 255;
inline constexpr int MaxLevel = 2;
// The most text (indentation and line ends included) the lines of a record
// of RecLen bytes can take when Row lists it (nullptr: the unsupported-record
// lines), in the default form or the exact one.
inline std::size_t TextBound(const TRecordRow* Row, std::size_t RecLen, bool Exact) {
  const std::size_t Payload = RecLen >= 4 ? RecLen - 4 : 0;
  constexpr std::size_t Margin = 8 * MaxLevel + 2;  // indentation and CR LF
  if (!Exact) {
    // Labels are under 100 characters; a point line is 75 at most: two numbers of 32.
    if (Row && Row->Form == TForm::Xy) return Margin + 100 + (Margin + 75) * (Payload / 8);
    return Margin + std::min<std::size_t>(MaxLineText, 100 + Payload);
  }
  // The exact form cuts no line. A point line holds two lengths; a quoted
  // name takes up to five characters a byte with its quotes and comma; and
  // a line with the whole record in hexadecimal may follow.
  const std::size_t Raw = Margin + ExactForm::RawRecord.size() + 2 * RecLen;
  if (Row && Row->Form == TForm::Xy) return Margin + 100 + (Margin + 12 + 2 * MaxLengthChars) * (Payload / 8) + Raw;
  return Margin + 100 + 5 * Payload + Raw;
}

// The two values of a UNITS record: the size of a database unit in user
// units, then in meters (bytes past the payload's end read as zero).
struct TUnits {
  double User, Meters;
};
TUnits UnitsOf(std::span<const std::uint8_t> Payload);
// UnitScale after a UNITS record.
double UnitScaleAfter(double Old, TUnits U);
