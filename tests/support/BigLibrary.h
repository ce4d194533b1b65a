#pragma once
// A large library for end-to-end runs, with its listing built by the listing
// rules: structures of one boundary each, holding an 8191-point XY record,
// and the end of the library.
#include <string>
#include <vector>

#include "gdsii/GdsTestWriter.h"
#include "support/Program.h"

struct TBigLibrary {
  TGdsBytes Gds;
  std::string Listing;
};

inline TBigLibrary BigLibrary(int Structures) {
  TBigLibrary L;
  TGdsBytes::TBytes Xy;
  for (std::int32_t K = 0; K < 8191; ++K)
    for (auto B : TGdsBytes::LongBytes({K, -K})) Xy.push_back(B);
  std::string Points;
  for (int K = 0; K < 8191; ++K)
    Points +=
        "                (x,y) = (" + std::to_string(K) + ".000," + (K ? "-" : "") + std::to_string(K) + ".000)\r\n";
  for (int S = 0; S < Structures; ++S) {
    L.Gds.Rec(TRecType::BgnStr).Rec(TRecType::Boundary).Rec(TRecType::Xy, Xy).Rec(TRecType::EndEl);
    L.Gds.Rec(TRecType::EndStr);
    L.Listing += ListingOf({"Begin structure...Created:2000/00/00 00:00:00  Last mod:2000/00/00 00:00:00",
                            "        Boundary element (polygon)", "                Xy coords : 8191 vertices"});
    L.Listing += Points;
    L.Listing += ListingOf({"                End of element", "        End of structure"});
  }
  L.Gds.Rec(TRecType::EndLib);
  L.Listing += ListingOf({"End library"});
  return L;
}
