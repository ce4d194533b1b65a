/*
 * Builds the index of a layout's structures in one pass over its records. Add keeps a small
 * nesting state (inside a structure, inside a reference) and grows the last entry of the index
 * record by record, while AddStructure appends a finished entry whole. Both number repeated
 * structure names through the same map and pass referenced names to NoteRef, so the two can be
 * mixed as long as structures arrive in stream order. Finish comes last and turns a reader fault
 * or an unfinished nesting into the index's fault.
 */
#include "layout/StructureIndex.h"

#include <string>

#include "gdsii/GdsDecode.h"
#include "gdsii/RecType.h"

std::int64_t TLayoutIndex::Find(std::string_view Name, std::uint32_t Occurrence) const {
  for (std::size_t I = 0; I < Structures.size(); ++I)
    if (Structures[I].Name == Name && Structures[I].Occurrence == Occurrence) return static_cast<std::int64_t>(I);
  return -1;
}

TIndexer::TIndexer(TLayoutIndex& Into, bool Names) : Into(Into), Names(Names) { Into = TLayoutIndex{}; }

// Keeps only the first fault, and returns false so that Add can return the call itself. What has
// to end in "byte ", since the offset is appended to it.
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
  // BGNSTR begins the next entry; every record to ENDSTR belongs to it.
  const auto Entries = static_cast<std::int64_t>(Into.Structures.size());
  // Taken before the state changes below: a BGNSTR gets the index its entry is about to have, and
  // an ENDSTR still counts as inside.
  Last = InStructure ? Entries - 1 : Type == TRecType::BgnStr ? Entries : -1;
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
  // Grows with each record: a structure from byte 100 whose latest record is at 140 with length 4
  // is 44 bytes long so far.
  S.Records.Length = R.Offset + R.Length - S.Records.Offset;
  switch (Type) {
    case TRecType::BgnStr:
      return Broken(R, "BGNSTR inside a structure (no ENDSTR before it) at byte ");
    case TRecType::EndLib:
      return Broken(R, "ENDLIB inside a structure (no ENDSTR before it) at byte ");
    case TRecType::EndStr: {
      InStructure = false;
      if (Names) {
        // Counted only here, when the name is known: two structures named A get 0 and 1. Those
        // without a name are counted together under the empty one.
        auto [It, New] = Occurrences.try_emplace(S.Name, 0);
        S.Occurrence = It->second++;
      }
      return true;
    }
    case TRecType::StrName:
      if (!Named && Names) S.Name = GdsString(R.Payload);
      Named = true;
      return true;
    case TRecType::SRef:
    case TRecType::ARef:
      InRef = true;
      return true;
    case TRecType::EndEl:
      InRef = false;
      return true;
    case TRecType::SName:
      if (InRef && Names) NoteRef(GdsString(R.Payload));
      return true;
    default:
      return true;
  }
}

void TIndexer::NoteRef(std::string_view Name) {
  auto It = RefIds.find(Name);
  if (It == RefIds.end()) {
    It = RefIds.emplace(std::string(Name), static_cast<std::uint32_t>(Into.Names.size())).first;
    Into.Names.emplace_back(Name);
    LastUser.push_back(-1);
  }
  // Structures come one after another, so the last user alone shows a repeat: references A, B, A
  // in structure 3 add A and B, and the second A finds 3 already noted.
  if (LastUser[It->second] != Last) {
    LastUser[It->second] = Last;
    Into.Structures.back().Refs.push_back(It->second);
  }
}

void TIndexer::AddStructure(const TStructureEntry& S, std::span<const std::string> RefNames) {
  TStructureEntry& E = Into.Structures.emplace_back();
  E.Records = S.Records;
  // Set before the NoteRef calls, which compare against it.
  Last = static_cast<std::int64_t>(Into.Structures.size()) - 1;
  Into.End = S.Records.Offset + S.Records.Length;
  if (!Names) return;
  E.Name = S.Name;
  auto [It, New] = Occurrences.try_emplace(S.Name, 0);
  E.Occurrence = It->second++;
  // Ref counts in the other indexer's names; NoteRef gives the name its number in this index.
  for (const std::uint32_t Ref : S.Refs) NoteRef(RefNames[Ref]);
}

void TIndexer::Finish(const TStreamFault& ReaderFault) {
  // A nesting fault found by Add stands before the reader's.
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
  // An empty stream is an empty layout, as its listing is; one cut after its first record is not.
  else if (!LibraryEnded && Into.End > 0) Fail("Data ends before the end of the library (no ENDLIB) at byte ");
}

const TStreamFault& IndexLayout(TRecordReader& Reader, TLayoutIndex& Into) {
  TIndexer Indexer(Into);
  TRecord R;
  while (Reader.Next(R) == TNext::Record)
    if (!Indexer.Add(R)) return Into.Fault;
  Indexer.Finish(Reader.Fault());
  return Into.Fault;
}
