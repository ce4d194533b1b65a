#pragma once
// The formatting of a chunk: each record's handler writes its lines into the
// chunk's text. A worker thread holds one formatter and nothing else of the run.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "format/ExactText.h"
#include "format/ShortText.h"
#include "lister/Chunk.h"
#include "lister/Grammar.h"
#include "points/PointList.h"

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
  // The exact forms: a length in Scale, a real in the shortest text that
  // reads back to the same double, bytes between quotes or in hexadecimal.
  TLineCursor& Length(std::int32_t V, const TLengthScale& Scale);
  TLineCursor& Shortest(double V);
  TLineCursor& Quoted(std::span<const std::uint8_t> Bytes);
  TLineCursor& Hex(std::span<const std::uint8_t> Bytes);
};

class TFormatter {
 public:
  // The room a line takes at most: indentation, text, a number that runs over, CR LF.
  static constexpr std::size_t LineRoom = 8 * MaxLevel + MaxLineText + 32 + 2;

  TFormatter();
  TFormatter(const TFormatter&) = delete;
  TFormatter& operator=(const TFormatter&) = delete;

  // Formats the records of C into its text.
  void FormatChunk(TChunk& C);

  // The exact listing: lengths in user units as stored, reals in their
  // shortest form, every record GDSII defines with its value.
  bool Exact = false;

  // Record handlers, one for each form of a row (Grammar.h): each lists the
  // current record as its row says and never releases it.
  void ListBare(const TRecordRow& R);
  void ListWord(const TRecordRow& R);
  void ListHexWord(const TRecordRow& R);
  void ListTwoWords(const TRecordRow& R);
  void ListLong(const TRecordRow& R);
  void ListLength(const TRecordRow& R);
  void ListReal(const TRecordRow& R);
  void ListString(const TRecordRow& R);
  void ListDates(const TRecordRow& R);
  void ListUnits(const TRecordRow& R);
  void ListXy(const TRecordRow& R);
  void ListNames(const TRecordRow& R);
  void ListWords(const TRecordRow& R);

 private:
  void WriteLine(std::string_view Text);
  void WriteUnsupported();
  // The exact form: true when the lines Row gave the current record read
  // back to its bytes; when not, they are followed by a line with all of them.
  bool ReadsBack(const TRecordRow& Row) const;
  void WriteRawRecord();
  // Bytes after the records: counts of zero bytes, and the others in hexadecimal.
  void ListTail(std::span<const std::uint8_t> Bytes);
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
  void LongLine(std::string_view Label);
  void LengthLine(std::string_view Label);
  // First + the date at payload byte 0 + Second + the date at payload byte 12.
  TLine DatesText(std::string_view First, std::string_view Second) const;
  // The scaled value of a stored coordinate.
  double Scaled(std::int32_t V) const;
  // One coordinate of a point line, in the form of the listing: V is the
  // scaled value, or in the exact form the stored integer.
  void Coordinate(TLineCursor& Line, double V, int Decimals) const;
  void RealOrShortest(TLineCursor& Line, double V, int Decimals) const;

  // A listing line: BeginText gives where its text goes (after the
  // indentation) in the chunk being formatted, cut at 255 characters except
  // in the exact form; EndText adds CR LF, or LF in the exact form. BeginText
  // stays out of line: one copy of it keeps the handlers' hot code small.
  [[gnu::noinline]] TLineCursor BeginText();
  void EndText(const TLineCursor& Line);

  std::int16_t Level = 0;
  const std::uint8_t* RecBuf = nullptr;  // the current record, without its length word
  std::uint16_t RecLen = 0;
  double UnitScale = 1.0;
  TLengthScale LengthScale;  // of the exact form, from the last UNITS record
  char* OutCur = nullptr;  // where the next line starts in the chunk's text
  char* OutEnd = nullptr;
  TPointList Points;       // one coordinate record's points; its storage is reused
};
