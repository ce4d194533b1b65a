#include "lister/Framing.h"

#include <cstring>
#include <string>

#include "dossupport/DosErrorText.h"
#include "lister/GdsLister.h"

std::size_t TextBound(std::uint8_t Type, std::size_t RecLen, bool Exact) {
  const std::size_t Payload = RecLen >= 4 ? RecLen - 4 : 0;
  constexpr std::size_t Margin = 8 * TGdsLister::MaxLevel + 2;  // indentation and CR LF
  // Labels are under 100 characters; a point line is 75 at most: two numbers of 32.
  if (static_cast<TRecType>(Type) == TRecType::Xy) return Margin + 100 + (Margin + 75) * (Payload / 8);
  if (!Exact) return Margin + std::min<std::size_t>(TGdsLister::MaxLine, 100 + Payload);
  // A list of words takes up to three characters a byte, and an unsupported
  // record is followed by a line with its bytes.
  return 2 * Margin + std::min<std::size_t>(TGdsLister::MaxLine, 100 + 3 * Payload) + 50 + 3 * TGdsLister::MaxDumped;
}

void TFramer::Ended(TChunk& C, bool Nil) {
  C.End.Last = true;
  // A damaged compressed stream is said first: it is why the records ended.
  const std::string_view Damage = Source.InFile ? Source.InFile->Finish(Source.Position()) : std::string_view();
  if (!Damage.empty()) {
    C.End.Console.Append(Damage);
    C.End.Stop = ExitStatus::NilRecord;
  }
  if (Nil) {
    C.End.Console.Append(
        " ** Unexpected NIL record error in GDS input file\n"
        "    Input file may not be in GDSII format\n");
    C.End.Stop = ExitStatus::NilRecord;
  } else if (Damage.empty() && !LibraryEnded && Source.Position() > 0) {
    // Data that stops before its library does: a cut copy, or not a layout.
    C.End.Console.Append(
        " ** Unexpected end of GDS input file: no end of library\n"
        "    Input file may be incomplete or not in GDSII format\n");
    C.End.Stop = ExitStatus::NilRecord;
  }
}

bool TFramer::Take(TChunk& C) {
  const std::uint8_t Type = RecBuf[0];
  const std::size_t Bound = TextBound(Type, RecLen, Exact);
  if (!C.Empty() && (C.Count == MaxRecords || C.InUsed + RecLen > TChunk::InBytes ||
                     C.OutBound + Bound > TChunk::OutBytes - TGdsLister::LineRoom))
    return false;
  // The record as the buffer holds it: RecLen - 2 bytes read, two that carry no file data.
  std::uint8_t* const To = C.In.get() + C.InUsed;
  std::memcpy(To, RecBuf, RecLen - 2u);
  To[RecLen - 2] = To[RecLen - 1] = 0;
  TChunkRecord& R = C.Records[C.Count++];
  R.Offset = static_cast<std::uint32_t>(C.InUsed);
  R.Len = RecLen;
  R.Level = static_cast<std::int8_t>(Level);
  R.Context = Open[Level];
  R.Closing = false;
  C.InUsed += RecLen;
  C.OutBound += Bound;

  // The level loop's moves: a closing record lowers the level, an opening one raises it.
  const TLevelKind& Kind = LevelKindOf(R.Context);
  LibraryEnded |= Level == 0 && static_cast<TRecType>(Type) == TRecType::EndLib;
  if (Level > 0 && static_cast<TRecType>(Type) == Kind.Closing) {
    R.Closing = true;
    --Level;
  } else if (const TDispatch* D = DispatchOf(R.Context, Type)) {
    if (D->SetsUnits) {
      const TUnits U = UnitsOf({To + 2, RecLen >= 4 ? RecLen - 4u : 0u});
      UnitScale = UnitScaleAfter(UnitScale, U);
      if (U.User != 0) UserUnit = U.User;
    }
    if (D->Opens != TContext::Top) Open[++Level] = D->Opens;
  }
  BytesRead += RecLen;
  Pending = false;
  return true;
}

void TFramer::Fill(TChunk& C) {
  C.Clear(UnitScale, UserUnit);
  const bool Pipe = Source.InFile && Source.InFile->Size() < 0;
  for (;;) {
    if (!Pending) {
      if (Level == 0 && !SynchChecked) {
        if (Source.AtEnd()) {
          Ended(C, false);
          return;
        }
        if (Source.Position() != BytesRead) {
          SynchChecked = true;  // the line comes after the lines so far
          C.End.Console.Append("** Out of synch error** ");
          C.End.Console.Append(std::to_string(BytesRead));
          C.End.Console.Append("<>");
          C.End.Console.Append(std::to_string(Source.Position()));
          C.End.Console.Append('\n');
          return;
        }
      }
      // From a pipe, what is framed goes on before the wait for more.
      if (Pipe && !C.Empty() && !Source.HasWholeRecord()) {
        SynchChecked = Level == 0;
        return;
      }
      SynchChecked = false;
      RecLen = Source.ReadRecord(RecBuf);
      if (RecLen == 0 && Source.Status.Code == DosCode::ReadFault) {
        // Not the end of the data: the input could not be read on.
        C.End.Last = true;
        C.End.Console.Append(CodeReport(" ** Input file error : ", Source.Status.Code));
        C.End.Stop = ExitStatus::InputError;
        return;
      }
      if (RecLen == 0) {
        Ended(C, Level > 0);  // inside a structure or an element: the NIL report
        return;
      }
      if (!RecBuf) {  // a length word of 1 or 2
        BytesRead += RecLen;
        Ended(C, true);
        return;
      }
      Pending = true;
    }
    if (!Take(C)) return;
  }
}
