#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/ByteSource.h"
#include "platform/TextSink.h"

#ifndef _WIN32
struct stat;
#endif

// True when Path names a regular file (links followed).
bool IsRegularFile(const char* Path);

// A file's identity: its device (volume) and inode (file index), the same
// whatever the spelling of its name.
struct TFileId {
  std::uint64_t Dev = 0, Ino = 0;
  friend bool operator==(const TFileId&, const TFileId&) = default;
};
// The identity of what Path names (a file or a folder, links followed);
// false when nothing is there.
bool FileIdentity(const char* Path, TFileId& Id);
// The identity of the regular file standard stream 0, 1 or 2 is open on;
// false when it is no regular file.
bool StreamFileIdentity(int Stream, TFileId& Id);

// The GDSII input: opened for reading only, never written. A FIFO waits for
// its writer, as every reader of one does.
class TFileSource final : public TByteSource {
 public:
  TFileSource() = default;
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;
  ~TFileSource() override { Close(); }

  [[nodiscard]] TDosResult Open(const char* Path);
  // Standard input, as it stands (its handle stays open after Close);
  // InvalidHandle when the run began with it closed.
  [[nodiscard]] TDosResult OpenStandardInput();
  // True when the file's first bytes, read without moving it or waiting,
  // start a gzip member; false when they cannot be read so.
  bool StartsAsGzip() const;
  void Close();
  // True when Path names this very file (same device and inode), whatever its spelling.
  bool IsSameFile(const char* Path) const;

  // A failed read gives ReadFault; the end of the data a Count of 0.
  TReadResult Read(std::span<std::uint8_t> Into) override;
  std::int64_t Size() const override { return KnownSize; }
  // Moves a regular file to byte Offset: the next read starts there.
  [[nodiscard]] TDosResult Seek(std::int64_t Offset);
  // Reads a regular file at byte Offset without moving it; several threads may at once.
  TReadResult ReadAt(std::int64_t Offset, std::span<std::uint8_t> Into);
  void Cancel() override;
  // Bytes read so far, for a progress display on another thread.
  std::int64_t Delivered() const { return DeliveredBytes.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> DeliveredBytes{0};
  std::atomic<bool> Cancelled{false};
  std::int64_t KnownSize = -1;
  std::uint64_t Dev = 0, Ino = 0;  // the file's identity: device (volume) and inode (file index)
#ifdef _WIN32
  void* File = nullptr;  // its HANDLE
  // A pipe's read can keep waiting: Cancel cancels the reading thread's call.
  std::mutex ReadMu;
  void* Reader = nullptr;  // that thread's HANDLE while it reads
  void NoteReader(bool Reading);
#else
  int Fd = -1;
  // A read's outcome from what the call returned: a count, or -1 for a fault.
  TReadResult Took(long N);
  // A pipe, FIFO or device can keep a read waiting: Cancel writes to this
  // pipe, and such a read waits for either.
  int Wake[2] = {-1, -1};
#endif
};

// A listing file, written with ordinary writes: its length is never more than
// the text written. A regular file is locked for the run before it is emptied,
// a failed write is cut back to the last whole line, and an end by a second
// stop signal back to the last whole block. A listing larger than
// the page cache holds comfortably is handed to the disk as it grows and not
// kept in the cache behind the writer. A pipe cannot be cut back: after a
// stop signal it gets only what ends the line being written, and only when
// its reader takes it in time (StallMilliseconds).
class TFileSink final : public TTextSink {
 public:
  TFileSink() = default;
  TFileSink(const TFileSink&) = delete;
  TFileSink& operator=(const TFileSink&) = delete;
  ~TFileSink() override { (void)Close(); }

  // Opens Path write-only, creating it when absent; a regular file is then
  // locked and truncated. Another run's lock gives LockViolation, with the file
  // unchanged.
  [[nodiscard]] TDosResult Create(const char* Path);
  // Standard output as the listing, as the shell opened it: a regular file is
  // locked as Create locks it (LockViolation), nothing is emptied, and the
  // handle stays open after Close. InvalidHandle when the run began with it
  // closed. A file that holds text already (to append, or from an earlier
  // command) is cut back no further than where the listing began.
  [[nodiscard]] TDosResult CreateOnStandardOutput();
  // Closes the file; a failure the system reports only now gives WriteError.
  [[nodiscard]] TDosResult Close();
  TDosResult Write(std::string_view Text) override;
  // The listing goes to a terminal.
  bool IsTerminal() const;

  // The listing's expected length: one that will outgrow the cache is handed
  // to the disk from its first bytes on.
  void ExpectLength(std::int64_t Bytes) { HandOverEarly = Bytes > CacheLimit; }
  // Where the cache step begins, in bytes of listing; for tests.
  void SetCacheLimit(std::int64_t Bytes) { CacheLimit = Bytes; }

 private:
  void CutToLastLine(std::string_view Block, std::size_t Done);
  void ReleaseCache();
  TDosResult WriteStream(std::string_view Text);

#ifdef _WIN32
  void* File = nullptr;  // its HANDLE
  bool Owned = false;    // false for standard output, which stays open
  void Opened();
  std::size_t PutPiece(std::string_view Text, unsigned long& Err);
#else
  int Fd = -1;
  // Where a pipe's text goes: an opening of its own that never blocks, so
  // that the writer waits for room in a poll that a stop signal ends as
  // well; Fd itself when none could be had.
  int Out = -1;
  bool Waits = false;   // Out does not block
  bool Socket = false;  // Out is a socket, written with send
  void Opened(int F, const struct stat& St);
  long Put(std::string_view Text);
  int WaitForRoom(int TimeoutMs, const void* Mask);
  // Once a stop signal has come: what ends the current line, from Rest (the
  // text after the bytes written), if the reader takes it in time.
  void FinishLine(std::string_view Rest, const void* Mask);
#endif
  bool Regular = false;   // a regular file whose listing is its end: it can be cut back
  bool Append = false;    // opened to append: other writers may add to it
  std::int64_t Start = 0;  // where the listing begins in the file
  bool MidLine = false;   // the last byte written is not a line end
  bool StdoutLocked = false;  // standard output's lock, released at Close: its handle stays open
  std::int64_t Written = 0;     // listing bytes in the file
  std::int64_t HandedOver = 0;  // bytes whose writeback has been started
  std::int64_t CacheLimit = 0;
  bool HandOverEarly = false;
};

// A console stream, standard output or standard error, unbuffered; its
// failures are the caller's to ignore. It can show a status (a progress
// figure) where the cursor stands; every write erases the status first, so
// the screen keeps only the text written.
class TConsole final : public TTextSink {
 public:
  // Stream 1 is standard output, 2 standard error.
  explicit TConsole(int Stream) : Stream(Stream) {}
  TConsole(const TConsole&) = delete;
  TConsole& operator=(const TConsole&) = delete;

  TDosResult Write(std::string_view Text) override;
  // Shows Text in place of the status shown before; empty: erases it.
  void Status(std::string_view Text);
  // Erases the status, and no status is shown again.
  void EndStatus();
  // A terminal, and one that understands a status (TERM is not "dumb").
  bool IsTerminal() const;
  // Columns from the cursor to the terminal's last one, less one (a text that
  // reaches the last column may wrap); 80 columns when the width is unknown.
  int Room();
  // A regular file, and the one Path names (same device and inode).
  bool IsFile(const char* Path) const;
  // Path opens this very stream (same device and inode): a regular file, a
  // pipe, FIFO, socket or terminal, as /dev/fd/1 does. Not another device
  // (the null device takes any number of writers).
  bool IsNamedBy(const char* Path) const;

 private:
  void Erase();
  int Columns() const;  // the terminal's width, 80 when unknown

  int Stream;
  std::mutex Mu;
  std::size_t Shown = 0;  // characters of the status on screen
  bool Ended = false;
  std::size_t Column = 0;  // of the cursor, counted since the last line end
  char Buf[3 * 80];
};

TConsole& StdOut();
TConsole& StdErr();
// The status shown on either console is erased; for an end by a signal.
void EraseStatus();
