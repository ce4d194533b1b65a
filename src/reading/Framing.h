#pragma once
// The framing pass: reads the record stream in order into an input ring and
// cuts it into chunks of whole records, each with the state its first
// record is listed in (the nesting, the coordinate scale), so that chunks can
// be formatted anywhere and in any order. It is the level loop without the
// formatting. Records are framed where they were read: nothing is copied.
#include <algorithm>
#include <cstdint>
#include <span>

#include "lister/Chunk.h"
#include "platform/ByteSource.h"

class TFramer {
 public:
  // The ring that Chunks in flight need, each of up to TChunk::InBytes of
  // records: every chunk in flight, the one being framed and the gap a wrap leaves.
  static constexpr std::size_t RingBytesFor(std::size_t Chunks) { return (Chunks + 2) * TChunk::InBytes; }

  // Ring: RingBytes of memory, RingBytesFor the chunks in flight. Exact: the
  // chunks are sized for the exact form's lines.
  TFramer(TByteSource& In, std::uint8_t* Ring, std::size_t RingBytes, std::size_t MaxRecords = TChunk::MaxRecords,
          bool Exact = false)
      : In(In),
        Ring(Ring),
        RingBytes(RingBytes),
        MaxRecords(std::clamp<std::size_t>(MaxRecords, 1, TChunk::MaxRecords)),
        Exact(Exact) {}

  // The stream's first bytes, read from the source already (to look at them).
  void Preload(std::span<const std::uint8_t> Bytes);
  // Fills C with the next records, up to a full chunk, an event or the end;
  // C may be framed into once the chunk as many before it as the ring holds
  // in flight is written. Once a chunk ends the pass (End.Last), nothing
  // more is framed.
  void Fill(TChunk& C);
  // Goes on in a larger ring (of RingBytes), with no chunk in flight: what
  // was read and not framed moves to its start.
  void MoveTo(std::uint8_t* Ring, std::size_t RingBytes);

  std::int64_t BytesRead = 0;  // length words of the records framed so far

 private:
  enum class TMore { Read, Wait, Ended };
  // Reads on into the chunk's span: Read when bytes came, Wait when the chunk
  // goes on first (a pipe, or a record beyond the span), Ended when the
  // pass ended (C's end says how).
  TMore More(TChunk& C, std::size_t Limit);
  // The pass ends after C: with the NIL report when Nil, and with the report
  // of a damaged stream before it. Position: the stream's bytes consumed. In
  // the exact form the bytes from TailFrom on (the stream's position of the
  // ring's Next) are listed first, to the end of the data.
  void Ended(TChunk& C, bool Nil, std::int64_t Position, std::int64_t TailFrom);
  // The exact form, after the records: the next of the bytes to the end.
  void FillTail(TChunk& C);
  static constexpr std::size_t TailBytes = 128 * 1024;  // of a chunk

  TByteSource& In;
  std::uint8_t* Ring;
  std::size_t RingBytes;
  std::size_t MaxRecords;
  bool Exact;
  std::size_t Next = 0;   // ring offset of the next record
  std::size_t Avail = 0;  // ring offset past the bytes read
  bool LibraryEnded = false;  // an ENDLIB record was framed at the top level
  TNesting Nesting;
  double UnitScale = 1.0;
  double UserUnit = 0.0;  // of the last UNITS record whose user unit is not 0
  bool InTail = false;    // listing the bytes after the records
  bool TailNil = false;   // the records ended with the NIL report
  bool TailRead = false;  // the data has ended
  std::int64_t TailEnd = 0;  // the stream's position past the tail's bytes framed
};
