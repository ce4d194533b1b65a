#pragma once
#include <cstdint>
#include <span>

#include "platform/ByteSource.h"

// A scratch file of the run, in TMPDIR (Windows: TEMP), else /tmp: created
// anew under a name no other file has, written, then read back from any
// offset. The system removes it when it is closed, and when the process
// ends however it ends (on POSIX it has no name from its creation on).
class TTempFile final : public TByteSource {
 public:
  TTempFile() = default;
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  ~TTempFile() override { Close(); }

  [[nodiscard]] TDosResult Create();
  // Appends Bytes; a full disk gives WriteError.
  [[nodiscard]] TDosResult Write(std::span<const std::uint8_t> Bytes);
  // The next read starts at byte Offset.
  [[nodiscard]] TDosResult Seek(std::int64_t Offset);
  TReadResult Read(std::span<std::uint8_t> Into) override;
  std::int64_t Size() const override { return Written; }
  void Close();
  bool IsOpen() const;

 private:
  std::int64_t Written = 0;
  std::int64_t ReadAt = 0;
#ifdef _WIN32
  void* File = nullptr;  // its HANDLE
#else
  int Fd = -1;
#endif
};
