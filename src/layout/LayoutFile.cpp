/*
 * Opens a layout and chooses the byte source its first pass reads: the file itself, a decompressor
 * over it, or either of these wrapped in a tee that fills a temporary copy. Open sets Stream and
 * the few bytes it has already read, StartFirstPass hands both to a reader, and EndFirstPass picks
 * which fault to report. StartAt then seeks in the copy if there is one, else in the plain file,
 * so it has to come after the pass that fills the copy.
 */
#include "layout/LayoutFile.h"

#include <string>

#include "dossupport/DosErrorText.h"

// The first pass's stream that writes what it delivers to the copy.
class TLayoutFile::TTee final : public TByteSource {
 public:
  TTee(TByteSource& From, TTempFile& Copy) : From(From), Copy(Copy) {}
  TReadResult Read(std::span<std::uint8_t> Into) override {
    TReadResult R = From.Read(Into);
    // Once a write has failed, Failed keeps that first error and nothing more is written. The
    // failing read itself delivers 0 bytes and the error, so the reader stops there.
    if (R.Count && Failed.Ok()) {
      Failed = Copy.Write({Into.data(), R.Count});
      if (!Failed.Ok()) R = TReadResult{0, Failed};
    }
    return R;
  }
  std::int64_t Size() const override { return From.Size(); }
  bool MayStall() const override { return From.MayStall(); }
  TEndCheck CheckEnd(std::int64_t Consumed) override { return From.CheckEnd(Consumed); }
  void Cancel() override { From.Cancel(); }
  TByteSource& From;
  TTempFile& Copy;
  TDosResult Failed;
};

TLayoutFile::TLayoutFile() = default;
TLayoutFile::~TLayoutFile() { Close(); }

// The decompressor was started on File and the tee refers to Copy, so both are let go before what
// they use is closed. The Gzip object stays for the next Open.
void TLayoutFile::Close() {
  if (Gzip) Gzip->Stop();
  Tee.reset();
  Copy.Close();
  File.Close();
  Stream = nullptr;
  HeadLen = 0;
  IsCompressed = false;
}

TDosResult TLayoutFile::Open(const std::string& Name, bool ReRead, TTextSink& Console) {
  Close();
  ShownName = Name == "-" ? "standard input" : Name;
  const TDosResult Opened = Name == "-" ? File.OpenStandardInput() : File.Open(Name.c_str());
  if (!Opened.Ok()) return Opened;
  // A pipe may give fewer bytes than asked, so reads repeat until Head is full or the input ends;
  // a shorter input just leaves HeadLen below 4.
  for (TReadResult R; HeadLen < sizeof Head; HeadLen += R.Count) {
    R = File.Read({Head + HeadLen, sizeof Head - HeadLen});
    if (!R.Result.Ok()) return R.Result;
    if (R.Count == 0) break;
  }
  IsCompressed = IsGzipHeader({Head, HeadLen});
  Stream = &File;
  if (IsCompressed) {
    if (!Gzip) Gzip = std::make_unique<TGzipSource>();
    Gzip->Start(File, {Head, HeadLen});
    Stream = Gzip.get();
    HeadLen = 0;  // the decompressor has them
  }
  if (ReRead && (IsCompressed || File.Size() < 0)) {
    if (const TDosResult Made = Copy.Create(); !Made.Ok()) return Made;
    // These bytes were read before the tee existed; written first, they keep offsets in the copy
    // equal to layout offsets. For compressed input HeadLen is 0 here.
    if (const TDosResult Wrote = Copy.Write({Head, HeadLen}); !Wrote.Ok()) return Wrote;
    Tee = std::make_unique<TTee>(*Stream, Copy);
    Stream = Tee.get();
    (void)Console.Write((IsCompressed ? " ++ Decompressing " : " ++ Copying ") + ShownName +
                        " to a temporary file\n");
  }
  return {};
}

void TLayoutFile::StartFirstPass(TRecordReader& Reader, bool ReadAhead) {
  if (ReadAhead) Reader.StartReadAhead(*Stream, {Head, HeadLen});
  else Reader.Start(*Stream, 0, {Head, HeadLen});
}

TStreamFault TLayoutFile::EndFirstPass(const TRecordReader& Reader) {
  TStreamFault F;
  auto Say = [&](std::int64_t At, std::string_view Text) {
    F.Offset = At;
    F.Text.Append(Text);
  };
  // Tested first because the reader saw the failed write as a read error and would blame the input
  // file.
  if (Tee && !Tee->Failed.Ok()) {
    Say(Reader.Position(), "Temporary file cannot be written : " + std::to_string(Tee->Failed.Code) + " (" +
                               std::string(DosErrorText(Tee->Failed.Code)) + ")");
    return F;
  }
  if (IsCompressed) {
    // " ** ... \n" from the decompressor: the text between.
    const TEndCheck Check = Stream->CheckEnd(Reader.Position());
    if (!Check.Read.Ok()) {
      Say(Reader.Position(), "Input file error : " + std::to_string(Check.Read.Code) + " (" +
                                 std::string(DosErrorText(Check.Read.Code)) + ")");
      return F;
    }
    std::string_view Damage = Check.Damage;
    if (!Damage.empty()) {
      // For example, " ** Bad block\n" is reported as "Bad block".
      if (Damage.starts_with(" ** ")) Damage.remove_prefix(4);
      if (Damage.ends_with('\n')) Damage.remove_suffix(1);
      Say(Reader.Position(), Damage);
      return F;
    }
  }
  return Reader.Fault();
}

// Offset counts decompressed bytes, so a compressed input without a copy is refused with
// ReadFault, as is one whose size is unknown.
TDosResult TLayoutFile::StartAt(TRecordReader& Reader, std::int64_t Offset) {
  TDosResult R = Copy.IsOpen() ? Copy.Seek(Offset)
                 : IsCompressed || File.Size() < 0 ? TDosResult{DosCode::ReadFault}
                                                  : File.Seek(Offset);
  if (!R.Ok()) return R;
  Reader.Start(Copy.IsOpen() ? static_cast<TByteSource&>(Copy) : File, Offset);
  return {};
}
