#pragma once
// What the export and import runs work with, and what they leave behind for their caller.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon {

class Connection;
class Messenger;
class UserPrompt;
class RowSessions;

/// What went wrong during the runs on one context, so a task can end FAILURE when anything did.
struct ScriptFailures {
  int objects = 0;        ///< tables, views, files or directories that were not backed up or imported
  std::int64_t rows = 0;  ///< rows not written to a data file, data lines not imported
  std::string first;      ///< the text of the first failure
  std::string last;       ///< the text of the latest failure
  bool any() const { return objects > 0 || rows > 0; }
  void object_failed(std::string_view why);
  void rows_failed(std::int64_t count, std::string_view why);
};

/// One table, view, data file or routine an export or import went through, for the task's report.
struct ScriptObject {
  enum class Kind { Table, View, Data, Routine };
  Kind kind = Kind::Table;
  std::string name;
  bool done = true;              ///< nothing of it failed but its rows
  std::int64_t rows = 0;         ///< rows written to its data file, or data lines imported
  std::int64_t rows_failed = 0;  ///< rows not written, data lines not imported
  std::string failure;           ///< the latest reason, when anything failed
  double seconds = 0;
};

/// What an export wrote, by kind, for its closing line.
struct BackupCounts {
  int tables = 0, primary_keys = 0, unique_constraints = 0, indexes = 0, foreign_keys = 0, checks = 0, identities = 0,
      views = 0, functions = 0, procedures = 0, triggers = 0;
};

/// The target connection, the message routine and the directories of the export and import
/// runs. One context per task, used by one thread at a time (the worker running the task): the
/// runs move current_directory, never the process's own one.
struct ScriptContext {
  Messenger& messenger;
  UserPrompt& prompt;
  Connection* target = nullptr;
  /// The directory of the program (or the per-user directory standing in for it).
  std::filesystem::path program_directory;
  /// The backup root chosen by the Export command; used when backup_directory_chosen is set.
  std::filesystem::path backup_directory;
  bool backup_directory_chosen = false;
  /// True once the user asked the scheduler to stop; the export checks it, the import never does.
  std::function<bool()> stop_requested;
  /// The runs' current directory: where a one-object backup writes, where a run left off.
  std::filesystem::path current_directory;
  ScriptFailures failures;
  BackupCounts written;
  /// Opens the sessions an import writes a data file's statements over side by side (the
  /// target and siblings of it); empty, or giving null, writes over the target alone. Asked by
  /// the first data file that fills a statement; what it gives is kept for the files after it.
  std::function<std::shared_ptr<RowSessions>()> open_row_sessions;
  std::shared_ptr<RowSessions> row_sessions;
  bool row_sessions_asked = false;
  /// The import reads each table back after its rows and compares it with the data file.
  bool check_rows = false;
  int tables_checked = 0, tables_differing = 0;
  /// What each object came to, in the order they were done.
  std::vector<ScriptObject> objects;

  bool stopping() const { return stop_requested && stop_requested(); }
};

/// Records one object of a run into context.objects when it goes out of scope: what failed
/// meanwhile is counted against it.
class ScriptObjectTrack {
 public:
  ScriptObjectTrack(ScriptContext& context, ScriptObject::Kind kind, std::string_view name);
  ~ScriptObjectTrack();
  ScriptObjectTrack(const ScriptObjectTrack&) = delete;
  ScriptObjectTrack& operator=(const ScriptObjectTrack&) = delete;
  void add_rows(std::int64_t n) { object_.rows += n; }

 private:
  ScriptContext& context_;
  ScriptObject object_;
  int objects_before_;
  std::int64_t rows_before_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace tabulon
