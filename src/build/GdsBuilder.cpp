#include "build/GdsBuilder.h"

#include <cstring>
#include <string>

#include "build/ListingSplitter.h"
#include "dossupport/DosErrorText.h"
#include "driver/Naming.h"
#include "lister/ExitStatus.h"
#include "platform/Files.h"
#include "platform/Signals.h"

// One reader for each worker, so that the worker's number picks a reader no other worker is using.
// Workers is declared before Readers in the class, which makes it ready for sizing them.
TGdsBuilder::TGdsBuilder(int Threads)
    : Workers(TPipeline::WorkersFor(Threads)),
      Readers(static_cast<std::size_t>(Workers)),
      Ring(std::make_unique_for_overwrite<std::uint8_t[]>(TListingSplitter::RingBytes)) {
  Pipeline.Reserve(Workers);
}

// Alternates writing and reading until the chunk's input is used up: ReadChunk moves In and InUsed
// on to what it left, so each round writes the next part. Returning false after the last chunk
// ends the pass.
bool TGdsBuilder::WriteChunk(TChunk& C) {
  for (;;) {
    if (!WriteRead(C)) return false;
    if (C.InUsed == 0) return !C.End.Last;
    // A chunk whose output filled: the rest of its lines, read here.
    Rest.ReadChunk(C);
  }
}

bool TGdsBuilder::WriteRead(TChunk& C) {
  // A status of 0 or more means a report. Bytes the chunk gave before the faulty line are not
  // written.
  if (C.End.Status >= 0) {
    std::string Line;
    // With 501 lines before this chunk and the fault on its third, the line named is 504.
    if (C.Count > 0) {
      // A line of the listing: its number counts the lines of every chunk before.
      Line = " ** " + std::string(Name) + ":" + std::to_string(Lines + C.Count) + ": ";
      Line += C.End.Console.View();
      Line += '\n';
    } else {
      // No line was counted, so the report goes out as it stands, without a name or line number.
      Line = C.End.Console.View();
    }
    (void)Console->Write(Line);
    Status = C.End.Status;
    return false;
  }
  static constexpr std::uint8_t Zeros[64 * 1024] = {};
  const auto* P = reinterpret_cast<const std::uint8_t*>(C.Out.get());
  TDosResult R;
  // The output is a row of headers, each followed by as many bytes as it says, or by none for a
  // run of zeros, whose header holds just the count.
  for (std::size_t At = 0; At + BuildOut::Header <= C.OutLen && R.Ok();) {
    std::uint64_t Head;
    std::memcpy(&Head, P + At, sizeof Head);
    At += BuildOut::Header;
    if (Head & BuildOut::ZeroRun) {
      // Zeros go out in pieces of at most 64 KiB: 150000 of them as 65536, 65536 and 18928.
      for (std::uint64_t Left = Head & ~BuildOut::ZeroRun; Left && R.Ok();) {
        const std::size_t N = static_cast<std::size_t>(std::min<std::uint64_t>(Left, sizeof Zeros));
        R = Out->Write({Zeros, N});
        Left -= N;
      }
    } else {
      // Runs can be empty, as around a run of zeros.
      if (Head) R = Out->Write({P + At, static_cast<std::size_t>(Head)});
      At += static_cast<std::size_t>(Head);
    }
  }
  if (!R.Ok()) {
    // A write that fails while a stop signal is pending is put down to the signal, with no error
    // report.
    if (const int Sig = PendingStop()) {
      Status = ExitStatus::Signalled + Sig;
    } else {
      (void)Console->Write(" ** Error writing to GDSII file \n");
      (void)Console->Write(CodeReport("    Code : ", R.Code));
      Status = ExitStatus::WriteFailure;
    }
    return false;
  }
  Lines += C.Count;
  return true;
}

int TGdsBuilder::Build(TByteSource& Raw, std::string_view ListingName, TByteSink& To, TTextSink& Report) {
  Name = ListingName;
  Out = &To;
  Console = &Report;
  Status = ExitStatus::Ok;
  Lines = 1;  // the first line is the splitter's
  // A compressed listing reads as the text it holds.
  std::uint8_t Head[4];
  std::size_t N = 0;
  for (TReadResult R; N < sizeof Head; N += R.Count)
    if (R = Raw.Read({Head + N, sizeof Head - N}); !R.Result.Ok() || R.Count == 0) break;
  TByteSource* In = &Raw;
  if (IsGzipHeader({Head, N})) {
    Gzip.Start(Raw, {Head, N});
    In = &Gzip;
  }
  TListingSplitter Splitter(*In, Ring.get(), Name);
  if (In == &Raw) Splitter.Preload({Head, N});
  const TPipeline::TPass Pass{
      [&](TChunk& C) { Splitter.Fill(C); },
      [&](int W, TChunk& C) {
        if (C.End.Status < 0) Readers[static_cast<std::size_t>(W)].ReadChunk(C);
      },
      [&](TChunk& C) { return WriteChunk(C); },
      // A splitting thread waiting for input is woken rather than waited for.
      [&] { In->Cancel(); },
  };
  const int Sig = Pipeline.Run(Workers, Pass);
  if (Sig) Status = ExitStatus::Signalled + Sig;
  Gzip.Stop();
  if (const int Late = PendingStop(); Late && Status <= ExitStatus::Signalled) Status = ExitStatus::Signalled + Late;
  Out = nullptr;
  Console = nullptr;
  return Status;
}

// "top.lst.GZ" loses its last three characters, in either case of letters, and becomes "top.gds".
// A name that is just ".gz" is not cut to nothing.
std::string GdsNameOf(const std::string& ListingName) {
  std::string_view Base = ListingName;
  if (Base.size() > 3) {
    const std::string_view Ext = Base.substr(Base.size() - 3);
    if (Ext[0] == '.' && (Ext[1] | 0x20) == 'g' && (Ext[2] | 0x20) == 'z') Base.remove_suffix(3);
  }
  return ForceExtension(Base, "gds");
}

int BuildGdsFile(TGdsBuilder& Builder, const std::string& InName, const std::string& OutName, bool Replace,
                 bool Quiet, TTextSink& Console) {
  auto Say = [&](std::string_view Text) { (void)Console.Write(Text); };
  TFileSource In;
  const TDosResult Opened = InName == "-" ? In.OpenStandardInput() : In.Open(InName.c_str());
  if (!Opened.Ok()) {
    Say(CodeReport(" ** Input file error : ", Opened.Code));
    return ExitStatus::InputError;
  }
  const bool ToStdout = OutName == "-" || NamesStandardOutput(OutName.c_str());
  const std::string Shown = ToStdout ? "standard output" : OutName;
  if (!ToStdout) {
    if (OutName == InName || In.IsSameFile(OutName.c_str())) {
      Say(" ** GDSII file would replace the listing, nothing written : " + Shown + "\n");
      return ExitStatus::InputError;
    }
    // The layout the listing was made from usually stands there.
    if (!Replace && PathExists(OutName.c_str())) {
      Say(" ** GDSII file exists, nothing written : " + Shown + " (-o naming it, or --force, replaces it)\n");
      return ExitStatus::InputError;
    }
  }
  // From the temporary file's creation on, a stop signal is noted rather than
  // acted on at once, so that the file is removed before the run ends.
  ArmStop(true);
  TOutputFile Out;
  if (const TDosResult R = Out.Create(OutName); !R.Ok()) {
    ArmStop(false);
    Say(" ** Error writing to GDSII file \n");
    Say(CodeReport("    Code : ", R.Code));
    return ExitStatus::WriteFailure;
  }
  if (!Quiet) Say(" ++ Reading listing ...");
  int Status = Builder.Build(In, InName == "-" ? "standard input" : InName, Out, Console);
  if (Status == ExitStatus::Ok) {
    TDosResult R;
    {
      // Naming the file takes steps (a link, then a rename): a stop signal
      // waits for the last of them, so that no temporary name is left.
      const TStopSignalsBlocked Blocked;
      R = Out.Commit(Replace);
    }
    if (R.Code == DosCode::FileExists) {
      Say(" ** GDSII file exists, nothing written : " + Shown + "\n");
      Status = ExitStatus::InputError;
    } else if (!R.Ok()) {
      Say(" ** Error writing to GDSII file \n");
      Say(CodeReport("    Code : ", R.Code));
      Status = ExitStatus::WriteFailure;
    }
  }
  Out.Abandon();
  ArmStop(false);
  // One that came while the file was named: it stands complete, and the run
  // ends as a stop after the build does.
  if (const int Late = PendingStop(); Late && Status <= ExitStatus::Signalled) Status = ExitStatus::Signalled + Late;
  if (Status == ExitStatus::Ok && !Quiet) {
    Say(" done\n");
    Say(" ++ GDSII file created : " + Shown + "\n");
  }
  return Status;
}
