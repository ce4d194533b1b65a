#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dossupport/DosResult.h"
#include "lister/Chunk.h"
#include "lister/Compressed.h"
#include "lister/ExitStatus.h"
#include "lister/Formatter.h"
#include "lister/GdsInput.h"
#include "lister/Pipeline.h"
#include "platform/Files.h"

// The run of one input: its files, the pipeline that frames the stream,
// formats its chunks on the workers' formatters and writes them in order, the
// decompressor of a compressed input, and the console it reports to.
class TGdsLister {
 public:
  explicit TGdsLister(TTextSink& Console = StdOut());
  TGdsLister(const TGdsLister&) = delete;
  TGdsLister& operator=(const TGdsLister&) = delete;
  virtual ~TGdsLister() { Done(); }

  // Opens InName for reading and, when it opened and OutExt is not empty,
  // creates the listing named by the listing name rule.
  void Init(const char* InName, std::string_view OutExt);
  // Opens InName for reading and, when it opened, creates the listing
  // ListName; "-" stands for standard input and standard output. A listing
  // that would be the input itself is not created (ListIsInput), nor a file
  // that standard output or standard error writes to already when the
  // listing is not that stream, nor standard output when standard error
  // writes to the same file (ListIsConsole), nor one that another run holds
  // (ListLocked). The memory of the run is taken before any of them.
  void Open(const std::string& InName, const std::string& ListName);
  // Creates the listing ListName, with Open's refusals, for a pass that
  // lists Stream, read elsewhere from the input file Input (named InName).
  void OpenListing(const TFileSource& Input, const std::string& InName, const std::string& ListName, TByteSource& Stream);
  // Lists In into List (nullptr: no listing); for tests and the fuzzer.
  void Init(TByteSource& In, TTextSink* List);
  // Closes both files.
  void Done();

  // The pass: frames the stream, formats its chunks on Threads workers and
  // writes them in order. The listing is the same for any number of threads.
  // Returns ExitStatus::Ok, or the status of the stop that ended the pass,
  // whose console lines are written by then; a stop signal n gives
  // ExitStatus::Signalled + n, the listing written out and closed.
  [[nodiscard]] int Run();

  TGdsInput Source;
  std::int64_t BytesRead = 0;
  bool Listing = false;
  TTextSink* ListFile = nullptr;

  TDosResult ListStatus;  // outcome of creating the listing
  std::string ListName;
  bool ListIsInput = false;
  bool ListIsConsole = false;
  bool ListLocked = false;  // another run is writing this listing
  int Threads = DefaultThreads();
  // The exact listing: lengths in user units as stored, reals in their
  // shortest form, every record GDSII defines with its value.
  bool Exact = false;
  std::size_t ChunkRecords = TChunk::MaxRecords;  // fewer make more chunks; for tests

  // The listing goes to a terminal.
  bool ListOnTerminal() const;
  // The input file as opened (for a compressed input: the compressed file).
  const TFileSource& InputFile() const { return InFileStore; }
  // Bytes of the layout read so far (decompressed, for a compressed input),
  // for a progress display on another thread.
  std::int64_t LayoutBytesRead() const;

 private:
  // The writer's part: a chunk's text into the listing, then what ends it.
  // False when the pass ends with this chunk; RunStatus then says how.
  bool WriteChunk(TChunk& C);
  void PrepareRun();
  void CreateListing(const TFileSource& Input, const std::string& InName, const std::string& List);
  // The write failure report; returns the exit status it ends the run with.
  int WriteFailure(TDosResult Code);
  void Say(std::string_view Text) { (void)Console.Write(Text); }

  TTextSink& Console;
  int RunStatus = ExitStatus::Ok;
  TFileSource InFileStore;
  TFileSink ListFileStore;
  bool WroteLine = false;
  std::unique_ptr<TPipeline> Pipeline;
  std::unique_ptr<TGzipSource> Gzip;  // the decompressor of a compressed input
  std::unique_ptr<std::uint8_t[]> InputRing;  // the framing pass's, TFramer::RingBytes
  std::atomic<bool> Compressed{false};  // Gzip is the stream being read
  std::vector<std::unique_ptr<TFormatter>> Workers;  // one formatter per thread
};
