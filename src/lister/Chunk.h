#pragma once
// A chunk: a run of framed records on their way to the listing. The framing
// pass fills it with records and the state each is listed in; a worker
// formats it into its own text; the writer writes that text in chunk order.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "format/ShortText.h"

// The nesting contexts a record is listed in: the top level, a structure, and
// each kind of element.
enum class TContext : std::uint8_t { Top, Structure, Boundary, Path, SRef, ARef, Text, Node, Box };

struct TChunkRecord {
  std::uint32_t Offset;  // of the record's bytes in the chunk, from its type byte on
  std::uint16_t Len;     // its length word
  std::int8_t Level;     // the listing level its lines stand at
  TContext Context;
  bool Closing;  // the closing record of the level it is in
};

// What follows a chunk's lines in the run: nothing more, a console line, or a stop.
struct TChunkEnd {
  TShortText<300> Console;  // console lines, written after the chunk's text
  int Stop = -1;            // exit status of a stop after it; -1 when none
  bool Last = false;        // the pass ends after this chunk
};

class TChunk {
 public:
  // Record bytes of one chunk: more than one record of the maximal length,
  // with the two bytes that follow each buffer.
  static constexpr std::size_t InBytes = 256 * 1024;
  static constexpr std::size_t MaxRecords = 32 * 1024;
  // Listing text of one chunk. The framing pass closes a chunk before the
  // most its records can produce would pass this.
  static constexpr std::size_t OutBytes = 2 * 1024 * 1024;

  TChunk()
      : In(std::make_unique_for_overwrite<std::uint8_t[]>(InBytes)),
        Out(std::make_unique_for_overwrite<char[]>(OutBytes)),
        Records(std::make_unique_for_overwrite<TChunkRecord[]>(MaxRecords)) {}

  void Clear(double Scale, double User) {
    InUsed = 0;
    Count = 0;
    OutBound = 0;
    OutLen = 0;
    StartScale = Scale;
    StartUser = User;
    End = TChunkEnd{};
  }
  bool Empty() const { return Count == 0; }

  std::unique_ptr<std::uint8_t[]> In;
  std::unique_ptr<char[]> Out;
  std::unique_ptr<TChunkRecord[]> Records;
  std::size_t InUsed = 0;
  std::size_t Count = 0;
  std::size_t OutBound = 0;  // the most text the records can produce
  std::size_t OutLen = 0;    // text formatted
  double StartScale = 1.0;   // UnitScale before the first record
  double StartUser = 0.0;    // the user unit of the last UNITS before it, 0 when none
  TChunkEnd End;
};
