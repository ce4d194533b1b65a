/*
 * Builds one GDSII byte stream in file order that the lister tests compare with stored listings,
 * and also cut, pad or compress for the failure cases. The builder is returned by value, so a test
 * can alter its bytes without affecting another. Order matters throughout, because the structure
 * or element open at that point decides whether a record is accepted or reported as unsupported.
 */
#pragma once
// A realistic library with every element kind and every field each accepts,
// properties, two structures, two UNITS records, unsupported records at every
// level and records after ENDLIB. Its listing is lister/data/library.lst.
#include "gdsii/GdsTestWriter.h"

inline TGdsBytes FixtureLibrary() {
  using T = TRecType;
  TGdsBytes G;
  G.Word(T::Header, {600});
  G.Word(T::BgnLib, {2003, 4, 17, 8, 30, 5, 2003, 4, 17, 8, 31, 0});
  G.Str(T::LibName, "LIB1");
  G.Str(T::RefLibs, "CELLS");
  G.Rec(T::Fonts, TGdsBytes::TBytes(176, 'f'));
  G.Word(T::Generations, {3});
  G.Str(T::AttrTable, "attr.def");
  G.Real(T::Units, {0.001, 1e-9});

  G.Word(T::BgnStr, {95, 3, 2, 14, 5, 33, 95, 3, 2, 14, 6, 0});
  G.Str(T::StrName, "VIA1");
  G.Rec(T::Boundary).Word(T::Layer, {1}).Word(T::DataType, {0}).Word(T::ElFlags, {2});
  G.Long(T::Plex, {7});
  G.Xy({{0, 0}, {1000, 0}, {1000, -2500}, {0, -2500}, {0, 0}}).Rec(T::EndEl);
  G.Word(T::PropAttr, {1}).Str(T::PropValue, "pad");
  // The boundary is already closed, so this ENDEL stands in the structure itself, as do the two
  // property records before it.
  G.Rec(T::EndEl);
  G.Rec(T::Path).Word(T::Layer, {2}).Word(T::DataType, {1}).Word(T::PathType, {2}).Long(T::Width, {200});
  G.Long(T::BgnExtn, {50});
  G.Xy({{0, 0}, {20000, 0}});
  G.Word(T::PropAttr, {5}).Str(T::PropValue, "net1").Word(T::ElFlags, {1}).Rec(T::EndEl);
  G.Rec(T::EndStr);

  // Meters over user unit goes from 1E-9 / 0.001 = 1E-6 to 1, so in the default form a stored 1000
  // lists as 0.001 above and as 1000 below.
  G.Real(T::Units, {0.001, 0.001});
  G.Word(T::BgnStr, {2026, 12, 22, 5, 23, 57, 2026, 12, 22, 5, 23, 57});
  G.Str(T::StrName, "TOP");
  G.Rec(T::SRef).Str(T::SName, "VIA1").Word(T::STrans, {0x8000}).Real(T::Mag, {0.5}).Real(T::Angle, {-45});
  G.Word(T::ElFlags, {0}).Xy({{1000, -2500}}).Rec(T::EndEl);
  G.Rec(T::ARef).Str(T::SName, "VIA1").Word(T::ColRow, {3, 1}).Word(T::STrans, {0}).Real(T::Mag, {1});
  G.Real(T::Angle, {90}).Word(T::ElFlags, {0}).Xy({{0, 0}, {3000, 0}, {0, 1000}}).Rec(T::EndEl);
  G.Rec(T::Text).Word(T::Layer, {63}).Word(T::TextType, {0}).Word(T::Presentation, {0x000A});
  G.Word(T::PathType, {1}).Long(T::Width, {-150}).Word(T::STrans, {2}).Real(T::Mag, {2}).Real(T::Angle, {180});
  G.Word(T::DataType, {4}).Xy({{-1, 0}}).Str(T::String, "it's VDD").Word(T::ElFlags, {0}).Rec(T::EndEl);
  G.Rec(T::Node).Word(T::Layer, {4}).Word(T::NodeType, {7}).Word(T::ElFlags, {0});
  G.Xy({{0, 0}, {-1, -1}}).Rec(T::EndEl);
  G.Rec(T::Box).Word(T::Layer, {5}).Word(T::BoxType, {0}).Word(T::ElFlags, {0});
  G.Xy({{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}).Rec(T::EndEl);
  // TOP is still open, so neither record opens or ends anything; the ENDSTR after them closes TOP.
  G.Word(T::BgnStr, {2026, 12, 22, 5, 23, 57, 2026, 12, 22, 5, 23, 57}).Rec(T::EndLib);
  G.Rec(T::EndStr);

  G.Str(T::StrName, "STRAY").Word(T::LibSecur, {1, 2, 3});
  G.Rec(T::EndLib);
  G.Word(T::Header, {5}).Word(T::Format, {1});
  // The zero length word ends the pass. Tests count back from the stream's size past these 100
  // bytes, so a new count has to be changed there too.
  return G.Zeros(100);
}
