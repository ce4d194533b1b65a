#pragma once
// The structure index of a layout, from a first pass over its records: for
// each structure its name, where its records lie (BGNSTR through ENDSTR) and
// the names it references (SNAME of its SREF and AREF elements). It grows
// with the structures and the names referenced, never with the elements.
//
//   TLayoutIndex Index;
//   TIndexer Indexer(Index);
//   for (TNext N; (N = Reader.Next(R)) == TNext::Record;)
//     if (!Indexer.Add(R)) break;            // Indexer.Current(): R's structure
//   Indexer.Finish(Reader.Fault());          // or IndexLayout(Reader, Index)
//   if (Index.Fault) ... Index.Fault.Text
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "layout/RecordReader.h"

// Bytes [Offset, Offset + Length) of the stream.
struct TByteRange {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
};

struct TStructureEntry {
  std::string Name;          // of its first STRNAME (trailing NULs removed); empty when it has none
  std::uint32_t Occurrence = 0;  // 0 for the first structure of its name in the file, 1 for the next ...
  TByteRange Records;        // BGNSTR through ENDSTR
  std::vector<std::uint32_t> Refs;  // into TLayoutIndex::Names, each name once, in order of first use
};

struct TLayoutIndex {
  std::vector<TStructureEntry> Structures;  // in the file's order
  std::vector<std::string> Names;           // the names referenced, each once
  // The library's own records (all outside structures: HEADER, BGNLIB,
  // LIBNAME, UNITS, ..., ENDLIB), as runs of adjacent records in file order.
  std::vector<TByteRange> Library;
  std::int64_t End = 0;  // past the last record
  TStreamFault Fault;    // the first fault of the stream or of its nesting

  // The structure Name's Occurrence-th entry; -1 when there is none.
  std::int64_t Find(std::string_view Name, std::uint32_t Occurrence = 0) const;
};

class TIndexer {
 public:
  // Names false: only the structures' places are noted, not their names,
  // occurrences and references (those stay empty).
  explicit TIndexer(TLayoutIndex& Into, bool Names = true);
  TIndexer(const TIndexer&) = delete;
  TIndexer& operator=(const TIndexer&) = delete;

  // Notes R. False when it breaks the nesting (a BGNSTR inside a structure,
  // an ENDSTR outside one, an ENDLIB inside one): Into.Fault says so.
  bool Add(const TRecord& R);
  // The structure the last record added belongs to (its BGNSTR and ENDSTR
  // included); -1 for a library record.
  std::int64_t Current() const { return Last; }
  // Notes a whole structure that another indexer found in a part of the
  // stream (its entry, with Refs into RefNames), as if its records had been
  // added here; what lies before it must have been added already.
  void AddStructure(const TStructureEntry& S, std::span<const std::string> RefNames);
  bool InsideStructure() const { return InStructure; }
  // Inside an SREF or AREF element: its ENDEL matters.
  bool InReference() const { return InRef; }
  // After the last record: the reader's fault, if any; else a structure left
  // open or a library without ENDLIB is the fault.
  void Finish(const TStreamFault& ReaderFault);

 private:
  struct THash {
    using is_transparent = void;
    std::size_t operator()(std::string_view S) const { return std::hash<std::string_view>{}(S); }
  };
  using TNameMap = std::unordered_map<std::string, std::uint32_t, THash, std::equal_to<>>;
  bool Broken(const TRecord& R, std::string_view What);
  void NoteRef(std::string_view Name);

  TLayoutIndex& Into;
  TNameMap RefIds;        // name -> index in Into.Names
  TNameMap Occurrences;   // structure name -> structures of that name so far
  std::vector<std::int64_t> LastUser;  // per name: the structure that referenced it last
  bool InStructure = false;
  std::int64_t Last = -1;  // Current()
  bool Named = false;
  bool InRef = false;      // inside an SREF or AREF element
  bool LibraryEnded = false;
  bool Names;
};

// The first pass alone: reads to the end and fills Into; returns Into.Fault.
const TStreamFault& IndexLayout(TRecordReader& Reader, TLayoutIndex& Into);
