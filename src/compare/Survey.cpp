#include "compare/Survey.h"

#include <array>

#include "gdsii/RecType.h"
#include "lister/Formatter.h"

namespace {

using T = TRecType;

// The record types inside a structure that the index or the hash looks at
// one by one; the others are hashed as runs of records.
constexpr std::array<bool, 256> Noted = [] {
  std::array<bool, 256> N{};
  for (const T Type : {T::BgnStr, T::EndStr, T::StrName, T::SRef, T::ARef, T::SName, T::EndLib, T::BgnLib})
    N[static_cast<std::uint8_t>(Type)] = true;
  return N;
}();

class TSurveyPass {
 public:
  TSurveyPass(bool Dates, bool Unordered, TSurvey& Into)
      : Dates(Dates), Unordered(Unordered), Into(Into), Indexer(Into.Index) {
    Library.Reset(Dates, false);
  }
  void Finish(const TStreamFault& Fault) { Indexer.Finish(Fault); }
  THash128 LibraryHash() { return Library.Digest(); }
  // False when the nesting is broken.
  bool Note(const TRecord& R);
  // Takes the whole records at the front of Bytes while they lie inside a
  // structure and need no look of their own; returns the bytes taken.
  std::size_t Walk(std::span<const std::uint8_t> Bytes);

 private:
  bool Dates, Unordered;
  TSurvey& Into;
  TIndexer Indexer;
  TRecordHasher Library, Structure;
  double Scale = 1.0, User = 0.0;
  bool InStructure = false;
  bool InRef = false;  // ENDEL too is looked at: it ends a reference
};

bool TSurveyPass::Note(const TRecord& R) {
  if (!Indexer.Add(R)) return false;
  if (Indexer.Current() < 0) {
    Library.Add(R);
    if (R.Type == static_cast<std::uint8_t>(T::Units)) {
      const TUnits U = UnitsOf(R.Payload);
      Scale = UnitScaleAfter(Scale, U);
      if (U.User != 0) User = U.User;
    }
    return true;
  }
  const auto Type = static_cast<T>(R.Type);
  if (Type == T::BgnStr) {
    Into.Facts.push_back({{}, Scale, User});
    Structure.Reset(Dates, Unordered);
    InStructure = true;
  }
  Structure.Add(R);
  if (Type == T::SRef || Type == T::ARef) InRef = true;
  if (Type == T::EndEl) InRef = false;
  if (Type == T::EndStr) {
    Into.Facts.back().Hash = Structure.Digest();
    InStructure = InRef = false;
  }
  return true;
}

std::size_t TSurveyPass::Walk(std::span<const std::uint8_t> Bytes) {
  // Unordered, each element is hashed alone: every record goes through Note.
  if (!InStructure || Unordered) return 0;
  const std::uint8_t* const P = Bytes.data();
  const std::size_t N = Bytes.size();
  std::size_t At = 0;
  while (N - At >= 4) {
    const std::size_t Len = static_cast<std::size_t>(P[At] << 8 | P[At + 1]);
    const std::uint8_t Type = P[At + 2];
    if (Len < 4 || Len > N - At || Noted[Type] || (InRef && Type == static_cast<std::uint8_t>(T::EndEl))) break;
    At += Len;
  }
  if (At) Structure.AddRun(Bytes.first(At));
  return At;
}

}  // namespace

const TStreamFault& SurveyLayout(TLayoutFile& F, bool Dates, bool Unordered, TSurvey& Into) {
  Into.Facts.clear();
  TRecordReader Reader;
  F.StartFirstPass(Reader, true);
  TSurveyPass Pass(Dates, Unordered, Into);
  TRecord R;
  bool Broken = false;
  for (;;) {
    Reader.Skip(Pass.Walk(Reader.Buffered()));
    if (Reader.Next(R) != TNext::Record) break;
    if (!Pass.Note(R)) {
      Broken = true;
      break;
    }
  }
  Into.Index.End = Reader.Position();
  const TStreamFault Fault = F.EndFirstPass(Reader);
  if (!Broken) Pass.Finish(Fault);
  Into.Library = Pass.LibraryHash();
  Into.Fault = Into.Index.Fault;
  return Into.Fault;
}
