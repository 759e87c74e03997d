#include "dialects/mysql_dialect.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "data/connection.h"
#include "support/collecting.h"
#include "support/recording_connection.h"
#include "task/messages.h"

namespace tabulon {
namespace {

using testing::Canned;
using testing::CollectingSink;
using testing::RecordingConnection;
using testing::rows_of;

struct StatementCase {
  const char* what;
  std::function<std::string()> build;
  std::string expected;
};

void PrintTo(const StatementCase& c, std::ostream* os) { *os << c.what; }

class MysqlStatement : public ::testing::TestWithParam<StatementCase> {};

TEST_P(MysqlStatement, IsByteExact) { EXPECT_EQ(GetParam().build(), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Texts, MysqlStatement,
    ::testing::Values(
        StatementCase{"table definition", [] { return mysql::table_definition_query("order"); },
                      "show create table `order`"},
        StatementCase{"table definition backquote", [] { return mysql::table_definition_query("a`b c"); },
                      "show create table `a``b c`"},
        StatementCase{"view definition", [] { return mysql::view_definition_query("v"); }, "show create view `v`"},
        StatementCase{"view definition odd", [] { return mysql::view_definition_query("my `v'"); },
                      "show create view `my ``v'`"},
        StatementCase{"primary key", [] { return mysql::primary_key_query("orders"); },
                      "show indexes from `orders` where Key_name='PRIMARY'"},
        StatementCase{"primary key reserved", [] { return mysql::primary_key_query("order"); },
                      "show indexes from `order` where Key_name='PRIMARY'"},
        StatementCase{"indexes", [] { return mysql::index_query("a b"); },
                      "show indexes from `a b` where Key_name!='PRIMARY'"},
        StatementCase{
            "foreign keys", [] { return mysql::foreign_key_query("shop", "orders"); },
            "SELECT k.CONSTRAINT_NAME,k.TABLE_NAME,k.COLUMN_NAME,k.REFERENCED_TABLE_NAME,"
            "k.REFERENCED_COLUMN_NAME,k.ORDINAL_POSITION,(SELECT r.UPDATE_RULE FROM "
            "INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS r WHERE r.CONSTRAINT_SCHEMA = 'shop' AND r.TABLE_NAME = "
            "'orders' AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME),(SELECT r.DELETE_RULE FROM "
            "INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS r WHERE r.CONSTRAINT_SCHEMA = 'shop' AND r.TABLE_NAME = "
            "'orders' AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME) FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE k WHERE "
            "k.REFERENCED_TABLE_SCHEMA = 'shop' and k.TABLE_SCHEMA = 'shop' and k.TABLE_NAME='orders' AND "
            "k.REFERENCED_TABLE_NAME IS NOT NULL ORDER BY k.CONSTRAINT_NAME, k.ORDINAL_POSITION"},
        StatementCase{"foreign keys quotes", [] { return mysql::foreign_key_query("C:\\x's", "o'r\\"); },
                      "SELECT k.CONSTRAINT_NAME,k.TABLE_NAME,k.COLUMN_NAME,k.REFERENCED_TABLE_NAME,"
                      "k.REFERENCED_COLUMN_NAME,k.ORDINAL_POSITION,(SELECT r.UPDATE_RULE FROM "
                      "INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS r WHERE r.CONSTRAINT_SCHEMA = 'C:\\\\x''s' AND "
                      "r.TABLE_NAME = 'o''r\\\\' AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME),(SELECT r.DELETE_RULE FROM "
                      "INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS r WHERE r.CONSTRAINT_SCHEMA = 'C:\\\\x''s' AND "
                      "r.TABLE_NAME = 'o''r\\\\' AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME) FROM "
                      "INFORMATION_SCHEMA.KEY_COLUMN_USAGE k WHERE k.REFERENCED_TABLE_SCHEMA = 'C:\\\\x''s' and "
                      "k.TABLE_SCHEMA = 'C:\\\\x''s' and k.TABLE_NAME='o''r\\\\' AND k.REFERENCED_TABLE_NAME IS NOT "
                      "NULL ORDER BY k.CONSTRAINT_NAME, k.ORDINAL_POSITION"},
        StatementCase{"column types", [] { return mysql::column_types_query("it's"); },
                      "select COLUMN_NAME,DATA_TYPE,COLUMN_TYPE,CHARACTER_SET_NAME,CHARACTER_MAXIMUM_LENGTH,EXTRA from "
                      "INFORMATION_SCHEMA.COLUMNS where TABLE_SCHEMA=database() and TABLE_NAME='it''s' order by "
                      "ORDINAL_POSITION"},
        StatementCase{"table rows", [] { return mysql::table_rows_query("order", ""); }, "select * from `order`"},
        StatementCase{"table rows condition", [] { return mysql::table_rows_query("t", " where a='x'"); },
                      "select * from `t` where a='x'"},
        StatementCase{"row count", [] { return mysql::row_count_query("order", ""); }, "select count(*) from `order`"},
        StatementCase{"row count condition", [] { return mysql::row_count_query("a`b", "id > 3"); },
                      "select count(*) from `a``b` where id > 3"},
        StatementCase{"literal", [] { return mysql::literal("a'b\\c"); }, "'a''b\\\\c'"}));

class SourceQuery : public ::testing::Test {
 protected:
  QueryResult run(std::string_view statement) {
    return mysql::source_query(messenger, &source, statement, [](const RowReader& row, std::string& result) {
      result += std::string(row.value(0)) + ";";
    });
  }
  std::vector<std::string> shown() const {
    auto texts = sink.texts();
    for (auto& s : texts) s = s.substr(0, s.find(" \r\n"));
    return texts;
  }
  CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
  RecordingConnection source;
};

TEST_F(SourceQuery, HandsEveryRowToTheStep) {
  source.on("show", rows_of({{"a"}, {"b"}}));
  EXPECT_EQ(run("show x").text, "a;b;");
  EXPECT_TRUE(run("show x").ok);
  source.on("show", rows_of({}));
  const QueryResult empty = run("show x");
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.text, "");
  EXPECT_TRUE(sink.texts().empty());
}

struct FailureCase {
  const char* what;
  bool connected;
  Canned answer;
  std::string text;
  std::vector<std::string> shown;
  bool logged;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class SourceQueryFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SourceQueryFailure, GivesItsTextAndReportsAsDescribed) {
  const FailureCase& c = GetParam();
  const auto dir = std::filesystem::temp_directory_path() / ("tabulon-sq-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto log = dir / "x.log";
  std::filesystem::remove(log);
  {
    CollectingSink sink;
    Messenger messenger{&sink, log, testing::fixed_time};
    RecordingConnection source;
    source.open = c.connected;
    source.fallback = c.answer;
    bool stepped = false;
    const QueryResult r = mysql::source_query(messenger, &source, "show indexes from `order`",
                                              [&](const RowReader&, std::string&) { stepped = true; });
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(stepped);
    EXPECT_EQ(r.text, c.text);
    auto texts = sink.texts();
    for (auto& s : texts) s = s.substr(0, s.find(" \r\n"));
    EXPECT_EQ(texts, c.shown);
    if (!c.shown.empty()) {
      EXPECT_FALSE(sink.lines()[0].coloured);
    }
  }
  EXPECT_EQ(std::filesystem::exists(log), c.logged);
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceQueryFailure,
    ::testing::Values(
        FailureCase{"not connected", false, Canned{}, "No Connection!", {"No Connection!"}, false},
        FailureCase{"rejected",
                    true,
                    Canned{false, false, "You have an error in your SQL syntax", {}, {}, false},
                    "FALSE",
                    {"You have an error in your SQL syntax"},
                    true},
        FailureCase{"no rowset",
                    true,
                    Canned{true, true, {}, {}, {}, false},
                    "RESULT: The operation completed SUCCESSFULLY",
                    {"RESULT: The operation completed SUCCESSFULLY"},
                    false},
        FailureCase{
            "columns unreadable", true, Canned{true, false, "no columns", {}, {}, true}, "no columns", {}, false}));

TEST(SingleValueQuery, GivesTheFirstValueOrAnUnreportedFailure) {
  CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
  RecordingConnection source;
  source.on("count", rows_of({{"42", "x"}}));
  source.on("join", rows_of({{"a"}, {"b"}}));
  source.on("bad", Canned{false, false, "Unknown column 'q'", {}, {}, false});
  const QueryResult count = mysql::single_value_query(messenger, &source, mysql::row_count_query("t", ""));
  EXPECT_TRUE(count.ok);
  EXPECT_EQ(count.text, "42");
  EXPECT_EQ(mysql::single_value_query(messenger, &source, "join").text,
            "a\xE2\x80\x96"
            "b");
  const QueryResult bad = mysql::single_value_query(messenger, &source, "bad");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.text, "Unknown column 'q'");
  EXPECT_TRUE(sink.texts().empty());
  const QueryResult none = mysql::single_value_query(messenger, nullptr, "count");
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.text, "No Connection!");
  EXPECT_EQ(sink.texts().size(), 1u);
}

}  // namespace
}  // namespace tabulon
