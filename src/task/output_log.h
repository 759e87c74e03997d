#pragma once
// The output window's model: a bounded list of coloured lines, filled from any thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "task/messages.h"

namespace tabulon {

/// At most 1001 lines; the oldest goes first. Thread-safe. The window reads it on its own
/// thread after the change callback, which runs on the adding thread outside the lock: a
/// window posts itself a queued notification there and never blocks the adder.
class OutputLog : public MessageSink {
 public:
  static constexpr std::size_t kMaxLines = 1001;

  void add_line(OutputLine line) override;
  void clear();

  std::size_t size() const;
  std::vector<OutputLine> snapshot() const;
  /// Counts every line ever added; lets a reader tell which lines are new.
  std::uint64_t added() const;

  /// Called after every change, on the thread that made it, without the lock held.
  void set_on_change(std::function<void()> callback);

 private:
  mutable std::mutex mutex_;
  std::deque<OutputLine> lines_;
  std::uint64_t added_ = 0;
  std::function<void()> on_change_;
};

}  // namespace tabulon
