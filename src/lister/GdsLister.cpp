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
  OutCur = OutEnd = nullptr;
  InRoom = false;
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
  OutCur = OutEnd = nullptr;  // its room is gone
  InRoom = false;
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

TLineCursor& TLineCursor::Real(double V, int Decimals) {
  if (P < Limit) P = std::min(RealStrTo(P, V, Decimals), Limit);
  return *this;
}

TLineCursor TGdsLister::BeginText() {
  if (static_cast<std::size_t>(OutEnd - OutCur) < LineRoom) [[unlikely]]
    NewRoom();
  std::memset(OutCur, ' ', 8 * MaxLevel);
  char* const Text = OutCur + 8 * std::clamp<int>(Level, 0, MaxLevel);
  return {Text, Text + MaxLine};
}

void TGdsLister::NewRoom() {
  std::span<char> Room;
  if (Listing && ListFile) {
    if (!ListStatus.Ok()) WriteFailure(ListStatus);
    Room = ListFile->Room(LineRoom);
  }
  InRoom = !Room.empty();
  OutCur = InRoom ? Room.data() : LineBuf;
  OutEnd = InRoom ? Room.data() + Room.size() : LineBuf;  // without room: ask again at the next line
}

void TGdsLister::EndText(const TLineCursor& Line) {
  if (!Listing || !ListFile) return;
  char* End = Line.P;
  *End++ = '\r';
  *End++ = '\n';
  WroteLine = true;
  if (InRoom) {
    ListFile->Commit(static_cast<std::size_t>(End - OutCur));  // each line counts at once
    OutCur = End;
    return;
  }
  const TDosResult R = ListFile->Write({LineBuf, static_cast<std::size_t>(End - LineBuf)});
  if (!R.Ok()) {
    ListStatus = R;
    WriteFailure(R);
  }
}

void TGdsLister::WriteLine(std::string_view Text) {
  TLineCursor Line = BeginText();
  Line << Text;
  EndText(Line);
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
