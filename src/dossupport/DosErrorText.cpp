/*
 * Turns a DOS result code into a short text by looking it up in a table of code ranges.
 * DosErrorText puts the number in brackets before the message, and CodeReport sets that text into
 * a whole console line behind a label.
 */
#include "dossupport/DosErrorText.h"

#include <string_view>

namespace {

// Both ends count: {50, 52} covers 50, 51 and 52, and a single code has First equal to Last.
struct TRange {
  std::uint16_t First, Last;
  std::string_view Message;
};

constexpr std::string_view General = "General failure";
constexpr std::string_view Network = "Network error";

// The ranges rise and do not overlap, so a code matches one row at most. Codes in the gaps, such
// as 91 to 94, have no row and get the fallback text. A new message must keep within the 44
// characters of TErrorText: the one for 90 has 39, which with "[90] " fills them exactly.
constexpr TRange Table[] = {
    {0, 0, "No errors"},
    {1, 1, "Invalid function number"},
    {2, 2, "File not found"},
    {3, 3, "Path not found"},
    {4, 4, "Too many open files or no handles left"},
    {5, 5, "File access denied"},
    {6, 6, "Invalid handle"},
    {7, 7, "Memory control blocks destroyed"},
    {8, 8, "Insufficient memory"},
    {9, 9, "Invalid memory block address"},
    {10, 10, "Invalid environment"},
    {11, 11, "Invalid format"},
    {12, 12, "Invalid access code"},
    {13, 13, "Invalid data"},
    {14, 14, General},
    {15, 15, "Invalid drive specified"},
    {16, 16, "Attempt to remove current directory"},
    {17, 17, "Not same device"},
    {18, 18, "No more files"},
    {19, 19, "Disk write-protected"},
    {20, 20, "Unknown unit"},
    {21, 21, "Drive not ready"},
    {22, 22, "Unknown command"},
    {23, 23, "Data CRC error"},
    {24, 24, "Bad request structure length"},
    {25, 25, "Seek error"},
    {26, 26, "Unknown media"},
    {27, 27, "Sector not found"},
    {28, 28, "No paper"},
    {29, 29, "Write fault"},
    {30, 30, "Read fault"},
    {31, 31, General},
    {32, 32, "Sharing violation"},
    {33, 33, "Lock violation"},
    {34, 34, "Invalid disk change"},
    {35, 35, "FCB unavailable"},
    {36, 36, "Sharing buffer overflow"},
    {37, 37, General},
    {38, 38, "Cannot complete file operation"},
    {39, 49, General},
    {50, 52, Network},
    {53, 53, "Bad network path"},
    {54, 78, Network},
    {79, 79, General},
    {80, 80, "The file already exists"},
    {81, 81, General},
    {82, 82, "Cannot make directory entry"},
    {83, 83, "Failure on critical error"},
    {84, 86, Network},
    {87, 87, "Invalid parameter"},
    {88, 88, "Network data fault"},
    {89, 89, Network},
    {90, 90, "Required system component not installed"},
    {95, 95, "System call interrupted"},
    {100, 100, "Disk read error (eof)"},
    {101, 101, "Disk write error (full)"},
    {102, 105, "File not assigned or not open"},
    {106, 106, "Invalid numeric format"},
    {109, 109, "Pipe closed"},
    {121, 121, "ReadMailSlot timed out"},
    {123, 123, "Invalid mailslot name"},
    {150, 150, "Disk is write protected"},
    {151, 151, "Unknown unit"},
    {152, 152, "Drive not ready"},
    {153, 158, "Disk error"},
    {159, 159, "Printer out of paper"},
    {160, 160, "Device write fault"},
    {161, 161, "Device read fault"},
    {162, 162, "Hardware failure"},
    {183, 183, "Mailslot already exists"},
    {300, 300, "Not a network drive"},
    {301, 301, "SHARE not memory resident"},
};

std::string_view MessageOf(std::uint16_t Code) {
  // Code 60 passes over the rows before {54, 78} and gives "Network error"; 91 runs through the
  // whole table.
  for (const TRange& R : Table)
    if (Code >= R.First && Code <= R.Last) return R.Message;
  return "Undefined (see DOS guide)";
}

}  // namespace

TErrorText DosErrorText(std::int32_t Code) {
  // Keeps the low 16 bits: 65538 is looked up as 2, and -1 as 65535.
  const auto Unsigned = static_cast<std::uint16_t>(Code);
  const auto Number = IntStr(Unsigned, 1);
  TErrorText Text;
  Text.Append("[");
  // At most four digits are shown, while the lookup below uses the whole 16-bit number.
  Text.Append(std::string_view(Number).substr(0, 4));
  Text.Append("] ");
  Text.Append(MessageOf(Unsigned));
  return Text;
}

TShortText<120> CodeReport(std::string_view Label, std::int32_t Code) {
  // The code takes up to 11 characters, its text 44 and the punctuation with the line end 4, which
  // leaves 61 for the label.
  TShortText<120> Line(Label);
  Line.Append(IntStr(Code, 1));
  Line.Append(" (");
  Line.Append(DosErrorText(Code));
  Line.Append(")\n");
  return Line;
}
