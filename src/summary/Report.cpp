#include "summary/Report.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "format/ExactText.h"
#include "lister/Formatter.h"

namespace {

// Collects text and hands it to the sink in blocks; remembers the first failure.
class TBlockWriter {
 public:
  explicit TBlockWriter(TTextSink& Out) : Out(Out) { Buf.reserve(Block + 4096); }
  ~TBlockWriter() = default;
  TBlockWriter& operator<<(std::string_view S) {
    Buf.append(S);
    if (Buf.size() >= Block) Flush();
    return *this;
  }
  TBlockWriter& operator<<(std::uint64_t N) {
    char T[20];
    return *this << std::string_view(T, static_cast<std::size_t>(std::to_chars(T, T + sizeof T, N).ptr - T));
  }
  TDosResult Finish() {
    Flush();
    return Result;
  }

 private:
  static constexpr std::size_t Block = 64 * 1024;
  // After a failed write the buffer is still emptied, so the rest of the report is formatted and
  // dropped without growing, and Result keeps the first failure.
  void Flush() {
    if (!Buf.empty() && Result.Ok()) Result = Out.Write(Buf);
    Buf.clear();
  }
  TTextSink& Out;
  std::string Buf;
  TDosResult Result;
};

// Without a format or precision, to_chars gives the fewest digits that read back as the same
// double, at most 24 characters, so 32 are enough.
std::string Shortest(double V) {
  char T[32];
  const auto R = std::to_chars(T, T + sizeof T, V);
  return {T, static_cast<std::size_t>(R.ptr - T)};
}

// A name as the text form shows it: a NUL byte as \0, so that the report stays text.
std::string Shown(std::string_view Name) {
  std::string Out;
  for (const char C : Name) {
    if (C == '\0') Out += "\\0";
    else Out += C;
  }
  return Out;
}
// The same, as it is where it holds no NUL (most names), else in Room.
std::string_view Shown(std::string_view Name, std::string& Room) {
  if (Name.find('\0') == std::string_view::npos) return Name;
  return Room = Shown(Name);
}

// A name as JSON holds it: UTF-8 as it is, any other byte read as Latin-1.
std::string Utf8(std::string_view Name) {
  // The JSON library's dump throws on text that is not UTF-8, so every name has to pass through
  // here before it is dumped.
  std::string Out;
  for (std::size_t I = 0; I < Name.size();) {
    const auto B = static_cast<unsigned char>(Name[I]);
    // The sequence length from the lead byte's top bits: 0xC3 >> 5 is 6, so 2 bytes. A
    // continuation byte such as 0x80 matches no case and gets 0.
    std::size_t N = B < 0x80 ? 1 : (B >> 5) == 6 ? 2 : (B >> 4) == 14 ? 3 : (B >> 3) == 30 ? 4 : 0;
    bool Valid = N > 0 && I + N <= Name.size();
    for (std::size_t K = 1; Valid && K < N; ++K) Valid = (static_cast<unsigned char>(Name[I + K]) & 0xC0) == 0x80;
    if (Valid && N > 1) {  // no overlong forms, surrogates or values past U+10FFFF
      const auto B1 = static_cast<unsigned char>(Name[I + 1]);
      Valid = !(N == 2 && B < 0xC2) && !(N == 3 && B == 0xE0 && B1 < 0xA0) && !(N == 3 && B == 0xED && B1 >= 0xA0) &&
              !(N == 4 && B == 0xF0 && B1 < 0x90) && !(N == 4 && (B > 0xF4 || (B == 0xF4 && B1 >= 0x90)));
    }
    if (Valid) {
      Out.append(Name.substr(I, N));
      I += N;
    } else {
      // Only bytes from 0x80 up come here, and each becomes two: 0xE9 gives 0xC3 0xA9. Only this
      // byte is passed over, so those after it are tested afresh.
      Out += static_cast<char>(0xC0 | B >> 6);
      Out += static_cast<char>(0x80 | (B & 0x3F));
      ++I;
    }
  }
  return Out;
}

// Indexed by a shape's number, so the order must follow TShape. The names are also the keys of the
// JSON form.
constexpr std::string_view ShapeNames[ShapeKinds] = {"boundaries", "paths", "texts", "nodes", "boxes"};

struct TProblemText {
  std::string_view Key, Text;
};
// Indexed by a problem's number, so the order must follow TProblem.
constexpr TProblemText ProblemTexts[ProblemKinds] = {
    {"after_end_of_library", "data after the end of library"},
    {"odd_length", "records of odd length"},
    {"odd_padding", "an odd number of padding bytes"},
    {"nul_in_name", "NUL bytes in names"},
    {"damage", "damage"},
    {"cycle", "structures that reference themselves"},
};

// The damage report as one line: its console lines without " ** " and indentation, joined.
std::string OneLine(std::string_view Report) {
  // Blank lines vanish and the rest are joined by "; ": " ** Damage\r\n    at 12\n" becomes
  // "Damage; at 12".
  std::string Out;
  std::size_t I = 0;
  while (I < Report.size()) {
    std::size_t E = Report.find('\n', I);
    if (E == std::string_view::npos) E = Report.size();
    std::string_view L = Report.substr(I, E - I);
    while (!L.empty() && (L.front() == ' ' || L.front() == '*')) L.remove_prefix(1);
    while (!L.empty() && (L.back() == ' ' || L.back() == '\r')) L.remove_suffix(1);
    if (!L.empty()) Out.append(Out.empty() ? "" : "; ").append(L);
    I = E + 1;
  }
  return Out;
}

// A problem's detail: a name, a length, the damage report.
std::string DetailOf(TProblem P, const TProblemNote& N) {
  if (P == TProblem::Damage) return OneLine(N.Text);
  return N.Text;
}

}  // namespace

namespace {
// The text of V in user units into D (room for MaxLengthChars, and for any
// double); its length. F: LengthScaleOf(S.User), worked out once for a
// report's many lengths.
// V in a decimal user unit, exactly, where V is a whole number of 2^-E
// database units (E at most 8: half a width, a magnification of 0.5) below
// 2^53 and the digits fit in 128 bits: V 2^E times the unit's mantissa and
// 5^E, with K + E decimals, those past K that end in zeros left out.
// Its length, or 0.
std::size_t ExactUserLengthTo(char* D, const TLengthScale& F, double V) {
  using U128 = unsigned __int128;
  double A = std::fabs(V);
  int E = 0;
  for (; A != std::floor(A) && E < 8; ++E) A *= 2;  // exact: a power of two
  if (A != std::floor(A) || A >= 9007199254740992.0) return 0;
  U128 X = static_cast<U128>(static_cast<std::uint64_t>(A));
  const U128 Max = ~U128{0};
  if (F.Mant != 0 && X > Max / F.Mant) return 0;
  X *= F.Mant;
  for (int I = 0; I < E; ++I) {
    if (X > Max / 5) return 0;
    X *= 5;
  }
  char Buf[MaxLengthChars];
  char* const End = Buf + sizeof Buf;
  char* First = End;
  // In 64 bits where they fit, as nearly all do: a division of 128 bits is a call.
  if (X <= UINT64_MAX)
    for (std::uint64_t Y = static_cast<std::uint64_t>(X);; Y /= 10) {
      *--First = static_cast<char>('0' + Y % 10);
      if (Y < 10) break;
    }
  else
    do *--First = static_cast<char>('0' + static_cast<int>(X % 10)); while ((X /= 10) != 0);
  int Decimals = F.K + E;
  const char* Last = End;  // past the digits kept
  while (Decimals > F.K && Last[-1] == '0') --Last, --Decimals;
  while (End - First <= Decimals) *--First = '0';  // a digit before the point
  char* Out = D;
  if (A != 0 && (V < 0) != F.Negative) *Out++ = '-';
  const auto Int = static_cast<std::size_t>(Last - First - Decimals);
  std::memcpy(Out, First, Int);
  Out += Int;
  if (Decimals > 0) {
    *Out++ = '.';
    std::memcpy(Out, First + Int, static_cast<std::size_t>(Decimals));
    Out += Decimals;
  }
  return static_cast<std::size_t>(Out - D);
}

std::size_t UserLengthTo(char* D, const TSummary& S, const TLengthScale& F, double V) {
  static_assert(MaxLengthChars >= 32);
  if (!S.HaveUnits || S.User == 0) return static_cast<std::size_t>(std::to_chars(D, D + 32, V).ptr - D);
  // Exact in 128 bits where the unit is decimal: a stored length in the
  // exact listing's form, and fractions of one as far as they go.
  if (F.K >= 0)
    if (const std::size_t N = ExactUserLengthTo(D, F, V)) return N;
  return static_cast<std::size_t>(std::to_chars(D, D + 32, V * S.User).ptr - D);
}
std::string UserLength(const TSummary& S, const TLengthScale& F, double V) {
  char D[MaxLengthChars];
  return {D, UserLengthTo(D, S, F, V)};
}
}  // namespace

std::string UserLength(const TSummary& S, double V) { return UserLength(S, LengthScaleOf(S.User), V); }

TDosResult WriteSummaryText(const TSummary& S, std::string_view File, TTextSink& Out) {
  TBlockWriter W(Out);
  const TLengthScale F = LengthScaleOf(S.User);
  // Into Text (cleared): a report has a box for each structure.
  auto BoxText = [&](const TBox& B, std::string& Text) {
    Text.clear();
    if (B.Empty()) {
      Text = "empty";
      return;
    }
    char D[MaxLengthChars];
    auto L = [&](double V) { return std::string_view(D, UserLengthTo(D, S, F, V)); };
    Text.append("(").append(L(B.X1)).append(",");
    Text.append(L(B.Y1)).append(") (");
    Text.append(L(B.X2)).append(",");
    Text.append(L(B.Y2)).append(")");
  };
  std::string Text;
  W << "File : " << File << "\n";
  W << "Library name : " << Shown(S.LibName) << "\n";
  W << "GDS version : " << (S.Version < 0 ? std::string("none") : std::to_string(S.Version)) << "\n";
  W << "Units : " << (S.HaveUnits ? "user " + Shortest(S.User) + ", meters " + Shortest(S.Meters) : "none") << "\n";
  const std::uint64_t Defined = S.DefinedCount();
  W << "Structures : " << Defined << "\n";
  W << "Not defined : " << static_cast<std::uint64_t>(S.Structures.size() - Defined) << "\n";
  W << "Top structures : " << static_cast<std::uint64_t>(S.Tops.size()) << "\n";
  W << "Depth : " << static_cast<std::uint64_t>(S.Depth) << "\n";
  std::string Room;  // a name shown with its NUL bytes
  // A top structure's box comes twice: its text is worked out once and kept,
  // in the order of Tops (the structures'), for its structure's line.
  std::string TopBoxes;
  std::vector<std::size_t> TopEnds;
  TopEnds.reserve(S.Tops.size());
  for (const std::uint32_t I : S.Tops) {
    BoxText(S.Structures[I].Full, Text);
    W << "Top structure " << Shown(S.Structures[I].Name, Room) << " : box " << Text << "\n";
    TopBoxes.append(Text);
    TopEnds.push_back(TopBoxes.size());
  }
  std::size_t Top = 0;  // the next of Tops
  for (std::size_t I = 0; I < S.Structures.size(); ++I) {
    const TStructure& St = S.Structures[I];
    W << "Structure " << Shown(St.Name, Room) << " : ";
    if (!St.Defined) {
      W << "not defined, placements " << St.Placements << "\n";
      continue;
    }
    W << "elements " << St.Elements << ", placements " << St.Placements;
    if (St.Defined > 1) W << ", defined " << static_cast<std::uint64_t>(St.Defined) << " times";
    W << ", depth " << static_cast<std::uint64_t>(St.Depth) << ", box ";
    if (Top < S.Tops.size() && S.Tops[Top] == I) {
      const std::size_t From = Top ? TopEnds[Top - 1] : 0;
      W << std::string_view(TopBoxes).substr(From, TopEnds[Top] - From);
      ++Top;
    } else {
      BoxText(St.Full, Text);
      W << Text;
    }
    W << "\n";
  }
  for (const std::uint32_t Key : S.LayerKeys()) {
    const TLayerCount& L = *S.Layers.Find(Key);
    W << "Layer " << static_cast<std::uint64_t>(Key >> 16) << "/" << static_cast<std::uint64_t>(Key & 0xFFFF) << " :";
    bool First = true;
    for (int K = 0; K < ShapeKinds; ++K) {
      if (!L.Elements[K]) continue;
      W << (First ? " " : ", ") << ShapeNames[K] << " " << L.Elements[K] << " (vertices " << L.Vertices[K] << ")";
      First = false;
    }
    W << "\n";
  }
  for (int P = 0; P < ProblemKinds; ++P) {
    const TProblemNote& N = S.Problems[P];
    if (!N.Count) continue;
    W << "Problem : " << ProblemTexts[P].Text << " : " << N.Count;
    if (N.First >= 0) W << ", first at byte " << static_cast<std::uint64_t>(N.First);
    if (const std::string D = DetailOf(static_cast<TProblem>(P), N); !D.empty()) W << ", " << Shown(D);
    W << "\n";
  }
  return W.Finish();
}

TDosResult WriteSummaryJson(const TSummary& S, std::string_view File, TTextSink& Out) {
  using nlohmann::json;
  // One structure at a time, so that the document is never held whole:
  // the library does every value and every escape, the writer only joins them.
  auto Dump = [](const json& J) { return J.dump(); };
  const TLengthScale F = LengthScaleOf(S.User);
  // The length goes through its text form so that both reports agree. With a user unit of 0.1, a
  // length of 3 is written as 0.3 and read back as the double nearest to it, where the plain
  // product would show 0.30000000000000004.
  auto Number = [&](double V) {
    const std::string T = UserLength(S, F, V);
    double D = 0;
    std::from_chars(T.data(), T.data() + T.size(), D);
    return D;
  };
  auto Box = [&](const TBox& B) -> json {
    if (B.Empty()) return nullptr;
    return json::array({Number(B.X1), Number(B.Y1), Number(B.X2), Number(B.Y2)});
  };
  TBlockWriter W(Out);
  json Library = {{"name", Utf8(S.LibName)}, {"version", S.Version < 0 ? json(nullptr) : json(S.Version)}};
  Library["units"] = S.HaveUnits ? json{{"user", S.User}, {"meters", S.Meters}} : json(nullptr);
  json Tops = json::array();
  for (const std::uint32_t I : S.Tops) Tops.push_back(Utf8(S.Structures[I].Name));
  const std::uint64_t Defined = S.DefinedCount();
  // The outer object is joined by hand, so each string in it must go through Dump to be quoted and
  // escaped. Inside a dumped object the library puts the keys in alphabetical order.
  W << "{\"file\":" << Dump(Utf8(File)) << ",\"library\":" << Dump(Library) << ",\"structure_count\":" << Defined
    << ",\"not_defined_count\":" << static_cast<std::uint64_t>(S.Structures.size() - Defined) << ",\"tops\":" << Dump(Tops)
    << ",\"depth\":" << static_cast<std::uint64_t>(S.Depth) << ",\"structures\":[";
  for (std::size_t I = 0; I < S.Structures.size(); ++I) {
    const TStructure& St = S.Structures[I];
    // The box is null both for a structure not defined and for one without geometry; "defined", a
    // count and not a flag, tells them apart.
    json J = {{"name", Utf8(St.Name)},          {"defined", St.Defined}, {"elements", St.Elements},
              {"placements", St.Placements},    {"depth", St.Depth},     {"top", St.Defined && !St.Referenced},
              {"box", St.Defined ? Box(St.Full) : json(nullptr)}};
    W << (I ? "," : "") << Dump(J);
  }
  W << "],\"layers\":[";
  bool First = true;
  for (const std::uint32_t Key : S.LayerKeys()) {
    const TLayerCount& L = *S.Layers.Find(Key);
    json J = {{"layer", Key >> 16}, {"datatype", Key & 0xFFFF}};
    // Every shape kind is written, zero counts too, so each layer has the same keys; the text form
    // leaves the zeros out.
    for (int K = 0; K < ShapeKinds; ++K)
      J[std::string(ShapeNames[K])] = {{"elements", L.Elements[K]}, {"vertices", L.Vertices[K]}};
    W << (First ? "" : ",") << Dump(J);
    First = false;
  }
  W << "],\"problems\":[";
  First = true;
  for (int P = 0; P < ProblemKinds; ++P) {
    const TProblemNote& N = S.Problems[P];
    if (!N.Count) continue;
    // The detail may quote a name with any bytes in it, hence Utf8. A NUL needs no care of its
    // own, as the dump escapes it.
    json J = {{"kind", ProblemTexts[P].Key}, {"count", N.Count}, {"first_byte", N.First < 0 ? json(nullptr) : json(N.First)},
              {"detail", Utf8(DetailOf(static_cast<TProblem>(P), N))}};
    W << (First ? "" : ",") << Dump(J);
    First = false;
  }
  W << "]}\n";
  return W.Finish();
}
