/*
 * Carries out a diff or a hash run, from its command line to its exit status. A diff surveys both
 * layouts at once into an index with a hash for each structure, pairs the structures by name and
 * occurrence, and reads again as text only those pairs whose hashes are unequal. A hash run
 * surveys its one layout and prints what the survey found. Results collect in a buffered output
 * that remembers its first write failure until the closing flush, while faults in an input are
 * reported at once and end the run as trouble.
 */
#include "compare/Compare.h"

#include <getopt.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "compare/LineDiff.h"
#include "compare/StructureText.h"
#include "compare/Survey.h"
#include "dossupport/DosErrorText.h"
#include "run/Pipeline.h"
#include "platform/Signals.h"

namespace {

// Standard output in large writes; the first failure is kept and ends the run.
class TOutput {
 public:
  explicit TOutput(TTextSink& Sink) : Sink(Sink) {}
  // Writes out once 65536 bytes have gathered, so one write may be larger than that by the last
  // text added.
  void Add(std::string_view Text) {
    Buf.append(Text);
    if (Buf.size() >= (1 << 16)) Flush();
  }
  // For callers that append in place. Nothing is written by that alone; Add has to be called
  // afterwards, if only with an empty text, to bring the size check about.
  std::string& Buffer() { return Buf; }
  // After a failure nothing more is written, but the buffer is still emptied, so a long run does
  // not pile up text. The result covers earlier flushes too, which is why Add can ignore it and
  // one look at the end is enough.
  bool Flush() {
    if (!Buf.empty() && Failed.Ok()) Failed = Sink.Write(Buf);
    Buf.clear();
    return Failed.Ok();
  }
  TDosResult Failed;

 private:
  TTextSink& Sink;
  std::string Buf;
};

void Report(TTextSink& Err, std::string_view Name, std::string_view Text) {
  (void)Err.Write(" ** " + std::string(Name) + " : " + std::string(Text) + "\n");
}

void ReportCode(TTextSink& Err, std::string_view Name, std::string_view What, TDosResult R) {
  Report(Err, Name, std::string(What) + " : " + std::to_string(R.Code) + " (" + std::string(DosErrorText(R.Code)) + ")");
}

// A layout opened; false after its report.
bool OpenLayout(TLayoutFile& F, const std::string& Name, bool ReRead, TTextSink& Err) {
  if (const TDosResult R = F.Open(Name, ReRead, Err); !R.Ok()) {
    ReportCode(Err, Name, "Input file error", R);
    return false;
  }
  return true;
}

// Share passes at once: each takes its part of the threads and of the memory.
TSurveyWay WayOf(const TCompareOptions& O, int Share = 1) {
  const int Threads = O.Threads < 0 ? DefaultThreads() : O.Threads;
  TSurveyWay Way;
  // Rounded up, so that a pass keeps at least one thread: 5 threads over 2 passes give (5 + 1) / 2
  // = 3 each, and 1 gives 1 each. A count of 0 stays 0 and is not raised to 1, since it means that
  // no threads are added to the reading one.
  Way.Threads = Threads ? std::max(1, (Threads + Share - 1) / Share) : 0;
  Way.Segments /= static_cast<std::size_t>(Share);
  Way.SizedByInput = O.SizedByInput;
  return Way;
}

// A layout opened and surveyed; false after its report.
bool Survey(TLayoutFile& F, const std::string& Name, bool ReRead, const TCompareOptions& O, TTextSink& Err,
            TSurvey& S) {
  if (!OpenLayout(F, Name, ReRead, Err)) return false;
  if (const TStreamFault& Fault = SurveyLayout(F, O.Dates, O.Unordered, S, WayOf(O)); Fault) {
    Report(Err, Name, Fault.Text);
    return false;
  }
  return true;
}

std::string StructureName(const TStructureEntry& S) {
  std::string Name = "structure " + S.Name;
  // Occurrence counts from 0, and the first structure of a name goes without a number: occurrence
  // 1 shows as "[2]".
  if (S.Occurrence) Name += " [" + std::to_string(S.Occurrence + 1) + "]";
  return Name;
}

// With Head set, only the lines outside elements are kept. Each line keeps its number in the whole
// text, so hunk headers stay right although lines between were left out. The last field marks the
// dated lines when dates do not count.
std::vector<TDiffLine> DiffLinesOf(const TStructureText& T, bool Dates, bool Head) {
  std::vector<TDiffLine> Out;
  Out.reserve(T.Lines.size());
  for (std::size_t I = 0; I < T.Lines.size(); ++I) {
    const TTextLine& L = T.Lines[I];
    if (Head && L.Element) continue;
    Out.push_back({L.Key, T.Line(I), static_cast<std::uint32_t>(I + 1), !Dates && L.Dated});
  }
  return Out;
}

// The lines of element E (from 1) of T.
std::vector<TDiffLine> ElementLines(const TStructureText& T, std::uint32_t E) {
  std::vector<TDiffLine> Out;
  for (std::size_t I = 0; I < T.Lines.size(); ++I)
    if (T.Lines[I].Element == E) Out.push_back({T.Lines[I].Key, T.Line(I), static_cast<std::uint32_t>(I + 1)});
  return Out;
}

// For each element of A and of B: whether the other has one of the same
// records left over, matched first come first served.
void MatchElements(const TStructureText& A, const TStructureText& B, std::vector<bool>& AOnly, std::vector<bool>& BOnly) {
  using TKey = std::pair<THash128, std::uint32_t>;
  // Pairs sort by hash and then by index, so equal elements stand in the order of their structure,
  // which makes the matching first come first served.
  auto Sorted = [](const TStructureText& T) {
    std::vector<TKey> K;
    for (std::uint32_t I = 0; I < T.ElementKeys.size(); ++I) K.push_back({T.ElementKeys[I], I});
    std::sort(K.begin(), K.end());
    return K;
  };
  const std::vector<TKey> KA = Sorted(A), KB = Sorted(B);
  AOnly.assign(KA.size(), true);
  BOnly.assign(KB.size(), true);
  // A merge walk over both sorted lists: the smaller hash has no partner left and stays marked,
  // equal ones are used up in pairs. With one hash at elements 0, 2 and 5 of A and at element 1 of
  // B, A's 0 pairs with B's 1, and A's 2 and 5 remain as only in A.
  for (std::size_t I = 0, J = 0; I < KA.size() && J < KB.size();) {
    if (KA[I].first < KB[J].first) {
      ++I;
    } else if (KB[J].first < KA[I].first) {
      ++J;
    } else {
      AOnly[KA[I++].second] = false;
      BOnly[KB[J++].second] = false;
    }
  }
}

// One diff run. The names and options are held by reference, so they must outlive the object.
class TComparison {
 public:
  TComparison(const std::string& NameA, const std::string& NameB, const TCompareOptions& O, TTextSink& Out,
              TTextSink& Err)
      : NameA(NameA), NameB(NameB), O(O), Out(Out), Err(Err) {}
  int Run();

 private:
  // Must come before any text about a difference: the first call writes the two file lines and
  // sets Differs, which also decides the exit status. Layouts that are the same thus give no
  // output at all.
  void Header() {
    if (Differs) return;
    Differs = true;
    Out.Add("--- " + NameA + "\n+++ " + NameB + "\n");
  }
  // Reads both sides again and writes their hunks; false on trouble.
  bool Compare(std::string_view Name, std::span<const TByteRange> RA, const TStructureFacts& FA,
               std::span<const TByteRange> RB, const TStructureFacts& FB);

  const std::string &NameA, &NameB;
  const TCompareOptions& O;
  TOutput Out;
  TTextSink& Err;
  TLayoutFile FileA, FileB;
  TSurvey A, B;
  TStructureText TextA, TextB;
  bool Differs = false;
};

// Both texts are read in full before anything is written, so a read that fails leaves no
// half-written structure. The scale and user unit come from the survey because the ranges may
// start far into the file, past the records that set them; the library's own ranges are passed
// with default facts.
bool TComparison::Compare(std::string_view Name, std::span<const TByteRange> RA, const TStructureFacts& FA,
                          std::span<const TByteRange> RB, const TStructureFacts& FB) {
  TStreamFault Fault;
  if (!TextA.Read(FileA, RA, FA.StartScale, FA.StartUser, Fault)) {
    Report(Err, NameA, Fault.Text);
    return false;
  }
  if (!TextB.Read(FileB, RB, FB.StartScale, FB.StartUser, Fault)) {
    Report(Err, NameB, Fault.Text);
    return false;
  }
  std::string& Hunks = Out.Buffer();
  Header();
  // Taken after Header, whose Add may flush and empty the buffer. From here to the size check
  // below, text must be appended to Hunks directly: a flush between would make the comparison with
  // Start meaningless.
  const std::size_t Start = Hunks.size();
  const std::vector<TDiffLine> LA = DiffLinesOf(TextA, O.Dates, O.Unordered), LB = DiffLinesOf(TextB, O.Dates, O.Unordered);
  const std::vector<TChange> Changes = DiffLines(LA, LB);
  WriteHunks(LA, LB, Changes, O.Context, Name, Hunks);
  if (O.Unordered) {
    // Elements only in A at their place in A's lines, then those only in B.
    std::vector<bool> AOnly, BOnly;
    MatchElements(TextA, TextB, AOnly, BOnly);
    const std::vector<TDiffLine> None;
    for (std::uint32_t E = 0; E < AOnly.size(); ++E) {
      if (!AOnly[E]) continue;
      // Element keys are indexed from 0, but lines number their elements from 1, with 0 for lines
      // outside any element.
      const std::vector<TDiffLine> L = ElementLines(TextA, E + 1);
      const TChange All[] = {{0, L.size(), 0, 0}};
      WriteHunks(L, None, All, 0, Name, Hunks);
    }
    for (std::uint32_t E = 0; E < BOnly.size(); ++E) {
      if (!BOnly[E]) continue;
      const std::vector<TDiffLine> L = ElementLines(TextB, E + 1);
      const TChange All[] = {{0, 0, 0, L.size()}};
      WriteHunks(None, L, All, 0, Name, Hunks);
    }
  }
  // The exact lines give every byte back, so this is a guard: structures whose
  // records differ are never reported the same.
  if (Hunks.size() == Start) Hunks += "Records differ, listings the same: " + std::string(Name) + "\n";
  // The hunks went into the buffer behind Add's back; this empty text makes it check the size and
  // flush if need be.
  Out.Add({});
  return true;
}

int TComparison::Run() {
  if (NameA == "-" && NameB == "-") {
    (void)Err.Write(" ** Standard input can be only one of the two layouts\n");
    return CompareStatus::Trouble;
  }
  // Opened for reading again, since Compare returns to the structures that differ after the first
  // pass.
  if (!OpenLayout(FileA, NameA, true, Err) || !OpenLayout(FileB, NameB, true, Err)) return CompareStatus::Trouble;
  // Both first passes at once, each on half the threads.
  const TSurveyWay Way = WayOf(O, 2);
  {
    std::thread First;
    try {
      TStopSignalsBlocked Blocked;  // stop signals belong to the run's own thread
      // The result is dropped here because the fault is looked up in A.Fault after the join. If no
      // thread can be started, the same survey runs on this thread, before that of B instead of
      // beside it.
      First = std::thread([&] { (void)SurveyLayout(FileA, O.Dates, O.Unordered, A, Way); });
    } catch (const std::system_error&) {
      (void)SurveyLayout(FileA, O.Dates, O.Unordered, A, Way);
    }
    (void)SurveyLayout(FileB, O.Dates, O.Unordered, B, Way);
    // A and FileA belong to the other thread until this returns, so nothing above may touch them.
    if (First.joinable()) First.join();
  }
  // Both faults are reported before the run ends, so that one run names every bad input.
  if (A.Fault) Report(Err, NameA, A.Fault.Text);
  if (B.Fault) Report(Err, NameB, B.Fault.Text);
  if (A.Fault || B.Fault) return CompareStatus::Trouble;
  // Structures are matched by name, the second of a name with the second.
  std::unordered_map<std::string_view, std::vector<std::size_t>> InB;
  // Positions are added in index order, so entry K of a name is its occurrence K. The keys are
  // views into B's index, which must not change while the map is in use.
  for (std::size_t I = 0; I < B.Index.Structures.size(); ++I) InB[B.Index.Structures[I].Name].push_back(I);
  std::vector<bool> Matched(B.Index.Structures.size(), false);

  if (A.Library != B.Library && !Compare("library", A.Index.Library, {}, B.Index.Library, {}))
    return CompareStatus::Trouble;
  for (std::size_t I = 0; I < A.Index.Structures.size(); ++I) {
    const TStructureEntry& S = A.Index.Structures[I];
    const auto It = InB.find(S.Name);
    // Also true when B has the name, but too few times: a third structure of a name in A has
    // occurrence 2, and with two in B, 2 <= 2 makes it only in A.
    if (It == InB.end() || It->second.size() <= S.Occurrence) {
      Header();
      Out.Add("Only in " + NameA + ": " + StructureName(S) + "\n");
      continue;
    }
    const std::size_t J = It->second[S.Occurrence];
    // Set before the hashes are compared, since a pair counts as matched whether or not it
    // differs; what stays unset is listed as only in B.
    Matched[J] = true;
    if (A.Facts[I].Hash == B.Facts[J].Hash) continue;
    const TByteRange RA[] = {S.Records}, RB[] = {B.Index.Structures[J].Records};
    if (!Compare(StructureName(S), RA, A.Facts[I], RB, B.Facts[J])) return CompareStatus::Trouble;
  }
  for (std::size_t J = 0; J < Matched.size(); ++J) {
    if (Matched[J]) continue;
    Header();
    Out.Add("Only in " + NameB + ": " + StructureName(B.Index.Structures[J]) + "\n");
  }
  // Trouble takes precedence over same or different here, as a diff that was not written whole
  // cannot be relied on.
  if (!Out.Flush()) {
    ReportCode(Err, "standard output", "Output error", Out.Failed);
    return CompareStatus::Trouble;
  }
  return Differs ? CompareStatus::Different : CompareStatus::Same;
}

}  // namespace

int RunCompare(const std::string& A, const std::string& B, const TCompareOptions& O, TTextSink& Out, TTextSink& Err) {
  return TComparison(A, B, O, Out, Err).Run();
}

// Lists the library first and then the structures in index order. Nothing is printed unless the
// survey succeeded, and the input is opened for a single reading.
int RunHash(const std::string& In, const TCompareOptions& O, TTextSink& OutSink, TTextSink& Err) {
  TLayoutFile F;
  TSurvey S;
  if (!Survey(F, In, false, O, Err, S)) return CompareStatus::Trouble;
  TOutput Out(OutSink);
  Out.Add(std::string(HashText(S.Library).View()) + "  library\n");
  for (std::size_t I = 0; I < S.Index.Structures.size(); ++I)
    Out.Add(std::string(HashText(S.Facts[I].Hash).View()) + "  " + StructureName(S.Index.Structures[I]) + "\n");
  if (!Out.Flush()) {
    ReportCode(Err, "standard output", "Output error", Out.Failed);
    return CompareStatus::Trouble;
  }
  return CompareStatus::Same;
}

namespace {

constexpr std::string_view CompareHelp =
    "Usage: vxlist --diff [OPTION]... A B\n"
    "  or:  vxlist --hash [OPTION]... FILE\n"
    "Compare two layouts structure by structure, or hash each structure of one.\n"
    "A, B or FILE - is standard input.\n"
    "\n"
    "      --diff          a unified diff of each structure that differs, by name\n"
    "      --hash          one line per structure, its hash and its name, and one\n"
    "                      for the library\n"
    "      --dates         compare (hash) the dates too\n"
    "      --unordered     a structure's elements as a multiset, in any order\n"
    "  -U, --unified=N     N lines of context (default 3)\n"
    "  -j, --threads=N     index and hash on N threads (default: set by the\n"
    "                      processors, from 1 to 6); the result is the same\n"
    "  -h, --help          show this help and end\n"
    "\n"
    "Exit status: 0 the same, 1 different, 2 trouble (an input not read whole).\n";

// A count of context lines: a decimal number from 0 to 1000000.
bool ParseContext(const char* Text, int& N) {
  char* End;
  const long V = std::strtol(Text, &End, 10);
  // Refuses an empty text, trailing characters as in "3x", and values out of range. A number too
  // large for long needs no check of its own: strtol returns the largest or smallest long, which
  // the range refuses.
  if (End == Text || *End != '\0' || V < 0 || V > 1000000) return false;
  N = static_cast<int>(V);
  return true;
}

}  // namespace

// Looks at the raw arguments without parsing them, so only the full spelling counts, and a "--"
// ends the search because what follows it are file names.
bool IsCompareRun(int Argc, char* const* Argv) {
  for (int I = 1; I < Argc; ++I) {
    const std::string_view A = Argv[I];
    if (A == "--") return false;
    if (A == "--diff" || A == "--hash") return true;
  }
  return false;
}

int RunCompareMode(int Argc, char* const* Argv, TTextSink& Out, TTextSink& Err) {
  // Starts at 256, above every character value, so that long options cannot be taken for a short
  // one or for getopt's ':' and '?'.
  enum : int { Diff = 256, Hash, Dates, Unordered, Ignored };
  static const option Long[] = {
      {"diff", no_argument, nullptr, Diff},
      {"hash", no_argument, nullptr, Hash},
      {"dates", no_argument, nullptr, Dates},
      {"unordered", no_argument, nullptr, Unordered},
      {"unified", required_argument, nullptr, 'U'},
      {"help", no_argument, nullptr, 'h'},
      {"threads", required_argument, nullptr, 'j'},
      // The listing's options: the comparison always reads the exact form
      // and shows no progress.
      {"exact", no_argument, nullptr, Ignored},
      {"progress", no_argument, nullptr, Ignored},
      {"no-progress", no_argument, nullptr, Ignored},
      {nullptr, 0, nullptr, 0},
  };
  auto Refuse = [&](const std::string& What) {
    (void)Err.Write(" ** " + What + " (try 'vxlist --help')\n");
    return CompareStatus::Trouble;
  };
  TCompareOptions O;
  bool WantDiff = false, WantHash = false;
  // With glibc, 0 makes getopt start afresh, whatever an earlier scan in the process left behind.
  // Clearing opterr keeps getopt from printing messages of its own, as Refuse words them.
  optind = 0;
  opterr = 0;
  // The leading ':' in the option string makes a missing value come back as ':' and not as '?', so
  // the two cases get different messages.
  for (int C; (C = ::getopt_long(Argc, Argv, ":U:hej:", Long, nullptr)) != -1;) {
    // The option as typed, for the messages: "--frob=1" is cut to "--frob", while a short option
    // is rebuilt from optopt.
    const std::string Last = optind > 0 ? Argv[optind - 1] : "";
    const bool TypedLong = Last.starts_with("--");
    const std::string Typed =
        TypedLong ? Last.substr(0, Last.find('=')) : std::string("-") + static_cast<char>(optopt);
    switch (C) {
      case Diff:
        WantDiff = true;
        break;
      case Hash:
        WantHash = true;
        break;
      case Dates:
        O.Dates = true;
        break;
      case Unordered:
        O.Unordered = true;
        break;
      case 'U':
        if (!ParseContext(optarg, O.Context))
          return Refuse("Bad context '" + std::string(optarg) + "': a number from 0 to 1000000 is needed");
        break;
      // Ends the run at once, so options after it are not looked at.
      case 'h':
        (void)Out.Write(CompareHelp);
        return CompareStatus::Same;
      case 'j':
        if (!ParseThreads(optarg, O.Threads))
          return Refuse("Bad thread count '" + std::string(optarg) + "': a number from 1 to 256 is needed");
        break;
      // Accepted without effect, so a command line written for a listing can be used here.
      case 'e':
      case Ignored:
        break;
      case ':':
        return Refuse("Option " + Typed + " needs a value");
      default:
        return Refuse("Unknown option " + Typed);
    }
  }
  // getopt_long has moved the operands behind the options by now, so they may be mixed on the
  // command line. A lone "-" counts as an operand.
  std::vector<std::string> Inputs(Argv + optind, Argv + Argc);
  if (WantDiff && WantHash) return Refuse("Options --diff and --hash exclude each other");
  if (WantDiff && Inputs.size() != 2) return Refuse("Option --diff takes two layouts");
  if (WantHash && Inputs.size() != 1) return Refuse("Option --hash takes one layout");
  return WantDiff ? RunCompare(Inputs[0], Inputs[1], O, Out, Err) : RunHash(Inputs[0], O, Out, Err);
}
