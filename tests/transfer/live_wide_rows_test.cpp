// Rows wider than every byte budget of a transfer, from the real MariaDB into the live target over
// several sessions: each arrives byte for byte, the batches are cut by their values' bytes (the
// row that reaches the budget closes its batch), no batch goes while the ones before hold the
// bytes in flight, and the source's first chunk holds only the rows that fit its budget.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sql/sql_text.h"
#include "support/forwarding_connection.h"
#include "support/live_fixture.h"
#include "transfer/data_transfer.h"
#include "transfer/write_sessions.h"

namespace tabulon {
namespace {

using testing::MssqlServer;
using testing::Rows;

// What the write sessions sent, from whichever session's thread.
struct SentLog {
  std::mutex mutex;
  std::vector<std::vector<int>> inserts;  // the ids of each insert statement's rows
  int running = 0, most_running = 0;      // inserts on their way at once

  // The ids of the rows of "insert into [t] values (1,0x..),(2,0x..)\n".
  static std::vector<int> ids_of(std::string_view statement) {
    std::vector<int> ids;
    std::size_t at = statement.find("values (");
    if (at == std::string_view::npos) return ids;
    for (at += 8;; at += 3) {
      ids.push_back(std::stoi(std::string(statement.substr(at, statement.find(',', at) - at))));
      if ((at = statement.find("),(", at)) == std::string_view::npos) return ids;
    }
  }
};

// A write session that logs its inserts; owns the connection it wraps unless it is the target.
class LoggedSession : public testing::ForwardingConnection {
 public:
  LoggedSession(Connection& inner, SentLog& log, std::unique_ptr<Connection> owned = nullptr)
      : ForwardingConnection(inner), owned_(std::move(owned)), log_(log) {}
  ExecOutcome run(std::string_view statement) override {
    const bool insert = statement.starts_with("insert into ");
    if (insert) {
      std::lock_guard g(log_.mutex);
      log_.inserts.push_back(SentLog::ids_of(statement));
      log_.most_running = std::max(log_.most_running, ++log_.running);
    }
    ExecOutcome e = inner_.run(statement);
    if (insert) {
      std::lock_guard g(log_.mutex);
      --log_.running;
    }
    return e;
  }

 private:
  std::unique_ptr<Connection> owned_;
  SentLog& log_;
};

// The source with its selects logged; its further connections are the real one's.
class LoggedSource : public testing::ForwardingConnection {
 public:
  using ForwardingConnection::ForwardingConnection;
  std::vector<std::string> selects;
  ReaderOutcome open_reader(std::string_view s) override {
    if (s.starts_with("select * from")) selects.emplace_back(s);
    return inner_.open_reader(s);
  }
  std::function<std::unique_ptr<Connection>()> sibling_opener() override { return inner_.sibling_opener(); }
};

class LiveWideRows : public testing::LiveSourceAndTarget {};

TEST_F(LiveWideRows, GoInByteForByteInBatchesCutByBytesWithinTheBytesInFlight) {
  if (!ready || HasFatalFailure() || IsSkipped()) return;
  // Rows of 300 KB and of 5 MB (600 KB and 10 MB of hex digits in a statement), every byte value
  // in each, no two rows alike.
  constexpr int kSmall = 300 * 1024, kWide = 5 * 1024 * 1024;
  const std::vector<int> widths = {kSmall, kWide, kSmall, kSmall, kSmall, kWide, kWide, kSmall};
  exec({"create table t (id int not null primary key, data longblob not null)"});
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    exec({"insert into t select " + id + ", left(repeat(concat(unhex(sha2(" + id +
          ", 256)), (select group_concat(char(seq) separator '') from seq_0_to_255)), " +
          std::to_string(widths[i] / 288 + 1) + "), " + std::to_string(widths[i]) + ")"});
  }
  const Rows source = on_source("select id, lower(sha2(data, 256)), length(data) from t order by id");
  ASSERT_EQ(source.size(), widths.size());

  SentLog log;
  LoggedSession first(target, log);
  auto siblings = target.sibling_opener();
  ASSERT_TRUE(siblings);
  WriteSessions sessions(&first, 3, [&]() -> std::unique_ptr<Connection> {
    std::unique_ptr<Connection> inner = siblings();
    if (!inner) return inner;
    Connection& raw = *inner;
    return std::make_unique<LoggedSession>(raw, log, std::move(inner));
  });
  ASSERT_EQ(sessions.live(), 3);
  ASSERT_TRUE(target.run("create table [t] ([id] int not null primary key, [data] varbinary(max) not null)").ok);

  LoggedSource from(db);
  TransferRequest request;
  request.database = database;
  request.table = "t";
  request.data_cache = dir / "data_cache";
  request.read_chunk_rows = kDefaultReadChunkRows;
  request.batch_bytes = 1 << 20;
  request.bytes_in_flight = 1 << 20;
  request.read_chunk_bytes = 1 << 20;
  request.write_sessions = &sessions;
  const TransferResult r = transfer_data(messenger, &from, &target, request);
  EXPECT_TRUE(r.clean()) << r.text << " " << r.first_failure << " " << r.read_error;
  EXPECT_EQ(r.inserted, static_cast<std::int64_t>(widths.size()));
  EXPECT_TRUE(r.chunked);

  Rows arrived = on_target("select [id], hashbytes('SHA2_256', [data]), datalength([data]) from [t] order by [id]");
  for (auto& row : arrived)
    if (row.size() > 1 && row[1]) *row[1] = sql_text::ascii_lower(*row[1]);
  EXPECT_EQ(arrived, source) << "every row byte for byte";

  std::lock_guard g(log.mutex);
  std::sort(log.inserts.begin(), log.inserts.end());
  // A batch goes once its values reach the budget; the default 4 MiB would have taken 3 to 6 in one.
  EXPECT_EQ(log.inserts, (std::vector<std::vector<int>>{{1, 2}, {3, 4}, {5, 6}, {7}, {8}}));
  EXPECT_EQ(r.statements, 5);
  EXPECT_EQ(log.most_running, 1) << "each batch holds more than the bytes in flight: one at a time";
  // The first 300 KB row fits the source's chunk budget, the 5 MB one after it does not.
  ASSERT_FALSE(from.selects.empty());
  EXPECT_TRUE(from.selects.front().ends_with(" limit 1")) << from.selects.front();
}

}  // namespace
}  // namespace tabulon
