#pragma once
// Copies the rows of one source table into the target table of the same name: many rows per
// insert statement, each statement executed and committed on its own, with an auto-backup copy
// of every row's own statement in "<table>.data". Rows are streamed from the source, never held:
// a table with a usable key is read in bounded chunks, since the MariaDB driver holds a whole
// result in memory. A statement that fails has its rows sent again one by one, so the rows that
// fail and the counts are those of the row-by-row path, which a batch size of 1 gives. The rows
// of a table with an AUTO_INCREMENT column keep their key values: they are inserted with a
// column list under SET IDENTITY_INSERT, on the target's session, switched off again at the end.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/connection.h"
#include "task/scheduler_state.h"
#include "transfer/table_reader.h"
#include "transfer/value_literals.h"

namespace tabulon {

class Messenger;
class WriteSessions;

/// The counts of a transfer so far; handed to the progress callback after every row.
struct TransferCounts {
  std::int64_t inserted = 0;           ///< statements the target executed successfully
  std::int64_t failed = 0;             ///< statements the target rejected
  std::int64_t zero_dates_nulled = 0;  ///< zero dates sent as NULL in the inserted rows
};

/// Rows per insert statement unless asked otherwise: as many as one statement may carry.
inline constexpr std::size_t kDefaultBatchRows = 1000;

/// The values' bytes at which the rows read so far go as one statement: long values would
/// otherwise make statements (and the memory holding them) a thousand rows wide.
inline constexpr std::size_t kMaxBatchBytes = 4u << 20;
/// The values' bytes in flight to the write sessions unless asked otherwise: more than two
/// batches of kMaxBatchBytes for each of eight sessions. A statement being sent holds about four
/// times its values' bytes (its text, that as UTF-16, the driver's copy), so the statements of
/// the sessions together stay near 400 MB however wide the rows (measured: docs/performance.md).
inline constexpr std::size_t kMaxBytesInFlight = 100u << 20;

/// What the transfer of one table needs besides its two connections.
struct TransferRequest {
  std::string database;                               ///< the source database: the condition's section
  std::string table;                                  ///< the source table, also the target table's name
  std::filesystem::path data_cache;                   ///< directory of the auto-backup file; empty: the current one
  std::filesystem::path condition_file;               ///< "Condition.cfg"; empty: every row
  bool auto_backup = false;                           ///< write every statement to the auto-backup file
  std::function<bool()> stop_requested;               ///< asked after every row; empty: never stop
  std::function<void(const TransferCounts&)> on_row;  ///< called after every row; may be empty
  /// Rows per chunk of the source read at most; 0 reads the table with one select.
  std::size_t read_chunk_rows = 0;
  /// Further connections of the source that read a table keyed by one integer column side by
  /// side (it is an ODBC connection); 0 reads every chunk on the source's own connection.
  int read_connections = kDefaultReadConnections;
  /// Rows per insert statement at most (capped at 1000 rows and 2,098 values, and sent once their
  /// values reach batch_bytes); 1 sends one insert per row. With more, the stop is honoured after
  /// the statement of the rows read so far.
  std::size_t batch_rows = kDefaultBatchRows;
  /// The values' bytes at which the rows read so far go as one statement.
  std::size_t batch_bytes = kMaxBatchBytes;
  /// The values' bytes of the batches handed to the write sessions and not yet back, at most: a
  /// batch that would go beyond waits for those before it, one above it goes alone.
  std::size_t bytes_in_flight = kMaxBytesInFlight;
  /// The bytes of the values one chunk of the source read holds (the further connections read
  /// ahead a few such chunks at most); a wider row makes a chunk of its own.
  std::size_t read_chunk_bytes = kDefaultReadChunkBytes;
  /// The target table's computed columns (the source's generated ones): read, never written.
  std::vector<std::string> computed_columns;
  /// Target sessions that write the batches side by side (the target is the first); null or
  /// one session: the rows go over the target alone, on this thread.
  WriteSessions* write_sessions = nullptr;
  /// Seconds from any fixed origin, read as each batch comes back to measure the rows per second
  /// of the write sessions; empty: the steady clock.
  std::function<double()> clock;
  /// The rows the target table held before the transfer, when known (0 for a table the run has
  /// just created): with it a batch whose session was lost is checked against the table's row
  /// count before it is sent again; without it such a batch is not sent again.
  std::optional<std::int64_t> target_rows_before;
};

/// The largest read chunk of the migration runs: bounded memory at full speed.
inline constexpr std::size_t kDefaultReadChunkRows = 50'000;
/// The most rows and values one multi-row insert may carry on SQL Server.
inline constexpr std::size_t kMaxBatchRows = 1000;
inline constexpr std::size_t kMaxBatchValues = 2098;

/// How a transfer ended.
struct TransferResult : TransferCounts {
  /// "TRUE" when the rows were walked (to the end or to a stop), "FALSE" when a connection is
  /// missing or the select failed, the success line when it returned no rowset, or the
  /// provider's text when its columns could not be read.
  std::string text;
  bool stopped = false;           ///< the user asked the scheduler to stop
  std::string first_failure;      ///< the provider's text of the first rejected statement
  std::int64_t statements = 0;    ///< insert statements sent to the target (round trips)
  bool chunked = false;           ///< the source was read in key-ordered chunks
  std::string read_error;         ///< set when reading the source rows broke off
  std::string condition_refused;  ///< why the table's migration condition was not sent: no row was read
  bool backup_failed = false;     ///< Auto Backup was on but its file could not be written
  bool target_lost = false;       ///< every target session broke off: the rows after were not read
  /// With several write sessions: how many wrote a batch of the table, and why that many.
  int write_sessions = 0;
  std::string write_sessions_why;

  /// True when every row was walked and went through (a stop included) and, with Auto Backup
  /// on, its file was written: nothing of the transfer was reported as an error.
  bool clean() const { return text == "TRUE" && failed == 0 && read_error.empty() && !backup_failed && !target_lost; }
};

/// Copies the rows of request.table, filtered by its migration condition. Runs on the scheduler
/// thread; reports its progress and outcome through the messenger.
TransferResult transfer_data(Messenger& messenger, Connection* source, Connection* target,
                             const TransferRequest& request);

/// A transfer whose rows are opened and not yet read: the source is held for it from the opening.
struct PreparedTransfer;
struct PreparedTransferEnd {
  void operator()(PreparedTransfer* p) const;
};
using PreparedTransferPtr = std::unique_ptr<PreparedTransfer, PreparedTransferEnd>;

/// The first part of transfer_data: the table's condition, key and select, up to the opened rows
/// (an early end's messages included). Keeps its own copy of the request.
PreparedTransferPtr open_transfer(Messenger& messenger, Connection* source, Connection* target,
                                  const TransferRequest& request);
/// The rest: reads and writes the rows and reports the outcome. With several write sessions,
/// on_rows_read is called once every row is read and handed to them, while the last batches may
/// still be on their way (not after a stop, nor when every session is lost); it may use the
/// source.
TransferResult run_transfer(PreparedTransfer& prepared, const std::function<void()>& on_rows_read = {});

/// A stop check over the scheduler state, for TransferRequest::stop_requested.
std::function<bool()> stop_check(const SchedulerStateCell& state);

/// The rows one insert statement carries for a table of `columns` columns with the requested
/// batch size: at most 1000 rows and 2,098 values, at least one row.
std::size_t rows_per_statement(std::size_t requested, std::size_t columns);

/// The name of a table's auto-backup file: the table followed by ".data".
std::string backup_file_name(std::string_view table);

}  // namespace tabulon
