#pragma once
// The formatting of a chunk: each record's handler writes its lines into the
// chunk's text. A worker thread holds one formatter and nothing else of the run.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "format/ShortText.h"
#include "gdsii/RecType.h"
#include "lister/Chunk.h"
#include "lister/ExitStatus.h"
#include "points/PointList.h"

class TFormatter;
using THandler = void (TFormatter::*)();
// One record type of a nesting context: its handler and what it does to the
// level loop. The framing pass and the formatting read the same entries.
struct TDispatch {
  TRecType Type;
  THandler Handler;
  TContext Opens = TContext::Top;  // the context it opens one level down; Top: none
  bool SetsUnits = false;          // it sets the coordinate scale
  bool ExactOnly = false;          // listed by its handler in the exact form only
};
// What a nesting context supplies to the level loop besides its opening line:
// its dispatch table and its closing record (none at the top level).
struct TLevelKind {
  std::span<const TDispatch> Table;
  TRecType Closing;
  std::string_view ClosingLine;
};

const TLevelKind& LevelKindOf(TContext Context);
// The entry of Type in the table of Context, nullptr when it has none; looked
// up in one step, as the framing pass and the formatting do for every record.
const TDispatch* DispatchOf(TContext Context, std::uint8_t Type);

// Where a record is listed: at Level, in Context, as the closing record of
// that level or through Dispatch (nullptr: no entry in the context's table).
struct TPlace {
  int Level;
  TContext Context;
  bool Closing;
  const TDispatch* Dispatch;
};
// The level loop's move for a record of Type: where it is listed, and the
// level it leaves open (a closing record lowers it, an opening one raises it).
TPlace Advance(TNesting& Nesting, std::uint8_t Type);
// The two values of a UNITS record: the size of a database unit in user
// units, then in meters (bytes past the payload's end read as zero).
struct TUnits {
  double User, Meters;
};
TUnits UnitsOf(std::span<const std::uint8_t> Payload);
// UnitScale after a UNITS record.
double UnitScaleAfter(double Old, TUnits U);

// How the exact form writes a length: the stored integer times M with K
// decimals, M x 10^-K being the user unit; a K below 0 writes the integer
// as it is.
struct TLengthForm {
  std::int64_t M = 0;
  int K = -1;
};
// The form for a user unit, which the exact form takes as decimal when it is
// M x 10^-K within a relative 1E-9 for the smallest such K of 0 to 9; 0 (no
// user unit) gives the integer as it is.
TLengthForm LengthFormOf(double User);

using TLine = TShortText<255>;

// Where a handler puts the text of one listing line: the text is cut at Limit
// (255 characters), and 32 bytes of room follow Limit for a number that runs over.
struct TLineCursor {
  char* P;
  char* Limit;
  TLineCursor& operator<<(std::string_view S) {
    const std::size_t N = std::min(S.size(), static_cast<std::size_t>(Limit - P));
    if (N) std::memcpy(P, S.data(), N);  // an empty text may have no data pointer
    P += N;
    return *this;
  }
  TLineCursor& operator<<(char C) {
    if (P < Limit) *P++ = C;
    return *this;
  }
  // RealStr(V, 1, Decimals) written in place.
  TLineCursor& Real(double V, int Decimals);
  // The exact forms: a length as Form says, a real in the shortest text
  // that reads back to the same double.
  TLineCursor& Length(std::int32_t V, TLengthForm Form);
  TLineCursor& Shortest(double V);
};

class TFormatter {
 public:
  static constexpr int MaxLine = 255;  // characters of a line's text
  static constexpr int MaxLevel = 2;
  static constexpr std::size_t LineRoom = 8 * MaxLevel + MaxLine + 32 + 2;
  static constexpr std::size_t MaxDumped = 32;  // payload bytes the exact form shows of an unsupported record

  TFormatter();
  TFormatter(const TFormatter&) = delete;
  TFormatter& operator=(const TFormatter&) = delete;

  // Formats the records of C into its text.
  void FormatChunk(TChunk& C);

  // The exact listing: lengths in user units as stored, reals in their
  // shortest form, every record GDSII defines with its value.
  bool Exact = false;

  // Record handlers: each works on the current record and never releases it.
  // Library level
  void ListHeader();
  void ListBgnLib();
  void ListLibName();
  void ListUnits();
  void ListEndLib();
  void ListFonts();
  void ListGenerations();
  void ListAttrTable();
  // Structure level
  void ListStructure();
  void ListStrName();
  void ListPropAttr();
  void ListPropValue();
  void ListElement();
  // Element fields
  void ListLayer();
  void ListDataType();
  void ListWidth();
  void ListXy();
  void ListSName();
  void ListColRow();
  void ListTextType();
  void ListPresentation();
  void ListString();
  void ListSTrans();
  void ListMag();
  void ListAngle();
  void ListPathType();
  void ListElFlags();
  void ListNodeType();
  // The records only the exact form lists, each by its line of the label table.
  void ListField();

 private:
  void WriteLine(std::string_view Text);
  void WriteUnsupported();
  // The current record's payload: bytes 2 to RecLen - 3 of the buffer.
  std::span<const std::uint8_t> Payload() const {
    if (!RecBuf || RecLen < 4) return {};
    return {RecBuf + 2, RecLen - 4u};
  }
  // N bytes of the payload from Offset; bytes past its end read as zero.
  template <std::size_t N>
  std::array<std::uint8_t, N> Field(std::size_t Offset) const {
    std::array<std::uint8_t, N> F{};
    const auto P = Payload();
    if (Offset < P.size()) std::memcpy(F.data(), P.data() + Offset, std::min(N, P.size() - Offset));
    return F;
  }

  // Writes Label + the decoded field in the given form.
  void WordLine(std::string_view Label);
  void HexLine(std::string_view Label);
  void StringLine(std::string_view Label, std::string_view Suffix = {});
  void RealLine(std::string_view Label);
  // First + the date at payload byte 0 + Second + the date at payload byte 12.
  TLine DatesText(std::string_view First, std::string_view Second) const;
  // The scaled value of a stored coordinate.
  double Scaled(std::int32_t V) const;
  // One coordinate of a point line, in the form of the listing: V is the
  // scaled value, or in the exact form the stored integer.
  void Coordinate(TLineCursor& Line, double V, int Decimals) const;
  void LengthLine(std::string_view Label);
  void RealOrShortest(TLineCursor& Line, double V, int Decimals) const;
  void PointListFailure(int Code);

  // A listing line: BeginText gives where its text goes (after the
  // indentation) in the chunk being formatted; EndText adds CR LF. Outside a
  // chunk the text goes to LineBuf and no further. BeginText stays out of
  // line: inlined into every handler, the same instructions ran 7 % slower
  // (more hot code), measured on two processors.
  [[gnu::noinline]] TLineCursor BeginText();
  void EndText(const TLineCursor& Line);

  std::int16_t Level = 0;
  const std::uint8_t* RecBuf = nullptr;  // the current record, without its length word
  std::uint16_t RecLen = 0;
  double UnitScale = 1.0;
  TLengthForm LengthForm;  // of the exact form, from the last UNITS record
  char* OutCur = nullptr;  // where the next line starts: in a chunk's text, or LineBuf
  char* OutEnd = nullptr;
  bool InChunk = false;
  TChunkEnd* ChunkEnd = nullptr;  // the chunk's end, where a stop met while formatting is noted; null after one
  char LineBuf[LineRoom];     // a line written outside a chunk
  TPointList Points;          // one coordinate record's points; its storage is reused
};
