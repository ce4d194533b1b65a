#include "select/Selection.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "dossupport/DosResult.h"
#include "gdsii/GdsDecode.h"
#include "gdsii/RecType.h"
#include "select/NamePattern.h"

namespace {

using T = TRecType;

// An element held back longer than this is decided on what it showed so far.
constexpr std::size_t MaxHeld = 1 << 20;

// The reader's texts: a failed read, and bytes after the library's end.
constexpr std::string_view ReadFailureText = "Input file error : ";
constexpr std::string_view AfterLibraryText = "Data after the end of the library";

bool OpensShape(std::uint8_t Type) {
  switch (static_cast<T>(Type)) {
    case T::Boundary:
    case T::Path:
    case T::Text:
    case T::Node:
    case T::Box:
      return true;
    default:
      return false;
  }
}

// Records that end an element whether or not its ENDEL came: a selection
// never drops a structure's or the library's own records.
bool EndsElement(std::uint8_t Type) {
  switch (static_cast<T>(Type)) {
    case T::EndEl:
    case T::EndStr:
    case T::BgnStr:
    case T::EndLib:
    case T::SRef:
    case T::ARef:
      return true;
    default:
      return OpensShape(Type);
  }
}

bool IsTypeRecord(std::uint8_t Type) {
  const T R = static_cast<T>(Type);
  return R == T::DataType || R == T::TextType || R == T::NodeType || R == T::BoxType;
}

std::uint16_t FirstWord(const TRecord& R) {
  std::uint8_t W[2] = {};
  std::memcpy(W, R.Payload.data(), std::min<std::size_t>(2, R.Payload.size()));
  return GdsWord(W);
}

}  // namespace

bool IsAfterLibrary(const TStreamFault& F) { return F && F.Text.View().starts_with(AfterLibraryText); }
bool IsReadFailure(const TStreamFault& F) { return F && F.Text.View().starts_with(ReadFailureText); }

TChosen ChooseStructures(const TLayoutIndex& Index, const std::vector<std::string>& Cells, bool Only) {
  TChosen C;
  const std::size_t N = Index.Structures.size();
  C.Keep.assign(N, false);
  std::vector<std::uint32_t> Work;
  for (const std::string& P : Cells) {
    bool Matched = false;
    for (std::uint32_t I = 0; I < N; ++I)
      if (MatchName(P, Index.Structures[I].Name)) {
        Matched = true;
        if (!C.Keep[I]) Work.push_back(I);
        C.Keep[I] = true;
      }
    if (!Matched) C.Unmatched.push_back(P);
  }
  // The structures of each referenced name (a name defined twice has two).
  std::unordered_map<std::string_view, std::uint32_t> NameId;
  for (std::uint32_t I = 0; I < Index.Names.size(); ++I) NameId.emplace(Index.Names[I], I);
  std::vector<std::vector<std::uint32_t>> Defs(Index.Names.size());
  for (std::uint32_t I = 0; I < N; ++I)
    if (const auto It = NameId.find(Index.Structures[I].Name); It != NameId.end()) Defs[It->second].push_back(I);

  // Depth first from each chosen structure, without recursion: a structure
  // met again while it is still open below itself is a cycle, reported once
  // and not followed; a structure already taken is not read again.
  enum : std::uint8_t { White, Open, Done };
  std::vector<std::uint8_t> State(N, White);
  std::vector<bool> Reported(N, false);
  struct TFrame {
    std::uint32_t S;
    std::size_t Ref, Def;
  };
  std::vector<TFrame> Stack;
  for (const std::uint32_t Root : Work) {
    if (State[Root] != White) continue;
    State[Root] = Open;
    Stack.push_back({Root, 0, 0});
    while (!Stack.empty()) {
      TFrame& F = Stack.back();
      const auto& Refs = Index.Structures[F.S].Refs;
      if (F.Ref >= Refs.size()) {
        State[F.S] = Done;
        Stack.pop_back();
        continue;
      }
      const auto& D = Defs[Refs[F.Ref]];
      if (F.Def >= D.size()) {
        ++F.Ref;
        F.Def = 0;
        continue;
      }
      const std::uint32_t Child = D[F.Def++];
      if (State[Child] == Open) {
        if (!Reported[Child]) C.Cycles.push_back(Index.Structures[Child].Name);
        Reported[Child] = true;
      } else if (State[Child] == White) {
        State[Child] = Open;
        if (!Only) C.Keep[Child] = true;
        Stack.push_back({Child, 0, 0});  // F is not used after this
      }
    }
  }
  return C;
}

TSelectionSource::TSelectionSource(TLayoutFile& File, TRecordReader& Reader, const TLayerSet& Layers)
    : File(File), Reader(Reader), Layers(Layers), Streaming(true) {}

TSelectionSource::TSelectionSource(TLayoutFile& File, TRecordReader& Reader, const TLayerSet& Layers,
                                   const TLayoutIndex& Index, const std::vector<bool>& Keep)
    : File(File), Reader(Reader), Layers(Layers), Streaming(false) {
  // The library's runs and the structures kept, in file order.
  std::size_t L = 0;
  for (std::size_t S = 0; S <= Index.Structures.size(); ++S) {
    const std::int64_t Before = S < Index.Structures.size() ? Index.Structures[S].Records.Offset : INT64_MAX;
    for (; L < Index.Library.size() && Index.Library[L].Offset < Before; ++L) Ranges.push_back(Index.Library[L]);
    if (S < Index.Structures.size() && Keep[S]) Ranges.push_back(Index.Structures[S].Records);
  }
  Why = Index.Fault;
}

bool TSelectionSource::NextRecord(TRecord& R) {
  if (Streaming) {
    if (Reader.Next(R) == TNext::Record) return true;
    Why = File.EndFirstPass(Reader);
    return false;
  }
  while (RangeEnd < 0 || Reader.Position() >= RangeEnd) {
    if (NextRange == Ranges.size()) return false;
    const TByteRange& G = Ranges[NextRange++];
    // Adjacent ranges read on without a seek.
    if (RangeEnd != G.Offset || Reader.Position() != G.Offset) {
      if (const TDosResult S = File.StartAt(Reader, G.Offset); !S.Ok()) {
        ReadFailure = S;
        return false;
      }
    }
    RangeEnd = G.Offset + G.Length;
  }
  if (Reader.Next(R) == TNext::Record) return true;
  // Read again, the layout is what the first pass read: only a failed read
  // stops it.
  if (!Why) Why = Reader.Fault();
  return false;
}

void TSelectionSource::Decide(bool Yes) {
  Keep = Yes ? TKeep::Yes : TKeep::No;
  if (Yes) Out.insert(Out.end(), Held.begin(), Held.end());
  Held.clear();
}

// An element without its layer stays: nothing says it lies elsewhere; one
// without its type record is of type 0.
bool TSelectionSource::OnItsLayer() const {
  return Layer < 0 || Layers.Has(static_cast<std::uint16_t>(Layer), static_cast<std::uint16_t>(std::max(Type, 0)));
}

void TSelectionSource::Take(const TRecord& R) {
  const auto Pass = [&] { Out.insert(Out.end(), R.Bytes.begin(), R.Bytes.end()); };
  if (Layers.Empty()) return Pass();
  if (InElement && EndsElement(R.Type)) {
    if (Keep == TKeep::Undecided) Decide(OnItsLayer());
    const bool Dropped = Keep == TKeep::No;
    InElement = false;
    if (static_cast<T>(R.Type) == T::EndEl) {
      if (!Dropped) Pass();
      return;
    }
  }
  if (!InElement) {
    if (!OpensShape(R.Type)) return Pass();
    InElement = true;
    Keep = TKeep::Undecided;
    Layer = Type = -1;
    Held.assign(R.Bytes.begin(), R.Bytes.end());
    return;
  }
  if (Keep == TKeep::Yes) return Pass();
  if (Keep == TKeep::No) return;
  Held.insert(Held.end(), R.Bytes.begin(), R.Bytes.end());
  if (static_cast<T>(R.Type) == T::Layer && Layer < 0) {
    Layer = FirstWord(R);
    const auto L = static_cast<std::uint16_t>(Layer);
    if (!Layers.HasSome(L)) Decide(false);
    else if (Layers.HasAll(L) || Type >= 0) Decide(OnItsLayer());
  } else if (IsTypeRecord(R.Type) && Type < 0) {
    // Its type may come before its layer: kept until the layer says.
    Type = FirstWord(R);
    if (Layer >= 0) Decide(OnItsLayer());
  } else if (Held.size() > MaxHeld) {
    Decide(OnItsLayer());
  }
}

void TSelectionSource::Finish() {
  Ended = true;
  // An element the layout cut goes as far as it was read, when it is kept.
  if (InElement && Keep == TKeep::Undecided) Decide(OnItsLayer());
  if (!ReadFailure.Ok()) return;
  if (IsReadFailure(Why)) {
    // The code as the reader gave it: "Input file error : 30 (...)".
    unsigned Code = DosCode::ReadFault;
    const std::string_view T = Why.Text.View().substr(ReadFailureText.size());
    std::from_chars(T.data(), T.data() + T.size(), Code);
    ReadFailure = TDosResult{static_cast<std::uint16_t>(Code)};
  } else if (Why && !IsAfterLibrary(Why)) {
    Report = " ** " + std::string(Why.Text.View()) + "\n";
  }
}

bool TSelectionSource::Produce() {
  if (Ended) return false;
  Out.clear();
  OutAt = 0;
  TRecord R;
  while (Out.empty()) {
    if (!NextRecord(R)) {
      Finish();
      return !Out.empty();
    }
    Take(R);
  }
  return true;
}

TReadResult TSelectionSource::Read(std::span<std::uint8_t> Into) {
  std::size_t N = 0;
  while (N < Into.size()) {
    if (OutAt == Out.size() && !Produce()) break;
    const std::size_t Take = std::min(Into.size() - N, Out.size() - OutAt);
    std::memcpy(Into.data() + N, Out.data() + OutAt, Take);
    OutAt += Take;
    N += Take;
  }
  // The bytes before a failed read are delivered first; the failure then.
  if (N == 0 && !ReadFailure.Ok()) return {0, ReadFailure};
  return {N, {}};
}

TEndCheck TSelectionSource::CheckEnd(std::int64_t Consumed) {
  (void)Consumed;
  return {Report, {}};
}
