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

// A listing file: created or truncated, each write in the file when Write
// returns. On a regular file the text is copied into a shared mapping of a
// bounded window, over disk space reserved ahead in large steps, so a write
// cannot fail later; where mapping or reserving is not possible (pipes,
// devices, a full disk) every write goes to the system at once instead, and a
// failed one is undone. The file is cut to the text's exact length on Close.
class TFileSink final : public TTextSink {
 public:
  TFileSink() = default;
  TFileSink(const TFileSink&) = delete;
  TFileSink& operator=(const TFileSink&) = delete;
  ~TFileSink() override { Close(); }

  [[nodiscard]] TDosResult Create(const char* Path);
  void Close();
  TDosResult Write(std::string_view Text) override;
  std::span<char> Room(std::size_t Min) override;
  void Commit(std::size_t Len) override;
  bool IsMapped() const { return Mapped; }

 private:
  bool MapWindow();
  void Unmap();
  void UseWrites();

  int Fd = -1;
  bool Mapped = false;
  std::int64_t Length = 0;    // listing bytes written
  std::int64_t Reserved = 0;  // file size while mapped
  char* Window = nullptr;
  std::int64_t WinStart = 0;
  std::int64_t WinEnd = 0;
};

// Cuts the open listing to its exact length; for exits that skip Close
// (the run-time error exit, a terminating signal). Async-signal-safe.
void CutOpenListing();

// Standard output, unbuffered.
TTextSink& StdOut();
