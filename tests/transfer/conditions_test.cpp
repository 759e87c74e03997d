// The conditions file and the row-count test of a condition.

#include "transfer/conditions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dialects/mysql_dialect.h"
#include "support/collecting.h"
#include "support/recording_connection.h"
#include "task/messages.h"

namespace tabulon {
namespace {

using testing::Canned;
using testing::CollectingSink;
using testing::RecordingConnection;
using testing::rows_of;

class ConditionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name give each test its own file, so tests may run side by side. The
    // remove below clears what an aborted run with the same name may have left.
    path = std::filesystem::temp_directory_path() /
           ("tabulon_conditions_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".cfg");
    std::filesystem::remove(path);
  }
  void TearDown() override { std::filesystem::remove(path); }

  // Reads in binary, so line breaks come back as they are stored. A missing file gives an empty
  // string as well, so a test for an empty file must also check that it exists.
  std::string text() const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Replaces the whole content. The unnamed stream closes with the statement, so a read that
  // follows sees the text.
  void put(const std::string& content) const { std::ofstream(path, std::ios::binary) << content; }

  std::filesystem::path path;
  ConditionFile file{path};
};

TEST_F(ConditionFileTest, MissingFileMeansAllRowsAndIsCreatedEmpty) {
  ConditionFile f(path);
  // Reading needs no earlier ensure_exists: a missing file is an empty condition, not an error.
  EXPECT_EQ(f.read("shop", "orders"), "");
  ASSERT_TRUE(f.ensure_exists());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(text(), "");
  put("[shop]\norders=id > 1\n");
  // The second call meets a file with content and must leave it alone; opening it for writing
  // would empty it.
  ASSERT_TRUE(f.ensure_exists());
  EXPECT_EQ(f.read("shop", "orders"), "id > 1") << "an existing file is kept";
}

TEST_F(ConditionFileTest, WritingOneKeyKeepsEveryOtherSectionKeyAndComment) {
  put("; conditions kept by hand\n"
      "[shop]\n"
      "; only the new ones\n"
      "orders=id > 100\n"
      "customers=country = 'DE'\n"
      "\n"
      "[archive]\n"
      "orders=year(ordered) < 2000\n");
  ConditionFile f(path);
  // The two writes take different paths: this one replaces a value in the middle of the file, the
  // next adds a section that is not there yet.
  ASSERT_TRUE(f.write("shop", "customers", "country in ('DE', 'AT')"));
  ASSERT_TRUE(f.write("new_db", "t", "a = 1"));
  EXPECT_EQ(f.read("shop", "orders"), "id > 100");
  EXPECT_EQ(f.read("shop", "customers"), "country in ('DE', 'AT')");
  EXPECT_EQ(f.read("archive", "orders"), "year(ordered) < 2000") << "same table, other database";
  EXPECT_EQ(f.read("new_db", "t"), "a = 1");
  // Blank lines may move; comments, order and the key=value form stay.
  std::string after = text();
  // With the line breaks gone, the comparison ignores blank lines but still catches a lost
  // comment, a moved key or a changed separator.
  std::erase(after, '\n');
  EXPECT_EQ(after,
            "; conditions kept by hand[shop]; only the new onesorders=id > 100customers=country in ('DE', 'AT')"
            "[archive]orders=year(ordered) < 2000[new_db]t=a = 1");
}

TEST_F(ConditionFileTest, ValuesAreReadWhole) {
  std::string long_condition = "id in (";
  // Builds 2301 characters in all: 2290 for the numbers 0 to 599 with their commas, 7 for the
  // opening and 4 for the end.
  for (int i = 0; i < 600; ++i) long_condition += std::to_string(i) + ",";
  long_condition += "600)";
  // Guards the test itself: a shorter list would no longer show that long values are read whole.
  ASSERT_GT(long_condition.size(), 1024u);
  ConditionFile f(path);
  ASSERT_TRUE(f.write("shop", "orders", long_condition));
  EXPECT_EQ(f.read("shop", "orders"), long_condition);
}

TEST_F(ConditionFileTest, LineBreaksBecomeBlanksSoTheClauseStaysWhole) {
  ConditionFile f(path);
  // A stored line break would end the value, leaving the rest as lines of their own. Each
  // character becomes one blank, so \r\n gives two and \n gives one.
  ASSERT_TRUE(f.write("shop", "orders", "id > 100\r\nand status = 'paid'\nand total > 0"));
  // A second key after the long clause shows that the file still parses behind it.
  ASSERT_TRUE(f.write("shop", "next", "x = 1"));
  EXPECT_EQ(f.read("shop", "orders"), "id > 100  and status = 'paid' and total > 0");
  EXPECT_EQ(f.read("shop", "next"), "x = 1");
}

TEST_F(ConditionFileTest, EmptyConditionIsStoredAsAnEmptyValue) {
  ConditionFile f(path);
  ASSERT_TRUE(f.write("shop", "orders", "id > 1"));
  ASSERT_TRUE(f.write("shop", "orders", ""));
  EXPECT_EQ(f.read("shop", "orders"), "");
  // read() gives an empty string for a missing key too, so only the raw text shows that the key
  // was kept with an empty value.
  EXPECT_NE(text().find("orders=\n"), std::string::npos) << text();
}

TEST_F(ConditionFileTest, NonAsciiNamesAndValuesPassUnchanged) {
  ConditionFile f(path);
  ASSERT_TRUE(f.write("läden", "straße", "name = 'Zoë 😀'"));
  EXPECT_EQ(f.read("läden", "straße"), "name = 'Zoë 😀'");
}

TEST_F(ConditionFileTest, UnwritableFileIsReported) {
  // The directory does not exist, and neither write nor ensure_exists is expected to make it.
  ConditionFile f("/nonexistent-dir/Condition.cfg");
  std::string error;
  EXPECT_FALSE(f.write("shop", "orders", "id > 1", &error));
  EXPECT_EQ(error, "Cannot write /nonexistent-dir/Condition.cfg");
  // The same string is passed again, so the new reason must replace the old one, not follow it.
  EXPECT_FALSE(f.ensure_exists(&error));
  EXPECT_EQ(error, "Cannot create /nonexistent-dir/Condition.cfg");
}

// A condition, the canned answer to its count, and what must come of them: the exact statement
// sent, the outcome and the text shown to the user.
struct CountCase {
  const char* what;
  std::string condition;
  Canned answer;
  std::string statement;
  bool ok;
  std::string result_text;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.what; }

class ConditionCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(ConditionCount, ShowsTheCountOrWhyItFailed) {
  const CountCase& c = GetParam();
  RecordingConnection source;
  // The case's answer belongs to the count, not to the sql_mode query that goes before it.
  source.on("select count(*)", c.answer);
  CollectingSink sink;
  Messenger messenger(&sink, {}, testing::fixed_time);
  // The blank in the table name makes the backticks necessary; unquoted, the s would not be part
  // of the name.
  const ConditionTest t = test_condition(messenger, &source, "order s", c.condition);
  // The session's sql_mode says how the condition's quotes read; then the count.
  const std::vector<std::string> sent = c.condition.empty()
                                            ? std::vector<std::string>{c.statement}
                                            : std::vector<std::string>{mysql::session_sql_mode_query(), c.statement};
  // Compares the whole list in order, so an extra statement, such as a second try after an error,
  // fails the test too. An empty condition has no quotes to interpret and sends the count alone.
  EXPECT_EQ(source.statements, sent);
  EXPECT_EQ(t.ok, c.ok);
  EXPECT_EQ(t.result_text, c.result_text);
}

// A count of 0 is a success; an answer of several rows is not, and its values are shown joined.
// The last literal is split because a hex escape takes in every hex digit after it, so the final 1
// would become part of \x96.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConditionCount,
    ::testing::Values(CountCase{"a count", "id > 100", rows_of({{"42"}}),
                                "select count(*) from `order s` where (id > 100)", true,
                                "Test successfully!\r\n  42 Records can be converted."},
                      CountCase{"zero rows", "1 = 0", rows_of({{"0"}}), "select count(*) from `order s` where (1 = 0)",
                                true, "Test successfully!\r\n  0 Records can be converted."},
                      CountCase{"empty condition", "", rows_of({{"7"}}), "select count(*) from `order s`", true,
                                "Test successfully!\r\n  7 Records can be converted."},
                      CountCase{"provider error", "idd > 1",
                                Canned{false, false, "Unknown column 'idd' in 'where clause'", {}, {}, false},
                                "select count(*) from `order s` where (idd > 1)", false,
                                "Test failed!\r\n  Because:  Unknown column 'idd' in 'where clause'"},
                      CountCase{"several rows", "1 group by id", rows_of({{"1"}, {"1"}}),
                                "select count(*) from `order s` where (1 group by id)", false,
                                "Test failed!\r\n  Because:  1\xE2\x80\x96"
                                "1"}));

TEST(ConditionCountWithoutSource, FailsInsteadOfCountingNothing) {
  RecordingConnection source;
  // With the connection closed the test must fail before sending anything, so that the user does
  // not take a missing answer for a count.
  source.open = false;
  CollectingSink sink;
  Messenger messenger(&sink, {}, testing::fixed_time);
  const ConditionTest t = test_condition(messenger, &source, "orders", "id > 1");
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.result_text, "Test failed!\r\n  Because:  No Connection!");
  EXPECT_TRUE(source.statements.empty());
  // Checked with ASSERT because the next line takes the first message. Only its beginning is
  // compared, so the text after the error code's label may vary.
  ASSERT_EQ(sink.texts().size(), 1u);
  EXPECT_TRUE(sink.texts()[0].starts_with("No Connection! \r\n failed with error code:"));
}

TEST(ConditionTexts, LabelAndToolTip) {
  // The label is for display and shows the table name bare, unlike the count statement, which puts
  // it in backticks.
  EXPECT_EQ(condition_label_text("orders"), "select * from orders where");
  EXPECT_EQ(condition_tip_text(""), "Convert All");
  EXPECT_EQ(condition_tip_text("id > 100"), "Condition : id > 100");
}

}  // namespace
}  // namespace tabulon
