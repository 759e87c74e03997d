#pragma once
// The database-level migration runs: every table of a source database (each with its
// definition, primary key, indexes and rows), then the foreign keys of all of them, then every
// view; or one table, or one view. The runs order the steps, report them, and keep a scratch
// file of the statements of each object in the data cache directory.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dialects/query_result.h"
#include "task/scheduler_state.h"
#include "transfer/data_transfer.h"
#include "transfer/write_sessions.h"
#include "translate/table_rules.h"
#include "translate/view_translator.h"

namespace tabulon {

class Connection;
class Messenger;
class RunRecorder;

/// A translated table definition, the "T::" notes of what it could not carry over, and the rules
/// (checks, comments, the ON UPDATE trigger) sent after the rows.
struct TableDefinition : QueryResult {
  TableDefinition() = default;
  TableDefinition(QueryResult r, std::vector<std::string> n = {}, RuleTranslation ru = {})
      : QueryResult(std::move(r)), notes(std::move(n)), rules(std::move(ru)) {}
  std::vector<std::string> notes;
  bool refused = false;  ///< ok false because the table must not be made as it is (said already)
  RuleTranslation rules;
};

/// What the runs work with. The caller has selected the source database on the source
/// connection and the target database on the target connection.
struct MigrationContext {
  Messenger& messenger;
  Connection* source = nullptr;
  Connection* target = nullptr;
  std::filesystem::path data_cache;      ///< scratch files and auto-backup files
  std::filesystem::path condition_file;  ///< "Condition.cfg"; empty: every row
  bool auto_backup = false;
  const SchedulerStateCell* state = nullptr;  ///< read after each object; null: never stop
  /// The SQL Server definition of a source table (ok false: the failure text, never executed).
  std::function<TableDefinition(std::string_view database, std::string_view table)> table_definition;
  /// The SQL Server statement of a source view and what it reads (ok false: the failure text).
  std::function<ViewTranslation(std::string_view database, std::string_view view)> view_definition;
  /// Called after every row of a transfer, for a progress line; may be empty.
  std::function<void(std::string_view table, const TransferCounts&)> on_rows;
  /// Rows per chunk of a table's read at most (0: one select per table).
  std::size_t read_chunk_rows = kDefaultReadChunkRows;
  /// Further source connections reading a table's key ranges side by side (0: none).
  int read_connections = kDefaultReadConnections;
  /// Rows per insert statement at most (1: one insert per row).
  std::size_t batch_rows = kDefaultBatchRows;
  /// Target sessions that write a table's batches side by side, the target among them (1: the
  /// target alone; kAutoWriteConnections or below 1: as many as measurement finds). The others
  /// are opened like target when the first rows are copied and kept for the tables that follow.
  int write_connections = kDefaultWriteConnections;
  std::shared_ptr<WriteSessions> write_sessions;
  /// The clock the write sessions are measured on (TransferRequest::clock); empty: the steady one.
  std::function<double()> write_clock;
  /// Receives a record of every table and view for the task's report; may be null.
  RunRecorder* recorder = nullptr;
  /// Opens the task's own target session again after it was lost, with the same settings in the
  /// same current database, and gives the new session (null when it cannot be opened); empty when
  /// the target is not the task's own session and cannot be reopened.
  std::function<Connection*()> reopen_target;
};

/// What went wrong during runs, for the task's outcome. A stop asked by the user is not a
/// failure: a run it ended early is STOPPED, whatever failed before it.
struct MigrationTally {
  int tables = 0;
  int tables_failed = 0;
  int keys_failed = 0;  ///< primary keys, indexes (also skipped ones), foreign keys and the definitions' rules
  int views = 0;
  int views_failed = 0;
  int routines = 0;  ///< stored functions and procedures
  int routines_failed = 0;
  int triggers = 0;
  int triggers_failed = 0;
  int events = 0;        ///< scheduled events: none is migrated, each is a failure said by name
  int files_failed = 0;  ///< scratch files that could not be written whole
  int warnings = 0;      ///< left out by design (FULLTEXT and SPATIAL indexes): not failures
  std::int64_t rows = 0;
  std::int64_t rows_failed = 0;
  bool listing_failed = false;
  bool stopped = false;
  bool any_failure() const {
    return tables_failed || keys_failed || views_failed || rows_failed || listing_failed || files_failed ||
           routines_failed || triggers_failed || events;
  }
  void add(const MigrationTally& o) {
    tables += o.tables;
    tables_failed += o.tables_failed;
    keys_failed += o.keys_failed;
    views += o.views;
    views_failed += o.views_failed;
    routines += o.routines;
    routines_failed += o.routines_failed;
    triggers += o.triggers;
    triggers_failed += o.triggers_failed;
    events += o.events;
    files_failed += o.files_failed;
    warnings += o.warnings;
    rows += o.rows;
    rows_failed += o.rows_failed;
    listing_failed = listing_failed || o.listing_failed;
    stopped = stopped || o.stopped;
  }
};

/// Every table of the source database, then the relationships run; 0, or -1 when the tables
/// cannot be listed.
int tables_run(MigrationContext& context, std::string_view database, MigrationTally& tally);
/// The foreign keys of every table; 0, or -1 when the tables cannot be listed.
int relationships_run(MigrationContext& context, std::string_view database, MigrationTally& tally);
/// Every view; 0, or -1 when the views cannot be listed.
int views_run(MigrationContext& context, std::string_view database, MigrationTally& tally);
/// One table: 1 created, -1 definition too short or rejected, -2 scratch file not creatable.
int table_run(MigrationContext& context, std::string_view database, std::string_view table, MigrationTally& tally);
/// One view: true when created or nothing to create.
bool view_run(MigrationContext& context, std::string_view database, std::string_view view, MigrationTally& tally);

/// The scratch file of an object in the data cache: named like the object, with path
/// separators and the names "." and ".." escaped so the file stays inside the directory.
std::filesystem::path scratch_file(const std::filesystem::path& data_cache, std::string_view name,
                                   std::string_view suffix = {});

}  // namespace tabulon
