// Writes the sample library that the README lists: make_sample OUT.gds
// Two structures, every element kind, coordinates in nanometres.
#include <cstdio>

#include "gdsii/GdsTestWriter.h"

// Chains the records of a small GDSII library into one in-memory buffer, pads it and writes it
// with a single fwrite. The order of the calls is the order of the records in the file, so VIA is
// written before TOP, whose SREF and AREF name it. Returns 2 without an argument and 1 when the
// file can't be opened, written or closed.
int main(int Argc, char** Argv) {
  if (Argc < 2) {
    std::fprintf(stderr, "usage: make_sample OUT.gds\n");
    return 2;
  }
  using T = TRecType;
  const std::initializer_list<std::uint16_t> Dates = {2026, 12, 22, 5, 23, 57, 2026, 12, 22, 5, 23, 57};
  TGdsBytes G;
  G.Word(T::Header, {600}).Word(T::BgnLib, Dates).Str(T::LibName, "SAMPLE").Real(T::Units, {0.001, 1e-9});

  G.Word(T::BgnStr, Dates).Str(T::StrName, "VIA");
  G.Rec(T::Boundary).Word(T::Layer, {2}).Word(T::DataType, {0});
  G.Xy({{0, 0}, {250000, 0}, {250000, 250000}, {0, 250000}, {0, 0}}).Rec(T::EndEl);
  G.Rec(T::EndStr);

  G.Word(T::BgnStr, Dates).Str(T::StrName, "TOP");
  G.Word(T::PropAttr, {1}).Str(T::PropValue, "CELL_A");
  G.Rec(T::Path).Word(T::Layer, {1}).Word(T::DataType, {0}).Word(T::PathType, {2}).Long(T::Width, {120000});
  G.Xy({{0, 500000}, {2000000, 500000}}).Rec(T::EndEl);
  G.Rec(T::SRef).Str(T::SName, "VIA").Word(T::STrans, {0x8000}).Real(T::Mag, {2.0}).Real(T::Angle, {90.0});
  G.Xy({{1250000, -750000}}).Rec(T::EndEl);
  // Four columns and two rows; the second and third points are the far ends of the array, so the
  // pitch is 2000000 / 4 = 500000 across and 1000000 / 2 = 500000 up.
  G.Rec(T::ARef).Str(T::SName, "VIA").Word(T::ColRow, {4, 2});
  G.Xy({{0, 0}, {2000000, 0}, {0, 1000000}}).Rec(T::EndEl);
  G.Rec(T::Text).Word(T::Layer, {63}).Word(T::TextType, {0}).Word(T::Presentation, {5}).Str(T::String, "VDD");
  G.Xy({{-150000, 2500000}}).Rec(T::EndEl);
  G.Rec(T::Node).Word(T::Layer, {5}).Word(T::NodeType, {1}).Xy({{0, 0}, {100000, 100000}}).Rec(T::EndEl);
  G.Rec(T::Box).Word(T::Layer, {2}).Word(T::BoxType, {0});
  G.Xy({{0, 0}, {0, 300000}, {300000, 300000}, {300000, 0}, {0, 0}}).Rec(T::EndEl);
  G.Rec(T::EndStr).Rec(T::EndLib);
  // A size already a multiple of 2048 gets a whole further block of zeros.
  G.Zeros(2048 - G.Bytes().size() % 2048);  // the last block filled with zeros

  std::FILE* F = std::fopen(Argv[1], "wb");
  if (!F) return 1;
  const bool Ok = std::fwrite(G.Bytes().data(), 1, G.Bytes().size(), F) == G.Bytes().size();
  // fclose comes first so that it runs even after a short write, and its own failure to flush
  // counts too.
  return std::fclose(F) == 0 && Ok ? 0 : 1;
}
