#include "reading/Compressed.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>


bool IsGzipHeader(std::span<const std::uint8_t> Head) {
  return Head.size() >= 4 && Head[0] == 0x1F && Head[1] == 0x8B && Head[2] == 8 && (Head[3] & 0xE0) == 0;
}

namespace {
// True when Head starts a gzip member's header without holding all of it: the
// fixed ten bytes, then the extra field, name, comment and header CRC its
// flags name. Bytes that start no header are the inflater's to name.
bool HeaderCut(std::span<const std::uint8_t> Head) {
  static constexpr std::uint8_t Magic[] = {0x1F, 0x8B, 8};
  for (std::size_t I = 0; I < std::min(Head.size(), sizeof Magic); ++I)
    if (Head[I] != Magic[I]) return false;
  if (Head.size() < 4) return true;
  if (!IsGzipHeader(Head)) return false;
  const std::uint8_t Flags = Head[3];
  std::size_t N = 10;
  if (Flags & 4) {
    if (Head.size() < 12) return true;
    N = 12 + (Head[10] | static_cast<std::size_t>(Head[11]) << 8);
  }
  for (const std::uint8_t Text : {8, 16}) {  // the name, the comment: each to its NUL
    if (!(Flags & Text)) continue;
    if (Head.size() <= N) return true;
    const auto End = std::find(Head.begin() + static_cast<std::ptrdiff_t>(N), Head.end(), 0);
    if (End == Head.end()) return true;
    N = static_cast<std::size_t>(End - Head.begin()) + 1;
  }
  if (Flags & 2) N += 2;
  return Head.size() < N;
}
}  // namespace

TGzipSource::TGzipSource() : In(std::make_unique_for_overwrite<std::uint8_t[]>(InBytes)), PrefixLen(0) {
  for (auto& B : Block) B = std::make_unique_for_overwrite<std::uint8_t[]>(BlockBytes);
}

void TGzipSource::Start(TByteSource& From, std::span<const std::uint8_t> Prefix) {
  Stop();
  Raw = &From;
  PrefixLen = std::min(Prefix.size(), InBytes);
  std::memcpy(In.get(), Prefix.data(), PrefixLen);
  Produced = Consumed = 0;
  ReadAt = 0;
  Ended = Quit = false;
  DeliveredBytes.store(0);
  Damage.Clear();
  Pending = {In.get(), PrefixLen};
  MemberStart = 0;
  InMember = true;
  Eof = Padding = false;
  OutTotal = LastMemberEnd = StoppedAt = 0;
  MemberEnded = Damaged = SawEnd = false;
  ReadFailure = {};
  if (!Z.Open()) {
    Damage.Append(" ** Compressed input cannot be read (");
    Damage.Append(Z.Why());
    Damage.Append(")\n");
    Damaged = Ended = true;
    return;
  }
  StopAtEndFrom = UINT64_MAX;
  // No thread to be had: the same work, on the reading thread.
  Inline = !Thread.Start();
  if (Inline) return;
  Posted = true;
  Thread.Post([this] { Inflate(); });
}

void TGzipSource::Cancel() {
  {
    std::lock_guard Lock(Mu);
    Quit = true;
  }
  Filled.notify_all();
  Emptied.notify_all();
  if (Raw) Raw->Cancel();  // the decompressor may be waiting in a read
}

void TGzipSource::Stop() {
  if (Posted) {
    bool Running;
    {
      std::lock_guard Lock(Mu);
      Quit = true;
      Running = !Ended;
    }
    Emptied.notify_all();
    // Still reading (the pass ended before the stream did): a read that waits
    // on a pipe is woken rather than waited for.
    if (Running) Raw->Cancel();
    Thread.Wait();
    Posted = false;
  }
}

void TGzipSource::Inflate() {
  for (;;) {
    {
      std::unique_lock Lock(Mu);
      Emptied.wait(Lock, [&] { return Quit || Produced - Consumed < Blocks; });
      if (Quit) break;
    }
    if (!Produce()) break;
  }
  std::lock_guard Lock(Mu);
  Ended = true;
  Filled.notify_all();
}

bool TGzipSource::Produce() {
  const std::uint64_t Seq = Produced;  // only the producer changes it
  std::span<std::uint8_t> Out(Block[Seq % Blocks].get(), BlockBytes);
  const char* Why = nullptr;
  std::uint64_t WhyAt = 0;  // compressed offset of the damage
  TDosResult Failed;        // a read of the compressed file
  bool Stop = false;  // a member ended where the reader asked
  const bool Pipe = Raw->MayStall();
  while (!Out.empty() && !Stop) {
    if (Pending.empty()) {
      // From a pipe, what is decompressed goes on before the wait for more.
      if (Pipe && Out.size() < BlockBytes) break;
      const TReadResult R = Raw->Read({In.get(), InBytes});
      if (!R.Result.Ok()) {
        Failed = R.Result;
        break;
      }
      if (R.Count == 0) {
        Eof = true;
        if (InMember) {
          Why = "unexpected end of file";
          WhyAt = MemberStart + Z.Taken();
        }
        break;
      }
      Pending = {In.get(), R.Count};
    }
    if (!InMember && (Padding || Pending[0] == 0)) {
      // Zeros after a member pad the stream, as a block device or tape pads it.
      Padding = true;
      while (!Pending.empty() && Pending[0] == 0) {
        Pending = Pending.subspan(1);
        ++MemberStart;
      }
      if (!Pending.empty()) {
        Why = "data after the zero padding";
        WhyAt = MemberStart;
        break;
      }
      continue;
    }
    if (Z.Taken() == 0 && !Eof && Pending.size() < InBytes && HeaderCut(Pending)) {
      // ISA-L misreads a header that comes over several calls: a member's
      // header goes in whole. From a pipe, what was decompressed goes on first.
      if (Pipe && Out.size() < BlockBytes) break;
      std::memmove(In.get(), Pending.data(), Pending.size());
      const TReadResult R = Raw->Read({In.get() + Pending.size(), InBytes - Pending.size()});
      if (!R.Result.Ok()) {
        Failed = R.Result;
        break;
      }
      Pending = {In.get(), Pending.size() + R.Count};
      Eof = R.Count == 0;  // the inflater takes what came, and the end is named after it
      continue;
    }
    InMember = true;
    const TInflater::TResult Rc = Z.Run(Pending, Out);
    if (Rc == TInflater::TResult::MemberEnd) {  // another may follow
      MemberStart += Z.Taken();
      InMember = false;
      Z.Reset();
      const std::uint64_t End = OutTotal + (BlockBytes - Out.size());
      std::lock_guard Lock(Mu);
      LastMemberEnd = End;
      MemberEnded = true;
      Stop = End >= StopAtEndFrom;
    } else if (Rc == TInflater::TResult::Damaged) {
      Why = Z.Why();
      WhyAt = MemberStart + Z.DamagedAt();
      break;
    }
  }
  std::lock_guard Lock(Mu);
  Len[Seq % Blocks] = BlockBytes - Out.size();
  OutTotal += Len[Seq % Blocks];
  Produced = Seq + 1;
  const bool Wake = ReaderWaits && Produced >= WakeAt;
  if (!Failed.Ok()) {
    ReadFailure = Failed;
    StoppedAt = OutTotal;
  }
  if (Why) {
    Damaged = true;
    StoppedAt = OutTotal;
    Damage.Append(" ** Compressed input is damaged at byte ");
    Damage.Append(std::to_string(WhyAt));
    Damage.Append(" of the compressed file (");
    Damage.Append(Why);
    Damage.Append(")\n");
  }
  // The stream's end, or what stopped it, wakes the reader when Inflate sets Ended.
  if (Wake) Filled.notify_all();
  return !Why && Failed.Ok() && !Stop && !(Eof && !InMember);
}

TReadResult TGzipSource::Read(std::span<std::uint8_t> Into) {
  TReadResult R;
  std::unique_lock Lock(Mu);
  while (R.Count == 0 && !Into.empty()) {
    if (Inline && Consumed == Produced && !Ended && !Quit) {
      Lock.unlock();
      const bool More = Produce();
      Lock.lock();
      if (!More) Ended = true;
    }
    if (!Inline && Consumed == Produced && !Ended && !Quit) {
      // From a pipe what has come is wanted at once; from a file a batch.
      WakeAt = Consumed + (Raw->MayStall() ? 1 : WakeBlocks);
      ReaderWaits = true;
      Filled.wait(Lock, [&] { return Quit || Produced >= WakeAt || Ended; });
      ReaderWaits = false;
    }
    if (Quit) {
      R.Result = {DosCode::ReadFault};
      break;
    }
    if (Consumed == Produced) {  // the end, or a read of the compressed file failed there
      if (!ReadFailure.Ok()) {
        R.Result = ReadFailure;
      } else {
        SawEnd = true;
      }
      break;
    }
    const std::size_t Slot = Consumed % Blocks;
    const std::size_t N = std::min(Into.size(), Len[Slot] - ReadAt);
    std::memcpy(Into.data(), Block[Slot].get() + ReadAt, N);
    R.Count = N;
    DeliveredBytes.fetch_add(static_cast<std::int64_t>(N), std::memory_order_relaxed);
    ReadAt += N;
    if (ReadAt == Len[Slot]) {
      ReadAt = 0;
      ++Consumed;
      Emptied.notify_all();
    }
  }
  return R;
}

TEndCheck TGzipSource::CheckEnd(std::int64_t Records) {
  const auto From = static_cast<std::uint64_t>(std::max<std::int64_t>(Records, 0));
  std::unique_lock Lock(Mu);
  // The records ran to the stream's end: what ended it, damage or a failed
  // read, ended them.
  if (SawEnd) return Report();
  StopAtEndFrom = From;
  // Otherwise only the member that holds the records' end is read on, and
  // only while it ends within a bounded distance: the stream's rest is not
  // the pass's (it may be endless). What stopped the stream counts when it
  // came before that member's end, within that distance.
  const std::uint64_t Limit = From + CheckedBytes;
  std::uint8_t Scratch[64 << 10];
  for (;;) {
    if (Quit || (MemberEnded && LastMemberEnd >= From)) return {};
    if (Ended) return StoppedAt <= Limit ? Report() : TEndCheck{};
    if (OutTotal > Limit) return {};  // any stop to come lies beyond it
    Lock.unlock();
    (void)Read(Scratch);
    Lock.lock();
  }
}

TEndCheck TGzipSource::Report() const {
  if (!ReadFailure.Ok()) return {{}, ReadFailure};
  return {Damaged ? std::string_view(Damage) : std::string_view(), {}};
}
