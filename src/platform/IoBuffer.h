#pragma once
// Memory that reads and writes go through, aligned to a page. The system
// copies between its page cache and such memory faster than to or from an
// address a few bytes off a page's start, which is where the allocator places
// a large block (a 1 GiB summary's copy into its ring: 17.5 % of its processor
// time 16 bytes off, 13 % aligned).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

inline constexpr std::size_t IoAlignment = 4096;

struct TIoDelete {
  template <class T>
  void operator()(T* P) const {
    ::operator delete[](P, std::align_val_t{IoAlignment});
  }
};
template <class T>
using TIoArray = std::unique_ptr<T[], TIoDelete>;

// N elements left as they are (bytes or chars); throws std::bad_alloc as new does.
template <class T>
TIoArray<T> NewIoArray(std::size_t N) {
  static_assert(std::is_trivial_v<T>);
  return TIoArray<T>(static_cast<T*>(::operator new[](N * sizeof(T), std::align_val_t{IoAlignment})));
}
