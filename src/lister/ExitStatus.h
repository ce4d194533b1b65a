#pragma once

// Exit statuses of the program.
namespace ExitStatus {
inline constexpr int Ok = 0;
inline constexpr int InputError = 1;
inline constexpr int NilRecord = 2;
inline constexpr int WriteFailure = 3;
// Above this, a run that stop signal (status - Signalled) ended: its listing
// is written out and closed, and the driver ends the process by that signal.
inline constexpr int Signalled = 128;
}  // namespace ExitStatus
