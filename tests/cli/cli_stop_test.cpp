// Ctrl-C to tabulon-cli asks for the stop the Stop Tasks button asks for: the batch under way
// ends whole, the count and STOPPED are printed, the exit status is 130, as shells expect, and
// the script target holds whole statements only: run on the target, it gives the rows counted.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "cli_fixture.h"
#include "support/fisql.h"
#include "support/mssql_database.h"

namespace tabulon {
namespace {

using testing::interrupt_cli;
using testing::Interrupted;

class CliStop : public testing::CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    if (!ready) return;
    exec({"create table big (id int primary key, v varchar(20))",
          "insert into big select seq, concat('row-', seq) from seq_1_to_300000"});
  }

  // Migrates table big into a script for target_db, one insert per row, and sends the signal
  // once the progress line `when` is printed: well inside the table, between two rows.
  Interrupted interrupt(int signal_number, const std::string& target_db, const std::filesystem::path& script,
                        const std::string& when) {
    return interrupt_cli({"migrate", "--source-odbc", source_odbc(), "--source-user", env("TABULON_TEST_MARIADB_USER"),
                          "--work-dir", work.string(), "--source-db", database, "--table", "big", "--target-db",
                          target_db, "--batch-rows", "1", "--target-script", script.string()},
                         {"TABULON_SOURCE_PASSWORD=" + env("TABULON_TEST_MARIADB_PASSWORD")}, when, signal_number);
  }

  // The count of the line "[big] N records converted, convertion STOPPED!", -1 without one.
  static long long stopped_count(const std::string& out) {
    const std::string tail = " records converted, convertion STOPPED!";
    const auto end = out.find(tail);
    if (end == std::string::npos) return -1;
    const auto start = out.rfind("[big] ", end);
    if (start == std::string::npos) return -1;
    return std::stoll(out.substr(start + 6, end - start - 6));
  }
};

TEST_F(CliStop, InterruptInsideATableEndsStoppedWithStatus130AndWholeStatements) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number == SIGINT ? "SIGINT" : "SIGTERM");
    const auto script = work / "out.sql";
    const Interrupted r = interrupt(signal_number, "copy", script, "[big] 4000 records converted!");
    const std::string& out = r.out;
    ASSERT_TRUE(r.signalled) << out;
    ASSERT_TRUE(WIFEXITED(r.status)) << out;
    EXPECT_EQ(WEXITSTATUS(r.status), 128 + signal_number) << out;
    EXPECT_NE(out.find("convertion STOPPED!"), std::string::npos) << out;
    EXPECT_EQ(out.find("convertion completed SUCCESSFULLY!"), std::string::npos) << out;
    EXPECT_NE(out.find("tabulon-cli: STOPPED"), std::string::npos) << out;
    EXPECT_NE(out.find(" rows copied in "), std::string::npos) << out;

    // The printed count is the number of inserts the script holds, each a whole statement.
    const auto at = out.find("[big] ");
    const auto stop_line = out.rfind("\n", out.find("convertion STOPPED!"));
    const std::string said =
        out.substr(stop_line + 1, out.find(" records converted, convertion STOPPED!") - stop_line - 1);
    const std::string sql = testing::file_text(script);
    std::size_t inserts = 0;
    for (auto p = sql.find("insert into [big]"); p != std::string::npos; p = sql.find("insert into [big]", p + 1))
      ++inserts;
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(said.find("[big] " + std::to_string(inserts)), std::string::npos) << said;
    // The signal follows the 4000 line at once: the stop may come before the next row is read.
    EXPECT_GE(inserts, 4000u);
    EXPECT_LT(inserts, 300000u);
    ASSERT_FALSE(sql.empty());
    EXPECT_EQ(sql.back(), '\n');
  }
}

// The interrupted script, run by a line-reading client into a fresh database, gives the table
// and exactly the rows the stop line counted: the first of the key order, each whole.
class LiveCliStop : public CliStop {
 protected:
  void SetUp() override {
    CliStop::SetUp();
    if (!ready || HasFatalFailure()) return;
    TABULON_REQUIRE_MSSQL();
  }
  testing::MssqlScratch scratch;
};

TEST_F(LiveCliStop, TheInterruptedScriptRunsAndGivesTheRowsItCounted) {
  std::string error;
  const std::string copy = scratch.create("copy", error);
  ASSERT_FALSE(copy.empty()) << error;
  const auto script = work / "out.sql";
  const Interrupted r = interrupt(SIGINT, copy, script, "[big] 2000 records converted!");
  ASSERT_TRUE(r.signalled) << r.out;
  ASSERT_TRUE(WIFEXITED(r.status)) << r.out;
  EXPECT_EQ(WEXITSTATUS(r.status), 130) << r.out;
  const long long counted = stopped_count(r.out);
  ASSERT_GE(counted, 2000) << r.out;
  ASSERT_LT(counted, 300000) << r.out;

  testing::run_script_with_fisql(script, copy, work);

  DbConnection migrated;
  const OpenOutcome o = migrated.open(testing::MssqlServer::connection_string(copy));
  ASSERT_TRUE(o.ok) << o.error;
  std::string read_error;
  const testing::Rows rows =
      testing::read_rows(migrated,
                         "select count(*), min([id]), max([id]), "
                         "sum(case when [v] = N'row-' + cast([id] as nvarchar(12)) then 1 else 0 end) from [big]",
                         &read_error);
  ASSERT_EQ(read_error, "");
  const std::string n = std::to_string(counted);
  EXPECT_EQ(testing::list(rows), n + "|1|" + n + "|" + n + "\n");
  migrated.close();
}

// A database migration into the live target, interrupted inside its first table: nothing is
// created on the target after the stop (its catalog is the same at the signal and at the end),
// the outcome is STOPPED everywhere, and the summary and the JSON report give the stopped
// table's "N of M" and name the objects never reached. A verify asked for says it was skipped.
TEST_F(LiveCliStop, ADatabaseMigrationStoppedInItsFirstTableCreatesNothingAfterIt) {
  exec({"create table child (id int primary key, big_id int, foreign key (big_id) references big (id))",
        "insert into child values (1, 1)", "create table other (id int primary key)",
        "create view v_child as select id from child"});
  std::string error;
  const std::string copy = scratch.create("copy", error);
  ASSERT_FALSE(copy.empty()) << error;
  DbConnection watcher;
  ASSERT_TRUE(watcher.open(testing::MssqlServer::connection_string(copy)).ok);
  const std::string catalog_query =
      "select o.name, o.type from sys.objects o join sys.schemas s on s.schema_id = o.schema_id "
      "where o.is_ms_shipped = 0 and s.name = 'dbo' order by o.name";
  auto catalog = [&] {
    std::string read_error;
    const std::string listed = testing::list(testing::read_rows(watcher, catalog_query, &read_error));
    return read_error.empty() ? listed : "unreadable: " + read_error;
  };

  std::string at_signal;
  const Interrupted run = interrupt_cli(
      {"migrate", "--source-odbc", source_odbc(), "--source-user", env("TABULON_TEST_MARIADB_USER"), "--work-dir",
       work.string(), "--source-db", database, "--target-odbc", env("TABULON_TEST_MSSQL_ODBC"), "--target-user",
       env("TABULON_TEST_MSSQL_USER"), "--target-db", copy, "--batch-rows", "1", "--verify"},
      {"TABULON_SOURCE_PASSWORD=" + env("TABULON_TEST_MARIADB_PASSWORD"),
       "TABULON_TARGET_PASSWORD=" + env("TABULON_TEST_MSSQL_PASSWORD")},
      "[big] 2000 records converted!", SIGINT, [&] { at_signal = catalog(); });
  const std::string& out = run.out;
  const int status = run.status;
  ASSERT_TRUE(run.signalled) << out;
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 130) << out;

  // Only big and its primary key were there at the signal, and nothing came after it.
  EXPECT_EQ(catalog(), at_signal) << out;
  EXPECT_EQ(at_signal.find("child"), std::string::npos) << at_signal;
  EXPECT_NE(at_signal.find("big|U"), std::string::npos) << at_signal;
  watcher.close();

  const long long counted = stopped_count(out);
  ASSERT_GE(counted, 2000) << out;
  const std::string n = std::to_string(counted);
  for (const std::string& said :
       {std::string("TABLE [big] stopped after ") + n + " of 300000 rows", std::string("Tables Converting Terminaled!"),
        std::string("Stopped: 2 table(s) not started; no foreign keys created"),
        std::string("Stopped: 1 view(s) not started"), std::string("Verify skipped: the migration was stopped"),
        std::string("tabulon-cli: STOPPED\n")})
    EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
  for (const char* never : {"Convert Relationships", "Convert Views", "FAILURE", "refused by the target"})
    EXPECT_EQ(out.find(never), std::string::npos) << never << "\n" << out;
  // The summary: the stopped table's share and each object not reached.
  std::string grouped = n;
  for (int i = static_cast<int>(grouped.size()) - 3; i > 0; i -= 3) grouped.insert(static_cast<std::size_t>(i), ",");
  EXPECT_NE(out.find("stopped after " + grouped + " of 300,000 rows"), std::string::npos) << out;
  for (const char* name : {"child", "other", "v_child", "foreign keys"}) {
    const auto at = out.find("\n" + std::string(name) + " ");
    ASSERT_NE(at, std::string::npos) << name << "\n" << out;
    const std::string row = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    EXPECT_NE(row.find("not started"), std::string::npos) << row;
    EXPECT_EQ(row.find("failed"), std::string::npos) << row;  // not reached is not failed
  }

  // The JSON report beside the page says the same.
  std::filesystem::path json;
  for (const auto& e : std::filesystem::directory_iterator(work))
    if (e.path().extension() == ".json" && e.path().filename().string().rfind("report-", 0) == 0) json = e.path();
  ASSERT_FALSE(json.empty()) << out;
  const std::string doc = testing::file_text(json);
  for (const std::string& part :
       {std::string("\"outcome\": \"STOPPED\""),
        std::string("\"name\": \"big\", \"kind\": \"table\", "
                    "\"progress\": \"stopped\""),
        "\"rows\": " + n + ", \"source_rows\": 300000",
        std::string("\"name\": \"child\", \"kind\": \"table\", "
                    "\"progress\": \"not_started\""),
        std::string("\"name\": \"v_child\", \"kind\": \"view\", \"progress\": \"not_started\""),
        std::string("Verify skipped: the migration was stopped")})
    EXPECT_NE(doc.find(part), std::string::npos) << part << "\n" << doc;
}

}  // namespace
}  // namespace tabulon
