#include "support/PlainLister.h"

#include <cstring>
#include <memory>
#include <string>

#include "dossupport/DosErrorText.h"
#include "lister/Compressed.h"
#include "lister/GdsLister.h"

namespace {

using T = TRecType;

constexpr std::string_view Nil =
    " ** Unexpected NIL record error in GDS input file\n"
    "    Input file may not be in GDSII format\n";

// The context an element record opens, Top for any other record.
TContext ElementContext(std::uint8_t Type) {
  switch (static_cast<T>(Type)) {
    case T::Boundary: return TContext::Boundary;
    case T::Path: return TContext::Path;
    case T::SRef: return TContext::SRef;
    case T::ARef: return TContext::ARef;
    case T::Text: return TContext::Text;
    case T::Node: return TContext::Node;
    case T::Box: return TContext::Box;
    default: return TContext::Top;
  }
}

class TPlain {
 public:
  TPlain(TByteSource& In, bool Exact) {
    Input.Reserve();
    Input.InFile = &In;
    Formatter.Exact = Exact;
  }

  TListed Run() {
    // A gzip stream is listed as the bytes it holds.
    TByteSource* const Raw = Input.InFile;
    std::uint8_t Head[4];
    std::size_t N = 0;
    for (TReadResult R; N < sizeof Head; N += R.Count)
      if (R = Raw->Read({Head + N, sizeof Head - N}); !R.Result.Ok() || R.Count == 0) break;
    if (IsGzipHeader({Head, N})) {
      Gzip = std::make_unique<TGzipSource>();
      Gzip->Start(*Raw, {Head, N});
      Input.InFile = Gzip.get();
    } else {
      Input.Preload({Head, N});
    }
    TopLevel();
    // The check after the records could not read on.
    if (!Check.Read.Ok()) {
      Out.Console += CodeReport(" ** Input file error : ", Check.Read.Code);
      Out.Stop = ExitStatus::InputError;
    }
    if (Gzip) Gzip->Stop();
    return std::move(Out);
  }

 private:
  // Reads the next record; false when there is none (the pass is over).
  bool Read() {
    RecLen = Input.ReadRecord(RecBuf);
    if (RecLen == 0 && Input.Status.Code == DosCode::ReadFault) {
      Finished = true;  // not an end of the data: nothing to check
      Stop(ExitStatus::InputError, CodeReport(" ** Input file error : ", Input.Status.Code));
      return false;
    }
    if (RecLen > 0 && !RecBuf) {  // a length word of 1 or 2
      Stop(ExitStatus::NilRecord, Nil);
      return false;
    }
    return RecLen > 0;
  }

  // The pass ends with Console's lines, after those of a damaged stream.
  void Stop(int Status, std::string_view Console) {
    Finish();
    Out.Console += Console;
    Out.Stop = Status;
  }

  // The end of the records: a damaged compressed stream says so first.
  void Finish() {
    if (Finished) return;
    Finished = true;
    if (!Gzip) return;
    Check = Gzip->CheckEnd(Input.Position());
    if (Check.Damage.empty()) return;
    Out.Console += Check.Damage;
    Out.Stop = ExitStatus::NilRecord;
  }

  // Lists the current record at Level in Context, as a closing record or not.
  void Format(int Level, TContext Context, bool Closing) {
    if (static_cast<T>(RecBuf[0]) == T::Units && Context == TContext::Top) {
      const TUnits U = UnitsOf({RecBuf + 2, RecLen >= 4 ? RecLen - 4u : 0u});
      NextScale = UnitScaleAfter(Scale, U);
      if (U.User != 0) NextUser = U.User;
    }
    // A chunk of this one record, as the stream holds it, from where this loop stands.
    Record[0] = static_cast<std::uint8_t>(RecLen >> 8);
    Record[1] = static_cast<std::uint8_t>(RecLen);
    std::memcpy(Record.get() + 2, RecBuf, RecLen - 2u);
    TNesting Here;
    Here.Level = static_cast<std::int8_t>(Level);
    Here.Open[Level] = Context;
    Chunk.Clear(Record.get(), Here, Scale, User);
    Chunk.InUsed = RecLen;
    Chunk.Count = 1;
    Formatter.FormatChunk(Chunk);
    // The engine decides by itself whether a record closes its level: this
    // loop's decision must be the one it made.
    if (Closing != IsClosingLine(Level, Context))
      Out.Console += "(the plain loop and the engine disagree on a closing record)\n";
    Out.Listing.append(Chunk.Out.get(), Chunk.OutLen);
    Scale = NextScale;
    User = NextUser;
    if (Chunk.End.Status >= 0) {  // the point list failed
      Out.Console += Chunk.End.Console;
      Out.Stop = Chunk.End.Status;
      Finished = true;
    }
  }

  void TopLevel() {
    for (;;) {
      if (Out.Stop >= 0) return;
      if (Input.AtEnd()) break;
      if (Input.Position() != BytesRead)
        Out.Console += "** Out of synch error** " + std::to_string(BytesRead) + "<>" +
                       std::to_string(Input.Position()) + "\n";
      if (!Read()) break;
      const std::uint8_t Type = RecBuf[0];
      LibraryEnded |= static_cast<T>(Type) == T::EndLib;
      Format(0, TContext::Top, false);
      BytesRead += RecLen;
      if (static_cast<T>(Type) == T::BgnStr && !Nest(1, TContext::Structure, T::EndStr)) return;
    }
    if (Out.Stop >= 0) return;
    Finish();
    if (Out.Stop < 0 && !LibraryEnded && Input.Position() > 0)
      Stop(ExitStatus::NilRecord,
           " ** Unexpected end of GDS input file: no end of library\n"
           "    Input file may be incomplete or not in GDSII format\n");
  }

  // The level loop one level down from an opening record already listed;
  // false when the stream ended inside it.
  bool Nest(int Level, TContext Context, T Closing) {
    for (;;) {
      if (!Read()) {
        if (Out.Stop < 0) Stop(ExitStatus::NilRecord, Nil);
        return false;
      }
      const std::uint8_t Type = RecBuf[0];
      if (static_cast<T>(Type) == Closing) {
        Format(Level, Context, true);
        BytesRead += RecLen;
        return true;
      }
      Format(Level, Context, false);
      BytesRead += RecLen;
      if (Out.Stop >= 0) return false;
      if (Context == TContext::Structure)
        if (const TContext E = ElementContext(Type); E != TContext::Top && !Nest(2, E, T::EndEl)) return false;
    }
  }

  TGdsInput Input;
  std::unique_ptr<TGzipSource> Gzip;
  TEndCheck Check;  // of the compressed stream, once the records have ended
  TFormatter Formatter;
  // Whether the chunk's text is the closing line of Context at Level.
  bool IsClosingLine(int Level, TContext Context) const {
    const std::string_view Line = LevelKindOf(Context).ClosingLine;
    const std::string_view Text(Chunk.Out.get(), Chunk.OutLen);
    const std::size_t Indent = 8 * static_cast<std::size_t>(Level);
    return !Line.empty() && Text.size() == Indent + Line.size() + 2 &&
           Text.find_first_not_of(' ') == Indent && Text.substr(Indent, Line.size()) == Line && Text.ends_with("\r\n");
  }

  TChunk Chunk;
  std::unique_ptr<std::uint8_t[]> Record = std::make_unique<std::uint8_t[]>(TGdsInput::MaxRecord);
  std::uint8_t* RecBuf = nullptr;
  std::uint16_t RecLen = 0;
  std::int64_t BytesRead = 0;
  double Scale = 1.0, NextScale = 1.0, User = 0.0, NextUser = 0.0;
  bool LibraryEnded = false, Finished = false;
  TListed Out;
};

}  // namespace

TListed ListPlain(std::span<const std::uint8_t> Gds, bool Exact) {
  TMemorySource In(Gds);
  TPlain Plain(In, Exact);
  return Plain.Run();
}
