#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "dossupport/DosResult.h"
#include "platform/ByteSource.h"

// The GDSII record stream over a byte source, read through one bounded buffer.
class TGdsInput {
 public:
  static constexpr std::size_t MaxRecord = 65535;

  // Takes the buffers, once: a run does before it touches any file, so that
  // one without the memory for them ends before it creates its listing.
  void Reserve();

  TDosResult Status;                 // outcome of the last open or read
  TByteSource* InFile = nullptr;

  // Reads the next record and points RecBuf at it (type byte first, the
  // length word left out; valid until the next call), or sets RecBuf to
  // nullptr. Only the record's own bytes may be read through RecBuf.
  // Returns the length word; 0 when no record could be read.
  std::uint16_t ReadRecord(std::uint8_t*& RecBuf);

  // The stream's first bytes, read from the source already (to look at them).
  void Preload(std::span<const std::uint8_t> Bytes);
  std::int64_t Position() const { return Pos; }
  bool AtEnd() const;

 private:
  std::size_t ReadBytes(std::uint8_t* Into, std::size_t Count);

  std::unique_ptr<std::uint8_t[]> Record;  // MaxRecord bytes: one record at a time
  std::unique_ptr<std::uint8_t[]> Buffer;  // read-ahead of the source
  std::size_t BufStart = 0, BufEnd = 0;
  std::int64_t Pos = 0;  // bytes of the stream consumed
};
