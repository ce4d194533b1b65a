#pragma once
// The splitting pass of reading a listing back: reads the listing's text in
// order into a ring and cuts it into chunks of whole records, each with the
// user unit its lengths are read in, so that chunks can be read anywhere and
// in any order. The framing pass of the listing engine, for text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "build/ListingReader.h"
#include "lister/Chunk.h"
#include "run/Pipeline.h"
#include "platform/ByteSource.h"

class TListingSplitter {
 public:
  // Chunks in flight at most, each of up to MaxRecordText of text.
  static constexpr std::size_t MaxChunks = TPipeline::MaxRing;
  // Every chunk in flight, the one being cut, and the gap a wrap leaves.
  static constexpr std::size_t RingBytes = (MaxChunks + 2) * MaxRecordText;

  // Ring: RingBytes of memory. Name: the listing's, for reports.
  TListingSplitter(TByteSource& In, std::uint8_t* Ring, std::string_view Name) : In(In), Ring(Ring), Name(Name) {}

  // The listing's first bytes, read from the source already (to look at them).
  void Preload(std::span<const std::uint8_t> Bytes);

  // Fills C with the next records, up to a full chunk or the end; C may be
  // filled once the chunk MaxChunks before it is written. The first chunk
  // checks the listing's first line. A chunk that ends the pass has
  // End.Last; one that stops it End.Status too, with C.Count the number in
  // the chunk of the line it names, or 0 and End.Console the whole report.
  void Fill(TChunk& C);

 private:
  // Reads on until the ring holds MaxRecordText from Next or the data ends;
  // false when a read failed (C's end says so).
  bool ReadAhead(TChunk& C);
  bool CheckFirstLine(TChunk& C);
  // True when a record starts at ring offset At (a line's first byte).
  bool StartsRecord(std::size_t At) const;
  // Where the chunk from Next ends: after the last whole record that ends by
  // Next + ChunkText, else after the first record; 0 when that is too long.
  std::size_t CutAt() const;
  void NoteUnits(std::size_t From, std::size_t To);
  void Stop(TChunk& C, int Status, std::size_t Line, std::string_view Text);

  TByteSource& In;
  std::uint8_t* Ring;
  std::string_view Name;
  std::size_t Next = 0;   // ring offset of the next record's first line
  std::size_t Avail = 0;  // ring offset past the bytes read
  std::int64_t Delivered = 0;
  bool Eof = false;
  bool First = true;
  bool Done = false;
  double UserUnit = 0;  // of the last UNITS line whose user unit is not 0
};
