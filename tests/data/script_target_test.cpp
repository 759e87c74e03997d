// The script target: the file it writes, how it answers, and how it fails.

#include "data/script_target.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data/statements.h"
#include "support/collecting.h"
#include "task/messages.h"

namespace tabulon {
namespace {

constexpr std::string_view kHead =
    "\xEF\xBB\xBF"
    "SET QUOTED_IDENTIFIER ON\nGO\n";

std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ScriptTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = std::filesystem::temp_directory_path() /
           ("tabulon_script_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sql");
  }
  void TearDown() override { std::filesystem::remove(path); }

  std::filesystem::path path;
  testing::CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
};

TEST_F(ScriptTargetTest, EachStatementFollowedByALineGo) {
  std::ofstream(path) << "an older script\n";
  ScriptTarget script(path);
  ASSERT_TRUE(script.is_open()) << script.error();
  EXPECT_TRUE(execute_statement(messenger, &script, "use \"shop\";", 1));
  EXPECT_TRUE(execute_statement(messenger, &script, "create table [people](\n[id] int not null\n)\n", 1));
  EXPECT_TRUE(execute_statement(messenger, &script, "insert into [people] values (5,N'O''Brien 😀',NULL)\n", 0));
  EXPECT_TRUE(execute_statement(messenger, &script, "", 0));
  ASSERT_TRUE(script.close()) << script.error();
  EXPECT_EQ(file_text(path), std::string(kHead) +
                                 "use \"shop\";\nGO\n"
                                 "create table [people](\n[id] int not null\n)\nGO\n"
                                 "insert into [people] values (5,N'O''Brien 😀',NULL)\nGO\n");
  // Answered as a statement that returns no rows.
  EXPECT_EQ(sink.texts(), (std::vector<std::string>{"RESULT: The operation completed SUCCESSFULLY",
                                                    "RESULT: The operation completed SUCCESSFULLY"}));
  EXPECT_FALSE(script.is_open());
}

TEST_F(ScriptTargetTest, AnswersAsAServerWithoutCatalogsOrData) {
  ScriptTarget script(path);
  EXPECT_EQ(script.dbms_name(), "Script File");
  EXPECT_EQ(script.dbms_version(), path.string());
  EXPECT_EQ(script.data_source_name(), path.string());
  EXPECT_EQ(script.current_catalog(), "");
  EXPECT_TRUE(script.run("use [sales]]db];").ok);
  EXPECT_EQ(script.current_catalog(), "sales]db");
  const Listing<std::string> catalogs = script.catalogs();
  EXPECT_TRUE(catalogs.ok && catalogs.rows.empty());
  const Listing<TableEntry> tables = script.tables("TABLE");
  EXPECT_TRUE(tables.ok && tables.rows.empty());
  EXPECT_TRUE(script.columns("t").ok && script.indexes("t").ok);
  EXPECT_EQ(script.open_reader("select 1").status, ReaderOutcome::Status::NoRowset);
  EXPECT_EQ(value_list_query(messenger, &script, "select @@version", 0), kResultSuccess);
  script.close();
  EXPECT_EQ(file_text(path), std::string(kHead) + "use [sales]]db];\nGO\n") << "queries are not written";
}

TEST_F(ScriptTargetTest, AStatementThatGoWouldSplitIsRefused) {
  ScriptTarget script(path);
  const ExecOutcome o = script.run("insert into [t] values (N'first\ngo\nsecond')\n");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, "The statement holds a line \"GO\", which would split it in the script file");
  EXPECT_TRUE(script.run("insert into [t] values (N'go on\ngoto\n go2')\n").ok);
  script.close();
  EXPECT_EQ(file_text(path), std::string(kHead) + "insert into [t] values (N'go on\ngoto\n go2')\nGO\n");
}

TEST_F(ScriptTargetTest, UnwritablePathIsAClosedConnection) {
  ScriptTarget script("/nonexistent-dir/out.sql");
  EXPECT_FALSE(script.is_open());
  EXPECT_EQ(script.error(), "Cannot create the script file /nonexistent-dir/out.sql: No such file or directory");
  const ExecOutcome o = script.run("select 1");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, script.error());
  EXPECT_FALSE(execute_statement(messenger, &script, "select 1", 0));
  EXPECT_EQ(sink.texts(), (std::vector<std::string>{"No Connection!"}));
}

TEST_F(ScriptTargetTest, FullDiskFailsTheStatementThatDidNotFit) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScriptTarget script("/dev/full");
  EXPECT_EQ(script.error(), "Cannot write the script file /dev/full: No space left on device");
  const ExecOutcome o = script.run("create table [t] ([id] int)");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, "Cannot write the script file /dev/full: No space left on device");
  EXPECT_FALSE(execute_statement(messenger, &script, "create table [t] ([id] int)", 1));
  EXPECT_EQ(sink.texts(),
            (std::vector<std::string>{"Cannot write the script file /dev/full: No space left on device"}));
  EXPECT_EQ(sink.lines()[0].text_colour, kOrange);
  EXPECT_FALSE(script.close());
}

struct UseCase {
  const char* statement;
  std::optional<std::string> database;
};

TEST(UsedDatabase, ReadsTheThreeQuotings) {
  const UseCase cases[] = {
      {"use \"shop\";", "shop"},
      {"USE \"a \"\"b\"\"\" ; ", "a \"b\""},
      {"use [x]]y]", "x]y"},
      {"  use plain\n", "plain"},
      {"use[db];", "db"},
      {"user_table", std::nullopt},
      {"use \"unterminated", std::nullopt},
      {"use a; drop table t", std::nullopt},
      {"insert into t values (1)", std::nullopt},
  };
  for (const UseCase& c : cases) EXPECT_EQ(used_database(c.statement), c.database) << c.statement;
}

}  // namespace
}  // namespace tabulon
