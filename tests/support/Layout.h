#pragma once
// The generated layout of the benchmarks and the round-trip tests: cells of
// 2000 elements of every kind in a realistic mix, the same bytes for the same
// seed.
#include <algorithm>
#include <random>
#include <string>

#include "gdsii/GdsTestWriter.h"

// One element of a kind drawn by the layout's proportions.
inline void LayoutElement(TGdsBytes& G, std::mt19937_64& Rng) {
  std::uniform_int_distribution<std::int32_t> Pos(-20'000'000, 20'000'000), Size(100, 50'000);
  const std::int32_t X = Pos(Rng), Y = Pos(Rng), W = Size(Rng), H = Size(Rng);
  const auto Layer = static_cast<std::uint16_t>(Rng() % 64);
  const unsigned Kind = Rng() % 100;
  if (Kind < 80) {  // most of a layout: rectangles and polygons
    G.Rec(TRecType::Boundary).Word(TRecType::Layer, {Layer}).Word(TRecType::DataType, {0});
    G.Xy({{X, Y}, {X + W, Y}, {X + W, Y + H}, {X, Y + H}, {X, Y}}).Rec(TRecType::EndEl);
  } else if (Kind < 88) {
    G.Rec(TRecType::Path)
        .Word(TRecType::Layer, {Layer})
        .Word(TRecType::DataType, {0})
        .Word(TRecType::PathType, {2})
        .Long(TRecType::Width, {W / 10});
    G.Xy({{X, Y}, {X + W, Y}, {X + W, Y + H}}).Rec(TRecType::EndEl);
  } else if (Kind < 93) {
    G.Rec(TRecType::SRef).Str(TRecType::SName, "CELL_" + std::to_string(Rng() % 100)).Word(TRecType::STrans, {0});
    G.Real(TRecType::Angle, {90.0 * static_cast<double>(Rng() % 4)}).Xy({{X, Y}}).Rec(TRecType::EndEl);
  } else if (Kind < 95) {
    G.Rec(TRecType::ARef)
        .Str(TRecType::SName, "VIA")
        .Word(TRecType::ColRow, {8, 4})
        .Xy({{X, Y}, {X + 8 * W, Y}, {X, Y + 4 * H}});
    G.Rec(TRecType::EndEl);
  } else if (Kind < 97) {
    G.Rec(TRecType::Text)
        .Word(TRecType::Layer, {Layer})
        .Word(TRecType::TextType, {0})
        .Word(TRecType::Presentation, {5});
    G.Real(TRecType::Mag, {0.5})
        .Xy({{X, Y}})
        .Str(TRecType::String, "NET_" + std::to_string(Rng() % 100000))
        .Rec(TRecType::EndEl);
  } else if (Kind < 99) {
    G.Rec(TRecType::Box).Word(TRecType::Layer, {Layer}).Word(TRecType::BoxType, {0});
    G.Xy({{X, Y}, {X + W, Y}, {X + W, Y + H}, {X, Y + H}, {X, Y}}).Rec(TRecType::EndEl);
  } else {
    G.Rec(TRecType::Node)
        .Word(TRecType::Layer, {Layer})
        .Word(TRecType::NodeType, {0})
        .Xy({{X, Y}, {X + W, Y + H}})
        .Rec(TRecType::EndEl);
  }
}

// A small layout is one cell of as many elements as its size holds (about
// 190 bytes each); from 380 KiB on, cells of 2000.
inline int LayoutCellSize(unsigned long long Bytes) {
  return static_cast<int>(std::clamp<unsigned long long>(Bytes / 190, 1, 2000));
}

inline void LayoutCell(TGdsBytes& G, unsigned Cell, int Elements, std::mt19937_64& Rng) {
  G.Structure("CELL_" + std::to_string(Cell));
  for (int E = 0; E < Elements; ++E) LayoutElement(G, Rng);
  G.Rec(TRecType::EndStr);
}

// A whole layout of at least Bytes (one cell at least), its last block filled with zeros.
inline TGdsBytes GeneratedLayout(std::size_t Bytes, std::uint64_t Seed) {
  std::mt19937_64 Rng(Seed);
  TGdsBytes G;
  G.Library("BENCH");
  const int PerCell = LayoutCellSize(Bytes);
  for (unsigned Cell = 0; Cell == 0 || G.Bytes().size() < Bytes; ++Cell) LayoutCell(G, Cell, PerCell, Rng);
  G.Rec(TRecType::EndLib);
  return G.Zeros(2048 - G.Bytes().size() % 2048);
}
