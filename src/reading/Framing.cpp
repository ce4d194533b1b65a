#include "reading/Framing.h"

#include <cstring>

#include "dossupport/DosErrorText.h"
#include "lister/ExitStatus.h"
#include "lister/Formatter.h"
#include "lister/Grammar.h"
#include "platform/ByteSource.h"

void TFramer::Ended(TChunk& C, bool Nil, std::int64_t Position, std::int64_t TailFrom) {
  if (Exact && !InTail) {
    // Nothing of the file is left out: its bytes after the records come
    // first, in chunks of their own, and the pass ends after them.
    InTail = true;
    TailNil = Nil;
    TailEnd = TailFrom;
    return;
  }
  C.End.Last = true;
  // A damaged compressed stream is said first: it is why the records ended.
  const TEndCheck Check = In.CheckEnd(Position);
  const std::string_view Damage = Check.Damage;
  if (!Damage.empty()) {
    C.End.Console.Append(Damage);
    C.End.Status = ExitStatus::NilRecord;
  }
  if (Nil) {
    C.End.Console.Append(
        " ** Unexpected NIL record error in GDS input file\n"
        "    Input file may not be in GDSII format\n");
    C.End.Status = ExitStatus::NilRecord;
  } else if (Damage.empty() && !LibraryEnded && Position > 0) {
    // Data that stops before its library does: a cut copy, or not a layout.
    C.End.Console.Append(
        " ** Unexpected end of GDS input file: no end of library\n"
        "    Input file may be incomplete or not in GDSII format\n");
    C.End.Status = ExitStatus::NilRecord;
  }
  // The check after the records could not read on: reported as any failed read is.
  if (!Check.Read.Ok()) {
    C.End.Console.Append(CodeReport(" ** Input file error : ", Check.Read.Code));
    C.End.Status = ExitStatus::InputError;
  }
}

void TFramer::Preload(std::span<const std::uint8_t> Bytes) {
  const std::size_t N = std::min(Bytes.size(), TChunk::InBytes);
  std::memcpy(Ring, Bytes.data(), N);
  Next = 0;
  Avail = N;
}

void TFramer::MoveTo(std::uint8_t* To, std::size_t Bytes) {
  std::memcpy(To, Ring + Next, Avail - Next);
  Avail -= Next;
  Next = 0;
  Ring = To;
  RingBytes = Bytes;
}

TFramer::TMore TFramer::More(TChunk& C, std::size_t Limit) {
  // From a pipe, what is framed goes on before the wait for more.
  if (!C.Empty() && (Avail == Limit || In.MayStall())) return TMore::Wait;
  const TReadResult R = In.Read({Ring + Avail, Limit - Avail});
  if (!R.Result.Ok()) {
    // Not the end of the data: the input could not be read on.
    C.End.Last = true;
    C.End.Console.Append(CodeReport(" ** Input file error : ", R.Result.Code));
    C.End.Status = ExitStatus::InputError;
    return TMore::Ended;
  }
  if (R.Count == 0) {
    // The stream ends in a record cut short, or at a record's end: inside a
    // structure or an element that is the NIL report.
    Ended(C, Nesting.Level > 0, BytesRead + static_cast<std::int64_t>(Avail - Next), BytesRead);
    return TMore::Ended;
  }
  Avail += R.Count;
  return TMore::Read;
}

void TFramer::Fill(TChunk& C) {
  // A chunk's span lies before the ring's end: near it, what was read and not
  // framed goes back to the ring's start (no chunk in flight holds that room).
  if (Next + TChunk::InBytes > RingBytes) {
    std::memmove(Ring, Ring + Next, Avail - Next);
    Avail -= Next;
    Next = 0;
  }
  C.Clear(Ring + Next, Nesting, UnitScale, UserUnit);
  if (InTail) return FillTail(C);
  const std::size_t Limit = Next + TChunk::InBytes;
  const std::int64_t Size = In.Size();
  for (;;) {
    if (Nesting.Level == 0 && Size > 0 && BytesRead >= Size) {
      Ended(C, false, BytesRead, BytesRead);
      return;
    }
    const std::size_t Have = Avail - Next;
    const std::uint8_t* const Rec = Ring + Next;
    const std::size_t Len = Have >= 2 ? static_cast<std::size_t>(Rec[0] << 8 | Rec[1]) : 0;
    if (Have < 2 || (Len > 2 && Have < Len)) {
      const TMore M = More(C, Limit);
      if (M == TMore::Read) continue;
      return;
    }
    if (Len == 0) {  // the padding after the library, or the end of the records
      Ended(C, Nesting.Level > 0, BytesRead + 2, BytesRead);
      return;
    }
    if (Len <= 2) {  // a length word of 1 or 2: no record
      BytesRead += static_cast<std::int64_t>(Len);
      Ended(C, true, BytesRead - static_cast<std::int64_t>(Len) + 2, BytesRead - static_cast<std::int64_t>(Len));
      return;
    }
    const std::uint8_t Type = Rec[2];
    const TRecordRow* const Row = RowOf(Nesting.Open[Nesting.Level], Type);
    const std::size_t Bound = TextBound(Row, Len, Exact);
    if (!C.Empty() && (C.Count == MaxRecords || C.OutBound + Bound > TChunk::OutLimit(Exact) - TFormatter::LineRoom))
      return;
    // The level loop's moves, as the formatting will make them.
    LibraryEnded |= Nesting.Level == 0 && static_cast<TRecType>(Type) == TRecType::EndLib;
    Step(Nesting, Row);
    if (Row && Row->SetsUnits) {
      const TUnits U = UnitsOf({Rec + 4, Len >= 4 ? Len - 4 : 0});
      UnitScale = UnitScaleAfter(UnitScale, U);
      if (U.User != 0) UserUnit = U.User;
    }
    ++C.Count;
    C.InUsed += Len;
    C.OutBound += Bound;
    Next += Len;
    BytesRead += static_cast<std::int64_t>(Len);
  }
}

void TFramer::FillTail(TChunk& C) {
  C.Tail = true;
  // Whole pieces of TailBytes from the tail's start, however the reads
  // deliver them: the lines of a piece do not depend on them.
  const std::size_t Limit = Next + TailBytes;
  while (!TailRead && Avail < Limit) {
    const TReadResult R = In.Read({Ring + Avail, Limit - Avail});
    if (!R.Result.Ok()) {
      C.End.Last = true;
      C.End.Console.Append(CodeReport(" ** Input file error : ", R.Result.Code));
      C.End.Status = ExitStatus::InputError;
      return;
    }
    TailRead = R.Count == 0;
    Avail += R.Count;
  }
  if (Avail == Next) {  // the end of the data: the pass ends as the records did
    Ended(C, TailNil, TailEnd, TailEnd);
    return;
  }
  C.InUsed = std::min(Avail, Limit) - Next;
  Next += C.InUsed;
  TailEnd += static_cast<std::int64_t>(C.InUsed);
}
