#pragma once
// The services of the task workers over the two connections current when the scheduler
// started: database selection, the migration runs, the backup and import runs, the tree
// reload. The window and the command-line front end both hand the scheduler one of these.

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/side_view.h"
#include "data/statement_watch.h"
#include "migration/migration_runs.h"
#include "report/report.h"
#include "task/worker_services.h"
#include "translate/type_map.h"

namespace tabulon {

class Connection;
class Messenger;
class UserPrompt;
struct ScriptObject;

/// What the controller keeps between tasks. The window thread writes it between tasks; the
/// runs read it under the lock.
struct EngineEnvironment {
  std::filesystem::path program_directory;
  std::filesystem::path data_cache;      ///< program_directory / "data_cache"
  std::filesystem::path condition_file;  ///< program_directory / "Condition.cfg"
  bool auto_backup = false;
  std::size_t read_chunk_rows = kDefaultReadChunkRows;  ///< see MigrationContext
  int read_connections = kDefaultReadConnections;       ///< see MigrationContext
  std::size_t batch_rows = kDefaultBatchRows;           ///< see MigrationContext
  int write_connections = kDefaultWriteConnections;     ///< see MigrationContext
  bool verify_after_migration = false;                  ///< a migration of tables compares them when it is done
  TypeMap type_map;                                     ///< the user's types, in place of the type table's
  std::string type_map_error;  ///< why the config file's type map was refused: migrations do not start
  bool check_imported_rows = false;                     ///< an import compares each table with its data file
  /// The longest a statement of a task waits for an answer of its server (seconds; 0: no limit).
  int statement_timeout_seconds = kDefaultStatementTimeoutSeconds;
  /// A wait this long is said in a line.
  std::chrono::milliseconds wait_notice_after{30'000};
  std::filesystem::path backup_directory;
  bool backup_directory_chosen = false;
  /// Where the export and import runs left off; later steps start from it.
  std::filesystem::path current_directory;
  std::mutex mutex;

  /// The usual layout below a program directory.
  static void lay_out(EngineEnvironment& env, const std::filesystem::path& program_directory);
};

/// A side view with no window: it only keeps the current catalog.
class HeadlessSideView : public SideView {
 public:
  void on_released() override {}
  void on_connected(const SideTreeFill& fill) override { catalog = fill.current_catalog; }
  void set_current_catalog(std::string_view c) override { catalog = std::string(c); }
  void reload() override {}
  void set_title(std::string_view) override {}
  std::string catalog;
};

/// Each task runs on sessions of its own, opened at its start as siblings of the connections
/// given here (asked on the thread that built this object, which may use them) and closed at its
/// end: the window's statements on its own connections never reach a running task, and never
/// wait for one. A connection that opens no siblings (a script target, a stand-in) is used as
/// it is.
class EngineServices : public WorkerServices {
 public:
  /// Views may be null: then headless views stand in. The connections may be null (never
  /// connected): every step then fails with "No Connection!".
  EngineServices(Messenger& messenger, UserPrompt& prompt, Connection* source, Connection* target,
                 SideView* source_view, SideView* target_view, EngineEnvironment& environment);

  bool begin_task(TaskCategory category) override;
  void end_task() override;
  void watch_stop(const SchedulerStateCell& state) override { stop_cell_ = &state; }

  /// Called after every copied row, for a progress line.
  std::function<void(std::string_view table, const TransferCounts&)> on_rows;
  /// Called on the worker's thread once a task's report is written, with its path.
  std::function<void(const std::filesystem::path& report)> on_report;

  bool select_target_database(std::string_view database) override;
  bool select_source_database(std::string_view database) override;
  bool create_target_database(std::string_view database) override;
  bool execute_quietly(DbSide side, std::string_view statement) override;
  void set_tree_catalog(DbSide side, std::string_view database) override;

  RunResult tables_run(std::string_view source_database, const SchedulerStateCell& state) override;
  RunResult views_run(std::string_view source_database, const SchedulerStateCell& state) override;
  RunResult table_run(std::string_view source_database, std::string_view table,
                      const SchedulerStateCell& state) override;
  RunResult view_run(std::string_view source_database, std::string_view view, const SchedulerStateCell& state) override;
  RunResult routines_run(std::string_view source_database, const SchedulerStateCell& state) override;
  RunResult routine_run(std::string_view source_database, std::string_view name,
                        const SchedulerStateCell& state) override;

  RunResult table_backup_run(std::string_view target_database, const SchedulerStateCell& state) override;
  RunResult view_backup_run(std::string_view target_database, const SchedulerStateCell& state) override;
  RunResult routine_backup_run(std::string_view target_database, const SchedulerStateCell& state) override;
  RunResult backup_table(std::string_view target_database, std::string_view table,
                         const SchedulerStateCell& state) override;
  RunResult backup_view(std::string_view target_database, std::string_view view,
                        const SchedulerStateCell& state) override;

  RunResult database_import_run(std::string_view target_database, std::string_view directory) override;
  RunResult table_import_run(std::string_view target_database, std::string_view directory) override;
  RunResult view_import_run(std::string_view target_database, std::string_view directory) override;
  RunResult table_data_import(std::string_view target_database, std::string_view table, std::string_view file) override;

  void reload_target_tree() override;

  /// The context of the migration runs on these connections.
  MigrationContext migration_context(const SchedulerStateCell* state);

  RunResult verify_run(std::string_view source_database, std::string_view table,
                       const SchedulerStateCell& state) override;
  /// Assesses over the task's source session; measures the copy rate on the task's own target
  /// session when the window has one. The report goes beside the log.
  RunResult assess_run(std::string_view source_database, const SchedulerStateCell& state,
                       std::atomic<std::int32_t>* progress) override;
  /// Writes the task's report beside the log and says where.
  bool task_finished(const WorkerArgs& args, TaskStatus outcome) override;

  /// The report of the last finished task and where it was written (empty when it was not).
  struct FinishedReport {
    TaskReport report;
    std::filesystem::path path;  ///< empty when the report could not be written
  };
  std::optional<FinishedReport> last_report() const;

 private:
  template <class Run>
  RunResult script_run(const SchedulerStateCell* state, Run run);
  /// The migration's result, made worse by a verify afterwards when one is asked for.
  RunResult with_verify(RunResult migrated, std::string_view source_database, std::string_view table,
                        const SchedulerStateCell& state);

  using Opener = std::function<std::unique_ptr<Connection>()>;
  /// The task's own target session again, after it was lost: see MigrationContext.
  Connection* reopen_target();
  /// The wait rules of the task's sessions on one side ("source", "target").
  std::shared_ptr<const WaitRules> wait_rules(const char* side);
  /// A run that failed only because a stop ended a statement's wait was stopped.
  RunResult settled(RunResult r) const;

  const SchedulerStateCell* stop_cell_ = nullptr;
  std::shared_ptr<std::atomic<int>> stop_ends_ = std::make_shared<std::atomic<int>>(0);

  Messenger& messenger_;
  UserPrompt& prompt_;
  Connection* const given_source_;
  Connection* const given_target_;
  Opener source_opener_, target_opener_;
  std::unique_ptr<Connection> own_source_, own_target_;  // the running task's sessions
  // Sessions of the task lost and replaced; kept until it ends, as its write sessions may still
  // hold one.
  std::vector<std::unique_ptr<Connection>> lost_targets_;
  // A reopening that failed is not tried again in the same task: a server that does not answer
  // would otherwise hold every later statement for a login timeout.
  bool reopen_failed_ = false;
  Connection* source_;
  Connection* target_;
  HeadlessSideView headless_source_, headless_target_;
  HeadlessSideView task_source_view_, task_target_view_;  // what the task's sessions have selected
  SideView* const given_source_view_;
  SideView* const given_target_view_;
  SideView* source_view_;  // the view a selection on source_ records in
  SideView* target_view_;
  EngineEnvironment& env_;
  void record_script_objects(const std::vector<ScriptObject>& objects);

  RunRecorder recorder_;                     // the running task's objects, for its report
  ServerFacts source_facts_, target_facts_;  // the running task's servers, for its report's header
  // When the running task began: its report's time and name (not when it was queued).
  std::time_t task_began_ = 0;
  std::uint64_t lost_log_lines_at_begin_ = 0;
  std::chrono::steady_clock::time_point task_began_steady_{};
  mutable std::mutex report_mutex_;
  std::optional<FinishedReport> last_report_;
  std::filesystem::path assessment_report_;  // the running assessment's page, once written
  /// Where the task reports go: beside the log, else in the program directory.
  std::filesystem::path report_directory();
};

/// How the runs' tally turns into the task's outcome: any failed object or row fails the task.
RunResult run_result(bool run_failed, const MigrationTally& tally);

}  // namespace tabulon
