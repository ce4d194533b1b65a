#include "driver/Driver.h"

#include <getopt.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Version.h"
#include "build/GdsBuilder.h"
#include "compare/Compare.h"
#include "dossupport/DosErrorText.h"
#include "driver/Naming.h"
#include "driver/Progress.h"
#include "run/GdsLister.h"
#include "platform/Signals.h"
#include "select/SelectedInput.h"
#include "summary/SummaryRun.h"

namespace {

constexpr std::string_view Banner = " == Varnex V1.2  GDSII stream file lister\n";
constexpr std::string_view Usage =
    " ++ Usage : C>vxlist filename\n"
    "            where filename is the name of a GDSII format data file\n"
    "            An output file of the same name, but with a '.VXL' extension\n"
    "            will be created.\n";
constexpr std::string_view Help =
    "Usage: vxlist [OPTION]... FILE...\n"
    "  or:  vxlist --diff [--dates] [--unordered] [-U N] A B\n"
    "  or:  vxlist --hash [--dates] [--unordered] FILE\n"
    "List GDSII stream files as text. Each FILE is listed into a file beside it\n"
    "with the extension VXL: chip.gds gives chip.VXL, chip.gds.gz gives chip.VXL.\n"
    "FILE - is standard input; its listing goes to standard output.\n"
    "\n"
    "  -e, --exact         the exact listing: lengths in user units as stored, reals\n"
    "                      in their shortest form, every byte of the file kept\n"
    "      --gds           read exact listings back: each FILE gives the GDSII file\n"
    "                      it was made from, with the extension gds (chip.VXL gives\n"
    "                      chip.gds); an existing file is kept unless -o names it\n"
    "      --force         with --gds, replace an existing file\n"
    "  -o, --output=FILE   write the listing to FILE (- for standard output);\n"
    "                      with one FILE only\n"
    "  -j, --threads=N     format on N threads, 1 to 256 (default: VXLIST_THREADS,\n"
    "                      else set by the processors, from 1 to 6)\n"
    "  -d, --output-dir=DIR  put each listing (with --gds, each GDSII file) in DIR,\n"
    "                      under its own name\n"
    "      --cell=NAME     list only the structure NAME (shell patterns * ? [...]\n"
    "                      match whole names; repeatable) and what it references\n"
    "      --only          with --cell: without the structures referenced\n"
    "      --layer=L[/D]   list only the elements on layer L (data type D); ranges\n"
    "                      L1-L2 and L/D1-D2; repeatable\n"
    "      --summary       write a summary of each FILE on standard output instead\n"
    "      --json          with --summary: the summary as one JSON document a FILE\n"
    "  -q, --quiet         print nothing but failures\n"
    "      --progress      show the progress figure on the console\n"
    "      --no-progress   never show it (default: only on a terminal)\n"
    "      --diff          compare layouts A and B by structure name: a unified diff\n"
    "                      of the exact listing of each structure that differs\n"
    "      --hash          one line per structure (hash, name) and one for the library\n"
    "      --dates         with --diff or --hash: the dates count too\n"
    "      --unordered     with --diff or --hash: elements in any order\n"
    "  -U, --unified=N     with --diff: N lines of context (default 3)\n"
    "  -h, --help          show this help and end\n"
    "  -V, --version       show the version and end\n"
    "\n"
    "When a listing goes to standard output, the console lines go to standard\n"
    "error. Exit status: the highest of the inputs': 0 listed, 1 input not read\n"
    "or refused, 2 damaged input, 3 listing not written.\n"
    "With --diff or --hash: 0 the same, 1 different, 2 trouble.\n";

// An argument of blanks and control characters only is no argument.
bool IsBlank(std::string_view Arg) {
  for (const char C : Arg)
    if (static_cast<unsigned char>(C) > 32) return false;
  return true;
}

enum class TProgressMode { Auto, On, Off };

struct TOptions {
  bool Exact = false;
  bool Gds = false;    // read listings back into GDSII
  bool Force = false;  // a built file replaces one that exists
  const char* Output = nullptr;
  const char* OutputDir = nullptr;
  bool Quiet = false;
  bool Summary = false;
  bool Json = false;
  TSelectOptions Select;
  int Threads = 0;  // 0: not given
  TProgressMode Progress = TProgressMode::Auto;
  std::vector<std::string> Inputs;
};

// The listing name of an input: the name rule, after a final ".gz" of a
// compressed input, which its layout's listing would not have.
std::string ListNameOf(const std::string& InName) {
  std::string_view Base = InName;
  if (Base.size() > 3) {
    const std::string_view Ext = Base.substr(Base.size() - 3);
    const bool Gz = Ext[0] == '.' && (Ext[1] | 0x20) == 'g' && (Ext[2] | 0x20) == 'z';
    // A file tells by its first bytes; a FIFO or device cannot without
    // waiting (or without taking its writer's data), and is taken by its name.
    TFileSource Probe;
    if (Gz && (!IsRegularFile(InName.c_str()) || (Probe.Open(InName.c_str()).Ok() && Probe.StartsAsGzip())))
      Base.remove_suffix(3);
  }
  return ForceExtension(Base, "VXL");
}

// The name of the file Beside, in the folder Dir.
std::string InFolder(std::string Dir, const std::string& Beside) {
  const TPathParts P = SplitPath(Beside);
  if (!Dir.ends_with('/') && !Dir.ends_with('\\')) Dir += '/';
  return Dir.append(P.Name).append(P.Ext);
}

// An output's name: -o's, standard output for standard input, else Beside
// (the name beside the input) or that name in -d's folder. A listing and a
// built file are named alike.
std::string OutputNameFor(const TOptions& O, const std::string& InName, std::string (*Beside)(const std::string&)) {
  if (O.Output) return O.Output;
  if (InName == "-") return "-";
  if (!O.OutputDir) return Beside(InName);
  return InFolder(O.OutputDir, Beside(InName));
}
std::string ListNameFor(const TOptions& O, const std::string& InName) { return OutputNameFor(O, InName, ListNameOf); }

std::string KeyOf(char Kind, const TFileId& Id) {
  return Kind + std::to_string(Id.Dev) + ":" + std::to_string(Id.Ino);
}

// What tells two listings apart: the file's identity where it is there, else
// its folder's identity and its own name, else the name as written.
std::string ListingKey(const std::string& ListName) {
  if (ListName == "-") return "-";
  TFileId Id;
  if (FileIdentity(ListName.c_str(), Id)) return KeyOf('f', Id);
  const TPathParts P = SplitPath(ListName);
  const std::string Dir = P.Dir.empty() ? std::string(".") : std::string(P.Dir);
  if (FileIdentity(Dir.c_str(), Id)) return KeyOf('d', Id) + "/" + std::string(P.Name) + std::string(P.Ext);
  return "n" + ListName;
}

// An input that is there, by its identity (standard input when it is a
// file); empty when there is none to protect.
std::string InputKey(const std::string& InName) {
  TFileId Id;
  const bool There = InName == "-" ? StreamFileIdentity(0, Id) : FileIdentity(InName.c_str(), Id);
  return There ? KeyOf('f', Id) : std::string();
}

enum class TClash { None, EarlierListing, AnotherInput };

// Found before anything is listed: an input whose listing would be another
// input, or the listing of an earlier input, is refused. An input that is not
// there takes part in neither: its own report says so.
std::vector<TClash> FindClashes(const std::vector<std::string>& Inputs, const std::vector<std::string>& ListNames) {
  std::vector<TClash> Clash(Inputs.size(), TClash::None);
  if (Inputs.size() < 2) return Clash;
  std::vector<std::string> InKeys, ListKeys;
  for (std::size_t I = 0; I < Inputs.size(); ++I) {
    InKeys.push_back(InputKey(Inputs[I]));
    ListKeys.push_back(InKeys.back().empty() && Inputs[I] != "-" ? std::string() : ListingKey(ListNames[I]));
  }
  std::vector<std::string> Claimed;
  for (std::size_t I = 0; I < Inputs.size(); ++I) {
    if (ListKeys[I].empty()) continue;
    for (std::size_t J = 0; J < Inputs.size(); ++J)
      if (J != I && ListKeys[I] == InKeys[J]) Clash[I] = TClash::AnotherInput;
    if (Clash[I] == TClash::None && std::find(Claimed.begin(), Claimed.end(), ListKeys[I]) != Claimed.end())
      Clash[I] = TClash::EarlierListing;
    if (Clash[I] == TClash::None) Claimed.push_back(ListKeys[I]);
  }
  return Clash;
}

// The long option Arg ("--name" or "--name=value") stands for, by its name or
// a unique abbreviation of it; nullptr when none.
const option* LongOptionOf(std::string_view Arg, const option* Long) {
  const std::string_view Name = Arg.substr(2, Arg.find('=') - 2);
  const option* Found = nullptr;
  int Matches = 0;
  for (const option* L = Long; L->name; ++L) {
    const std::string_view Full = L->name;
    if (Full == Name) return L;
    if (Full.starts_with(Name)) Found = L, ++Matches;
  }
  return Matches == 1 ? Found : nullptr;
}

// Under -q a run prints failures only; with several inputs each input's first
// failure is preceded by the line that names it.
class TFailureConsole final : public TTextSink {
 public:
  explicit TFailureConsole(TTextSink& To) : To(To) {}
  TDosResult Write(std::string_view Text) override {
    if (!Pending.empty()) {
      (void)To.Write(Pending);
      Pending.clear();
    }
    return To.Write(Text);
  }
  std::string Pending;

 private:
  TTextSink& To;
};

// What every input of a run is listed with.
struct TRunParts {
  TGdsLister& Lister;
  TProgress& Progress;
  TSelectedInput& Selected;  // the lister reads it during Run
  TTextSink& Reports;        // the console's lines, or under -q its failures
};

class TDriver {
 public:
  TDriver(TConsole& Out, TConsole& Err) : Out(Out), Err(Err) {}
  int Run(int Argc, char* const* Argv);

 private:
  // One " ** " line on standard error for a command line that cannot be run.
  int Refuse(const std::string& What) {
    (void)Err.Write(" ** " + What + " (try 'vxlist --help')\n");
    return ExitStatus::InputError;
  }
  int Parse(int Argc, char* const* Argv, TOptions& O);
  int BuildAll(const TOptions& O, int Threads);
  // Lists one input with the parts of the run; returns its exit status.
  int ListOne(TRunParts& Run, const TOptions& O, const std::string& InName, const std::string& ListName, TClash Clash,
              TConsole& Console);

  TConsole& Out;
  TConsole& Err;
};

// Returns -1 when the run goes on, else the exit status to end with.
int TDriver::Parse(int Argc, char* const* Argv, TOptions& O) {
  static const option Long[] = {
      {"help", no_argument, nullptr, 'h'},       {"version", no_argument, nullptr, 'V'},
      {"exact", no_argument, nullptr, 'e'},      {"output", required_argument, nullptr, 'o'},
      {"threads", required_argument, nullptr, 'j'}, {"progress", no_argument, nullptr, 'P'},
      {"no-progress", no_argument, nullptr, 'N'}, {"output-dir", required_argument, nullptr, 'd'},
      {"quiet", no_argument, nullptr, 'q'},     {"cell", required_argument, nullptr, 'C'},
      {"only", no_argument, nullptr, 'O'},      {"layer", required_argument, nullptr, 'L'},
      {"summary", no_argument, nullptr, 'S'},   {"json", no_argument, nullptr, 'J'},
      {"gds", no_argument, nullptr, 'G'},       {"force", no_argument, nullptr, 'F'},
      {nullptr, 0, nullptr, 0},
  };
  optind = 0;  // a fresh scan, in GNU order (options and files mixed, "--" ends the options)
  opterr = 0;
  for (int C; (C = ::getopt_long(Argc, Argv, ":hVeo:j:d:q", Long, nullptr)) != -1;) {
    // The option as typed, for a report: a long one is the argument just
    // taken, a short one may stand inside a cluster of them.
    const std::string Last = optind > 0 ? Argv[optind - 1] : "";
    const bool TypedLong = Last.starts_with("--") && (C == ':' || optopt == 0);
    const std::string Typed =
        TypedLong ? Last.substr(0, Last.find('=')) : std::string("-") + static_cast<char>(optopt);
    // "--progress=1" is reported under its option's letter, and by some
    // libraries as a missing value: an argument such as this is always the one
    // in error, as no value it carries can be taken.
    if (C == '?' || C == ':') {
      const option* L = Last.starts_with("--") ? LongOptionOf(Last, Long) : nullptr;
      if (L && L->has_arg == no_argument && Last.find('=') != std::string::npos)
        return Refuse("Option " + Last.substr(0, Last.find('=')) + " takes no value");
    }
    switch (C) {
      case 'h':
        (void)Out.Write(Help);
        return ExitStatus::Ok;
      case 'V':
        (void)Out.Write("vxlist " VXLIST_VERSION "\n");
        return ExitStatus::Ok;
      case 'e':
        O.Exact = true;
        break;
      case 'o':
        O.Output = optarg;
        break;
      case 'j':
        if (!ParseThreads(optarg, O.Threads))
          return Refuse("Bad thread count '" + std::string(optarg) + "': a number from 1 to 256 is needed");
        break;
      case 'P':
        O.Progress = TProgressMode::On;
        break;
      case 'N':
        O.Progress = TProgressMode::Off;
        break;
      case 'G':
        O.Gds = true;
        break;
      case 'F':
        O.Force = true;
        break;
      case 'd':
        O.OutputDir = optarg;
        break;
      case 'q':
        O.Quiet = true;
        break;
      case 'C':
        O.Select.Cells.emplace_back(optarg);
        break;
      case 'O':
        O.Select.Only = true;
        break;
      case 'L':
        if (!O.Select.Layers.Add(optarg))
          return Refuse("Bad layer '" + std::string(optarg) +
                        "': L, L/D, L1-L2 or L/D1-D2 is needed, with numbers from 0 to 65535");
        break;
      case 'S':
        O.Summary = true;
        break;
      case 'J':
        O.Json = true;
        break;
      case ':':
        return Refuse("Option " + Typed + " needs a value");
      default:
        return Refuse("Unknown option " + Typed);
    }
  }
  for (int I = optind; I < Argc; ++I)
    if (!IsBlank(Argv[I])) O.Inputs.emplace_back(Argv[I]);
  if (O.Output && O.Inputs.size() > 1) return Refuse("Option -o takes one input file");
  if (O.Output && IsBlank(O.Output)) return Refuse("Option -o needs a file name");
  if (O.OutputDir && IsBlank(O.OutputDir)) return Refuse("Option -d needs a folder name");
  if (O.OutputDir && O.Output) return Refuse("Options -d and -o cannot be combined");
  if (O.Summary && (O.Output || O.OutputDir))
    return Refuse("Option --summary writes to standard output: -o and -d do not apply");
  // A listing read back gives the whole file it was made from: a run that
  // asked for less must not take that for an answer.
  if (O.Gds && (O.Summary || O.Select.Any()))
    return Refuse("Option --gds reads listings back whole: --cell, --layer and --summary do not apply");
  if (O.Json && !O.Summary) return Refuse("Option --json needs --summary");
  if (O.Select.Only && O.Select.Cells.empty()) return Refuse("Option --only needs --cell");
  return -1;
}

int TDriver::ListOne(TRunParts& Run, const TOptions& O, const std::string& InName, const std::string& ListName,
                     TClash Clash, TConsole& Console) {
  using K = TOpened::TKind;
  TGdsLister& Lister = Run.Lister;
  auto Say = [&](std::string_view Text) { (void)Run.Reports.Write(Text); };
  const std::string Shown = ListName == "-" ? "standard output" : ListName;
  auto Refused = [&](std::string_view Why) {
    Say(" ** Listing file " + std::string(Why) + ", nothing written : " + Shown + "\n");
    return ExitStatus::InputError;
  };
  if (Clash == TClash::AnotherInput) return Refused("would replace another input file");
  if (Clash == TClash::EarlierListing) return Refused("is that of an earlier input");
  int Selecting = ExitStatus::Ok;
  TOpened Opened;
  if (O.Select.Any()) Selecting = Run.Selected.Open(Lister, O.Select, InName, ListName, Run.Reports, Opened);
  else Opened = Lister.Open(InName, ListName);
  if (Opened.Kind != K::Opened) Lister.Done();
  switch (Opened.Kind) {
    case K::InputError:
      Say(CodeReport(" ** Input file error : ", Opened.Code.Code));
      return std::max<int>(ExitStatus::InputError, Selecting);
    case K::ListIsInput:
      return std::max(Refused("would replace the input file"), Selecting);
    case K::ListIsConsole:
      return std::max(Refused("is where the console is written"), Selecting);
    case K::ListLocked:
      return std::max(Refused("is being written by another run"), Selecting);
    case K::Opened:
      break;
  }
  if (!O.Quiet) Say(" ++ Reading GDS file ...");
  // The figure stands behind that line on a terminal; on standard error
  // alone when only it is one (the console lines go to a file). A
  // selection's pass reads another stream than the file's: no figure.
  TConsole* Figure = nullptr;
  if (O.Progress == TProgressMode::On) Figure = &Console;
  else if (O.Progress == TProgressMode::Auto && O.Quiet) Figure = nullptr;
  else if (O.Progress == TProgressMode::Auto && Console.IsTerminal()) Figure = &Console;
  else if (O.Progress == TProgressMode::Auto && &Console == &Out && Err.IsTerminal()) Figure = &Err;
  // Nor on the terminal the listing is written to: it would stand in the listing.
  if (Figure && Figure->IsTerminal() && Lister.ListOnTerminal()) Figure = nullptr;
  if (O.Select.Any()) Figure = nullptr;
  Run.Progress.Start(Figure, Lister);
  const TPassResult Pass = Lister.Run();
  Run.Progress.Stop();
  Lister.Done();
  if (!Pass.Console.empty()) Say(Pass.Console);
  if (Pass.Status == ExitStatus::Ok && !O.Quiet) {
    Say(" done\n");
    Say(" ++ Output file created : " + Shown + "\n");
  }
  return std::max(Pass.Status, Selecting);
}

// The summary keeps a model that grows with the structures. A plain file's
// jobs read their own segments: of 1 MiB, fewer jobs read less twice where
// one's last structure runs into the next segment (0.91 of the time of half a
// MiB at 1 GiB); 24 jobs ahead keep every worker busy. A stream's ring of 24
// segments of half a MiB keeps the model within the memory bound at 1 GiB
// (of 1 MiB, 62 MiB at its peak), and a ring of 16 took 1.3 times as long.
TFirstPassWay SummaryWay(int Threads) {
  return {.Threads = Threads ? Threads : DefaultPassThreads(), .SegmentBytes = 1 << 20, .Segments = 24,
          .StreamSegmentBytes = 512 << 10};
}

int TDriver::Run(int Argc, char* const* Argv) {
  if (IsCompareRun(Argc, Argv)) return RunCompareMode(Argc, Argv, Out, Err);
  TOptions O;
  if (const int Status = Parse(Argc, Argv, O); Status >= 0) return Status;
  int Threads = 0;  // by the processors, for each input
  if (const char* Env = std::getenv("VXLIST_THREADS"); Env && !O.Threads && !ParseThreads(Env, Threads)) {
    Threads = 0;
    // The number the run takes: a summary's workers, or a listing's.
    (void)Err.Write(" ** VXLIST_THREADS='" + std::string(Env) + "' is not a number from 1 to 256; " +
                    std::to_string(O.Summary ? DefaultPassThreads() : DefaultThreads()) + " threads are used\n");
  }
  if (O.Threads) Threads = O.Threads;
  // The lister sizes its threads by each input; the other passes take the
  // default for a plain input when not told. The pass that finds a
  // selection's structures feeds no writer: it takes a summary's workers.
  const int PassThreads = Threads ? Threads : DefaultThreads();
  O.Select.Threads = Threads ? Threads : DefaultPassThreads();
  if (O.Gds) return BuildAll(O, PassThreads);

  // A listing on standard output takes it, and so does a listing that standard
  // output already writes to (which is refused): the console lines go to
  // standard error.
  // Each listing's name is found once (a compressed input's by its first bytes).
  std::vector<std::string> ListNames;
  bool ListToOut = false;
  for (const std::string& In : O.Inputs) {
    ListNames.push_back(ListNameFor(O, In));
    ListToOut |= ListNames.back() == "-" || Out.IsNamedBy(ListNames.back().c_str());
  }
  const std::vector<TClash> Clashes = FindClashes(O.Inputs, ListNames);
  // A summary takes standard output.
  TConsole& Console = ListToOut || O.Summary ? Err : Out;

  if (!O.Quiet) (void)Console.Write(Banner);
  if (O.Inputs.empty()) {
    (void)Console.Write(Usage);
    return ExitStatus::Ok;
  }
  TFailureConsole Reports(Console);
  // The one lister of the run: its memory and threads serve every input.
  TGdsLister Lister({.Threads = Threads, .Exact = O.Exact});
  TSelectedInput Selected;
  TProgress Progress;
  TRunParts Parts{Lister, Progress, Selected, Reports};
  int Worst = ExitStatus::Ok;
  for (std::size_t I = 0; I < O.Inputs.size(); ++I) {
    const std::string Named = O.Inputs.size() > 1 ? " ++ Input file : " + O.Inputs[I] + "\n" : "";
    if (O.Quiet) Reports.Pending = Named;
    else (void)Console.Write(Named);
    const int Status = O.Summary ? RunSummary({O.Json, O.Quiet, O.Select, SummaryWay(Threads)}, O.Inputs[I], Reports, Out)
                                 : ListOne(Parts, O, O.Inputs[I], ListNames[I], Clashes[I], Console);
    // A stop signal ends the whole run, as the signal would have.
    if (Status > ExitStatus::Signalled) DieOfSignal(Status - ExitStatus::Signalled);
    Worst = std::max(Worst, Status);
  }
  return Worst;
}

// --gds: each listing read back into the GDSII file beside it, in -d's folder, or the one -o names.
int TDriver::BuildAll(const TOptions& O, int Threads) {
  std::vector<std::string> OutNames;
  bool ToOut = false;
  for (const std::string& In : O.Inputs) {
    OutNames.push_back(OutputNameFor(O, In, GdsNameOf));
    ToOut |= OutNames.back() == "-" || NamesStandardOutput(OutNames.back().c_str());
  }
  TConsole& Console = ToOut ? Err : Out;
  if (!O.Quiet) (void)Console.Write(Banner);
  if (O.Inputs.empty()) {
    (void)Console.Write(Usage);
    return ExitStatus::Ok;
  }
  TGdsBuilder Builder(Threads);
  int Worst = ExitStatus::Ok;
  for (std::size_t I = 0; I < O.Inputs.size(); ++I) {
    if (O.Inputs.size() > 1 && !O.Quiet) (void)Console.Write(" ++ Input file : " + O.Inputs[I] + "\n");
    const int Status = BuildGdsFile(Builder, O.Inputs[I], OutNames[I], O.Force || O.Output, O.Quiet, Console);
    if (Status > ExitStatus::Signalled) DieOfSignal(Status - ExitStatus::Signalled);
    Worst = std::max(Worst, Status);
  }
  return Worst;
}

}  // namespace

int RunDriver(int Argc, char* const* Argv, TConsole& Out, TConsole& Err) { return TDriver(Out, Err).Run(Argc, Argv); }
