// Stops at every kind of moment, Delete and Clear All Tasks while a task runs, and 200 tasks
// run with stops and starts between them: no crash, no hang, no task lost or run twice.

#include <gtest/gtest.h>

#include <condition_variable>

#include "fault_rig.h"
#include "support/mariadb_database.h"
#include "support/recording_connection.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

/// A recording target that calls back (on the scheduler thread) when a statement starts with a
/// given text.
class TriggeringTarget : public testing::RecordingConnection {
 public:
  std::string needle;
  std::function<void()> on_match;
  ExecOutcome run(std::string_view statement) override {
    if (!needle.empty() && statement.rfind(needle, 0) == 0 && on_match) {
      auto call = std::move(on_match);
      on_match = nullptr;
      call();
    }
    return RecordingConnection::run(statement);
  }
};

std::size_t count(const std::vector<std::string>& texts, std::string_view text) {
  return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

class Stops : public testing::MariaDbDatabase {
 protected:
  void SetUp() override {
    MariaDbDatabase::SetUp();
    if (!ready) return;
    exec({"create table a (id int primary key)", "insert into a values (1), (2), (3)",
          "create table big (id int primary key, v varchar(20))",
          "insert into big select seq, 'row' from seq_1_to_100000", "create table c (id int primary key)",
          "insert into c values (1)", "create view v as select id from a"});
    dir = faults::test_directory("tabulon-faults-");
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
    MariaDbDatabase::TearDown();
  }
  fs::path dir;
};

TEST_F(Stops, AStopAtEveryKindOfMomentEndsEachTaskOnce) {
  // A stop that leaves work undone ends the task STOPPED, never SUCCESS; one that comes when
  // nothing is left to do (the only view made, an import that does not stop) changes nothing.
  struct Case {
    const char* moment;
    std::string needle;
    std::vector<std::string> said;
    const char* migrate_state;
  };
  // After a stop nothing more reaches the target: no foreign keys, no views; what is left is named.
  const std::vector<Case> cases = {
      {"between tables",
       "insert into [a] values (3)",
       {"Tables Converting Terminaled!", "Stopped: 2 table(s) not started; no foreign keys created",
        "Stopped: 1 view(s) not started"},
       "STOPPED"},
      {"inside a 100,000-row transfer",
       "insert into [big] values (5000,",
       {"Data Converting Terminaled!", "[big] 5000 records converted, convertion STOPPED!",
        "TABLE [big] stopped after 5000 of 100000 rows", "Tables Converting Terminaled!",
        "Stopped: 1 table(s) not started; no foreign keys created", "Stopped: 1 view(s) not started"},
       "STOPPED"},
      {"during the views run", "create view", {"Views Converting Terminaled!"}, "SUCCESS"},
      {"during an import", "insert into [t] values (2)", {"DATA: [3]/[3] Records Imported..... "}, "SUCCESS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    TriggeringTarget target;
    faults::EngineRig rig(dir / c.moment, &db, &target);
    target.needle = c.needle;
    target.on_match = [&rig] { rig.scheduler->request_stop(); };
    faults::write_file(dir / "t.data",
                       "insert into [t] values (1);\ninsert into [t] values (2);\ninsert into [t] values (3);\n");
    const auto migrate = rig.add(faults::migrate_task(TaskKind::MigrateDatabase, database, "copy"));
    const auto import = rig.add(faults::import_task(TaskKind::ImportTableData, "copy", (dir / "t.data").string(), "t"));
    ASSERT_TRUE(rig.run_all()) << rig.tail();
    for (const std::string& text : c.said) EXPECT_TRUE(rig.said(text)) << text << "\n" << rig.tail(60);
    EXPECT_EQ(rig.state_of(migrate), c.migrate_state) << rig.tail();
    if (std::string(c.migrate_state) == "STOPPED") {
      EXPECT_FALSE(rig.said("Convert Relationships of database [" + database + "]")) << rig.tail(60);
      EXPECT_FALSE(rig.said_containing("Convert Views of database")) << rig.tail(60);
      for (const std::string& s : target.statements) {
        EXPECT_EQ(s.find("FOREIGN KEY"), std::string::npos) << s;
        EXPECT_EQ(s.find("create view"), std::string::npos) << s;
      }
    }
    EXPECT_EQ(rig.state_of(import), "SUCCESS") << rig.tail();
    const auto texts = rig.sink.texts();
    EXPECT_EQ(count(texts, "Operation completed SUCCESSFULLY!") + count(texts, "Operation FAILURE!") +
                  count(texts, "Operation STOPPED!"),
              2u);
    EXPECT_EQ(count(texts, "[big] 100000 records converted, convertion completed SUCCESSFULLY!"),
              std::string(c.migrate_state) == "STOPPED" ? 0u : 1u);
  }
}

TEST_F(Stops, DeleteAndClearWhileATaskRunsKeepItUntilItsWorkerEnds) {
  TriggeringTarget target;
  faults::EngineRig rig(dir, &db, &target);
  std::mutex m;
  std::condition_variable cv;
  bool running = false, go = false;
  target.needle = "insert into [big] values (10,";
  target.on_match = [&] {
    std::unique_lock l(m);
    running = true;
    cv.notify_all();
    cv.wait(l, [&] { return go; });
  };
  const auto first = rig.add(faults::migrate_task(TaskKind::MigrateTable, database, "copy", "big"));
  rig.add(faults::migrate_task(TaskKind::MigrateTable, database, "never1", "a"));
  rig.add(faults::migrate_task(TaskKind::MigrateTable, database, "never2", "c"));
  rig.scheduler->start_from_command();
  {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return running; }));
  }
  // Delete on the running task is deferred; Clear removes the others and marks it.
  EXPECT_EQ(rig.queue.remove(0), TaskQueue::RemoveResult::Deferred);
  EXPECT_EQ(rig.queue.clear(), 1u);
  ASSERT_EQ(rig.queue.count(), 1u);
  EXPECT_TRUE(rig.queue.snapshot().front().removal_pending);
  EXPECT_EQ(rig.queue.snapshot().front().id, first);
  {
    std::lock_guard l(m);
    go = true;
  }
  cv.notify_all();
  for (int i = 0; i < 6000 && rig.queue.count() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(rig.queue.count(), 0u) << rig.tail();
  // The running task went through whole; the two removed ones never started.
  EXPECT_TRUE(rig.said("[big] 100000 records converted, convertion completed SUCCESSFULLY!")) << rig.tail();
  for (const std::string& s : target.statements) {
    EXPECT_EQ(s.find("never1"), std::string::npos);
    EXPECT_EQ(s.find("never2"), std::string::npos);
  }
  const auto texts = rig.sink.texts();
  EXPECT_EQ(count(texts, "Operation completed SUCCESSFULLY!") + count(texts, "Operation FAILURE!"), 1u);
}

TEST_F(Stops, TwoHundredTasksWithStopsAndStartsEachEndOnce) {
  testing::RecordingConnection target;
  // Every fifth task's table is missing on the source: it fails, the others succeed.
  faults::EngineRig rig(dir, &db, &target);
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 200; ++i)
    ids.push_back(
        rig.add(faults::migrate_task(TaskKind::MigrateTable, database, "copy", i % 5 == 4 ? "missing" : "a")));
  // Start, stop soon after, wait for the thread to end, start again, until every task is done.
  for (int round = 0; round < 1000; ++round) {
    rig.scheduler->start_from_command();
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + round % 7));
    rig.scheduler->request_stop();
    for (int i = 0; i < 2000 && rig.scheduler->state() != SchedulerState::Idle; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool waiting = false;
    for (const TaskSnapshot& t : rig.queue.snapshot()) waiting = waiting || t.status == TaskStatus::Waiting;
    if (!waiting) break;
  }
  ASSERT_TRUE(rig.run_all()) << rig.tail();
  int succeeded = 0, failed = 0, stopped = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string state = rig.state_of(ids[i]);
    // A stop inside a task's table ends it STOPPED; a finished task never runs again. A task
    // the stop reached before its missing table was looked for sent nothing: STOPPED too.
    if (i % 5 == 4)
      EXPECT_TRUE(state == "FAILURE" || state == "STOPPED") << "task " << i << ": " << state;
    else
      EXPECT_TRUE(state == "SUCCESS" || state == "STOPPED") << "task " << i << ": " << state;
    (state == "SUCCESS" ? succeeded : state == "STOPPED" ? stopped : failed)++;
  }
  const auto texts = rig.sink.texts();
  EXPECT_EQ(count(texts, "Operation completed SUCCESSFULLY!"), static_cast<std::size_t>(succeeded));
  EXPECT_EQ(count(texts, "Operation FAILURE!"), static_cast<std::size_t>(failed));
  EXPECT_EQ(count(texts, "Operation STOPPED!"), static_cast<std::size_t>(stopped));
  EXPECT_EQ(succeeded + failed + stopped, 200);
}

}  // namespace
}  // namespace tabulon
