#pragma once
// The texts of the exact listing that read back to the same bytes: lengths
// in user units, strings between quotes, record bytes in hexadecimal; each
// with its reader.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// How a length is written: the stored integer times Mant = |user unit| x 10^K,
// an integer below 2^96 (so that the product is exact in 128 bits), with K
// decimals; a K below 0 writes the integer as it is.
struct TLengthScale {
  unsigned __int128 Mant = 1;
  int K = -1;
  bool Negative = false;  // a negative user unit
};

// The scale of a user unit: decimal at the smallest K of 0 to 9 where
// |u 10^K - m| <= 1E-12 m for an integer m below 2^96, computed exactly; else
// (and for 0) the integer form.
TLengthScale LengthScaleOf(double User);

// The scale after a UNITS record of user unit User: a user unit of 0 leaves Old.
inline TLengthScale ScaleAfter(const TLengthScale& Old, double User) { return User != 0 ? LengthScaleOf(User) : Old; }

// Characters a length takes at most: 39 digits, a sign, a point and a 0 before it.
inline constexpr std::size_t MaxLengthChars = 42;
// Writes V in Scale at Out (MaxLengthChars of room); returns the text's end.
char* LengthTo(char* Out, std::int32_t V, const TLengthScale& Scale);

enum class TLengthRead : std::uint8_t { Ok, Syntax, Decimals, NotMultiple, Range };
// Reads a length written in Scale, its decimals as many as K or fewer (or
// more when they are zeros); V is the stored integer.
TLengthRead ReadLength(std::string_view Text, const TLengthScale& Scale, std::int32_t& V);
// What a failed read expected, for a message.
std::string_view LengthReadText(TLengthRead R, const TLengthScale& Scale);

// Characters Bytes takes between quotes, quotes included.
std::size_t QuotedSize(std::span<const std::uint8_t> Bytes);
inline constexpr std::size_t MaxQuotedChars(std::size_t Bytes) { return 2 + 4 * Bytes; }
// Bytes between single quotes: \\ \' \r \n \t, \xNN for any other byte
// outside printable ASCII; never a line end. Returns the text's end.
char* QuotedTo(char* Out, std::span<const std::uint8_t> Bytes);

struct TUnquoted {
  std::size_t Used = 0;    // characters read, quotes included; 0 when Text does not hold a quoted text
  std::size_t Count = 0;   // bytes written
  std::string_view Error;  // what was wrong, when Used is 0
};
// Reads a quoted text at the start of Text into Into, which has room for
// the text's length in bytes.
TUnquoted ReadQuoted(std::string_view Text, std::uint8_t* Into);

// Upper-case hexadecimal, two digits a byte, no blanks. Returns the end.
char* HexBytesTo(char* Out, std::span<const std::uint8_t> Bytes);
// Reads hexadecimal digits (either case, no blanks) into Into, at most Max
// bytes; the byte count, or -1 when Text is not whole bytes of hexadecimal
// or holds more than Max.
std::ptrdiff_t ReadHexBytes(std::string_view Text, std::uint8_t* Into, std::size_t Max);

// Reads an unsigned decimal of at most Max, no sign or blanks; false when Text is not one.
bool ReadUnsigned(std::string_view Text, std::uint64_t Max, std::uint64_t& V);
// Reads a signed 32-bit decimal.
bool ReadSigned32(std::string_view Text, std::int32_t& V);
// Reads a finite double, as the shortest form writes it.
bool ReadReal(std::string_view Text, double& V);

// The exact listing's own lines.
namespace ExactForm {
// Its first line: what it is, and which form, so that reading back knows it.
inline constexpr std::string_view FirstLine = "GDSII exact listing, form 1";
// After a record's lines when they do not give back its bytes: all of them.
inline constexpr std::string_view RawRecord = "** Raw record ";
// Bytes after the end of the records: in hexadecimal, or a count of zeros.
inline constexpr std::string_view RawBytes = "** Raw bytes ";
inline constexpr std::string_view ZeroBytes = " zero bytes";
inline constexpr std::size_t RawBytesPerLine = 32;
}  // namespace ExactForm
