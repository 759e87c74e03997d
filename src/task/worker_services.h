#pragma once
// What the task workers ask of the rest of the engine: selecting databases, the migration,
// backup and import runs, and the target tree reload. The shell implements it over the two
// connections current when the scheduler started; tests implement it with stand-ins.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "task/scheduler_state.h"
#include "task/task.h"

namespace tabulon {

enum class DbSide { Source, Target };

/// How a run ended. A failure makes the task end FAILURE; otherwise a run that a stop ended early
/// makes it end STOPPED, which is neither success nor failure.
enum class RunResult {
  Done,           ///< everything it took on went through
  ObjectsFailed,  ///< it went through, but some table, key, index, row or view failed
  Failed,         ///< the run itself failed (nothing listed, a scratch file, the object's statement)
  Stopped,        ///< what it did went through, but the user's stop ended it before the rest
};

/// The services of the workers' steps. Every call comes from the scheduler thread.
class WorkerServices {
 public:
  virtual ~WorkerServices() = default;

  /// Opens the sessions the task runs on, so that nothing the window does changes them; false,
  /// after reporting why, when one cannot be opened. Every call below comes between this and
  /// end_task.
  virtual bool begin_task(TaskCategory category) {
    (void)category;
    return true;
  }
  /// Closes the sessions of the task.
  virtual void end_task() {}
  /// The scheduler's state, whose stop request also ends a statement's wait on its server;
  /// given once, before the first task.
  virtual void watch_stop(const SchedulerStateCell& state) { (void)state; }
  /// Called once the task's outcome is known, before it shows: writes the task's report. False
  /// when that could not be written, which fails the task.
  virtual bool task_finished(const WorkerArgs& args, TaskStatus outcome) {
    (void)args;
    (void)outcome;
    return true;
  }
  /// Compares the migrated tables of the source database (or one) with the target's.
  virtual RunResult verify_run(std::string_view source_database, std::string_view table,
                               const SchedulerStateCell& state) {
    (void)source_database, (void)table, (void)state;
    return RunResult::Failed;
  }

  /// Assesses the source database (empty: every one but the server's own) and writes the
  /// assessment report; `progress`, when given, receives the percent done.
  virtual RunResult assess_run(std::string_view source_database, const SchedulerStateCell& state,
                               std::atomic<std::int32_t>* progress) {
    (void)source_database, (void)state, (void)progress;
    return RunResult::Failed;
  }

  /// Makes the database current on the target connection; false when that fails.
  virtual bool select_target_database(std::string_view database) = 0;
  /// Makes the database current on the source connection; false when that fails.
  virtual bool select_source_database(std::string_view database) = 0;
  /// Creates a target database of this name; false when that fails.
  virtual bool create_target_database(std::string_view database) = 0;
  /// Executes one statement on a side without reporting it; false when it fails.
  virtual bool execute_quietly(DbSide side, std::string_view statement) = 0;
  /// Records the database as the current catalog of that side's tree.
  virtual void set_tree_catalog(DbSide side, std::string_view database) = 0;

  /// Every table of the source database, then the relationships of all of them.
  virtual RunResult tables_run(std::string_view source_database, const SchedulerStateCell& state) = 0;
  /// Every view of the source database.
  virtual RunResult views_run(std::string_view source_database, const SchedulerStateCell& state) = 0;
  /// One table: definition, primary key, unique indexes, rows.
  virtual RunResult table_run(std::string_view source_database, std::string_view table,
                              const SchedulerStateCell& state) = 0;
  /// One view.
  virtual RunResult view_run(std::string_view source_database, std::string_view view,
                             const SchedulerStateCell& state) = 0;

  /// Every function, then every procedure and trigger of the source database.
  virtual RunResult routines_run(std::string_view source_database, const SchedulerStateCell& state) {
    (void)source_database;
    (void)state;
    return RunResult::Done;
  }
  /// One function, procedure or trigger of the source database, by name.
  virtual RunResult routine_run(std::string_view source_database, std::string_view name,
                                const SchedulerStateCell& state) {
    (void)source_database;
    (void)name;
    (void)state;
    return RunResult::Done;
  }

  /// Backs up every table of the target database as script files.
  virtual RunResult table_backup_run(std::string_view target_database, const SchedulerStateCell& state) = 0;
  /// Backs up every view of the target database as script files.
  virtual RunResult view_backup_run(std::string_view target_database, const SchedulerStateCell& state) = 0;
  /// Backs up every function, procedure and trigger of the target database as script files.
  virtual RunResult routine_backup_run(std::string_view target_database, const SchedulerStateCell& state) {
    (void)target_database;
    (void)state;
    return RunResult::Done;
  }
  /// Backs up one target table.
  virtual RunResult backup_table(std::string_view target_database, std::string_view table,
                                 const SchedulerStateCell& state) = 0;
  /// Backs up one target view.
  virtual RunResult backup_view(std::string_view target_database, std::string_view view,
                                const SchedulerStateCell& state) = 0;

  /// Imports the table, data and view scripts of a backup directory.
  virtual RunResult database_import_run(std::string_view target_database, std::string_view directory) = 0;
  /// Imports the table scripts of a directory.
  virtual RunResult table_import_run(std::string_view target_database, std::string_view directory) = 0;
  /// Imports the view scripts of a directory.
  virtual RunResult view_import_run(std::string_view target_database, std::string_view directory) = 0;
  /// Imports one data script file into a target table.
  virtual RunResult table_data_import(std::string_view target_database, std::string_view table,
                                      std::string_view file) = 0;

  /// Reloads the target database tree.
  virtual void reload_target_tree() = 0;
};

}  // namespace tabulon
