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
#include "lister/Grammar.h"

// What the reader puts into a chunk's output: runs of bytes, each after a
// header word giving its length, and runs of zero bytes, a header word alone
// with ZeroRun set.
namespace BuildOut {
inline constexpr std::uint64_t ZeroRun = std::uint64_t{1} << 63;
inline constexpr std::size_t Header = 8;
}  // namespace BuildOut

// The listing's text a chunk takes: up to ChunkText bytes of whole records,
// or one record of up to MaxRecordText. Its lines usually give a fifth of
// their size in bytes; a record is read only where the chunk's output has
// room for the most it can give.
inline constexpr std::size_t ChunkText = 512 * 1024;
inline constexpr std::size_t MaxRecordText = 1280 * 1024;
// Room a line is read into: its own length and a record's most.
inline constexpr std::size_t LineRoom(std::size_t Line) { return Line + 65536 + 64; }
static_assert(LineRoom(MaxRecordText) + 4 * BuildOut::Header < TChunk::OutBytes);

// True when Line (indentation included, no line end) goes on the record of
// the lines before it: a vertex line or a raw record line.
bool ContinuesRecord(std::string_view Line);
// The user unit of a UNITS line (indentation included), when Line is one and
// it reads.
bool UserUnitOfLine(std::string_view Line, double& User);

class TListingReader {
 public:
  // Reads the lines of C (C.In, C.InUsed bytes; the first starts a record)
  // with the lengths' scale of C.StartUser. C.Count becomes the number of
  // lines read; at the first line that cannot be read the chunk ends there:
  // C.Count is that line's number in the chunk, C.End.Status 2 and
  // C.End.Console what was expected and what was found. When the output has
  // no room for the most the next record can give (a chunk of many short
  // lines of empty names), C.In, C.InUsed and C.StartUser say what is left,
  // to be read into the same chunk once its output is written; else
  // C.InUsed is 0.
  void ReadChunk(TChunk& C);

 private:
  bool StartRecord(std::string_view Line);
  bool FinishRecord();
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
  TReverse Reverse;           // the lengths' scale, and what reading a value gives
  double User = 0;            // the user unit of the last UNITS line, 0 when none
  std::size_t LineNo = 0;

  // The record being read.
  bool InRecord = false;
  bool RawSeen = false;
  std::size_t RecStart = 0;
  std::size_t RecLine = 0;    // its first line
  int VerticesExpected = -1;  // -1 when no vertex lines follow
  int Vertices = 0;
  std::size_t CountLine = 0;
  std::size_t DeferredLine = 0;  // 0: none
  TShortText<300> Deferred;
};
