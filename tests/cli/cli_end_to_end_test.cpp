// tabulon-cli as an administrator runs it: the real MariaDB source with the demo database, the
// script target, the exit status and the messages.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "cli_fixture.h"
#include "exit_status.h"
#include "shell/product.h"
#include "support/mssql_database.h"

namespace tabulon {
namespace {

using testing::CliRun;
using testing::run_cli;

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

// --target-script - : the script on stdout is the one a file would hold, byte for byte, and
// stdout carries nothing else; the run's lines go to stderr.
TEST_F(CliEndToEnd, TheScriptOnStdoutIsTheScriptAlone) {
  load_demo();
  const auto script = work / "out.sql";
  const std::string args = "migrate " + source_args() + " --source-db " + database + " --target-db shop_copy";
  const CliRun to_file = run_cli(args + " --target-script '" + script.string() + "'", password_env());
  ASSERT_EQ(to_file.status, 0) << to_file.out;
  const auto messages = work / "stderr.txt";
  const CliRun to_stdout =
      run_cli(args + " --target-script -", password_env(), ("'" + messages.string() + "'").c_str());
  ASSERT_EQ(to_stdout.status, 0) << file_text(messages);
  EXPECT_EQ(to_stdout.out, file_text(script));
  const std::string said = file_text(messages);
  EXPECT_NE(said.find("tabulon-cli: script written to stdout"), std::string::npos) << said;
  EXPECT_NE(said.find("tabulon-cli: SUCCESS"), std::string::npos) << said;
  EXPECT_NE(said.find("Operation completed SUCCESSFULLY!"), std::string::npos) << said;
  // No file named "-" appeared anywhere the run looks.
  EXPECT_FALSE(std::filesystem::exists(work / "-"));
  EXPECT_FALSE(std::filesystem::exists("-"));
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
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_NE(refused.out.find("Source Connection error!"), std::string::npos) << refused.out;
  // A summary that could not be written at the end is refused before the server is tried.
  const CliRun unwritable = run_cli(
      "migrate --source-odbc 'Driver={MariaDB Unicode};Server=127.0.0.1;Port=1;' --source-db x "
      "--target-script /dev/null --summary-json /nonexistent-dir/summary.json --work-dir '" +
      work.string() + "'");
  std::filesystem::remove_all(work);
  EXPECT_EQ(unwritable.status, 2) << unwritable.out;
  EXPECT_NE(unwritable.out.find("the summary file /nonexistent-dir/summary.json cannot be written"), std::string::npos)
      << unwritable.out;
  EXPECT_EQ(unwritable.out.find("Source Connection error!"), std::string::npos) << unwritable.out;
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
  const fs::path dir = fs::temp_directory_path() / ("tabulon-cli-import-" + std::to_string(::getpid()));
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
// compared are not added to it), and verify on its own exits 3 once a value on the target changed.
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
  std::string both_args(const std::string& target_db, bool quiet = true) const {
    return source_args() + " --source-db " + database + " --target-odbc '" + env("TABULON_TEST_MSSQL_ODBC") +
           "' --target-user '" + env("TABULON_TEST_MSSQL_USER") + "' --target-db '" + target_db + "'" +
           (quiet ? " --quiet" : "");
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
  // Without --quiet: the verify's lines of equal tables are shown too.
  const CliRun migrated = run_cli("migrate " + both_args(copy, false) + " --verify", passwords());
  ASSERT_EQ(migrated.status, 0) << migrated.out;
  EXPECT_NE(migrated.out.find("tabulon-cli: 5003 rows copied in "), std::string::npos) << migrated.out;
  EXPECT_NE(migrated.out.find("[keyed] 5000 row(s) on both sides, all equal"), std::string::npos) << migrated.out;

  DbConnection target;
  ASSERT_TRUE(target.open(testing::MssqlServer::connection_string(copy)).ok);
  ASSERT_TRUE(target.run("update [keyed] set [v] = N'changed' where [id] = 77").ok);
  target.close();
  const CliRun verified = run_cli("verify " + both_args(copy), passwords());
  EXPECT_EQ(verified.status, cli::kExitDifferences) << verified.out;
  EXPECT_NE(verified.out.find("[keyed] 1 row(s) differ"), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find("77"), std::string::npos) << verified.out;
}

// migrate makes a target database that is not there, saying so; --no-create-database refuses it
// before the task, leaving the server as it was.
TEST_F(LiveCliEndToEnd, MigrateCreatesAMissingTargetDatabaseUnlessRefused) {
  std::string error;
  const std::string absent = scratch.create("absent", error);  // named for the scratch to drop
  ASSERT_FALSE(absent.empty()) << error;
  DbConnection admin;
  ASSERT_TRUE(admin.open(testing::MssqlServer::connection_string()).ok);
  ASSERT_TRUE(admin.run("drop database " + testing::MssqlServer::quoted(absent)).ok);
  auto exists = [&] {
    const testing::Rows rows = testing::read_rows(
        admin, "select count(*) from sys.databases where name = " + testing::MssqlServer::text_literal(absent));
    return !rows.empty() && rows[0][0] == "1";
  };
  ASSERT_FALSE(exists());

  const CliRun refused = run_cli("migrate " + both_args(absent) + " --no-create-database", passwords());
  EXPECT_EQ(refused.status, cli::kExitFailure) << refused.out;
  EXPECT_NE(refused.out.find("The target database [" + absent + "] does not exist; --no-create-database: not created"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(refused.out.find("TABLE: ["), std::string::npos) << "no task ran\n" << refused.out;
  EXPECT_FALSE(exists());

  const CliRun made = run_cli("migrate " + both_args(absent) + " --verify", passwords());
  ASSERT_EQ(made.status, cli::kExitSuccess) << made.out;
  EXPECT_NE(made.out.find("target database [" + absent + "] created: it did not exist"), std::string::npos) << made.out;
  EXPECT_TRUE(exists());
  EXPECT_TRUE(std::regex_search(made.out, std::regex(R"(\nkeyed +5,000 +0 +0 +[0-9.]+ s +equal\n)"))) << made.out;
  // Once there, it is used as it is, with no line about it.
  const CliRun again = run_cli("migrate " + both_args(absent) + " --table loose", passwords());
  EXPECT_EQ(again.status, cli::kExitFailure) << "the table is there already\n" << again.out;
  EXPECT_EQ(again.out.find("created: it did not exist"), std::string::npos) << again.out;
}

// As cron runs it: no terminal, the passwords in files of the user's own, --quiet and a JSON
// summary; a file others can read, or no password at all, ends the run before a side is reached.
TEST_F(LiveCliEndToEnd, PasswordFilesWithoutATerminalAndQuietOutput) {
  std::string error;
  const std::string copy = scratch.create("files", error);
  ASSERT_FALSE(copy.empty()) << error;
  auto password_file = [&](const std::string& name, const std::string& password, unsigned mode) {
    const auto path = work / name;
    std::ofstream(path) << password << "\n";
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
    return path.string();
  };
  const std::string source_pw = password_file("source.pw", env("TABULON_TEST_MARIADB_PASSWORD"), 0600);
  const std::string target_pw = password_file("target.pw", env("TABULON_TEST_MSSQL_PASSWORD"), 0600);
  const std::string open_pw = password_file("open.pw", env("TABULON_TEST_MSSQL_PASSWORD"), 0644);
  // No password variable reaches the program; stdin is no terminal.
  const std::string no_passwords = "env -u TABULON_SOURCE_PASSWORD -u TABULON_TARGET_PASSWORD";
  const std::string summary = (work / "summary.json").string();
  const std::string args = "migrate " + both_args(copy) + " --source-password-file '" + source_pw +
                           "' --summary-json '" + summary + "' </dev/null";

  const CliRun migrated = run_cli(args, no_passwords + " TABULON_TARGET_PASSWORD_FILE='" + target_pw + "'");
  ASSERT_EQ(migrated.status, cli::kExitSuccess) << migrated.out;
  // --quiet: the summary, none of the progress lines.
  EXPECT_EQ(migrated.out.find("Migrating....."), std::string::npos) << migrated.out;
  EXPECT_EQ(migrated.out.find("Connect Source Database!"), std::string::npos) << migrated.out;
  EXPECT_NE(migrated.out.find("tabulon-cli: SUCCESS"), std::string::npos) << migrated.out;
  const std::string json = file_text(summary);
  EXPECT_NE(json.find("\"format\": \"tabulon-report\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"outcome\": \"SUCCESS\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"name\": \"keyed\""), std::string::npos) << json;
  // The summary is the report's JSON file, byte for byte.
  const auto at = migrated.out.find("JSON report written to ");
  ASSERT_NE(at, std::string::npos) << migrated.out;
  const auto end = migrated.out.find('\n', at);
  EXPECT_EQ(file_text(migrated.out.substr(at + 23, end - at - 23)), json);

  const struct {
    std::string env;
    int status;
    std::string said;
  } refusals[] = {
      {no_passwords + " TABULON_TARGET_PASSWORD_FILE='" + open_pw + "'", cli::kExitBadArguments,
       "the password file " + open_pw + " can be read or changed by other users (mode 0644): chmod 600 " + open_pw +
           " (TABULON_TARGET_PASSWORD_FILE)"},
      {no_passwords, cli::kExitBadArguments,
       "no password for the target login '" + env("TABULON_TEST_MSSQL_USER") + "' and no terminal to ask on"},
  };
  for (const auto& r : refusals) {
    std::filesystem::remove(summary);
    const CliRun refused = run_cli(args, r.env);
    EXPECT_EQ(refused.status, r.status) << refused.out;
    EXPECT_NE(refused.out.find(r.said), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("Connect Source Database!"), std::string::npos) << "no side reached\n" << refused.out;
    const std::string failed = file_text(summary);
    EXPECT_NE(failed.find("\"outcome\": \"FAILURE\""), std::string::npos) << failed;
    EXPECT_NE(failed.find(r.said), std::string::npos) << "the summary names the reason\n" << failed;
  }
  // A password set empty on purpose is sent as one, and the server's refusal is a failure, not a
  // question of arguments.
  const CliRun empty = run_cli(args, no_passwords + " TABULON_TARGET_PASSWORD=");
  EXPECT_EQ(empty.status, cli::kExitFailure) << empty.out;
  EXPECT_NE(empty.out.find("Target Connection error!"), std::string::npos) << empty.out;
}

}  // namespace
}  // namespace tabulon
