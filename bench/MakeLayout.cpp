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

#include "gdsii/GdsTestWriter.h"

namespace {

using T = TRecType;

void Element(TGdsBytes& G, std::mt19937_64& Rng) {
  std::uniform_int_distribution<std::int32_t> Pos(-20'000'000, 20'000'000), Size(100, 50'000);
  const std::int32_t X = Pos(Rng), Y = Pos(Rng), W = Size(Rng), H = Size(Rng);
  const auto Layer = static_cast<std::uint16_t>(Rng() % 64);
  const unsigned Kind = Rng() % 100;
  if (Kind < 80) {  // most of a layout: rectangles and polygons
    G.Rec(T::Boundary).Word(T::Layer, {Layer}).Word(T::DataType, {0});
    G.Xy({{X, Y}, {X + W, Y}, {X + W, Y + H}, {X, Y + H}, {X, Y}}).Rec(T::EndEl);
  } else if (Kind < 88) {
    G.Rec(T::Path).Word(T::Layer, {Layer}).Word(T::DataType, {0}).Word(T::PathType, {2}).Long(T::Width, {W / 10});
    G.Xy({{X, Y}, {X + W, Y}, {X + W, Y + H}}).Rec(T::EndEl);
  } else if (Kind < 93) {
    G.Rec(T::SRef).Str(T::SName, "CELL_" + std::to_string(Rng() % 100)).Word(T::STrans, {0});
    G.Real(T::Angle, {90.0 * static_cast<double>(Rng() % 4)}).Xy({{X, Y}}).Rec(T::EndEl);
  } else if (Kind < 95) {
    G.Rec(T::ARef).Str(T::SName, "VIA").Word(T::ColRow, {8, 4}).Xy({{X, Y}, {X + 8 * W, Y}, {X, Y + 4 * H}});
    G.Rec(T::EndEl);
  } else if (Kind < 97) {
    G.Rec(T::Text).Word(T::Layer, {Layer}).Word(T::TextType, {0}).Word(T::Presentation, {5});
    G.Real(T::Mag, {0.5}).Xy({{X, Y}}).Str(T::String, "NET_" + std::to_string(Rng() % 100000)).Rec(T::EndEl);
  } else if (Kind < 99) {
    G.Rec(T::Box).Word(T::Layer, {Layer}).Word(T::BoxType, {0});
    G.Xy({{X, Y}, {X + W, Y}, {X + W, Y + H}, {X, Y + H}, {X, Y}}).Rec(T::EndEl);
  } else {
    G.Rec(T::Node).Word(T::Layer, {Layer}).Word(T::NodeType, {0}).Xy({{X, Y}, {X + W, Y + H}}).Rec(T::EndEl);
  }
}

bool Flush(std::FILE* F, TGdsBytes& G) {
  const bool Ok = std::fwrite(G.Bytes().data(), 1, G.Bytes().size(), F) == G.Bytes().size();
  G = TGdsBytes();
  return Ok;
}

}  // namespace

// The variants: the same structures from the same generator states, written
// in reverse order with other dates.
int Variant(std::FILE* F, unsigned long long Target, std::mt19937_64 Rng, bool Moved) {
  // The cells the plain layout holds, and the generator's state before each.
  std::vector<std::mt19937_64> States;
  TGdsBytes G;
  G.Library("BENCH");
  unsigned long long Written = 0;
  for (unsigned Cell = 0; Written < Target; ++Cell) {
    States.push_back(Rng);
    G.Structure("CELL_" + std::to_string(Cell));
    for (int E = 0; E < 2000; ++E) Element(G, Rng);
    G.Rec(T::EndStr);
    Written += G.Bytes().size();
    G = TGdsBytes();
  }
  G.Word(T::Header, {600});
  G.Word(T::BgnLib, {2025, 1, 2, 3, 4, 5, 2025, 1, 2, 3, 4, 6});
  G.Str(T::LibName, "BENCH");
  G.Real(T::Units, {0.001, 1e-9});
  bool Ok = Flush(F, G);
  Written = 0;
  for (std::size_t Cell = States.size(); Ok && Cell-- > 0;) {
    std::mt19937_64 R = States[Cell];
    G.Word(T::BgnStr, {2025, 6, 7, 8, 9, 10, 2025, 6, 7, 8, 9, 11}).Str(T::StrName, "CELL_" + std::to_string(Cell));
    for (int E = 0; E < 2000; ++E) Element(G, R);
    G.Rec(T::EndStr);
    if (Moved && Cell == States.size() / 2) {
      // The first coordinate of the structure's first XY record, one unit on.
      std::vector<std::uint8_t> B = G.Bytes();
      for (std::size_t At = 0; At + 8 <= B.size(); At += static_cast<std::size_t>(B[At] << 8 | B[At + 1]))
        if (B[At + 2] == static_cast<std::uint8_t>(T::Xy)) {
          for (std::size_t I = At + 7; ++B[I] == 0; --I) {
          }
          break;
        }
      G = TGdsBytes();
      G.Raw(B);
    }
    Written += G.Bytes().size();
    Ok = Flush(F, G);
  }
  // The library head is as long as the plain layout's: the padding is the same.
  TGdsBytes Head;
  Head.Library("BENCH");
  Written += Head.Bytes().size();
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
  // A small layout is one cell of as many elements as its size holds (about
  // 190 bytes each); from 380 KiB on, cells of 2000.
  const int PerCell = static_cast<int>(std::clamp<unsigned long long>(Target / 190, 1, 2000));
  for (unsigned Cell = 0; Ok && Written < Target; ++Cell) {
    G.Structure("CELL_" + std::to_string(Cell));
    for (int E = 0; E < PerCell; ++E) Element(G, Rng);
    G.Rec(T::EndStr);
    Written += G.Bytes().size();
    Ok = Flush(F, G);
  }
  G.Rec(T::EndLib);
  Written += G.Bytes().size();
  G.Zeros(2048 - Written % 2048);  // the last block filled with zeros
  Ok = Flush(F, G) && Ok;
  return std::fclose(F) == 0 && Ok ? 0 : 1;
}
