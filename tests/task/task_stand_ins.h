/*
 * Lets a test drive task workers against fakes and read back what they did. A test builds a task,
 * chooses the result each service name should give, and passes the fakes to the code under test.
 * Each service call except begin and end goes through one private function that stores a text
 * entry, runs the test's callback and looks up the result. The recorded lists sit behind mutexes
 * and are handed out as copies, so a test can read them while a worker still adds to them. The
 * polling helper and the gate serve tests that depend on timing between threads.
 */
#pragma once
// Stand-ins for the task engine's tests: services that succeed or fail on request and record
// every call, and an observer that records what the window would show.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "task/scheduler_observer.h"
#include "task/task.h"
#include "task/worker_services.h"

namespace tabulon::testing {

/// Polls until the condition holds; false after a generous deadline.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  // The steady clock keeps a change of the system time from shortening or stretching the wait.
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    // The deadline is looked at only after the condition has failed, so the condition is tried at
    // least once, even with a deadline of zero.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline std::unique_ptr<Task> make_task(TaskKind kind, std::string source_db = "", std::string target_db = "",
                                       std::string selector = "", std::string object = "", std::string path = "") {
  auto t = std::make_unique<Task>();
  t->kind = kind;
  t->category = category_of(kind);
  t->source_database = std::move(source_db);
  t->target_database = std::move(target_db);
  t->selector = std::move(selector);
  // Copied, because the next line moves from the same string; swapping the two lines would lose
  // the source name.
  t->source_object = object;
  t->target_object = std::move(object);
  t->import_path = std::move(path);
  t->stamp = 1299333787;
  return t;
}

/// Records "name(arguments)@progress" for every call; progress is read from the task being run.
/// A "name:database" or a name listed in results gives that result (bool services fail on
/// anything but Done).
class FakeServices : public WorkerServices {
 public:
  // The key with a database is tried before the bare name: with "select_target:dst" set to Failed,
  // only selecting dst fails. A call with no match gives Done. Fill this before a worker starts,
  // since a write from the test takes no lock.
  std::map<std::string, RunResult> results;
  /// Runs inside a call, before it returns: lets a test act while a worker is busy.
  std::function<void(const std::string& name, std::string_view database)> on_call;
  // Borrowed from the started task, so it is set after start_next and before the run. While it is
  // null, entries have no "@progress" part.
  std::atomic<std::int32_t>* progress = nullptr;
  /// begin_task refuses (as when a task's own session cannot be opened).
  std::atomic<bool> refuse_begin{false};
  /// Tasks begun and ended; a worker ends every task it began, refused ones included.
  std::atomic<int> begun{0}, ended{0};

  // Counts the attempt before refusing. Neither this nor end_task shows up in calls().
  bool begin_task(TaskCategory) override {
    ++begun;
    return !refuse_begin;
  }
  void end_task() override { ++ended; }

  std::vector<std::string> calls() const {
    std::lock_guard g(mutex_);
    return calls_;
  }
  // Matches the start of an entry: "select_" counts both sides, while "table_run(" leaves out
  // tables_run.
  int count_of(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls())
      if (c.rfind(prefix, 0) == 0) ++n;
    return n;
  }

  bool select_target_database(std::string_view db) override { return ok(record("select_target", db)); }
  bool select_source_database(std::string_view db) override { return ok(record("select_source", db)); }
  bool create_target_database(std::string_view db) override { return ok(record("create_target", db)); }
  // The statement takes the database's place in the entry and in the lookup, so the key
  // "execute_target:use dst;" fails just that statement.
  bool execute_quietly(DbSide side, std::string_view statement) override {
    return ok(record(side == DbSide::Target ? "execute_target" : "execute_source", statement));
  }
  void set_tree_catalog(DbSide side, std::string_view db) override {
    record(side == DbSide::Target ? "catalog_target" : "catalog_source", db);
  }
  RunResult tables_run(std::string_view db, const SchedulerStateCell& s) override {
    return record("tables_run", db, &s);
  }
  RunResult views_run(std::string_view db, const SchedulerStateCell& s) override { return record("views_run", db, &s); }
  RunResult table_run(std::string_view db, std::string_view t, const SchedulerStateCell& s) override {
    return record("table_run", db, &s, t);
  }
  RunResult view_run(std::string_view db, std::string_view v, const SchedulerStateCell& s) override {
    return record("view_run", db, &s, v);
  }
  RunResult routines_run(std::string_view db, const SchedulerStateCell& s) override {
    return record("routines_run", db, &s);
  }
  RunResult routine_run(std::string_view db, std::string_view r, const SchedulerStateCell& s) override {
    return record("routine_run", db, &s, r);
  }
  RunResult verify_run(std::string_view db, std::string_view t, const SchedulerStateCell& s) override {
    return record("verify_run", db, &s, t);
  }
  RunResult table_backup_run(std::string_view db, const SchedulerStateCell& s) override {
    return record("table_backup_run", db, &s);
  }
  RunResult view_backup_run(std::string_view db, const SchedulerStateCell& s) override {
    return record("view_backup_run", db, &s);
  }
  RunResult backup_table(std::string_view db, std::string_view t, const SchedulerStateCell& s) override {
    return record("backup_table", db, &s, t);
  }
  RunResult backup_view(std::string_view db, std::string_view v, const SchedulerStateCell& s) override {
    return record("backup_view", db, &s, v);
  }
  // The import calls get no scheduler state, so their entries can't carry the " stop" mark.
  RunResult database_import_run(std::string_view db, std::string_view dir) override {
    return record("database_import_run", db, nullptr, dir);
  }
  RunResult table_import_run(std::string_view db, std::string_view dir) override {
    return record("table_import_run", db, nullptr, dir);
  }
  RunResult view_import_run(std::string_view db, std::string_view dir) override {
    return record("view_import_run", db, nullptr, dir);
  }
  RunResult table_data_import(std::string_view db, std::string_view t, std::string_view file) override {
    return record("table_data_import", db, nullptr, std::string(t) + "," + std::string(file));
  }
  void reload_target_tree() override { record("reload", ""); }

 private:
  static bool ok(RunResult r) { return r == RunResult::Done; }
  // The entry is complete before on_call runs, so a stop requested in the callback first shows in
  // a later call's entry. The result is looked up after the callback, which can therefore still
  // choose the result of its own call.
  RunResult record(const std::string& name, std::string_view db, const SchedulerStateCell* state = nullptr,
                   std::string_view more = {}) {
    std::string entry = name + "(" + std::string(db);
    if (!more.empty()) entry += "," + std::string(more);
    entry += ")";
    if (progress) entry += "@" + std::to_string(progress->load());
    if (state && stop_requested(*state)) entry += " stop";
    {
      // This lock ends before on_call: the mutex isn't recursive, so a callback that reads calls()
      // would otherwise deadlock, and one that waits would hold up other readers.
      std::lock_guard g(mutex_);
      calls_.push_back(entry);
    }
    if (on_call) on_call(name, db);
    std::lock_guard g(mutex_);
    auto it = results.find(name + ":" + std::string(db));
    if (it == results.end()) it = results.find(name);
    return it == results.end() ? RunResult::Done : it->second;
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

/// Records what the window would show, in order, from whichever thread.
class RecordingObserver : public SchedulerObserver {
 public:
  void set_stop_button_running(bool running) override { add(running ? "button:pause" : "button:play"); }
  void set_stop_button_tooltip(std::string_view text) override { add("tooltip:" + std::string(text)); }
  void set_status_text(std::string_view text) override { add("status:" + std::string(text)); }
  void refresh_task_list() override { add("refresh"); }

  std::vector<std::string> events() const {
    std::lock_guard g(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard g(mutex_);
    events_.clear();
  }

 private:
  void add(std::string e) {
    std::lock_guard g(mutex_);
    events_.push_back(std::move(e));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

/// A gate a stand-in waits at until the test opens it.
class Gate {
 public:
  // Nothing closes the gate again, so a wait() that comes later returns at once.
  void open() {
    {
      std::lock_guard g(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers a gate opened before the wait began, whose notification nobody heard,
    // and spurious wakeups.
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace tabulon::testing
