#pragma once
// The ordered task list with its one lock. List order is display order and run order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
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

/// A task the scheduler has just started: where it stands and what its worker gets.
struct StartedTask {
  std::size_t position = 0;
  WorkerArgs args;
};

/// Thread-safe. The window thread appends, moves, removes and clears; the scheduler thread
/// starts and finishes tasks. No method waits for a worker. A running task is never destroyed:
/// Delete and Clear only mark it, and finish removes it once its worker has ended.
class TaskQueue {
 public:
  enum class RemoveResult { Removed, Deferred, NoSuchTask };

  TaskQueue();

  /// Adds a task at the end and gives it its identity; returns that id.
  std::uint64_t append(std::unique_ptr<Task> task);
  /// Exchanges the task at position with its neighbour; nothing at the ends.
  void move_up(std::size_t position);
  /// The same for the task with this id, wherever it stands now; false when it is gone or first.
  bool move_task_up(std::uint64_t id);
  /// The same downwards; false when it is gone or last.
  bool move_task_down(std::uint64_t id);
  /// Removes the task with this id, as remove does at its position.
  RemoveResult remove_task(std::uint64_t id);
  /// Exchanges the task at position with the one below it; nothing at the end.
  void move_down(std::size_t position);
  /// Removes the task at position; a running task is only marked (Deferred) and goes when its worker ends.
  RemoveResult remove(std::size_t position);
  /// Removes every task; returns how many running tasks were marked for removal instead.
  std::size_t clear();

  /// Number of tasks in the list, those marked for removal included.
  std::size_t count() const;
  /// Every task's fields in list order.
  std::vector<TaskSnapshot> snapshot() const;

  /// Position and id of the first Waiting task at or after position that is not running.
  std::optional<std::pair<std::size_t, std::uint64_t>> next_waiting(std::size_t from) const;
  /// Takes the next waiting task at or after position and starts it in the same locked step:
  /// stamp = now, progress 0, state text "Working"; returns its worker arguments.
  std::optional<StartedTask> start_next(std::size_t from, std::int64_t now);
  /// Finishes the task with this id: "SUCCESS" or "FAILURE", and removes it if it was deleted
  /// while running. Returns whether any task is still Waiting (and not running) afterwards.
  bool finish(std::uint64_t id, bool succeeded);
  /// The same with the outcome (Succeeded, Failed or Stopped).
  bool finish(std::uint64_t id, TaskStatus outcome);

 private:
  struct Entry {
    std::unique_ptr<Task> task;
    bool running = false;
    bool removal_pending = false;
  };
  bool any_waiting_locked() const;
  std::optional<std::size_t> position_of_locked(std::uint64_t id) const;

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tabulon
