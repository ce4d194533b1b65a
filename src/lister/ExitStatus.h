#pragma once

// Exit statuses of the program.
namespace ExitStatus {
inline constexpr int Ok = 0;
inline constexpr int InputError = 1;
inline constexpr int NilRecord = 2;
inline constexpr int WriteFailure = 3;
inline constexpr int PointList = 4;
}  // namespace ExitStatus
