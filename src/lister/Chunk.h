#pragma once
// A chunk: a run of framed records on their way to the listing. The framing
// pass gives it a run of whole records and the state the first is listed in;
// a worker formats it into its own text; the writer writes that text in
// chunk order.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "format/ShortText.h"

// The nesting contexts a record is listed in: the top level, a structure, and
// each kind of element.
enum class TContext : std::uint8_t { Top, Structure, Boundary, Path, SRef, ARef, Text, Node, Box };

// Where the level loop stands: the level and the context open at each level.
struct TNesting {
  std::int8_t Level = 0;
  TContext Open[3] = {TContext::Top, TContext::Top, TContext::Top};
};

// What follows a chunk's lines in the run: nothing more, a console line, or a stop.
struct TChunkEnd {
  TShortText<300> Console;  // console lines, written after the chunk's text
  int Status = -1;          // exit status of a stop after it; -1 when none
  bool Last = false;        // the pass ends after this chunk
};

class TChunk {
 public:
  // Record bytes of one chunk at most: more than one record of the maximal length.
  static constexpr std::size_t InBytes = 256 * 1024;
  static constexpr std::size_t MaxRecords = 32 * 1024;
  // Listing text of one chunk. The framing pass closes a chunk before the
  // most its records can produce would pass OutLimit.
  static constexpr std::size_t OutBytes = 3 * 1024 * 1024;
  // The exact form's bound lies further above the text its records give, so
  // it is let run further: the chunks of both forms then hold about as much
  // text, and the writer writes both in calls of about the same size (the
  // system's cost of a byte grows as the calls shrink). Pages of Out that are
  // not written to take no memory.
  static constexpr std::size_t OutLimit(bool Exact) { return Exact ? OutBytes : 2 * 1024 * 1024; }

  TChunk() : Out(std::make_unique_for_overwrite<char[]>(OutBytes)) {}

  void Clear(const std::uint8_t* Records, TNesting Nesting, double Scale, double User) {
    In = Records;
    InUsed = 0;
    Count = 0;
    OutBound = 0;
    OutLen = 0;
    Start = Nesting;
    StartScale = Scale;
    StartUser = User;
    End = TChunkEnd{};
    Tail = false;
  }
  bool Empty() const { return Count == 0; }

  // Who writes each field and who reads it. The pipeline's mutex orders the
  // hand-overs: framed (the framing pass is done with it), formatted (the
  // worker is), written (the writer is: the chunk may be framed into again).
  // On the calling thread alone the three run in turn.

  // Written by the framing pass (Clear and Fill); read by the worker that
  // formats it after it is framed, and by the writer after it is formatted.
  // The records as the stream holds them, length words included: InUsed
  // bytes in the framing pass's input ring, which keeps them until the
  // chunk is written.
  const std::uint8_t* In = nullptr;
  std::size_t InUsed = 0;
  std::size_t Count = 0;     // records
  std::size_t OutBound = 0;  // the most text the records can produce
  TNesting Start;            // where the level loop stands before the first record
  double StartScale = 1.0;   // UnitScale before the first record
  double StartUser = 0.0;    // the user unit of the last UNITS before it, 0 when none
  TChunkEnd End;             // read by the framing pass too, before the hand-over
  bool Tail = false;         // the exact form: In holds the bytes after the records, listed as they stand

  // Written by the worker that formats it (OutLen reset by Clear); read by
  // the writer after it is formatted.
  std::size_t OutLen = 0;  // text formatted
  std::unique_ptr<char[]> Out;
};
