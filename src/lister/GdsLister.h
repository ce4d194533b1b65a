#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#include "dossupport/DosResult.h"
#include "gdsii/RecType.h"
#include "lister/Chunk.h"
#include "lister/Compressed.h"
#include "lister/GdsInput.h"
#include "lister/Pipeline.h"
#include "platform/Files.h"
#include "format/ShortText.h"
#include "points/PointList.h"

// Exit statuses of the program.
namespace ExitStatus {
inline constexpr int Ok = 0;
inline constexpr int InputError = 1;
inline constexpr int NilRecord = 2;
inline constexpr int WriteFailure = 3;
inline constexpr int PointList = 4;
}  // namespace ExitStatus

class TGdsLister;
using THandler = void (TGdsLister::*)();
// One record type of a nesting context: its handler and what it does to the
// level loop. The framing pass and the formatting read the same entries.
struct TDispatch {
  TRecType Type;
  THandler Handler;
  TContext Opens = TContext::Top;  // the context it opens one level down; Top: none
  bool SetsUnits = false;          // it sets the coordinate scale
  bool ExactOnly = false;          // listed by its handler in the exact form only
};
// What a nesting context supplies to the level loop besides its opening line:
// its dispatch table and its closing record (none at the top level).
struct TLevelKind {
  std::span<const TDispatch> Table;
  TRecType Closing;
  std::string_view ClosingLine;
};

const TLevelKind& LevelKindOf(TContext Context);
// The entry of Type in the table of Context, nullptr when it has none; looked
// up in one step, as the framing pass and the formatting do for every record.
const TDispatch* DispatchOf(TContext Context, std::uint8_t Type);

// Where a record is listed: at Level, in Context, as the closing record of
// that level or through Dispatch (nullptr: no entry in the context's table).
struct TPlace {
  int Level;
  TContext Context;
  bool Closing;
  const TDispatch* Dispatch;
};
// The level loop's move for a record of Type: where it is listed, and the
// level it leaves open (a closing record lowers it, an opening one raises it).
TPlace Advance(TNesting& Nesting, std::uint8_t Type);
// The two values of a UNITS record: the size of a database unit in user
// units, then in meters (bytes past the payload's end read as zero).
struct TUnits {
  double User, Meters;
};
TUnits UnitsOf(std::span<const std::uint8_t> Payload);
// UnitScale after a UNITS record.
double UnitScaleAfter(double Old, TUnits U);

// How the exact form writes a length: the stored integer times M with K
// decimals, M x 10^-K being the user unit; a K below 0 writes the integer
// as it is.
struct TLengthForm {
  std::int64_t M = 0;
  int K = -1;
};
// The form for a user unit, which the exact form takes as decimal when it is
// M x 10^-K within a relative 1E-9 for the smallest such K of 0 to 9; 0 (no
// user unit) gives the integer as it is.
TLengthForm LengthFormOf(double User);

using TLine = TShortText<255>;

// Where a handler puts the text of one listing line: the text is cut at Limit
// (255 characters), and 32 bytes of room follow Limit for a number that runs over.
struct TLineCursor {
  char* P;
  char* Limit;
  TLineCursor& operator<<(std::string_view S) {
    const std::size_t N = std::min(S.size(), static_cast<std::size_t>(Limit - P));
    if (N) std::memcpy(P, S.data(), N);  // an empty text may have no data pointer
    P += N;
    return *this;
  }
  TLineCursor& operator<<(char C) {
    if (P < Limit) *P++ = C;
    return *this;
  }
  // RealStr(V, 1, Decimals) written in place.
  TLineCursor& Real(double V, int Decimals);
  // The exact forms: a length as Form says, a real in the shortest text
  // that reads back to the same double.
  TLineCursor& Length(std::int32_t V, TLengthForm Form);
  TLineCursor& Shortest(double V);
};

// The converter: reads the GDSII stream record by record and writes the listing.
class TGdsLister {
 public:
  static constexpr int MaxLine = 255;  // characters of a line's text
  static constexpr int MaxLevel = 2;

  explicit TGdsLister(TTextSink& Console = StdOut());
  TGdsLister(const TGdsLister&) = delete;
  TGdsLister& operator=(const TGdsLister&) = delete;
  virtual ~TGdsLister() { Done(); }

  // Opens InName for reading and, when it opened and OutExt is not empty,
  // creates the listing named by the listing name rule.
  void Init(const char* InName, std::string_view OutExt);
  // Opens InName for reading and, when it opened, creates the listing
  // ListName; "-" stands for standard input and standard output. A listing
  // that would be the input itself is not created (ListIsInput), nor one that
  // standard output writes to already when the listing is not it
  // (ListIsConsole), nor one that another run holds (ListLocked). The memory
  // of the run is taken before any of them.
  void Open(const std::string& InName, const std::string& ListName);
  // Lists In into List (nullptr: no listing); for tests and the fuzzer.
  void Init(TByteSource& In, TTextSink* List);
  // Closes both files.
  void Done();

  // The pass: frames the stream, formats its chunks on Threads workers and
  // writes them in order. The listing is the same for any number of threads.
  // Returns ExitStatus::Ok, or the status of the stop that ended the pass,
  // whose console lines are written by then.
  [[nodiscard]] int Run();
  void WriteLine(std::string_view Text);
  void WriteUnsupported();

  std::int16_t Level = 0;
  TGdsInput Source;
  const std::uint8_t* RecBuf = nullptr;
  std::uint16_t RecLen = 0;
  double UnitScale = 1.0;
  TLengthForm LengthForm;  // of the exact form, from the last UNITS record
  std::int64_t BytesRead = 0;
  bool Listing = false;
  TTextSink* ListFile = nullptr;

  // Record handlers: each works on the current record and never releases it.
  // Library level
  void ListHeader();
  void ListBgnLib();
  void ListLibName();
  void ListUnits();
  void ListEndLib();
  void ListFonts();
  void ListGenerations();
  void ListAttrTable();
  // Structure level
  void ListStructure();
  void ListStrName();
  void ListPropAttr();
  void ListPropValue();
  void ListElement();
  // Element fields
  void ListLayer();
  void ListDataType();
  void ListWidth();
  void ListXy();
  void ListSName();
  void ListColRow();
  void ListTextType();
  void ListPresentation();
  void ListString();
  void ListSTrans();
  void ListMag();
  void ListAngle();
  void ListPathType();
  void ListElFlags();
  void ListNodeType();
  // The records only the exact form lists, each by its line of the label table.
  void ListField();

  TDosResult ListStatus;  // outcome of creating the listing
  std::string ListName;
  bool ListIsInput = false;
  bool ListIsConsole = false;
  bool ListLocked = false;  // another run is writing this listing
  int Threads = DefaultThreads();
  // The exact listing: lengths in user units as stored, reals in their
  // shortest form, every record GDSII defines with its value.
  bool Exact = false;
  std::size_t ChunkRecords = TChunk::MaxRecords;  // fewer make more chunks; for tests

  // The input file as opened (for a compressed input: the compressed file).
  const TFileSource& InputFile() const { return InFileStore; }
  // Bytes of the layout read so far (decompressed, for a compressed input),
  // for a progress display on another thread.
  std::int64_t LayoutBytesRead() const;

  // Formats the records of C into its text (the lines of a worker).
  void FormatChunk(TChunk& C);
  static constexpr std::size_t LineRoom = 8 * MaxLevel + MaxLine + 32 + 2;
  static constexpr std::size_t MaxDumped = 32;  // payload bytes the exact form shows of an unsupported record

 private:
  // The current record's payload: bytes 2 to RecLen - 3 of the buffer.
  std::span<const std::uint8_t> Payload() const {
    if (!RecBuf || RecLen < 4) return {};
    return {RecBuf + 2, RecLen - 4u};
  }
  // N bytes of the payload from Offset; bytes past its end read as zero.
  template <std::size_t N>
  std::array<std::uint8_t, N> Field(std::size_t Offset) const {
    std::array<std::uint8_t, N> F{};
    const auto P = Payload();
    if (Offset < P.size()) std::memcpy(F.data(), P.data() + Offset, std::min(N, P.size() - Offset));
    return F;
  }

  // Writes Label + the decoded field in the given form.
  void WordLine(std::string_view Label);
  void HexLine(std::string_view Label);
  void StringLine(std::string_view Label, std::string_view Suffix = {});
  void RealLine(std::string_view Label);
  // First + the date at payload byte 0 + Second + the date at payload byte 12.
  TLine DatesText(std::string_view First, std::string_view Second) const;
  // The scaled value of a stored coordinate.
  double Scaled(std::int32_t V) const;
  // One coordinate of a point line, in the form of the listing: V is the
  // scaled value, or in the exact form the stored integer.
  void Coordinate(TLineCursor& Line, double V, int Decimals) const;
  void LengthLine(std::string_view Label);
  void RealOrShortest(TLineCursor& Line, double V, int Decimals) const;
  void PointListFailure(int Code);

  // A listing line: BeginText gives where its text goes (after the
  // indentation) in the chunk being formatted; EndText adds CR LF. Outside a
  // chunk the text goes to LineBuf and no further.
  TLineCursor BeginText();
  void EndText(const TLineCursor& Line);


  // The writer's part: a chunk's text into the listing, then what ends it.
  // False when the pass ends with this chunk; RunStatus then says how.
  bool WriteChunk(TChunk& C);
  void PrepareRun();
  // The write failure report; returns the exit status it ends the run with.
  int WriteFailure(TDosResult Code);
  void Say(std::string_view Text) { (void)Console.Write(Text); }

  TTextSink& Console;
  int RunStatus = ExitStatus::Ok;
  TFileSource InFileStore;
  TFileSink ListFileStore;
  bool WroteLine = false;
  char* OutCur = nullptr;  // where the next line starts: in a chunk's text, or LineBuf
  char* OutEnd = nullptr;
  bool InChunk = false;
  TChunkEnd* Halt = nullptr;  // where a stop met while formatting is noted
  char LineBuf[LineRoom];     // a line written outside a run
  TPointList Points;          // one coordinate record's points; its storage is reused
  std::unique_ptr<TPipeline> Pipeline;
  std::unique_ptr<TGzipSource> Gzip;  // the decompressor of a compressed input
  std::unique_ptr<std::uint8_t[]> InputRing;  // the framing pass's, TFramer::RingBytes
  std::atomic<bool> Compressed{false};  // Gzip is the stream being read
  std::vector<std::unique_ptr<TGdsLister>> Workers;  // one formatting lister per thread
};
