#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dossupport/DosResult.h"
#include "lister/Chunk.h"
#include "reading/Compressed.h"
#include "lister/ExitStatus.h"
#include "lister/Formatter.h"
#include "run/Pipeline.h"
#include "platform/Files.h"

class TFramer;

// How a run is listed; the same for every input of it.
struct TListerSettings {
  int Threads = 0;  // formatting threads at most; 0: DefaultThreads for each input
  // The exact listing: lengths in user units as stored, reals in their
  // shortest form, every record GDSII defines with its value.
  bool Exact = false;
  std::size_t ChunkRecords = TChunk::MaxRecords;  // records a chunk at most; fewer make more chunks
};

// What opening an input and its listing came to.
struct TOpened {
  enum class TKind : std::uint8_t {
    Opened,         // both are open: Run lists the one into the other
    InputError,     // the input could not be opened (Code)
    ListIsInput,    // the listing would be the input itself: not created
    ListIsConsole,  // the listing is where the console is written: not created
    ListLocked,     // another run is writing the listing: left alone
  };
  TKind Kind = TKind::Opened;
  TDosResult Code;  // InputError's
};

// What a pass came to: its exit status (ExitStatus) and the console lines
// it ends with, which the caller writes. A stop signal n gives
// ExitStatus::Signalled + n, the listing written out and closed.
struct TPassResult {
  int Status = ExitStatus::Ok;
  std::string Console;
};

// The runs of a program: each input's files, the pipeline that frames the
// stream, formats its chunks on the workers' formatters and writes them in
// order, and the decompressor of a compressed input. Its memory and threads
// are kept from one input to the next.
class TGdsLister {
 public:
  explicit TGdsLister(TListerSettings Settings = {});
  TGdsLister(const TGdsLister&) = delete;
  TGdsLister& operator=(const TGdsLister&) = delete;
  virtual ~TGdsLister() { Done(); }

  // Opens InName for reading and, when it opened, creates the listing
  // ListName; "-" stands for standard input and standard output. A listing
  // that would be the input itself is not created (ListIsInput), nor a file
  // that standard output or standard error writes to already when the
  // listing is not that stream, nor standard output when standard error
  // writes to the same file (ListIsConsole), nor one that another run holds
  // (ListLocked). The memory the input's pass takes is taken before the
  // listing is created.
  [[nodiscard]] TOpened Open(const std::string& InName, const std::string& ListName);
  // Creates the listing ListName, with Open's refusals, for a pass that
  // lists Stream, read elsewhere from the input file Input (named InName).
  [[nodiscard]] TOpened OpenListing(const TFileSource& Input, const std::string& InName, const std::string& ListName,
                                    TByteSource& Stream);
  // The pass over the input opened (or the stream given) into its listing,
  // which it closes.
  [[nodiscard]] TPassResult Run();
  // The pass over In into List (nullptr: no listing).
  [[nodiscard]] TPassResult Run(TByteSource& In, TTextSink* List);
  // Closes both files.
  void Done();

  // The listing opened goes to a terminal.
  bool ListOnTerminal() const;
  // The input file opened (for a compressed input: the compressed file).
  const TFileSource& InputFile() const { return InFile; }
  // Bytes of the layout read so far (decompressed, for a compressed input),
  // for a progress display on another thread.
  std::int64_t LayoutBytesRead() const;

 private:
  // The memory of a pass on Workers workers (Pipeline::WorkersForInput); a
  // larger input ring takes what Framing has read and not framed.
  void Reserve(int Workers, TFramer* Framing = nullptr);
  // The formatting threads for an input, compressed or not.
  int ThreadsFor(bool Compressed) const { return Settings.Threads > 0 ? Settings.Threads : DefaultThreads(Compressed); }
  // The writer's part: a chunk's text into the listing, then what ends it.
  // False when the pass ends with this chunk; Result then says how.
  bool WriteChunk(TChunk& C);
  // The write failure report; returns the exit status it ends the run with.
  int WriteFailure(TDosResult Code);
  // The listing for Input (named InName), with Open's refusals.
  TOpened CreateListing(const TFileSource& Input, const std::string& InName, const std::string& ListName);

  const TListerSettings Settings;
  TFileSource InFile;
  TFileSink ListFile;
  bool Opened = false;        // ListFile is this input's, and Stream what it lists
  TByteSource* Stream = nullptr;
  TDosResult ListStatus;      // outcome of creating the listing

  // The pass under way.
  TTextSink* List = nullptr;  // its listing; nullptr: none
  TPassResult Result;
  bool WroteLine = false;

  TPipeline Pipeline;
  std::unique_ptr<TGzipSource> Gzip;  // the decompressor of a compressed input
  std::unique_ptr<std::uint8_t[]> InputRing;  // the framing pass's
  std::size_t InputRingBytes = 0;
  std::atomic<bool> Compressed{false};  // Gzip is the stream being read
  std::vector<std::unique_ptr<TFormatter>> Workers;  // one formatter per thread
};
