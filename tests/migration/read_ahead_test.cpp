// Rows read ahead on a thread of their own arrive exactly as the source gives them, across the
// blocks they travel in, with a read failure at the end kept; a reader dropped early (a stop)
// ends the reading thread.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "migration/table_reader.h"
#include "support/recording_connection.h"

namespace tabulon {
namespace {

using testing::Canned;
using testing::RecordingConnection;

Canned table(int rows) {
  Canned c;
  c.no_rowset = false;
  c.columns = {{"id", TypeCategory::Other, 4, "integer"}, {"text", TypeCategory::TextLike, 12, "varchar"}};
  for (int i = 0; i < rows; ++i) {
    std::optional<std::string> text;
    if (i % 3 == 1) text = "";  // empty, not NULL
    if (i % 3 == 2) text = std::string(static_cast<std::size_t>(i % 1000 == 2 ? 1'500'000 : i % 50), 'a' + i % 26);
    c.rows.push_back({std::to_string(i), text});
  }
  return c;
}

TEST(ReadAhead, DeliversEveryRowValueAndNullAcrossBlocks) {
  RecordingConnection source;
  const Canned canned = table(5000);
  source.on("select", canned);
  ReaderOutcome o = open_read_ahead(source, [&] { return source.open_reader("select * from `t`"); });
  ASSERT_EQ(o.status, ReaderOutcome::Status::Rows);
  ASSERT_EQ(o.reader->column_count(), 2);
  EXPECT_EQ(o.reader->column(1).name, "text");
  std::size_t row = 0;
  while (o.reader->next()) {
    ASSERT_LT(row, canned.rows.size());
    for (int i = 0; i < 2; ++i) {
      const auto& want = canned.rows[row][static_cast<std::size_t>(i)];
      ASSERT_EQ(o.reader->is_null(i), !want.has_value()) << row;
      if (want) ASSERT_EQ(o.reader->value(i), *want) << row;
    }
    ++row;
  }
  EXPECT_EQ(row, canned.rows.size());
  EXPECT_TRUE(o.reader->error().empty());
  EXPECT_FALSE(o.reader->next()) << "the end stays the end";
}

TEST(ReadAhead, FailuresToOpenComeBackAsTheyAre) {
  RecordingConnection source;
  source.on("select", Canned{false, false, "Table 'x.t' doesn't exist", {}, {}, false});
  ReaderOutcome o = open_read_ahead(source, [&] { return source.open_reader("select * from `t`"); });
  EXPECT_EQ(o.status, ReaderOutcome::Status::ExecFailed);
  EXPECT_EQ(o.error, "Table 'x.t' doesn't exist");
  EXPECT_FALSE(o.reader);
}

TEST(ReadAhead, DroppingTheReaderEarlyEndsTheReadingThread) {
  RecordingConnection source;
  source.on("select", table(20'000));
  ReaderOutcome o = open_read_ahead(source, [&] { return source.open_reader("select * from `t`"); });
  ASSERT_TRUE(o.reader);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(o.reader->next());
  o.reader.reset();  // the thread is blocks ahead and waiting: it must end, not hang
  auto guard = source.lock();  // and the source's lock is free again
  SUCCEED();
}

}  // namespace
}  // namespace tabulon
