/*
 * Parses the exact listing's text back into GDSII payload bytes, one entry function per form. They
 * share the TReverse: each value is appended at Payload + Size and Size moves on, so a form of
 * several values just calls the helpers in file order. A mismatch records what was expected and
 * what was found, and returns false with the values already appended still counted in Size.
 * ReverseUnits changes the Scale that Length reads with, so records must be reversed in stream
 * order.
 */
#include "lister/Reverse.h"

#include <algorithm>
#include <cstring>

#include "gdsii/GdsEncode.h"

namespace {

constexpr std::size_t NameSlot = 44;  // bytes of a REFLIBS or FONTS name

// Returns false so that a caller can record the mismatch and fail in one return statement.
bool Wrong(TReverse& R, std::string_view Expected, std::string_view Found) {
  R.Expected = Expected;
  R.Found = Found;
  return false;
}

// The bound of 65535 keeps the cast lossless. No error is recorded here, so Word and Date can each
// word their own.
bool ReadWord(std::string_view S, std::uint16_t& W) {
  std::uint64_t V;
  if (!ReadUnsigned(S, 65535, V)) return false;
  W = static_cast<std::uint16_t>(V);
  return true;
}

bool Word(std::string_view S, TReverse& R) {
  std::uint16_t W;
  if (!ReadWord(S, W)) return Wrong(R, "a number from 0 to 65535", S);
  PutGdsWord(R.Payload + R.Size, W);
  R.Size += 2;
  return true;
}

bool Length(std::string_view S, TReverse& R) {
  std::int32_t V;
  // Only a syntax error with K at 0 or more gets the fixed wording; the other failures take a text
  // that depends on the scale.
  if (const TLengthRead Read = ReadLength(S, R.Scale, V); Read != TLengthRead::Ok)
    return Wrong(R, Read == TLengthRead::Syntax && R.Scale.K >= 0 ? "a decimal number" : LengthReadText(Read, R.Scale),
                 S);
  PutGdsLong(R.Payload + R.Size, V);
  R.Size += 4;
  return true;
}

bool Real(std::string_view S, TReverse& R) {
  double V;
  if (!ReadReal(S, V)) return Wrong(R, "a real number", S);
  const auto B = GdsRealBytes(V);
  if (!B) return Wrong(R, "a real number within the GDSII range, 2^-260 to 2^252", S);
  std::memcpy(R.Payload + R.Size, B->data(), 8);
  R.Size += 8;
  return true;
}

// year/month/day hour:minute:second, each a 16-bit value.
bool Date(std::string_view S, TReverse& R) {
  // The separator that ends each of the first five fields; the sixth runs to the end of the text.
  // Fields are held to 16 bits, not to the calendar, so month 99 is read back as it was listed.
  static constexpr char Seps[] = {'/', '/', ' ', ':', ':'};
  const std::string_view All = S;
  for (int I = 0; I < 6; ++I) {
    const std::size_t End = I < 5 ? S.find(Seps[I]) : S.size();
    std::uint16_t W;
    if (End == std::string_view::npos || !ReadWord(S.substr(0, End), W))
      return Wrong(R, "a date as year/month/day hour:minute:second", All);
    PutGdsWord(R.Payload + R.Size, W);
    R.Size += 2;
    S.remove_prefix(I < 5 ? End + 1 : End);
  }
  return true;
}

// (x,y) of two lengths, without the opening parenthesis.
bool Point(std::string_view S, TReverse& R) {
  const std::size_t Comma = S.find(',');
  if (Comma == std::string_view::npos || !S.ends_with(')')) return Wrong(R, "a point (x,y) of two lengths", S);
  // The closing parenthesis lies after the comma, so the count cannot wrap: in "1.5,-2)" the size
  // is 7 and the comma at 3, which leaves 2 characters, "-2".
  return Length(S.substr(0, Comma), R) && Length(S.substr(Comma + 1, S.size() - Comma - 2), R);
}

}  // namespace

// Reads one of the lines ListXy writes below a vertex count, adding eight bytes to the payload.
bool ReverseVertex(std::string_view Text, TReverse& R) { return Point(Text, R); }

bool ReverseBare(const TRecordRow&, std::string_view Text, TReverse& R) {
  return Text.empty() || Wrong(R, "the end of the line", Text);
}

bool ReverseWord(const TRecordRow&, std::string_view Text, TReverse& R) { return Word(Text, R); }

bool ReverseHexWord(const TRecordRow&, std::string_view Text, TReverse& R) {
  // The size is tested first, so a short or long text writes nothing. "002A" becomes the bytes 00
  // 2A, high byte first.
  if (Text.size() != 4 || ReadHexBytes(Text, R.Payload + R.Size, 2) != 2)
    return Wrong(R, "four hexadecimal digits", Text);
  R.Size += 2;
  return true;
}

bool ReverseTwoWords(const TRecordRow&, std::string_view Text, TReverse& R) {
  const std::size_t Blank = Text.find(' ');
  if (Blank == std::string_view::npos) return Wrong(R, "two numbers from 0 to 65535", Text);
  return Word(Text.substr(0, Blank), R) && Word(Text.substr(Blank + 1), R);
}

bool ReverseLong(const TRecordRow&, std::string_view Text, TReverse& R) {
  std::int32_t V;
  if (!ReadSigned32(Text, V)) return Wrong(R, "a 32-bit integer", Text);
  PutGdsLong(R.Payload + R.Size, V);
  R.Size += 4;
  return true;
}

bool ReverseLength(const TRecordRow&, std::string_view Text, TReverse& R) { return Length(Text, R); }

bool ReverseReal(const TRecordRow&, std::string_view Text, TReverse& R) { return Real(Text, R); }

bool ReverseString(const TRecordRow&, std::string_view Text, TReverse& R) {
  const TUnquoted Q = ReadQuoted(Text, R.Payload + R.Size);
  // Used counts the quotes too, so even an empty string uses some text and 0 can only mean a
  // failure.
  if (!Q.Used) return Wrong(R, Q.Error, Text);
  if (Q.Used != Text.size()) return Wrong(R, "the end of the line after the closing quote", Text.substr(Q.Used));
  R.Size += Q.Count;
  if (Q.Count % 2) R.Payload[R.Size++] = 0;  // the one NUL that makes the length even
  return true;
}

bool ReverseDates(const TRecordRow& Row, std::string_view Text, TReverse& R) {
  const std::size_t At = Text.find(Row.Second);
  if (At == std::string_view::npos) return Wrong(R, "two dates", Text);
  return Date(Text.substr(0, At), R) && Date(Text.substr(At + Row.Second.size()), R);
}

bool ReverseUnits(const TRecordRow& Row, std::string_view Text, TReverse& R) {
  const std::size_t At = Text.find(Row.Second);
  if (At == std::string_view::npos) return Wrong(R, "the user unit, then the meters", Text);
  if (!Real(Text.substr(0, At), R)) return false;
  // The scale follows the user unit's text, as the chunks' start scales do.
  double User;
  // Lengths in later records are read with this scale.
  if (ReadReal(Text.substr(0, At), User)) R.Scale = ScaleAfter(R.Scale, User);
  return Real(Text.substr(At + Row.Second.size()), R);
}

bool ReverseXy(const TRecordRow&, std::string_view Text, TReverse& R) {
  if (Text.starts_with('(')) return Point(Text.substr(1), R);
  const std::size_t Blank = Text.find(' ');
  std::uint64_t Count;
  // 8191 points of 8 bytes are the most that fit in the 65531 bytes a record has after its
  // four-byte header. A count adds nothing to the payload; it only sets Vertices.
  if (Blank == std::string_view::npos || Text.substr(Blank) != " vertices" ||
      !ReadUnsigned(Text.substr(0, Blank), 8191, Count))
    return Wrong(R, "a point (x,y), or a count of 0 to 8191 and ' vertices'", Text);
  R.Vertices = static_cast<int>(Count);
  return true;
}

bool ReverseNames(const TRecordRow&, std::string_view Text, TReverse& R) {
  // Each name is read into its slot, then filled with NULs.
  while (!Text.empty()) {
    // 1489 names take 65516 bytes; one more would need 65560 and is refused before its slot is
    // written.
    if (R.Size + NameSlot > 65531) return Wrong(R, "a record of at most 65535 bytes", Text);
    std::uint8_t* const Slot = R.Payload + R.Size;
    const TUnquoted Q = ReadQuoted(Text, Slot);
    if (!Q.Used) return Wrong(R, Q.Error, Text);
    if (Q.Count > NameSlot) return Wrong(R, "a name of at most 44 bytes", Text.substr(0, Q.Used));
    std::memset(Slot + Q.Count, 0, NameSlot - Q.Count);
    R.Size += NameSlot;
    Text.remove_prefix(Q.Used);
    if (Text.empty()) break;
    // A separator with nothing after it is refused here, since removing it would empty the text
    // and end the loop as a success.
    if (!Text.starts_with(", ") || Text.size() == 2) return Wrong(R, "', ' and the next name", Text);
    Text.remove_prefix(2);
  }
  return true;
}

bool ReverseWords(const TRecordRow&, std::string_view Text, TReverse& R) {
  for (bool First = true; !Text.empty(); First = false) {
    if (!First) {
      if (Text[0] != ' ') return Wrong(R, "a blank before the next number", Text);
      Text.remove_prefix(1);
    }
    // With no further blank, find gives npos and the minimum makes the last number run to the end.
    // "7 300" gives 00 07 01 2C, and an empty text an empty payload.
    const std::size_t End = std::min(Text.find(' '), Text.size());
    if (!Word(Text.substr(0, End), R)) return false;
    Text.remove_prefix(End);
  }
  return true;
}
