/*
 * Keeps a scratch file as one descriptor with two positions: Written, where the next write goes,
 * and ReadAt, where the next read starts. pwrite and pread leave the descriptor's own offset
 * alone, so writes and reads may alternate. Until Create succeeds, Write, Seek and Read fail.
 */
#include "platform/TempFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

TDosResult TTempFile::Create() {
  Close();
  const char* Dir = std::getenv("TMPDIR");
  std::string Name = Dir && *Dir ? Dir : "/tmp";
  Name += "/vxlist-XXXXXX";
  // mkstemp opens with O_EXCL and mode 0600: no other file, nobody else's.
  const int F = ::mkostemp(Name.data(), O_CLOEXEC);
  if (F < 0) return {errno == ENOSPC ? DosCode::WriteError : DosCode::AccessDenied};
  // Nameless from now on: nothing is left behind, whatever ends the run.
  (void)::unlink(Name.c_str());
  Fd = F;
  Written = ReadAt = 0;
  return {};
}

bool TTempFile::IsOpen() const { return Fd >= 0; }

void TTempFile::Close() {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
  Written = ReadAt = 0;
}

TDosResult TTempFile::Write(std::span<const std::uint8_t> Bytes) {
  std::size_t Done = 0;
  while (Fd >= 0 && Done < Bytes.size()) {
    const ssize_t N = ::pwrite(Fd, Bytes.data() + Done, Bytes.size() - Done, Written);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return {DosCode::WriteError};
    Done += static_cast<std::size_t>(N);
    // Counted per piece, so a later failure keeps what was taken: of 100 bytes, 60 written before
    // the disk fills leave Written 60 higher.
    Written += N;
  }
  return Fd >= 0 ? TDosResult{} : TDosResult{DosCode::WriteError};
}

TDosResult TTempFile::Seek(std::int64_t Offset) {
  // Offset may equal Written: the next read then gives Count 0, the end of the data.
  if (Fd < 0 || Offset < 0 || Offset > Written) return {DosCode::ReadFault};
  ReadAt = Offset;
  return {};
}

TReadResult TTempFile::Read(std::span<std::uint8_t> Into) {
  TReadResult R;
  if (Fd < 0) {
    R.Result = {DosCode::ReadFault};
    return R;
  }
  ssize_t N;
  do {
    N = ::pread(Fd, Into.data(), Into.size(), ReadAt);
  } while (N < 0 && errno == EINTR);
  if (N < 0) {
    R.Result = {DosCode::ReadFault};
  } else {
    R.Count = static_cast<std::size_t>(N);
    ReadAt += N;
  }
  return R;
}
