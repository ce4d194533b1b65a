// Writes a realistic GDSII layout of about the requested size, the same bytes
// for the same seed: make_layout OUT SIZE_MIB [SEED]; a size such as 64k is in KiB.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "support/Layout.h"

namespace {

bool Flush(std::FILE* F, TGdsBytes& G) {
  const bool Ok = std::fwrite(G.Bytes().data(), 1, G.Bytes().size(), F) == G.Bytes().size();
  G = TGdsBytes();
  return Ok;
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc < 3) {
    std::fprintf(stderr, "usage: make_layout OUT SIZE_MIB [SEED]\n");
    return 2;
  }
  char* Unit;
  const unsigned long long Size = std::strtoull(Argv[2], &Unit, 10);
  const unsigned long long Target = (*Unit | 0x20) == 'k' ? Size << 10 : Size << 20;
  std::mt19937_64 Rng(Argc > 3 ? std::strtoull(Argv[3], nullptr, 10) : 1);
  std::FILE* F = std::fopen(Argv[1], "wb");
  if (!F) return 1;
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
