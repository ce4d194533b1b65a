#include "lister/Framing.h"

#include <cstring>
#include <string>

#include "dossupport/DosErrorText.h"
#include "lister/Formatter.h"
#include "platform/ByteSource.h"

std::size_t TextBound(std::uint8_t Type, std::size_t RecLen, bool Exact) {
  const std::size_t Payload = RecLen >= 4 ? RecLen - 4 : 0;
  constexpr std::size_t Margin = 8 * TFormatter::MaxLevel + 2;  // indentation and CR LF
  // Labels are under 100 characters; a point line is 75 at most: two numbers of 32.
  if (static_cast<TRecType>(Type) == TRecType::Xy) return Margin + 100 + (Margin + 75) * (Payload / 8);
  if (!Exact) return Margin + std::min<std::size_t>(TFormatter::MaxLine, 100 + Payload);
  // A list of words takes up to three characters a byte, and an unsupported
  // record is followed by a line with its bytes.
  return 2 * Margin + std::min<std::size_t>(TFormatter::MaxLine, 100 + 3 * Payload) + 50 + 3 * TFormatter::MaxDumped;
}

void TFramer::Ended(TChunk& C, bool Nil, std::int64_t Position) {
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
  Delivered = static_cast<std::int64_t>(N);
}

TFramer::TMore TFramer::More(TChunk& C, std::size_t Limit) {
  // From a pipe, what is framed goes on before the wait for more.
  if (!C.Empty() && (Avail == Limit || In.Size() < 0)) return TMore::Wait;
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
    Ended(C, Nesting.Level > 0, BytesRead + static_cast<std::int64_t>(Avail - Next));
    return TMore::Ended;
  }
  Avail += R.Count;
  Delivered += static_cast<std::int64_t>(R.Count);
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
  const std::size_t Limit = Next + TChunk::InBytes;
  const std::int64_t Size = In.Size();
  for (;;) {
    if (Nesting.Level == 0) {
      if (Size > 0 && BytesRead >= Size) {
        Ended(C, false, BytesRead);
        return;
      }
      // The stream's bytes before the next record are those of the records
      // framed; a difference would mean a record read and not framed.
      const std::int64_t Position = Delivered - static_cast<std::int64_t>(Avail - Next);
      if (Position != BytesRead && !SynchReported) {
        SynchReported = true;
        C.End.Console.Append("** Out of synch error** ");
        C.End.Console.Append(std::to_string(BytesRead));
        C.End.Console.Append("<>");
        C.End.Console.Append(std::to_string(Position));
        C.End.Console.Append('\n');
        return;
      }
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
      Ended(C, Nesting.Level > 0, BytesRead + 2);
      return;
    }
    if (Len <= 2) {  // a length word of 1 or 2: no record
      BytesRead += static_cast<std::int64_t>(Len);
      Ended(C, true, BytesRead - static_cast<std::int64_t>(Len) + 2);
      return;
    }
    const std::uint8_t Type = Rec[2];
    const std::size_t Bound = TextBound(Type, Len, Exact);
    if (!C.Empty() && (C.Count == MaxRecords || C.OutBound + Bound > TChunk::OutBytes - TFormatter::LineRoom))
      return;
    // The level loop's moves, as the formatting will make them.
    LibraryEnded |= Nesting.Level == 0 && static_cast<TRecType>(Type) == TRecType::EndLib;
    if (const TDispatch* D = Advance(Nesting, Type).Dispatch; D && D->SetsUnits) {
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
