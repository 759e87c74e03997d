// The data transfer against recording connections: statements, messages, counts, the
// auto-backup file and the stop check.

#include "migration/data_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "migration/conditions.h"
#include "support/collecting.h"
#include "support/recording_connection.h"
#include "task/messages.h"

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
  std::string literal;
  bool zero_date = false;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.what; }

class ValueLiteral : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueLiteral, IsWrittenAsTheTargetReadsIt) {
  const ValueCase& c = GetParam();
  std::string statement = "(";
  const bool nulled = append_value(statement, c.kind, !c.text.has_value(), c.text.value_or(""));
  EXPECT_EQ(statement, "(" + c.literal);
  EXPECT_EQ(nulled, c.zero_date);
}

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
        ValueCase{"line break kept", ValueKind::Text, "a\nb", "N'a\nb'"},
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
        ValueCase{"date", ValueKind::DateTime, "2011-03-05", "'2011-03-05'"},
        ValueCase{"datetime with fraction", ValueKind::DateTime, "2011-03-05 14:03:07.123456",
                  "'2011-03-05 14:03:07.123456'"},
        ValueCase{"time", ValueKind::DateTime, "00:00:00.000", "'00:00:00.000'"},
        ValueCase{"zero date", ValueKind::DateTime, "0000-00-00", "NULL", true},
        ValueCase{"zero datetime", ValueKind::DateTime, "0000-00-00 00:00:00", "NULL", true},
        ValueCase{"zero date in a text column stays text", ValueKind::Text, "0000-00-00", "N'0000-00-00'"}));

struct KindCase {
  const char* what;
  ColumnInfo column;
  ValueKind kind;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.what; }

class ColumnKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(ColumnKind, FollowsCategoryTypeAndName) { EXPECT_EQ(value_kind(GetParam().column), GetParam().kind); }

INSTANTIATE_TEST_SUITE_P(
    Columns, ColumnKind,
    ::testing::Values(KindCase{"varchar", {"c", TypeCategory::TextLike, 12, "varchar"}, ValueKind::Text},
                      KindCase{"wide text", {"c", TypeCategory::TextLike, -9, ""}, ValueKind::Text},
                      KindCase{"date", {"c", TypeCategory::TextLike, 91, "date"}, ValueKind::DateTime},
                      KindCase{"time", {"c", TypeCategory::TextLike, 92, "time"}, ValueKind::DateTime},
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
ColumnInfo datetime(std::string name) { return {std::move(name), TypeCategory::TextLike, 93, "datetime"}; }

Canned rows(std::vector<ColumnInfo> columns, std::vector<Row> data) {
  Canned c;
  c.no_rowset = false;
  c.columns = std::move(columns);
  c.rows = std::move(data);
  return c;
}

std::vector<Row> numbered(int n) {
  std::vector<Row> out;
  for (int i = 1; i <= n; ++i) out.push_back({std::to_string(i)});
  return out;
}

std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DataTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("tabulon_transfer_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "data_cache");
    request.database = "shop";
    request.table = "people";
    request.data_cache = dir / "data_cache";
    request.condition_file = dir / "Condition.cfg";
    // One insert per row: each row's statement is what is looked at.
    request.batch_rows = 1;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  TransferResult run() { return transfer_data(messenger, &source, &target, request); }
  std::filesystem::path backup_file() const { return dir / "data_cache" / (request.table + ".data"); }

  std::filesystem::path dir;
  CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
  RecordingConnection source, target;
  TransferRequest request;
};

TEST_F(DataTransfer, OneInsertPerRowWithEveryValueKind) {
  source.on("select * from `people`", rows({integer("id"), varchar("name"), datetime("born")},
                                           {{"5", "O'Brien", std::nullopt}, {"6", "Zoë 😀", "2011-03-05 14:03:07"}}));
  const TransferResult r = run();
  EXPECT_EQ(source.statements, (std::vector<std::string>{column_types_query("people"), "select * from `people`"}));
  EXPECT_EQ(target.statements,
            (std::vector<std::string>{"insert into [people] values (5,N'O''Brien',NULL)\n",
                                      "insert into [people] values (6,N'Zoë 😀','2011-03-05 14:03:07')\n"}));
  EXPECT_EQ(sink.texts(), (std::vector<std::string>{"Enter TABULON_Convert_Data",
                                                    "[people] 2 records converted, convertion completed SUCCESSFULLY!",
                                                    "Leave TABULON_Convert_Data"}));
  EXPECT_EQ(r.text, "TRUE");
  EXPECT_EQ(r.inserted, 2);
  EXPECT_EQ(r.failed, 0);
  EXPECT_FALSE(r.stopped);
  EXPECT_TRUE(r.clean());
}

TEST_F(DataTransfer, NamesAreQuotedOnBothSides) {
  request.table = "order]s `x";
  source.on("select", rows({integer("id")}, {{"1"}}));
  run();
  EXPECT_EQ(source.statements,
            (std::vector<std::string>{column_types_query("order]s `x"), "select * from `order]s ``x`"}));
  EXPECT_EQ(target.statements, (std::vector<std::string>{"insert into [order]]s `x] values (1)\n"}));
}

TEST_F(DataTransfer, ProgressEvery2000InsertedRows) {
  source.on("select", rows({integer("id")}, numbered(4500)));
  std::vector<std::int64_t> seen;
  request.on_row = [&](const TransferCounts& c) { seen.push_back(c.inserted); };
  const TransferResult r = run();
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
  request.stop_requested = stop_check(state);
  request.on_row = [&](const TransferCounts& c) {
    if (c.inserted == 3) state.store(SchedulerState::StopRequested);
  };
  const TransferResult r = run();
  EXPECT_EQ(target.statements.size(), 3u);
  EXPECT_EQ(sink.texts(), (std::vector<std::string>{"Enter TABULON_Convert_Data", "Data Converting Terminaled!",
                                                    "[people] 3 records converted, convertion completed SUCCESSFULLY!",
                                                    "Leave TABULON_Convert_Data"}));
  EXPECT_EQ(r.text, "TRUE");
  EXPECT_TRUE(r.stopped);
  EXPECT_TRUE(r.clean()) << "a stop is not a failure";
}

TEST_F(DataTransfer, FailedRowsAreCountedAndReportedAfterTheCompletion) {
  source.on("select", rows({integer("id")}, numbered(4)));
  target.on("values (1)", Canned{false, false, "Violation of PRIMARY KEY constraint 'PK_people'.", {}, {}, false});
  target.on("values (3)", Canned{false, false, "String or binary data would be truncated.", {}, {}, false});
  const TransferResult r = run();
  EXPECT_EQ(target.statements.size(), 4u) << "the loop goes on after a failure";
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
  EXPECT_EQ(r.first_failure, "Violation of PRIMARY KEY constraint 'PK_people'.");
  EXPECT_EQ(r.text, "TRUE");
  EXPECT_FALSE(r.clean());
}

TEST_F(DataTransfer, RowsThatAllFailGiveTheProgressLineOnce) {
  source.on("select", rows({integer("id")}, numbered(50)));
  target.on("values (", Canned{false, false, "Invalid object name 'people'.", {}, {}, false});
  const TransferResult r = run();
  EXPECT_EQ(r.failed, 50);
  const auto texts = sink.texts();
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
  EXPECT_EQ(target.statements[2], "insert into [legacy] values (3,'2020-02-29 00:00:00',NULL)\n");
  EXPECT_EQ(r.zero_dates_nulled, 2);
  EXPECT_EQ(r.failed, 1);
  const auto texts = sink.texts();
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[1], "[legacy] 2 records converted, convertion completed SUCCESSFULLY!");
  EXPECT_EQ(texts[2], "[legacy] 1 record(s) failed to convert!");
  EXPECT_EQ(texts[3], "[legacy] First failure: Cannot insert the value NULL into column 'due'.");
  EXPECT_EQ(texts[4], "[legacy] 2 zero date value(s) converted to NULL!");
  EXPECT_EQ(sink.lines()[4].text_colour, kOrange);
}

TEST_F(DataTransfer, ConditionBecomesTheWhereClause) {
  ASSERT_TRUE(ConditionFile(request.condition_file).write("shop", "people", "id > 100"));
  ASSERT_TRUE(ConditionFile(request.condition_file).write("other", "people", "id < 5"));
  source.on("select", rows({integer("id")}, {}));
  run();
  EXPECT_EQ(source.statements,
            (std::vector<std::string>{column_types_query("people"), "select * from `people` where id > 100"}));
}

TEST_F(DataTransfer, AutoBackupFileIsCreatedEveryTimeAndFilledOnlyWhenOn) {
  source.on("select", rows({integer("id"), varchar("name")}, {{"1", "a"}, {"2", std::nullopt}}));
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    std::ofstream(backup_file()) << "left over from an earlier run\n";
    request.auto_backup = on;
    const TransferResult r = run();
    ASSERT_TRUE(std::filesystem::exists(backup_file()));
    EXPECT_EQ(file_text(backup_file()),
              on ? "insert into [people] values (1,N'a')\ninsert into [people] values (2,NULL)\n" : "");
    EXPECT_FALSE(r.backup_failed);
  }
}

TEST_F(DataTransfer, BackupFileNeverLeavesTheDataCache) {
  request.table = "../escaped";
  request.auto_backup = true;
  source.on("select", rows({integer("id")}, {{"1"}}));
  const TransferResult r = run();
  EXPECT_FALSE(std::filesystem::exists(dir / "escaped.data"));
  EXPECT_EQ(target.statements.size(), 1u) << "the rows are copied without the file";
  EXPECT_TRUE(r.backup_failed);
  EXPECT_EQ(sink.texts()[2], "[../escaped] Auto backup file ../escaped.data could not be written!");
}

// A source whose rows break off after the second one, as a lost connection does.
class BreakingSource : public RecordingConnection {
 public:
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
    bool next() override {
      if (++row_ <= 2) return true;
      error_ = "Lost connection to server during query";
      return false;
    }
    bool is_null(int) const override { return false; }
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
  EXPECT_EQ(texts[1], "[people] 2 records converted, convertion completed SUCCESSFULLY!");
  EXPECT_EQ(texts[2], "[people] Reading the rows broke off: Lost connection to server during query");
  EXPECT_EQ(sink.lines()[2].text_colour, kRed);
}

struct EarlyEndCase {
  const char* what;
  bool source_open, target_open;
  Canned select;
  std::string text;
  std::vector<std::string> messages;
};

void PrintTo(const EarlyEndCase& c, std::ostream* os) { *os << c.what; }

class TransferEndsEarly : public DataTransfer, public ::testing::WithParamInterface<EarlyEndCase> {};

TEST_P(TransferEndsEarly, WithTheFailureText) {
  const EarlyEndCase& c = GetParam();
  source.open = c.source_open;
  target.open = c.target_open;
  source.on("select", c.select);
  const TransferResult r = run();
  EXPECT_EQ(r.text, c.text);
  std::vector<std::string> texts = sink.texts();
  ASSERT_EQ(texts.size(), c.messages.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_TRUE(texts[i].starts_with(c.messages[i])) << texts[i];
  EXPECT_TRUE(target.statements.empty());
  EXPECT_FALSE(std::filesystem::exists(backup_file())) << "created only once the rows are there";
  EXPECT_FALSE(r.clean());
}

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

}  // namespace
}  // namespace tabulon
