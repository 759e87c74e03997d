// The task's own target session killed on the server between two tables, or at a foreign key,
// while its write sessions and the server are fine: the run opens the session again in the same
// database, says so in one line, sends the statement that was not done once more (or, when the
// server did it and only its answer was lost, sees that in the catalog and does not send it
// twice), and every table, key, row and view arrives: the task ends SUCCESS.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/forwarding_connection.h"
#include "support/killed_session.h"
#include "support/live_fixture.h"

namespace tabulon {
namespace {

using testing::KilledSession;
using testing::MssqlServer;

// The window's target connection: the task's own session it opens is one the server kills.
class TargetWhoseTaskSessionIsKilled : public testing::ForwardingConnection {
 public:
  TargetWhoseTaskSessionIsKilled(Connection& inner, std::function<bool(std::string_view)> at, KilledSession::When when)
      : ForwardingConnection(inner), at_(std::move(at)), when_(when) {}
  std::function<std::unique_ptr<Connection>()> sibling_opener() override {
    auto inner = inner_.sibling_opener();
    return [this, inner]() -> std::unique_ptr<Connection> {
      std::unique_ptr<Connection> opened = inner ? inner() : nullptr;
      if (!opened) return opened;
      auto session = std::make_unique<KilledSession>(std::move(opened), at_, when_);
      session->reopens = reopens;
      task_session = session.get();
      return session;
    };
  }
  KilledSession* task_session = nullptr;
  bool reopens = true;  ///< whether the server takes a session like the killed one again

 private:
  std::function<bool(std::string_view)> at_;
  KilledSession::When when_;
};

class LiveLostTaskSession : public testing::LiveSourceAndTarget {
 protected:
  void SetUp() override {
    LiveSourceAndTarget::SetUp();
    if (!ready || HasFatalFailure() || IsSkipped()) return;
    // Several batches each; b with an index, c with an identity and a foreign key, v reading b.
    exec({"create table a (id int primary key, v varchar(20))",
          "insert into a select seq, concat('a', seq) from seq_1_to_2000",
          "create table b (id int primary key, code varchar(20) not null, unique key code (code))",
          "insert into b select seq, concat('b', seq) from seq_1_to_3000",
          "create table c (id int auto_increment primary key, v varchar(20), a_id int, "
          "constraint fk_ca foreign key (a_id) references a (id))",
          "insert into c (id, v, a_id) select seq * 3, concat('c', seq), seq from seq_1_to_1500",
          "create view v as select id, code from b where id < 10"});
  }
};

TEST_F(LiveLostTaskSession, KilledBetweenTwoTablesItIsOpenedAgainAndEveryTableArrives) {
  using When = KilledSession::When;
  struct Case {
    const char* at;  // the statement at which the session is killed
    When when;
    const char* done;  // what the line says was done
  };
  const Case cases[] = {
      {"create table [b]", When::BeforeSending, "the definition of [b] sent again"},
      {"create table [b]", When::AfterItWentThrough,
       "the definition of [b] had been done before, as the target's catalog shows, and was not sent again"},
      {"Alter Table \"c\" ADD CONSTRAINT [fk_ca]", When::AfterItWentThrough,
       "the foreign key [fk_ca] of [c] had been done before, as the target's catalog shows, and was not sent again"},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.done);
    std::string error;
    const std::string into = scratch.create(std::to_string(++n), error);
    ASSERT_FALSE(into.empty()) << error;
    DbConnection window;
    ASSERT_TRUE(window.open(MssqlServer::connection_string(into)).ok);
    TargetWhoseTaskSessionIsKilled given(
        window, [&](std::string_view s) { return s.starts_with(k.at); }, k.when);
    sink.clear();
    EXPECT_EQ(run_into(&given, into, TaskKind::MigrateDatabase), "SUCCESS") << ::testing::PrintToString(sink.texts());
    ASSERT_NE(given.task_session, nullptr);

    const std::vector<std::string> texts = sink.texts();
    std::vector<std::string> lost;
    for (const std::string& t : texts)
      if (t.find(" was lost") != std::string::npos) lost.push_back(t);
    ASSERT_EQ(lost.size(), 1u) << ::testing::PrintToString(texts);
    EXPECT_TRUE(lost[0].starts_with("The task's own target session was lost (")) << lost[0];
    EXPECT_TRUE(lost[0].ends_with("): opened again in [" + into + "]; " + k.done)) << lost[0];
    for (const std::string& t : texts) EXPECT_EQ(t.find("ERROR !"), std::string::npos) << t;
    for (const char* table : {"a", "b", "c"})
      EXPECT_NE(std::find(texts.begin(), texts.end(), std::string("Create table [") + table + "] SUCCESSFULLY!!!"),
                texts.end())
          << table;
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Create VIEW [v] SUCCESSFULLY!!!"), texts.end());

    // Every row once, the keys and the index on the new session, the view over them.
    auto rows = [&](const std::string& query) {
      const testing::Rows r = testing::read_rows(window, query, &error);
      EXPECT_EQ(error, "") << query;
      return testing::list(r);
    };
    EXPECT_EQ(rows("select count(*), count(distinct id), min(id), max(id) from a"), "2000|2000|1|2000\n");
    EXPECT_EQ(rows("select count(*), count(distinct id), min(code), max(id) from b"), "3000|3000|b1|3000\n");
    EXPECT_EQ(rows("select count(*), count(distinct id), max(id), max(a_id) from c"), "1500|1500|4500|1500\n");
    EXPECT_EQ(rows("select count(*) from sys.key_constraints where type = 'PK'"), "3\n");
    EXPECT_FALSE(window.run("insert into b values (9999, 'b1')").ok) << "the unique index on b's code";
    EXPECT_TRUE(window.run("insert into c (v, a_id) values ('x', 1)").ok);
    EXPECT_FALSE(window.run("insert into c (v, a_id) values ('x', 99999)").ok) << "the foreign key of c";
    EXPECT_EQ(rows("select count(*) from v"), "9\n");
    window.close();
  }
}

// The server takes no new session once the task's own is killed: each table from then on fails
// with the reason, the loss and the failed reopening said, and no later table waits for another
// login; the task ends FAILURE.
TEST_F(LiveLostTaskSession, WhenItCannotBeOpenedAgainEachLaterTableSaysWhyItFailed) {
  DbConnection window;
  ASSERT_TRUE(window.open(MssqlServer::connection_string(target_database)).ok);
  TargetWhoseTaskSessionIsKilled given(
      window, [](std::string_view s) { return s.starts_with("create table [b]"); }, KilledSession::When::BeforeSending);
  given.reopens = false;
  EXPECT_EQ(run_into(&given, target_database, TaskKind::MigrateTables), "FAILURE");
  const std::vector<std::string> texts = sink.texts();
  auto said = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
  EXPECT_TRUE(said("Create table [a] SUCCESSFULLY!!!"));
  EXPECT_TRUE(said("[a] 2000 records converted, convertion completed SUCCESSFULLY!"));
  for (const char* table : {"b", "c"}) {
    SCOPED_TRACE(table);
    EXPECT_TRUE(said("TABLE: Create [" + database + "].[" + table + "] ERROR !")) << ::testing::PrintToString(texts);
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [&](const std::string& t) {
                              return t.starts_with("The task's own target session was lost (") &&
                                     t.ends_with(") and could not be opened again: the definition of [" +
                                                 std::string(table) + "] not sent again");
                            }),
              1)
        << ::testing::PrintToString(texts);
  }
  // The report names the reason, not a refusal of the definitions.
  const auto report =
      std::find_if(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("Report: "); });
  ASSERT_NE(report, texts.end());
  const std::string html = testing::file_text(report->substr(8));
  EXPECT_NE(html.find("the task&#39;s target session was lost: "), std::string::npos) << html;
  EXPECT_EQ(html.find("refused the table"), std::string::npos);
  window.close();
}

}  // namespace
}  // namespace tabulon
