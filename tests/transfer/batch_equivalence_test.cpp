// The fast path (many rows per insert statement) against the row-by-row path on the same data:
// the same rows go in, the same rows fail and are counted, the same messages and the same
// auto-backup file, with round trips cut by the batch size. Targets: a stand-in that takes
// or rejects each statement whole, as SQL Server does, and the script target.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/script_target.h"
#include "transfer/data_transfer.h"
#include "support/collecting.h"
#include "support/recording_connection.h"
#include "task/messages.h"
#include "transfer_outcome.h"

namespace tabulon {
namespace {

using testing::Canned;
using testing::CollectingSink;
using testing::RecordingConnection;
using Row = std::vector<std::optional<std::string>>;

// A target that keeps the rows of every statement it takes. A statement holding any row the
// rule rejects fails whole and keeps none of its rows, as a failing statement on SQL Server.
class TableTarget : public RecordingConnection {
 public:
  std::function<std::string(std::string_view row)> reject;  // the error for a row, empty: taken
  std::vector<std::string> rows;

  ExecOutcome run(std::string_view statement) override {
    statements.emplace_back(statement);
    const std::string_view head = "values (";
    const std::size_t start = statement.find(head);
    if (start == std::string_view::npos || statement.size() < start + head.size() + 2) return {false, false, "?"};
    std::string_view list = statement.substr(start + head.size());
    list.remove_suffix(2);  // ")\n"
    std::vector<std::string> taken;
    for (;;) {
      const std::size_t end = list.find("),(");
      const std::string_view row = list.substr(0, end);
      if (reject) {
        if (std::string error = reject(row); !error.empty()) return {false, false, error};
      }
      taken.emplace_back(row);
      if (end == std::string_view::npos) break;
      list.remove_prefix(end + 3);
    }
    rows.insert(rows.end(), taken.begin(), taken.end());
    return {true, false, {}};
  }
};

struct Case {
  const char* what;
  std::vector<ColumnInfo> columns;
  std::vector<Row> rows;
  std::set<std::string> failing;  // first values of the rows the target rejects
  std::size_t batch_rows;
  std::int64_t batch_statements;  // round trips of the fast path, retries included
  int stop_after = 0;             // the stop check answers yes on this call (0: never)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

ColumnInfo integer(std::string name) { return {std::move(name), TypeCategory::Other, 4, "integer"}; }
ColumnInfo varchar(std::string name) { return {std::move(name), TypeCategory::TextLike, 12, "varchar"}; }
ColumnInfo date(std::string name) { return {std::move(name), TypeCategory::TextLike, 91, "date"}; }
ColumnInfo blob(std::string name) { return {std::move(name), TypeCategory::Binary, -4, "blob"}; }

std::vector<Row> numbered(int n) {
  std::vector<Row> out;
  for (int i = 1; i <= n; ++i) out.push_back({std::to_string(i)});
  return out;
}

std::vector<Row> wide_rows(int rows, int columns) {
  std::vector<Row> out;
  for (int r = 1; r <= rows; ++r) {
    Row row;
    for (int c = 0; c < columns; ++c) row.push_back(std::to_string(r * 1000 + c));
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<Row> long_rows(int rows, std::size_t length) {
  std::vector<Row> out;
  for (int r = 1; r <= rows; ++r) out.push_back({std::to_string(r), std::string(length, 'x')});
  return out;
}

std::vector<ColumnInfo> integers(int n) {
  std::vector<ColumnInfo> out;
  for (int i = 0; i < n; ++i) out.push_back(integer("c" + std::to_string(i)));
  return out;
}

std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Everything a transfer leaves behind that a user or a caller can see.
struct Seen {
  TransferResult result;
  std::vector<std::string> messages;
  std::string backup;
  std::vector<std::string> rows_in;
  std::int64_t round_trips = 0;
};

class BatchEquivalence : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("tabulon_batch_" + std::to_string(::getpid()) + "_" +
           std::to_string(::testing::UnitTest::GetInstance()->current_test_info()->value_param() != nullptr));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  Seen transfer(const Case& c, std::size_t batch_rows) {
    RecordingConnection source;
    Canned canned;
    canned.no_rowset = false;
    canned.columns = c.columns;
    canned.rows = c.rows;
    source.on("select", canned);
    TableTarget target;
    target.reject = [&](std::string_view row) -> std::string {
      const std::string first(row.substr(0, row.find(',')));
      return c.failing.count(first) ? "Violation of PRIMARY KEY constraint 'PK_t'. Row " + first : "";
    };
    CollectingSink sink;
    Messenger messenger{&sink, {}, testing::fixed_time};
    TransferRequest request;
    request.database = "shop";
    request.table = "t";
    request.data_cache = dir;
    request.auto_backup = true;
    request.batch_rows = batch_rows;
    int calls = 0;
    if (c.stop_after > 0) request.stop_requested = [&] { return ++calls >= c.stop_after; };
    Seen seen;
    seen.result = transfer_data(messenger, &source, &target, request);
    seen.messages = sink.texts();
    seen.backup = file_text(dir / "t.data");
    seen.rows_in = target.rows;
    seen.round_trips = static_cast<std::int64_t>(target.statements.size());
    return seen;
  }

  std::filesystem::path dir;
};

TEST_P(BatchEquivalence, SameRowsCountsMessagesAndBackupInFewerRoundTrips) {
  const Case& c = GetParam();
  const Seen one = transfer(c, 1);
  const Seen many = transfer(c, c.batch_rows);

  EXPECT_EQ(many.rows_in, one.rows_in);
  testing::expect_same_outcome(many.result, one.result);
  EXPECT_EQ(many.messages, one.messages);
  EXPECT_EQ(many.backup, one.backup);

  const auto rows_sent = static_cast<std::int64_t>(one.result.inserted + one.result.failed);
  EXPECT_EQ(one.round_trips, rows_sent) << "one statement per row";
  EXPECT_EQ(one.result.statements, one.round_trips);
  EXPECT_EQ(many.round_trips, c.batch_statements);
  EXPECT_EQ(many.result.statements, many.round_trips);
}

const std::vector<Row> kMixed = {{"1", "O'Brien", "2011-03-05", "00FF00"},
                                 {"2", std::nullopt, "0000-00-00", ""},
                                 {"3", "Zoë 😀", std::nullopt, std::nullopt},
                                 {"4", "),(", "0000-00-00", "0A"},
                                 {"5", "a\nb", "2020-02-29", "FF"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchEquivalence,
    ::testing::Values(
        Case{"4500 rows all in, progress at 2000 and 4000", {integer("id")}, numbered(4500), {}, 1000, 5},
        Case{"failing rows inside two batches: those batches go again row by row",
             {integer("id")},
             numbered(10),
             {"3", "6"},
             4,
             1 + 4 + 1 + 4 + 1},
        Case{"the first row fails: the zero progress line once", {integer("id")}, numbered(5), {"1"}, 5, 1 + 5},
        Case{"every row fails",
             {integer("id")},
             numbered(7),
             {"1", "2", "3", "4", "5", "6", "7"},
             3,
             (1 + 3) + (1 + 3) + 1},
        Case{"a wide table: 2,098 values per statement at most", integers(350), wide_rows(12, 350), {}, 1000, 3},
        Case{"requests above 1000 rows are capped", {integer("id")}, numbered(2500), {}, 5000, 3},
        Case{"long values: a statement goes once its rows hold 4 MiB",
             {integer("id"), varchar("v")},
             long_rows(10, 1'000'000),
             {"7"},
             1000,
             1 + (1 + 5)},
        Case{"NULLs, zero dates, quotes, binary; a row with zero dates fails",
             {integer("id"), varchar("name"), date("due"), blob("data")},
             kMixed,
             {"4"},
             2,
             1 + (1 + 2) + 1},
        Case{"a stop after the third row read: the rows read so far go in", {integer("id")}, numbered(10), {}, 4, 1, 3},
        Case{"a stop with a failing row among those read", {integer("id")}, numbered(10), {"2"}, 4, 1 + 3, 3}));

// A target that types the columns of a statement of many rows as SQL Server documents: like a
// UNION ALL of the rows. Exact numbers of one column share one decimal type; where that needs
// more than 38 digits, its scale shrinks (to 38 less the integral digits, not below 6 or the
// scale itself) and the values are rounded to it. A float literal makes the column float.
// Keeps each row's values as the doubles the target would hold. Engine difference: it types
// each row's literals apart, so only this stand-in shows the rounding.
class UnionTypedTarget : public RecordingConnection {
 public:
  std::vector<std::vector<std::optional<double>>> rows;

  ExecOutcome run(std::string_view statement) override {
    statements.emplace_back(statement);
    std::string_view list = statement.substr(statement.find("values (") + 8);
    list.remove_suffix(2);  // ")\n"
    std::vector<std::vector<std::string>> values;
    for (;;) {
      const std::size_t end = list.find("),(");
      std::vector<std::string> row;
      std::string_view rest = list.substr(0, end);
      for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest.remove_prefix(comma + 1))
        row.emplace_back(rest.substr(0, comma));
      row.emplace_back(rest);
      values.push_back(std::move(row));
      if (end == std::string_view::npos) break;
      list.remove_prefix(end + 3);
    }
    const std::size_t columns = values.front().size();
    std::vector<int> scale_of(columns, -1);  // -1: no rounding
    for (std::size_t c = 0; c < columns && values.size() > 1; ++c) {
      int integral = 0, scale = 0;
      bool exact = true;
      for (const auto& row : values) {
        const std::string& v = row[c];
        if (v == "NULL") continue;
        if (v.find_first_of("eE") != std::string::npos) exact = false;
        const std::size_t dot = v.find('.');
        const std::string whole = v.substr(v[0] == '-' ? 1 : 0, dot == std::string::npos ? std::string::npos : dot);
        integral = std::max(integral, whole == "0" ? 0 : static_cast<int>(whole.size()));
        if (dot != std::string::npos) scale = std::max(scale, static_cast<int>(v.size() - dot - 1));
      }
      if (exact && integral + scale > 38) scale_of[c] = std::max(38 - integral, std::min(scale, 6));
    }
    for (const auto& row : values) {
      std::vector<std::optional<double>> typed;
      for (std::size_t c = 0; c < columns; ++c) {
        if (row[c] == "NULL") {
          typed.emplace_back();
          continue;
        }
        long double v = std::strtold(row[c].c_str(), nullptr);
        if (scale_of[c] >= 0) {
          const long double unit = std::pow(10.0L, scale_of[c]);
          v = std::round(v * unit) / unit;
        }
        typed.emplace_back(static_cast<double>(v));
      }
      rows.push_back(std::move(typed));
    }
    return {true, false, {}};
  }
};

TEST(BatchEquivalenceTyping, FloatValuesOfDifferentWidthsKeepTheirDigitsInOneStatement) {
  // As MariaDB writes doubles: plain digits down to about 1e-15 (an exponent beyond, which
  // would make the column float and hide the rounding).
  const std::vector<Row> values = {
      {"1", std::nullopt}, {"2", "123456789012345.67"}, {"3", "0.000000000000012345678901234567"}, {"4", "2.5"}};
  auto run = [&](std::size_t batch_rows, int sql_type) {
    RecordingConnection source;
    Canned canned;
    canned.no_rowset = false;
    canned.columns = {integer("id"), {"d", TypeCategory::Other, sql_type, "double"}};
    canned.rows = values;
    source.on("select", canned);
    UnionTypedTarget target;
    CollectingSink sink;
    Messenger messenger{&sink, {}, testing::fixed_time};
    TransferRequest request;
    request.table = "t";
    request.data_cache = std::filesystem::temp_directory_path();
    request.batch_rows = batch_rows;
    const TransferResult r = transfer_data(messenger, &source, &target, request);
    EXPECT_TRUE(r.clean());
    return target.rows;
  };
  for (int sql_type : {6, 7, 8}) {
    const auto one = run(1, sql_type), many = run(1000, sql_type);
    ASSERT_EQ(one.size(), values.size());
    EXPECT_EQ(one[2][1], 1.2345678901234567e-14) << "one row per statement takes the value whole";
    EXPECT_EQ(many, one) << "SQL type " << sql_type;
  }
}

TEST(RowsPerStatement, AtMost1000RowsAnd2098Values) {
  EXPECT_EQ(rows_per_statement(1, 5), 1u);
  EXPECT_EQ(rows_per_statement(500, 1), 500u);
  EXPECT_EQ(rows_per_statement(5000, 1), 1000u);
  EXPECT_EQ(rows_per_statement(1000, 7), 299u);
  EXPECT_EQ(rows_per_statement(1000, 2098), 1u);
  EXPECT_EQ(rows_per_statement(1000, 5000), 1u) << "a row wider than the limit still goes, alone";
}

// A script target that refuses every statement holding one value, as a full disk would.
class RefusingScript : public ScriptTarget {
 public:
  using ScriptTarget::ScriptTarget;
  ExecOutcome run(std::string_view statement) override {
    if (statement.find("N'refused'") != std::string_view::npos) return {false, false, "No space left on device"};
    return ScriptTarget::run(statement);
  }
};

// The script target: the fast path's script holds the same rows in fewer batches, a refused
// row fails exactly that row on both paths, and a value holding a line "GO" travels whole.
TEST(BatchEquivalenceScript, SameRowsFewerBatchesAndTheSameRefusedRow) {
  const auto dir = std::filesystem::temp_directory_path() / ("tabulon_batch_script_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::vector<Row> rows;
  for (int i = 1; i <= 2100; ++i)
    rows.push_back({std::to_string(i), i == 1500 ? "refused" : i == 1700 ? "x\nGO\ny" : "n" + std::to_string(i)});
  struct Run {
    TransferResult result;
    std::vector<std::string> messages;
    std::string script;
  };
  auto run = [&](std::size_t batch_rows) {
    RecordingConnection source;
    Canned canned;
    canned.no_rowset = false;
    canned.columns = {integer("id"), varchar("name")};
    canned.rows = rows;
    source.on("select", canned);
    const auto path = dir / ("out" + std::to_string(batch_rows) + ".sql");
    Run out;
    {
      RefusingScript script(path);
      CollectingSink sink;
      Messenger messenger{&sink, {}, testing::fixed_time};
      TransferRequest request;
      request.table = "t";
      request.data_cache = dir;
      request.batch_rows = batch_rows;
      out.result = transfer_data(messenger, &source, &script, request);
      out.messages = sink.texts();
      EXPECT_TRUE(script.close());
    }
    out.script = file_text(path);
    return out;
  };
  const Run one = run(1), many = run(1000);
  EXPECT_EQ(one.result.inserted, 2099);
  EXPECT_EQ(many.result.inserted, one.result.inserted);
  EXPECT_EQ(many.result.failed, 1);
  EXPECT_EQ(many.result.first_failure, one.result.first_failure);
  EXPECT_EQ(many.messages, one.messages);

  auto count = [](const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // Preamble batch plus one per statement the script took.
  EXPECT_EQ(count(one.script, "\nGO\n"), 1u + 2099u);
  EXPECT_EQ(count(many.script, "\nGO\n"), 1u + 1u + 999u + 1u) << "the batch with the refused row went row by row";
  EXPECT_EQ(count(many.script, "insert into [t] values ("), 1u + 999u + 1u);
  for (const char* row : {"(1,N'n1')", "(1499,N'n1499')", "(1501,N'n1501')", "(2100,N'n2100')"}) {
    EXPECT_EQ(count(one.script, row), 1u) << row;
    EXPECT_EQ(count(many.script, row), 1u) << row;
  }
  EXPECT_EQ(count(many.script, "refused"), 0u);
  for (const Run* r : {&one, &many}) EXPECT_EQ(count(r->script, "(1700,N'x'+NCHAR(10)+N'GO'+NCHAR(10)+N'y')"), 1u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tabulon
