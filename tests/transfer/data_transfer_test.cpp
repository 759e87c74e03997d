// The data transfer against recording connections: statements, messages, counts, the
// auto-backup file and the stop check.

#include "transfer/data_transfer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dialects/mysql_dialect.h"
#include "support/collecting.h"
#include "support/recording_connection.h"
#include "task/messages.h"
#include "transfer/conditions.h"
#include "transfer/write_sessions.h"
#include "transfer_outcome.h"

namespace tabulon {
namespace {

using testing::Canned;
using testing::CollectingSink;
using testing::RecordingConnection;
using Row = std::vector<std::optional<std::string>>;

// ---------------------------------------------------------------------------------------------
// Values

struct ValueCase {
  const char* what;
  ValueKind kind;
  std::optional<std::string> text;  // nullopt is NULL
  // What append_value adds to the statement, without the parenthesis that the test puts in front.
  std::string literal;
  // The expected return value of append_value: true when a zero date was turned into NULL, but
  // false for a value that was NULL from the start.
  bool zero_date = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.what; }

class ValueLiteral : public ::testing::TestWithParam<ValueCase> {};

// Many lines: one literal whose private-use characters (from U+E000, or the next block of 32
// that the text does not hold) REPLACE puts back, in place of an expression of as many terms.
TEST(TextLiteral, ManyControlCharactersGoAsOneLiteralWithReplace) {
  // Builds n lines of the form l' plus separator. The quote in each line checks escaping as well:
  // the expected texts pass a separator that starts with a second quote, so l' comes out as l''.
  auto lines = [](std::string_view separator, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "l'" + std::string(separator);
    return text;
  };
  struct Case {
    const char* what;
    std::string text, literal;
  };
  // The UTF-8 forms of U+E00A, U+E00D and U+E02A. The first two are U+E000 plus the control
  // character's code, 10 or 13; the third is U+E020 plus 10, from the next block. In decimal they
  // are the 57354, 57357 and 57386 in the expected NCHAR calls.
  const std::string e00a = "\xEE\x80\x8A", e00d = "\xEE\x80\x8D", e02a = "\xEE\x80\xAA";
  const Case cases[] = {
      {"65 line feeds", lines("\n", 65),
       "REPLACE(N'" + lines("'" + e00a, 65) + "' COLLATE Latin1_General_100_BIN2,NCHAR(57354),NCHAR(10))"},
      {"64 stay pieces", lines("\n", 64), ""},
      {"CR LF pairs", lines("\r\n", 40),
       "REPLACE(REPLACE(N'" + lines("'" + e00d + e00a, 40) +
           "' COLLATE Latin1_General_100_BIN2,NCHAR(57354),NCHAR(10)),NCHAR(57357),NCHAR(13))"},
      {"text holding the first block", e00a + lines("\n", 65),
       "REPLACE(N'" + e00a + lines("'" + e02a, 65) + "' COLLATE Latin1_General_100_BIN2,NCHAR(57386),NCHAR(10))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    append_text_literal(out, c.text);
    // An empty literal marks the case that must stay a concatenation of pieces; its beginning and
    // the absence of REPLACE are enough to tell.
    if (c.literal.empty()) {
      EXPECT_TRUE(out.starts_with("N'l'''+NCHAR(10)+N'l'''+NCHAR(10)")) << out;
      EXPECT_EQ(out.find("REPLACE"), std::string::npos);
    } else {
      EXPECT_EQ(out, c.literal);
    }
  }
}

TEST_P(ValueLiteral, IsWrittenAsTheTargetReadsIt) {
  const ValueCase& c = GetParam();
  // Starting from a non-empty string shows that append_value appends and leaves what is already
  // there alone.
  std::string statement = "(";
  // A NULL is passed as the flag plus an empty text, so the flag must win over the text: an empty
  // text without it gives N'' or 0x instead.
  const bool nulled = append_value(statement, c.kind, !c.text.has_value(), c.text.value_or(""));
  EXPECT_EQ(statement, "(" + c.literal);
  EXPECT_EQ(nulled, c.zero_date);
}

// The kind decides how the same characters are written: 0000-00-00 is NULL as a date but
// N'0000-00-00' as text. Bit fields are padded on the left to 16 hex digits, so A5 and 0102 end at
// the right, while binary keeps its length. An unrecognised value of kind Other or Float is quoted
// as text, so it cannot run as SQL. Booleans go by the case-sensitive beginning: Truely gives 1,
// true is quoted. Years are filled up to four digits, so 1-01-01 becomes 00010101.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ValueLiteral,
    ::testing::Values(
        ValueCase{"null text", ValueKind::Text, std::nullopt, "NULL"},
        ValueCase{"null number", ValueKind::Other, std::nullopt, "NULL"},
        ValueCase{"null binary", ValueKind::Binary, std::nullopt, "NULL"},
        ValueCase{"null bit field", ValueKind::BitField, std::nullopt, "NULL"},
        ValueCase{"null date", ValueKind::DateTime, std::nullopt, "NULL"},
        ValueCase{"text with quotes", ValueKind::Text, "O'Brien", "N'O''Brien'"},
        ValueCase{"only a quote", ValueKind::Text, "'", "N''''"}, ValueCase{"empty text", ValueKind::Text, "", "N''"},
        ValueCase{"emoji and non-ASCII", ValueKind::Text, "Grüße 😀 東京", "N'Grüße 😀 東京'"},
        // A client reading a script line by line rewrites raw line breaks: control characters
        // travel as NCHAR(n), so every client reads the same value.
        ValueCase{"line breaks between pieces", ValueKind::Text, "Line one\r\nLine two",
                  "N'Line one'+NCHAR(13)+NCHAR(10)+N'Line two'"},
        ValueCase{"control characters at both ends", ValueKind::Text, "\n'x'\t", "NCHAR(10)+N'''x'''+NCHAR(9)"},
        ValueCase{"only control characters", ValueKind::Text, "\r\n", "NCHAR(13)+NCHAR(10)"},
        ValueCase{"other C0 controls", ValueKind::Text, std::string("a\x01\x1F\0b", 5),
                  "N'a'+NCHAR(1)+NCHAR(31)+NCHAR(0)+N'b'"},
        ValueCase{"a line break in a quoted other value", ValueKind::Other, "x\ny", "N'x'+NCHAR(10)+N'y'"},
        // Pieces concatenated stop at 4000 characters unless the first is nvarchar(max).
        ValueCase{"long text with a line break", ValueKind::Text, std::string(4000, 'a') + "\n",
                  "CONVERT(nvarchar(max),N'')+N'" + std::string(4000, 'a') + "'+NCHAR(10)"},
        ValueCase{"long text without one stays one literal", ValueKind::Text, std::string(5000, 'a'),
                  "N'" + std::string(5000, 'a') + "'"},
        ValueCase{"binary with zeros at both ends", ValueKind::Binary, "00FF00", "0x00FF00"},
        ValueCase{"binary one byte", ValueKind::Binary, "0A", "0x0A"},
        ValueCase{"binary all zeros", ValueKind::Binary, "0000", "0x0000"},
        ValueCase{"binary empty", ValueKind::Binary, "", "0x"},
        ValueCase{"bit(8) right-aligned", ValueKind::BitField, "A5", "0x00000000000000A5"},
        ValueCase{"bit(16)", ValueKind::BitField, "0102", "0x0000000000000102"},
        ValueCase{"bit(64) full", ValueKind::BitField, "FFFFFFFFFFFFFFFF", "0xFFFFFFFFFFFFFFFF"},
        ValueCase{"largest unsigned bigint", ValueKind::Other, "18446744073709551615", "18446744073709551615"},
        ValueCase{"negative tinyint", ValueKind::Other, "-128", "-128"},
        ValueCase{"decimal", ValueKind::Other, "-0.01", "-0.01"},
        ValueCase{"double with exponent", ValueKind::Other, "1e300", "1e300"},
        ValueCase{"double with negative exponent", ValueKind::Other, "-2.5E-300", "-2.5E-300"},
        ValueCase{"null float", ValueKind::Float, std::nullopt, "NULL"},
        ValueCase{"float plain gets an exponent", ValueKind::Float, "0.000000000000012345678901234567",
                  "0.000000000000012345678901234567E0"},
        ValueCase{"float whole number", ValueKind::Float, "-16777216", "-16777216E0"},
        ValueCase{"float with exponent as it is", ValueKind::Float, "3.3999999521443642e38", "3.3999999521443642e38"},
        ValueCase{"float that is no number quoted", ValueKind::Float, "inf", "N'inf'"},
        ValueCase{"True", ValueKind::Other, "True", "1"}, ValueCase{"True prefix", ValueKind::Other, "Truely", "1"},
        ValueCase{"False", ValueKind::Other, "False", "0"},
        ValueCase{"lower-case true is no boolean", ValueKind::Other, "true", "N'true'"},
        ValueCase{"anything else quoted", ValueKind::Other, "1); drop table x; --", "N'1); drop table x; --'"},
        ValueCase{"empty other", ValueKind::Other, "", "N''"},
        // Dates and times in the forms no SET LANGUAGE or SET DATEFORMAT reads differently.
        ValueCase{"date with day below 13", ValueKind::Date, "2024-02-03", "'20240203'"},
        ValueCase{"date before year 1000", ValueKind::Date, "0999-12-31", "'09991231'"},
        ValueCase{"date with the year's zeros dropped", ValueKind::Date, "1-01-01", "'00010101'"},
        ValueCase{"datetime", ValueKind::DateTime, "2024-12-13 10:11:12", "'2024-12-13T10:11:12'"},
        ValueCase{"datetime with fraction", ValueKind::DateTime, "2011-03-05 14:03:07.123456",
                  "'2011-03-05T14:03:07.123456'"},
        ValueCase{"datetime before year 1000", ValueKind::DateTime, "999-01-02 00:00:00", "'0999-01-02T00:00:00'"},
        ValueCase{"timestamp column holding a date alone", ValueKind::DateTime, "2024-02-03", "'20240203'"},
        ValueCase{"time", ValueKind::Time, "00:00:00.000", "'00:00:00.000'"},
        ValueCase{"time beyond a day as it is", ValueKind::Time, "838:59:59", "'838:59:59'"},
        ValueCase{"datetime of another shape as it is", ValueKind::DateTime, "2024-02-03 x'", "'2024-02-03 x'''"},
        ValueCase{"date of another shape as it is", ValueKind::Date, "24-2-3", "'24-2-3'"},
        ValueCase{"null time", ValueKind::Time, std::nullopt, "NULL"},
        ValueCase{"zero date", ValueKind::Date, "0000-00-00", "NULL", true},
        ValueCase{"zero datetime", ValueKind::DateTime, "0000-00-00 00:00:00", "NULL", true},
        ValueCase{"zero date in a text column stays text", ValueKind::Text, "0000-00-00", "N'0000-00-00'"}));

struct KindCase {
  const char* what;
  // Name, category, numeric type code and type name, in this order; value_kind gets nothing else
  // to decide from.
  ColumnInfo column;
  ValueKind kind;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.what; }

class ColumnKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(ColumnKind, FollowsCategoryTypeAndName) { EXPECT_EQ(value_kind(GetParam().column), GetParam().kind); }

// Dates and times are known by their code even when the type name is empty: 9 and 91 give Date, 10
// and 92 Time, 11 and 93 DateTime. The code -2 covers both binary and bit(8), so there the name
// decides, in either letter case. The name alone is not enough either: bit with category Other
// stays Other. Codes 6, 7 and 8 give Float, while decimal stays Other and so gets no exponent.
INSTANTIATE_TEST_SUITE_P(
    Columns, ColumnKind,
    ::testing::Values(KindCase{"varchar", {"c", TypeCategory::TextLike, 12, "varchar"}, ValueKind::Text},
                      KindCase{"wide text", {"c", TypeCategory::TextLike, -9, ""}, ValueKind::Text},
                      KindCase{"date", {"c", TypeCategory::TextLike, 91, "date"}, ValueKind::Date},
                      KindCase{"old date code", {"c", TypeCategory::TextLike, 9, ""}, ValueKind::Date},
                      KindCase{"time", {"c", TypeCategory::TextLike, 92, "time"}, ValueKind::Time},
                      KindCase{"old time code", {"c", TypeCategory::TextLike, 10, ""}, ValueKind::Time},
                      KindCase{"timestamp", {"c", TypeCategory::TextLike, 93, "timestamp"}, ValueKind::DateTime},
                      KindCase{"old timestamp code", {"c", TypeCategory::TextLike, 11, ""}, ValueKind::DateTime},
                      KindCase{"binary", {"c", TypeCategory::Binary, -2, "binary"}, ValueKind::Binary},
                      KindCase{"blob", {"c", TypeCategory::Binary, -4, "blob"}, ValueKind::Binary},
                      KindCase{"bit(8)", {"c", TypeCategory::Binary, -2, "bit"}, ValueKind::BitField},
                      KindCase{"BIT(8)", {"c", TypeCategory::Binary, -2, "BIT"}, ValueKind::BitField},
                      KindCase{"bit(1)", {"c", TypeCategory::Other, -7, "bit"}, ValueKind::Other},
                      KindCase{"integer", {"c", TypeCategory::Other, 4, "integer"}, ValueKind::Other},
                      KindCase{"decimal", {"c", TypeCategory::Other, 3, "decimal"}, ValueKind::Other},
                      KindCase{"float", {"c", TypeCategory::Other, 6, "float"}, ValueKind::Float},
                      KindCase{"real", {"c", TypeCategory::Other, 7, "real"}, ValueKind::Float},
                      KindCase{"double", {"c", TypeCategory::Other, 8, "double"}, ValueKind::Float}));

// ---------------------------------------------------------------------------------------------
// The transfer

ColumnInfo integer(std::string name) { return {std::move(name), TypeCategory::Other, 4, "integer"}; }
ColumnInfo varchar(std::string name) { return {std::move(name), TypeCategory::TextLike, 12, "varchar"}; }
// The code 93 makes value_kind treat the column as DateTime, so zero dates in it turn into NULL.
ColumnInfo datetime(std::string name) { return {std::move(name), TypeCategory::TextLike, 93, "datetime"}; }

// Clearing no_rowset makes this an answer with a row set, even when data is empty: a select that
// finds nothing differs from a statement that returns no rows at all.
Canned rows(std::vector<ColumnInfo> columns, std::vector<Row> data) {
  Canned c;
  c.no_rowset = false;
  c.columns = std::move(columns);
  c.rows = std::move(data);
  return c;
}

// One-column rows counted from 1: numbered(3) gives "1", "2", "3", so a row's value is also its
// position.
std::vector<Row> numbered(int n) {
  std::vector<Row> out;
  for (int i = 1; i <= n; ++i) out.push_back({std::to_string(i)});
  return out;
}

// A file that cannot be opened reads as an empty string, so a test that expects an empty file has
// to check separately that it exists.
std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DataTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep runs side by side apart. The name of a parameterized test
    // contains a slash, which makes this a nested path; create_directories below makes the missing
    // parents.
    dir = std::filesystem::temp_directory_path() / ("tabulon_transfer_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    // The cache lies one level below dir, so a file that climbs out of it with ../ lands in dir,
    // where a test can look for it and TearDown removes it.
    std::filesystem::create_directories(dir / "data_cache");
    request.database = "shop";
    request.table = "people";
    request.data_cache = dir / "data_cache";
    // The file does not exist unless a test writes it; without it the select has no where clause.
    request.condition_file = dir / "Condition.cfg";
    // One insert per row: each row's statement is what is looked at.
    request.batch_rows = 1;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Reads request at the time of the call, so a test changes its fields first. sink and the
  // recorded statements are not cleared between calls.
  TransferResult run() { return transfer_data(messenger, &source, &target, request); }
  std::filesystem::path backup_file() const { return dir / "data_cache" / (request.table + ".data"); }

  std::filesystem::path dir;
  CollectingSink sink;
  // Messenger is given the address of sink, which is declared before it and therefore outlives it.
  Messenger messenger{&sink, {}, testing::fixed_time};
  RecordingConnection source, target;
  TransferRequest request;
};

TEST_F(DataTransfer, OneInsertPerRowWithEveryValueKind) {
  source.on("select * from `people`", rows({integer("id"), varchar("name"), datetime("born")},
                                           {{"5", "O'Brien", std::nullopt}, {"6", "Zoë 😀", "2011-03-05 14:03:07"}}));
  const TransferResult r = run();
  // The two catalog queries come before the rows are read. Their order is part of the expectation,
  // as the whole list is compared.
  EXPECT_EQ(source.statements,
            (std::vector<std::string>{mysql::column_types_query("people"), mysql::auto_increment_query("people"),
                                      "select * from `people`"}));
  EXPECT_EQ(target.statements,
            (std::vector<std::string>{"insert into [people] values (5,N'O''Brien',NULL)\n",
                                      "insert into [people] values (6,N'Zoë 😀','2011-03-05T14:03:07')\n"}));
  EXPECT_EQ(sink.texts(), (std::vector<std::string>{"Enter TABULON_Convert_Data",
                                                    "[people] 2 records converted, convertion completed SUCCESSFULLY!",
                                                    "Leave TABULON_Convert_Data"}));
  EXPECT_EQ(r.text, "TRUE");
  EXPECT_EQ(r.inserted, 2);
  EXPECT_EQ(r.failed, 0);
  EXPECT_FALSE(r.stopped);
  EXPECT_TRUE(r.clean());
}

// Each side doubles its own closing quote and leaves the other's alone: for the source the
// backtick becomes two, for the target the bracket becomes ]].
TEST_F(DataTransfer, NamesAreQuotedOnBothSides) {
  request.table = "order]s `x";
  source.on("select", rows({integer("id")}, {{"1"}}));
  run();
  EXPECT_EQ(source.statements,
            (std::vector<std::string>{mysql::column_types_query("order]s `x"),
                                      mysql::auto_increment_query("order]s `x"), "select * from `order]s ``x`"}));
  EXPECT_EQ(target.statements, (std::vector<std::string>{"insert into [order]]s `x] values (1)\n"}));
}

TEST_F(DataTransfer, ProgressEvery2000InsertedRows) {
  source.on("select", rows({integer("id")}, numbered(4500)));
  std::vector<std::int64_t> seen;
  // The callback runs once per row with the row already counted: 4500 calls, the last of which
  // sees 4500.
  request.on_row = [&](const TransferCounts& c) { seen.push_back(c.inserted); };
  const TransferResult r = run();
  // The rows 2000 and 4000 give a progress line. The remaining 500 show up only in the completion
  // line, which states the total.
  EXPECT_EQ(sink.texts(),
            (std::vector<std::string>{
                "Enter TABULON_Convert_Data", "[people] 2000 records converted!", "[people] 4000 records converted!",
                "[people] 4500 records converted, convertion completed SUCCESSFULLY!", "Leave TABULON_Convert_Data"}));
  EXPECT_EQ(target.statements.size(), 4500u);
  EXPECT_EQ(target.statements.back(), "insert into [people] values (4500)\n");
  EXPECT_EQ(r.inserted, 4500);
  ASSERT_EQ(seen.size(), 4500u);
  EXPECT_EQ(seen.back(), 4500);
}

TEST_F(DataTransfer, StopRequestedMidTableEndsAfterTheCurrentRow) {
  source.on("select", rows({integer("id")}, numbered(10)));
  SchedulerStateCell state{SchedulerState::Processing};
  // The check must look at the cell itself, not at a copy of its value, because on_row changes the
  // state while the transfer is running.
  request.stop_requested = stop_check(state);
  request.on_row = [&](const TransferCounts& c) {
    // The state changes when row 3 has been counted, so the stop is seen before row 4 is sent.
    if (c.inserted == 3) state.store(SchedulerState::StopRequested);
  };
  const TransferResult r = run();
  EXPECT_EQ(target.statements.size(), 3u);
  EXPECT_EQ(sink.texts(), (std::vector<std::string>{"Enter TABULON_Convert_Data", "Data Converting Terminaled!",
                                                    "[people] 3 records converted, convertion STOPPED!",
                                                    "Leave TABULON_Convert_Data"}))
      << "a table left after 3 of its 10 rows must not read as completed";
  EXPECT_EQ(sink.lines()[2].text_colour, kOrange);
  // The text stays TRUE after a stop; a caller tells a partial table by the stopped flag.
  EXPECT_EQ(r.text, "TRUE");
  EXPECT_TRUE(r.stopped);
  EXPECT_TRUE(r.clean()) << "a stop is not a failure";
}

// A stop that comes while the last row is on its way leaves a whole table: it says it completed,
// not that it stopped. One row left unread makes it a stop. Batches of 5 over 10 rows: the last
// row fills a batch, so the stop is looked at after its statement went.
TEST_F(DataTransfer, StopAskedForWithTheLastRowEndsTheTableCompleted) {
  struct Case {
    const char* what;
    int sessions;
    int stop_with_row;  // the stop is seen from the moment this row is taken
    bool stopped;
    std::int64_t inserted;
  };
  // With 10 rows in batches of 5, a stop seen with row 10 comes after both batches are full, and
  // the table counts as completed. Seen with row 5, it leaves the second batch unread, and 5 rows
  // are in. Both hold whether the target writes alone or with further sessions.
  const Case cases[] = {
      {"last row, the target alone", 1, 10, false, 10},
      {"last row, three sessions", 3, 10, false, 10},
      {"one batch left, the target alone", 1, 5, true, 5},
      {"one batch left, three sessions", 3, 5, true, 5},
  };
  request.batch_rows = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink.clear();
    // New connections for each case keep the recorded statements and canned answers of the
    // previous one out.
    RecordingConnection from, to;
    from.on("select", rows({integer("id")}, numbered(10)));
    // Asked after every row taken: the stop holds from the chosen row on.
    int taken = 0;
    // The counter works as a row number only because the transfer asks once for each row taken.
    // From the chosen row on the answer stays true.
    request.stop_requested = [&] { return ++taken >= c.stop_with_row; };
    std::unique_ptr<WriteSessions> sessions;
    if (c.sessions > 1)
      sessions =
          std::make_unique<WriteSessions>(&to, c.sessions, [] { return std::make_unique<RecordingConnection>(); });
    // For a single session the pointer is null and the target does the writing itself. The request
    // outlives sessions, so the pointer is set anew in each pass.
    request.write_sessions = sessions.get();
    const TransferResult r = transfer_data(messenger, &from, &to, request);
    EXPECT_EQ(r.stopped, c.stopped);
    EXPECT_EQ(r.inserted, c.inserted);
    // Five rows go in one statement, so 10 inserted rows mean 2 statements and 5 mean 1.
    EXPECT_EQ(r.statements, c.inserted / 5) << "no row after the stop is sent";
    EXPECT_TRUE(r.clean());
    const std::string end = c.stopped ? "[people] 5 records converted, convertion STOPPED!"
                                      : "[people] 10 records converted, convertion completed SUCCESSFULLY!";
    std::vector<std::string> expected = {"Enter TABULON_Convert_Data", end, "Leave TABULON_Convert_Data"};
    // The notice of the stop is sent before the line with the count.
    if (c.stopped) expected.insert(expected.begin() + 1, "Data Converting Terminaled!");
    // Besides, several sessions say how many of them wrote the table (which ones took the
    // batches is theirs to decide).
    std::vector<std::string> texts = sink.texts();
    const auto said = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
      return t.starts_with("[people] written by ") && t.ends_with(": fixed by the user");
    });
    // The line must be there with several sessions and absent with one. It is then removed, so
    // that the remaining messages can be compared in their order.
    EXPECT_EQ(said != texts.end(), c.sessions > 1);
    if (said != texts.end()) texts.erase(said);
    EXPECT_EQ(texts, expected);
  }
}

TEST_F(DataTransfer, FailedRowsAreCountedAndReportedAfterTheCompletion) {
  source.on("select", rows({integer("id")}, numbered(4)));
  // The first flag set to false makes the statement fail, and the text is the error the target
  // reports. The answer applies to statements that contain the given piece, here just the insert
  // of row 1.
  target.on("values (1)", Canned{false, false, "Violation of PRIMARY KEY constraint 'PK_people'.", {}, {}, false});
  target.on("values (3)", Canned{false, false, "String or binary data would be truncated.", {}, {}, false});
  const TransferResult r = run();
  EXPECT_EQ(target.statements.size(), 4u) << "the loop goes on after a failure";
  // The line with 0 records comes from row 1, which fails while nothing has been inserted yet. The
  // failure lines follow the completion line, whose count covers the inserted rows only.
  EXPECT_EQ(
      sink.texts(),
      (std::vector<std::string>{
          "Enter TABULON_Convert_Data", "[people] 0 records converted!",
          "[people] 2 records converted, convertion completed SUCCESSFULLY!", "[people] 2 record(s) failed to convert!",
          "[people] First failure: Violation of PRIMARY KEY constraint 'PK_people'.", "Leave TABULON_Convert_Data"}));
  const auto lines = sink.lines();
  EXPECT_EQ(lines[3].text_colour, kRed);
  EXPECT_EQ(lines[4].text_colour, kRed);
  EXPECT_EQ(r.inserted, 2);
  EXPECT_EQ(r.failed, 2);
  // Row 3 fails with another text, which is counted but not kept: the first error is the one
  // reported.
  EXPECT_EQ(r.first_failure, "Violation of PRIMARY KEY constraint 'PK_people'.");
  // Failed rows do not change the text, so TRUE alone does not mean that the whole table arrived;
  // clean() tells that.
  EXPECT_EQ(r.text, "TRUE");
  EXPECT_FALSE(r.clean());
}

TEST_F(DataTransfer, RowsThatAllFailGiveTheProgressLineOnce) {
  source.on("select", rows({integer("id")}, numbered(50)));
  target.on("values (", Canned{false, false, "Invalid object name 'people'.", {}, {}, false});
  const TransferResult r = run();
  EXPECT_EQ(r.failed, 50);
  const auto texts = sink.texts();
  // The inserted count stays at 0 through all 50 rows, so a check of the count alone would repeat
  // the line for each of them.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "[people] 0 records converted!"), 1);
}

TEST_F(DataTransfer, ZeroDatesGoAsNullAndAreCounted) {
  request.table = "legacy";
  source.on("select", rows({integer("id"), datetime("happened"), {"due", TypeCategory::TextLike, 91, "date"}},
                           {{"1", "2019-05-01 10:00:00", "2019-05-31"},
                            {"2", "0000-00-00 00:00:00", "0000-00-00"},
                            {"3", "2020-02-29 00:00:00", "0000-00-00"}}));
  // The column that stayed NOT NULL rejects the NULL: that row fails and its value is not counted.
  target.on("values (3,", Canned{false, false, "Cannot insert the value NULL into column 'due'.", {}, {}, false});
  const TransferResult r = run();
  EXPECT_EQ(target.statements[1], "insert into [legacy] values (2,NULL,NULL)\n");
  EXPECT_EQ(target.statements[2], "insert into [legacy] values (3,'2020-02-29T00:00:00',NULL)\n");
  // Row 2 brings two zero dates, and the one in row 3 is lost with its row, so the count is 2 and
  // not 3.
  EXPECT_EQ(r.zero_dates_nulled, 2);
  EXPECT_EQ(r.failed, 1);
  const auto texts = sink.texts();
  // Enter, completion, two failure lines, the zero dates and Leave; the indexes below rely on this
  // order.
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[1], "[legacy] 2 records converted, convertion completed SUCCESSFULLY!");
  EXPECT_EQ(texts[2], "[legacy] 1 record(s) failed to convert!");
  EXPECT_EQ(texts[3], "[legacy] First failure: Cannot insert the value NULL into column 'due'.");
  EXPECT_EQ(texts[4], "[legacy] 2 zero date value(s) converted to NULL!");
  EXPECT_EQ(sink.lines()[4].text_colour, kOrange);
}

TEST_F(DataTransfer, ConditionBecomesTheWhereClause) {
  ASSERT_TRUE(ConditionFile(request.condition_file).write("shop", "people", "id > 100"));
  // The same table name under another database: its entry must neither replace the first one nor
  // be picked for shop.
  ASSERT_TRUE(ConditionFile(request.condition_file).write("other", "people", "id < 5"));
  source.on("select", rows({integer("id")}, {}));
  run();
  // With a condition the session's sql_mode is asked for first; the tests without one show no such
  // query. The condition is put in parentheses, which keeps its own and/or together.
  EXPECT_EQ(source.statements, (std::vector<std::string>{
                                   mysql::session_sql_mode_query(), mysql::column_types_query("people"),
                                   mysql::auto_increment_query("people"), "select * from `people` where (id > 100)"}));
}

// The source's answer for a table whose column "id" is AUTO_INCREMENT.
Canned auto_increment_id() { return rows({varchar("COLUMN_NAME"), varchar("EXTRA")}, {{"id", "auto_increment"}}); }

TEST_F(DataTransfer, IdentityRowsGoUnderIdentityInsertWithAColumnListAndItGoesOffHoweverTheCopyEnds) {
  struct Case {
    const char* what;
    std::size_t batch_rows;
    bool stop_after_first;
    bool rows_fail;
    std::vector<std::string> statements;
  };
  // SQL Server accepts explicit identity values only with a column list, so the inserts name their
  // columns here, unlike in the tests without an AUTO_INCREMENT column.
  const std::string head = "insert into [Order Lines] ([id],[Note]) values ";
  // SQL Server lets a session have IDENTITY_INSERT on for one table at a time, so a missing OFF
  // would get in the way of the next table. Therefore each case ends with it: after a stop with
  // row 9 unsent, after two rejected rows, and after a normal batch of both rows.
  const std::vector<Case> cases = {
      {"stop after the first row",
       1,
       true,
       false,
       {"SET IDENTITY_INSERT [Order Lines] ON", head + "(7,NULL)\n", "SET IDENTITY_INSERT [Order Lines] OFF"}},
      {"every row rejected",
       1,
       false,
       true,
       {"SET IDENTITY_INSERT [Order Lines] ON", head + "(7,NULL)\n", head + "(9,N'b')\n",
        "SET IDENTITY_INSERT [Order Lines] OFF"}},
      {"one batch",
       1000,
       false,
       false,
       {"SET IDENTITY_INSERT [Order Lines] ON", head + "(7,NULL),(9,N'b')\n", "SET IDENTITY_INSERT [Order Lines] OFF"}},
  };
  request.table = "Order Lines";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingConnection from, to;
    from.on("select", rows({integer("id"), varchar("Note")}, {{"7", std::nullopt}, {"9", "b"}}));
    // This answer is what marks id as AUTO_INCREMENT and brings the two SET statements into play.
    from.on("auto_increment", auto_increment_id());
    // Only the inserts fail. The SET ON has succeeded by then, so the OFF is still due.
    if (c.rows_fail) to.on("insert", Canned{false, false, "Explicit value refused.", {}, {}, false});
    request.batch_rows = c.batch_rows;
    // True from the first question on; with one row per batch, row 7 has gone out by then.
    request.stop_requested = [&] { return c.stop_after_first; };
    const TransferResult r = transfer_data(messenger, &from, &to, request);
    EXPECT_EQ(to.statements, c.statements);
    // Taking off the ON and the OFF leaves 1, 2 and 1 inserts for the three cases.
    EXPECT_EQ(r.statements, static_cast<std::int64_t>(c.statements.size() - 2)) << "the SETs are no inserts";
  }
}

TEST_F(DataTransfer, IdentityInsertRefusedByTheTargetIsNotSwitchedOff) {
  // A target table without an identity refuses it; the rows still go in, and no OFF follows.
  source.on("select", rows({integer("id")}, {{"1"}}));
  source.on("auto_increment", auto_increment_id());
  target.on("IDENTITY_INSERT",
            Canned{false, false, "Table 'people' does not have the identity property.", {}, {}, false});
  const TransferResult r = run();
  // The column list stays although the target refused the SET, since it follows from the source's
  // AUTO_INCREMENT column and not from the target's answer.
  EXPECT_EQ(target.statements,
            (std::vector<std::string>{"SET IDENTITY_INSERT [people] ON", "insert into [people] ([id]) values (1)\n"}));
  // The refusal of the SET is not counted as a failed row.
  EXPECT_TRUE(r.clean());
}

TEST_F(DataTransfer, AutoBackupFileIsCreatedEveryTimeAndFilledOnlyWhenOn) {
  source.on("select", rows({integer("id"), varchar("name")}, {{"1", "a"}, {"2", std::nullopt}}));
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // run() and has to be gone afterwards in both passes.
    std::ofstream(backup_file()) << "left over from an earlier run\n";
    request.auto_backup = on;
    const TransferResult r = run();
    ASSERT_TRUE(std::filesystem::exists(backup_file()));
    // The file holds the bare inserts as sent to the target, one per line, without a head or GO
    // lines.
    EXPECT_EQ(file_text(backup_file()),
              on ? "insert into [people] values (1,N'a')\ninsert into [people] values (2,NULL)\n" : "");
    EXPECT_FALSE(r.backup_failed);
  }
}

TEST_F(DataTransfer, BackupFileNeverLeavesTheDataCache) {
  // Appended to the cache path this name would lead to dir/escaped.data, the place checked below.
  request.table = "../escaped";
  request.auto_backup = true;
  source.on("select", rows({integer("id")}, {{"1"}}));
  const TransferResult r = run();
  EXPECT_FALSE(std::filesystem::exists(dir / "escaped.data"));
  EXPECT_EQ(target.statements.size(), 1u) << "the rows are copied without the file";
  // A lost backup is reported in the result and in a message after the completion line, but does
  // not keep the rows from the target.
  EXPECT_TRUE(r.backup_failed);
  EXPECT_EQ(sink.texts()[2], "[../escaped] Auto backup file ../escaped.data could not be written!");
}

// A source whose rows break off after the second one, as a lost connection does.
class BreakingSource : public RecordingConnection {
 public:
  // Whatever statement is opened gets the same one-column reader, catalog queries included. The
  // statement is still recorded, as the base class would do.
  ReaderOutcome open_reader(std::string_view statement) override {
    statements.emplace_back(statement);
    ReaderOutcome out;
    out.status = ReaderOutcome::Status::Rows;
    out.reader = std::make_unique<Reader>();
    return out;
  }

 private:
  class Reader : public RowReader {
   public:
    int column_count() const override { return 1; }
    const ColumnInfo& column(int) const override { return column_; }
    // Two rows, then false together with an error. A caller that looks at the return value alone
    // would take this for the end of the table; error() stays empty until that moment.
    bool next() override {
      if (++row_ <= 2) return true;
      error_ = "Lost connection to server during query";
      return false;
    }
    bool is_null(int) const override { return false; }
    // The views point to string literals, so they stay valid after the reader moves on.
    std::string_view value(int) const override { return row_ == 1 ? "1" : "2"; }
    const std::string& error() const override { return error_; }

   private:
    ColumnInfo column_ = integer("id");
    int row_ = 0;
    std::string error_;
  };
};

TEST_F(DataTransfer, RowsBreakingOffAreReportedNotTakenForTheEnd) {
  BreakingSource breaking;
  const TransferResult r = transfer_data(messenger, &breaking, &target, request);
  EXPECT_EQ(target.statements.size(), 2u);
  EXPECT_EQ(r.read_error, "Lost connection to server during query");
  EXPECT_FALSE(r.clean());
  const auto texts = sink.texts();
  ASSERT_EQ(texts.size(), 4u);
  // The completion line is still written for the 2 rows that arrived. The red line after it and
  // clean() are what show that the table is incomplete.
  EXPECT_EQ(texts[1], "[people] 2 records converted, convertion completed SUCCESSFULLY!");
  EXPECT_EQ(texts[2], "[people] Reading the rows broke off: Lost connection to server during query");
  EXPECT_EQ(sink.lines()[2].text_colour, kRed);
}

// A keyed source whose every chunk starts again at the first row, as a condition that escapes
// its parentheses makes the real one do; after 50 chunks it runs dry, so that a read that does
// not notice still ends.
class RepeatingSource : public RecordingConnection {
 public:
  RepeatingSource(ColumnInfo key_column, std::string data_type, std::vector<Row> chunk) {
    // Describes a primary key over one whole column that cannot be NULL, which lets the transfer
    // read the table in chunks by key.
    on("information_schema.STATISTICS", rows({varchar("INDEX_NAME"), integer("SEQ_IN_INDEX"), varchar("COLUMN_NAME"),
                                              integer("SUB_PART"), varchar("IS_NULLABLE"), varchar("DATA_TYPE")},
                                             {{"PRIMARY", "1", key_column.name, std::nullopt, "NO", data_type}}));
    // The answer fits any statement containing this text, whatever where clause follows, so each
    // chunk brings the same rows again.
    on("select * from `people`", rows({key_column}, std::move(chunk)));
    // The key column is moved here, at its last use; the answers above took copies.
    dry_.on("select", rows({std::move(key_column)}, {}));
  }
  int chunks = 0;
  ReaderOutcome open_reader(std::string_view statement) override {
    // The short circuit counts only reads of the table itself, not the catalog queries. From the
    // 51st on dry_ answers with no rows, which ends a loop that failed to notice the repetition.
    if (statement.starts_with("select * from `people`") && ++chunks > 50) return dry_.open_reader(statement);
    return RecordingConnection::open_reader(statement);
  }

 private:
  RecordingConnection dry_;
};

TEST_F(DataTransfer, AChunkThatDoesNotStartAfterTheLastKeyEndsTheTable) {
  struct Case {
    const char* what;
    ColumnInfo key;
    std::string data_type;
    std::vector<Row> chunk;
    std::string error;
  };
  // Both cases read three rows, and the next chunk starts at the first key again: 1 after 3, a
  // after c. In the text case the capital B lies before a by byte value, so a byte-wise comparison
  // would already find fault with the first chunk, although a, B, c is in order for a
  // case-insensitive collation.
  const Case cases[] = {
      {"integer key", integer("id"), "int", numbered(3),
       "The next chunk of rows starts at key (1), not after the last key read (3): the same rows would be read again "
       "and again"},
      // Text compares in the column's collation, which only the server knows: the read's first
      // key coming again is what gives it away.
      {"text key",
       varchar("code"),
       "varchar",
       {{"a"}, {"B"}, {"c"}},
       "The next chunk of rows starts at key (a), not after the last key read (c): the same rows would be read again "
       "and again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink.clear();
    RepeatingSource repeating(c.key, c.data_type, c.chunk);
    RecordingConnection to;
    // The chunk size equals the number of canned rows, so the first chunk is full and the transfer
    // has to ask for another.
    request.read_chunk_rows = 3;
    // Without further connections the chunks are all read through this one source, where they are
    // counted.
    request.read_connections = 0;
    const TransferResult r = transfer_data(messenger, &repeating, &to, request);
    EXPECT_TRUE(r.chunked);
    EXPECT_EQ(repeating.chunks, 2) << "one chunk more than the rows, then the end";
    // The repeated rows of the second chunk are dropped before they reach the target.
    EXPECT_EQ(r.inserted, 3);
    EXPECT_EQ(to.statements.size(), 3u);
    EXPECT_EQ(r.read_error, c.error);
    EXPECT_FALSE(r.clean());
    const auto texts = sink.texts();
    ASSERT_EQ(texts.size(), 4u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[2], "[people] Reading the rows broke off: " + c.error);
    EXPECT_EQ(sink.lines()[2].text_colour, kRed);
  }
}

struct EarlyEndCase {
  const char* what;
  bool source_open, target_open;
  // The source's answer to the select. It stays default in the cases where a connection is closed,
  // since the transfer ends before it matters.
  Canned select;
  std::string text;
  // Beginnings of the expected messages, one for each message sent, so that error details behind
  // them may vary.
  std::vector<std::string> messages;
};

void PrintTo(const EarlyEndCase& c, std::ostream* os) { *os << c.what; }

// DataTransfer already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class TransferEndsEarly : public DataTransfer, public ::testing::WithParamInterface<EarlyEndCase> {};

TEST_P(TransferEndsEarly, WithTheFailureText) {
  const EarlyEndCase& c = GetParam();
  source.open = c.source_open;
  target.open = c.target_open;
  source.on("select", c.select);
  const TransferResult r = run();
  EXPECT_EQ(r.text, c.text);
  std::vector<std::string> texts = sink.texts();
  // The count has to match before the loop indexes messages by the same position. It also shows
  // that an early end sends no Leave line.
  ASSERT_EQ(texts.size(), c.messages.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_TRUE(texts[i].starts_with(c.messages[i])) << texts[i];
  // No insert and no SET may reach the target when there are no rows to copy.
  EXPECT_TRUE(target.statements.empty());
  EXPECT_FALSE(std::filesystem::exists(backup_file())) << "created only once the rows are there";
  EXPECT_FALSE(r.clean());
}

// The result text differs by cause: FALSE for a missing connection or a failed select, the
// operation's own text when the statement returns no row set, and the bare error when the columns
// cannot be read. In that last case no message but Enter is sent, so the error is found only in
// the result. None of them counts as clean, not even the one whose text says SUCCESSFULLY.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransferEndsEarly,
    ::testing::Values(
        EarlyEndCase{"no source",
                     false,
                     true,
                     {},
                     "FALSE",
                     {"Enter TABULON_Convert_Data", "No Source Connection! \r\n failed with error code:"}},
        EarlyEndCase{"no target",
                     true,
                     false,
                     {},
                     "FALSE",
                     {"Enter TABULON_Convert_Data", "No Target Connection! \r\n failed with error code:"}},
        EarlyEndCase{"select fails",
                     true,
                     true,
                     Canned{false, false, "Unknown column 'idd' in 'where clause'", {}, {}, false},
                     "FALSE",
                     {"Enter TABULON_Convert_Data", "Unknown column 'idd' in 'where clause'"}},
        EarlyEndCase{"no rowset",
                     true,
                     true,
                     Canned{true, true, {}, {}, {}, false},
                     "RESULT: The operation completed SUCCESSFULLY",
                     {"Enter TABULON_Convert_Data", "RESULT: The operation completed SUCCESSFULLY"}},
        EarlyEndCase{"columns unreadable",
                     true,
                     true,
                     Canned{true, false, "Columns unreadable", {}, {}, true},
                     "Columns unreadable",
                     {"Enter TABULON_Convert_Data"}}));

// SELECT * leaves INVISIBLE columns out (MariaDB, MySQL 8): then the read names every column.
// MySQL 8's DEFAULT_GENERATED (an expression default) is no reason to.
TEST(ExactSelectList, NamesEveryColumnWhenOneIsInvisible) {
  struct Case {
    std::vector<std::vector<std::optional<std::string>>> columns;
    // The expected list: a star, or the quoted names of the visible and invisible columns joined
    // by commas without spaces.
    std::string list;
  };
  // The last field of a column decides. INVISIBLE counts in either letter case, and one such
  // column is enough to have the visible id named too. DEFAULT_GENERATED with an on update part
  // leaves the star.
  const std::vector<Case> cases{
      {{{"id", "int", "int", std::nullopt, std::nullopt, ""},
        {"ts", "timestamp", "timestamp", std::nullopt, std::nullopt, "DEFAULT_GENERATED on update CURRENT_TIMESTAMP"}},
       "*"},
      {{{"id", "int", "int", std::nullopt, std::nullopt, ""},
        {"h", "int", "int", std::nullopt, std::nullopt, "INVISIBLE"}},
       "`id`,`h`"},
      {{{"id", "int", "int", std::nullopt, std::nullopt, ""},
        {"s", "varchar", "varchar(9)", "utf8mb4", "9", "invisible"}},
       "`id`,`s`"},
  };
  for (const Case& c : cases) {
    RecordingConnection source;
    source.on("INFORMATION_SCHEMA.COLUMNS", testing::rows_of(c.columns));
    EXPECT_EQ(exact_select_list(source, "t"), c.list);
  }
}

// Every statement of the sessions of one transfer, whichever session sent it.
struct StatementLog {
  // Guards inserts, which the sessions fill from their own threads.
  std::mutex mutex;
  // A multiset, because the order in which sessions deliver their batches varies from run to run,
  // while a row sent twice must still show up as a difference.
  std::multiset<std::string> inserts;
};

class LoggedConnection : public RecordingConnection {
 public:
  // Keeps a reference, so the log has to be declared before the connections and sessions that
  // write to it.
  explicit LoggedConnection(StatementLog& log) : log_(log) {}
  ExecOutcome run(std::string_view statement) override {
    if (statement.starts_with("insert")) {
      // The lock ends with this block; the base class call after it works on the connection's own
      // record, not on the shared log.
      std::lock_guard g(log_.mutex);
      log_.inserts.emplace(statement);
    }
    return RecordingConnection::run(statement);
  }

 private:
  StatementLog& log_;
};

// The measured number of sessions on a target that opens one further session and refuses the
// next: the table goes on over the three it has, with the statements, counts and lines of one
// session, and says why it stopped at three.
TEST_F(DataTransfer, ATargetRefusingFurtherSessionsLeavesTheRowsOfOneOnTheSessionsItGave) {
  auto rows_in = [](RecordingConnection& from) { from.on("select", rows({integer("id")}, numbered(60))); };
  StatementLog one_log;
  LoggedConnection one_from(one_log), one_to(one_log);
  rows_in(one_from);
  // The same 60 rows over the target alone give the outcome, statements and messages that the run
  // over several sessions is measured against.
  const TransferResult one = transfer_data(messenger, &one_from, &one_to, request);
  const std::vector<std::string> one_lines = sink.texts();
  ASSERT_EQ(one_log.inserts.size(), 60u);

  sink.clear();
  StatementLog log;
  LoggedConnection from(log), to(log);
  rows_in(from);
  int opened = 0;  // on the sessions' threads, one after another: the openings wait for each other
  std::mutex opening;
  WriteSessions sessions(&to, 2, [&]() -> std::unique_ptr<Connection> {
    std::lock_guard g(opening);
    auto c = std::make_unique<LoggedConnection>(log);
    // The first two openings succeed and the third yields a closed connection, which is how the
    // target's refusal looks. The mutex keeps count and result together when threads open at the
    // same time.
    c->open = ++opened <= 2;
    return c;
  });
  // Replaces the fixed count by a measured one that begins with 2 sessions and asks for 4 when
  // more of them prove faster.
  sessions.session_count() = SessionCount::measured(16, "most", 2);
  request.write_sessions = &sessions;
  // Each batch takes 10 ms shared by the sessions live: more sessions, more rows per second.
  double now = 0;
  // An artificial clock makes the measurement independent of the machine: a call moves time on by
  // 5 ms with two sessions live, and by 3.3 ms with three.
  request.clock = [&] { return now += 0.01 / sessions.live(); };
  const TransferResult r = transfer_data(messenger, &from, &to, request);

  // The target itself, the one opened at the start, and one of the two asked for later.
  EXPECT_EQ(sessions.live(), 3);
  EXPECT_EQ(opened, 3) << "the first set's one, then two asked and one refused; no more asked after";
  testing::expect_same_outcome(r, one);
  EXPECT_EQ(r.statements, one.statements);
  // Equal multisets mean that no row was lost or sent twice when the number of sessions changed in
  // mid-table.
  EXPECT_EQ(log.inserts, one_log.inserts);
  std::vector<std::string> lines = sink.texts();
  // Which of the three took the batches after the third opened is theirs to decide.
  EXPECT_GE(r.write_sessions, 1);
  EXPECT_LE(r.write_sessions, 3);
  // The wording follows the number: one session is written without the s. The 4 is the total asked
  // for, of which 3 came about.
  const std::string said = "[people] written by " + std::to_string(r.write_sessions) + " target session" +
                           (r.write_sessions == 1 ? "" : "s") +
                           ": the target refused a further session (4 asked: 1 could not be opened)";
  const auto at = std::find(lines.begin(), lines.end(), said);
  ASSERT_NE(at, lines.end()) << ::testing::PrintToString(lines);
  lines.erase(at);
  // Without the line about the sessions, the messages must be the same, in the same order, as
  // those of the single target.
  EXPECT_EQ(lines, one_lines);
}

// A count decided on a table's last batch opens nothing for it: the next table takes it up only
// once it has shown more than a few batches, so a table of three goes over the sessions open.
TEST_F(DataTransfer, SessionsDecidedAtATablesEndAreOpenedOnlyForATableThatCanUseThem) {
  StatementLog log;
  LoggedConnection to(log);
  // Atomic because the factory may be called on the sessions' threads while the test reads the
  // count.
  std::atomic<int> opened{0};
  WriteSessions sessions(&to, 2, [&]() -> std::unique_ptr<Connection> {
    ++opened;
    return std::make_unique<LoggedConnection>(log);
  });
  sessions.session_count() = SessionCount::measured(16, "most", 2);
  request.write_sessions = &sessions;
  double now = 0;
  request.clock = [&] { return now += 0.01 / sessions.live(); };
  struct Step {
    int rows;          // one batch each
    int opened_after;  // further sessions opened by the end of the table
  };
  // 2 + 8 batches measure 2 sessions: the last batch of the first table asks for 4; the third
  // table opens them after its first 8 batches and, measured faster, 4 more after 20 more.
  for (const Step& step : {Step{10, 1}, Step{3, 1}, Step{60, 7}}) {
    SCOPED_TRACE(step.rows);
    // The source is new for each table, while the target, the sessions and the clock carry on,
    // which is how a decision made at one table's end reaches the next.
    LoggedConnection from(log);
    from.on("select", rows({integer("id")}, numbered(step.rows)));
    const TransferResult r = transfer_data(messenger, &from, &to, request);
    EXPECT_EQ(r.inserted, step.rows);
    EXPECT_EQ(opened, step.opened_after);
  }
  // The 7 opened sessions and the target itself, all still live after the last table.
  EXPECT_EQ(sessions.live(), 8);
}

}  // namespace
}  // namespace tabulon
