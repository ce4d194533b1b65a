#pragma once
// A layout opened for passes that read it more than once: by name ("-" is
// standard input), plain or gzip-compressed. A plain regular file is read
// again where it lies; any other input (a pipe, a compressed stream) is
// copied, decompressed, to a temporary file while the first pass reads it,
// and read again from there. The console says so in one line:
//   " ++ Copying standard input to a temporary file"
//   " ++ Decompressing NAME to a temporary file"
// The temporary file never outlives the run (see TTempFile).
//
//   TLayoutFile F;
//   if (!F.Open(Name, true, Console).Ok()) ...      // the open's DOS code
//   F.StartFirstPass(Reader);  read to End or Fault;  Fault = F.EndFirstPass(Reader);
//   F.StartAt(Reader, Offset)  // a structure again, after the first pass
#include <cstdint>
#include <memory>
#include <string>

#include "layout/RecordReader.h"
#include "reading/Compressed.h"
#include "platform/Files.h"
#include "platform/TempFile.h"
#include "platform/TextSink.h"

class TLayoutFile {
 public:
  TLayoutFile();
  ~TLayoutFile();
  TLayoutFile(const TLayoutFile&) = delete;
  TLayoutFile& operator=(const TLayoutFile&) = delete;

  // Opens Name and looks at its first bytes. ReRead: StartAt will be used,
  // so an input that cannot be read twice is copied. Returns the open's code.
  [[nodiscard]] TDosResult Open(const std::string& Name, bool ReRead, TTextSink& Console);
  void Close();

  // The first pass: Reader reads the layout from its first byte; ReadAhead:
  // on a thread of its own, ahead of the records (stopped by EndFirstPass).
  void StartFirstPass(TRecordReader& Reader, bool ReadAhead = false);
  // The first pass's stream itself, for a pass that reads it its own way
  // (then ending with a reader over the rest, for EndFirstPass): Head are
  // its first bytes, read from it already.
  TByteSource& FirstPassStream(std::span<const std::uint8_t>& Head) {
    Head = {this->Head, HeadLen};
    return *Stream;
  }
  // The input itself when the first pass reads a plain regular file as it
  // lies (no decompression, no copy), for reads at offsets; else nullptr.
  TFileSource* PlainFile() { return !IsCompressed && !Tee && File.Size() >= 0 ? &File : nullptr; }
  // After the first pass reached End or Fault: the fault that ended it, if
  // any, told best: a damaged compressed stream or a failed copy rather
  // than the reader's view of the data cut short.
  TStreamFault EndFirstPass(const TRecordReader& Reader);
  TStreamFault EndFirstPass(TRecordReader& Reader) {
    Reader.Stop();  // the stream is read here on, by this thread alone
    return EndFirstPass(static_cast<const TRecordReader&>(Reader));
  }
  // Reader reads from byte Offset of the layout (decompressed); for an
  // input opened with ReRead, after its first pass.
  [[nodiscard]] TDosResult StartAt(TRecordReader& Reader, std::int64_t Offset);

  // Whether a read of the first pass's stream may wait on a writer (a pipe's).
  bool MayStall() const { return Stream && Stream->MayStall(); }
  bool Compressed() const { return IsCompressed; }
  // The input file as opened (for a compressed input: the compressed file).
  const TFileSource& Input() const { return File; }
  bool Copied() const { return Copy.IsOpen(); }
  // The layout's name as a report shows it: "standard input" for "-".
  const std::string& Shown() const { return ShownName; }

 private:
  class TTee;
  TFileSource File;
  std::unique_ptr<TGzipSource> Gzip;  // taken when a compressed input is opened
  TTempFile Copy;
  std::unique_ptr<TTee> Tee;
  TByteSource* Stream = nullptr;  // the first pass's
  std::uint8_t Head[4];
  std::size_t HeadLen = 0;
  bool IsCompressed = false;
  std::string ShownName;
};
