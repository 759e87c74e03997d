// Several target sessions writing a table's batches side by side, on the live target: the same
// database migrated over one session, over four and over the measured number (sessions added and
// taken back mid-table, a target refusing more) must leave the same rows, counts, failed rows
// and messages, also when the next table begins while the last batches of one are written and
// when a stop comes then; a stop and refused rows in the middle of a table written side by side come out
// as on one session; a session lost mid-table has its batch sent again once on a live session (or,
// when the table's row count shows it went in, not sent twice), the others end cleanly, and every
// count is that of the rows that really arrived.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/killed_session.h"
#include "support/live_fixture.h"
#include "transfer/data_transfer.h"
#include "transfer/write_sessions.h"
#include "transfer_outcome.h"

namespace tabulon {
namespace {

using testing::MssqlScratch;
using testing::MssqlServer;
using testing::read_rows;
using testing::Rows;

constexpr const char* kLinkFailure = "[FreeTDS][SQL Server]Communication link failure";

// A session whose link breaks after `statements` statements: from then on every statement fails,
// while the handle still says it is open, as the driver's does after a lost link. Its further
// sessions are those of `siblings` when given.
class BreakingConnection : public testing::ForwardingConnection {
 public:
  BreakingConnection(Connection* inner, int statements, std::unique_ptr<Connection> owned = nullptr)
      : ForwardingConnection(*inner), owned_(std::move(owned)), left_(statements) {}
  std::function<std::unique_ptr<Connection>()> siblings;
  /// Sees every statement before it is sent.
  std::function<void(std::string_view)> seen;
  std::function<std::unique_ptr<Connection>()> sibling_opener() override { return siblings; }
  ExecOutcome run(std::string_view statement) override {
    if (seen) seen(statement);
    if (left_-- <= 0) return {false, false, kLinkFailure};
    return inner_.run(statement);
  }
  ReaderOutcome open_reader(std::string_view statement) override {
    if (left_-- <= 0) return {ReaderOutcome::Status::ExecFailed, nullptr, kLinkFailure};
    return inner_.open_reader(statement);
  }

 private:
  std::unique_ptr<Connection> owned_;
  std::atomic<int> left_;
};

struct Migrated {
  MigrationTally tally;
  std::vector<std::string> messages;
  std::vector<Rows> tables;
  std::vector<std::string> read_errors;  ///< per table: empty when it is on the target
};

void expect_every_table(const Migrated& m) {
  for (std::size_t t = 0; t < m.read_errors.size(); ++t) EXPECT_EQ(m.read_errors[t], "") << t;
}

// Holds the sessions that reach it until it is opened, or for at most half a minute: then it
// stays open and says it was never opened.
class Gate {
 public:
  void wait() {
    std::unique_lock lk(mutex_);
    if (!opened_.wait_for(lk, std::chrono::seconds(30), [this] { return open_; })) {
      timed_out_ = true;
      open_ = true;
      opened_.notify_all();
    }
  }
  void open() {
    std::lock_guard g(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  bool timed_out() {
    std::lock_guard g(mutex_);
    return timed_out_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false, timed_out_ = false;
};

// Tables of every way a table is read: a big one keyed by an integer (read in ranges side by
// side) with rows the target refuses and zero dates in several batches, one with an
// AUTO_INCREMENT key (explicit identity values on every session), one without a key (one
// select), one smaller than a batch.
const char* const kTables[] = {"big", "counted", "nokey", "tiny"};

class LiveWriteSessions : public testing::LiveSourceAndTarget {
 protected:
  void SetUp() override {
    LiveSourceAndTarget::SetUp();
    if (!ready || HasFatalFailure() || IsSkipped()) return;
    exec({"set session sql_mode = 'NO_ENGINE_SUBSTITUTION'",
          "create table big (id int not null primary key, label varchar(40) not null, t time null, d date null)",
          "insert into big select seq, concat('Grüße 東京 ', seq), if(seq % 3 = 0, null, '12:34:56'), "
          "'2021-02-03' from seq_1_to_5000",
          // Beyond a day: the target's time refuses them. One at each end, one at a batch's edge.
          "update big set t = '100:00:00' where id in (1, 7, 524, 525, 1500, 2999, 5000)",
          "update big set d = '0000-00-00' where id in (2, 600, 3001)",
          "create table counted (id int not null auto_increment primary key, v varchar(10))",
          "insert into counted (id, v) select seq * 2, concat('v', seq) from seq_1_to_1200",
          "create table nokey (a int, b varchar(10))",
          "insert into nokey select seq % 50, concat('n', seq) from seq_1_to_700",
          "create table tiny (id int primary key, v varchar(5))",
          "insert into tiny values (1, 'a'), (2, null), (3, 'c')"});
  }

  Migrated migrate(Connection& into, int sessions, WriteSessions::Opener opener = {},
                   std::function<void(std::string_view)> on_target = {},
                   const std::function<void(MigrationContext&)>& shape = {}) {
    sink.clear();
    state = SchedulerState::Processing;
    // The runs open their further sessions like their target.
    BreakingConnection opening(&into, std::numeric_limits<int>::max());
    opening.siblings = opener ? std::move(opener) : into.sibling_opener();
    opening.seen = std::move(on_target);
    EngineServices services(messenger, prompt, &db, &opening, nullptr, nullptr, env);
    MigrationContext c = services.migration_context(&state);
    c.write_connections = sessions;
    if (shape) shape(c);
    Migrated m;
    EXPECT_EQ(tables_run(c, database, m.tally), 0);
    EXPECT_FALSE(c.write_sessions) << "the sessions end with the tables";
    m.messages = sink.texts();
    for (const char* t : kTables) {
      std::string error;
      m.tables.push_back(read_rows(into, std::string("select * from [") + t + "] order by 1, 2", &error));
      m.read_errors.push_back(error);
    }
    return m;
  }

  // A fresh target database of its own and a session in it.
  DbConnection& fresh_target(const std::string& suffix) {
    std::string error;
    const std::string name = scratch.create(suffix, error);
    EXPECT_FALSE(name.empty()) << error;
    auto& c = *fresh.emplace_back(std::make_unique<DbConnection>());
    const OpenOutcome o = c.open(MssqlServer::connection_string(name));
    EXPECT_TRUE(o.ok) << o.error;
    return c;
  }

  // A second fresh target database and a session in it.
  DbConnection& other_target() {
    std::string error;
    other_database = scratch.create("other", error);
    EXPECT_FALSE(other_database.empty()) << error;
    const OpenOutcome o = other.open(MssqlServer::connection_string(other_database));
    EXPECT_TRUE(o.ok) << o.error;
    return other;
  }

  void TearDown() override {
    other.close();
    for (auto& c : fresh) c->close();
    LiveSourceAndTarget::TearDown();
  }

  std::string other_database;
  DbConnection other;
  std::vector<std::unique_ptr<DbConnection>> fresh;
};

// The lines that say how many sessions wrote a table: the one thing several sessions say that
// one does not.
bool says_sessions(const std::string& line) {
  static const std::regex said(R"(\[[a-z]+\] written by [0-9]+ target sessions?: .+)");
  return std::regex_match(line, said);
}

std::vector<std::string> without_sessions(std::vector<std::string> lines) {
  lines.erase(std::remove_if(lines.begin(), lines.end(), says_sessions), lines.end());
  return lines;
}

// The line that says how many sessions wrote `table`, or empty.
std::string sessions_line(const Migrated& m, const std::string& table) {
  for (const std::string& line : m.messages)
    if (says_sessions(line) && line.starts_with("[" + table + "] ")) return line;
  return {};
}

void expect_same(const Migrated& four, const Migrated& one) {
  EXPECT_EQ(four.tally.rows, one.tally.rows);
  EXPECT_EQ(four.tally.rows_failed, one.tally.rows_failed);
  EXPECT_EQ(four.tally.tables, one.tally.tables);
  EXPECT_EQ(four.tally.tables_failed, one.tally.tables_failed);
  EXPECT_EQ(four.tally.keys_failed, one.tally.keys_failed);
  EXPECT_EQ(four.tally.stopped, one.tally.stopped);
  EXPECT_EQ(without_sessions(four.messages), one.messages);
  EXPECT_EQ(four.read_errors, one.read_errors);
  for (std::size_t t = 0; t < std::size(kTables); ++t) EXPECT_EQ(four.tables[t], one.tables[t]) << kTables[t];
}

TEST_F(LiveWriteSessions, FourSessionsLeaveTheRowsCountsFailuresAndMessagesOfOne) {
  const Migrated one = migrate(target, 1);
  expect_every_table(one);
  // The fixture's refused rows are refused, and only they.
  EXPECT_EQ(one.tally.rows_failed, 7);
  EXPECT_EQ(one.tally.rows, 5000 - 7 + 1200 + 700 + 3);
  ASSERT_EQ(one.tables[0].size(), 4993u);

  std::atomic<int> opened{0};
  DbConnection& into = other_target();
  auto siblings = into.sibling_opener();
  ASSERT_TRUE(siblings);
  const Migrated four = migrate(into, 4, [&]() -> std::unique_ptr<Connection> {
    ++opened;
    return siblings();
  });
  EXPECT_EQ(opened, 3) << "the target and three more sessions";
  expect_every_table(four);
  expect_same(four, one);

  // Explicit identity values written out of order on several sessions: the next generated value
  // is the one the rows written in order give.
  auto next_identity = [](Connection& c) {
    EXPECT_TRUE(c.run("insert into [counted] ([v]) values ('next')").ok);
    std::string error;
    const Rows next = read_rows(c, "select [id] from [counted] where [v] = 'next'", &error);
    EXPECT_EQ(error, "");
    return next;
  };
  const Rows after_one = next_identity(target);
  ASSERT_EQ(after_one.size(), 1u);
  EXPECT_GT(std::stoi(*after_one[0][0]), 2400);
  EXPECT_EQ(next_identity(into), after_one);
}

// The measured number of sessions over batches of 5 rows, on a clock that makes the rows per
// second grow with the sessions, stay level, or grow on a target that opens only a few more
// sessions: sessions are added (and taken back) in the middle of [big], and the rows, counts,
// failed rows and messages are still those of one session; the line of each table says how many
// wrote it and why.
TEST_F(LiveWriteSessions, TheMeasuredNumberLeavesTheRowsCountsFailuresAndMessagesOfOne) {
  auto small_batches = [](MigrationContext& c) { c.batch_rows = 5; };
  const Migrated one = migrate(target, 1, {}, {}, small_batches);
  expect_every_table(one);
  ASSERT_EQ(one.tally.rows_failed, 7);
  struct Case {
    const char* what;
    bool level;                       // the rows per second stay level however many sessions write
    int opens;                        // further sessions the target opens at most
    int least_writers, most_writers;  // sessions that wrote [big] at the end
    const char* why;                  // of [big]
  };
  // A measured count starts at 8 sessions: 7 further ones.
  const Case cases[] = {
      {"faster with every session", false, 15, 16, 16,
       "16 is the most sessions a migration opens (the target does not say its processor count: "},
      {"level: no more than 8", true, 15, 8, 16, "rows per second grew by less than 10% from 8 to 16 sessions ("},
      {"refusing after eleven more", false, 11, 12, 12,
       "the target refused a further session (16 asked: 4 could not be opened)"},
  };
  const std::regex line(R"(\[big\] written by ([0-9]+) target sessions: (.*))");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DbConnection& into = fresh_target(std::string("measured") + std::to_string(&k - cases));
    auto siblings = into.sibling_opener();
    ASSERT_TRUE(siblings);
    std::atomic<int> opened{0};
    // Each batch takes 10 ms of the clock shared by the sessions open: the more sessions, the
    // more rows per second; level, 1 ms however many.
    double now = 0;
    auto shape = [&](MigrationContext& c) {
      small_batches(c);
      c.write_clock = [&] { return now += k.level ? 0.001 : 0.01 / (1 + opened); };
    };
    const Migrated measured = migrate(
        into, kAutoWriteConnections,
        [&]() -> std::unique_ptr<Connection> {
          if (opened >= k.opens) return nullptr;
          ++opened;
          return siblings();
        },
        {}, shape);
    expect_every_table(measured);
    expect_same(measured, one);
    const std::string big = sessions_line(measured, "big");
    std::smatch said;
    ASSERT_TRUE(std::regex_match(big, said, line)) << big;
    EXPECT_GE(std::stoi(said[1]), k.least_writers);
    EXPECT_LE(std::stoi(said[1]), k.most_writers);
    EXPECT_TRUE(said[2].str().starts_with(k.why)) << big << ::testing::PrintToString(measured.messages);
    // A table of one batch goes over the sessions open by then.
    EXPECT_TRUE(sessions_line(measured, "tiny").starts_with("[tiny] written by 1 target session: "))
        << sessions_line(measured, "tiny");
  }
}

// Every insert of [big] on the further sessions waits until the target has been sent something
// of [counted]: only a run that begins the next table while batches of the one before are still
// on their way gets past it in time. Its lines still come after [big]'s, as on one session.
TEST_F(LiveWriteSessions, TheNextTableBeginsWhileTheLastBatchesOfOneAreWritten) {
  const Migrated one = migrate(target, 1);
  expect_every_table(one);
  DbConnection& into = other_target();
  auto siblings = into.sibling_opener();
  ASSERT_TRUE(siblings);
  Gate gate;
  const Migrated four = migrate(
      into, 4,
      [&]() -> std::unique_ptr<Connection> {
        std::unique_ptr<Connection> inner = siblings();
        if (!inner) return inner;
        Connection* raw = inner.get();
        auto held = std::make_unique<BreakingConnection>(raw, std::numeric_limits<int>::max(), std::move(inner));
        held->seen = [&gate](std::string_view s) {
          if (s.starts_with("insert into [big]")) gate.wait();
        };
        return held;
      },
      [&gate](std::string_view s) {
        if (s.find("[counted]") != std::string_view::npos) gate.open();
      });
  EXPECT_FALSE(gate.timed_out()) << "[counted] was begun only after every batch of [big] was back";
  expect_every_table(four);
  expect_same(four, one);
}

// A stop asked while a table is being defined, on one session and on four (where that table is
// begun while the last batches of the one before are written): the same lines, counts and
// tables, the tables after it never started.
TEST_F(LiveWriteSessions, AStopWhileTheNextTableIsDefinedComesOutAsOnOneSession) {
  struct Case {
    const char* table;            // stop when the target is first sent something of it
    std::vector<bool> on_target;  // per table of kTables, after the run
  };
  const Case cases[] = {
      {"counted", {true, true, false, false}},
      {"tiny", {true, true, true, true}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.table);
    const std::string name = std::string("[") + k.table + "]";
    auto stop_at = [&](std::string_view s) {
      if (s.find(name) != std::string_view::npos) request_stop(state);
    };
    // One session, four, and the measured number.
    const int counts[] = {1, 4, kAutoWriteConnections};
    Migrated runs[3];
    for (int i = 0; i < 3; ++i) {
      DbConnection& into = fresh_target(std::string(k.table) + std::to_string(i));
      runs[i] = migrate(into, counts[i], {}, stop_at);
    }
    const Migrated& one = runs[0];
    EXPECT_TRUE(one.tally.stopped);
    for (std::size_t t = 0; t < std::size(kTables); ++t)
      EXPECT_EQ(one.read_errors[t].empty(), k.on_target[t]) << kTables[t];
    EXPECT_NE(std::find(one.messages.begin(), one.messages.end(), "Tables Converting Terminaled!"), one.messages.end());
    expect_same(runs[1], one);
    expect_same(runs[2], one);
  }
}

// A stop in the middle of the first table's rows over four sessions: that table says how far it
// got, with the rows that are there, and no later table is started.
TEST_F(LiveWriteSessions, AStopMidTableOverFourSessionsLeavesTheLaterTablesUnstarted) {
  std::atomic<int> inserts{0};
  DbConnection& stopped_into = fresh_target("stopped");
  auto siblings = stopped_into.sibling_opener();
  const Migrated s = migrate(stopped_into, 4, [&]() -> std::unique_ptr<Connection> {
    std::unique_ptr<Connection> inner = siblings();
    if (!inner) return inner;
    Connection* raw = inner.get();
    auto counting = std::make_unique<BreakingConnection>(raw, std::numeric_limits<int>::max(), std::move(inner));
    counting->seen = [&](std::string_view st) {
      if (st.starts_with("insert into [big]") && ++inserts == 3) request_stop(state);
    };
    return counting;
  });
  EXPECT_TRUE(s.tally.stopped);
  ASSERT_EQ(s.read_errors.size(), std::size(kTables));
  EXPECT_EQ(s.read_errors[0], "");
  for (std::size_t t = 1; t < std::size(kTables); ++t) EXPECT_NE(s.read_errors[t], "") << kTables[t] << " was started";
  const std::int64_t arrived = static_cast<std::int64_t>(s.tables[0].size());
  EXPECT_LT(arrived, 4993);
  EXPECT_EQ(s.tally.rows, arrived);
  EXPECT_NE(std::find(s.messages.begin(), s.messages.end(),
                      "[big] " + std::to_string(arrived) + " records converted, convertion STOPPED!"),
            s.messages.end());
  EXPECT_NE(std::find(s.messages.begin(), s.messages.end(), "Tables Converting Terminaled!"), s.messages.end());
  EXPECT_EQ(std::count_if(s.messages.begin(), s.messages.end(),
                          [](const std::string& t) { return t.starts_with("TABLE: "); }),
            1);
}

struct Transferred {
  TransferResult result;
  std::vector<std::string> messages;
  Rows rows;
};

class LiveWriteSessionsOfOneTable : public LiveWriteSessions {
 protected:
  void SetUp() override {
    LiveWriteSessions::SetUp();
    if (!ready || HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(target
                    .run("create table [big] ([id] int not null primary key, [label] nvarchar(40) not null, "
                         "[t] time null, [d] date null)")
                    .ok);
  }

  // The big table over `sessions` (null: the target alone), stopped after `stop_after` rows read.
  Transferred transfer(WriteSessions* sessions, int stop_after = 0) {
    EXPECT_TRUE(target.run("delete from [big]").ok);
    sink.clear();
    TransferRequest request;
    request.database = database;
    request.table = "big";
    request.data_cache = dir / "data_cache";
    request.read_chunk_rows = kDefaultReadChunkRows;
    request.write_sessions = sessions;
    int calls = 0;
    if (stop_after > 0) request.stop_requested = [&] { return ++calls >= stop_after; };
    Transferred seen;
    seen.result = transfer_data(messenger, &db, &target, request);
    seen.messages = sink.texts();
    seen.rows = on_target("select * from [big] order by [id]");
    return seen;
  }

  std::set<int> ids_on_target() {
    std::set<int> ids;
    for (const auto& row : on_target("select [id] from [big]")) ids.insert(std::stoi(*row[0]));
    return ids;
  }
};

TEST_F(LiveWriteSessionsOfOneTable, AStopAndRefusedRowsMidTableComeOutAsOnOneSession) {
  // 2,600 rows read: four whole batches of 524 rows and part of the fifth, refused rows in the
  // first, at the edge of the first and second, and in the third.
  const Transferred one = transfer(nullptr, 2600);
  EXPECT_TRUE(one.result.stopped);
  EXPECT_EQ(one.result.failed, 5);
  EXPECT_EQ(one.result.inserted + one.result.failed, 2600);
  EXPECT_EQ(one.result.zero_dates_nulled, 2);
  WriteSessions sessions(&target, 4, target.sibling_opener());
  ASSERT_EQ(sessions.live(), 4);
  for (int stop : {2600, 0}) {
    SCOPED_TRACE("stop after " + std::to_string(stop));
    const Transferred four = transfer(&sessions, stop);
    const Transferred& like = stop ? one : transfer(nullptr);
    testing::expect_same_outcome(four.result, like.result);
    EXPECT_EQ(four.result.statements, like.result.statements);
    EXPECT_EQ(without_sessions(four.messages), like.messages);
    EXPECT_EQ(four.rows, like.rows);
  }
}

// Without the rows the table held before, the count cannot tell whether the lost statement went
// in: its rows are failed, never sent twice.
TEST_F(LiveWriteSessionsOfOneTable, ALostSessionFailsItsBatchOnlyAndTheCountsAreOfTheRowsThatArrived) {
  // The second session opened breaks on its first statement; the others go on.
  auto siblings = target.sibling_opener();
  std::atomic<int> opened{0};
  WriteSessions sessions(&target, 4, [&]() -> std::unique_ptr<Connection> {
    std::unique_ptr<Connection> inner = siblings();
    if (++opened != 2 || !inner) return inner;
    Connection* raw = inner.get();
    return std::make_unique<BreakingConnection>(raw, 0, std::move(inner));
  });
  ASSERT_EQ(sessions.live(), 4);
  const Transferred seen = transfer(&sessions);
  EXPECT_EQ(sessions.live(), 3);
  EXPECT_FALSE(seen.result.clean());
  EXPECT_FALSE(seen.result.target_lost) << "three sessions were left";
  // Nothing reported as copied that is not there, nothing counted twice or left out.
  EXPECT_EQ(seen.result.inserted, static_cast<std::int64_t>(seen.rows.size()));
  EXPECT_EQ(seen.result.inserted + seen.result.failed, 5000);
  // Missing: the refused rows, and the rows of the lost batch, one run of the key.
  const std::set<int> refused = {1, 7, 524, 525, 1500, 2999, 5000};
  const std::set<int> ids = ids_on_target();
  std::vector<int> lost;
  for (int id = 1; id <= 5000; ++id)
    if (!ids.count(id) && !refused.count(id)) lost.push_back(id);
  ASSERT_FALSE(lost.empty());
  EXPECT_LE(lost.back() - lost.front() + 1, 524) << "one batch's rows";
  for (int id = lost.front(); id <= lost.back(); ++id) EXPECT_TRUE(!ids.count(id)) << id << " inside the lost run";
  EXPECT_EQ(seen.result.failed, static_cast<std::int64_t>(lost.size()) + 7);
  // The rows of its one statement, refused ones among them, which were never tried.
  const std::string said = std::string(" of 4 was lost: ") + kLinkFailure + "; ";
  EXPECT_EQ(std::count_if(seen.messages.begin(), seen.messages.end(),
                          [&](const std::string& m) {
                            return m.starts_with("[big] Target session ") && m.find(said) != std::string::npos &&
                                   m.ends_with(" row(s) may have been written and were not sent again");
                          }),
            1)
      << ::testing::PrintToString(seen.messages);
  EXPECT_NE(std::find(seen.messages.begin(), seen.messages.end(),
                      "[big] " + std::to_string(seen.result.failed) + " record(s) failed to convert!"),
            seen.messages.end());
}

TEST_F(LiveWriteSessionsOfOneTable, EverySessionLostEndsTheTableWithExactCounts) {
  BreakingConnection own(&target, 4);
  auto siblings = target.sibling_opener();
  WriteSessions sessions(&own, 3, [&]() -> std::unique_ptr<Connection> {
    std::unique_ptr<Connection> inner = siblings();
    if (!inner) return inner;
    Connection* raw = inner.get();
    return std::make_unique<BreakingConnection>(raw, 3, std::move(inner));
  });
  ASSERT_EQ(sessions.live(), 3);
  const Transferred seen = transfer(&sessions);
  EXPECT_EQ(sessions.live(), 0);
  EXPECT_TRUE(seen.result.target_lost);
  EXPECT_FALSE(seen.result.clean());
  EXPECT_EQ(seen.result.inserted, static_cast<std::int64_t>(seen.rows.size()));
  EXPECT_LT(seen.result.inserted + seen.result.failed, 5000) << "the rest was not read";
  EXPECT_GT(seen.result.failed, 0);
  EXPECT_TRUE(std::any_of(seen.messages.begin(), seen.messages.end(), [](const std::string& m) {
    return m.starts_with("[big] No target session is left: the rows after the first ");
  }));
}

// Through the runs: a session lost on its first statement has its batch sent again on a live
// one; every table arrives whole, only the fixture's refused rows fail.
TEST_F(LiveWriteSessions, ALostSessionsBatchIsSentAgainAndEveryTableArrivesWhole) {
  DbConnection& into = other_target();
  auto siblings = into.sibling_opener();
  std::atomic<int> opened{0};
  const Migrated m = migrate(into, 4, [&]() -> std::unique_ptr<Connection> {
    std::unique_ptr<Connection> inner = siblings();
    if (++opened != 1 || !inner) return inner;
    Connection* raw = inner.get();
    return std::make_unique<BreakingConnection>(raw, 0, std::move(inner));
  });
  EXPECT_EQ(std::count_if(m.messages.begin(), m.messages.end(),
                          [](const std::string& t) {
                            return t.starts_with("[big] Target session ") &&
                                   t.find(std::string(" of 4 was lost: ") + kLinkFailure + "; ") != std::string::npos &&
                                   t.ends_with(" row(s) sent again on a live session");
                          }),
            1)
      << "lost on the first table";
  EXPECT_EQ(m.tally.rows_failed, 7) << "the refused rows only";
  EXPECT_EQ(m.tally.rows, 5000 - 7 + 1200 + 700 + 3);
  std::int64_t arrived = 0;
  for (const Rows& t : m.tables) arrived += static_cast<std::int64_t>(t.size());
  EXPECT_EQ(m.tally.rows, arrived);
  EXPECT_EQ(m.tables[0].size(), 4993u);
  EXPECT_EQ(m.tables[1].size(), 1200u);
  EXPECT_EQ(m.tables[2].size(), 700u);
  EXPECT_EQ(m.tables[3].size(), 3u);
}

// A multi-row insert of [big] past its first thousand rows, none of whose rows the target refuses.
bool clean_batch_of_big(std::string_view s) {
  constexpr std::string_view head = "insert into [big] values (";
  if (!s.starts_with(head)) return false;
  int rows = 1;
  for (auto at = s.find("),("); at != std::string_view::npos; at = s.find("),(", at + 3)) ++rows;
  const int first = std::atoi(std::string(s.substr(head.size(), 12)).c_str());
  for (int refused : {1, 7, 524, 525, 1500, 2999, 5000})
    if (refused >= first && refused < first + rows) return false;
  return rows > 1 && first > 1000;
}

// A write session killed on the server in the middle of a table, before its batch arrived or
// after the server wrote it and only the answer was lost: the batch goes again once, or the
// table's row count shows it is there and it does not; every row is there once, and one line
// names the session and says what was done.
TEST_F(LiveWriteSessions, AWriteSessionKilledMidTableLeavesEveryRowOnce) {
  using testing::KilledSession;
  struct Case {
    KilledSession::When when;
    const char* done;
  };
  const Case cases[] = {
      {KilledSession::When::BeforeSending, "; 100 row\\(s\\) sent again on a live session"},
      {KilledSession::When::AfterItWentThrough,
       "; 100 row\\(s\\) of its last statement found written by the table's row count"},
  };
  env.batch_rows = 100;  // many batches, so that the further sessions take some of the clean ones
  for (const Case& k : cases) {
    SCOPED_TRACE(k.done);
    DbConnection& into = fresh_target(k.when == KilledSession::When::BeforeSending ? "before" : "after");
    auto siblings = into.sibling_opener();
    std::atomic<bool> fired{false};
    std::vector<KilledSession*> opened;
    std::mutex opened_mutex;
    const Migrated m = migrate(into, 4, [&]() -> std::unique_ptr<Connection> {
      std::unique_ptr<Connection> inner = siblings();
      if (!inner) return inner;
      auto session = std::make_unique<KilledSession>(
          std::move(inner), [&](std::string_view s) { return clean_batch_of_big(s) && !fired.exchange(true); }, k.when);
      std::lock_guard g(opened_mutex);
      opened.push_back(session.get());
      return session;
    });
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_TRUE(fired);
    const std::regex line("\\[big\\] Target session [234] of 4 was lost: .*" + std::string(k.done));
    EXPECT_EQ(std::count_if(m.messages.begin(), m.messages.end(),
                            [&](const std::string& t) { return std::regex_match(t, line); }),
              1)
        << ::testing::PrintToString(m.messages);
    EXPECT_EQ(std::count_if(m.messages.begin(), m.messages.end(),
                            [](const std::string& t) { return t.find(" was lost") != std::string::npos; }),
              1);
    expect_every_table(m);
    EXPECT_EQ(m.tally.rows_failed, 7) << "the refused rows only";
    EXPECT_EQ(m.tally.rows, 5000 - 7 + 1200 + 700 + 3);
    EXPECT_EQ(m.tables[0].size(), 4993u);
    std::set<std::string> ids;
    for (const auto& row : m.tables[0]) ids.insert(*row[0]);
    EXPECT_EQ(ids.size(), 4993u) << "no row twice";
    EXPECT_EQ(m.tables[1].size(), 1200u);
    EXPECT_EQ(m.tables[2].size(), 700u);
    EXPECT_EQ(m.tables[3].size(), 3u);
  }
}

}  // namespace
}  // namespace tabulon
