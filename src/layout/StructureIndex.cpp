#include "layout/StructureIndex.h"

#include <string>

#include "gdsii/GdsDecode.h"
#include "gdsii/RecType.h"

std::int64_t TLayoutIndex::Find(std::string_view Name, std::uint32_t Occurrence) const {
  for (std::size_t I = 0; I < Structures.size(); ++I)
    if (Structures[I].Name == Name && Structures[I].Occurrence == Occurrence) return static_cast<std::int64_t>(I);
  return -1;
}

TIndexer::TIndexer(TLayoutIndex& Into) : Into(Into) { Into = TLayoutIndex{}; }

bool TIndexer::Broken(const TRecord& R, std::string_view What) {
  if (!Into.Fault) {
    Into.Fault.Offset = R.Offset;
    Into.Fault.Text.Append(What);
    Into.Fault.Text.Append(std::to_string(R.Offset));
  }
  return false;
}

bool TIndexer::Add(const TRecord& R) {
  const auto Type = static_cast<TRecType>(R.Type);
  Into.End = R.Offset + R.Length;
  if (!InStructure) {
    if (Type == TRecType::EndStr) return Broken(R, "ENDSTR outside a structure at byte ");
    if (Type == TRecType::BgnStr) {
      TStructureEntry& S = Into.Structures.emplace_back();
      S.Records = {R.Offset, R.Length};
      InStructure = true;
      Named = InRef = false;
      return true;
    }
    if (Type == TRecType::EndLib) LibraryEnded = true;
    // Adjacent library records make one run.
    if (!Into.Library.empty() && Into.Library.back().Offset + Into.Library.back().Length == R.Offset)
      Into.Library.back().Length += R.Length;
    else
      Into.Library.push_back({R.Offset, R.Length});
    return true;
  }
  TStructureEntry& S = Into.Structures.back();
  S.Records.Length = R.Offset + R.Length - S.Records.Offset;
  switch (Type) {
    case TRecType::BgnStr:
      return Broken(R, "BGNSTR inside a structure (no ENDSTR before it) at byte ");
    case TRecType::EndLib:
      return Broken(R, "ENDLIB inside a structure (no ENDSTR before it) at byte ");
    case TRecType::EndStr: {
      InStructure = false;
      auto [It, New] = Occurrences.try_emplace(S.Name, 0);
      S.Occurrence = It->second++;
      return true;
    }
    case TRecType::StrName:
      if (!Named) S.Name = GdsString(R.Payload);
      Named = true;
      return true;
    case TRecType::SRef:
    case TRecType::ARef:
      InRef = true;
      return true;
    case TRecType::EndEl:
      InRef = false;
      return true;
    case TRecType::SName: {
      if (!InRef) return true;
      const std::string_view Name = GdsString(R.Payload);
      auto It = RefIds.find(Name);
      if (It == RefIds.end()) {
        It = RefIds.emplace(std::string(Name), static_cast<std::uint32_t>(Into.Names.size())).first;
        Into.Names.emplace_back(Name);
        LastUser.push_back(-1);
      }
      const std::int64_t Me = Current();
      if (LastUser[It->second] != Me) {
        LastUser[It->second] = Me;
        S.Refs.push_back(It->second);
      }
      return true;
    }
    default:
      return true;
  }
}

void TIndexer::Finish(const TStreamFault& ReaderFault) {
  if (Into.Fault) return;
  if (ReaderFault) {
    Into.Fault = ReaderFault;
    return;
  }
  auto Fail = [&](std::string_view What) {
    Into.Fault.Offset = Into.End;
    Into.Fault.Text.Append(What);
    Into.Fault.Text.Append(std::to_string(Into.End));
  };
  if (InStructure) Fail("Data ends inside a structure (no ENDSTR) at byte ");
  else if (!LibraryEnded) Fail("Data ends before the end of the library (no ENDLIB) at byte ");
}

const TStreamFault& IndexLayout(TRecordReader& Reader, TLayoutIndex& Into) {
  TIndexer Indexer(Into);
  TRecord R;
  while (Reader.Next(R) == TNext::Record)
    if (!Indexer.Add(R)) return Into.Fault;
  Indexer.Finish(Reader.Fault());
  return Into.Fault;
}
