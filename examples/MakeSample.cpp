// Writes the sample library that the README lists: vxlist_sample OUT.gds
#include <cstdio>

#include "gdsii/GdsTestWriter.h"

int main(int Argc, char** Argv) {
  if (Argc < 2) {
    std::fprintf(stderr, "usage: make_sample OUT.gds\n");
    return 2;
  }
  TGdsBytes G;
  G.Library("SAMPLE");
  G.Structure("VIA");
  G.Rec(TRecType::Boundary).Word(TRecType::Layer, {2}).Word(TRecType::DataType, {0});
  G.Xy({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}}).Rec(TRecType::EndEl);
  G.Rec(TRecType::EndStr);
  G.Structure("TOP");
  G.Word(TRecType::PropAttr, {1}).Str(TRecType::PropValue, "CELL_A");
  G.Rec(TRecType::Path).Word(TRecType::Layer, {1}).Word(TRecType::DataType, {0}).Word(TRecType::PathType, {2});
  G.Long(TRecType::Width, {200}).Xy({{0, 500}, {20000, 500}}).Rec(TRecType::EndEl);
  G.Rec(TRecType::SRef).Str(TRecType::SName, "VIA").Word(TRecType::STrans, {0x8000});
  G.Real(TRecType::Mag, {2.0}).Real(TRecType::Angle, {90.0}).Xy({{5000, 5000}}).Rec(TRecType::EndEl);
  G.Rec(TRecType::ARef).Str(TRecType::SName, "VIA").Word(TRecType::ColRow, {4, 2});
  G.Xy({{0, 0}, {8000, 0}, {0, 4000}}).Rec(TRecType::EndEl);
  G.Rec(TRecType::Text).Word(TRecType::Layer, {63}).Word(TRecType::TextType, {0});
  G.Word(TRecType::Presentation, {5}).Str(TRecType::String, "VDD").Xy({{-1500, 2500}}).Rec(TRecType::EndEl);
  G.Rec(TRecType::Node).Word(TRecType::Layer, {5}).Word(TRecType::NodeType, {1}).Xy({{0, 0}, {100, 100}});
  G.Rec(TRecType::EndEl);
  G.Rec(TRecType::Box).Word(TRecType::Layer, {2}).Word(TRecType::BoxType, {0});
  G.Xy({{0, 0}, {0, 300}, {300, 300}, {300, 0}, {0, 0}}).Rec(TRecType::EndEl);
  G.Rec(TRecType::EndStr).Rec(TRecType::EndLib).Zeros(128);

  std::FILE* F = std::fopen(Argv[1], "wb");
  if (!F) return 1;
  const bool Ok = std::fwrite(G.Bytes().data(), 1, G.Bytes().size(), F) == G.Bytes().size();
  return std::fclose(F) == 0 && Ok ? 0 : 1;
}
