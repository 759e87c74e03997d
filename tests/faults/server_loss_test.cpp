// A side lost in the middle of a run: the source MariaDB killed during a transfer (a private
// server of this test, so the suite's own one keeps running), the target failing from some
// statement on. The task ends FAILURE with the provider's text, the scheduler goes on with the
// next task, nothing hangs, and the side connects again once it is back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "data/connecting.h"
#include "data/odbc_connection.h"
#include "fault_rig.h"
#include "support/mariadb_database.h"
#include "support/recording_connection.h"

namespace tabulon {
namespace {

using faults::EngineRig;
namespace fs = std::filesystem;

std::string env_value(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

int shell(const std::string& command) { return std::system(command.c_str()); }

/// A MariaDB of this test alone, started and stopped by tools/test-servers.
class PrivateServer : public faults::PrivateSource {
 protected:
  void admin(std::initializer_list<std::string> statements) {
    DbConnection c;
    const OpenOutcome o = c.open(login);
    ASSERT_TRUE(o.ok) << o.error;
    for (const std::string& s : statements) {
      const ExecOutcome e = c.run(s);
      ASSERT_TRUE(e.ok) << s << ": " << e.error;
    }
  }
  /// The Connect of the window and tabulon-cli: the connection string, the report, the tree.
  bool connect(EngineRig& rig, DbConnection& connection) {
    HeadlessSideView view;
    std::string dbms;
    ConnectContext context{rig.messenger, rig.prompt};
    ConnectionSettings settings;
    settings.user_id = "tabulon";
    return connect_side_with_string(Side::Source, login, settings, SideSlot{connection, view, dbms}, context);
  }
};

TEST_F(PrivateServer, SourceKilledMidTransferFailsTheTaskTheNextRunsAndAReconnectWorks) {
  admin({"create database lost character set utf8mb4", "use lost",
         "create table lost.a_big (id int primary key, v varchar(60))",
         "insert into lost.a_big select seq, repeat('x', 50) from seq_1_to_100000",
         "create table lost.b_small (id int primary key)", "insert into lost.b_small values (1), (2), (3)"});

  DbConnection source;
  testing::RecordingConnection target;
  EngineRig rig(dir / "program", &source, &target);
  ASSERT_TRUE(connect(rig, source)) << rig.output();

  bool killed = false;
  rig.on_rows = [&](std::string_view table, const TransferCounts& counts) {
    if (!killed && table == "a_big" && counts.inserted == 1000) {
      killed = true;
      servers_do("kill");
    }
  };
  const auto whole = rig.add(faults::migrate_task(TaskKind::MigrateTables, "lost", "copy"));
  const auto next_on_source = rig.add(faults::migrate_task(TaskKind::MigrateTable, "lost", "copy", "b_small"));
  // A task that needs no source: the scheduler goes on and does it.
  faults::write_file(dir / "t.data", "insert into [t] values (1);\n");
  const auto next_on_target =
      rig.add(faults::import_task(TaskKind::ImportTableData, "copy", (dir / "t.data").string(), "t"));
  ASSERT_TRUE(rig.run_all()) << "tasks still waiting: " << rig.output();
  ASSERT_TRUE(killed);

  EXPECT_EQ(rig.state_of(whole), "FAILURE") << rig.output();
  EXPECT_EQ(rig.state_of(next_on_source), "FAILURE") << rig.output();
  EXPECT_EQ(rig.state_of(next_on_target), "SUCCESS") << rig.output();
  // What broke is said with the driver's own words, as an error line.
  // What broke is said in the driver's own words, and the step it broke is an error line. The
  // driver holds a result set whole, so the loss shows either in the rows or at the next query.
  EXPECT_TRUE(rig.said_containing("[ma-")) << rig.tail();
  EXPECT_TRUE(rig.said_error_containing("[a_big] Reading the rows broke off") ||
              rig.said_error_containing("[b_small] could not be read"))
      << rig.tail();
  // b_small's definition could not be read, so nothing of it was sent as if it had been.
  for (const std::string& s : target.statements) EXPECT_EQ(s.find("[b_small]"), std::string::npos) << s;

  // Back again: the Connect works on the same connection, and so does the migration.
  ASSERT_EQ(servers_do("restart"), 0);
  ASSERT_TRUE(connect(rig, source)) << rig.output();
  rig.sink.clear();
  const auto again = rig.add(faults::migrate_task(TaskKind::MigrateTable, "lost", "copy", "b_small"));
  ASSERT_TRUE(rig.run_all()) << rig.output();
  EXPECT_EQ(rig.state_of(again), "SUCCESS") << rig.output();
  EXPECT_TRUE(rig.said("[b_small] 3 records converted, convertion completed SUCCESSFULLY!")) << rig.output();
}

class TargetLost : public testing::MariaDbDatabase {};

TEST_F(TargetLost, ATargetFailingFromAnyStatementOnFailsTheTaskAndTheSchedulerGoesOn) {
  exec({"create table t (id int primary key, code varchar(10))", "create unique index code on t (code)"});
  for (int i = 0; i < 20; ++i) exec({"insert into t values (" + std::to_string(i) + ", 'c" + std::to_string(i) + "')"});
  const std::string lost = "[FreeTDS][SQL Server]Communication link failure";
  // Statements of one task: use, create table, primary key, index, then the twenty rows.
  struct Case {
    std::size_t from;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {0, {"Select Target Database[copy] Error!"}},
      {1, {lost, "TABLE: Create [" + database + "].[t] ERROR !"}},
      {2, {lost, "Create PK failure!"}},
      {3, {"Create Index failure!", "[t] 20 record(s) failed to convert!"}},
      {10,
       {"[t] 6 records converted, convertion completed SUCCESSFULLY!", "[t] 14 record(s) failed to convert!",
        "[t] First failure: " + lost}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("failing from statement " + std::to_string(c.from));
    const fs::path dir = faults::test_directory("tabulon-faults-") / std::to_string(c.from);
    testing::RecordingConnection target;
    target.fail_from(c.from, lost);
    EngineRig rig(dir, &db, &target);
    const auto first = rig.add(faults::migrate_task(TaskKind::MigrateTable, database, "copy", "t"));
    const auto second = rig.add(faults::migrate_task(TaskKind::MigrateTable, database, "copy", "t"));
    ASSERT_TRUE(rig.run_all()) << rig.output();
    EXPECT_EQ(rig.state_of(first), "FAILURE") << rig.output();
    EXPECT_EQ(rig.state_of(second), "FAILURE") << rig.output();
    for (const std::string& text : c.said) EXPECT_TRUE(rig.said(text)) << text << "\n" << rig.output();
    // The second task was tried: it sent its own "use" after the first one's statements.
    std::size_t uses = 0;
    for (const std::string& s : target.statements) uses += s == "use \"copy\";";
    EXPECT_EQ(uses, 2u) << ::testing::PrintToString(target.statements);
  }
}

}  // namespace
}  // namespace tabulon
