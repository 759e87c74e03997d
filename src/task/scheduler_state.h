#pragma once
// The scheduler state: one byte that the window thread, the scheduler thread and the runs read
// and write without a lock.

#include <atomic>
#include <cstdint>

namespace tabulon {

enum class SchedulerState : std::uint8_t { Idle = 0, Processing = 2, StopRequested = 99 };

/// The shared cell; every write is a whole-byte store.
using SchedulerStateCell = std::atomic<SchedulerState>;

/// True once a stop is requested; runs look at it after each object and end their loops early.
inline bool stop_requested(const SchedulerStateCell& state) { return state.load() == SchedulerState::StopRequested; }

/// Processing becomes stop requested; an idle scheduler stays idle, since no thread would ever
/// bring it back. Returns whether a stop is requested now.
inline bool request_stop(SchedulerStateCell& state) {
  SchedulerState expected = SchedulerState::Processing;
  if (state.compare_exchange_strong(expected, SchedulerState::StopRequested)) return true;
  return expected == SchedulerState::StopRequested;
}

}  // namespace tabulon
