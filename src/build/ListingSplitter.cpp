/*
 * Cuts a listing's text into chunks of whole records that can be turned into bytes independently.
 * Fill does one step: it makes room in the ring, has ReadAhead top it up, checks the first line
 * once, finds the cut with CutAt and hands out a pointer into the ring. Next and Avail bound the
 * bytes not yet handed out, and UserUnit carries the last user unit from chunk to chunk. Fill has
 * to run in the listing's order, after any Preload. Stop puts an error into the chunk and sets
 * Done, after which Fill only marks chunks as last.
 */
#include "build/ListingSplitter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dossupport/DosErrorText.h"
#include "lister/ExitStatus.h"

namespace {

// The length is given because the literal begins with a NUL: a view made from the pointer alone
// would be empty, and every text starts with the empty text.
constexpr std::string_view GdsHeader("\x00\x06\x00\x02", 4);

// A line's start as far as StartsRecord looks at it.
constexpr std::size_t Peek = 64;

// The last line end in [From, To), or nullptr.
const char* LastLineEnd(const char* From, const char* To) {
  while (To > From)
    if (*--To == '\n') return To;
  return nullptr;
}

}  // namespace

void TListingSplitter::Preload(std::span<const std::uint8_t> Bytes) {
  std::memcpy(Ring + Avail, Bytes.data(), Bytes.size());
  Avail += Bytes.size();
  // Counted here too, since CheckEnd is given the total of bytes and not just those ReadAhead
  // read.
  Delivered += static_cast<std::int64_t>(Bytes.size());
}

void TListingSplitter::Stop(TChunk& C, int Status, std::size_t Line, std::string_view Text) {
  C.InUsed = 0;
  C.Count = Line;
  C.End.Last = true;
  C.End.Status = Status;
  C.End.Console.Append(Text);
  Done = true;
}

bool TListingSplitter::ReadAhead(TChunk& C) {
  // Stays within the ring because Fill has moved the rest to the front whenever fewer than
  // MaxRecordText bytes were left after Next.
  const std::size_t Limit = Next + MaxRecordText;
  while (!Eof && Avail < Limit) {
    const TReadResult R = In.Read({Ring + Avail, Limit - Avail});
    if (!R.Result.Ok()) {
      Stop(C, ExitStatus::InputError, 0, CodeReport(" ** Input file error : ", R.Result.Code));
      return false;
    }
    if (R.Count == 0) {
      Eof = true;
      // A damaged compressed listing is reported where it stopped.
      const TEndCheck Check = In.CheckEnd(Delivered);
      if (!Check.Damage.empty()) {
        Stop(C, ExitStatus::NilRecord, 0, Check.Damage);
        return false;
      }
      if (!Check.Read.Ok()) {
        Stop(C, ExitStatus::InputError, 0, CodeReport(" ** Input file error : ", Check.Read.Code));
        return false;
      }
      break;
    }
    Avail += R.Count;
    Delivered += static_cast<std::int64_t>(R.Count);
  }
  return true;
}

bool TListingSplitter::CheckFirstLine(TChunk& C) {
  const char* const P = reinterpret_cast<const char*>(Ring + Next);
  const std::string_view Have(P, Avail - Next);
  const std::size_t Nl = Have.find('\n');
  std::string_view Line = Have.substr(0, Nl);
  if (Line.ends_with('\r')) Line.remove_suffix(1);
  if (Line == ExactForm::FirstLine) {
    Next += Nl == std::string_view::npos ? Have.size() : Nl + 1;
    return true;
  }
  TShortText<300> Report(" ** ");
  Report.Append(Name);
  if (Have.starts_with(GdsHeader)) {
    Report.Append(" is a GDSII file, not a listing\n");
    Stop(C, ExitStatus::InputError, 0, Report);
    return false;
  }
  // A listing made without -e, or before listings read back: a line of
  // records, but not the exact form's first line.
  double User;
  if (!Line.empty() && (UserUnitOfLine(Line, User) || Line.starts_with("GDS version : ") ||
                        Line.starts_with("Begin library...") || Line.starts_with("** Unsupported token $"))) {
    Report.Append(
        " is not an exact listing: only one made with -e (--exact) gives its layout back; the default listing "
        "rounds coordinates and leaves records out\n");
    Stop(C, ExitStatus::InputError, 0, Report);
    return false;
  }
  Report.Append(":1: expected '");
  TShortText<300>& Text = Report;
  Text.Append(ExactForm::FirstLine);
  Text.Append("', the exact listing's first line, found ");
  char Buf[MaxQuotedChars(60)];
  const std::string_view Part = Line.substr(0, 60);
  Text.Append({Buf, static_cast<std::size_t>(
                        QuotedTo(Buf, {reinterpret_cast<const std::uint8_t*>(Part.data()), Part.size()}) - Buf)});
  if (Line.size() > 60) Text.Append("...");
  Text.Append('\n');
  Stop(C, ExitStatus::NilRecord, 0, Text);
  return false;
}

bool TListingSplitter::StartsRecord(std::size_t At) const {
  const char* const P = reinterpret_cast<const char*>(Ring + At);
  std::string_view Line(P, std::min(Avail - At, Peek));
  Line = Line.substr(0, Line.find('\n'));
  std::size_t I = 0;
  while (I < Line.size() && Line[I] == ' ') ++I;
  if (I == Line.size() || Line[I] == '\r') return false;  // a blank line goes with the record before it
  return !ContinuesRecord(Line);
}

std::size_t TListingSplitter::CutAt() const {
  const char* const Base = reinterpret_cast<const char*>(Ring);
  // Backwards from the target: the last line start that starts a record.
  const std::size_t Target = std::min(Next + ChunkText, Avail);
  for (std::size_t End = Target; End > Next;) {
    const char* Nl = LastLineEnd(Base + Next, Base + End);
    if (!Nl) break;
    const auto At = static_cast<std::size_t>(Nl - Base) + 1;
    // StartsRecord may look past the target, as far as Avail, so a line that the target cuts in
    // two is still judged by its beginning.
    if (StartsRecord(At)) return At;
    End = At - 1;
  }
  // One record longer than the target: up to its end.
  const std::size_t Limit = std::min(Next + MaxRecordText, Avail);
  for (std::size_t From = Next; From < Limit;) {
    const void* Nl = std::memchr(Base + From, '\n', Limit - From);
    if (!Nl) break;
    const auto At = static_cast<std::size_t>(static_cast<const char*>(Nl) - Base) + 1;
    // At Avail the following line is not in the ring, so nothing tells yet whether it goes on this
    // record.
    if (At < Avail && StartsRecord(At)) return At;
    From = At;
  }
  // A cut lies at least one byte past Next, which leaves 0 free to mean that none was found.
  return 0;
}

void TListingSplitter::NoteUnits(std::size_t From, std::size_t To) {
  constexpr std::string_view Label = "Units (user) = ";
  const std::string_view Text(reinterpret_cast<const char*>(Ring + From), To - From);
  for (std::size_t At = Text.find(Label); At != std::string_view::npos; At = Text.find(Label, At + 1)) {
    // Only at a line's start, after blanks.
    std::size_t Start = At;
    while (Start > 0 && Text[Start - 1] == ' ') --Start;
    if (Start > 0 && Text[Start - 1] != '\n') continue;
    double User;
    // The same rule as ScaleAfter in the reader: after units of 0.001 and then 0, the next chunk
    // still starts with 0.001.
    if (UserUnitOfLine(Text.substr(At, Text.find('\n', At) - At), User) && User != 0) UserUnit = User;
  }
}

void TListingSplitter::Fill(TChunk& C) {
  // A longest record might not fit behind Next, so the rest goes to the front. This relies on the
  // chunks that lay there being written already, which the order of refilling and the spare room
  // in RingBytes provide.
  if (Next + MaxRecordText > RingBytes) {
    std::memmove(Ring, Ring + Next, Avail - Next);
    Avail -= Next;
    Next = 0;
  }
  C.Clear(Ring + Next, TNesting{}, 1.0, UserUnit);
  if (Done) {
    C.End.Last = true;
    return;
  }
  if (!ReadAhead(C)) return;
  if (First) {
    First = false;
    if (!CheckFirstLine(C)) return;
    // Clear was given the place of the listing's first line; the records begin after it.
    C.In = Ring + Next;
  }
  std::size_t Cut = Avail;
  if (!Eof || Avail - Next > ChunkText) {
    Cut = CutAt();
    if (Cut == 0) {
      // When all the text is read and fits MaxRecordText, finding no cut means that the rest is
      // one record, ended by the data and not by a next record.
      if (!Eof || Avail - Next > MaxRecordText) {
        TShortText<100> Text("expected a record of at most ");
        Text.Append(std::to_string(MaxRecordText));
        Text.Append(" characters of lines, found more");
        Stop(C, ExitStatus::NilRecord, 1, Text);
        return;
      }
      Cut = Avail;
    }
  }
  // Comes after Clear has given C the old UserUnit: a UNITS line in this chunk sets the start
  // scale of later chunks, while the reader meets it by itself in this one.
  NoteUnits(Next, Cut);
  C.InUsed = Cut - Next;
  Next = Cut;
  if (Eof && Next == Avail) {
    C.End.Last = true;
    Done = true;
  }
}
