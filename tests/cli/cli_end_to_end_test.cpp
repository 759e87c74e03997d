// tabulon-cli as an administrator runs it: the real MariaDB source with the demo database, the
// script target, the exit status and the messages.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "cli_fixture.h"
#include "shell/product.h"
#include "support/mssql_database.h"

namespace tabulon {
namespace {

struct CliRun {
  int status = -1;
  std::string out;  // stdout and stderr, unless stderr was sent elsewhere
};

CliRun run_cli(const std::string& args, const std::string& env = {}, const char* stderr_to = "&1") {
  const std::string command = env + " '" TABULON_CLI_PATH "' " + args + " 2>" + stderr_to;
  CliRun r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

using testing::CliFixture;
using testing::file_text;

class CliEndToEnd : public CliFixture {
 protected:
  std::string source_args() const {
    // The password travels in the environment, never on the command line.
    return "--source-odbc '" + source_odbc() + "' --source-user " + env("TABULON_TEST_MARIADB_USER") + " --work-dir '" +
           work.string() + "'";
  }
  std::string password_env() const { return "TABULON_SOURCE_PASSWORD='" + env("TABULON_TEST_MARIADB_PASSWORD") + "'"; }
};

TEST_F(CliEndToEnd, MigratesTheDemoDatabaseIntoAScriptInTheRightOrder) {
  load_demo();
  const auto script = work / "out.sql";
  const CliRun r = run_cli("migrate " + source_args() + " --source-db " + database + " --target-db shop_copy" +
                               " --target-script '" + script.string() + "'",
                           password_env());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Operation completed SUCCESSFULLY!"), std::string::npos);
  EXPECT_NE(r.out.find("tabulon-cli: SUCCESS"), std::string::npos);
  EXPECT_NE(r.out.find("rows/s"), std::string::npos);
  EXPECT_EQ(r.out.find("E::"), std::string::npos);

  const std::string sql = file_text(script);
  auto at = [&](const std::string& needle) { return sql.find(needle); };
  // Each table: definition, primary key, indexes, rows; then all foreign keys; then the views.
  const auto create_orders = at("create table [orders]");
  const auto pk_orders = at("ALTER TABLE \"orders\" add PRIMARY KEY");
  const auto rows_orders = at("insert into [orders] values");
  const auto last_insert = sql.rfind("insert into [");
  const auto first_fk = at("ADD CONSTRAINT");
  const auto view = at("create view");
  for (auto p : {create_orders, pk_orders, rows_orders, first_fk, view}) ASSERT_NE(p, std::string::npos) << sql;
  EXPECT_EQ(sql.find("use \"shop_copy\";"), sql.find("use "));
  EXPECT_LT(create_orders, pk_orders);
  EXPECT_LT(pk_orders, rows_orders);
  EXPECT_LT(last_insert, first_fk);
  EXPECT_LT(first_fk, view);
  EXPECT_NE(sql.find("\nGO\n"), std::string::npos);
  // Values arrive as the source holds them.
  EXPECT_NE(sql.find("18446744073709551615"), std::string::npos);
  EXPECT_NE(sql.find("N'O''Brien"), std::string::npos);
  // The log file and the scratch files.
  EXPECT_NE(file_text(work / "QuorvelSoft.log").find("Operation completed SUCCESSFULLY!"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(work / "data_cache" / "orders"));
}

TEST_F(CliEndToEnd, AMissingTableEndsFailureWithStatusOne) {
  exec({"create table t (id int primary key)"});
  const CliRun r = run_cli("migrate " + source_args() + " --source-db " + database +
                               " --table nosuch --target-script '" + (work / "x.sql").string() + "'",
                           password_env());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Operation FAILURE!"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tabulon-cli: FAILURE"), std::string::npos);
}

TEST_F(CliEndToEnd, TranslatePrintsTheStatementsAndExecutesNothing) {
  exec({"create table `order` (id int unsigned not null, code varchar(10), primary key (id), unique key uq (code))"});
  const CliRun r =
      run_cli("translate " + source_args() + " --source-db " + database + " --table order", password_env());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("create table [order]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[id] bigint"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("add PRIMARY KEY ([id])"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("CREATE UNIQUE INDEX [uq]"), std::string::npos) << r.out;
}

TEST_F(CliEndToEnd, TranslatePrintsARoutineOrATriggerAndNamesWhatHasNoCounterpart) {
  exec({"create table items (id int primary key, stock int)", "create table log (id int, n int)",
        "create procedure restock(in p int, out added int) begin update items set stock = p where stock < p; set "
        "added = row_count(); end",
        "create procedure upsert(in i int) insert into items values (i, 1) on duplicate key update stock = stock + 1"});
  const CliRun r =
      run_cli("translate " + source_args() + " --source-db " + database + " --routine restock", password_env());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("create procedure dbo.restock @p int, @added int output"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("set @added = @@rowcount;"), std::string::npos) << r.out;
  const CliRun refused =
      run_cli("translate " + source_args() + " --source-db " + database + " --routine upsert", password_env());
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_NE(refused.out.find("[upsert] no SQL Server counterpart for INSERT ... ON DUPLICATE KEY UPDATE"),
            std::string::npos)
      << refused.out;
  const CliRun missing =
      run_cli("translate " + source_args() + " --source-db " + database + " --trigger nothing", password_env());
  EXPECT_EQ(missing.status, 1) << missing.out;
  EXPECT_NE(missing.out.find("[nothing] no such trigger"), std::string::npos) << missing.out;
}

TEST(CliArgumentsEndToEnd, BadArgumentsExitTwoAndAWrongLoginOne) {
  const CliRun bad = run_cli("migrate --table t");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.out.find("needs --source-db"), std::string::npos) << bad.out;
  const CliRun help = run_cli("help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tabulon-cli"), std::string::npos);
  // Nothing listens on port 1: the connect fails with the source texts, no crash.
  const auto work = std::filesystem::temp_directory_path() / ("tabulon-cli-refused-" + std::to_string(::getpid()));
  std::filesystem::create_directories(work);
  const CliRun refused = run_cli(
      "migrate --source-odbc 'Driver={MariaDB Unicode};Server=127.0.0.1;Port=1;' --source-db x "
      "--target-script /dev/null --work-dir '" +
      work.string() + "'");
  std::filesystem::remove_all(work);
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_NE(refused.out.find("Source Connection error!"), std::string::npos) << refused.out;
}

// The version a user and a package script read: one line on stdout (stderr is dropped here),
// the window's version, even after a command that lacks its options.
TEST(CliArgumentsEndToEnd, VersionAndHelpPrintOnStdoutAndExitZero) {
  const std::string version_line = std::string("tabulon-cli (") + kProductName + ") " + kProductVersion + "\n";
  const struct {
    const char* args;
    std::string expected_start;
    bool whole;
  } cases[] = {
      {"migrate --version", version_line, true},
      {"--version", version_line, true},
      {"--help", "Usage: tabulon-cli", false},
      {"export -h", "Usage: tabulon-cli", false},
  };
  for (const auto& c : cases) {
    const CliRun r = run_cli(c.args, {}, "/dev/null");
    EXPECT_EQ(r.status, 0) << c.args << "\n" << r.out;
    if (c.whole)
      EXPECT_EQ(r.out, c.expected_start) << c.args;
    else
      EXPECT_EQ(r.out.rfind(c.expected_start, 0), 0u) << c.args << "\n" << r.out;
  }
}

TEST(CliImportEndToEnd, ABackupDirectoryIntoTheScriptTarget) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "tabulon-cli-import";
  fs::remove_all(dir);
  fs::create_directories(dir / "shop" / "TABLES");
  fs::create_directories(dir / "shop" / "DATA");
  fs::create_directories(dir / "shop" / "VIEWS");
  std::ofstream(dir / "shop" / "TABLES" / "people.tbl", std::ios::binary)
      << "create table [people](\r\n[id] int NOT NULL  ,\r\n[name] nvarchar (20) NULL  )\r\n";
  std::ofstream(dir / "shop" / "DATA" / "people.data", std::ios::binary)
      << "insert into [people] values (N'1',N'O''Neil');\r\ninsert into [people] values (N'2',NULL);\r\n";
  std::ofstream(dir / "shop" / "VIEWS" / "names.vw", std::ios::binary)
      << "create view names as select name from people\n";
  const fs::path script = dir / "out.sql";
  const CliRun r = run_cli("import --target-script '" + script.string() + "' --target-db restore --dir '" +
                           (dir / "shop").string() + "' --work-dir '" + dir.string() + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string sql = file_text(script);
  const auto use = sql.find("use \"restore\";");
  const auto table = sql.find("create table [people]");
  const auto row = sql.find("insert into [people] values (N'1',N'O''Neil'),(N'2',NULL)");
  const auto view = sql.find("create view names");
  ASSERT_NE(use, std::string::npos) << sql;
  ASSERT_NE(table, std::string::npos) << sql;
  ASSERT_NE(row, std::string::npos) << sql;
  ASSERT_NE(view, std::string::npos) << sql;
  EXPECT_LT(use, table);
  EXPECT_LT(table, view);  // tables, then views, then data
  EXPECT_LT(view, row);
  fs::remove_all(dir);
}

// Into the live target: the count printed after a migrate --verify is the rows copied (the rows
// compared are not added to it), and verify on its own exits 1 once a value on the target changed.
class LiveCliEndToEnd : public CliEndToEnd {
 protected:
  void SetUp() override {
    CliEndToEnd::SetUp();
    if (!ready || HasFatalFailure()) return;
    TABULON_REQUIRE_MSSQL();
    exec({"create table keyed (id int primary key, v varchar(20), c char(4))",
          "insert into keyed select seq, concat('row-', seq), 'ab' from seq_1_to_5000",
          "create table loose (v varchar(10))", "insert into loose values ('x'), ('y'), (null)"});
  }
  std::string both_args(const std::string& target_db) const {
    return source_args() + " --source-db " + database + " --target-odbc '" + env("TABULON_TEST_MSSQL_ODBC") +
           "' --target-user '" + env("TABULON_TEST_MSSQL_USER") + "' --target-db '" + target_db + "' --quiet";
  }
  std::string passwords() const {
    return password_env() + " TABULON_TARGET_PASSWORD='" + env("TABULON_TEST_MSSQL_PASSWORD") + "'";
  }
  testing::MssqlScratch scratch;
};

TEST_F(LiveCliEndToEnd, MigrateWithVerifyCountsCopiedRowsAndVerifyFindsAChange) {
  std::string error;
  const std::string copy = scratch.create("copy", error);
  ASSERT_FALSE(copy.empty()) << error;
  const CliRun migrated = run_cli("migrate " + both_args(copy) + " --verify", passwords());
  ASSERT_EQ(migrated.status, 0) << migrated.out;
  EXPECT_NE(migrated.out.find("tabulon-cli: 5003 rows copied in "), std::string::npos) << migrated.out;
  EXPECT_NE(migrated.out.find("[keyed] 5000 row(s) on both sides, all equal"), std::string::npos) << migrated.out;

  DbConnection target;
  ASSERT_TRUE(target.open(testing::MssqlServer::connection_string(copy)).ok);
  ASSERT_TRUE(target.run("update [keyed] set [v] = N'changed' where [id] = 77").ok);
  target.close();
  const CliRun verified = run_cli("verify " + both_args(copy), passwords());
  EXPECT_EQ(verified.status, 1) << verified.out;
  EXPECT_NE(verified.out.find("[keyed] 1 row(s) differ"), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find("77"), std::string::npos) << verified.out;

  // A target database that is not there: the server's reason, then the task's line.
  const CliRun missing = run_cli("migrate " + both_args(copy + "_absent"), passwords());
  EXPECT_EQ(missing.status, 1) << missing.out;
  const auto reason = missing.out.find(copy + "_absent");
  const auto line = missing.out.find("Select Target Database [" + copy + "_absent] Error!");
  ASSERT_NE(line, std::string::npos) << missing.out;
  EXPECT_LT(reason, line) << missing.out;
}

}  // namespace
}  // namespace tabulon
