#pragma once
// The record stream of a layout for the passes that read it to compare or
// summarise it: whole records, read through one bounded buffer, each with
// where it lies in the stream. A damaged stream is a value (TStreamFault),
// never a crash.
//
//   TRecordReader Reader;                 // takes its buffer, once
//   Reader.Start(Source);                 // or Start(Source, Offset) after a seek
//   TRecord R;
//   while (Reader.Next(R) == TNext::Record) { ... R.Type, R.Payload ... }
//   if (Reader.Fault()) report Reader.Fault().Text;
//
// A pass over a whole stream may read it ahead on a thread of its own
// (StartReadAhead) and walk the records it holds itself (Buffered, Skip).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "format/ShortText.h"
#include "platform/ByteSource.h"

// One record: a view into the reader's buffer, valid until the next call of Next.
struct TRecord {
  std::int64_t Offset = 0;   // of its length word, in bytes from the stream's start
  std::uint16_t Length = 0;  // its length word: 4 or more
  std::uint8_t Type = 0;
  std::uint8_t DataType = 0;
  std::span<const std::uint8_t> Payload;  // Length - 4 bytes
  std::span<const std::uint8_t> Bytes;    // the whole record, length word included
};

enum class TNext {
  Record,  // R holds the next record
  End,     // the stream ended where a record may end (zero padding after it)
  Fault,   // it cannot be read on: Fault() says why and where
};

struct TStreamFault {
  std::int64_t Offset = -1;  // where, in bytes of the stream; -1: no fault
  TShortText<160> Text;      // a console line's text, without " ** " and the line end
  explicit operator bool() const { return Offset >= 0; }
};

class TRecordReader {
 public:
  // The buffer holds more than one record of the greatest length.
  static constexpr std::size_t BufferBytes = 512 * 1024;

  TRecordReader();
  ~TRecordReader();
  TRecordReader(const TRecordReader&) = delete;
  TRecordReader& operator=(const TRecordReader&) = delete;

  // Reads In from here on; Offset is where In stands in the stream (for the
  // records' offsets). Bytes already taken from In (to look at them) come first.
  void Start(TByteSource& In, std::int64_t Offset = 0, std::span<const std::uint8_t> Taken = {});
  // The same from the stream's start, with In read on another thread into a
  // few blocks ahead of the records (about 8 MiB), so that reading and the
  // work on the records overlap. Where no thread can be started, as Start.
  void StartReadAhead(TByteSource& In, std::span<const std::uint8_t> Taken = {});
  // Reads the records of Bytes where they lie, without copying them;
  // Offset is the stream offset of Bytes[0]. Bytes stay valid meanwhile.
  void StartInPlace(std::span<const std::uint8_t> Bytes, std::int64_t Offset);
  // Ends the reading thread, if any; In is not read after it returns.
  // Start, StartReadAhead and the destructor call it. Position() is kept.
  void Stop();

  // The bytes read and not yet consumed, from the next record on: whole
  // records, then perhaps the start of one. A caller may walk them itself
  // and Skip those it took, which must be whole records of 4 bytes or more,
  // none of them ENDLIB (Next checks what follows the library); then Next
  // goes on after them. Valid until the next call of Next.
  std::span<const std::uint8_t> Buffered() const { return {Data + At, Avail - At}; }
  void Skip(std::size_t Bytes) { At += Bytes; }
  // The next record. After End or Fault every further call gives the same.
  // Faults: a length word below 4, a record cut by the end of the data, a
  // failed read, and bytes other than zeros after a length word of 0 or
  // after the ENDLIB record (what follows the library's end is padding).
  TNext Next(TRecord& R);
  const TStreamFault& Fault() const { return Why; }
  // Bytes of the stream consumed: past the last record given, or where it ended.
  std::int64_t Position() const { return Base + static_cast<std::int64_t>(At); }

 private:
  // Reads on until at least Need bytes from At are in the buffer, or the
  // data ends (false; a failed read also sets Why).
  bool Fill(std::size_t Need);
  bool FillAhead(std::size_t Need);
  TNext SkipPadding();
  TNext Fail(std::int64_t Offset, std::string_view Text, std::string_view More = {});

  struct TAhead;
  std::unique_ptr<std::uint8_t[]> Buffer;
  std::unique_ptr<TAhead> Ahead;  // the reading thread's blocks, while it runs
  const std::uint8_t* Data;       // Buffer, the block in use (with the bytes carried into it), or the caller's bytes
  TByteSource* In = nullptr;
  std::int64_t Base = 0;   // stream offset of Data[0]
  std::size_t At = 0;      // next record in the buffer
  std::size_t Avail = 0;   // bytes in the buffer
  bool Eof = false;
  bool AfterLibrary = false;  // an ENDLIB record was given
  TNext Done = TNext::Record;  // End or Fault once reached
  TStreamFault Why;
};
