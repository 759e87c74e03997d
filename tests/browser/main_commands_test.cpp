// Migrate, Export and Import over trees filled from catalog stand-ins: the questions, hints and
// boxes of each selection, and the task each one queues.
#include <gtest/gtest.h>

#include <filesystem>

#include "browser_fixture.h"
#include "shell/command_ids.h"
#include "support/recording_connection.h"

namespace tabulon {
namespace {

using testing::RecordingConnection;

void fill(RecordingConnection& c, std::vector<std::string> catalogs, const std::string& table,
          const std::string& view) {
  c.catalog_listing = {true, std::move(catalogs), {}};
  c.table_listing = {true, {{"", "", table, "TABLE"}}, {}};
  c.view_listing = {true, {{"", "", view, "VIEW"}}, {}};
  // The argument is ignored: whichever table or view is asked for, the answer is the single column
  // id.
  c.column_listing = [](std::string_view) -> Listing<std::string> { return {true, {"id"}, {}}; };
  // The tree shows this entry as PRIMARY:id, index name and column joined by a colon, and the
  // cases below look it up under that text.
  c.index_listing = [](std::string_view) -> Listing<IndexEntry> { return {true, {{"PRIMARY", "id", false, 1}}, {}}; };
  c.name_listings = {{"ROUTINES", {true, {"f_total"}, {}}}, {"TRIGGERS", {true, {"orders_audit"}, {}}}};
}

// Listings and DBMS names are ready after SetUp, but nothing is attached yet, so a test can first
// run a command without a connection and call connect_both later.
class MainCommandsTest : public testing::BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    fill(source_, {"shop", "crm"}, "orders", "v_orders");
    fill(target_, {"master", "warehouse"}, "stock", "v_stock");
    name_sides();
  }
  // Queued tasks carry these names as source_dbms and target_dbms. They belong to the browser, so
  // fresh_window has to set them again.
  void name_sides() {
    browser().set_dbms_name(DbSide::Source, "MySQL[8.0.36]");
    browser().set_dbms_name(DbSide::Target, "Microsoft SQL Server[16.00.1000]");
  }
  /// A new window in the same directory, both sides connected: its scheduler is idle again.
  void fresh_window() {
    // The old window takes its scheduler and queue with it, so read tasks() before calling this.
    // browser_ is cleared as well, so that name_sides cannot reach the browser of the old window.
    window_.reset();
    browser_ = nullptr;
    name_sides();
    connect_both();
  }
  // The third argument is the current database. The folders and objects the tests select hang
  // below it, which is why tasks name shop and warehouse and not crm or master.
  void connect_both() {
    attach(DbSide::Source, source_, "shop");
    attach(DbSide::Target, target_, "warehouse");
  }
  std::vector<TaskSnapshot> tasks() { return window().task_queue().snapshot(); }

  // The same two objects are attached again to each new window, so their listings need filling
  // only once.
  RecordingConnection source_, target_;
};

// The part of a queued migration that differs between cases; the loop compares the remaining
// fields with constants.
struct TaskFields {
  TaskKind kind;
  std::string source_database, source_object, target_database;
};

// One pair of selected nodes and its outcome. answers holds the replies to the questions in order
// and stays empty where no question is expected; shown is the complete prompt sequence; an empty
// task means that the queue must stay empty.
struct MigrateCase {
  std::string source;
  NodeKind source_kind;
  std::string target;
  NodeKind target_kind;
  std::deque<bool> answers;
  std::vector<std::string> shown;
  std::optional<TaskFields> task;
  // Kept apart from task because the two can differ: a field, an index entry or the root as source
  // queues nothing and asks nothing, yet the scheduler starts. A refused or declined migration
  // leaves it Idle.
  bool started;
};

// The source node picks the question and the task kind, the target node decides whether migrating
// is allowed. Table orders onto database warehouse asks one question and, after yes, queues
// MigrateTable with shop, orders and warehouse. The same table onto the DATABASES root is refused,
// since that target takes only a whole database, as a clone.
TEST_F(MainCommandsTest, MigrateDecidesByTheTwoSelectedNodes) {
  // A refusal shows both texts, the hint before the box, and the comparison is sensitive to that
  // order.
  const char* refuse_hint = "hint: Please select a database in Target Database Tree!";
  const char* refuse_box = "Please select a target Database!";
  using K = NodeKind;
  // Some rows are easy to misread. A clone names shop as source and as target database. A trigger
  // is queued as MigrateRoutine with the trigger's name as object, and the Routines and Triggers
  // folders lead to the same question and the same MigrateRoutines task.
  const std::vector<MigrateCase> cases = {
      {"shop",
       K::Database,
       "DATABASES",
       K::Root,
       {true},
       {"Clone database [shop] of source tree?"},
       TaskFields{TaskKind::CloneDatabase, "shop", "", "shop"},
       true},
      {"orders", K::Table, "DATABASES", K::Root, {}, {refuse_hint, refuse_box}, std::nullopt, false},
      {"shop",
       K::Database,
       "warehouse",
       K::Database,
       {true},
       {"Convert database [shop] into Target database [warehouse]?"},
       TaskFields{TaskKind::MigrateDatabase, "shop", "", "warehouse"},
       true},
      {"orders",
       K::Table,
       "warehouse",
       K::Database,
       {true},
       {"Convert table [orders] into Target database [warehouse]?"},
       TaskFields{TaskKind::MigrateTable, "shop", "orders", "warehouse"},
       true},
      {"Tables",
       K::TablesFolder,
       "warehouse",
       K::Database,
       {true},
       {"Convert tables of [shop] into Target database [warehouse]?"},
       TaskFields{TaskKind::MigrateTables, "shop", "", "warehouse"},
       true},
      {"v_orders",
       K::View,
       "warehouse",
       K::Database,
       {true},
       {"Convert view [v_orders] into Target database [warehouse]?"},
       TaskFields{TaskKind::MigrateView, "shop", "v_orders", "warehouse"},
       true},
      {"Views",
       K::ViewsFolder,
       "warehouse",
       K::Database,
       {true},
       {"Convert views of [shop] into Target database [warehouse]?"},
       TaskFields{TaskKind::MigrateViews, "shop", "", "warehouse"},
       true},
      {"f_total",
       K::Routine,
       "warehouse",
       K::Database,
       {true},
       {"Convert routine [f_total] into Target database [warehouse]?"},
       TaskFields{TaskKind::MigrateRoutine, "shop", "f_total", "warehouse"},
       true},
      {"orders_audit",
       K::Trigger,
       "warehouse",
       K::Database,
       {true},
       {"Convert trigger [orders_audit] into Target database [warehouse]?"},
       TaskFields{TaskKind::MigrateRoutine, "shop", "orders_audit", "warehouse"},
       true},
      {"Routines",
       K::RoutinesFolder,
       "warehouse",
       K::Database,
       {true},
       {"Convert routines and triggers of [shop] into Target database [warehouse]?"},
       TaskFields{TaskKind::MigrateRoutines, "shop", "", "warehouse"},
       true},
      {"Triggers",
       K::TriggersFolder,
       "warehouse",
       K::Database,
       {true},
       {"Convert routines and triggers of [shop] into Target database [warehouse]?"},
       TaskFields{TaskKind::MigrateRoutines, "shop", "", "warehouse"},
       true},
      {"f_total", K::Routine, "stock", K::Table, {}, {refuse_hint, refuse_box}, std::nullopt, false},
      {"f_total",
       K::Routine,
       "warehouse",
       K::Database,
       {false},
       {"Convert routine [f_total] into Target database [warehouse]?"},
       std::nullopt,
       false},
      {"id", K::Field, "warehouse", K::Database, {}, {}, std::nullopt, true},
      {"PRIMARY:id", K::IndexEntry, "warehouse", K::Database, {}, {}, std::nullopt, true},
      {"DATABASES", K::Root, "warehouse", K::Database, {}, {}, std::nullopt, true},
      {"shop", K::Database, "stock", K::Table, {}, {refuse_hint, refuse_box}, std::nullopt, false},
      {"shop", K::Database, "Tables", K::TablesFolder, {}, {refuse_hint, refuse_box}, std::nullopt, false},
      {"shop",
       K::Database,
       "warehouse",
       K::Database,
       {false},
       {"Convert database [shop] into Target database [warehouse]?"},
       std::nullopt,
       false},
      {"shop",
       K::Database,
       "DATABASES",
       K::Root,
       {false},
       {"Clone database [shop] of source tree?"},
       std::nullopt,
       false},
  };
  connect_both();
  for (const MigrateCase& c : cases) {
    SCOPED_TRACE(c.source + " onto " + c.target);
    window().task_queue().clear();
    select(DbSide::Source, c.source, c.source_kind);
    select(DbSide::Target, c.target, c.target_kind);
    // Cleared after both selections, so that shown holds just what the dispatch raises.
    prompt_.shown.clear();
    // Assigning the whole deque also throws away a reply that an earlier case did not use up.
    prompt_.answers = c.answers;
    window().dispatch(command::kButtonMigrate);
    EXPECT_EQ(prompt_.shown, c.shown);
    // Taken before fresh_window below, which would drop the queue together with the window.
    const std::vector<TaskSnapshot> queued = tasks();
    if (c.task) {
      ASSERT_EQ(queued.size(), 1u);
      const TaskSnapshot& t = queued[0];
      EXPECT_EQ(t.kind, c.task->kind);
      EXPECT_EQ(t.category, TaskCategory::Migration);
      EXPECT_EQ(t.source_database, c.task->source_database);
      EXPECT_EQ(t.source_object, c.task->source_object);
      EXPECT_EQ(t.target_database, c.task->target_database);
      // Migrate leaves target_object and selector empty; the Export and Import tests are where
      // they carry a value.
      EXPECT_EQ(t.target_object, "");
      EXPECT_EQ(t.selector, "");
      EXPECT_EQ(t.source_dbms, "MySQL[8.0.36]");
      EXPECT_EQ(t.target_dbms, "Microsoft SQL Server[16.00.1000]");
      EXPECT_EQ(t.stamp, 1300000000);
      // The task still waits although the scheduler has been started: dispatch queues the work and
      // returns before it runs.
      EXPECT_EQ(t.state_text, "Waiting");
    } else {
      EXPECT_TRUE(queued.empty());
    }
    // Any state other than Idle counts as started, so the check does not depend on how far the
    // scheduler has come.
    EXPECT_EQ(window().scheduler_state() != SchedulerState::Idle, c.started);
    // Without a new window the scheduler would still be out of Idle, and a following case that
    // expects no start would fail.
    if (c.started) fresh_window();
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "data_cache"));
}

// Each stage meets one more precondition and expects the complaint about the next: target
// connection, then source selection, then target selection. None of the three attempts may queue a
// task or start the scheduler.
TEST_F(MainCommandsTest, MigrateChecksTheConnectionAndBothSelectionsFirst) {
  window().dispatch(command::kMigrate);
  EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"hint: Please confirm your Target Database Connection is valid!",
                                                     "No Target DataSource Connection!"}));
  // Attaching fills the trees but selects nothing, so the next complaint is about the source node.
  connect_both();
  prompt_.shown.clear();
  window().dispatch(command::kMigrate);
  EXPECT_EQ(prompt_.shown,
            (std::vector<std::string>{"hint: Please Select a Object to Convert in Source Databases Tree!",
                                      "No Selected Source Database Object!"}));
  select(DbSide::Source, "shop", NodeKind::Database);
  prompt_.shown.clear();
  window().dispatch(command::kMigrate);
  EXPECT_EQ(prompt_.shown,
            (std::vector<std::string>{"hint: Please Select a object in Target Tree!", "No Selected Target Objects!"}));
  EXPECT_TRUE(tasks().empty());
  EXPECT_EQ(window().scheduler_state(), SchedulerState::Idle);
}

TEST_F(MainCommandsTest, ADropOntoTheTargetTreeSelectsTheNodeThereAndMigrates) {
  connect_both();
  select(DbSide::Source, "orders", NodeKind::Table);
  QTreeWidgetItem* warehouse = find(tree(DbSide::Target), "warehouse", NodeKind::Database);
  prompt_.answers = {true};
  // What a drop does once it has found the node under the mouse.
  tree(DbSide::Target).select_node(warehouse);
  // The signal is emitted by hand, without mouse events. The migration has to be queued by the
  // time emit returns, since the next line already looks at the queue.
  emit tree(DbSide::Target).dropped(&tree(DbSide::Target));
  ASSERT_EQ(tasks().size(), 1u);
  EXPECT_EQ(tasks()[0].kind, TaskKind::MigrateTable);
  EXPECT_EQ(tasks()[0].target_database, "warehouse");
}

// Shared by the Export and Import tests: the selected target node and the task expected from it.
// Where task is empty, the strings after it are not compared.
struct ScriptCase {
  std::string node;
  NodeKind kind;
  std::optional<TaskKind> task;
  std::string selector, target_database, target_object;
};

// The database and its Tables and Views folders all queue ExportDatabase and differ only in the
// selector, A, T or V. A single table or view queues ExportObject, with T or V as selector and its
// name in target_object.
TEST_F(MainCommandsTest, ExportQueuesByTheSelectedTargetNode) {
  const std::string chosen = (dir_ / "saved").string();
  std::filesystem::create_directory(chosen);
  const std::vector<ScriptCase> cases = {
      {"warehouse", NodeKind::Database, TaskKind::ExportDatabase, "A", "warehouse", ""},
      {"Tables", NodeKind::TablesFolder, TaskKind::ExportDatabase, "T", "warehouse", ""},
      {"Views", NodeKind::ViewsFolder, TaskKind::ExportDatabase, "V", "warehouse", ""},
      {"stock", NodeKind::Table, TaskKind::ExportObject, "T", "warehouse", "stock"},
      {"v_stock", NodeKind::View, TaskKind::ExportObject, "V", "warehouse", "v_stock"},
      {"DATABASES", NodeKind::Root, std::nullopt, "", "", ""},
      {"id", NodeKind::Field, std::nullopt, "", "", ""},
  };
  connect_both();
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.node);
    // One window serves all cases here, unlike in the Migrate loop, because the scheduler state is
    // not compared; emptying the queue is enough.
    window().task_queue().clear();
    select(DbSide::Target, c.node, c.kind);
    prompt_.shown.clear();
    // Set again for each case, since a chooser that finds no choice waiting counts as cancelled.
    prompt_.choices = {chosen};
    window().dispatch(command::kExport);
    // Expected for the root and the field too: the directory is asked for even where the node then
    // queues nothing.
    EXPECT_EQ(prompt_.shown, std::vector<std::string>{"folder: Please choise your backup directory:"});
    const std::vector<TaskSnapshot> queued = tasks();
    if (!c.task) {
      EXPECT_TRUE(queued.empty());
      continue;
    }
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].kind, *c.task);
    EXPECT_EQ(queued[0].category, TaskCategory::Export);
    EXPECT_EQ(queued[0].selector, c.selector);
    EXPECT_EQ(queued[0].target_database, c.target_database);
    EXPECT_EQ(queued[0].target_object, c.target_object);
    EXPECT_EQ(queued[0].target_dbms, "Microsoft SQL Server[16.00.1000]");
    // The source side is connected and named as well, but an export concerns the target alone and
    // must leave these fields empty.
    EXPECT_EQ(queued[0].source_dbms, "");
    EXPECT_EQ(queued[0].source_database, "");
  }
  // The chosen directory is no drive root, so it is kept unchanged; the BackupDirectory test below
  // shows the other case.
  EXPECT_EQ(window().environment().backup_directory, chosen);
  EXPECT_TRUE(window().environment().backup_directory_chosen);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "backup"));
  EXPECT_EQ(window().environment().current_directory, std::filesystem::path(chosen));
}

// Three ways to end without a task: no target connection, no selected node, and a chooser closed
// without a choice.
TEST_F(MainCommandsTest, ExportStopsQuietlyOnACancelledChooserAndChecksFirst) {
  window().dispatch(command::kExport);
  EXPECT_EQ(prompt_.shown,
            (std::vector<std::string>{"hint: Please confirm your target Database connected SUCCESSFULLY!",
                                      "No Target DataSource Connection!"}));
  connect_both();
  prompt_.shown.clear();
  window().dispatch(command::kExport);
  EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"hint: Please select a Object in Target Databases Tree to Export!",
                                                     "No selected Objects of Target DB to Export!"}));
  EXPECT_NE(window().scheduler_state(), SchedulerState::Idle);  // started anyway, for the refresh

  select(DbSide::Target, "warehouse", NodeKind::Database);
  prompt_.shown.clear();
  window().dispatch(command::kExport);  // no choice: cancelled
  EXPECT_EQ(prompt_.shown, std::vector<std::string>{"folder: Please choise your backup directory:"});
  EXPECT_TRUE(tasks().empty());
  // A cancelled chooser must not count as a choice of directory.
  EXPECT_FALSE(window().environment().backup_directory_chosen);
}

TEST(BackupDirectory, ADriveRootGetsItsOwnBackupFolder) {
  EXPECT_EQ(backup_directory_of("C:\\"), "C:\\Backup.Script");
  EXPECT_EQ(backup_directory_of("/"), "/Backup.Script");
  EXPECT_EQ(backup_directory_of("D:\\b"), "D:\\b");
  EXPECT_EQ(backup_directory_of("/srv/backups"), "/srv/backups");
}

TEST_F(MainCommandsTest, ImportAsksForADirectoryOrADataFileByTheSelectedNode) {
  const std::string folder = (dir_ / "scripts").string();
  std::filesystem::create_directory(folder);
  // Only the path is used. No such file is created here, so queueing the import must not depend on
  // its existence.
  const std::string file = folder + "/stock.data";
  struct ImportCase {
    ScriptCase expected;
    std::string asked;
    std::string chosen;
  };
  const std::string folder_question = "folder: Please choise your import directory:";
  // The recorded file question joins the title, the file filter and the starting directory with
  // bars; the chooser is expected to start in the backup directory under the test directory.
  const std::string file_question =
      "file: Import Database From | Data from SQL Script (*.data) | " + (dir_ / "backup").string();
  // Import has a task kind for each node kind, where Export shares one between the database and
  // its folders. Table stock gets selector D here, not the T it has on export, and asks for a file
  // instead of a folder.
  const std::vector<ImportCase> cases = {
      {{"warehouse", NodeKind::Database, TaskKind::ImportDatabase, "A", "warehouse", ""}, folder_question, folder},
      {{"Tables", NodeKind::TablesFolder, TaskKind::ImportTables, "T", "warehouse", ""}, folder_question, folder},
      {{"Views", NodeKind::ViewsFolder, TaskKind::ImportViews, "V", "warehouse", ""}, folder_question, folder},
      {{"stock", NodeKind::Table, TaskKind::ImportTableData, "D", "warehouse", "stock"}, file_question, file},
  };
  connect_both();
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.expected.node);
    window().task_queue().clear();
    select(DbSide::Target, c.expected.node, c.expected.kind);
    prompt_.shown.clear();
    prompt_.choices = {c.chosen};
    window().dispatch(command::kButtonImport);
    EXPECT_EQ(prompt_.shown, std::vector<std::string>{c.asked});
    const std::vector<TaskSnapshot> queued = tasks();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].kind, *c.expected.task);
    EXPECT_EQ(queued[0].category, TaskCategory::Import);
    EXPECT_EQ(queued[0].selector, c.expected.selector);
    EXPECT_EQ(queued[0].import_path, c.chosen);
    EXPECT_EQ(queued[0].target_database, c.expected.target_database);
    EXPECT_EQ(queued[0].target_object, c.expected.target_object);
    // The browser also remembers which kind of node the import was started from.
    EXPECT_EQ(browser().import_node_kind(), c.expected.kind);
  }

  // An index node opens no chooser; a cancelled chooser queues nothing.
  window().task_queue().clear();
  for (const auto& [text, kind] : std::vector<std::pair<std::string, NodeKind>>{{"PRIMARY:id", NodeKind::IndexEntry},
                                                                                {"warehouse", NodeKind::Database}}) {
    // No choice is set in this loop and the earlier ones are used up, so the chooser opened for
    // warehouse ends as cancelled.
    select(DbSide::Target, text, kind);
    prompt_.shown.clear();
    window().dispatch(command::kImport);
    EXPECT_EQ(prompt_.shown.size(), kind == NodeKind::IndexEntry ? 0u : 1u) << text;
  }
  EXPECT_TRUE(tasks().empty());
}

TEST_F(MainCommandsTest, ConnectWaitsForRunningTasksAndResetsTheCharacterSet) {
  std::vector<Side> connected;
  // Replaces the real opening of a session: it notes the side and reports success, so connected
  // shows which sides Connect tried.
  browser().connect_one_side = [&](Side side, const ConnectionSettings&, SideSlot) {
    connected.push_back(side);
    return true;
  };
  // No settings handed over and none saved: nothing to connect, and the user is told so.
  window().dispatch(command::kConnect);
  EXPECT_TRUE(connected.empty());
  EXPECT_EQ(prompt_.shown,
            (std::vector<std::string>{"hint: Press Config button, fill out connection properties and press Connect!",
                                      "No connection properties: none were given in Config in this run and none "
                                      "are saved in the config file."}));
  prompt_.shown.clear();

  ConnectionSettings source, target;
  // The source keeps its default, which is to connect, so only that side may be opened.
  target.connect = false;
  browser().set_settings(DbSide::Source, source);
  browser().set_settings(DbSide::Target, target);
  window().dispatch(command::kButtonConnect);
  EXPECT_EQ(connected, std::vector<Side>{Side::Source});
  EXPECT_NE(window().connection(DbSide::Source), nullptr);
  EXPECT_EQ(window().connection(DbSide::Target), nullptr);
  // A session that did not open tells no character set of its own.
  EXPECT_EQ(browser().character_set(), "LATIN1");

  // While tasks run: the question; OK asks the stop and connects nothing.
  connected.clear();
  // Started by hand with no task queued: the question depends on the scheduler's state, not on the
  // length of the queue.
  window().scheduler().start_from_command();
  prompt_.answers = {true};
  window().dispatch(command::kConnect);
  EXPECT_EQ(prompt_.shown, std::vector<std::string>{"Some Tasks is Processing, STOP ALL?"});
  EXPECT_EQ(window().scheduler_state(), SchedulerState::StopRequested);
  prompt_.shown.clear();
  // The stop is still pending, so this second attempt gets a notice instead of the question and
  // needs no answer.
  window().dispatch(command::kConnect);
  EXPECT_EQ(prompt_.shown, std::vector<std::string>{"Some Tasks is Stopping, Please try again later!!!"});
  EXPECT_TRUE(connected.empty());
}

}  // namespace
}  // namespace tabulon
