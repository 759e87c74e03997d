// The fast path (many rows per insert statement) against the row-by-row path on the live target:
// the demo's table of every type, grown past several batches, with rows the target refuses mixed
// in. Both paths must leave the same rows in the target, count and report the same failures and
// zero dates, and stop at the same row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/live_fixture.h"
#include "transfer/data_transfer.h"
#include "translate/table_translator.h"
#include "transfer_outcome.h"

namespace tabulon {
namespace {

using testing::Rows;

struct Seen {
  TransferResult result;
  std::vector<std::string> messages;
  Rows rows;
};

class LiveBatchEquivalence : public testing::LiveSourceAndTarget {
 protected:
  void SetUp() override {
    LiveSourceAndTarget::SetUp();
    if (!ready || HasFatalFailure() || IsSkipped()) return;
    load_demo();
    // 101 copies of the three rows: 303 rows, across many batches of 7 and of the 37 rows that
    // fit one statement of this 56-column table.
    exec({"set session sql_mode = 'NO_ENGINE_SUBSTITUTION'",
          "create temporary table grow as select * from all_types where id < 10"});
    for (int copy = 1; copy <= 100; ++copy)
      exec({"update grow set id = id + 10", "insert into all_types select * from grow"});
    exec({"update all_types set t_smallint = id",
          // Refused rows: values too long for a narrowed column, and duplicates of a unique index.
          "update all_types set t_varchar_uni = 'twenty-one characters' where id in (23, 101, 102, 1003)",
          "update all_types set t_smallint = id - 1 where id in (52, 153)",
          // Zero dates, one of them in a refused row: only the inserted ones count.
          "update all_types set t_date = '0000-00-00', t_datetime = '0000-00-00 00:00:00' where id in (12, 13, 23)"});
    const QueryResult definition = translate_table(messenger, &db, database, "all_types");
    ASSERT_TRUE(definition.ok) << definition.text;
    create_target = definition.text;
    const std::string wide = "[t_varchar_uni] nvarchar(100)";
    const auto at = create_target.find(wide);
    ASSERT_NE(at, std::string::npos) << create_target;
    create_target.replace(at, wide.size(), "[t_varchar_uni] nvarchar(20)");
  }

  Seen transfer(std::size_t batch_rows, int stop_after = 0) {
    EXPECT_TRUE(target.run("drop table if exists [all_types]").ok);
    const ExecOutcome created = target.run(create_target);
    EXPECT_TRUE(created.ok) << created.error;
    EXPECT_TRUE(target.run("create unique index ux_smallint on [all_types] ([t_smallint])").ok);
    sink.clear();
    TransferRequest request;
    request.database = database;
    request.table = "all_types";
    request.data_cache = dir / "data_cache";
    request.read_chunk_rows = kDefaultReadChunkRows;
    request.batch_rows = batch_rows;
    int calls = 0;
    if (stop_after > 0) request.stop_requested = [&] { return ++calls >= stop_after; };
    Seen seen;
    seen.result = transfer_data(messenger, &db, &target, request);
    seen.messages = sink.texts();
    seen.rows = on_target("select * from [all_types] order by [id]");
    return seen;
  }

  std::string create_target;
};

void expect_same(const Seen& one, const Seen& many, std::size_t batch_rows) {
  SCOPED_TRACE("batch_rows " + std::to_string(batch_rows));
  testing::expect_same_outcome(many.result, one.result);
  EXPECT_EQ(many.messages, one.messages);
  ASSERT_EQ(many.rows.size(), one.rows.size());
  for (std::size_t r = 0; r < one.rows.size(); ++r) EXPECT_EQ(many.rows[r], one.rows[r]) << "row " << r;
  EXPECT_LT(many.result.statements, one.result.statements);
}

TEST_F(LiveBatchEquivalence, SameRowsFailuresZeroDatesAndMessagesAsOneRowPerStatement) {
  const Seen one = transfer(1);
  // The fixture's refused rows are refused, and only they.
  EXPECT_EQ(one.result.failed, 6) << one.result.first_failure;
  EXPECT_EQ(one.result.inserted, 303 - 6);
  EXPECT_EQ(one.result.zero_dates_nulled, 4);
  EXPECT_FALSE(one.result.first_failure.empty());
  ASSERT_EQ(one.rows.size(), 297u);
  for (std::size_t batch : {std::size_t{7}, std::size_t{1000}}) expect_same(one, transfer(batch), batch);
}

TEST_F(LiveBatchEquivalence, AStopInTheMiddleLeavesTheSameRows) {
  const Seen one = transfer(1, 150);
  EXPECT_TRUE(one.result.stopped);
  EXPECT_GT(one.result.failed, 0);
  EXPECT_EQ(one.result.inserted + one.result.failed, 150);
  for (std::size_t batch : {std::size_t{7}, std::size_t{1000}}) expect_same(one, transfer(batch, 150), batch);
}

}  // namespace
}  // namespace tabulon
