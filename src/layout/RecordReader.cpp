#include "layout/RecordReader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dossupport/DosErrorText.h"
#include "gdsii/RecType.h"

TRecordReader::TRecordReader() : Buffer(std::make_unique_for_overwrite<std::uint8_t[]>(BufferBytes)) {}

void TRecordReader::Start(TByteSource& Source, std::int64_t Offset, std::span<const std::uint8_t> Taken) {
  In = &Source;
  Avail = std::min(Taken.size(), BufferBytes);
  if (Avail) std::memcpy(Buffer.get(), Taken.data(), Avail);
  Base = Offset;
  At = 0;
  Eof = AfterLibrary = false;
  Done = TNext::Record;
  Why = TStreamFault{};
}

bool TRecordReader::Fill(std::size_t Need) {
  if (Avail - At >= Need) return true;
  if (At > 0) {
    std::memmove(Buffer.get(), Buffer.get() + At, Avail - At);
    Base += static_cast<std::int64_t>(At);
    Avail -= At;
    At = 0;
  }
  while (Avail < Need && !Eof) {
    const TReadResult R = In->Read({Buffer.get() + Avail, BufferBytes - Avail});
    if (!R.Result.Ok()) {
      Eof = true;
      (void)Fail(Position() + static_cast<std::int64_t>(Avail - At), "Input file error : ",
                 std::to_string(R.Result.Code) + " (" + std::string(DosErrorText(R.Result.Code)) + ")");
      return false;
    }
    if (R.Count == 0) Eof = true;
    Avail += R.Count;
  }
  return Avail >= Need;
}

TNext TRecordReader::Fail(std::int64_t Offset, std::string_view Text, std::string_view More) {
  if (!Why) {
    Why.Offset = Offset;
    Why.Text.Append(Text);
    Why.Text.Append(More);
  }
  Done = TNext::Fault;
  return Done;
}

TNext TRecordReader::SkipPadding() {
  for (;;) {
    while (At < Avail && Buffer[At] == 0) ++At;
    if (At < Avail) {
      return Fail(Position(), AfterLibrary ? "Data after the end of the library at byte "
                                           : "Data after a record length of 0 at byte ",
                  std::to_string(Position()));
    }
    if (!Fill(1)) return Why ? TNext::Fault : (Done = TNext::End);
  }
}

TNext TRecordReader::Next(TRecord& R) {
  if (Done != TNext::Record) return Done;
  if (AfterLibrary) return SkipPadding();
  if (!Fill(2)) {
    if (Why) return TNext::Fault;
    if (Avail == At) return Done = TNext::End;
    return Fail(Position(), "Record cut by the end of the data at byte ", std::to_string(Position()));
  }
  const std::uint8_t* Head = Buffer.get() + At;
  const std::uint16_t Len = static_cast<std::uint16_t>(Head[0] << 8 | Head[1]);
  if (Len == 0) return SkipPadding();
  if (Len < 4)
    return Fail(Position(), "Record length " + std::to_string(Len) + " (below 4) at byte ", std::to_string(Position()));
  if (!Fill(Len)) {
    if (Why) return TNext::Fault;
    return Fail(Position(), "Record cut by the end of the data at byte ", std::to_string(Position()));
  }
  Head = Buffer.get() + At;
  R.Offset = Position();
  R.Length = Len;
  R.Type = Head[2];
  R.DataType = Head[3];
  R.Payload = {Head + 4, Len - 4u};
  R.Bytes = {Head, Len};
  At += Len;
  if (R.Type == static_cast<std::uint8_t>(TRecType::EndLib)) AfterLibrary = true;
  return TNext::Record;
}
