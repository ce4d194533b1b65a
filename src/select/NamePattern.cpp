#include "select/NamePattern.h"

#include <cstddef>

namespace {

// The set that starts at Pattern[At] (just after '['): whether C is in it,
// and where the pattern goes on after its ']'. End is npos for an unclosed set.
struct TSet {
  bool Matches;
  std::size_t End;
};

TSet MatchSet(std::string_view P, std::size_t At, unsigned char C) {
  bool Negated = false;
  if (At < P.size() && (P[At] == '!' || P[At] == '^')) {
    Negated = true;
    ++At;
  }
  bool In = false;
  bool First = true;  // a ']' first in the set is one of its characters
  while (At < P.size() && (First || P[At] != ']')) {
    First = false;
    unsigned char Lo = static_cast<unsigned char>(P[At]);
    if (Lo == '\\' && At + 1 < P.size()) Lo = static_cast<unsigned char>(P[++At]);
    ++At;
    unsigned char Hi = Lo;
    if (At + 1 < P.size() && P[At] == '-' && P[At + 1] != ']') {
      Hi = static_cast<unsigned char>(P[At + 1]);
      At += 2;
      if (Hi == '\\' && At < P.size()) Hi = static_cast<unsigned char>(P[At++]);
    }
    if (Lo <= C && C <= Hi) In = true;
  }
  if (At >= P.size()) return {false, std::string_view::npos};
  return {In != Negated, At + 1};
}

}  // namespace

bool MatchName(std::string_view P, std::string_view N) {
  // Greedy with one point to come back to: the last '*' and the name position
  // it has taken up to. Linear in practice, never exponential.
  std::size_t Pi = 0, Ni = 0;
  std::size_t StarP = std::string_view::npos, StarN = 0;
  while (Ni < N.size()) {
    if (Pi < P.size()) {
      const char C = P[Pi];
      if (C == '*') {
        StarP = ++Pi;
        StarN = Ni;
        continue;
      }
      if (C == '?') {
        ++Pi;
        ++Ni;
        continue;
      }
      if (C == '[') {
        const TSet S = MatchSet(P, Pi + 1, static_cast<unsigned char>(N[Ni]));
        if (S.End != std::string_view::npos) {
          if (S.Matches) {
            Pi = S.End;
            ++Ni;
            continue;
          }
        } else if (N[Ni] == '[') {  // an unclosed '[' is itself
          ++Pi;
          ++Ni;
          continue;
        }
      } else {
        const char Lit = C == '\\' && Pi + 1 < P.size() ? P[Pi + 1] : C;
        if (Lit == N[Ni]) {
          Pi += C == '\\' && Pi + 1 < P.size() ? 2 : 1;
          ++Ni;
          continue;
        }
      }
    }
    if (StarP == std::string_view::npos) return false;
    Pi = StarP;
    Ni = ++StarN;
  }
  while (Pi < P.size() && P[Pi] == '*') ++Pi;
  return Pi == P.size();
}
