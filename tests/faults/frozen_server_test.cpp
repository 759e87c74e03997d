// A server that stops answering in the middle of a migration: the target's T-SQL engine (the
// server process and every session process under it), or a MariaDB of the test's own, frozen
// with SIGSTOP. Past the statement time limit the task fails and says so; frozen for less, the
// task carries on; a stop while the statement waits ends the task at once. Whatever happens,
// the test thaws what it froze.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "data/odbc_connection.h"
#include "fault_rig.h"
#include "support/mariadb_database.h"
#include "support/mssql_database.h"
#include "support/recording_connection.h"

namespace tabulon {
namespace {

using faults::EngineRig;
using Seconds = std::chrono::seconds;

/// Freezes a server process and its children; thaws them when it goes.
class Freeze {
 public:
  explicit Freeze(int server) : server_(server) {}
  ~Freeze() { thaw(); }
  Freeze(const Freeze&) = delete;
  Freeze& operator=(const Freeze&) = delete;

  void freeze() {
    // The server first, so that it starts no session process meanwhile.
    ::kill(server_, SIGSTOP);
    frozen_ = {server_};
    for (int child : children()) {
      ::kill(child, SIGSTOP);
      frozen_.push_back(child);
    }
    // A process of its own thaws them after a minute even when this one is killed first.
    guard_ = ::fork();
    if (guard_ == 0) {
      timespec minute{60, 0};
      ::nanosleep(&minute, nullptr);
      for (int pid : frozen_) ::kill(pid, SIGCONT);
      ::_exit(0);
    }
  }
  void thaw() {
    for (auto it = frozen_.rbegin(); it != frozen_.rend(); ++it) ::kill(*it, SIGCONT);
    frozen_.clear();
    if (guard_ > 0) {
      ::kill(guard_, SIGKILL);
      ::waitpid(guard_, nullptr, 0);
    }
    guard_ = -1;
  }

 private:
  std::vector<int> children() const {
    std::vector<int> out;
    std::ifstream in("/proc/" + std::to_string(server_) + "/task/" + std::to_string(server_) + "/children");
    for (int pid; in >> pid;) out.push_back(pid);
    return out;
  }
  int server_;
  std::vector<int> frozen_;
  pid_t guard_ = -1;
};

// Live: it holds the live target alone, so that no other test meets the frozen engine.
class LiveFrozenTarget : public testing::MariaDbDatabase {
 protected:
  void SetUp() override {
    MariaDbDatabase::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    TABULON_REQUIRE_MSSQL();
    const std::string pid = testing::MssqlServer::env("TABULON_TEST_MSSQL_PID");
    if (pid.empty()) GTEST_SKIP() << "the target is no T-SQL engine this test started (TABULON_TEST_MSSQL_PID unset)";
    freeze = std::make_unique<Freeze>(std::atoi(pid.c_str()));
    std::string error;
    target_database = scratch.create("", error);
    ASSERT_FALSE(target_database.empty()) << error;
    ASSERT_TRUE(target.open(testing::MssqlServer::connection_string(target_database)).ok);
    exec({"create table t (id int primary key, v varchar(20))"});
    for (int i = 1; i <= 20; ++i)
      exec({"insert into t values (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')"});
  }
  void TearDown() override {
    if (freeze) freeze->thaw();
    target.close();
    MariaDbDatabase::TearDown();
  }

  /// The engine over the source and the target, one insert per row on one target session,
  /// freezing the target once the fifth row is in.
  std::unique_ptr<EngineRig> rig_freezing_at_row_five(int limit_seconds) {
    dir = faults::test_directory("tabulon-frozen-");
    auto rig = std::make_unique<EngineRig>(dir, &db, &target);
    rig->env.write_connections = 1;
    rig->env.read_connections = 0;
    rig->env.statement_timeout_seconds = limit_seconds;
    rig->env.wait_notice_after = std::chrono::milliseconds(1'000);
    rig->on_rows = [this](std::string_view, const TransferCounts& counts) {
      if (counts.inserted == 5 && !frozen.exchange(true)) {
        freeze->freeze();
        frozen_at = std::chrono::steady_clock::now();
      }
    };
    return rig;
  }
  int target_rows() {
    ReaderOutcome r = target.open_reader("select count(*) from t");
    return r.reader && r.reader->next() ? std::atoi(std::string(r.reader->value(0)).c_str()) : -1;
  }

  std::unique_ptr<Freeze> freeze;
  testing::MssqlScratch scratch;
  std::string target_database;
  DbConnection target;
  std::filesystem::path dir;
  std::atomic<bool> frozen{false};
  std::chrono::steady_clock::time_point frozen_at{};
};

TEST_F(LiveFrozenTarget, PastTheTimeLimitTheTaskFailsNamingTheLimit) {
  auto rig = rig_freezing_at_row_five(3);
  const auto task = rig->add(faults::migrate_task(TaskKind::MigrateTable, database, target_database, "t"));
  ASSERT_TRUE(rig->run_all(Seconds(120))) << rig->tail();
  ASSERT_TRUE(frozen);
  EXPECT_EQ(rig->state_of(task), "FAILURE") << rig->tail();
  EXPECT_TRUE(rig->said_containing("did not answer within 3 s (the statement time limit): insert into [t]"))
      << rig->tail();
  // The rows after the one that waited are not tried again on the given-up session.
  EXPECT_TRUE(rig->said("[t] 15 record(s) failed to convert!")) << rig->tail();
}

TEST_F(LiveFrozenTarget, FrozenForLessThanTheLimitTheTaskCarriesOnAndSaysWhatItWaitsFor) {
  auto rig = rig_freezing_at_row_five(120);
  std::thread thawing;
  rig->on_rows = [this, &thawing, then = rig->on_rows](std::string_view table, const TransferCounts& counts) {
    then(table, counts);
    if (counts.inserted == 5 && !thawing.joinable())
      thawing = std::thread([this] {
        std::this_thread::sleep_for(Seconds(4));
        freeze->thaw();
      });
  };
  const auto task = rig->add(faults::migrate_task(TaskKind::MigrateTable, database, target_database, "t"));
  const bool ended = rig->run_all(Seconds(120));
  if (thawing.joinable()) thawing.join();
  ASSERT_TRUE(ended) << rig->tail();
  ASSERT_TRUE(frozen);
  EXPECT_EQ(rig->state_of(task), "SUCCESS") << rig->tail();
  EXPECT_TRUE(rig->said_containing("Waiting 1 s now for the target server")) << rig->tail();
  EXPECT_TRUE(rig->said("[t] 20 records converted, convertion completed SUCCESSFULLY!")) << rig->tail();
  EXPECT_EQ(target_rows(), 20);
}

TEST_F(LiveFrozenTarget, AStopWhileAStatementWaitsEndsTheTaskStopped) {
  auto rig = rig_freezing_at_row_five(300);
  std::thread stopping;
  std::chrono::steady_clock::time_point stop_at{};
  rig->on_rows = [&, then = rig->on_rows](std::string_view table, const TransferCounts& counts) {
    then(table, counts);
    if (counts.inserted == 5 && !stopping.joinable())
      stopping = std::thread([&] {
        std::this_thread::sleep_for(Seconds(2));
        stop_at = std::chrono::steady_clock::now();
        rig->scheduler->request_stop();
      });
  };
  const auto task = rig->add(faults::migrate_task(TaskKind::MigrateTable, database, target_database, "t"));
  rig->scheduler->start_from_command();
  // Waits for the task's end, never past the margin: a wait the stop did not end fails here.
  const auto until = std::chrono::steady_clock::now() + Seconds(60);
  while (rig->state_of(task) == "Waiting" || rig->state_of(task) == "Working") {
    if (std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto ended_at = std::chrono::steady_clock::now();
  if (stopping.joinable()) stopping.join();
  freeze->thaw();
  ASSERT_TRUE(frozen);
  EXPECT_EQ(rig->state_of(task), "STOPPED") << rig->tail();
  // Well short of the time limit: the stop, not the limit, ended the wait.
  EXPECT_LT(ended_at - stop_at, Seconds(30)) << rig->tail();
  EXPECT_TRUE(rig->said_containing("was ended by the stop request")) << rig->tail();
}

/// A MariaDB of this test alone, so that freezing it holds up no other test.
class FrozenSource : public faults::PrivateSource {
 protected:
  void SetUp() override {
    PrivateSource::SetUp();
    if (started) freeze = std::make_unique<Freeze>(std::atoi(faults::file_text(servers / "mariadb" / "pid").c_str()));
  }
  void TearDown() override {
    if (freeze) freeze->thaw();
    PrivateSource::TearDown();
  }

  std::unique_ptr<Freeze> freeze;
};

TEST_F(FrozenSource, ALoginToAFrozenSourceEndsWithItsTimeout) {
  freeze->freeze();
  DbConnection source;
  const OpenOutcome o = source.open(login, 3);
  freeze->thaw();
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.error.find("handshake"), std::string::npos) << o.error;
}

TEST_F(FrozenSource, ASourceFrozenBetweenTheChunksOfATableFailsTheTaskNamingTheLimit) {
  {
    DbConnection admin;
    ASSERT_TRUE(admin.open(login).ok);
    for (const char* s :
         {"create database frozen", "use frozen", "create table frozen.a (id int primary key, v varchar(20))",
          "insert into frozen.a select seq, concat('row ', seq) from seq_1_to_20000"})
      ASSERT_TRUE(admin.run(s).ok) << s;
  }
  DbConnection source;
  ASSERT_TRUE(source.open(login + "DATABASE=frozen;").ok);
  testing::RecordingConnection target;
  EngineRig rig(dir / "program", &source, &target);
  // The rows come in selects of ten, far more of them than any read-ahead holds: one of those
  // after the fifteenth row meets the frozen server.
  rig.env.read_chunk_rows = 10;
  rig.env.read_connections = 0;
  rig.env.write_connections = 1;
  rig.env.statement_timeout_seconds = 3;
  std::atomic<bool> frozen{false};
  rig.on_rows = [&](std::string_view, const TransferCounts& counts) {
    if (counts.inserted >= 15 && !frozen.exchange(true)) freeze->freeze();
  };
  const auto task = rig.add(faults::migrate_task(TaskKind::MigrateTable, "frozen", "copy", "a"));
  ASSERT_TRUE(rig.run_all(Seconds(120))) << rig.tail();
  ASSERT_TRUE(frozen);
  EXPECT_EQ(rig.state_of(task), "FAILURE") << rig.tail();
  EXPECT_TRUE(rig.said_containing("The source server")) << rig.tail();
  EXPECT_TRUE(rig.said_containing("did not answer within 3 s (the statement time limit): select")) << rig.tail();
}

}  // namespace
}  // namespace tabulon
