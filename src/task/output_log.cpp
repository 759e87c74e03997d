/*
 * Keeps the newest output lines under one mutex and tells a listener about each change once the
 * lock is released.
 */
#include "task/output_log.h"

namespace tabulon {

void OutputLog::add_line(OutputLine line) {
  std::function<void()> notify;
  {
    std::lock_guard g(mutex_);
    // Dropping one line at 1001 makes room before the push.
    if (lines_.size() > kMaxLines - 1) lines_.pop_front();
    lines_.push_back(std::move(line));
    ++added_;
    notify = on_change_;
  }
  // Called unlocked, so the callback may itself call snapshot() without deadlocking.
  if (notify) notify();
}

void OutputLog::clear() {
  std::function<void()> notify;
  {
    std::lock_guard g(mutex_);
    // added_ keeps its count.
    lines_.clear();
    notify = on_change_;
  }
  if (notify) notify();
}

std::size_t OutputLog::size() const {
  std::lock_guard g(mutex_);
  return lines_.size();
}

std::vector<OutputLine> OutputLog::snapshot() const {
  std::lock_guard g(mutex_);
  return {lines_.begin(), lines_.end()};
}

std::uint64_t OutputLog::added() const {
  std::lock_guard g(mutex_);
  return added_;
}

void OutputLog::set_on_change(std::function<void()> callback) {
  std::lock_guard g(mutex_);
  on_change_ = std::move(callback);
}

}  // namespace tabulon
