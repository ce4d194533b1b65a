#pragma once
#include <cstdint>

// DOS result code of a file operation: 0 ok, 100 short read, 101 failed write,
// otherwise a DOS extended error number.
struct TDosResult {
  std::uint16_t Code = 0;
  constexpr bool Ok() const { return Code == 0; }
  friend constexpr bool operator==(TDosResult, TDosResult) = default;
};

namespace DosCode {
inline constexpr std::uint16_t FileNotFound = 2;
inline constexpr std::uint16_t PathNotFound = 3;
inline constexpr std::uint16_t TooManyFiles = 4;
inline constexpr std::uint16_t AccessDenied = 5;
inline constexpr std::uint16_t InvalidHandle = 6;
inline constexpr std::uint16_t WriteProtected = 19;
inline constexpr std::uint16_t ReadFault = 30;
inline constexpr std::uint16_t GeneralFailure = 31;
inline constexpr std::uint16_t SharingViolation = 32;
inline constexpr std::uint16_t LockViolation = 33;
inline constexpr std::uint16_t FileExists = 80;
inline constexpr std::uint16_t InvalidParameter = 87;
inline constexpr std::uint16_t ReadError = 100;
inline constexpr std::uint16_t WriteError = 101;
inline constexpr std::uint16_t PipeClosed = 109;
}  // namespace DosCode
