#pragma once
// Records one table or view of a migration run for the task's report: what the run's tally
// gained while the object was worked on, the time it took, and the reasons and warnings the
// run hands it. Without a recorder it does nothing.

#include <chrono>
#include <string>
#include <string_view>

#include "migration/migration_runs.h"
#include "report/report.h"

namespace tabulon {

/// Records an object that a stop left unreached.
inline void record_not_started(RunRecorder* recorder, ObjectReport::Kind kind, std::string_view name) {
  if (!recorder) return;
  ObjectReport o;
  o.kind = kind;
  o.name = std::string(name);
  o.progress = ObjectReport::Progress::NotStarted;
  o.created = false;
  recorder->add(std::move(o));
}

class ObjectRecording {
 public:
  ObjectRecording(RunRecorder* recorder, ObjectReport::Kind kind, std::string_view name, const MigrationTally& tally)
      : recorder_(recorder), tally_(tally), before_(tally), started_(std::chrono::steady_clock::now()) {
    object_.kind = kind;
    object_.name = std::string(name);
  }
  ~ObjectRecording() {
    if (!recorder_) return;
    const bool table = object_.kind == ObjectReport::Kind::Table;
    object_.created =
        table ? tally_.tables_failed == before_.tables_failed : tally_.views_failed == before_.views_failed;
    object_.rows = tally_.rows - before_.rows;
    object_.rows_failed = tally_.rows_failed - before_.rows_failed;
    object_.keys_failed = tally_.keys_failed - before_.keys_failed;
    object_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    recorder_->add(std::move(object_));
  }
  ObjectRecording(const ObjectRecording&) = delete;
  ObjectRecording& operator=(const ObjectRecording&) = delete;

  void failure(std::string_view why) {
    if (object_.failures.size() < kReasonsKept && !why.empty()) object_.failures.emplace_back(why);
  }
  void warning(std::string_view what) { object_.warnings.emplace_back(what); }
  /// A translator's "T::" note: a behaviour the target does not keep.
  void note(std::string_view line) {
    if (line.rfind("T::", 0) == 0) line.remove_prefix(3);
    warning(line);
  }
  /// The user's stop ended the object here; source_rows is the source's count (-1 unknown).
  void stopped(std::int64_t source_rows) {
    object_.progress = ObjectReport::Progress::Stopped;
    object_.source_rows = source_rows;
  }
  void condition(std::string_view where) { object_.condition = std::string(where); }
  /// The target sessions that wrote the table's rows and why that many.
  void write_sessions(int sessions, std::string_view why) {
    object_.write_sessions = sessions;
    object_.write_sessions_why = std::string(why);
  }

 private:
  RunRecorder* recorder_;
  const MigrationTally& tally_;
  MigrationTally before_;
  std::chrono::steady_clock::time_point started_;
  ObjectReport object_;
};

}  // namespace tabulon
