// Reading a table keyed by one integer column in key ranges on further connections of the real
// MariaDB: the rows arrive exactly as the one select in key order gives them, whatever the keys'
// spread, and a side connection that cannot be used or fails half-way loses and doubles nothing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "support/collecting.h"
#include "support/forwarding_connection.h"
#include "support/mariadb_database.h"
#include "support/recording_connection.h"
#include "task/messages.h"
#include "transfer/data_transfer.h"
#include "transfer/table_reader.h"

namespace tabulon {
namespace {

// What the side connections were asked, from whichever reading thread.
struct SideLog {
  std::mutex mutex;
  std::vector<std::string> statements;
  std::atomic<int> opened{0};
  void add(std::string_view s) {
    std::lock_guard g(mutex);
    statements.emplace_back(s);
  }
  std::size_t ranges() {
    std::lock_guard g(mutex);
    std::size_t n = 0;
    for (const auto& s : statements) n += s.rfind("select * from", 0) == 0;
    return n;
  }
};

// A real connection of its own; its range selects fail from the n-th on (0: never).
struct OwnConnection {
  DbConnection real;
};

class SideConnection : private OwnConnection, public testing::ForwardingConnection {
 public:
  SideConnection(const std::string& odbc, SideLog& log, int fail_from)
      : ForwardingConnection(real), log_(log), fail_from_(fail_from) {
    if (!real.open(odbc).ok) real.close();
  }
  ExecOutcome run(std::string_view s) override { return log_.add(s), real.run(s); }
  ReaderOutcome open_reader(std::string_view s) override {
    log_.add(s);
    if (s.rfind("select * from", 0) == 0 && fail_from_ > 0 && ++selects_ >= fail_from_) {
      ReaderOutcome o;
      o.status = ReaderOutcome::Status::ExecFailed;
      o.error = "connection lost";
      return o;
    }
    return real.open_reader(s);
  }

 private:
  SideLog& log_;
  int fail_from_;
  int selects_ = 0;
};

std::vector<std::string> rows_of_reader(RowReader& r) {
  std::vector<std::string> rows;
  while (r.next()) {
    std::string row;
    for (int i = 0; i < r.column_count(); ++i)
      row += (r.is_null(i) ? std::string("NULL") : std::string(r.value(i))) + "|";
    rows.push_back(row);
  }
  EXPECT_EQ(r.error(), "");
  return rows;
}

class ParallelRead : public testing::MariaDbDatabase {
 protected:
  std::string odbc() { return env("TABULON_TEST_ODBC") + "DATABASE=" + database + ";"; }

  std::vector<std::string> one_select(const std::string& condition = "") {
    ReaderOutcome o =
        db.open_reader("select * from t" + (condition.empty() ? "" : " where " + condition) + " order by id");
    EXPECT_EQ(o.status, ReaderOutcome::Status::Rows) << o.error;
    return o.reader ? rows_of_reader(*o.reader) : std::vector<std::string>{};
  }

  // Small blocks, so that even a small table is read in many ranges.
  ChunkPlan plan(SideLog& log, int connections, int fail_from = 0) {
    ChunkPlan p;
    p.max_rows = 7;
    p.first_rows = 5;
    p.parallel_connections = connections;
    p.open_connection = [this, &log, fail_from, o = odbc()]() -> std::unique_ptr<Connection> {
      ++log.opened;
      return std::make_unique<SideConnection>(o, log, fail_from);
    };
    return p;
  }

  std::vector<std::string> chunked(const ChunkPlan& p, const std::string& condition = "") {
    const ReadKey key = find_read_key(db, "t");
    EXPECT_EQ(key.size(), 1u);
    auto guard = db.lock();
    ReaderOutcome o = open_chunked_rows(db, "t", condition, key, p);
    EXPECT_EQ(o.status, ReaderOutcome::Status::Rows) << o.error;
    return o.reader ? rows_of_reader(*o.reader) : std::vector<std::string>{};
  }
};

struct Spread {
  const char* what;
  std::string fill;  // inserts into t (id <type> primary key, v varchar, n int null)
  std::string key_type;
  std::string condition;  // empty: every row
};

class KeySpreads : public ParallelRead, public ::testing::WithParamInterface<Spread> {};

void PrintTo(const Spread& s, std::ostream* os) { *os << s.what; }

TEST_P(KeySpreads, GiveTheRowsOfTheOneSelectInKeyOrderThroughTheSideConnections) {
  const Spread& s = GetParam();
  exec({"create table t (id " + s.key_type + " not null primary key, v varchar(40), n int null)", s.fill});
  const std::vector<std::string> expected = one_select(s.condition);
  ASSERT_GT(expected.size(), 20u);
  SideLog log;
  EXPECT_EQ(chunked(plan(log, 3), s.condition), expected);
  EXPECT_GT(log.ranges(), 2u) << "the ranges were read by the side connections";
  if (!s.condition.empty()) {
    std::lock_guard g(log.mutex);
    for (const auto& q : log.statements) {
      if (q.rfind("select * from", 0) == 0) {
        EXPECT_NE(q.find("(" + s.condition + ")"), std::string::npos) << q;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeySpreads,
    ::testing::Values(
        Spread{"dense keys", "insert into t select seq, concat('Zoë ', seq), if(seq % 3, seq, null) from seq_1_to_300",
               "int", ""},
        Spread{"sparse keys", "insert into t select seq * 1000, 'x', seq from seq_1_to_120", "int", ""},
        Spread{"a dense run, a wide gap, another run",
               "insert into t select if(seq <= 60, seq, 2000000000 + seq), 'x', seq from seq_1_to_150", "int", ""},
        Spread{"negative keys", "insert into t select cast(seq as signed) - 100, 'x', seq from seq_1_to_200",
               "smallint", ""},
        Spread{"unsigned bigint up to the largest value",
               "insert into t select 18446744073709551615 - seq + 1, 'x', seq from seq_1_to_90", "bigint unsigned", ""},
        Spread{"a condition kept in every range", "insert into t select seq, 'x', seq from seq_1_to_400", "int",
               "n % 4 = 1 or n > 390"}));

TEST_F(ParallelRead, ASideConnectionThatFailsOrCannotBeUsedLosesAndDoublesNoRow) {
  exec({"create table t (id int not null primary key, v varchar(40), n int null)",
        "insert into t select seq, concat('v', seq), seq from seq_1_to_500"});
  const std::vector<std::string> expected = one_select();
  {
    SideLog log;  // every side connection fails its third range select
    EXPECT_EQ(chunked(plan(log, 3, 3)), expected);
  }
  {
    SideLog log;
    ChunkPlan p = plan(log, 2);
    p.open_connection = [&log]() -> std::unique_ptr<Connection> { return ++log.opened, nullptr; };
    EXPECT_EQ(chunked(p), expected);
    EXPECT_EQ(log.opened.load(), 2);
  }
  {
    SideLog log;  // a session reading times in another zone is not used
    ChunkPlan p = plan(log, 2);
    p.open_connection = [&log, o = odbc()]() -> std::unique_ptr<Connection> {
      auto c = std::make_unique<SideConnection>(o, log, 0);
      c->run("set time_zone = '+05:00'");
      return c;
    };
    EXPECT_EQ(chunked(p), expected);
    EXPECT_EQ(log.ranges(), 0u);
  }
  {
    SideLog log;  // none asked for: no side connection opened
    EXPECT_EQ(chunked(plan(log, 0)), expected);
    EXPECT_EQ(log.opened.load(), 0);
  }
}

// Rows wider than the chunk's budget of 1 MiB: rows of 700 KB throughout stay on the source's
// connection, no side connection opened; rows of 400 KB after five narrow ones are read side by
// side, in blocks of one such row once they came, at most the read-ahead's bytes (4 MiB) waiting
// or being read besides the block the reader waits for.
TEST_F(ParallelRead, RowsWiderThanTheBudgetArriveAsTheOneSelectGivesThem) {
  struct Wide {
    const char* what;
    std::string fill;  // into t (id int primary key, v longtext, n int null)
    bool side_by_side;
  };
  const Wide cases[] = {
      {"700 KB rows", "insert into t select seq, repeat(char(64 + seq), 700000), seq from seq_1_to_12", false},
      {"400 KB rows after narrow ones",
       "insert into t select seq, if(seq <= 5, 'narrow', repeat(char(64 + seq), 400000)), seq from seq_1_to_40", true},
  };
  for (const Wide& c : cases) {
    SCOPED_TRACE(c.what);
    exec({"drop table if exists t", "create table t (id int not null primary key, v longtext, n int null)", c.fill});
    const std::vector<std::string> expected = one_select();
    SideLog log;
    ChunkPlan p = plan(log, 3);
    p.budget_bytes = 1u << 20;
    p.select_list = exact_select_list(db, "t", &p.long_width);
    EXPECT_EQ(p.long_width, "coalesce(length(`v`),0)");
    EXPECT_EQ(chunked(p), expected);
    if (c.side_by_side) {
      EXPECT_GT(log.ranges(), 2u);
      // Once the wide rows came, a block is one of them: as many as fit half a chunk.
      std::lock_guard g(log.mutex);
      EXPECT_TRUE(std::any_of(log.statements.begin(), log.statements.end(),
                              [](const std::string& q) { return q.ends_with(" limit 1"); }));
    } else {
      EXPECT_EQ(log.opened.load(), 0);
    }
  }
}

TEST_F(ParallelRead, AReaderLeftHalfWayEndsItsSideConnectionsAtOnce) {
  exec({"create table t (id int not null primary key, v varchar(40), n int null)",
        "insert into t select seq, repeat('x', 40), seq from seq_1_to_5000"});
  SideLog log;
  const ReadKey key = find_read_key(db, "t");
  const auto started = std::chrono::steady_clock::now();
  {
    auto guard = db.lock();
    ReaderOutcome o = open_chunked_rows(db, "t", "", key, plan(log, 3));
    ASSERT_EQ(o.status, ReaderOutcome::Status::Rows);
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(o.reader->next());
    EXPECT_EQ(o.reader->value(0), "12");
  }
  EXPECT_LT(log.ranges(), 30u) << "the side connections stopped instead of reading on";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  // The source is free again for the next statement.
  EXPECT_TRUE(db.run("select 1").ok);
}

TEST_F(ParallelRead, ASiblingConnectionLogsInAgainIntoTheSameDatabase) {
  exec({"create table t (id int not null primary key)", "insert into t values (1), (2)"});
  auto opener = db.sibling_opener();
  ASSERT_TRUE(opener);
  std::unique_ptr<Connection> sibling = opener();
  ASSERT_NE(sibling, nullptr);
  EXPECT_EQ(sibling->current_catalog(), database);
  ReaderOutcome o = sibling->open_reader("select count(*) from t");
  ASSERT_EQ(o.status, ReaderOutcome::Status::Rows) << o.error;
  ASSERT_TRUE(o.reader->next());
  EXPECT_EQ(o.reader->value(0), "2");
  DbConnection closed;
  EXPECT_FALSE(closed.sibling_opener());
}

TEST_F(ParallelRead, TheTransferOnAnOdbcSourceOpensItsOwnSideConnectionsAndSendsTheSameInserts) {
  exec({"create table t (id int not null primary key, v varchar(40), n int null)",
        "insert into t select seq, concat('Grüße ', seq), if(seq % 5, seq, null) from seq_1_to_400"});
  auto run = [&](int connections) {
    testing::RecordingConnection target;
    testing::CollectingSink sink;
    Messenger messenger{&sink, {}, testing::fixed_time};
    const auto dir =
        std::filesystem::temp_directory_path() / ("tabulon-parallel-" + database + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    TransferRequest request;
    request.database = database;
    request.table = "t";
    request.data_cache = dir;
    // One insert per row: each row's statement is what is looked at.
    request.batch_rows = 1;
    request.read_chunk_rows = 9;
    request.read_connections = connections;
    const TransferResult r = transfer_data(messenger, &db, &target, request);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(r.text, "TRUE");
    EXPECT_EQ(r.inserted, 400);
    EXPECT_TRUE(r.chunked);
    return std::make_pair(target.statements, sink.texts());
  };
  const auto alone = run(0);
  const auto side_by_side = run(3);
  EXPECT_EQ(side_by_side.first, alone.first) << "the same inserts in the same order";
  EXPECT_EQ(side_by_side.second, alone.second) << "the same messages";
}

// A condition out of its parentheses (which the migration refuses) makes every chunk and every
// range start again at the first rows: the read ends with an error instead of going round, on
// one connection and side by side.
TEST_F(ParallelRead, AConditionOutOfItsParenthesesEndsTheReadWithAnError) {
  exec({"create table t (id int not null primary key, v varchar(40), n int null)",
        "insert into t select seq, 'v', null from seq_1_to_200"});
  const ReadKey key = find_read_key(db, "t");
  for (const int connections : {0, 3}) {
    SCOPED_TRACE(connections);
    SideLog log;
    auto guard = db.lock();
    ReaderOutcome o = open_chunked_rows(db, "t", "1=1) OR (1=1", key, plan(log, connections));
    ASSERT_EQ(o.status, ReaderOutcome::Status::Rows) << o.error;
    std::size_t rows = 0;
    while (o.reader->next()) ++rows;
    EXPECT_EQ(o.reader->error().rfind("The next chunk of rows starts at key (", 0), 0u) << o.reader->error();
    EXPECT_LT(rows, 200u);
  }
}

}  // namespace
}  // namespace tabulon
