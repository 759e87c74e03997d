#pragma once
// The ordered task list with its one lock. List order is display order and run order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "task/task.h"

namespace tabulon {

/// A copy of a task's fields for display, taken under the queue lock.
struct TaskSnapshot {
  std::uint64_t id = 0;
  TaskStatus status = TaskStatus::Waiting;
  std::int64_t stamp = 0;
  TaskCategory category = TaskCategory::Migration;
  TaskKind kind = TaskKind::MigrateDatabase;
  std::string selector, import_path, source_dbms, target_dbms, source_object, source_database, target_object,
      target_database, state_text;
  std::int32_t progress = 0;
  bool running = false;          ///< its worker runs now
  bool removal_pending = false;  ///< deleted while running: goes once its worker ends
};

/// Thread-safe. The window thread appends, moves, removes and clears; the scheduler thread
/// takes the next waiting task, starts and finishes it. No method waits for a worker.
class TaskQueue {
 public:
  enum class RemoveResult { Removed, Deferred, NoSuchTask };

  TaskQueue();

  /// Adds a task at the end; returns its id.
  std::uint64_t append(std::unique_ptr<Task> task);
  /// Exchange with the neighbour; nothing at the ends.
  void move_up(std::size_t position);
  void move_down(std::size_t position);
  /// Removes the task at position; a running task is only marked and goes when its worker ends.
  RemoveResult remove(std::size_t position);
  /// Removes every task; returns how many running tasks were deferred instead.
  std::size_t clear();

  std::size_t count() const;
  std::vector<TaskSnapshot> snapshot() const;

  /// The first Waiting task at or after position that is not running, with its position.
  std::optional<std::pair<std::size_t, Task*>> next_waiting(std::size_t from);
  /// Marks the task running: stamp = now, progress 0, state text "Working".
  void start(Task& task, std::int64_t now);
  /// Finishes the task with this id: "SUCCESS" or "FAILURE". Returns whether any task is
  /// still Waiting and not running afterwards.
  bool finish(std::uint64_t id, bool succeeded);

 private:
  struct Entry {
    std::unique_ptr<Task> task;
    bool running = false;
    bool removal_pending = false;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tabulon
