#pragma once
// The framing pass: reads the record stream in order and cuts it into chunks
// whose records carry everything their lines depend on (level, context, the
// coordinate scale at the chunk's start), so that chunks can be formatted
// anywhere and in any order. It is the level loop without the formatting.
#include <algorithm>
#include <cstdint>

#include "lister/Chunk.h"
#include "lister/GdsInput.h"

class TFramer {
 public:
  // Exact: the chunks are sized for the exact form's lines.
  explicit TFramer(TGdsInput& Source, std::size_t MaxRecords = TChunk::MaxRecords, bool Exact = false)
      : Source(Source), MaxRecords(std::clamp<std::size_t>(MaxRecords, 1, TChunk::MaxRecords)), Exact(Exact) {}

  // Fills C with the next records, up to a full chunk, an event or the end.
  // Once a chunk ends the pass (End.Last), nothing more is framed.
  void Fill(TChunk& C);

  std::int64_t BytesRead = 0;  // length words of the records framed so far

 private:
  bool Take(TChunk& C);  // puts the record read into C; false when it does not fit
  // The pass ends after C: with the NIL report when Nil, and with the report of
  // a damaged stream before it.
  void Ended(TChunk& C, bool Nil);

  TGdsInput& Source;
  std::size_t MaxRecords;
  std::uint8_t* RecBuf = nullptr;  // the record read and not yet framed
  std::uint16_t RecLen = 0;
  bool Pending = false;
  bool SynchChecked = false;  // the position was checked before the pending read
  bool LibraryEnded = false;  // an ENDLIB record was framed at the top level
  bool Exact;
  double UnitScale = 1.0;
  double UserUnit = 0.0;  // of the last UNITS record whose user unit is not 0
  int Level = 0;
  TContext Open[3] = {TContext::Top, TContext::Top, TContext::Top};  // context of each level
};

// The most text (indentation and line ends included) that the lines of one
// record can take, in the default form or the exact one.
std::size_t TextBound(std::uint8_t Type, std::size_t RecLen, bool Exact);
