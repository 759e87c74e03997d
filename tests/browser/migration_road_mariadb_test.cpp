// The whole road of a migration from the window: the demo database on the real MariaDB is
// selected, dropped onto a target database and migrated by the scheduler through the engine's
// own services into a recording target, whose tree reloads once the task has ended.
#include <gtest/gtest.h>

#include "browser_fixture.h"
#include "shell/command_ids.h"
#include "shell/task_list_view.h"
#include "support/mariadb_database.h"
#include "support/recording_connection.h"

namespace tabulon {
namespace {

// Joins the MariaDB test database of one base with the window of the other. SetUp takes the
// database first and the directory second, and TearDown gives them back in reverse order.
class MigrationRoadMariaDb : public testing::MariaDbDatabase, public testing::BrowserFixture {
 protected:
  void SetUp() override {
    MariaDbDatabase::SetUp();
    // A skip or a fatal failure ends just the base's SetUp, not this one. Without this check the
    // directory would be made and the task switch set for a test that will not run.
    if (IsSkipped() || HasFatalFailure()) return;
    make_directory();
    // The test bodies here wait for a queued task to leave the Waiting status.
    run_tasks_ = true;
  }
  void TearDown() override {
    // GoogleTest calls TearDown after a skipped or failed SetUp too. In that case dir_ is still
    // empty and there is no directory to remove.
    if (!dir_.empty()) remove_directory();
    MariaDbDatabase::TearDown();
  }
};

TEST_F(MigrationRoadMariaDb, TheDemoDatabaseMigratesToItsEndWithProgress) {
  load_demo();
  auto source = std::make_unique<DbConnection>();
  ASSERT_TRUE(source->open(env("TABULON_TEST_ODBC") + "DATABASE=" + database + ";").ok);
  auto target = std::make_unique<testing::RecordingConnection>();
  target->catalog_listing = {true, {"master", "warehouse"}, {}};
  // The reference is taken while the pointer still owns the object. Moving the unique_ptr into the
  // window later leaves the object at the same address, so the statements can be read through it
  // after the migration.
  testing::RecordingConnection& recorded = *target;
  // Both attach calls must come before the moves below, for once a unique_ptr has been moved from
  // it is null and cannot be dereferenced.
  attach(DbSide::Source, *source, database);
  attach(DbSide::Target, *target, "");
  window().set_connection(DbSide::Source, std::move(source));
  window().set_connection(DbSide::Target, std::move(target));
  browser().set_dbms_name(DbSide::Source, "MariaDB");
  browser().set_dbms_name(DbSide::Target, "Microsoft SQL Server[16.00.1000]");

  tree(DbSide::Source).select_node(find(tree(DbSide::Source), database, NodeKind::Database));
  QTreeWidgetItem* warehouse = find(tree(DbSide::Target), "warehouse", NodeKind::Database);
  ASSERT_NE(warehouse, nullptr);
  tree(DbSide::Target).select_node(warehouse);
  prompt_.answers = {true};
  // The signal is emitted by hand in place of a mouse drag. The question is asked and answered
  // before emit returns, so the answer has to be queued before it and the prompt can be checked
  // straight after it.
  emit tree(DbSide::Target).dropped(&tree(DbSide::Target));
  ASSERT_EQ(prompt_.shown,
            std::vector<std::string>{"Convert database [" + database + "] into Target database [warehouse]?"});

  // The size is compared first, so tasks[0] is read only when a task exists. The wait gives up
  // after 120000 ms.
  ASSERT_TRUE(testing::wait_until(
      [&] {
        const auto tasks = window().task_queue().snapshot();
        return tasks.size() == 1 && tasks[0].status != TaskStatus::Waiting;
      },
      120000));
  const TaskSnapshot task = window().task_queue().snapshot()[0];
  EXPECT_EQ(task.kind, TaskKind::MigrateDatabase);
  EXPECT_EQ(task.state_text, "SUCCESS");
  EXPECT_EQ(task.progress, 100);
  EXPECT_TRUE(logged("Operation completed SUCCESSFULLY!"));

  bool created_customers = false;
  // Searching backwards from position 0 is a test for a prefix, which leaves the column list after
  // the table name open.
  for (const std::string& s : recorded.statements)
    if (s.rfind("create table [customers]", 0) == 0) created_customers = true;
  EXPECT_TRUE(created_customers);
  // The worker's reload of the target tree came through on the window thread.
  EXPECT_TRUE(testing::wait_until([&] {
    // The node is looked up anew on each poll, because a reload may replace the items and the
    // earlier warehouse pointer could then dangle.
    QTreeWidgetItem* w = find(tree(DbSide::Target), "warehouse", NodeKind::Database);
    return w && DatabaseTree::child_of_kind(w, NodeKind::TablesFolder);
  }));
}

// The recursive insert gives 2500 rows: the row 2499 passes i < 2500 and makes 2500, which makes
// no further one. The iteration limit is a session setting, so it has to be raised before the
// insert and in the same session.
TEST_F(MigrationRoadMariaDb, TheRunningTablesRowsAndRateStandInTheStatusBarAndOnTheTasksBar) {
  // Two tables, the second crossing a read block, so rows arrive in several statements.
  exec({"create table small (id int primary key, v varchar(10))", "insert into small values (1, 'a'), (2, NULL)",
        "create table big (id int primary key, v varchar(10))", "set session max_recursive_iterations = 10000",
        "insert into big with recursive n(i) as (select 1 union all select i + 1 from n where i < 2500) "
        "select i, concat('v', i) from n"});
  auto source = std::make_unique<DbConnection>();
  ASSERT_TRUE(source->open(env("TABULON_TEST_ODBC") + "DATABASE=" + database + ";").ok);
  auto target = std::make_unique<testing::RecordingConnection>();
  target->catalog_listing = {true, {"master", "warehouse"}, {}};
  attach(DbSide::Source, *source, database);
  attach(DbSide::Target, *target, "");
  window().set_connection(DbSide::Source, std::move(source));
  window().set_connection(DbSide::Target, std::move(target));
  std::vector<std::string> shown;
  bool on_bar = true;
  // Connected before the command is dispatched, so the first text is not missed. Each text is
  // compared with the task list during the signal itself, and one mismatch keeps on_bar false for
  // good.
  QObject::connect(&window(), &MainController::rows_shown, [&](const QString& text) {
    shown.push_back(text.toStdString());
    on_bar = on_bar && window().task_list()->running_rows() == text;
  });
  tree(DbSide::Source).select_node(find(tree(DbSide::Source), database, NodeKind::Database));
  tree(DbSide::Target).select_node(find(tree(DbSide::Target), "warehouse", NodeKind::Database));
  prompt_.answers = {true};
  window().dispatch(command::kMigrate);
  ASSERT_TRUE(testing::wait_until(
      [&] {
        const auto tasks = window().task_queue().snapshot();
        // A finished task is not enough, since the texts arrive by their own signal. The wait also
        // needs the last one to be empty, and checks that there is one before it calls back().
        return tasks.size() == 1 && tasks[0].status != TaskStatus::Waiting && !shown.empty() && shown.back().empty();
      },
      120000));
  EXPECT_EQ(window().task_queue().snapshot()[0].state_text, "SUCCESS");
  bool small = false, big = false;
  // A single matching text is enough for each table. For small the table name in brackets will do,
  // while for big one and the same text must also carry the row count and the rate.
  for (const std::string& t : shown) {
    small = small || t.rfind("[small] ", 0) == 0;
    big = big || (t.rfind("[big] ", 0) == 0 && t.find(" rows copied, ") != std::string::npos &&
                  t.find(" rows/s") != std::string::npos);
  }
  EXPECT_TRUE(small && big) << ::testing::PrintToString(shown);
  EXPECT_TRUE(on_bar);
  // After the task the status pane gives the rows back.
  EXPECT_EQ(shown.back(), "");
}

}  // namespace
}  // namespace tabulon
