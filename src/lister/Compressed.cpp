/*
 * Inflates a gzip stream on a worker thread while the caller reads the result. Start launches
 * Inflate, which fills a ring of blocks; Read copies them out in order, and Finish drains the rest
 * before it returns the damage text. Produced and Consumed are running block counts kept under Mu,
 * and Filled and Emptied wake the two sides.
 */
#include "lister/Compressed.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/Signals.h"

bool IsGzipHeader(std::span<const std::uint8_t> Head) {
  return Head.size() >= 4 && Head[0] == 0x1F && Head[1] == 0x8B && Head[2] == 8 && (Head[3] & 0xE0) == 0;
}

TGzipSource::TGzipSource() : In(std::make_unique_for_overwrite<std::uint8_t[]>(InBytes)), PrefixLen(0) {
  for (auto& B : Block) B = std::make_unique_for_overwrite<std::uint8_t[]>(BlockBytes);
}

void TGzipSource::Start(TByteSource& From, std::span<const std::uint8_t> Prefix) {
  Stop();
  Raw = &From;
  PrefixLen = std::min(Prefix.size(), InBytes);
  std::memcpy(In.get(), Prefix.data(), PrefixLen);
  // No worker runs between Stop and the new thread, so this state is reset without the lock.
  Produced = Consumed = 0;
  ReadAt = 0;
  Ended = Quit = false;
  Damage.Clear();
  TStopSignalsBlocked Blocked;  // stop signals belong to the run's own thread
  Worker = std::thread([this] { Inflate(); });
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
  if (!Worker.joinable()) return;
  {
    std::lock_guard Lock(Mu);
    Quit = true;
  }
  Emptied.notify_all();
  Worker.join();
}

void TGzipSource::Inflate() {
  z_stream Z{};
  if (inflateInit2(&Z, 16 + MAX_WBITS) != Z_OK) {
    std::lock_guard Lock(Mu);
    Damage.Append(" ** Compressed input cannot be read (no memory for the decompressor)\n");
    Ended = true;
    Filled.notify_all();
    return;
  }
  Z.next_in = In.get();
  Z.avail_in = static_cast<uInt>(PrefixLen);
  std::uint64_t MemberStart = 0;  // compressed offset of the member being read
  // InMember starts true so that input with no data at all counts as cut short.
  bool InMember = true, Eof = false;
  const char* Why = nullptr;
  for (std::uint64_t Seq = 0; !Why && !(Eof && !InMember); ++Seq) {
    {
      std::unique_lock Lock(Mu);
      // Seq - Consumed is the number of blocks filled and not yet used up; at Blocks, the slot for
      // Seq still holds unread data.
      Emptied.wait(Lock, [&] { return Quit || Seq - Consumed < Blocks; });
      if (Quit) break;
    }
    // Filled without the lock: Read leaves this slot alone until Produced passes Seq.
    std::uint8_t* const Out = Block[Seq % Blocks].get();
    Z.next_out = Out;
    Z.avail_out = BlockBytes;
    while (Z.avail_out > 0) {
      if (Z.avail_in == 0) {
        const TReadResult R = Raw->Read({In.get(), InBytes});
        if (!R.Result.Ok()) {
          Why = "read error";
          break;
        }
        if (R.Count == 0) {
          Eof = true;
          if (InMember) Why = "unexpected end of file";
          break;
        }
        Z.next_in = In.get();
        Z.avail_in = static_cast<uInt>(R.Count);
      }
      InMember = true;
      const int Rc = inflate(&Z, Z_NO_FLUSH);
      if (Rc == Z_STREAM_END) {  // a member ends; another may follow
        // Added before inflateReset zeroes total_in: after a member of 500 bytes, damage 20 bytes
        // into the next is reported at 520.
        MemberStart += Z.total_in;
        InMember = false;
        inflateReset(&Z);
      } else if (Rc != Z_OK && Rc != Z_BUF_ERROR) {
        Why = Z.msg ? Z.msg : zError(Rc);
        break;
      }
    }
    std::lock_guard Lock(Mu);
    // A short block is handed over even on damage, so what was inflated before it still reaches
    // the reader. Its length may be 0; Read then steps past it and waits again.
    Len[Seq % Blocks] = BlockBytes - Z.avail_out;
    Produced = Seq + 1;
    if (Why) {
      Damage.Append(" ** Compressed input is damaged at byte ");
      Damage.Append(std::to_string(MemberStart + Z.total_in));
      Damage.Append(" of the compressed file (");
      Damage.Append(Why);
      Damage.Append(")\n");
    }
    Filled.notify_all();
  }
  inflateEnd(&Z);
  std::lock_guard Lock(Mu);
  Ended = true;
  Filled.notify_all();
}

TReadResult TGzipSource::Read(std::span<std::uint8_t> Into) {
  TReadResult R;
  std::unique_lock Lock(Mu);
  while (R.Count == 0 && !Into.empty()) {
    Filled.wait(Lock, [&] { return Quit || Consumed < Produced || Ended; });
    if (Quit) {
      R.Result = {DosCode::ReadFault};
      break;
    }
    // Ended alone does not stop the reader: blocks still in the ring are used up first.
    if (Consumed == Produced) break;  // the end
    const std::size_t Slot = Consumed % Blocks;
    const std::size_t N = std::min(Into.size(), Len[Slot] - ReadAt);
    std::memcpy(Into.data(), Block[Slot].get() + ReadAt, N);
    R.Count = N;
    ReadAt += N;
    if (ReadAt == Len[Slot]) {
      ReadAt = 0;
      ++Consumed;
      Emptied.notify_all();
    }
  }
  return R;
}

std::string_view TGzipSource::Finish() {
  // The trailer's checks come at a member's end: read on to it.
  std::uint8_t Scratch[64 << 10];
  // Stops after a Cancel too, as Read then returns a count of 0.
  while (Read(Scratch).Count) {
  }
  std::lock_guard Lock(Mu);
  return Damage;
}
