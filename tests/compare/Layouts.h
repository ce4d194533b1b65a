#pragma once
// Small layouts for the comparison's tests: a library LIB with LEAF (one
// boundary) and TOP (a boundary, a path, a reference to LEAF), and the
// variants each test sets against it.
#include <cstdint>
#include <string>

#include "gdsii/GdsTestWriter.h"

struct TLayoutVariant {
  std::uint16_t Year = 2003;      // of every date
  bool TopFirst = false;          // TOP before LEAF
  std::int32_t CornerY = 500;     // TOP's boundary: its third vertex (2000, CornerY)
  std::string LeafName = "LEAF";
  bool ExtraElement = false;      // a boundary on layer 4 at TOP's end
  bool PathFirst = false;         // TOP's path before its boundary
  std::string LibName = "LIB";
};

inline TGdsBytes::TBytes LayoutOf(const TLayoutVariant& V) {
  using T = TRecType;
  const std::uint16_t Y = V.Year;
  TGdsBytes G;
  G.Word(T::Header, {600});
  G.Word(T::BgnLib, {Y, 4, 17, 8, 30, 5, Y, 4, 17, 8, 31, 0});
  G.Str(T::LibName, V.LibName);
  G.Real(T::Units, {0.001, 1e-9});
  auto Leaf = [&] {
    G.Word(T::BgnStr, {Y, 1, 2, 3, 4, 5, Y, 1, 2, 3, 4, 6}).Str(T::StrName, V.LeafName);
    G.Rec(T::Boundary).Word(T::Layer, {1}).Word(T::DataType, {0});
    G.Xy({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}}).Rec(T::EndEl).Rec(T::EndStr);
  };
  auto Top = [&] {
    G.Word(T::BgnStr, {Y, 2, 3, 4, 5, 6, Y, 2, 3, 4, 5, 7}).Str(T::StrName, "TOP");
    auto Boundary = [&] {
      G.Rec(T::Boundary).Word(T::Layer, {2}).Word(T::DataType, {0});
      G.Xy({{0, 0}, {2000, 0}, {2000, V.CornerY}, {0, 500}, {0, 0}}).Rec(T::EndEl);
    };
    auto Path = [&] {
      G.Rec(T::Path).Word(T::Layer, {3}).Word(T::DataType, {0}).Long(T::Width, {100});
      G.Xy({{0, 250}, {2000, 250}}).Rec(T::EndEl);
    };
    if (V.PathFirst) {
      Path();
      Boundary();
    } else {
      Boundary();
      Path();
    }
    G.Rec(T::SRef).Str(T::SName, "LEAF").Xy({{500, 500}}).Rec(T::EndEl);
    if (V.ExtraElement) {
      G.Rec(T::Boundary).Word(T::Layer, {4}).Word(T::DataType, {0});
      G.Xy({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}).Rec(T::EndEl);
    }
    G.Rec(T::EndStr);
  };
  if (V.TopFirst) {
    Top();
    Leaf();
  } else {
    Leaf();
    Top();
  }
  G.Rec(T::EndLib).Zeros(10);
  return G.Bytes();
}
