#pragma once
// A unified diff of two sequences of lines: the shortest edit script
// (Myers' algorithm) of the lines between the common head and tail, grouped
// into hunks with Context lines of context around each change.
//
// The search is bounded: beyond MaxEdits differences, or MaxWork steps of
// it, the lines between the common head and tail are given as one change
// (all of A's removed, all of B's added): correct, just not the shortest.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TDiffLine {
  std::uint64_t Key = 0;      // equal lines have equal keys
  std::string_view Text;
  std::uint32_t Number = 0;   // the line's number in its listing, from 1
  bool Masked = false;        // equal to every other masked line whatever its text
};

inline bool SameLine(const TDiffLine& A, const TDiffLine& B) {
  if (A.Masked || B.Masked) return A.Masked && B.Masked;
  return A.Key == B.Key && A.Text == B.Text;
}

// A[A0, A1) replaced by B[B0, B1).
struct TChange {
  std::size_t A0, A1, B0, B1;
};

struct TDiffLimits {
  std::size_t MaxEdits = 1000;  // its memory grows with the square: 8 MiB
  std::uint64_t MaxWork = std::uint64_t{1} << 28;
};

// The changes that turn A into B, in order; empty when they are the same.
std::vector<TChange> DiffLines(std::span<const TDiffLine> A, std::span<const TDiffLine> B,
                               const TDiffLimits& Limits = {});

// Appends the hunks of Changes to Out: "@@ -a,b +c,d @@ Name", then the lines
// with ' ', '-' or '+' before them, each ended by LF.
void WriteHunks(std::span<const TDiffLine> A, std::span<const TDiffLine> B, std::span<const TChange> Changes,
                int Context, std::string_view Name, std::string& Out);
