#include "lister/GdsLister.h"

#include <cstdlib>

#include "dossupport/DosErrorText.h"
#include "driver/Naming.h"
#include "format/Format.h"

void ExitProgram(int Status) { std::_Exit(Status); }

TGdsLister::TGdsLister(TTextSink& Console, TStopFn Stop) : Console(Console), StopFn(Stop) {}

void TGdsLister::Init(const char* InName, std::string_view OutExt) {
  Done();
  Listing = !OutExt.empty();
  Source.Status = InFileStore.Open(InName);
  Source.InFile = &InFileStore;
  if (!Source.Status.Ok() || !Listing) return;
  ListName = ForceExtension(InName, OutExt);
  // Creating the listing truncates it: never when that would destroy the input.
  ListIsInput = ListName == InName || InFileStore.IsSameFile(ListName.c_str());
  if (ListIsInput) return;
  ListStatus = ListFileStore.Create(ListName.c_str());
  ListFile = &ListFileStore;
}

void TGdsLister::Init(TByteSource& In, TTextSink* List) {
  Done();
  Source.InFile = &In;
  Source.Status = {};
  Listing = List != nullptr;
  ListFile = List;
}

void TGdsLister::Done() {
  InFileStore.Close();
  ListFileStore.Close();
  Finished = false;
  Level = 0;
  RecBuf = nullptr;
  RecLen = 0;
  CoordScale = UnitScale = 1.0;
  BytesRead = 0;
  Listing = false;
  ListFile = nullptr;
  ListStatus = {};
  ListName.clear();
  ListIsInput = false;
  WroteLine = false;
  Source.InFile = nullptr;
  Source.Status = {};
}

void TGdsLister::Stop(int Status) {
  ListFileStore.Close();  // cut to the lines written
  StopFn(Status);
  std::_Exit(Status);  // a stop function that returned
}

void TGdsLister::FreeRecord() {
  BytesRead += RecLen;
  if (!RecBuf) {
    Say(" ** Unexpected NIL record error in GDS input file\n"
        "    Input file may not be in GDSII format\n");
    Stop(ExitStatus::NilRecord);
  }
  RecBuf = nullptr;
}

void TGdsLister::WriteFailure(TDosResult Code) {
  TShortText<80> Line;
  Line.Append("    Code : ");
  Line.Append(IntStr(Code.Code, 1));
  Line.Append(" (");
  Line.Append(DosErrorText(Code.Code));
  Line.Append(")\n");
  Say(" ** Error writing to GDS text file \n");
  Say(Line);
  Stop(ExitStatus::WriteFailure);
}

char* TGdsLister::BeginLine() {
  if (!Listing || !ListFile) return nullptr;
  if (!ListStatus.Ok()) WriteFailure(ListStatus);
  char* P = ListFile->Reserve(8 * MaxLevel + MaxLine + 2);
  if (!P) return nullptr;
  std::memset(P, ' ', 8 * MaxLevel);
  return P + 8 * static_cast<std::size_t>(std::clamp<int>(Level, 0, MaxLevel));
}

void TGdsLister::EndLine(char* Start, char* End) {
  End[0] = '\r';
  End[1] = '\n';
  WroteLine = true;
  const std::size_t Indent = 8 * static_cast<std::size_t>(std::clamp<int>(Level, 0, MaxLevel));
  const TDosResult R = ListFile->Commit(static_cast<std::size_t>(End + 2 - Start) + Indent);
  if (!R.Ok()) {
    ListStatus = R;
    WriteFailure(R);
  }
}

void TGdsLister::WriteLine(std::string_view Text) {
  if (!Listing || !ListFile) return;
  const std::size_t Len = std::min<std::size_t>(Text.size(), MaxLine);
  if (char* P = BeginLine()) {
    std::memcpy(P, Text.data(), Len);
    return EndLine(P, P + Len);
  }
  if (!ListStatus.Ok()) WriteFailure(ListStatus);
  char Line[8 * MaxLevel + MaxLine + 2];
  const std::size_t Indent = 8 * static_cast<std::size_t>(std::clamp<int>(Level, 0, MaxLevel));
  std::memset(Line, ' ', Indent);
  std::memcpy(Line + Indent, Text.data(), Len);
  Line[Indent + Len] = '\r';
  Line[Indent + Len + 1] = '\n';
  WroteLine = true;
  const TDosResult R = ListFile->Write({Line, Indent + Len + 2});
  if (!R.Ok()) {
    ListStatus = R;
    WriteFailure(R);
  }
}

void TGdsLister::CheckListing() {
  if (Listing && !WroteLine && !ListStatus.Ok()) WriteFailure(ListStatus);
}

void TGdsLister::WriteUnsupported() {
  TShortText<32> Line;
  Line.Append("** Unsupported token $");
  Line.Append(HexStr(RecBuf[0], 2));
  WriteLine(Line);
}

void TGdsLister::Dispatch(std::span<const TDispatch> Table) {
  const auto Type = static_cast<TRecType>(RecBuf[0]);
  for (const TDispatch& D : Table)
    if (D.Type == Type) return (this->*D.Handler)();
  WriteUnsupported();
}

void TGdsLister::Run() {
  Level = 0;
  if (!Source.Status.Ok()) return;
  Source.Rewind();
  BytesRead = 0;
  for (;;) {
    if (Source.AtEnd() || Finished) return;
    if (Source.Position() != BytesRead) {
      TShortText<80> Line;
      Line.Append("** Out of synch error** ");
      Line.Append(std::to_string(BytesRead));
      Line.Append("<>");
      Line.Append(std::to_string(Source.Position()));
      Line.Append('\n');
      Say(Line);
    }
    RecLen = Source.ReadRecord(RecBuf);
    if (RecLen == 0) return;
    if (RecBuf) Dispatch(TopLevelTable());
    FreeRecord();
  }
}

void TGdsLister::RunLevel(std::string_view Opening, const TLevelKind& Kind) {
  WriteLine(Opening);
  ++Level;
  FreeRecord();
  RecLen = Source.ReadRecord(RecBuf);
  if (RecLen == 0) {
    Finished = true;
    return;
  }
  for (;;) {
    if (RecBuf) {
      if (static_cast<TRecType>(RecBuf[0]) == Kind.Closing) {
        WriteLine(Kind.ClosingLine);
        if (Level > 0) --Level;
        return;
      }
      Dispatch(Kind.Table);
    }
    FreeRecord();
    if (!Finished) {
      RecLen = Source.ReadRecord(RecBuf);
      if (RecLen == 0) Finished = true;
    }
    if (Finished) return;
  }
}
