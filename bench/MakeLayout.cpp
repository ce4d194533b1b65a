// Writes a realistic GDSII layout of about the requested size, the same bytes
// for the same seed: make_layout OUT SIZE_MIB [SEED]; a size such as 64k is in KiB.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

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
