#pragma once
// Compressed input: a gzip stream decompressed on its own thread, ahead of
// the record stream, in a few blocks of bounded size. Concatenated members
// read as one stream, as gzip -d reads them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "format/ShortText.h"
#include "reading/Inflater.h"
#include "platform/ByteSource.h"
#include "platform/RunThread.h"

// True when Head starts a gzip member: 1F 8B, method 8, no reserved flag bits.
bool IsGzipHeader(std::span<const std::uint8_t> Head);

class TGzipSource final : public TByteSource {
 public:
  // Takes its memory; nothing is read before Start.
  TGzipSource();
  ~TGzipSource() override { Stop(); }
  // Decompresses Raw, whose first bytes Prefix were read from it already.
  void Start(TByteSource& Raw, std::span<const std::uint8_t> Prefix);
  void Stop();
  TGzipSource(const TGzipSource&) = delete;
  TGzipSource& operator=(const TGzipSource&) = delete;

  TReadResult Read(std::span<std::uint8_t> Into) override;
  std::int64_t Size() const override { return -1; }
  // Over a file the decompressor only lags, it never waits on a writer.
  bool MayStall() const override { return Raw && Raw->MayStall(); }
  // Reads on to the end of the member that holds byte Records - 1 (its
  // trailer checks it) and no further, when it ends within CheckedBytes of
  // decompressed data after Records; otherwise stops there, unchecked. What
  // follows that member is not the pass's. Zero bytes after the last member
  // are padding.
  TEndCheck CheckEnd(std::int64_t Records) override;
  static constexpr std::uint64_t CheckedBytes = 1 << 20;
  void Cancel() override;
  // Decompressed bytes delivered since Start; read on any thread.
  std::int64_t Delivered() const { return DeliveredBytes.load(std::memory_order_relaxed); }

 private:
  // Many small blocks: the decompressor writes into one that its processor's
  // cache holds (64 blocks of 64 KiB list a gzip -6 layout in 0.93 the time
  // of 4 of 1 MiB, the decompressor being the bound).
  static constexpr std::size_t Blocks = 64;
  static constexpr std::size_t BlockBytes = 64 << 10;
  static constexpr std::size_t InBytes = 256 << 10;

  void Inflate();
  // One block of output into the next slot, then published: false once the
  // stream has ended or is damaged.
  bool Produce();
  // What stopped the stream (under Mu): a failed read, damage, or nothing.
  TEndCheck Report() const;

  TByteSource* Raw = nullptr;
  std::unique_ptr<std::uint8_t[]> In;
  std::size_t PrefixLen;
  std::unique_ptr<std::uint8_t[]> Block[Blocks];
  std::size_t Len[Blocks] = {};
  std::mutex Mu;
  std::condition_variable Filled, Emptied;
  std::uint64_t Produced = 0, Consumed = 0;  // blocks
  // The reader, once it has read all there is, sleeps until this many have
  // been produced: a wake is a system call, and in a virtual machine a costly
  // one (one a block took a sixth of the decompressor's time).
  static constexpr std::uint64_t WakeBlocks = 16;
  std::uint64_t WakeAt = 0;
  bool ReaderWaits = false;
  std::size_t ReadAt = 0;                    // bytes taken of the block being read
  bool Ended = false;                        // no block after those produced
  bool Quit = false;
  TShortText<160> Damage;
  // The decompressor's state, on its thread or, when none could be started,
  // on the reading one.
  TInflater Z;
  std::span<const std::uint8_t> Pending;  // compressed bytes read and not yet inflated
  std::uint64_t MemberStart = 0;  // compressed offset of the member being read
  bool InMember = true, Eof = false;
  bool Padding = false;            // zero bytes after a member
  std::uint64_t OutTotal = 0;      // decompressed bytes produced
  // Shared with the reader under Mu: where the last member ended (in
  // decompressed bytes), whether damage or a failed read stopped the stream
  // and where, whether the reader met its end, and from where on the first
  // member end stops it.
  std::uint64_t LastMemberEnd = 0;
  bool MemberEnded = false, Damaged = false;
  TDosResult ReadFailure;
  std::uint64_t StoppedAt = 0;
  bool SawEnd = false;
  std::uint64_t StopAtEndFrom = UINT64_MAX;
  bool Inline = false;  // no thread: Read decompresses
  std::atomic<std::int64_t> DeliveredBytes{0};
  TRunThread Thread;     // kept from one compressed input to the next
  bool Posted = false;  // Inflate runs, or has run, on it since Start
};
