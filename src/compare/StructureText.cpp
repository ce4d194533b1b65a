/*
 * Rereads byte ranges of a layout and turns their records into text lines, each tagged with a hash
 * and the element it belongs to. Read resets the results and the running state, seeks to each
 * range and hands its records to List, which formats one and appends its lines to Text. Nesting,
 * units and the open element carry over from record to record and across ranges, so their order
 * matters.
 */
#include "compare/StructureText.h"

#include "dossupport/DosErrorText.h"
#include "gdsii/RecType.h"

TStructureText::TStructureText() { Formatter.Exact = true; }

void TStructureText::List(const TRecord& R) {
  // One record a chunk, listed where the level loop stands before it.
  Chunk.Clear(R.Bytes.data(), Nesting, Scale, User);
  Chunk.InUsed = R.Length;
  Chunk.Count = 1;
  const TPlace P = Advance(Nesting, R.Type);
  if (P.Row && P.Row->SetsUnits) {
    const TUnits U = UnitsOf(R.Payload);
    Scale = UnitScaleAfter(Scale, U);
    if (U.User != 0) User = U.User;
  }
  // An element begins with a record met at level 1 that leaves the nesting at 2 and is not a
  // closing one.
  const bool Opens = P.Level == 1 && !(P.Row && P.Row->Closes) && Nesting.Level == 2;
  if (Opens) {
    ElementKeys.emplace_back();
    // Taken after the key is added, so the first element is 1 and 0 stays free for none.
    OpenElement = static_cast<std::uint32_t>(ElementKeys.size());
    ElementHash.Reset(true, false);
  }
  if (OpenElement) ElementHash.Add(R);
  Formatter.FormatChunk(Chunk);
  const bool Dated = R.Type == static_cast<std::uint8_t>(TRecType::BgnStr) ||
                     R.Type == static_cast<std::uint8_t>(TRecType::BgnLib);
  std::string_view Out(Chunk.Out.get(), Chunk.OutLen);
  while (!Out.empty()) {
    std::size_t End = Out.find('\n');
    if (End == std::string_view::npos) End = Out.size();
    std::string_view L = Out.substr(0, End);
    // A last line may lack its line end: for "C" End is 1, and 1 character is removed, not 2.
    Out.remove_prefix(std::min(End + 1, Out.size()));
    if (L.ends_with('\r')) L.remove_suffix(1);
    TTextLine& T = Lines.emplace_back();
    T.Offset = static_cast<std::uint32_t>(Text.size());
    T.Length = static_cast<std::uint32_t>(L.size());
    T.Key = HashOf({reinterpret_cast<const std::uint8_t*>(L.data()), L.size()}).Low;
    T.Element = OpenElement;
    T.Dated = Dated;
    Text.append(L);
  }
  // Tested after the lines are stored, so the closing record still counts to its element in both
  // lines and hash.
  if (OpenElement && ((P.Row && P.Row->Closes) && P.Level == 2)) {
    ElementKeys[OpenElement - 1] = ElementHash.Digest();
    OpenElement = 0;
  }
}

bool TStructureText::Read(TLayoutFile& F, std::span<const TByteRange> Ranges, double StartScale, double StartUser,
                          TStreamFault& Fault) {
  Text.clear();
  Lines.clear();
  ElementKeys.clear();
  Nesting = TNesting{};
  Scale = StartScale;
  User = StartUser;
  OpenElement = 0;
  for (const TByteRange& Range : Ranges) {
    if (const TDosResult Sought = F.StartAt(Reader, Range.Offset); !Sought.Ok()) {
      Fault.Offset = Range.Offset;
      Fault.Text.Append("Input file error : " + std::to_string(Sought.Code) + " (" +
                        std::string(DosErrorText(Sought.Code)) + ")");
      return false;
    }
    TRecord R;
    while (Reader.Position() < Range.Offset + Range.Length) {
      if (Reader.Next(R) != TNext::Record) {
        // The first pass read these records whole: the file changed since.
        Fault = Reader.Fault();
        if (!Fault) {
          Fault.Offset = Reader.Position();
          Fault.Text.Append("The data ended where the first reading found records: the file changed");
        }
        return false;
      }
      List(R);
    }
  }
  if (OpenElement) ElementKeys[OpenElement - 1] = ElementHash.Digest();
  return true;
}
