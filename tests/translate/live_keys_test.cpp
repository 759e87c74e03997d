// Foreign keys with ON DELETE / ON UPDATE actions migrated from the real MariaDB onto the live
// target, live and through a script run there, judged by the target's catalog and by what a
// delete or an update of a referenced row does.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/script_target.h"
#include "support/live_fixture.h"
#include "migration/migration_runs.h"

namespace tabulon {
namespace {

using testing::list;
using testing::MssqlServer;
using testing::Rows;

// The statements of a script, split at its "GO" lines.
std::vector<std::string> batches_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "GO") {
      out.push_back(current);
      current.clear();
    } else {
      current += line + "\n";
    }
  }
  return out;
}

class LiveForeignKeyActions : public testing::LiveSourceAndTarget {
 protected:
  void load_source() {
    exec({"create table parent (id int primary key)",
          "create table child_cascade (id int primary key, pid int, "
          "constraint fk_cascade foreign key (pid) references parent (id) on delete cascade on update cascade)",
          "create table child_null (id int primary key, pid int null, "
          "constraint fk_null foreign key (pid) references parent (id) on delete set null on update set null)",
          "create table child_plain (id int primary key, pid int, "
          "constraint fk_restrict foreign key (pid) references parent (id) on delete restrict on update no action)",
          // A tree whose delete takes the subtree: a cycle for SQL Server (error 1785).
          "create table node (id int primary key, up int null, "
          "constraint fk_tree foreign key (up) references node (id) on delete cascade)",
          // Two cascading paths from diamond_top to diamond_bottom: the second one to be created is
          // refused by SQL Server (error 1785). Tables go in name order, so that is fk_rtop.
          "create table diamond_top (id int primary key)",
          "create table diamond_left (id int primary key, t int, "
          "constraint fk_ltop foreign key (t) references diamond_top (id) on delete cascade)",
          "create table diamond_right (id int primary key, t int, "
          "constraint fk_rtop foreign key (t) references diamond_top (id) on delete cascade)",
          "create table diamond_bottom (id int primary key, l int, r int, "
          "constraint fk_left foreign key (l) references diamond_left (id) on delete cascade, "
          "constraint fk_right foreign key (r) references diamond_right (id) on delete cascade)",
          "insert into diamond_top values (1), (2)", "insert into diamond_left values (1, 1), (2, 2)",
          "insert into diamond_right values (1, 1), (2, 2)", "insert into diamond_bottom values (1, 1, 2), (2, 2, 2)",
          "insert into parent values (1), (2), (3)", "insert into child_cascade values (10, 1), (11, 2), (12, 3)",
          "insert into child_null values (20, 1), (21, 2), (22, 3)", "insert into child_plain values (30, 3)",
          "insert into node values (1, null), (2, 1), (3, 2), (4, null)"});
  }

  static constexpr const char* kActions =
      "select name, delete_referential_action_desc, update_referential_action_desc from sys.foreign_keys "
      "order by name";

  // What the target's keys do, read from its catalog and by changing referenced rows.
  void expect_actions(DbConnection& on, bool refused) {
    std::string error;
    const std::string kept = refused ? "NO_ACTION" : "CASCADE";
    EXPECT_EQ(list(testing::read_rows(on, kActions, &error)),
              "fk_cascade|CASCADE|CASCADE\nfk_left|CASCADE|NO_ACTION\nfk_ltop|CASCADE|NO_ACTION\n"
              "fk_null|SET_NULL|SET_NULL\nfk_restrict|NO_ACTION|NO_ACTION\nfk_right|CASCADE|NO_ACTION\n"
              "fk_rtop|" +
                  kept + "|NO_ACTION\nfk_tree|" + kept + "|NO_ACTION\n");
    EXPECT_EQ(error, "");
    EXPECT_TRUE(on.run("delete from parent where id = 1").ok);
    EXPECT_TRUE(on.run("update parent set id = 5 where id = 2").ok);
    // Referenced under RESTRICT: neither goes.
    EXPECT_FALSE(on.run("delete from parent where id = 3").ok);
    EXPECT_FALSE(on.run("update parent set id = 6 where id = 3").ok);
    EXPECT_EQ(list(testing::read_rows(on, "select id, pid from child_cascade order by id", &error)), "11|5\n12|3\n");
    EXPECT_EQ(list(testing::read_rows(on, "select id, pid from child_null order by id", &error)),
              "20|NULL\n21|NULL\n22|3\n");
    if (refused) {
      EXPECT_FALSE(on.run("delete from node where id = 1").ok);
      EXPECT_FALSE(on.run("delete from diamond_top where id = 2").ok);
    } else {
      EXPECT_TRUE(on.run("delete from node where id = 1").ok);
      EXPECT_EQ(list(testing::read_rows(on, "select id from node order by id", &error)), "4\n");
      // Both paths reach the bottom row of top 2; the one of top 1 that hangs on right 2 goes too.
      EXPECT_TRUE(on.run("delete from diamond_top where id = 2").ok);
      EXPECT_EQ(list(testing::read_rows(on, "select count(*) from diamond_bottom", &error)), "0\n");
      EXPECT_EQ(list(testing::read_rows(on, "select id from diamond_left", &error)), "1\n");
    }
    EXPECT_EQ(error, "");
  }
};

TEST_F(LiveForeignKeyActions, ArriveLiveAndARefusedOneIsSaid) {
  load_source();
  ASSERT_EQ(run_task(TaskKind::MigrateDatabase), "SUCCESS") << ::testing::PrintToString(sink.texts());
  int notes = 0;
  for (const std::string& t : sink.texts())
    if (t.starts_with("Foreign key [fk_tree] on [node] created without ON DELETE CASCADE, which the target refused") ||
        t.starts_with("Foreign key [fk_rtop] on [diamond_right] created without ON DELETE CASCADE, which the target "
                      "refused"))
      ++notes;
  // Engine difference: it accepts a cascading key that references its own table and a second
  // cascading path to a table (SQL Server refuses both with error 1785), so the keys keep their
  // actions there and nothing is said.
  const bool refused = !MssqlServer::is_engine();
  EXPECT_EQ(notes, refused ? 2 : 0) << ::testing::PrintToString(sink.texts());
  expect_actions(target, refused);
}

TEST_F(LiveForeignKeyActions, ScriptCarriesThemAndRunsOnTheTarget) {
  load_source();
  ScriptTarget script(dir / "keys.sql");
  ASSERT_TRUE(script.is_open()) << script.error();
  MigrationContext c = context();
  c.target = &script;
  MigrationTally tally;
  ASSERT_EQ(tables_run(c, database, tally), 0);
  EXPECT_EQ(tally.keys_failed, 0);
  ASSERT_TRUE(script.close()) << script.error();

  std::string error;
  const std::string restored = scratch.create("script", error);
  ASSERT_FALSE(restored.empty()) << error;
  DbConnection into;
  ASSERT_TRUE(into.open(MssqlServer::connection_string(restored)).ok);
  int refused = 0;
  for (const std::string& batch : batches_of(dir / "keys.sql")) {
    if (batch.starts_with("use ") || batch.starts_with("USE ")) continue;  // the scratch database stands in
    const ExecOutcome o = into.run(batch);
    // A script cannot fall back: on SQL Server the keys of a cycle or a second path fail, as
    // the live run's first attempts do; the key goes in without its actions as the live run's.
    const std::size_t actions = batch.find(" ON DELETE CASCADE");
    if (!o.ok && !MssqlServer::is_engine() && actions != std::string::npos &&
        (batch.find("[fk_tree]") != std::string::npos || batch.find("[fk_rtop]") != std::string::npos)) {
      ++refused;
      EXPECT_TRUE(into.run(batch.substr(0, actions)).ok);
      continue;
    }
    EXPECT_TRUE(o.ok) << batch << ": " << o.error;
  }
  EXPECT_EQ(refused, MssqlServer::is_engine() ? 0 : 2);
  expect_actions(into, refused > 0);
  into.close();
}

}  // namespace
}  // namespace tabulon
