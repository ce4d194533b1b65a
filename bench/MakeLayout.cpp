// Writes a realistic GDSII layout of about the requested size, the same bytes
// for the same seed: make_layout OUT SIZE_MIB [SEED [VARIANT]]; a size such as
// 64k is in KiB. VARIANT "shuffled" is the same layout with other dates and
// its structures in reverse order, "moved" that with one vertex of the middle
// structure moved by one unit: inputs for --diff.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "support/Layout.h"

namespace {

bool Flush(std::FILE* F, TGdsBytes& G) {
  const bool Ok = std::fwrite(G.Bytes().data(), 1, G.Bytes().size(), F) == G.Bytes().size();
  G = TGdsBytes();
  return Ok;
}

}  // namespace

// The variants: the same structures from the same generator states, written
// in reverse order with other dates.
int Variant(std::FILE* F, unsigned long long Target, std::mt19937_64 Rng, bool Moved) {
  using T = TRecType;
  const int PerCell = LayoutCellSize(Target);
  // The cells the plain layout holds, and the generator's state before each.
  std::vector<std::mt19937_64> States;
  TGdsBytes G;
  G.Library("BENCH");
  unsigned long long Written = 0;
  for (unsigned Cell = 0; Written < Target; ++Cell) {
    States.push_back(Rng);
    LayoutCell(G, Cell, PerCell, Rng);
    Written += G.Bytes().size();
    G = TGdsBytes();
  }
  G.Word(T::Header, {600});
  G.Word(T::BgnLib, {2025, 1, 2, 3, 4, 5, 2025, 1, 2, 3, 4, 6});
  G.Str(T::LibName, "BENCH");
  G.Real(T::Units, {0.001, 1e-9});
  bool Ok = Flush(F, G);
  for (std::size_t Cell = States.size(); Ok && Cell-- > 0;) {
    std::mt19937_64 R = States[Cell];
    LayoutCell(G, static_cast<unsigned>(Cell), PerCell, R);
    std::vector<std::uint8_t> B = G.Bytes();
    // Other dates: the BGNSTR record comes first.
    const std::uint16_t Dates[] = {2025, 6, 7, 8, 9, 10, 2025, 6, 7, 8, 9, 11};
    for (std::size_t I = 0; I < 12; ++I) {
      B[4 + 2 * I] = static_cast<std::uint8_t>(Dates[I] >> 8);
      B[5 + 2 * I] = static_cast<std::uint8_t>(Dates[I]);
    }
    if (Moved && Cell == States.size() / 2) {
      // The first coordinate of the structure's first XY record, one unit on.
      for (std::size_t At = 0; At + 8 <= B.size(); At += static_cast<std::size_t>(B[At] << 8 | B[At + 1]))
        if (B[At + 2] == static_cast<std::uint8_t>(T::Xy)) {
          for (std::size_t I = At + 7; ++B[I] == 0; --I) {
          }
          break;
        }
    }
    G = TGdsBytes();
    G.Raw(B);
    Ok = Flush(F, G);
  }
  // Written counts the plain layout's head and cells, which are as long as these.
  G.Rec(T::EndLib);
  Written += G.Bytes().size();
  G.Zeros(2048 - Written % 2048);
  Ok = Flush(F, G) && Ok;
  return std::fclose(F) == 0 && Ok ? 0 : 1;
}

int main(int Argc, char** Argv) {
  if (Argc < 3) {
    std::fprintf(stderr, "usage: make_layout OUT SIZE_MIB [SEED [shuffled|moved]]\n");
    return 2;
  }
  char* Unit;
  const unsigned long long Size = std::strtoull(Argv[2], &Unit, 10);
  const unsigned long long Target = (*Unit | 0x20) == 'k' ? Size << 10 : Size << 20;
  std::mt19937_64 Rng(Argc > 3 ? std::strtoull(Argv[3], nullptr, 10) : 1);
  std::FILE* F = std::fopen(Argv[1], "wb");
  if (!F) return 1;
  if (Argc > 4) {
    const bool Moved = std::strcmp(Argv[4], "moved") == 0;
    if (!Moved && std::strcmp(Argv[4], "shuffled") != 0) {
      std::fprintf(stderr, "make_layout: unknown variant %s\n", Argv[4]);
      return 2;
    }
    return Variant(F, Target, Rng, Moved);
  }
  TGdsBytes G;
  G.Library("BENCH");
  unsigned long long Written = 0;
  bool Ok = true;
  const int PerCell = LayoutCellSize(Target);
  for (unsigned Cell = 0; Ok && Written < Target; ++Cell) {
    LayoutCell(G, Cell, PerCell, Rng);
    Written += G.Bytes().size();
    Ok = Flush(F, G);
  }
  G.Rec(TRecType::EndLib);
  Written += G.Bytes().size();
  G.Zeros(2048 - Written % 2048);  // the last block filled with zeros
  Ok = Flush(F, G) && Ok;
  return std::fclose(F) == 0 && Ok ? 0 : 1;
}
