#include "lister/GdsInput.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t BufferSize = 256 * 1024;
}

void TGdsInput::Reserve() {
  if (Record) return;
  Record = std::make_unique<std::uint8_t[]>(MaxRecord);
  Buffer = std::make_unique_for_overwrite<std::uint8_t[]>(BufferSize);
}

std::size_t TGdsInput::ReadBytes(std::uint8_t* Into, std::size_t Count) {
  std::size_t Done = 0;
  while (Done < Count) {
    if (BufStart == BufEnd) {
      if (!InFile) {
        Status = {DosCode::ReadError};
        break;
      }
      const TReadResult R = InFile->Read({Buffer.get(), BufferSize});
      BufStart = 0;
      BufEnd = R.Count;
      if (R.Count == 0) {
        Status = R.Result.Ok() ? TDosResult{DosCode::ReadError} : R.Result;
        break;
      }
    }
    const std::size_t N = std::min(Count - Done, BufEnd - BufStart);
    std::memcpy(Into + Done, Buffer.get() + BufStart, N);
    BufStart += N;
    Done += N;
  }
  Pos += static_cast<std::int64_t>(Done);
  return Done;
}

void TGdsInput::Preload(std::span<const std::uint8_t> Bytes) {
  std::memcpy(Buffer.get(), Bytes.data(), std::min(Bytes.size(), BufferSize));
  BufStart = 0;
  BufEnd = std::min(Bytes.size(), BufferSize);
  Pos = 0;
}

std::uint16_t TGdsInput::ReadRecord(std::uint8_t*& RecBuf) {
  RecBuf = nullptr;
  Status = {};
  // A whole record in the read-ahead is used where it lies.
  const std::size_t Avail = BufEnd - BufStart;
  if (Avail >= 4) {
    std::uint8_t* const Head = Buffer.get() + BufStart;
    const auto Len = static_cast<std::uint16_t>(Head[0] << 8 | Head[1]);
    if (Len >= 4 && Len <= Avail) {
      BufStart += Len;
      Pos += Len;
      RecBuf = Head + 2;
      return Len;
    }
  }
  std::uint8_t Head[2];
  if (ReadBytes(Head, 2) < 2) return 0;
  const auto Len = static_cast<std::uint16_t>(Head[0] << 8 | Head[1]);
  if (Len <= 2) return Len;
  const std::size_t Body = Len - 2u;
  if (ReadBytes(Record.get(), Body) < Body) return 0;
  // The buffer is Len bytes; its last two carry no file data (for length 3,
  // that includes the data type byte).
  Record[Body] = 0;
  Record[Body + 1] = 0;
  RecBuf = Record.get();
  return Len;
}

bool TGdsInput::AtEnd() const {
  // A size of 0 is not trusted: files under /proc say 0 and hold data. An
  // empty file ends at its first read all the same.
  const std::int64_t Size = InFile ? InFile->Size() : 0;
  return Size > 0 && Pos >= Size;
}
