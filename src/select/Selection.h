#pragma once
// A selection of a layout: some of its structures, some of its layers. It is
// a stream of records that is itself a GDSII library, read by the lister (or
// the summary) as it reads a file: the library's own records always, the
// structures chosen, and in them every element but those on layers not chosen
// (references and the structure's own records stay).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/LayoutFile.h"
#include "layout/RecordReader.h"
#include "layout/StructureIndex.h"
#include "platform/ByteSource.h"
#include "select/LayerSet.h"

struct TSelectOptions {
  std::vector<std::string> Cells;  // names or shell patterns; none: every structure
  bool Only = false;               // the named ones without what they reference
  TLayerSet Layers;                // empty: every layer
  int Threads = 0;                 // of the pass that finds the structures (see TFirstPassWay)
  bool Any() const { return !Cells.empty() || !Layers.Empty(); }
};

// The structures of Index that Cells names, and unless Only every structure
// they reference, directly or through others; each once, however often it is
// reached. A structure of a name defined twice is taken with both.
struct TChosen {
  std::vector<bool> Keep;                // per structure of the index
  std::vector<std::string> Unmatched;    // patterns that match no structure
  std::vector<std::string> Cycles;       // structures reached again from below themselves, each once
};
TChosen ChooseStructures(const TLayoutIndex& Index, const std::vector<std::string>& Cells, bool Only);

// The selected stream. Memory: the record reader's buffer, one element held
// back until its layer is known, and one record's worth of output.
class TSelectionSource final : public TByteSource {
 public:
  // Every structure of the layout whose first pass Reader is on, element by
  // element (only layers select).
  TSelectionSource(TLayoutFile& File, TRecordReader& Reader, const TLayerSet& Layers);
  // The chosen structures of Index, read again from File (cells select).
  TSelectionSource(TLayoutFile& File, TRecordReader& Reader, const TLayerSet& Layers, const TLayoutIndex& Index,
                   const std::vector<bool>& Keep);

  TReadResult Read(std::span<std::uint8_t> Into) override;
  std::int64_t Size() const override { return -1; }
  // The chosen structures are read again from a file, which never waits;
  // the layers alone, from the first pass's stream, as it may.
  bool MayStall() const override { return Streaming && File.MayStall(); }
  // Why the layout ended where it did, as a console report: its damage, said
  // once the selection has been read; empty for a whole layout.
  TEndCheck CheckEnd(std::int64_t Consumed) override;

  // The fault that ended the layout's records, known once Read has given its end.
  const TStreamFault& Fault() const { return Why; }

 private:
  enum class TKeep : std::uint8_t { Undecided, Yes, No };
  // Produces the output of the next record into Out; false at the end.
  bool Produce();
  // The next record of the layout's selected ranges; false at their end.
  bool NextRecord(TRecord& R);
  void Take(const TRecord& R);
  void Decide(bool Keep);
  bool OnItsLayer() const;  // the element, as far as its records have said
  void Finish();

  TLayoutFile& File;
  TRecordReader& Reader;
  const TLayerSet& Layers;
  // Cells mode: the ranges to read, in file order.
  std::vector<TByteRange> Ranges;
  std::size_t NextRange = 0;
  std::int64_t RangeEnd = -1;  // -1: reading the first pass to its end
  bool Streaming;

  std::vector<std::uint8_t> Out;  // produced, not yet delivered
  std::size_t OutAt = 0;
  std::vector<std::uint8_t> Held;  // the element whose layer is not known yet
  bool InElement = false;
  TKeep Keep = TKeep::Undecided;
  std::int32_t Layer = -1, Type = -1;  // the element's first LAYER and type record (-1: none yet)
  bool Ended = false;
  TStreamFault Why;
  std::string Report;
  TDosResult ReadFailure;
};

// Whether a fault ends a layout that is whole as a listing sees it: bytes
// after the end of the library are not read by a listing.
bool IsAfterLibrary(const TStreamFault& F);
// Whether a fault is a failed read (the listing reports those as an input error).
bool IsReadFailure(const TStreamFault& F);
