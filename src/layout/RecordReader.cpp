#include "layout/RecordReader.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "dossupport/DosErrorText.h"
#include "gdsii/RecType.h"
#include "platform/Signals.h"

// The reading thread fills blocks in order; the records' side takes them in
// order and gives each back when it moves on to the next. A record that
// runs over a block's end is carried, its bytes copied into the room kept
// before the next block's data, so that every record lies whole in memory.
struct TRecordReader::TAhead {
  static constexpr std::size_t Blocks = 4;
  static constexpr std::size_t BlockBytes = 2 << 20;
  static constexpr std::size_t Carry = 64 << 10;  // more than a record's bytes

  TAhead() {
    for (auto& M : Mem) M = std::make_unique_for_overwrite<std::uint8_t[]>(Carry + BlockBytes);
  }
  std::uint8_t* DataOf(std::uint64_t Seq) { return Mem[Seq % Blocks].get() + Carry; }

  // The reading thread: each block as full as the source gives it, to its end.
  void Read() {
    for (bool Ended = false; !Ended;) {
      std::uint64_t Seq;
      {
        std::unique_lock Lock(Mu);
        Emptied.wait(Lock, [&] { return Quit || Produced < Taken + Blocks; });
        if (Quit) return;
        Seq = Produced;
      }
      std::uint8_t* const D = DataOf(Seq);
      std::size_t N = 0;
      TDosResult Result;
      while (N < BlockBytes) {
        const TReadResult R = In->Read({D + N, BlockBytes - N});
        if (!R.Result.Ok()) Result = R.Result;
        if (!R.Result.Ok() || R.Count == 0) {
          Ended = true;
          break;
        }
        N += R.Count;
      }
      std::lock_guard Lock(Mu);
      Len[Seq % Blocks] = N;
      Failed[Seq % Blocks] = Result;
      Last[Seq % Blocks] = Ended;
      Produced = Seq + 1;
      Finished = Ended;
      Filled.notify_all();
    }
  }

  std::unique_ptr<std::uint8_t[]> Mem[Blocks];
  std::size_t Len[Blocks] = {};
  TDosResult Failed[Blocks];
  bool Last[Blocks] = {};
  std::mutex Mu;
  std::condition_variable Filled, Emptied;
  std::uint64_t Produced = 0;  // blocks filled
  std::uint64_t Taken = 0;     // blocks given back
  std::uint64_t Next = 0;      // the block the records' side takes next
  bool Holding = false;        // it holds block Next - 1
  bool Quit = false;
  bool Finished = false;  // the reading thread read its last block
  TDosResult Error;       // of the last block, once taken
  TByteSource* In = nullptr;
  std::thread Worker;
};

TRecordReader::TRecordReader()
    : Buffer(std::make_unique_for_overwrite<std::uint8_t[]>(BufferBytes)), Data(Buffer.get()) {}

TRecordReader::~TRecordReader() { Stop(); }

void TRecordReader::Stop() {
  if (!Ahead) return;
  bool Running;
  {
    std::lock_guard Lock(Ahead->Mu);
    Ahead->Quit = true;
    Running = !Ahead->Finished;
  }
  Ahead->Emptied.notify_all();
  // A read that waits on a pipe is woken rather than waited for.
  if (Running) In->Cancel();
  if (Ahead->Worker.joinable()) Ahead->Worker.join();
  Ahead.reset();
  Data = Buffer.get();
  Base += static_cast<std::int64_t>(At);  // Position() stays where the records left it
  Avail = At = 0;
}

void TRecordReader::StartReadAhead(TByteSource& Source, std::span<const std::uint8_t> Taken) {
  Start(Source, 0, Taken);
  auto A = std::make_unique<TAhead>();
  A->In = &Source;
  try {
    TStopSignalsBlocked Blocked;  // stop signals belong to the run's own thread
    A->Worker = std::thread([P = A.get()] { P->Read(); });
  } catch (const std::system_error&) {
    return;  // no thread: read as Start does
  }
  Ahead = std::move(A);
}

bool TRecordReader::FillAhead(std::size_t Need) {
  TAhead& A = *Ahead;
  while (Avail - At < Need && !Eof) {
    const std::size_t Tail = Avail - At;
    std::unique_lock Lock(A.Mu);
    A.Filled.wait(Lock, [&] { return A.Produced > A.Next; });
    const std::size_t Slot = A.Next % TAhead::Blocks;
    std::uint8_t* const D = A.DataOf(A.Next);
    if (Tail) std::memmove(D - Tail, Data + At, Tail);
    if (A.Holding) {
      ++A.Taken;
      A.Emptied.notify_all();
    }
    A.Holding = true;
    ++A.Next;
    Base += static_cast<std::int64_t>(At);
    Data = D - Tail;
    At = 0;
    Avail = Tail + A.Len[Slot];
    if (A.Last[Slot]) {
      Eof = true;
      A.Error = A.Failed[Slot];
    }
  }
  if (Avail - At >= Need) return true;
  if (!A.Error.Ok())
    (void)Fail(Position() + static_cast<std::int64_t>(Avail - At), "Input file error : ",
               std::to_string(A.Error.Code) + " (" + std::string(DosErrorText(A.Error.Code)) + ")");
  return false;
}

void TRecordReader::Start(TByteSource& Source, std::int64_t Offset, std::span<const std::uint8_t> Taken) {
  Stop();
  In = &Source;
  Data = Buffer.get();
  Avail = std::min(Taken.size(), BufferBytes);
  if (Avail) std::memcpy(Buffer.get(), Taken.data(), Avail);
  Base = Offset;
  At = 0;
  Eof = AfterLibrary = false;
  Done = TNext::Record;
  Why = TStreamFault{};
}

void TRecordReader::StartInPlace(std::span<const std::uint8_t> Bytes, std::int64_t Offset) {
  Stop();
  In = nullptr;
  Data = Bytes.data();
  Avail = Bytes.size();
  Base = Offset;
  At = 0;
  Eof = true;  // nothing to read beyond them
  AfterLibrary = false;
  Done = TNext::Record;
  Why = TStreamFault{};
}

bool TRecordReader::Fill(std::size_t Need) {
  if (Avail - At >= Need) return true;
  if (Ahead) return FillAhead(Need);
  if (At > 0) {
    std::memmove(Buffer.get(), Data + At, Avail - At);
    Base += static_cast<std::int64_t>(At);
    Avail -= At;
    At = 0;
  }
  while (Avail < Need && !Eof) {
    const TReadResult R = In->Read({Buffer.get() + Avail, BufferBytes - Avail});
    if (!R.Result.Ok()) {
      Eof = true;
      (void)Fail(Position() + static_cast<std::int64_t>(Avail - At), "Input file error : ",
                 std::to_string(R.Result.Code) + " (" + std::string(DosErrorText(R.Result.Code)) + ")");
      return false;
    }
    if (R.Count == 0) Eof = true;
    Avail += R.Count;
  }
  return Avail >= Need;
}

TNext TRecordReader::Fail(std::int64_t Offset, std::string_view Text, std::string_view More) {
  if (!Why) {
    Why.Offset = Offset;
    Why.Text.Append(Text);
    Why.Text.Append(More);
  }
  Done = TNext::Fault;
  return Done;
}

TNext TRecordReader::SkipPadding() {
  for (;;) {
    while (At < Avail && Data[At] == 0) ++At;
    if (At < Avail) {
      return Fail(Position(), AfterLibrary ? "Data after the end of the library at byte "
                                           : "Data after a record length of 0 at byte ",
                  std::to_string(Position()));
    }
    if (!Fill(1)) return Why ? TNext::Fault : (Done = TNext::End);
  }
}

TNext TRecordReader::Next(TRecord& R) {
  if (Done != TNext::Record) return Done;
  if (AfterLibrary) return SkipPadding();
  if (!Fill(2)) {
    if (Why) return TNext::Fault;
    if (Avail == At) return Done = TNext::End;
    return Fail(Position(), "Record cut by the end of the data at byte ", std::to_string(Position()));
  }
  const std::uint8_t* Head = Data + At;
  const std::uint16_t Len = static_cast<std::uint16_t>(Head[0] << 8 | Head[1]);
  if (Len == 0) return SkipPadding();
  if (Len < 4)
    return Fail(Position(), "Record length " + std::to_string(Len) + " (below 4) at byte ", std::to_string(Position()));
  if (!Fill(Len)) {
    if (Why) return TNext::Fault;
    return Fail(Position(), "Record cut by the end of the data at byte ", std::to_string(Position()));
  }
  Head = Data + At;
  R.Offset = Position();
  R.Length = Len;
  R.Type = Head[2];
  R.DataType = Head[3];
  R.Payload = {Head + 4, Len - 4u};
  R.Bytes = {Head, Len};
  At += Len;
  if (R.Type == static_cast<std::uint8_t>(TRecType::EndLib)) AfterLibrary = true;
  return TNext::Record;
}
