#pragma once
// Reading an exact listing back: the lines of a chunk, whole records, into
// the GDSII bytes they stand for. A worker thread holds one reader.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "format/ExactText.h"
#include "format/ShortText.h"
#include "lister/Chunk.h"

// How a record's value is written after its label.
enum class TField : std::uint8_t {
  Bare,     // the label alone
  Word,     // a 16-bit value, unsigned decimal
  HexWord,  // a 16-bit value, four hexadecimal digits
  Long,     // a 32-bit value, signed decimal
  Length,   // a 32-bit length, in user units
  String,   // the payload between quotes
  Names,    // fields of 44 bytes, each between quotes, joined by ", "
  Words,    // every 16-bit value, joined by blanks
  ColRow,   // two 16-bit values, joined by a blank
  Real,     // one real, in its shortest form
  Units,    // two reals: user units, then meters
  Dates,    // two dates of six words, the second after Second
  Xy,       // a point, or a vertex count followed by the vertex lines
};

// A record's labelled line: the label, what follows it, the record type.
struct TLabel {
  std::string_view Text;
  TField Field;
  std::uint8_t Type;
  std::string_view Second = {};  // Dates: the text between the two dates
};
std::span<const TLabel> ExactLabels();

// What the reader puts into a chunk's output: runs of bytes, each after a
// header word giving its length, and runs of zero bytes, a header word alone
// with ZeroRun set.
namespace BuildOut {
inline constexpr std::uint64_t ZeroRun = std::uint64_t{1} << 63;
inline constexpr std::size_t Header = 8;
}  // namespace BuildOut

// The listing's text a chunk takes: up to Target bytes of whole records, or
// one record of up to MaxRecordText. The output of a chunk fits its buffer:
// no line gives more than 1.5 bytes a character, and a chunk of one record
// gives at most 65535 bytes.
inline constexpr std::size_t ChunkText = 512 * 1024;
inline constexpr std::size_t MaxRecordText = 1280 * 1024;
static_assert(ChunkText * 3 / 2 + ChunkText / 4 < TChunk::OutBytes);

// True when Line (indentation included, no line end) goes on the record of
// the lines before it: a vertex line or a raw record line.
bool ContinuesRecord(std::string_view Line);
// The user unit of a UNITS line (indentation included), when Line is one and
// it reads.
bool UserUnitOfLine(std::string_view Line, double& User);
// The scale of lengths after a UNITS record of user unit User over Old:
// a user unit of 0 leaves it.
inline TLengthScale ScaleAfter(const TLengthScale& Old, double User) {
  return User != 0 ? LengthScaleOf(User) : Old;
}

class TRecordReader {
 public:
  // Reads the lines of C (C.In, C.InUsed bytes; the first starts a record)
  // with the lengths' scale of C.StartUser. C.Count becomes the number of
  // lines read; at the first line that cannot be read the chunk ends there:
  // C.Count is that line's number in the chunk, C.End.Status 2 and
  // C.End.Console what was expected and what was found.
  void ReadChunk(TChunk& C);

 private:
  bool ReadLine(std::string_view Line);
  bool StartRecord(std::string_view Line);
  bool FinishRecord();
  bool ReadValue(const TLabel& L, std::string_view Value);
  bool Vertex(std::string_view Line);
  bool RawRecord(std::string_view Hex);
  bool Append(const void* Bytes, std::size_t N);
  bool AppendZeros(std::uint64_t N);
  void OpenRun();
  void CloseRun();
  // A line that cannot be read: what was expected, and what was found
  // (a text of the line, shown between quotes, or a description).
  bool Fail(std::string_view Expected, std::string_view Found, bool Quote = true);
  // A record's line that cannot be read stops the build only when no raw
  // line follows: noted here until the record ends.
  bool Defer(std::string_view Expected, std::string_view Found);

  TChunk* C = nullptr;
  std::uint8_t* Out = nullptr;
  std::size_t OutAt = 0, OutCap = 0;
  std::size_t RunHeader = 0;  // where the open run's header stands
  TLengthScale Scale;
  std::size_t LineNo = 0;

  // The record being read.
  bool InRecord = false;
  bool RawSeen = false;
  std::size_t RecStart = 0;
  std::size_t RecLine = 0;  // its first line
  int VerticesExpected = -1;  // the count line's number, -1 when there are no vertex lines
  int Vertices = 0;
  std::size_t CountLine = 0;
  std::size_t DeferredLine = 0;  // 0: none
  TShortText<300> Deferred;
};
