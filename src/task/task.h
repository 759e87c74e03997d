#pragma once
// A job of the task list: its kind, what it works on, and how it ended.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulon {

/// Stopped: the user's stop ended its runs early; what it did is kept, the rest was never done.
enum class TaskStatus : std::int32_t { Waiting = 0, Succeeded = 1, Failed = 3, Stopped = 4 };

/// "SUCCESS", "FAILURE", "STOPPED" for a finished status; "Waiting" otherwise.
const char* finished_state_text(TaskStatus status);

enum class TaskCategory : std::int32_t {
  Migration = 0x100,
  Export = 0x200,
  Import = 0x300,
  Verify = 0x400,
  Assess = 0x500
};

enum class TaskKind : std::int32_t {
  CloneDatabase = 0x101,
  MigrateDatabase = 0x102,
  MigrateTables = 0x103,
  MigrateViews = 0x104,
  MigrateTable = 0x105,
  MigrateView = 0x106,
  /// Every function, procedure and trigger of the source database.
  MigrateRoutines = 0x107,
  /// One function, procedure or trigger (source object).
  MigrateRoutine = 0x108,
  ExportDatabase = 0x201,
  ExportObject = 0x202,
  ImportDatabase = 0x301,
  ImportTables = 0x310,
  ImportTableData = 0x320,
  ImportViews = 0x330,
  /// Compares the migrated tables (source object: one table; empty: all) on both sides.
  Verify = 0x401,
  /// Reads and translates the source database (empty: every one but the server's own) without
  /// creating anything, and writes the assessment report.
  Assess = 0x501,
};

/// The category a kind belongs to.
TaskCategory category_of(TaskKind kind);
/// "MIGRATION", "EXPORT", "IMPORT", "VERIFY" or "ASSESS".
const char* category_text(TaskCategory category);

/// One task. Lives in place from creation to removal, so a running worker's reference stays valid.
struct Task {
  Task() = default;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  std::uint64_t id = 0;  ///< unique in the process; set by TaskQueue::append
  TaskStatus status = TaskStatus::Waiting;
  std::int64_t stamp = 0;  ///< seconds since 1970: creation, then start time
  TaskCategory category = TaskCategory::Migration;
  TaskKind kind = TaskKind::MigrateDatabase;
  std::string selector;
  std::string import_path;
  std::string source_dbms;
  std::string target_dbms;
  std::string source_object;
  std::string source_database;
  std::string target_object;
  std::string target_database;
  std::string state_text = "Waiting";
  /// Percent done; written by the worker without the queue lock, read by the task list view.
  std::atomic<std::int32_t> progress{0};
};

/// What a worker gets when its task starts: copies of the task's fields, so moving or editing the
/// task meanwhile changes nothing, and a pointer to its progress, valid until the worker ends.
struct WorkerArgs {
  std::uint64_t task_id = 0;
  std::int64_t stamp = 0;
  TaskKind kind = TaskKind::MigrateDatabase;
  std::string source_object;
  std::string source_database;
  std::string target_object;
  std::string target_database;
  std::string selector;
  std::string import_path;
  std::atomic<std::int32_t>* progress = nullptr;
};

}  // namespace tabulon
