/*
 * Keeps the tasks in one vector guarded by a single mutex. A task comes in through append,
 * start_next marks its entry running and hands out copies of its fields, and finish records the
 * outcome and clears the mark. The status stays Waiting during the run, so it is the running flag
 * that keeps a task from being started twice. Removing a running entry only leaves a mark that
 * finish acts on. The helpers ending in _locked take no lock and rely on the caller holding it.
 */
#include "task/task_queue.h"

#include <algorithm>

namespace tabulon {

namespace {
bool startable(const Task& task, bool running) { return task.status == TaskStatus::Waiting && !running; }
}  // namespace

// Growth past ten entries reallocates the vector, but it moves only the owning pointers; the tasks
// stay at their addresses.
TaskQueue::TaskQueue() { entries_.reserve(10); }

std::uint64_t TaskQueue::append(std::unique_ptr<Task> task) {
  // Ids count up from 1, so 0 can tell the caller that nothing was added.
  if (!task) return 0;
  std::lock_guard g(mutex_);
  task->id = next_id_++;
  // Read before the move below, which leaves task null.
  const std::uint64_t id = task->id;
  entries_.push_back(Entry{std::move(task)});
  return id;
}

void TaskQueue::move_up(std::size_t position) {
  std::lock_guard g(mutex_);
  if (position == 0 || position >= entries_.size()) return;
  // Whole entries change places, so the running and removal marks travel with their task.
  std::swap(entries_[position], entries_[position - 1]);
}

void TaskQueue::move_down(std::size_t position) {
  std::lock_guard g(mutex_);
  // Adding to position avoids size() - 1, which would wrap to a huge value on an empty list.
  if (position + 1 >= entries_.size()) return;
  std::swap(entries_[position], entries_[position + 1]);
}

// The position found is good only while the caller keeps the lock, since another thread may
// reorder the list afterwards.
std::optional<std::size_t> TaskQueue::position_of_locked(std::uint64_t id) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].task->id == id) return i;
  return std::nullopt;
}

bool TaskQueue::move_task_up(std::uint64_t id) {
  std::lock_guard g(mutex_);
  const auto at = position_of_locked(id);
  if (!at || *at == 0) return false;
  std::swap(entries_[*at], entries_[*at - 1]);
  return true;
}

bool TaskQueue::move_task_down(std::uint64_t id) {
  std::lock_guard g(mutex_);
  const auto at = position_of_locked(id);
  if (!at || *at + 1 >= entries_.size()) return false;
  std::swap(entries_[*at], entries_[*at + 1]);
  return true;
}

TaskQueue::RemoveResult TaskQueue::remove_task(std::uint64_t id) {
  std::lock_guard g(mutex_);
  const auto at = position_of_locked(id);
  if (!at) return RemoveResult::NoSuchTask;
  Entry& e = entries_[*at];
  // The worker still writes through a pointer into this task, so erasing it here would leave that
  // pointer dangling.
  if (e.running) {
    e.removal_pending = true;
    return RemoveResult::Deferred;
  }
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*at));
  return RemoveResult::Removed;
}

TaskQueue::RemoveResult TaskQueue::remove(std::size_t position) {
  std::lock_guard g(mutex_);
  if (position >= entries_.size()) return RemoveResult::NoSuchTask;
  Entry& e = entries_[position];
  if (e.running) {
    e.removal_pending = true;
    return RemoveResult::Deferred;
  }
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
  return RemoveResult::Removed;
}

std::size_t TaskQueue::clear() {
  std::lock_guard g(mutex_);
  std::size_t deferred = 0;
  // Counts each running entry, including one already marked by an earlier removal.
  for (Entry& e : entries_)
    if (e.running) e.removal_pending = true, ++deferred;
  std::erase_if(entries_, [](const Entry& e) { return !e.running; });
  return deferred;
}

std::size_t TaskQueue::count() const {
  std::lock_guard g(mutex_);
  return entries_.size();
}

std::vector<TaskSnapshot> TaskQueue::snapshot() const {
  std::lock_guard g(mutex_);
  std::vector<TaskSnapshot> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) {
    const Task& t = *e.task;
    TaskSnapshot s;
    s.id = t.id;
    s.status = t.status;
    s.stamp = t.stamp;
    s.category = t.category;
    s.kind = t.kind;
    s.selector = t.selector;
    s.import_path = t.import_path;
    s.source_dbms = t.source_dbms;
    s.target_dbms = t.target_dbms;
    s.source_object = t.source_object;
    s.source_database = t.source_database;
    s.target_object = t.target_object;
    s.target_database = t.target_database;
    s.state_text = t.state_text;
    // Relaxed is enough because the percentage stands alone: no other field is read on the
    // strength of it.
    s.progress = t.progress.load(std::memory_order_relaxed);
    s.running = e.running;
    s.removal_pending = e.removal_pending;
    out.push_back(std::move(s));
  }
  return out;
}

// The answer can be outdated as soon as the lock is released; start_next therefore searches again
// for itself.
std::optional<std::pair<std::size_t, std::uint64_t>> TaskQueue::next_waiting(std::size_t from) const {
  std::lock_guard g(mutex_);
  for (std::size_t i = from; i < entries_.size(); ++i)
    if (startable(*entries_[i].task, entries_[i].running)) return std::pair{i, entries_[i].task->id};
  return std::nullopt;
}

std::optional<StartedTask> TaskQueue::start_next(std::size_t from, std::int64_t now) {
  std::lock_guard g(mutex_);
  for (std::size_t i = from; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    Task& t = *e.task;
    if (!startable(t, e.running)) continue;
    // Set under the same lock as the search, so no removal can slip in between choosing the task
    // and marking it.
    e.running = true;
    t.stamp = now;
    t.progress.store(0);
    t.state_text = "Working";
    StartedTask s;
    s.position = i;
    s.args.task_id = t.id;
    s.args.stamp = now;
    s.args.kind = t.kind;
    s.args.source_object = t.source_object;
    s.args.source_database = t.source_database;
    s.args.target_object = t.target_object;
    s.args.target_database = t.target_database;
    s.args.selector = t.selector;
    s.args.import_path = t.import_path;
    // Points into the heap-allocated task, so it survives moves in the list, and the deferred
    // removal keeps it valid until finish.
    s.args.progress = &t.progress;
    return s;
  }
  return std::nullopt;
}

bool TaskQueue::finish(std::uint64_t id, bool succeeded) {
  return finish(id, succeeded ? TaskStatus::Succeeded : TaskStatus::Failed);
}

bool TaskQueue::finish(std::uint64_t id, TaskStatus outcome) {
  if (outcome == TaskStatus::Waiting) outcome = TaskStatus::Failed;  // a finished task never waits again
  std::lock_guard g(mutex_);
  // Looked up by id, because the entry may have moved since start_next reported its position.
  const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.task->id == id; });
  if (it != entries_.end()) {
    Task& t = *it->task;
    t.status = outcome;
    t.state_text = finished_state_text(outcome);
    it->running = false;
    // Must come last: it destroys the task that t refers to.
    if (it->removal_pending) entries_.erase(it);
  }
  return any_waiting_locked();
}

bool TaskQueue::any_waiting_locked() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return startable(*e.task, e.running); });
}

}  // namespace tabulon
