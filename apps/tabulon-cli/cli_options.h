#pragma once
// Command-line arguments of tabulon-cli.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tabulon::cli {

/// How one side is reached.
struct SideOptions {
  std::string odbc;           ///< a full ODBC connection string
  std::string dsn;            ///< an ODBC data source name
  std::string user;           ///< login; the password never comes from the command line
  std::string database;       ///< source database, or target database
  std::string password_file;  ///< --source-password-file / --target-password-file
};

struct Options {
  std::string command;  ///< migrate, translate, export, import, verify, assess, help, version
  SideOptions source;
  SideOptions target;
  std::string target_script;  ///< write the target's statements into this file
  std::string config;         ///< the config file to read connection settings from
  std::string work_dir;       ///< where data_cache, backup, Condition.cfg and the log go
  std::string table, view;
  std::string routine, trigger;  ///< translate: a stored function or procedure, a trigger
  bool tables_only = false, views_only = false, clone = false;
  bool auto_backup = false;
  bool quiet = false;
  bool verify = false;               ///< migrate: compare the migrated tables on both sides afterwards
  bool no_create_database = false;   ///< migrate: refuse a missing target database instead of creating it
  std::string summary_json;          ///< write the task's report as JSON here at the end ("-": stdout)
  bool check_rows = false;           ///< import: compare each restored table with its data file
  std::size_t batch_rows = 1000;     ///< rows per insert statement at most, as kDefaultBatchRows (1: one per row)
  long long read_chunk_rows = -1;    ///< rows per chunk of the source read; -1: the default, 0: whole
  long long read_connections = -1;   ///< further source connections reading side by side; -1: the default
  long long write_connections = -1;  ///< target sessions writing side by side; -1 (auto): the default
  long long statement_timeout_seconds = -1;  ///< the longest wait for a server's answer; -1: the default, 0: none
  std::string directory;                     ///< export/import directory
  std::string file;                          ///< import: one data file
  std::string what;                          ///< export/import: database, tables, views, table, view, data
  std::vector<std::string> type_maps;        ///< --type-map entries, in order (checked by the translator)
  // assess: the databases (each --source-db, in order; source.database holds the first) or all of them
  std::vector<std::string> source_databases;
  bool all_databases = false;
  bool exact_counts = false;       ///< count every table's rows instead of taking the statistics' estimate
  std::string report;              ///< the assessment's HTML page; empty: the work directory's default
  double rate_mib_per_second = 0;  ///< the stated copy rate without a target; 0: the default
};

// The ranges the options take; main.cpp checks them against the engine's own limits.
inline constexpr long long kMaxBatchRowsOption = 1000;            ///< SQL Server's INSERT ... VALUES limit
inline constexpr long long kMaxConnectionsOption = 16;            ///< read and write sessions
inline constexpr long long kMaxReadChunkRowsOption = 10'000'000;  ///< rows one chunk of the source read holds
inline constexpr long long kMaxStatementTimeoutOption = 86'400;   ///< a day
inline constexpr double kMaxRateOption = 1e6;                     ///< MiB per second, past any real link

struct ParseResult {
  std::optional<Options> options;
  std::string error;  ///< set when the arguments are wrong
};

ParseResult parse(const std::vector<std::string>& args);
/// The usage text.
const char* usage();
/// The usage text of assess, which has options of its own (tabulon-cli assess --help).
const char* assess_usage();

}  // namespace tabulon::cli
