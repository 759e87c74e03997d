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

class CliStop : public testing::CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    if (!ready) return;
    exec({"create table big (id int primary key, v varchar(20))",
          "insert into big select seq, concat('row-', seq) from seq_1_to_300000"});
  }

  struct Interrupted {
    bool signalled = false;
    int status = 0;   // as waitpid gives it
    std::string out;  // stderr: the messages
  };
  // Migrates table big into a script for target_db, one insert per row, and sends the signal
  // once the progress line `when` is printed: well inside the table, between two rows.
  Interrupted interrupt(int signal_number, const std::string& target_db, const std::filesystem::path& script,
                        const std::string& when) {
    Interrupted r;
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return r;
    const std::string odbc = source_odbc();
    const std::string password = "TABULON_SOURCE_PASSWORD=" + env("TABULON_TEST_MARIADB_PASSWORD");
    const std::string user = env("TABULON_TEST_MARIADB_USER");
    const pid_t pid = ::fork();
    if (pid < 0) return r;
    if (pid == 0) {
      ::dup2(pipe_fds[1], STDERR_FILENO);
      ::close(pipe_fds[0]);
      ::putenv(const_cast<char*>(password.c_str()));
      ::execl(TABULON_CLI_PATH, TABULON_CLI_PATH, "migrate", "--source-odbc", odbc.c_str(), "--source-user",
              user.c_str(), "--work-dir", work.c_str(), "--source-db", database.c_str(), "--table", "big",
              "--target-db", target_db.c_str(), "--batch-rows", "1", "--target-script", script.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    FILE* err = ::fdopen(pipe_fds[0], "r");
    char line[4096];
    while (std::fgets(line, sizeof line, err)) {
      r.out += line;
      if (!r.signalled && std::string(line).find(when) != std::string::npos) {
        ::kill(pid, signal_number);
        r.signalled = true;
      }
    }
    std::fclose(err);
    if (::waitpid(pid, &r.status, 0) != pid) r.status = -1;
    return r;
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

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const std::string odbc = source_odbc();
  const std::string password = "TABULON_SOURCE_PASSWORD=" + env("TABULON_TEST_MARIADB_PASSWORD");
  const std::string target_password = "TABULON_TARGET_PASSWORD=" + env("TABULON_TEST_MSSQL_PASSWORD");
  const std::string user = env("TABULON_TEST_MARIADB_USER");
  const std::string target_odbc = env("TABULON_TEST_MSSQL_ODBC");
  const std::string target_user = env("TABULON_TEST_MSSQL_USER");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[0]);
    ::putenv(const_cast<char*>(password.c_str()));
    ::putenv(const_cast<char*>(target_password.c_str()));
    ::execl(TABULON_CLI_PATH, TABULON_CLI_PATH, "migrate", "--source-odbc", odbc.c_str(), "--source-user", user.c_str(),
            "--work-dir", work.c_str(), "--source-db", database.c_str(), "--target-odbc", target_odbc.c_str(),
            "--target-user", target_user.c_str(), "--target-db", copy.c_str(), "--batch-rows", "1", "--verify",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  FILE* err = ::fdopen(pipe_fds[0], "r");
  std::string out, at_signal;
  char line[4096];
  bool signalled = false;
  while (std::fgets(line, sizeof line, err)) {
    out += line;
    if (!signalled && std::string(line).find("[big] 2000 records converted!") != std::string::npos) {
      at_signal = catalog();
      ::kill(pid, SIGINT);
      signalled = true;
    }
  }
  std::fclose(err);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(signalled) << out;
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
