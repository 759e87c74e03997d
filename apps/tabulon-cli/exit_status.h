#pragma once
// The exit statuses of tabulon-cli, as the usage, the man page and the manual name them: a
// script tells a difference from an outage by them.

namespace tabulon::cli {

inline constexpr int kExitSuccess = 0;
/// A side could not be connected, read or written, or a step of the task failed.
inline constexpr int kExitFailure = 1;
/// The arguments were wrong, or a password file was refused: nothing was run.
inline constexpr int kExitBadArguments = 2;
/// Every step went through and the only fault is rows that differ between the two sides.
inline constexpr int kExitDifferences = 3;
// A run stopped by SIGINT or SIGTERM exits 128 + the signal's number (130, 143), as shells show it.

}  // namespace tabulon::cli
