// A running task owns its sessions: the window's statements on its own connections (a switch of
// database on either side, a condition test, a drop and a rename) go through while a table is
// copied, without waiting for it, and change nothing of what the task reads or writes. And a stop
// inside a table says how far it got: STOPPED, its rows counted, nothing after it started.

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "support/live_fixture.h"

namespace tabulon {
namespace {

using testing::read_rows;

constexpr int kRows = 100'000;

class LiveTaskSessions : public testing::LiveSourceAndTarget {
 protected:
  void SetUp() override {
    LiveSourceAndTarget::SetUp();
    if (!ready || HasFatalFailure() || IsSkipped()) return;
    exec({"create table big (id int primary key, v varchar(20))",
          "insert into big select seq, concat('mine-', seq) from seq_1_to_" + std::to_string(kRows)});
  }

  /// Runs tasks through the scheduler over the "window's" connections db and target, calling
  /// during_rows (on the scheduler thread) once the first table has copied `after` rows.
  std::vector<std::string> run_tasks(std::vector<std::unique_ptr<Task>> tasks, std::int64_t after,
                                     const std::function<void(Scheduler&)>& during_rows) {
    TaskQueue queue;
    testing::QuietSchedulerObserver observer;
    SchedulerTiming fast{std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                         std::chrono::milliseconds(20)};
    std::atomic<bool> fired{false};
    Scheduler* self = nullptr;
    Scheduler scheduler(
        queue, messenger, observer,
        [&] {
          auto s = std::make_shared<EngineServices>(messenger, prompt, &db, &target, nullptr, nullptr, env);
          s->on_rows = [&](std::string_view, const TransferCounts& counts) {
            if (counts.inserted >= after && !fired.exchange(true)) during_rows(*self);
          };
          return s;
        },
        fast);
    self = &scheduler;
    std::vector<std::uint64_t> ids;
    for (auto& t : tasks) ids.push_back(queue.append(std::move(t)));
    scheduler.start_from_command();
    EXPECT_TRUE(wait_until_seconds(300, [&] { return scheduler.state() == SchedulerState::Idle; }));
    EXPECT_TRUE(fired.load());
    std::vector<std::string> states;
    for (const TaskSnapshot& t : queue.snapshot()) states.push_back(t.state_text);
    return states;
  }

  bool said_containing(std::string_view part) const {
    for (const std::string& t : sink.texts())
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
  std::string tail() const {
    const auto texts = sink.texts();
    std::string out;
    for (std::size_t i = texts.size() > 40 ? texts.size() - 40 : 0; i < texts.size(); ++i) out += texts[i] + "\n";
    return out;
  }
  static bool wait_until_seconds(int seconds, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  std::unique_ptr<Task> migrate_big(const std::string& to_database) {
    auto t = std::make_unique<Task>();
    t->kind = TaskKind::MigrateTable;
    t->category = category_of(t->kind);
    t->source_database = database;
    t->source_object = "big";
    t->target_database = to_database;
    return t;
  }
};

TEST_F(LiveTaskSessions, TheWindowsCommandsNeitherWaitForNorChangeARunningTask) {
  // Another database on each side with a table of the same name: a task that followed the
  // window's switch would copy these rows, or write into this database.
  const std::string other = database.substr(0, 48) + "_other";
  exec({"drop database if exists `" + other + "`", "create database `" + other + "`",
        "create table `" + other + "`.big (id int primary key, v varchar(20))",
        "insert into `" + other + "`.big values (1, 'theirs')"});
  std::string error;
  const std::string other_target = scratch.create("other", error);
  ASSERT_FALSE(other_target.empty()) << error;
  DbConnection on_other;
  ASSERT_TRUE(on_other.open(testing::MssqlServer::connection_string(other_target)).ok);
  ASSERT_TRUE(on_other.run("create table dropme (x int); create table renameme (x int)").ok);
  on_other.close();

  std::vector<std::string> window_said;
  auto states = run_tasks(
      [&] {
        std::vector<std::unique_ptr<Task>> t;
        t.push_back(migrate_big(target_database));
        return t;
      }(),
      5000,
      [&](Scheduler&) {
        // The window's thread, while the task is inside its table: each command finds its
        // connection free at once, and runs.
        auto window = std::async(std::launch::async, [&] {
          std::vector<std::string> said;
          for (Connection* c : {static_cast<Connection*>(&db), static_cast<Connection*>(&target)}) {
            auto hold = c->try_lock();
            said.push_back(hold.owns_lock() ? "free" : "held by the task");
          }
          const auto run = [&](Connection& c, const std::string& s) {
            const ExecOutcome o = c.run(s);
            said.push_back(o.ok ? "ok" : s + ": " + o.error);
          };
          run(db, "use `" + other + "`");                                    // double-click, source tree
          run(db, "select count(*) from big where id > 0");                  // condition test
          run(db, "set character_set_database=utf8mb4;");                    // Change Charset
          run(target, "use " + testing::MssqlServer::quoted(other_target));  // double-click, target
          run(target, "drop table dropme");                                  // Drop Table
          run(target, "exec sp_rename N'renameme', N'renamed', 'object'");   // Rename Table
          return said;
        });
        window_said = window.get();
      });
  EXPECT_EQ(states, std::vector<std::string>{"SUCCESS"}) << tail();
  EXPECT_EQ(window_said, (std::vector<std::string>{"free", "free", "ok", "ok", "ok", "ok", "ok", "ok"}));

  // Every row came from the task's own database, into the task's own target database.
  DbConnection check;
  ASSERT_TRUE(check.open(testing::MssqlServer::connection_string(target_database)).ok);
  const auto rows = read_rows(check,
                              "select count(*), sum(case when v = concat('mine-', id) then 1 else 0 end), "
                              "min(id), max(id) from big");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], std::to_string(kRows));
  EXPECT_EQ(rows[0][1], std::to_string(kRows));
  EXPECT_EQ(rows[0][2], "1");
  EXPECT_EQ(rows[0][3], std::to_string(kRows));
  check.close();
  ASSERT_TRUE(check.open(testing::MssqlServer::connection_string(other_target)).ok);
  EXPECT_EQ(read_rows(check, "select count(*) from sys.tables where name = 'big'")[0][0], "0");
  // The window's statements took effect on the window's connections.
  EXPECT_EQ(target.current_catalog(), other_target);
  EXPECT_EQ(db.current_catalog(), other);
  db.run("drop database if exists `" + other + "`");
}

TEST_F(LiveTaskSessions, AStopInsideATableSaysHowFarItGotAndStartsNothingMore) {
  std::string error;
  const std::string never = scratch.create("never", error);
  ASSERT_FALSE(never.empty()) << error;
  const auto states = run_tasks(
      [&] {
        std::vector<std::unique_ptr<Task>> t;
        t.push_back(migrate_big(target_database));
        t.push_back(migrate_big(never));
        return t;
      }(),
      5000, [](Scheduler& s) { s.request_stop(); });
  EXPECT_EQ(states, (std::vector<std::string>{"STOPPED", "Waiting"})) << tail();

  DbConnection check;
  ASSERT_TRUE(check.open(testing::MssqlServer::connection_string(target_database)).ok);
  const std::string copied = read_rows(check, "select count(*) from big")[0][0].value_or("");
  ASSERT_LT(std::stoll(copied), kRows);
  ASSERT_GE(std::stoll(copied), 5000);
  // The line gives exactly the rows the target holds, and says the copy stopped.
  EXPECT_TRUE(said("[big] " + copied + " records converted, convertion STOPPED!")) << tail();
  EXPECT_FALSE(said_containing("convertion completed SUCCESSFULLY")) << tail();
  EXPECT_TRUE(said("Operation STOPPED!")) << tail();
  check.close();
  ASSERT_TRUE(check.open(testing::MssqlServer::connection_string(never)).ok);
  EXPECT_EQ(read_rows(check, "select count(*) from sys.tables")[0][0], "0");
}

}  // namespace
}  // namespace tabulon
