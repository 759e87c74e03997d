// Migration conditions against the real MariaDB under each sql_mode that changes how quotes
// read: a condition that the session would take for more than one WHERE expression is refused
// before it is sent, and one that it reads as one expression is counted as the user wrote it.

#include <gtest/gtest.h>

#include <string>

#include "support/mariadb_database.h"
#include "task/messages.h"
#include "transfer/conditions.h"

namespace tabulon {
namespace {

struct ModeCase {
  const char* what;
  std::string sql_mode;
  std::string condition;
  std::string refused;  // the reason given; empty: sent
  std::string count;    // the count of a condition that is sent; empty: the server refuses it
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.what; }

const std::string kNoEscapes = "NO_BACKSLASH_ESCAPES";
const std::string kAnsiQuotes = "ANSI_QUOTES";
const std::string kBoth = "NO_BACKSLASH_ESCAPES,ANSI_QUOTES";
const std::string kSeparator = "holds a statement separator (;)";
const std::string kComment = "holds a comment";
const std::string kUnterminated = "holds a literal or quoted name that does not end";
// The literal hides the separator from a reading with backslash escapes.
const std::string kEscapedSeparator = "id < 0 OR '\\' = '\\' ;DROP TABLE victim; -- '";
const std::string kEscapedNameSeparator = "id < 0 OR \"\\\" = 1 ;DROP TABLE victim; -- \"";

class ConditionUnderSqlMode : public testing::MariaDbDatabase, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ConditionUnderSqlMode, IsRefusedOrCountedAsTheSessionReadsIt) {
  const ModeCase& c = GetParam();
  exec({"create table t (id int primary key, note varchar(20), `\\` int)",
        "insert into t values (1, 'it''s', 1), (2, 'a\\\\b', 1), (3, 'x;y', 1)", "create table victim (id int)",
        "set session sql_mode = '" + c.sql_mode + "'"});
  const SourceQuoting quoting = source_quoting(&db);
  EXPECT_TRUE(quoting.known);
  EXPECT_EQ(condition_fault(c.condition, quoting), c.refused);

  Messenger quiet(nullptr, {});
  const ConditionTest test = test_condition(quiet, &db, "t", c.condition);
  if (!c.refused.empty()) {
    EXPECT_FALSE(test.ok);
    EXPECT_EQ(test.result_text,
              "Test failed!\r\n  Because:  the condition " + c.refused + ": it must be one WHERE expression");
  } else if (!c.count.empty()) {
    EXPECT_TRUE(test.ok) << test.result_text;
    EXPECT_EQ(test.value, c.count);
  } else {
    EXPECT_FALSE(test.ok);
    EXPECT_NE(test.result_text.find("[ma-"), std::string::npos) << test.result_text;
  }
  const ReaderOutcome victim = db.open_reader("select count(*) from victim");
  EXPECT_EQ(victim.status, ReaderOutcome::Status::Rows) << "the second statement ran: " << victim.error;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ConditionUnderSqlMode,
    ::testing::Values(
        // The backslash escapes the quote, so the separator stays inside a literal; the server
        // then finds the stray backslash.
        ModeCase{"escaped quote hides a separator, escapes on", "", kEscapedSeparator, "", ""},
        ModeCase{"escaped quote hides a separator, no escapes", kNoEscapes, kEscapedSeparator, kSeparator, ""},
        ModeCase{"escaped quote hides a separator, both modes", kBoth, kEscapedSeparator, kSeparator, ""},
        ModeCase{"an escaped quote, escapes on", "", "note = 'it\\'s'", "", "1"},
        ModeCase{"an escaped quote, no escapes", kNoEscapes, "note = 'it\\'s'", kUnterminated, ""},
        ModeCase{"a doubled quote, no escapes", kNoEscapes, "note = 'it''s'", "", "1"},
        ModeCase{"a backslash as itself, no escapes", kNoEscapes, "note = 'a\\b'", "", "1"},
        ModeCase{"a doubled backslash, escapes on", "", "note = 'a\\\\b'", "", "1"},
        // Double quotes: a string with escapes by default, a name without them under ANSI_QUOTES.
        ModeCase{"double quotes hide a separator, escapes on", "", kEscapedNameSeparator, "", "0"},
        ModeCase{"double quotes hide a separator, ANSI quotes", kAnsiQuotes, kEscapedNameSeparator, kSeparator, ""},
        ModeCase{"a separator in a double-quoted text", "", "note = \"x;y\"", "", "1"},
        ModeCase{"a separator in a double-quoted name", kAnsiQuotes, "\"note\" = 'x;y'", "", "1"},
        ModeCase{"a double-quoted name that does not end", kAnsiQuotes, "\"note = 'x'", kUnterminated, ""},
        ModeCase{"a plain separator", kAnsiQuotes, "id > 1; drop table victim", kSeparator, ""},
        ModeCase{"a line comment", "", "id > 1 -- and id < 3", kComment, ""},
        ModeCase{"a hash comment", kNoEscapes, "id > 1 # and id < 3", kComment, ""},
        ModeCase{"a block comment", kAnsiQuotes, "id > 1 /* and id < 3 */", kComment, ""},
        ModeCase{"a version comment", "", "id > 1 /*!99999 or 1=1 */", kComment, ""},
        ModeCase{"a comment that does not end", kBoth, "id > 1 /* and", kComment, ""},
        ModeCase{"a closing parenthesis of its own", "", "1=1) OR (1=1", "closes a parenthesis that it did not open",
                 ""},
        ModeCase{"a hexadecimal literal of other characters", kNoEscapes, "note = x'4g'",
                 "holds a hexadecimal or bit literal of other characters than its digits", ""},
        ModeCase{"an open parenthesis", kNoEscapes, "(id > 1", "leaves a parenthesis open", ""},
        // In parentheses a trailing union no longer adds a query; order by and limit stay.
        ModeCase{"a union", "", "id > 1 union select 5", "", ""},
        ModeCase{"an order and a limit", "", "id > 1 order by id desc limit 1", "", "2"},
        ModeCase{"minus minus is no comment", kBoth, "id--1 > 2", "", "2"}));

}  // namespace
}  // namespace tabulon
