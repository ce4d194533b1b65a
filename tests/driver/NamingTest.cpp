/*
 * Checks how an input path is split and how the listing's name is derived from it, purely on
 * strings: no file is opened.
 */
#include "driver/Naming.h"

#include <gtest/gtest.h>

namespace {

struct TNameCase {
  const char* In;
  const char* Listing;
};

// Only a dot after the last separator starts an extension: CHIP.V2.GDS loses just .GDS, while
// C:\REL.2\CHIP gains .VXL.
TEST(ForceExtension, ListingNames) {
  const TNameCase Cases[] = {
      {"CHIP.GDS", "CHIP.VXL"},
      {"chip.gds", "chip.VXL"},
      {"C:\\LAYOUT\\CHIP.GDS", "C:\\LAYOUT\\CHIP.VXL"},
      {"CHIP", "CHIP.VXL"},
      {"CHIP.V2.GDS", "CHIP.V2.VXL"},
      {"C:\\REL.2\\CHIP", "C:\\REL.2\\CHIP.VXL"},
      {"A:CHIP.GDS", "A:CHIP.VXL"},
      {"..\\CHIP.GDS", "..\\CHIP.VXL"},
      {"CHIP.", "CHIP.VXL"},
      {".GDS", ".VXL"},
      {"C:\\LAYOUT\\", "C:\\LAYOUT\\.VXL"},
      // The slash separates directories too: a dot in a directory name is no extension.
      {"rel.2/chip", "rel.2/chip.VXL"},
      {"/data/run.1/chip.gds", "/data/run.1/chip.VXL"},
      {"../chip", "../chip.VXL"},
      {"dir/", "dir/.VXL"},
      {"my chip.gds", "my chip.VXL"},
  };
  // The input is printed on failure, since all cases share this line.
  for (const auto& C : Cases) EXPECT_EQ(ForceExtension(C.In, "VXL"), C.Listing) << C.In;
}

TEST(ForceExtension, LongNamesAreNotCut) {
  const std::string Long(300, 'a');
  EXPECT_EQ(ForceExtension(Long + ".gds", "VXL"), Long + ".VXL");
}

TEST(SplitPath, Parts) {
  // Dir keeps its trailing separator and Ext its dot, so joining the three parts gives the path
  // back.
  const TPathParts P = SplitPath("C:\\REL.2\\CHIP.V2.GDS");
  EXPECT_EQ(P.Dir, "C:\\REL.2\\");
  EXPECT_EQ(P.Name, "CHIP.V2");
  EXPECT_EQ(P.Ext, ".GDS");
  const TPathParts Q = SplitPath("CHIP");
  EXPECT_EQ(Q.Dir, "");
  EXPECT_EQ(Q.Name, "CHIP");
  EXPECT_EQ(Q.Ext, "");
}

}  // namespace
