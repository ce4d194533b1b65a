/*
 * Keeps a scratch file that Windows deletes when its handle closes. Write appends at Written and
 * Read continues from ReadAt, each passing its own offset with the call, so the two can alternate
 * without disturbing each other. Seek moves only ReadAt. Create has to succeed before any of them
 * can, and it closes an earlier file first.
 */
#include "platform/TempFile.h"

#include <windows.h>

#include <algorithm>

#include <string>

namespace {
HANDLE H(void* P) { return static_cast<HANDLE>(P); }
}  // namespace

TDosResult TTempFile::Create() {
  Close();
  wchar_t Dir[MAX_PATH + 1];
  const DWORD Len = ::GetTempPathW(MAX_PATH + 1, Dir);
  // A length beyond the buffer is the size needed, and Dir then holds no path.
  if (Len == 0 || Len > MAX_PATH) return {DosCode::PathNotFound};
  // A new name each try; CREATE_NEW refuses one that exists.
  for (unsigned Try = 0; Try < 100; ++Try) {
    const std::wstring Name = std::wstring(Dir) + L"vxlist-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::GetTickCount64() + Try) + L".tmp";
    const HANDLE F = ::CreateFileW(Name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (F != INVALID_HANDLE_VALUE) {
      File = F;
      Written = ReadAt = 0;
      return {};
    }
    // Only a name already taken is worth another try.
    if (::GetLastError() != ERROR_FILE_EXISTS) return {DosCode::AccessDenied};
  }
  return {DosCode::AccessDenied};
}

bool TTempFile::IsOpen() const { return File != nullptr; }

void TTempFile::Close() {
  if (File) ::CloseHandle(H(File));
  File = nullptr;
  Written = ReadAt = 0;
}

namespace {
// Splits the offset into 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
OVERLAPPED At(std::int64_t Offset) {
  OVERLAPPED O{};
  O.Offset = static_cast<DWORD>(Offset);
  O.OffsetHigh = static_cast<DWORD>(Offset >> 32);
  return O;
}
}  // namespace

TDosResult TTempFile::Write(std::span<const std::uint8_t> Bytes) {
  std::size_t Done = 0;
  while (File && Done < Bytes.size()) {
    OVERLAPPED O = At(Written);
    DWORD N = 0;
    // Capped at 1 GiB to fit a DWORD; the loop writes the rest.
    const DWORD Ask = static_cast<DWORD>(std::min<std::size_t>(Bytes.size() - Done, 1 << 30));
    if (!::WriteFile(H(File), Bytes.data() + Done, Ask, &N, &O) || N == 0) return {DosCode::WriteError};
    Done += N;
    Written += N;
  }
  return File ? TDosResult{} : TDosResult{DosCode::WriteError};
}

TDosResult TTempFile::Seek(std::int64_t Offset) {
  // Offset may equal Written: the next Read then returns no bytes.
  if (!File || Offset < 0 || Offset > Written) return {DosCode::ReadFault};
  ReadAt = Offset;
  return {};
}

TReadResult TTempFile::Read(std::span<std::uint8_t> Into) {
  TReadResult R;
  if (!File) {
    R.Result = {DosCode::ReadFault};
    return R;
  }
  OVERLAPPED O = At(ReadAt);
  DWORD N = 0;
  const DWORD Ask = static_cast<DWORD>(std::min<std::size_t>(Into.size(), 1 << 30));
  // A read given an offset at the file's end fails with ERROR_HANDLE_EOF; that counts as success
  // with Count 0.
  if (!::ReadFile(H(File), Into.data(), Ask, &N, &O) && ::GetLastError() != ERROR_HANDLE_EOF) {
    R.Result = {DosCode::ReadFault};
    return R;
  }
  R.Count = N;
  ReadAt += N;
  return R;
}
