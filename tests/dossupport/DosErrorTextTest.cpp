/*
 * Checks the message made for a numeric error code, the code in brackets and then its text: exact
 * wording at chosen codes, and length over the whole 16-bit range.
 */
#include "dossupport/DosErrorText.h"

#include <gtest/gtest.h>

namespace {

TEST(DosErrorText, Table) {
  // Many rows sit on the edges of ranges that share a text: 39 and 49 are general failures, 50 is
  // a network error. The bracket holds at most four digits, so 12345 shows as 1234, and -1 is
  // taken as 65535 and shows as 6553.
  const std::pair<int, const char*> Cases[] = {
      {0, "[0] No errors"},
      {2, "[2] File not found"},
      {3, "[3] Path not found"},
      {4, "[4] Too many open files or no handles left"},
      {5, "[5] File access denied"},
      {19, "[19] Disk write-protected"},
      {32, "[32] Sharing violation"},
      {38, "[38] Cannot complete file operation"},
      {39, "[39] General failure"},
      {49, "[49] General failure"},
      {50, "[50] Network error"},
      {53, "[53] Bad network path"},
      {54, "[54] Network error"},
      {78, "[78] Network error"},
      {79, "[79] General failure"},
      {80, "[80] The file already exists"},
      {90, "[90] Required system component not installed"},
      {91, "[91] Undefined (see DOS guide)"},
      {95, "[95] System call interrupted"},
      {100, "[100] Disk read error (eof)"},
      {101, "[101] Disk write error (full)"},
      {102, "[102] File not assigned or not open"},
      {105, "[105] File not assigned or not open"},
      {106, "[106] Invalid numeric format"},
      {107, "[107] Undefined (see DOS guide)"},
      {150, "[150] Disk is write protected"},
      {151, "[151] Unknown unit"},
      {153, "[153] Disk error"},
      {158, "[158] Disk error"},
      {162, "[162] Hardware failure"},
      {200, "[200] Undefined (see DOS guide)"},
      {301, "[301] SHARE not memory resident"},
      {302, "[302] Undefined (see DOS guide)"},
      {12345, "[1234] Undefined (see DOS guide)"},
      {65535, "[6553] Undefined (see DOS guide)"},
      {-1, "[6553] Undefined (see DOS guide)"},
  };
  for (const auto& [Code, Text] : Cases) EXPECT_EQ(DosErrorText(Code).View(), Text) << Code;
}

TEST(DosErrorText, FitsIn44Characters) {
  // ASSERT stops at the first text that is too long, where EXPECT could report thousands.
  for (int Code = 0; Code < 65536; ++Code) ASSERT_LE(DosErrorText(Code).size(), 44u);
}

}  // namespace
