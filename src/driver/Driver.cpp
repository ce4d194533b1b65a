#include "driver/Driver.h"

#include <string>
#include <string_view>

#include "dossupport/DosErrorText.h"
#include "driver/Progress.h"
#include "format/Format.h"
#include "lister/GdsLister.h"

namespace {

constexpr std::string_view Banner = " == Varnex V1.2  GDSII stream file lister\n";
constexpr std::string_view Usage =
    " ++ Usage : C>vxlist filename\n"
    "            where filename is the name of a GDSII format data file\n"
    "            An output file of the same name, but with a '.VXL' extension\n"
    "            will be created.\n";

// An argument of blanks and control characters only is no argument.
bool IsBlank(std::string_view Arg) {
  for (const char C : Arg)
    if (static_cast<unsigned char>(C) > 32) return false;
  return true;
}

}  // namespace

int RunDriver(int Argc, const char* const* Argv, TTextSink& Console) {
  auto Say = [&](std::string_view Text) { (void)Console.Write(Text); };
  Say(Banner);
  if (Argc < 2 || IsBlank(Argv[1])) {
    Say(Usage);
    return ExitStatus::Ok;
  }
  const char* InName = Argv[1];
  static TGdsLister Lister(Console);  // the one lister of the run, never on the heap
  Lister.Init(InName, "VXL");
  int Status = ExitStatus::Ok;
  if (!Lister.Source.Status.Ok()) {
    Say(CodeReport(" ** Input file error : ", Lister.Source.Status.Code));
    Status = ExitStatus::InputError;
  } else if (Lister.ListIsInput) {
    Say(" ** Listing file would replace the input file, nothing written : " + Lister.ListName + "\n");
    Status = ExitStatus::InputError;
  } else if (Lister.ListLocked) {
    Say(" ** Listing file is being written by another run, nothing written : " + Lister.ListName + "\n");
    Status = ExitStatus::InputError;
  } else {
    const std::string ListName = Lister.ListName;
    Say(" ++ Reading GDS file ...");
    {
      TProgress Progress(Lister.InputFile());  // only when the console is a terminal
      Status = Lister.Run();
    }
    if (Status == ExitStatus::Ok) {
      Say(" done\n");
      Say(" ++ Output file created : " + ListName + "\n");
    }
  }
  Lister.Done();
  return Status;
}
