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

}  // namespace
}  // namespace tabulon
