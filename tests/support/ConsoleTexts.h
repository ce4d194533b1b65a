#pragma once
// The console's own lines, as the tests expect them, written once.
#include <string>

inline const std::string Banner = " == Varnex V1.2  GDSII stream file lister\n";
inline const std::string Usage =
    " ++ Usage : C>vxlist filename\n"
    "            where filename is the name of a GDSII format data file\n"
    "            An output file of the same name, but with a '.VXL' extension\n"
    "            will be created.\n";
inline const std::string Nil =
    " ** Unexpected NIL record error in GDS input file\n"
    "    Input file may not be in GDSII format\n";
inline const std::string NoEnd =
    " ** Unexpected end of GDS input file: no end of library\n"
    "    Input file may be incomplete or not in GDSII format\n";

// The lines of a pass that listed its input into ListName, as shown.
inline std::string Done(const std::string& ListName) {
  return " ++ Reading GDS file ... done\n ++ Output file created : " + ListName + "\n";
}
