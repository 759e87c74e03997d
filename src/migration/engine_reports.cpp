// The engine services' verify run and the report every task leaves beside the log.

#include <algorithm>
#include <ctime>
#include <utility>

#include "migration/engine_services.h"
#include "task/messages.h"
#include "verify/verify.h"

namespace tabulon {

namespace {

LocalTime local_time_of(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

}  // namespace

RunResult EngineServices::verify_run(std::string_view source_database, std::string_view table,
                                     const SchedulerStateCell& state) {
  if (!source_ || !target_ || !source_->is_open() || !target_->is_open()) {
    messenger_.report("E::No Connection!");
    return RunResult::Failed;
  }
  VerifyRequest request;
  request.database = std::string(source_database);
  request.table = std::string(table);
  {
    std::lock_guard g(env_.mutex);
    request.condition_file = env_.condition_file;
  }
  request.stop_requested = stop_check(state);
  if (on_rows)
    request.on_rows = [this](std::string_view t, std::int64_t rows) {
      TransferCounts counts;
      counts.inserted = rows;
      on_rows(t, counts);
    };
  const VerifyResult result = verify_tables(messenger_, *source_, *target_, request);
  for (const TableVerification& t : result.tables) recorder_.attach(t);
  if (result.views_not_verified)
    recorder_.note(std::to_string(result.views_not_verified) +
                   " view(s) not verified: a verify compares tables; name a view to compare its rows");
  if (!result.listing_error.empty()) return settled(RunResult::Failed);
  if (result.all_equal()) return RunResult::Done;
  return result.stopped ? RunResult::Stopped : settled(RunResult::ObjectsFailed);
}

RunResult EngineServices::with_verify(RunResult migrated, std::string_view source_database, std::string_view table,
                                      const SchedulerStateCell& state) {
  bool wanted = false;
  {
    std::lock_guard g(env_.mutex);
    wanted = env_.verify_after_migration;
  }
  if (!wanted) return migrated;
  if (migrated == RunResult::Stopped || stop_requested(state)) {
    // A verify asked for and not done is said, never passed over.
    messenger_.report("T::Verify skipped: the migration was stopped");
    recorder_.note("Verify skipped: the migration was stopped");
    return RunResult::Stopped;
  }
  const RunResult verified = verify_run(source_database, table, state);
  if (migrated != RunResult::Done) return migrated;
  return verified == RunResult::Failed ? RunResult::ObjectsFailed : verified;
}

bool EngineServices::task_finished(const WorkerArgs& args, TaskStatus outcome) {
  if (category_of(args.kind) == TaskCategory::Assess) {
    // The assessment's own page is its report; the window offers to open it.
    std::filesystem::path page = std::exchange(assessment_report_, {});
    task_began_ = 0;
    if (on_report && !page.empty()) on_report(page);
    return true;
  }
  TaskReport report;
  report.task = category_text(category_of(args.kind));
  report.source_database = args.source_database;
  report.target_database = args.target_database;
  report.outcome = finished_state_text(outcome);
  const bool began = task_began_ != 0;
  report.started = local_time_of(began ? task_began_ : args.stamp);
  report.objects = recorder_.objects();
  report.notes = recorder_.notes();
  recorder_.clear();
  report.version = TABULON_VERSION;
  report.source = source_facts_;
  report.target = target_facts_;
  const TaskCategory category = category_of(args.kind);
  if (category == TaskCategory::Migration || category == TaskCategory::Verify)
    report.source.database = args.source_database;
  report.target.database = args.target_database;
  {
    std::lock_guard g(env_.mutex);
    if (category == TaskCategory::Migration) {
      report.options.emplace_back(
          "write sessions", env_.write_connections > 0 ? std::to_string(env_.write_connections) : std::string("auto"));
      report.options.emplace_back("read sessions", std::to_string(1 + std::max(0, env_.read_connections)));
      report.options.emplace_back("batch size", std::to_string(env_.batch_rows) + " rows");
      report.options.emplace_back("read chunk", env_.read_chunk_rows ? std::to_string(env_.read_chunk_rows) + " rows"
                                                                     : std::string("whole table"));
      report.options.emplace_back("verify", env_.verify_after_migration ? "on" : "off");
      report.options.emplace_back("auto backup", env_.auto_backup ? "on" : "off");
    }
    if (category == TaskCategory::Import)
      report.options.emplace_back("row check",
                                  env_.check_imported_rows ? "restored rows compared with the data files" : "off");
  }
  const double elapsed =
      began ? std::chrono::duration<double>(std::chrono::steady_clock::now() - task_began_steady_).count() : 0.0;
  task_began_ = 0;
  double objects = 0;
  for (const ObjectReport& o : report.objects) objects += o.seconds;
  report.seconds = std::max(elapsed, objects);
  if (report.objects.empty() || (outcome == TaskStatus::Failed && report.failed_objects() == 0)) {
    // A task with no object to show, or one that failed beside its objects (a listing, a
    // directory), is shown as one step of its own.
    ObjectReport step;
    step.kind = ObjectReport::Kind::Step;
    step.name = report.task;
    step.created = outcome != TaskStatus::Failed;
    if (!step.created && messenger_.lost_log_lines() != lost_log_lines_at_begin_)
      step.failures.push_back("lines of the task could not be written to the log file " +
                              messenger_.log_file().path().string());
    else if (!step.created)
      step.failures.push_back("the task ended FAILURE: see the log");
    step.seconds = report.objects.empty() ? report.seconds : 0;
    report.objects.push_back(std::move(step));
  }
  const std::filesystem::path directory = report_directory();
  const std::string database = args.source_database.empty() ? args.target_database : args.source_database;
  std::filesystem::path path = unused_report_path(directory, report.started, database);
  std::string error;
  const bool written = write_report(path, report, &error);
  if (written) {
    messenger_.report("Report: %s", path.string().c_str());
    // The same facts for scripts and monitoring, beside the page.
    const std::filesystem::path json = json_report_path(path);
    std::string json_error;
    if (write_json_report(json, report, &json_error))
      messenger_.report("Report (JSON): %s", json.string().c_str());
    else
      messenger_.report("E::%s", json_error.c_str());
  } else {
    messenger_.report("E::%s", error.c_str());
    path.clear();
  }
  if (on_report && !path.empty()) on_report(path);
  std::lock_guard g(report_mutex_);
  last_report_ = FinishedReport{std::move(report), std::move(path)};
  return written;
}

std::filesystem::path EngineServices::report_directory() {
  if (!messenger_.log_file().path().empty()) return messenger_.log_file().path().parent_path();
  std::lock_guard g(env_.mutex);
  return env_.program_directory;
}

std::optional<EngineServices::FinishedReport> EngineServices::last_report() const {
  std::lock_guard g(report_mutex_);
  return last_report_;
}

}  // namespace tabulon
