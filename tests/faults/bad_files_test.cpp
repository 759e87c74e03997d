// Bad input files: truncated, empty, binary and oversized ".tbl", ".vw" and ".data" files, a
// data file for another table, INI files with garbage lines, a condition that is not SQL, and a
// directory, FIFO or device where the config file or Condition.cfg should be. Each gives the
// import's own messages or a clear error, and nothing but the file's own statements reaches the
// target. A config file holding a password in clear is kept from other users.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "data/config_file.h"
#include "data/odbc_connection.h"
#include "dialects/mysql_dialect.h"
#include "fault_rig.h"
#include "support/mariadb_database.h"
#include "support/mssql_database.h"
#include "support/recording_connection.h"
#include "transfer/conditions.h"
#include "translate/table_translator.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using faults::EngineRig;

const std::string kBinary = std::string(
    "\x7f"
    "ELF\x02\x01\x01\0\0\0\xff\xfe\x00\x01 create\r\x1a",
    23);

// A target that runs "use" and rejects everything else, as a server rejects broken scripts.
void reject_all_but_use(testing::RecordingConnection& target) {
  testing::Canned rejected;
  rejected.ok = false;
  rejected.error = "Incorrect syntax near 'int'.";
  target.on("", rejected);
  target.on("use \"", testing::Canned{});
}

class BadFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir = faults::test_directory("tabulon-faults-"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

TEST_F(BadFiles, ScriptFilesRunAsTheyAreOrAreRefusedWithTheImportsMessages) {
  struct Case {
    const char* name;
    std::string text;
    bool sent;          // the file's text is the one statement after "use"
    const char* said;   // the line that tells the outcome, %s the file's path
    const char* state;  // the task's outcome
  };
  const std::string big = "create table [t](\n" + std::string(20 * 1024 * 1024, ' ') + "[id] int\n)\n";
  const std::vector<Case> cases = {
      {"empty", "", false, "Empty SQL file [%s].", "SUCCESS"},
      {"truncated", "create table [t](\n[id] int,\n[na", true, "Import SQL [%s] failure!!!", "FAILURE"},
      {"binary", kBinary, true, "Import SQL [%s] failure!!!", "FAILURE"},
      {"oversized", big, true, "Import SQL [%s] failure!!!", "FAILURE"},
      {"error text", "RESULT: The operation completed SUCCESSFULLY\n", false, "Import SQL [%s] failure!!!", "FAILURE"},
  };
  for (const char* suffix : {".tbl", ".vw"}) {
    const bool tables = std::string_view(suffix) == ".tbl";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + suffix);
      const fs::path backup = dir / (c.name + std::string(suffix));
      const fs::path where = backup / (tables ? "TABLES" : "VIEWS");
      fs::create_directories(where);
      const fs::path file = where / (std::string("t") + suffix);
      faults::write_file(file, c.text);
      testing::RecordingConnection target;
      reject_all_but_use(target);
      EngineRig rig(backup / "program", nullptr, &target);
      const auto id = rig.add(faults::import_task(TaskKind::ImportDatabase, "restore", backup.string()));
      ASSERT_TRUE(rig.run_all()) << rig.output();
      EXPECT_EQ(rig.state_of(id), c.state) << rig.tail();
      EXPECT_TRUE(rig.said(strprintf(c.said, file.string().c_str()))) << rig.tail();
      ASSERT_FALSE(target.statements.empty());
      EXPECT_EQ(target.statements.front(), "use \"restore\";");
      if (c.sent) {
        ASSERT_EQ(target.statements.size(), 2u);
        EXPECT_TRUE(target.statements[1] == c.text) << "the file's text was not sent unchanged";
      } else {
        EXPECT_EQ(target.statements.size(), 1u) << ::testing::PrintToString(target.statements);
      }
    }
  }
}

TEST_F(BadFiles, DataFilesRunOnlyTheirOwnCheckedLines) {
  const std::string long_value(2 * 1024 * 1024, 'v');
  const std::string long_line = "insert into [t] values (N'" + long_value + "');";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> sent;  // after "use"
    std::vector<std::string> said;
    const char* state;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}, {"DATA: [0]/[0] Records Imported..... "}, "SUCCESS"},
      {"truncated",
       "insert into [t] values (1,N'a');\r\ninsert into [t] values (2,N'b",
       {"insert into [t] values (1,N'a');\n"},
       {"Error Data Line [2].", "DATA: [1]/[1] Records Imported..... "},
       "FAILURE"},
      {"binary", kBinary + "\n" + kBinary, {}, {"Error Data Line [1].", "Error Data Line [2]."}, "FAILURE"},
      {"oversized line", long_line + "\r\n", {long_line + "\n"}, {"DATA: [1]/[1] Records Imported..... "}, "SUCCESS"},
      {"another table's file",
       "insert into [other] values (1);\r\ninsert into other values (2);\r\n",
       {},
       {"Error Data Line [1].", "Error Data Line [2].", "DATA: [0]/[0] Records Imported..... "},
       "FAILURE"},
      {"a statement of its own",
       "insert into [t] values (1);\r\ndrop table [y];\r\n--insert into [t] values (2);\r\n",
       {"insert into [t] values (1);\n"},
       {"Error Data Line [2].", "Error Data Line [3]."},
       "FAILURE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path where = dir / c.name;
    fs::create_directories(where);
    faults::write_file(where / "t.data", c.text);
    testing::RecordingConnection target;
    EngineRig rig(where / "program", nullptr, &target);
    const auto id =
        rig.add(faults::import_task(TaskKind::ImportTableData, "restore", (where / "t.data").string(), "t"));
    ASSERT_TRUE(rig.run_all()) << rig.output();
    EXPECT_EQ(rig.state_of(id), c.state) << rig.tail();
    for (const std::string& s : c.said) EXPECT_TRUE(rig.said(s)) << s << "\n" << rig.tail();
    ASSERT_FALSE(target.statements.empty());
    const std::vector<std::string> sent(target.statements.begin() + 1, target.statements.end());
    EXPECT_TRUE(sent == c.sent) << sent.size() << " statements sent";
  }
}

TEST_F(BadFiles, GarbageLinesInIniFilesLeaveTheGoodValuesReadable) {
  const std::string garbage = "this is no ini line\n=\n[\n[]\n==x==\n" + kBinary + "\n;comment\n[unclosed\n";
  faults::write_file(dir / "Condition.cfg", garbage + "[shop]\norders=id > 100 and note = 'a=b'\n" + garbage);
  EXPECT_EQ(ConditionFile(dir / "Condition.cfg").read("shop", "orders"), "id > 100 and note = 'a=b'");

  // A condition written into such a file keeps the others.
  faults::write_file(dir / "Condition.cfg", garbage + "[shop]\norders=id > 100\n" + garbage + "[shop2]\nlines=1=1\n");
  ASSERT_TRUE(ConditionFile(dir / "Condition.cfg").write("shop", "people", "age > 3"));
  EXPECT_EQ(ConditionFile(dir / "Condition.cfg").read("shop", "orders"), "id > 100");
  EXPECT_EQ(ConditionFile(dir / "Condition.cfg").read("shop2", "lines"), "1=1");
  EXPECT_EQ(ConditionFile(dir / "Condition.cfg").read("shop", "people"), "age > 3");

  faults::write_file(dir / "cfg", "no ini line\n==x==\n;comment\n[SourceDB]\nSourceName=db1:3306\nUserID=admin\n");
  const auto values = ConfigFile(dir / "cfg").read();
  ASSERT_TRUE(values);
  EXPECT_EQ(values->source.source_name, "db1:3306");
  EXPECT_EQ(values->source.user_id, "admin");

  // Nothing but garbage, or nothing at all: empty values, never a crash.
  for (const std::string& text : {garbage, kBinary, std::string()}) {
    faults::write_file(dir / "cfg", text);
    const auto v = ConfigFile(dir / "cfg").read();
    if (v) {
      EXPECT_TRUE(v->source.source_name.empty());
    }
    faults::write_file(dir / "Condition.cfg", text);
    EXPECT_EQ(ConditionFile(dir / "Condition.cfg").read("shop", "orders"), "");
  }
}

// What stands where a file should be.
enum class NotAFile { Directory, Fifo };

void put(NotAFile what, const fs::path& where) {
  if (what == NotAFile::Directory)
    fs::create_directories(where / "inside");
  else
    ASSERT_EQ(::mkfifo(where.c_str(), 0644), 0) << where;
}

#ifdef TABULON_CLI_PATH
// No server is needed: the files are checked before either side is reached. The source named is
// one no server listens on, so reaching it could only fail.
TEST_F(BadFiles, TabulonCliRefusesAConfigOrConditionsFileThatIsNoRegularFileBeforeReachingASide) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& work)> prepare;  // the path that is refused
    bool named_config;  // given as --config, rather than Condition.cfg in the work directory
    const char* file;   // "config" or "conditions"
    std::string reason;
  };
  auto not_a_file = [](NotAFile what, const char* name) {
    return [what, name](const fs::path& work) {
      put(what, work / name);
      return work / name;
    };
  };
  const std::vector<Case> cases = {
      {"--config a directory", not_a_file(NotAFile::Directory, "cfg"), true, "config", "it is a directory"},
      {"--config a FIFO", not_a_file(NotAFile::Fifo, "cfg"), true, "config", "it is a FIFO"},
      {"--config a device", [](const fs::path&) { return fs::path("/dev/null"); }, true, "config", "it is a device"},
      {"Condition.cfg a directory", not_a_file(NotAFile::Directory, "Condition.cfg"), false, "conditions",
       "it is a directory"},
      {"Condition.cfg a FIFO", not_a_file(NotAFile::Fifo, "Condition.cfg"), false, "conditions", "it is a FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path work = dir / c.name;
    fs::create_directories(work);
    const fs::path bad = c.prepare(work);
    const fs::path script = work / "out.sql";
    std::vector<std::string> args = {"migrate",         "--source-db",   "shop",       "--target-db", "copy",
                                     "--target-script", script.string(), "--work-dir", work.string()};
    if (c.named_config) {
      args.insert(args.end(), {"--config", bad.string()});
    } else {
      args.insert(args.end(), {"--source-odbc", "Driver={MariaDB Unicode};Server=127.0.0.1;Port=1;"});
    }
    const faults::CliRun r = faults::run_cli(args, std::chrono::seconds(20));
    ASSERT_FALSE(r.timed_out) << "tabulon-cli waited on the file\n" << r.output;
    EXPECT_FALSE(r.signalled) << r.output;
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.count("The " + std::string(c.file) + " file [" + bad.string() + "] cannot be read: " + c.reason + "."),
              1u)
        << r.output;
    EXPECT_FALSE(fs::exists(script)) << "the target script was begun";
  }
}
#endif

// The migration checks Condition.cfg before it creates anything: a directory there once aborted
// the program after the first table had been created, empty, on the target.
class LiveBadConditionsFile : public testing::MariaDbDatabase {};

TEST_F(LiveBadConditionsFile, ADirectoryInItsPlaceFailsTheMigrationBeforeAnythingIsCreated) {
  TABULON_REQUIRE_MSSQL();
  exec({"create table t (id int primary key)", "insert into t values (1), (2)"});
  testing::MssqlScratch scratch;
  std::string error;
  const std::string target_database = scratch.create("", error);
  ASSERT_FALSE(target_database.empty()) << error;
  DbConnection target;
  ASSERT_TRUE(target.open(testing::MssqlServer::connection_string(target_database)).ok);
  const fs::path work = faults::test_directory("tabulon-faults-");
  EngineRig rig(work, &db, &target);
  put(NotAFile::Directory, rig.env.condition_file);
  const auto id = rig.add(faults::migrate_task(TaskKind::MigrateTables, database, target_database));
  ASSERT_TRUE(rig.run_all(std::chrono::seconds(60))) << rig.output();
  EXPECT_EQ(rig.state_of(id), "FAILURE") << rig.tail();
  EXPECT_TRUE(rig.said_error_containing("The conditions file [" + rig.env.condition_file.string() +
                                        "] cannot be read: it is a directory."))
      << rig.tail();
  EXPECT_EQ(testing::list(testing::read_rows(target, "select count(*) from information_schema.tables")), "0\n");
  rig.scheduler.reset();
  target.close();
  fs::remove_all(work);
}

#ifdef TABULON_CLI_PATH
TEST_F(LiveBadConditionsFile, ADirectoryInItsPlaceStopsTabulonCliBeforeTheScriptTargetIsBegun) {
  exec({"create table t (id int primary key)", "insert into t values (1), (2)"});
  const fs::path work = faults::test_directory("tabulon-faults-");
  put(NotAFile::Directory, work / "Condition.cfg");
  const fs::path script = work / "out.sql";
  const faults::CliRun r =
      faults::run_cli({"migrate", "--source-odbc", env("TABULON_TEST_ODBC"), "--source-db", database, "--target-db",
                       "copy", "--target-script", script.string(), "--work-dir", work.string()});
  ASSERT_FALSE(r.timed_out) << r.output;
  EXPECT_FALSE(r.signalled) << r.output;
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(
      r.count("The conditions file [" + (work / "Condition.cfg").string() + "] cannot be read: it is a directory."), 1u)
      << r.output;
  EXPECT_FALSE(fs::exists(script) && faults::file_text(script).find("create table") != std::string::npos)
      << faults::file_text(script);
  fs::remove_all(work);
}
#endif

// A config file that holds a password in clear is the password's only protection: it is written
// for its owner alone, and one that others can read is pointed out. Other files keep the umask.
class ConfigFileSecrets : public BadFiles {
 protected:
  void SetUp() override {
    BadFiles::SetUp();
    old_umask = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask);
    BadFiles::TearDown();
  }
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  mode_t old_umask = 0;
};

TEST_F(ConfigFileSecrets, AFileWithAPasswordInClearIsWrittenForItsOwnerAlone) {
  struct Case {
    const char* name;
    std::string before;  // the file's text beforehand; empty: no file
    unsigned before_mode;
    std::string password;  // the value written under SourceDB/PassWord; empty: the write touches Public alone
    unsigned mode;         // afterwards
  };
  const std::string older = "[Public]\nConfig=true\n[TargetDB]\nUserID=sa\nPassWord=Secret-1\n";
  const std::vector<Case> cases = {
      {"new file, password in clear", "", 0, "Secret-1", 0600},
      {"new file, keyring marker", "", 0, std::string(kKeyringMarker), 0644},
      {"older 0644 file with a password, another key written", older, 0644, "", 0600},
      {"0644 file without a password", "[Public]\nConfig=true\n", 0644, "", 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path cfg = dir / "migrator.MySQL.MSSQL.cfg";
    fs::remove(cfg);
    if (!c.before.empty()) {
      faults::write_file(cfg, c.before);
      fs::permissions(cfg, static_cast<fs::perms>(c.before_mode));
    }
    const ConfigFile file(cfg);
    std::string error;
    if (c.password.empty()) {
      ASSERT_TRUE(file.write_value("Public", "Tips", "true", &error)) << error;
    } else {
      ASSERT_TRUE(file.write_side("SourceDB", SideConfig{"MSDASQL", "db1", "admin", c.password, "shop"}, &error))
          << error;
    }
    EXPECT_EQ(mode_of(cfg), c.mode) << std::oct << mode_of(cfg);
    const auto values = file.read();
    ASSERT_TRUE(values);
    EXPECT_EQ(values->source.password_value, c.password);
  }
}

TEST_F(ConfigFileSecrets, AFileWithAPasswordThatOthersCanReadIsPointedOut) {
  struct Case {
    unsigned mode;
    const char* password;
    bool warned;
  };
  const Case cases[] = {
      {0644, "Secret-1", true},  {0640, "Secret-1", true},   {0604, "Secret-1", true},
      {0600, "Secret-1", false}, {0644, "{keyring}", false}, {0644, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.password);
    const fs::path cfg = dir / "migrator.MySQL.MSSQL.cfg";
    faults::write_file(cfg,
                       std::string("[Public]\nConfig=true\n[SourceDB]\nProvider=TCP/IP:Port\nSourceName=127.0.0.1:1"
                                   "\nUserID=admin\nPassWord=") +
                           c.password + "\nCatalogName=shop\n");
    fs::permissions(cfg, static_cast<fs::perms>(c.mode));
    const std::string warning =
        "The config file [" + cfg.string() + "] holds a password that other users can read: chmod 600 " + cfg.string();
    std::string error, said;
    ASSERT_TRUE(ConfigFile(cfg).read(&error, &said)) << error;
    EXPECT_EQ(said, c.warned ? warning : "");
#ifdef TABULON_CLI_PATH
    // tabulon-cli reading it for a side says so once, whatever comes of the connection.
    const faults::CliRun r =
        faults::run_cli({"migrate", "--config", cfg.string(), "--source-db", "shop", "--target-db", "copy",
                         "--target-script", (dir / "out.sql").string(), "--work-dir", dir.string()},
                        std::chrono::seconds(30));
    ASSERT_FALSE(r.timed_out) << r.output;
    EXPECT_EQ(r.count(warning), c.warned ? 1u : 0u) << r.output;
    EXPECT_EQ(r.count("chmod"), c.warned ? 1u : 0u) << r.output;
#endif
  }
}

TEST(BadDefinitions, WidthsOfMoreDigitsThanAnyServerPrintsTranslateWithoutThrowing) {
  // Found by the table definition fuzz target: the width once went through std::stoll.
  const std::string text = "CREATE TABLE `t` (\n  `a` varchar(" + std::string(200, '9') +
                           ") DEFAULT NULL,\n  `b` char(" + std::string(30, '1') +
                           ") NOT NULL\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
  const std::string sql = translate_table_definition(text);
  EXPECT_NE(sql.find("[a] nvarchar(max) default null"), std::string::npos) << sql;
  EXPECT_NE(sql.find("[b] nvarchar(max)"), std::string::npos) << sql;
}

TEST(BadConditionTexts, OnlyASeparatorOutsideLiteralsNamesAndCommentsIsRefused) {
  struct Case {
    const char* condition;
    bool refused;
  };
  const Case cases[] = {
      {"id > 5", false},
      {"id > 5;", false},
      {"id > 5 ; ", false},
      {"note = 'a;b'", false},
      {"note = 'it''s; \\' ; x'", false},
      {"`a;b` = 1", false},
      {"\"a;b\" = note", false},
      {"id > 5 -- ; drop", false},
      {"id > 5 # ; drop", false},
      {"id > 5 /* ; drop */", false},
      {"1=1; drop table y", true},
      {"id > 5;-- x\n; select 1", true},
      {"id > 5 --; drop", true},  // "--" without a blank after it is no comment in MySQL
      {"note = 'a' ; select 'b;'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    EXPECT_EQ(mysql::holds_statement_separator(c.condition), c.refused);
    const std::string rows = mysql::table_rows_query("t", std::string(" where ") + c.condition);
    const std::string count = mysql::row_count_query("t", c.condition);
    if (c.refused) {
      EXPECT_EQ(rows, "select * from `t` where `The condition holds a statement separator and is not run`");
      EXPECT_EQ(count, "select count(*) from `t` where `The condition holds a statement separator and is not run`");
      Messenger quiet(nullptr, {});
      const ConditionTest test = test_condition(quiet, nullptr, "t", c.condition);
      EXPECT_FALSE(test.ok);
      EXPECT_EQ(test.result_text,
                "Test failed!\r\n  Because:  the condition holds a statement separator (;): it must be one WHERE "
                "expression");
    } else {
      EXPECT_EQ(rows, std::string("select * from `t` where ") + c.condition);
    }
  }
}

class BadConditions : public testing::MariaDbDatabase {
 protected:
  // Every condition that is not one WHERE expression is refused, naming it, and one that the
  // server cannot read fails the select, with the provider's text; neither sends a row.
  void migrate_with_bad_conditions() {
    const std::pair<std::string, std::string> cases[] = {
        {"1=1; drop table y", "The migration condition [1=1; drop table y] of table [t] holds a statement separator"},
        {"id > 'unterminated", "The migration condition [id > 'unterminated] of table [t] holds a literal"},
        {"]]] garbage ((", "The migration condition []]] garbage ((] of table [t] leaves a parenthesis open"},
        {"1=1 union select 1; delete from y", "holds a statement separator (;)"},
        {"1=1 union select 1", "[ma-"},
        {"idd > 1", "[ma-"},
    };
    for (const auto& [condition, said] : cases) {
      SCOPED_TRACE(condition);
      const fs::path dir = faults::test_directory("tabulon-faults-");
      testing::RecordingConnection target;
      EngineRig rig(dir, &db, &target);
      ASSERT_TRUE(ConditionFile(rig.env.condition_file).write(database, "t", condition));
      const auto id = rig.add(faults::migrate_task(TaskKind::MigrateTable, database, "copy", "t"));
      // A separator once reached the source driver, which then held the connection locked for
      // every other thread: the next task waited forever.
      ASSERT_TRUE(rig.run_all(std::chrono::seconds(30))) << rig.output();
      EXPECT_EQ(rig.state_of(id), "FAILURE") << rig.tail();
      EXPECT_TRUE(rig.said_containing(said)) << rig.tail();
      for (const std::string& s : target.statements) EXPECT_EQ(s.find("insert into"), std::string::npos) << s;
      fs::remove_all(dir);
    }
    {
      const ReaderOutcome y = db.open_reader("select count(*) from y");
      ASSERT_EQ(y.status, ReaderOutcome::Status::Rows) << y.error;
    }
    ReaderOutcome t = db.open_reader("select count(*) from t");
    ASSERT_EQ(t.status, ReaderOutcome::Status::Rows) << t.error;
    ASSERT_TRUE(t.reader->next());
    EXPECT_EQ(t.reader->value(0), "3");
  }
};

TEST_F(BadConditions, AConditionThatIsNotSqlFailsTheSelectAndRunsNothingElse) {
  exec({"create table t (id int)", "insert into t values (1), (2), (3)", "create table y (id int)"});
  migrate_with_bad_conditions();
}

// A table with a key is read in key-ordered chunks, whose selects put the condition in
// parentheses: the separator still reaches the driver there. Enabled once the chunked read
// refuses such a condition as the one select does.
TEST_F(BadConditions, AConditionThatIsNotSqlFailsTheChunkedSelectToo) {
  exec({"create table t (id int primary key)", "insert into t values (1), (2), (3)", "create table y (id int)"});
  migrate_with_bad_conditions();
}

}  // namespace
}  // namespace tabulon
