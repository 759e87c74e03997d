// Bad input files: truncated, empty, binary and oversized ".tbl", ".vw" and ".data" files, a
// data file for another table, INI files with garbage lines, a condition that is not SQL. Each
// gives the import's own messages or a clear error, and nothing but the file's own statements
// reaches the target.

#include <gtest/gtest.h>

#include "config/config_file.h"
#include "fault_rig.h"
#include "transfer/conditions.h"
#include "dialects/mysql_dialect.h"
#include "translate/table_translator.h"
#include "support/mariadb_database.h"
#include "support/recording_connection.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using faults::EngineRig;

const std::string kBinary = std::string("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe\x00\x01 create\r\x1a", 23);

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
      {"error text", "RESULT: The operation completed SUCCESSFULLY\n", false, "Import SQL [%s] failure!!!",
       "FAILURE"},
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

TEST(BadDefinitions, WidthsOfMoreDigitsThanAnyServerPrintsTranslateWithoutThrowing) {
  // Found by the table definition fuzz target: the width once went through std::stoll.
  const std::string text = "CREATE TABLE `t` (\n  `a` varchar(" + std::string(200, '9') + ") DEFAULT NULL,\n  `b` char(" +
                           std::string(30, '1') + ") NOT NULL\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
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
