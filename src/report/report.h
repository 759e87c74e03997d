#pragma once
// The report of one task: per table and view what was created, rows copied and failed with the
// first reasons, warnings, the time each took, and the verify result when there was one. It is
// written beside the log as a self-contained HTML page (a bar chart of time per table in inline
// SVG, no script), and summed up as a plain-text table for the command line.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "task/messages.h"
#include "verify/verify.h"

namespace tabulon {

/// One table, view or script step of a task.
struct ObjectReport {
  enum class Kind { Table, View, Step };
  /// How far the task got with the object: a stop leaves the one it was on Stopped and those
  /// after it NotStarted.
  enum class Progress { Finished, Stopped, NotStarted };
  Kind kind = Kind::Table;
  std::string name;
  Progress progress = Progress::Finished;
  bool created = true;            ///< the definition (or the step) went through
  std::int64_t rows = 0;          ///< rows copied
  std::int64_t source_rows = -1;  ///< the source's count of the rows to copy (the row filter applied); -1 unknown
  std::string condition;          ///< the row filter (Condition.cfg) that limited the rows; empty: every row
  std::int64_t rows_failed = 0;
  int keys_failed = 0;                ///< primary keys, indexes and foreign keys not created
  std::vector<std::string> failures;  ///< the first reasons
  std::vector<std::string> warnings;  ///< skipped indexes, zero dates made NULL, ...
  int write_sessions = 0;             ///< target sessions that wrote its rows; 0: none wrote any
  std::string write_sessions_why;     ///< why that many
  double seconds = 0;
  std::optional<TableVerification> verify;

  bool failed() const {
    return (!created && progress != Progress::NotStarted) || rows_failed > 0 || keys_failed > 0 || !failures.empty() ||
           (verify && !verify->equal() && !verify->stopped);
  }
  /// "stopped after N of M rows", "not started", or empty for a finished object.
  std::string progress_text() const;
};

/// "written by N target sessions: why", or empty when no session wrote a row.
std::string write_sessions_text(const ObjectReport& o);

/// One side of a task as the report names it; never a password.
struct ServerFacts {
  std::string product, version;  ///< "MySQL" "10.11.6-MariaDB", "Microsoft SQL Server" "16.00.0001"
  std::string host;              ///< the server's own name for itself (and port where known)
  std::string database;
  bool known() const { return !product.empty() || !host.empty() || !database.empty(); }
};

/// The report of one task.
struct TaskReport {
  std::string task;  ///< "MIGRATION", "EXPORT", "IMPORT", "VERIFY"
  std::string source_database, target_database;
  std::string outcome;  ///< "SUCCESS", "FAILURE", "STOPPED"
  LocalTime started;
  double seconds = 0;
  std::vector<ObjectReport> objects;
  ServerFacts source, target;
  std::string version;  ///< Tabulon's
  /// The options that shape the run, in the order shown: sessions, batch size, verify ...
  std::vector<std::pair<std::string, std::string>> options;
  /// Facts of the task beside its objects: a verify skipped after a stop, ...
  std::vector<std::string> notes;

  std::int64_t rows() const;
  std::int64_t rows_failed() const;
  int failed_objects() const;
  int warnings() const;
};

/// Collects a task's object records as its runs go; the worker thread writes, a front end reads
/// the finished report afterwards. Every member takes the recorder's own lock.
class RunRecorder {
 public:
  /// Forgets everything: a new task begins.
  void clear();
  /// Adds an object; its index for later updates.
  std::size_t add(ObjectReport object);
  /// Changes the object added at index.
  template <class Change>
  void update(std::size_t index, Change change) {
    std::lock_guard g(mutex_);
    if (index < objects_.size()) change(objects_[index]);
  }
  /// Changes the last object of this kind and name; false when there is none.
  template <class Change>
  bool update_named(ObjectReport::Kind kind, std::string_view name, Change change) {
    std::lock_guard g(mutex_);
    for (auto it = objects_.rbegin(); it != objects_.rend(); ++it)
      if (it->kind == kind && it->name == name) {
        change(*it);
        return true;
      }
    return false;
  }
  /// Attaches a table's verification to its record (a new record when the table has none).
  void attach(const TableVerification& verification);
  /// A fact of the task beside its objects.
  void note(std::string text);
  std::vector<ObjectReport> objects() const;
  std::vector<std::string> notes() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ObjectReport> objects_;
  std::vector<std::string> notes_;
};

/// At most this many reasons are kept per object.
inline constexpr std::size_t kReasonsKept = 3;

/// "report-<yyyymmdd-hhmmss>-<database>.html" in the directory, "...-<database>-<n>.html" for an
/// n above 1; the database name made safe for a file name.
std::filesystem::path report_path(const std::filesystem::path& directory, const LocalTime& time,
                                  std::string_view database, int n = 1);
/// The first report_path of these that names no file yet: two tasks of one database may end
/// within a second, and the later report must not replace the other.
std::filesystem::path unused_report_path(const std::filesystem::path& directory, const LocalTime& time,
                                         std::string_view database);

/// The page: summary, bar chart of time per table, one row per object. Every name is escaped.
std::string report_html(const TaskReport& report);

/// Writes the page; false with *error set when the file cannot be written whole.
bool write_report(const std::filesystem::path& path, const TaskReport& report, std::string* error = nullptr);

/// The same facts as a JSON document (docs/report-json.md describes its shape).
std::string report_json(const TaskReport& report);

/// The JSON file beside a report page: the same name ending ".json".
std::filesystem::path json_report_path(const std::filesystem::path& html_path);

/// Writes the JSON document; false with *error set when the file cannot be written whole.
bool write_json_report(const std::filesystem::path& path, const TaskReport& report, std::string* error = nullptr);

/// True when the only faults of the task are rows that differ between the two sides: a verify
/// found a difference, and every definition, row, key and step went through and every verify read
/// both sides to the end. Front ends tell such an outcome from an outage by it.
bool only_verify_differences(const TaskReport& report);

/// The plain-text summary: one line per object (rows, failed, warnings, time) and the totals.
std::string summary_table(const TaskReport& report);

}  // namespace tabulon
