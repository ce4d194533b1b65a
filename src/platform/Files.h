#pragma once
#include <cstdint>
#include <string>

#include "platform/ByteSource.h"
#include "platform/TextSink.h"

// DOS code for the errno of a failed open or create of Path.
TDosResult DosFromErrno(int Err, const char* Path);

// The GDSII input: opened for reading only, never written.
class TFileSource final : public TByteSource {
 public:
  TFileSource() = default;
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;
  ~TFileSource() override { Close(); }

  [[nodiscard]] TDosResult Open(const char* Path);
  void Close();
  bool IsOpen() const { return Fd >= 0; }
  // True when Path names this very file (same device and inode), whatever its spelling.
  bool IsSameFile(const char* Path) const;

  TReadResult Read(std::span<std::uint8_t> Into) override;
  TDosResult Rewind() override;
  std::int64_t Size() const override { return KnownSize; }

 private:
  int Fd = -1;
  std::int64_t KnownSize = -1;
  std::uint64_t Dev = 0, Ino = 0;
};

// A listing file: created or truncated, every write handed to the system at once.
class TFileSink final : public TTextSink {
 public:
  TFileSink() = default;
  TFileSink(const TFileSink&) = delete;
  TFileSink& operator=(const TFileSink&) = delete;
  ~TFileSink() override { Close(); }

  [[nodiscard]] TDosResult Create(const char* Path);
  void Close();
  TDosResult Write(std::string_view Text) override;

 private:
  int Fd = -1;
};

// Standard output, unbuffered.
TTextSink& StdOut();
