#pragma once
#include <string>
#include <string_view>

// The listing name rule. Header-only: the lister names its listing by the same
// rule without linking the driver.

struct TPathParts {
  std::string_view Dir, Name, Ext;  // Dir + Name + Ext is the path
};

// Scans from the last character: the first dot starts the extension (dot
// included), the first "\" or "/" ends the name; both separate directories.
inline TPathParts SplitPath(std::string_view Path) {
  std::size_t End = Path.size();  // end of the name part
  bool HaveExt = false;
  for (std::size_t I = Path.size(); I-- > 0;) {
    const char C = Path[I];
    if (C == '\\' || C == '/') return {Path.substr(0, I + 1), Path.substr(I + 1, End - I - 1), Path.substr(End)};
    if (C == '.' && !HaveExt) {
      HaveExt = true;
      End = I;
    }
  }
  return {{}, Path.substr(0, End), Path.substr(End)};
}

// Dir + Name + "." + Ext. Not cut at 255 characters: a cut name would name
// another file, which the listing would then overwrite.
inline std::string ForceExtension(std::string_view Path, std::string_view Ext) {
  const TPathParts P = SplitPath(Path);
  std::string Out;
  Out.reserve(P.Dir.size() + P.Name.size() + 1 + Ext.size());
  Out.append(P.Dir).append(P.Name).append(".").append(Ext);
  return Out;
}
