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
#include <vector>

#include "verify/verify.h"
#include "task/messages.h"

namespace tabulon {

/// One table, view or script step of a task.
struct ObjectReport {
  enum class Kind { Table, View, Step };
  Kind kind = Kind::Table;
  std::string name;
  bool created = true;    ///< the definition (or the step) went through
  std::int64_t rows = 0;  ///< rows copied
  std::int64_t rows_failed = 0;
  int keys_failed = 0;                ///< primary keys, indexes and foreign keys not created
  std::vector<std::string> failures;  ///< the first reasons
  std::vector<std::string> warnings;  ///< skipped indexes, zero dates made NULL, ...
  double seconds = 0;
  std::optional<TableVerification> verify;

  bool failed() const {
    return !created || rows_failed > 0 || keys_failed > 0 || !failures.empty() || (verify && !verify->equal());
  }
};

/// The report of one task.
struct TaskReport {
  std::string task;  ///< "MIGRATION", "EXPORT", "IMPORT", "VERIFY"
  std::string source_database, target_database;
  std::string outcome;  ///< "SUCCESS", "FAILURE", "STOPPED"
  LocalTime started;
  double seconds = 0;
  std::vector<ObjectReport> objects;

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
  /// Attaches a table's verification to its record (a new record when the table has none).
  void attach(const TableVerification& verification);
  std::vector<ObjectReport> objects() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ObjectReport> objects_;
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

/// The plain-text summary: one line per object (rows, failed, warnings, time) and the totals.
std::string summary_table(const TaskReport& report);

}  // namespace tabulon
