#pragma once
// Streaming inflate of gzip members, by ISA-L where the build has it (about
// 1.5 times as fast here) and by zlib otherwise. Both report damage with the
// same words and at the same byte, after the same output; only invalid data
// in a member of over 256 KiB compressed is named in ISA-L's words.
#include <cstdint>
#include <memory>
#include <span>

class TInflater {
 public:
  TInflater();
  ~TInflater();
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  // Takes the decompressor's memory, once, and starts it afresh; false, with
  // Why, when there is none or its library cannot be loaded.
  [[nodiscard]] bool Open();
  // Ready for the next member.
  void Reset();

  enum class TResult { Ok, MemberEnd, Damaged };
  // Decompresses from In into Out until one of them is used up (or the
  // member's first 256 KiB are), the member ends or damage is found; both
  // spans are advanced past what was used.
  TResult Run(std::span<const std::uint8_t>& In, std::span<std::uint8_t>& Out);
  // Compressed bytes of the member taken so far.
  std::uint64_t Taken() const;
  // After Damaged: why, and the byte of the member where it was found.
  // After an Open that failed: why.
  const char* Why() const { return Reason; }
  std::uint64_t DamagedAt() const { return At; }

 private:
  struct TState;
  std::unique_ptr<TState> S;
  const char* Reason = nullptr;
  std::uint64_t At = 0;
};
