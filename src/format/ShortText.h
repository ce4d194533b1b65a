#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Text of at most N characters in fixed storage: what does not fit is cut,
// never allocated. Formatters and listing lines are built in these.
template <std::size_t N>
class TShortText {
 public:
  static constexpr std::size_t Capacity = N;

  TShortText() = default;
  explicit TShortText(std::string_view S) { Append(S); }

  void Append(std::string_view S) {
    const std::size_t Take = std::min(S.size(), N - Len);
    if (Take) std::memcpy(Buf + Len, S.data(), Take);
    Len += static_cast<std::uint16_t>(Take);
  }
  void Append(char C, std::size_t Count = 1) {
    const std::size_t Take = std::min(Count, N - Len);
    std::memset(Buf + Len, C, Take);
    Len += static_cast<std::uint16_t>(Take);
  }
  void Clear() { Len = 0; }

  const char* data() const { return Buf; }
  // Len never exceeds N; saying so lets the compiler bound every copy of the
  // text by the buffer it lies in.
  std::size_t size() const { return std::min<std::size_t>(Len, N); }
  bool empty() const { return Len == 0; }
  std::string_view View() const { return {Buf, size()}; }
  operator std::string_view() const { return View(); }

  friend bool operator==(const TShortText& A, std::string_view B) { return A.View() == B; }

 private:
  char Buf[N];
  std::uint16_t Len = 0;
};
