#pragma once
// Reading exact listings back into GDSII: the listing split into chunks of
// whole records, read on every worker and written in order, as the listing
// engine runs in reverse. Memory is bounded whatever the size.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "build/ListingReader.h"
#include "dossupport/DosResult.h"
#include "reading/Compressed.h"
#include "run/Pipeline.h"
#include "platform/ByteSource.h"
#include "platform/OutputFile.h"
#include "platform/TextSink.h"

class TGdsBuilder {
 public:
  // Takes the memory of every chunk at once.
  explicit TGdsBuilder(int Threads);
  TGdsBuilder(const TGdsBuilder&) = delete;
  TGdsBuilder& operator=(const TGdsBuilder&) = delete;

  // Reads the exact listing In (plain or gzip-compressed), named Name in
  // reports, and writes its GDSII bytes to Out. Returns ExitStatus::Ok, or
  // the status of what stopped it, whose console lines are written to
  // Console by then (" ** " and the name, or the name and the listing's
  // line, and what was wrong); a stop signal n gives ExitStatus::Signalled +
  // n. Out may hold a part of the bytes then: the caller throws it away.
  // The caller arms the stop (Signals.h) for as long as Out stands.
  [[nodiscard]] int Build(TByteSource& In, std::string_view Name, TByteSink& Out, TTextSink& Console);

 private:
  bool WriteChunk(TChunk& C);
  // A chunk's bytes as read so far, or its report; false when it stops the build.
  bool WriteRead(TChunk& C);

  int Workers;
  TPipeline Pipeline;
  std::vector<TListingReader> Readers;
  TListingReader Rest;  // the writer's, for what a full chunk left
  std::unique_ptr<std::uint8_t[]> Ring;
  TGzipSource Gzip;
  // The run being built.
  std::string_view Name;
  TByteSink* Out = nullptr;
  TTextSink* Console = nullptr;
  int Status = 0;
  std::uint64_t Lines = 0;  // lines of the listing before the next chunk
};

// Builds the GDSII file OutName from the exact listing InName ("-": standard
// input, standard output), reporting to Console as a run of the program
// does (its failures alone when Quiet). An OutName that names an existing
// file is refused unless Replace.
[[nodiscard]] int BuildGdsFile(TGdsBuilder& Builder, const std::string& InName, const std::string& OutName,
                               bool Replace, bool Quiet, TTextSink& Console);

// The output's name for a listing: its name with the extension gds, after a
// final ".gz".
std::string GdsNameOf(const std::string& ListingName);
