#pragma once
// The exact-form lines of one structure, or of the library's own records,
// read again from the layout: the lister's formatter lists each record, so
// that every line is known with the record it comes from.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compare/Hash.h"
#include "layout/LayoutFile.h"
#include "layout/StructureIndex.h"
#include "lister/Chunk.h"
#include "lister/Formatter.h"

struct TTextLine {
  std::uint32_t Offset = 0, Length = 0;  // in TStructureText::Text, without the line end
  std::uint64_t Key = 0;                 // a hash of the text
  std::uint32_t Element = 0;             // 0: outside elements, else the element's number from 1
  bool Dated = false;                    // a line of a BGNSTR or BGNLIB record
};

class TStructureText {
 public:
  TStructureText();
  // Lists the records of Ranges from F, as the lister does from a coordinate
  // scale Scale and a user unit User. False when they cannot be read again
  // (Fault says why).
  bool Read(TLayoutFile& F, std::span<const TByteRange> Ranges, double Scale, double User, TStreamFault& Fault);

  std::string_view Line(std::size_t I) const { return {Text.data() + Lines[I].Offset, Lines[I].Length}; }

  std::string Text;
  std::vector<TTextLine> Lines;
  std::vector<THash128> ElementKeys;  // per element, in order: the hash of its records

 private:
  void List(const TRecord& R);

  TFormatter Formatter;
  TChunk Chunk;
  TRecordReader Reader;
  TRecordHasher ElementHash;
  TNesting Nesting;
  double Scale = 1.0, User = 0.0;
  std::uint32_t OpenElement = 0;  // the element being read, 0 when none
};
