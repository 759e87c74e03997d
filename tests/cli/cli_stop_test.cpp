// Ctrl-C to tabulon-cli asks for the stop the Stop Tasks button asks for: the batch under way
// ends whole, the count and STOPPED are printed, the exit status is 130, as shells expect, and
// the script target holds whole statements only.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/mariadb_database.h"

namespace tabulon {
namespace {

class CliStop : public testing::MariaDbDatabase {
 protected:
  void SetUp() override {
    MariaDbDatabase::SetUp();
    if (!ready) return;
    exec({"create table big (id int primary key, v varchar(20))",
          "insert into big select seq, concat('row-', seq) from seq_1_to_300000"});
    work = std::filesystem::temp_directory_path() / ("tabulon-cli-" + database);
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
  }
  void TearDown() override {
    if (!work.empty()) std::filesystem::remove_all(work);
    MariaDbDatabase::TearDown();
  }
  std::filesystem::path work;
};

TEST_F(CliStop, InterruptInsideATableEndsStoppedWithStatus130AndWholeStatements) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number == SIGINT ? "SIGINT" : "SIGTERM");
    const auto script = work / "out.sql";
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const std::string odbc = "Driver={MariaDB Unicode};Server=127.0.0.1;Port=" + env("TABULON_TEST_MARIADB_PORT") + ";";
    const std::string password = "TABULON_SOURCE_PASSWORD=" + env("TABULON_TEST_MARIADB_PASSWORD");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(pipe_fds[1], STDERR_FILENO);
      ::close(pipe_fds[0]);
      ::putenv(const_cast<char*>(password.c_str()));
      ::execl(TABULON_CLI_PATH, TABULON_CLI_PATH, "migrate", "--source-odbc", odbc.c_str(), "--source-user",
              env("TABULON_TEST_MARIADB_USER").c_str(), "--work-dir", work.c_str(), "--source-db", database.c_str(),
              "--table", "big", "--target-db", "copy", "--batch-rows", "1", "--target-script", script.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    FILE* err = ::fdopen(pipe_fds[0], "r");
    std::string out;
    char line[4096];
    bool signalled = false;
    while (std::fgets(line, sizeof line, err)) {
      out += line;
      // Well inside the table: the interrupt comes between two batches of rows.
      if (!signalled && std::string(line).find("[big] 4000 records converted!") != std::string::npos) {
        ::kill(pid, signal_number);
        signalled = true;
      }
    }
    std::fclose(err);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(signalled) << out;
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number) << out;
    EXPECT_NE(out.find("convertion STOPPED!"), std::string::npos) << out;
    EXPECT_EQ(out.find("convertion completed SUCCESSFULLY!"), std::string::npos) << out;
    EXPECT_NE(out.find("tabulon-cli: STOPPED"), std::string::npos) << out;
    EXPECT_NE(out.find(" rows copied in "), std::string::npos) << out;

    // The printed count is the number of inserts the script holds, each a whole statement.
    const auto at = out.find("[big] ");
    const auto stop_line = out.rfind("\n", out.find("convertion STOPPED!"));
    const std::string said =
        out.substr(stop_line + 1, out.find(" records converted, convertion STOPPED!") - stop_line - 1);
    std::ifstream in(script, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string sql = text.str();
    std::size_t inserts = 0;
    for (auto p = sql.find("insert into [big]"); p != std::string::npos; p = sql.find("insert into [big]", p + 1))
      ++inserts;
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(said.find("[big] " + std::to_string(inserts)), std::string::npos) << said;
    EXPECT_GT(inserts, 4000u);
    EXPECT_LT(inserts, 300000u);
    ASSERT_FALSE(sql.empty());
    EXPECT_EQ(sql.back(), '\n');
  }
}

}  // namespace
}  // namespace tabulon
