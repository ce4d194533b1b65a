#include "compare/LineDiff.h"

#include <algorithm>

namespace {

// Myers' greedy search on A[0, N) and B[0, M), keeping each round's
// frontier for the way back. False when the limits are reached.
bool Shortest(std::span<const TDiffLine> A, std::span<const TDiffLine> B, const TDiffLimits& Limits,
              std::size_t AStart, std::size_t BStart, std::vector<TChange>& Out) {
  const auto N = static_cast<std::int64_t>(A.size()), M = static_cast<std::int64_t>(B.size());
  const std::int64_t Max = std::min<std::int64_t>(N + M, static_cast<std::int64_t>(Limits.MaxEdits));
  const std::int64_t Offset = Max + 1;
  std::vector<std::int64_t> V(static_cast<std::size_t>(2 * Offset + 1), 0);
  std::vector<std::vector<std::int64_t>> Trace;  // V[-D..D] after each round D
  std::uint64_t Work = 0;
  std::int64_t Found = -1;
  for (std::int64_t D = 0; Found < 0; ++D) {
    if (D > Max) return false;  // N + M rounds always suffice: only the limit ends here
    for (std::int64_t K = -D; K <= D; K += 2) {
      std::int64_t X;
      if (K == -D || (K != D && V[static_cast<std::size_t>(Offset + K - 1)] < V[static_cast<std::size_t>(Offset + K + 1)]))
        X = V[static_cast<std::size_t>(Offset + K + 1)];
      else
        X = V[static_cast<std::size_t>(Offset + K - 1)] + 1;
      std::int64_t Y = X - K;
      ++Work;
      while (X < N && Y < M && SameLine(A[static_cast<std::size_t>(X)], B[static_cast<std::size_t>(Y)])) {
        ++X;
        ++Y;
        ++Work;
      }
      V[static_cast<std::size_t>(Offset + K)] = X;
      if (X >= N && Y >= M) {
        Found = D;
        break;
      }
    }
    if (Work > Limits.MaxWork) return false;
    Trace.emplace_back(V.begin() + (Offset - D), V.begin() + (Offset + D + 1));
  }
  // Back from (N, M): each round adds one line removed or added before a run of equal ones.
  std::vector<TChange> Back;
  std::int64_t X = N, Y = M;
  for (std::int64_t D = Found; D > 0; --D) {
    const std::vector<std::int64_t>& Prev = Trace[static_cast<std::size_t>(D - 1)];  // V[-(D-1)..D-1]
    auto At = [&](std::int64_t K) { return Prev[static_cast<std::size_t>(K + D - 1)]; };
    const std::int64_t K = X - Y;
    const bool Down = K == -D || (K != D && At(K - 1) < At(K + 1));
    const std::int64_t PrevK = Down ? K + 1 : K - 1;
    const std::int64_t PrevX = At(PrevK), PrevY = PrevX - PrevK;
    // The step itself: from (PrevX, PrevY) one line added (down) or removed (right).
    const auto A0 = static_cast<std::size_t>(PrevX), B0 = static_cast<std::size_t>(PrevY);
    const std::size_t A1 = Down ? A0 : A0 + 1, B1 = Down ? B0 + 1 : B0;
    // Adjacent steps join into one change.
    if (!Back.empty() && Back.back().A0 == A1 && Back.back().B0 == B1) {
      Back.back().A0 = A0;
      Back.back().B0 = B0;
    } else {
      Back.push_back({A0, A1, B0, B1});
    }
    X = PrevX;
    Y = PrevY;
  }
  for (auto It = Back.rbegin(); It != Back.rend(); ++It)
    Out.push_back({It->A0 + AStart, It->A1 + AStart, It->B0 + BStart, It->B1 + BStart});
  return true;
}

}  // namespace

std::vector<TChange> DiffLines(std::span<const TDiffLine> A, std::span<const TDiffLine> B, const TDiffLimits& Limits) {
  std::size_t Head = 0;
  while (Head < A.size() && Head < B.size() && SameLine(A[Head], B[Head])) ++Head;
  std::size_t Tail = 0;
  while (Tail < A.size() - Head && Tail < B.size() - Head &&
         SameLine(A[A.size() - 1 - Tail], B[B.size() - 1 - Tail]))
    ++Tail;
  const auto MidA = A.subspan(Head, A.size() - Head - Tail), MidB = B.subspan(Head, B.size() - Head - Tail);
  std::vector<TChange> Out;
  if (MidA.empty() && MidB.empty()) return Out;
  if (MidA.empty() || MidB.empty() || !Shortest(MidA, MidB, Limits, Head, Head, Out)) {
    Out.clear();
    Out.push_back({Head, A.size() - Tail, Head, B.size() - Tail});
  }
  return Out;
}

namespace {

// "start,count" of lines [From, To) of S, as unified diffs number them: an
// empty range names the line before it, a range of one line its number alone.
std::string Range(std::span<const TDiffLine> S, std::size_t From, std::size_t To) {
  auto NumberAt = [&](std::size_t I) -> std::uint32_t {
    if (I < S.size()) return S[I].Number;
    return S.empty() ? 1 : S.back().Number + 1;
  };
  const std::size_t Count = To - From;
  if (Count == 0) return std::to_string(NumberAt(From) - 1) + ",0";
  if (Count == 1) return std::to_string(NumberAt(From));
  return std::to_string(NumberAt(From)) + "," + std::to_string(Count);
}

void Lines(std::span<const TDiffLine> S, std::size_t From, std::size_t To, char Mark, std::string& Out) {
  for (std::size_t I = From; I < To; ++I) {
    Out += Mark;
    Out.append(S[I].Text);
    Out += '\n';
  }
}

}  // namespace

void WriteHunks(std::span<const TDiffLine> A, std::span<const TDiffLine> B, std::span<const TChange> Changes,
                int Context, std::string_view Name, std::string& Out) {
  const auto C = static_cast<std::size_t>(std::max(Context, 0));
  for (std::size_t First = 0; First < Changes.size();) {
    // A hunk takes the changes whose gaps of equal lines are at most twice the context.
    std::size_t Last = First;
    while (Last + 1 < Changes.size() && Changes[Last + 1].A0 - Changes[Last].A1 <= 2 * C) ++Last;
    const std::size_t Before = std::min(C, Changes[First].A0);
    const std::size_t After = std::min(C, A.size() - Changes[Last].A1);
    const std::size_t A0 = Changes[First].A0 - Before, A1 = Changes[Last].A1 + After;
    const std::size_t B0 = Changes[First].B0 - Before, B1 = Changes[Last].B1 + After;
    Out += "@@ -" + Range(A, A0, A1) + " +" + Range(B, B0, B1) + " @@ ";
    Out.append(Name);
    Out += '\n';
    std::size_t At = A0;
    for (std::size_t I = First; I <= Last; ++I) {
      Lines(A, At, Changes[I].A0, ' ', Out);
      Lines(A, Changes[I].A0, Changes[I].A1, '-', Out);
      Lines(B, Changes[I].B0, Changes[I].B1, '+', Out);
      At = Changes[I].A1;
    }
    Lines(A, At, A1, ' ', Out);
    First = Last + 1;
  }
}
