#include "support/PlainLister.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "build/ListingReader.h"
#include "dossupport/DosErrorText.h"
#include "format/ExactText.h"
#include "format/Format.h"
#include "gdsii/GdsDecode.h"
#include "lister/Chunk.h"
#include "reading/Compressed.h"
#include "lister/ExitStatus.h"

namespace {

using T = TRecType;
using C = TContext;

constexpr std::string_view Nil =
    " ** Unexpected NIL record error in GDS input file\n"
    "    Input file may not be in GDSII format\n";

// ---- what each record lists, by its GDSII layout: written apart from the
// engine's grammar, record by record rather than context by context.

// Contexts as bits.
using TContexts = std::uint16_t;
constexpr TContexts In(std::initializer_list<C> Cs) {
  TContexts M = 0;
  for (const C X : Cs) M |= static_cast<TContexts>(1u << static_cast<unsigned>(X));
  return M;
}
constexpr TContexts Top = In({C::Top}), Structure = In({C::Structure});
constexpr TContexts Elements = In({C::Boundary, C::Path, C::SRef, C::ARef, C::Text, C::Node, C::Box});

// The payload's layout and how the line shows it after the label.
enum class TLayout {
  None,      // the label alone
  U16,       // a 2-byte unsigned integer
  Hex16,     // a 2-byte bit array, as four hexadecimal digits
  U16Pair,   // two 2-byte unsigned integers (columns, rows)
  I32,       // a 4-byte signed integer
  Length32,  // a 4-byte signed length (user units in the exact form)
  Real64,    // an 8-byte real
  Ascii,     // the payload as text, then Tail
  TwoDates,  // two dates of six 2-byte words, Tail between them
  TwoReals,  // two 8-byte reals (user unit, meters), Tail between them; sets the scale
  Points,    // pairs of 4-byte signed coordinates
  Names44,   // names of 44 bytes each
  U16s,      // any number of 2-byte unsigned integers
};

struct TPlainRecord {
  T Type;
  TContexts Listed;       // where both forms list it
  TContexts ExactListed;  // where only the exact form does
  TLayout Layout;
  std::string_view Label;
  std::string_view Tail = {};
  C Opens = C::Top;     // the context it opens, Top: none
  bool Closes = false;  // it ends the context it stands in
};

constexpr TPlainRecord Records[] = {
    {T::Header, Top, 0, TLayout::U16, "GDS version : "},
    {T::BgnLib, Top, 0, TLayout::TwoDates, "Begin library...Last mod:", "  Last access:"},
    {T::LibName, Top, 0, TLayout::Ascii, "Library name = "},
    {T::Units, Top, 0, TLayout::TwoReals, "Units (user) = ", "  (meters) = "},
    {T::EndLib, Top, 0, TLayout::None, "End library"},
    {T::BgnStr, Top, 0, TLayout::TwoDates, "Begin structure...Created:", "  Last mod:", C::Structure},
    {T::StrName, Structure, 0, TLayout::Ascii, "Structure name : "},
    {T::EndStr, Structure, 0, TLayout::None, "End of structure", {}, C::Top, true},
    {T::Boundary, Structure, 0, TLayout::None, "Boundary element (polygon)", {}, C::Boundary},
    {T::Path, Structure, 0, TLayout::None, "Path", {}, C::Path},
    {T::SRef, Structure, 0, TLayout::None, "Structure reference (call)", {}, C::SRef},
    {T::ARef, Structure, 0, TLayout::None, "Array reference", {}, C::ARef},
    {T::Text, Structure, 0, TLayout::None, "Text element", {}, C::Text},
    {T::Layer, In({C::Boundary, C::Path, C::Text, C::Node, C::Box}), 0, TLayout::U16, "Layer number : "},
    {T::DataType, In({C::Boundary, C::Path}), 0, TLayout::U16, "Datatype "},
    {T::Width, In({C::Path, C::Text}), 0, TLayout::Length32, "Width "},
    {T::Xy, Elements, 0, TLayout::Points, "Xy coords : "},
    {T::EndEl, Elements, 0, TLayout::None, "End of element", {}, C::Top, true},
    {T::SName, In({C::SRef, C::ARef}), 0, TLayout::Ascii, "Sname = "},
    {T::ColRow, In({C::ARef}), 0, TLayout::U16Pair, "Col+Row "},
    {T::Node, Structure, 0, TLayout::None, "Node", {}, C::Node},
    {T::TextType, In({C::Text}), 0, TLayout::U16, "TextType "},
    {T::Presentation, In({C::Text}), 0, TLayout::Hex16, "Presentation $"},
    {T::String, In({C::Text}), 0, TLayout::Ascii, "String element '", "'"},
    {T::STrans, In({C::SRef, C::ARef, C::Text}), 0, TLayout::Hex16, "Transformation $"},
    {T::Mag, In({C::SRef, C::ARef, C::Text}), 0, TLayout::Real64, "Magnify "},
    {T::Angle, In({C::SRef, C::ARef, C::Text}), 0, TLayout::Real64, "Angle "},
    {T::RefLibs, 0, Top, TLayout::Names44, "Reference libraries : "},
    {T::Fonts, Top, 0, TLayout::Names44, "Fonts : "},  // the default form: "Fonts" alone
    {T::PathType, In({C::Path, C::Text}), 0, TLayout::U16, "Pathtype "},
    {T::Generations, Top, 0, TLayout::U16, "Generations "},
    {T::AttrTable, Top, 0, TLayout::Ascii, "Attribute table "},
    {T::ElFlags, Elements, 0, TLayout::Hex16, "Eflags $"},
    {T::NodeType, In({C::Node}), 0, TLayout::U16, "NodeType "},
    {T::PropAttr, Structure, Elements, TLayout::U16, "Property attribute "},
    {T::PropValue, Structure, Elements, TLayout::Ascii, "Property value "},
    {T::Box, Structure, 0, TLayout::None, "Box", {}, C::Box},
    {T::BoxType, 0, In({C::Box}), TLayout::U16, "Box type "},
    {T::Plex, 0, Elements, TLayout::I32, "Plex "},
    {T::BgnExtn, 0, In({C::Path}), TLayout::Length32, "Begin extension "},
    {T::EndExtn, 0, In({C::Path}), TLayout::Length32, "End extension "},
    {T::TapeNum, 0, Top, TLayout::U16, "Tape number "},
    {T::TapeCode, 0, Top, TLayout::U16s, "Tape code : "},
    {T::StrClass, 0, Structure, TLayout::Hex16, "Structure class $"},
    {T::Format, 0, Top, TLayout::U16, "Format "},
    {T::Mask, 0, Top, TLayout::Ascii, "Mask "},
    {T::EndMasks, 0, Top, TLayout::None, "End of masks"},
    {T::LibDirSize, 0, Top, TLayout::U16, "Library directory pages "},
    {T::SrfName, 0, Top, TLayout::Ascii, "Sticks rules file "},
    {T::LibSecur, 0, Top, TLayout::U16s, "Library security : "},
};

const TPlainRecord* Find(C Context, std::uint8_t Type, bool Exact) {
  const TContexts Bit = In({Context});
  for (const TPlainRecord& R : Records)
    if (static_cast<std::uint8_t>(R.Type) == Type && ((R.Listed & Bit) || (Exact && (R.ExactListed & Bit)))) return &R;
  return nullptr;
}

// ---- the record stream, one record at a time

class TPlainInput {
 public:
  explicit TPlainInput(TByteSource* In) : In(In) {}
  TByteSource* In;
  TDosResult Status;  // of the last read: not Ok when it failed

  // Reads the next record; returns its length word, 0 when none could be
  // read, and leaves Rec empty for a length word of 1 or 2.
  std::uint16_t Read() {
    Rec.clear();
    Status = {};
    std::uint8_t Head[2];
    const std::size_t Got = Bytes(Head, 2);
    Taken.assign(Head, Head + Got);
    if (Got < 2) return 0;
    const auto Len = static_cast<std::uint16_t>(Head[0] << 8 | Head[1]);
    if (Len <= 2) return Len;
    Rec.resize(Len - 2u);
    const std::size_t Body = Bytes(Rec.data(), Rec.size());
    Taken.insert(Taken.end(), Rec.begin(), Rec.begin() + static_cast<std::ptrdiff_t>(Body));
    if (Body < Rec.size()) return 0;
    return Len;
  }
  // The bytes the last Read took from the stream.
  std::vector<std::uint8_t> Taken;
  // The record without its length word: type, data type, payload.
  std::vector<std::uint8_t> Rec;

  // The stream's first bytes, read from the source already.
  void Preload(std::span<const std::uint8_t> Head) { Ahead.assign(Head.begin(), Head.end()); }
  std::int64_t Position() const { return Pos; }
  // A size of 0 is not trusted: files under /proc say 0 and hold data.
  bool AtEnd() const { return In->Size() > 0 && Pos >= In->Size(); }

  std::size_t Bytes(std::uint8_t* Into, std::size_t Count) {
    std::size_t Done = std::min(Count, Ahead.size());
    std::copy_n(Ahead.begin(), Done, Into);
    Ahead.erase(Ahead.begin(), Ahead.begin() + static_cast<std::ptrdiff_t>(Done));
    while (Done < Count) {
      const TReadResult R = In->Read({Into + Done, Count - Done});
      if (R.Count == 0) {
        Status = R.Result;
        break;
      }
      Done += R.Count;
    }
    Pos += static_cast<std::int64_t>(Done);
    return Done;
  }
  std::vector<std::uint8_t> Ahead;
  std::int64_t Pos = 0;
};

// ---- the level loop

class TPlain {
 public:
  TPlain(TByteSource& In, bool Exact) : Input(&In), Exact(Exact) {}

  TListed Run() {
    // A gzip stream is listed as the bytes it holds.
    TByteSource* const Raw = Input.In;
    std::uint8_t Head[4];
    std::size_t N = 0;
    for (TReadResult R; N < sizeof Head; N += R.Count)
      if (R = Raw->Read({Head + N, sizeof Head - N}); !R.Result.Ok() || R.Count == 0) break;
    if (IsGzipHeader({Head, N})) {
      Gzip = std::make_unique<TGzipSource>();
      Gzip->Start(*Raw, {Head, N});
      Input.In = Gzip.get();
    } else {
      Input.Preload({Head, N});
    }
    if (Exact) Out.Listing = "GDSII exact listing, form 1\n";
    TopLevel();
    // The check after the records could not read on.
    if (!Check.Read.Ok()) {
      Out.Console += CodeReport(" ** Input file error : ", Check.Read.Code);
      Out.Stop = ExitStatus::InputError;
    }
    if (Gzip) Gzip->Stop();
    return std::move(Out);
  }

 private:
  // Reads the next record; false when there is none (the pass is over).
  bool Read() {
    RecLen = Input.Read();
    // The exact form lists the bytes after the records too: from those of
    // the read that found no record on.
    if (Exact && Input.Status.Ok() && (RecLen == 0 || Input.Rec.empty())) Tail(Input.Taken);
    if (RecLen == 0 && !Input.Status.Ok()) {
      Finished = true;  // not an end of the data: nothing to check
      Stop(ExitStatus::InputError, CodeReport(" ** Input file error : ", Input.Status.Code));
      return false;
    }
    if (RecLen > 0 && Input.Rec.empty()) {  // a length word of 1 or 2
      Stop(ExitStatus::NilRecord, Nil);
      return false;
    }
    return RecLen > 0;
  }

  // The pass ends with Console's lines, after those of a damaged stream.
  void Stop(int Status, std::string_view Console) {
    Finish();
    Out.Console += Console;
    Out.Stop = Status;
  }

  // The end of the records: a damaged compressed stream says so first.
  void Finish() {
    if (Finished) return;
    Finished = true;
    if (!Gzip) return;
    Check = Gzip->CheckEnd(Input.Position());
    if (Check.Damage.empty()) return;
    Out.Console += Check.Damage;
    Out.Stop = ExitStatus::NilRecord;
  }

  void TopLevel() {
    for (;;) {
      if (Input.AtEnd() || !Read()) break;
      LibraryEnded |= Type() == T::EndLib;
      if (const TPlainRecord* R = List(0, C::Top); R && R->Opens != C::Top && !Nest(1, R->Opens)) return;
    }
    if (Out.Stop >= 0) return;
    Finish();
    if (Out.Stop < 0 && !LibraryEnded && Input.Position() > 0)
      Stop(ExitStatus::NilRecord,
           " ** Unexpected end of GDS input file: no end of library\n"
           "    Input file may be incomplete or not in GDSII format\n");
  }

  // The level loop one level down from an opening record already listed;
  // false when the stream ended inside it.
  bool Nest(int Level, C Context) {
    for (;;) {
      if (!Read()) {
        if (Out.Stop < 0) Stop(ExitStatus::NilRecord, Nil);
        return false;
      }
      const TPlainRecord* R = List(Level, Context);
      if (R && R->Closes) return true;
      if (R && R->Opens != C::Top && !Nest(Level + 1, R->Opens)) return false;
    }
  }

  // ---- the lines of one record

  T Type() const { return static_cast<T>(Input.Rec[0]); }
  std::span<const std::uint8_t> Payload() const {
    if (RecLen < 4) return {};
    return {Input.Rec.data() + 2, RecLen - 4u};
  }
  // N bytes of the payload from At, those past its end as zero.
  template <std::size_t N>
  std::array<std::uint8_t, N> Bytes(std::size_t At) const {
    std::array<std::uint8_t, N> B{};
    const auto P = Payload();
    for (std::size_t I = 0; I < N && At + I < P.size(); ++I) B[I] = P[At + I];
    return B;
  }
  std::uint16_t U16(std::size_t At) const { return GdsWord(Bytes<2>(At)); }
  std::int32_t I32(std::size_t At) const { return GdsLong(Bytes<4>(At)); }

  void Line(std::string Text) {
    std::string& To = Exact ? Lines : Out.Listing;
    To.append(8 * static_cast<std::size_t>(Level), ' ');
    // The exact form cuts nothing and ends its lines in LF.
    To += Exact ? Text : Text.substr(0, 255);
    To += Exact ? "\n" : "\r\n";
  }
  static std::string Str(const TNumText& N) { return std::string(N.View()); }
  std::string Real(double V, int Decimals) const {
    if (!Exact) return Str(RealStr(V, 1, Decimals));
    char Text[32];
    return {Text, std::to_chars(Text, Text + sizeof Text, V).ptr};
  }
  // A length in user units: the stored integer times M with K decimals.
  std::string Length(std::int32_t V) const {
    if (Form.K < 0) return std::to_string(V);
    unsigned __int128 Product = static_cast<unsigned __int128>(V < 0 ? -static_cast<std::int64_t>(V) : V) * Form.Mant;
    std::string Digits;
    do {
      Digits.insert(Digits.begin(), static_cast<char>('0' + static_cast<int>(Product % 10)));
      Product /= 10;
    } while (Product);
    const bool Negative = Digits != "0" && (V < 0) != Form.Negative;
    if (Digits.size() <= static_cast<std::size_t>(Form.K)) Digits.insert(0, Form.K + 1 - Digits.size(), '0');
    if (Form.K > 0) Digits.insert(Digits.size() - Form.K, ".");
    return (Negative ? "-" : "") + Digits;
  }
  // Bytes between quotes, with the escapes of the exact form.
  static std::string Quoted(std::span<const std::uint8_t> B) {
    std::string S = "'";
    for (const std::uint8_t C : B) {
      if (C == '\\' || C == '\'')
        S += std::string("\\") + static_cast<char>(C);
      else if (C == '\r')
        S += "\\r";
      else if (C == '\n')
        S += "\\n";
      else if (C == '\t')
        S += "\\t";
      else if (C < 32 || C > 126)
        S += "\\x" + Str(HexStr(C, 2));
      else
        S += static_cast<char>(C);
    }
    return S + "'";
  }
  static std::span<const std::uint8_t> WithoutNuls(std::span<const std::uint8_t> B) {
    while (!B.empty() && B.back() == 0) B = B.first(B.size() - 1);
    return B;
  }
  std::string Coordinate(std::int32_t V, int Decimals) const {
    if (Exact) return Length(V);
    return Str(RealStr(static_cast<double>(static_cast<long double>(V) * static_cast<long double>(Scale)), 1, Decimals));
  }
  std::string Date(std::size_t At) const {
    return std::string(GdsDate(Bytes<12>(At)).View().substr(0, Exact ? 35 : 25));
  }

  void Unsupported() { Line("** Unsupported token $" + Str(HexStr(Input.Rec[0], 2))); }

  // The exact form: the lines of the record are read back, and when they do
  // not give its bytes, a line with all of them follows.
  void Flush() {
    if (!Exact) return;
    std::vector<std::uint8_t> Rec = {static_cast<std::uint8_t>(RecLen >> 8), static_cast<std::uint8_t>(RecLen)};
    Rec.insert(Rec.end(), Input.Rec.begin(), Input.Rec.end());
    if (ReadBack() != Rec) {
      std::string Hex;
      for (const std::uint8_t B : Rec) Hex += Str(HexStr(B, 2));
      Line("** Raw record " + Hex);
    }
    Out.Listing += Lines;
    Lines.clear();
  }
  std::vector<std::uint8_t> ReadBack() {
    Back.In = reinterpret_cast<const std::uint8_t*>(Lines.data());
    Back.InUsed = Lines.size();
    Back.StartUser = User;
    Back.End = TChunkEnd{};
    Reader.ReadChunk(Back);
    if (Back.End.Status >= 0) return {};
    std::vector<std::uint8_t> Bytes;
    const auto* P = reinterpret_cast<const std::uint8_t*>(Back.Out.get());
    for (std::size_t At = 0; At + 8 <= Back.OutLen;) {
      std::uint64_t Head;
      std::memcpy(&Head, P + At, 8);
      At += 8;
      if (Head >> 63) return {};  // no record reads as zeros
      Bytes.insert(Bytes.end(), P + At, P + At + Head);
      At += Head;
    }
    return Bytes;
  }
  // The bytes after the records, to the end of the data, in pieces of 128 KiB:
  // runs of four zeros or more (or ending a piece) as a count, the others in
  // lines of up to 32 bytes.
  void Tail(std::vector<std::uint8_t> All) {
    for (std::uint8_t B; Input.Bytes(&B, 1) == 1;) All.push_back(B);
    Level = 0;
    for (std::size_t Piece = 0; Piece < All.size(); Piece += 128 * 1024) {
      const std::span<const std::uint8_t> B =
          std::span(All).subspan(Piece, std::min<std::size_t>(128 * 1024, All.size() - Piece));
      auto Zeros = [&](std::size_t At) {
        std::size_t N = 0;
        while (At + N < B.size() && B[At + N] == 0) ++N;
        return N;
      };
      for (std::size_t At = 0; At < B.size();) {
        if (const std::size_t Z = Zeros(At); Z >= 4 || At + Z == B.size()) {
          Out.Listing += std::to_string(Z) + " zero bytes\n";
          At += Z;
          continue;
        }
        std::string Hex;
        std::size_t N = 0;
        do Hex += Str(HexStr(B[At + N++], 2));
        while (N < 32 && At + N < B.size() && Zeros(At + N) < 4);
        Out.Listing += "** Raw bytes " + Hex + "\n";
        At += N;
      }
    }
  }

  // Lists the current record at Level in Context; returns its entry, nullptr
  // when the context does not list it.
  const TPlainRecord* List(int At, C Context) {
    const TPlainRecord* R = ListLines(At, Context);
    Flush();
    return R;
  }
  const TPlainRecord* ListLines(int At, C Context) {
    Level = At;
    const TPlainRecord* R = Find(Context, Input.Rec[0], Exact);
    if (!R) {
      Unsupported();
      return nullptr;
    }
    const std::string Label(R->Label);
    const auto P = Payload();
    switch (R->Layout) {
      case TLayout::None: Line(Label); break;
      case TLayout::U16: Line(Label + Str(IntStr(U16(0), 1))); break;
      case TLayout::Hex16: Line(Label + Str(HexStr(U16(0), 4))); break;
      case TLayout::U16Pair: Line(Label + Str(IntStr(U16(0), 1)) + " " + Str(IntStr(U16(2), 1))); break;
      case TLayout::I32: Line(Label + std::to_string(I32(0))); break;
      case TLayout::Length32: Line(Label + (Exact ? Length(I32(0)) : std::to_string(I32(0)))); break;
      case TLayout::Real64: Line(Label + Real(GdsReal(Bytes<8>(0)), 3)); break;
      case TLayout::Ascii:
        if (Exact)
          Line((Label.ends_with('\'') ? Label.substr(0, Label.size() - 1) : Label) + Quoted(WithoutNuls(P)));
        else
          Line(Label + std::string(GdsString(P)) + std::string(R->Tail));
        break;
      case TLayout::TwoDates: Line(Label + Date(0) + std::string(R->Tail) + Date(12)); break;
      case TLayout::TwoReals: {
        const double User = GdsReal(Bytes<8>(0)), Meters = GdsReal(Bytes<8>(8));
        if (User != 0) {
          Scale = static_cast<double>(static_cast<long double>(Meters) / static_cast<long double>(User));
          Form = LengthScaleOf(User);
          this->User = User;
        }
        Line(Label + Real(User, 9) + std::string(R->Tail) + Real(Meters, 9));
        break;
      }
      case TLayout::Points: {
        const std::size_t Count = P.size() / 8;
        if (Count == 1) {
          Line(Label + "(" + Coordinate(I32(0), 5) + "," + Coordinate(I32(4), 5) + ")");
          break;
        }
        Line(Label + std::to_string(Count) + " vertices");
        for (std::size_t K = 0; K < Count; ++K)
          Line("(x,y) = (" + Coordinate(I32(8 * K), 3) + "," + Coordinate(I32(8 * K + 4), 3) + ")");
        break;
      }
      case TLayout::Names44: {
        if (!Exact) {  // FONTS
          Line("Fonts");
          break;
        }
        std::string Text = Label;
        for (std::size_t At = 0; At < P.size(); At += 44)
          Text += (At ? ", " : "") + Quoted(WithoutNuls(P.subspan(At, std::min<std::size_t>(44, P.size() - At))));
        Line(Text);
        break;
      }
      case TLayout::U16s: {
        std::string Text = Label;
        for (std::size_t At = 0; At + 2 <= P.size(); At += 2) Text += (At ? " " : "") + Str(IntStr(U16(At), 1));
        Line(Text);
        break;
      }
    }
    return R;
  }

  TPlainInput Input;
  std::unique_ptr<TGzipSource> Gzip;
  TEndCheck Check;  // of the compressed stream, once the records have ended
  bool Exact;
  std::uint16_t RecLen = 0;
  int Level = 0;
  double Scale = 1.0;
  TLengthScale Form;  // of the exact form, from the last UNITS record with a user unit
  double User = 0;    // that record's user unit
  std::string Lines;  // the exact form: the current record's lines
  TChunk Back;        // reading them back
  TListingReader Reader;
  bool LibraryEnded = false, Finished = false;
  TListed Out;
};

}  // namespace

TListed ListPlain(std::span<const std::uint8_t> Gds, bool Exact) {
  TMemorySource In(Gds);
  TPlain Plain(In, Exact);
  return Plain.Run();
}
