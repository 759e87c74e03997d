// The target tree over a catalog stand-in: loading, the object menus and context menus, and
// the management commands with their questions and the statements they send.
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolTip>
#include <atomic>
#include <thread>

#include "browser_fixture.h"
#include "shell/command_ids.h"
#include "support/recording_connection.h"
#include "transfer/conditions.h"
#include "widgets/command_menu.h"

namespace tabulon {
namespace {

using testing::Canned;
using testing::RecordingConnection;
using testing::wait_until;
using Outline = std::vector<std::string>;

// master, shop (current, any case) and Sales; shop holds two tables and views in every schema.
void fill_shop(RecordingConnection& c) {
  c.catalog_listing = {true, {"master", "shop", "Sales"}, {}};
  c.table_listing = {true, {{"shop", "dbo", "orders", "TABLE"}, {"shop", "dbo", "order items", "TABLE"}}, {}};
  c.view_listing = {true,
                    {{"shop", "dbo", "v_totals", "VIEW"},
                     {"shop", "sys", "sys_view", "VIEW"},
                     {"shop", "INFORMATION_SCHEMA", "tables", "VIEW"},
                     {"shop", "SYS", "upper_sys", "VIEW"}},
                    {}};
  c.name_listings = {{"'TR'", {true, {"orders_audit"}, {}}}, {"'FN'", {true, {"f_total", "p_close"}, {}}}};
  c.column_listing = [](std::string_view table) -> Listing<std::string> {
    if (table == "orders") return {true, {"id", "total"}, {}};
    if (table == "v_totals") return {true, {"total"}, {}};
    return {true, {}, {}};
  };
  c.index_listing = [](std::string_view table) -> Listing<IndexEntry> {
    if (table == "orders") return {true, {{"PK_orders", "id", false, 1}, {"", "", true, 0}}, {}};
    return {true, {}, {}};
  };
}

const Outline kShopOutline = {
    "0:DATABASES",
    "  1:master",
    "  1:shop",
    "    3:Tables",
    "      2:orders",
    "        5:Fields",
    "          4:id",
    "          4:total",
    "        7:Indexes",
    "          6:PK_orders:id",
    "      2:order items",
    "        5:Fields",
    "        7:Indexes",
    "    9:Views",
    "      8:v_totals",
    "        5:Fields",
    "          4:total",
    "      8:upper_sys",
    "        5:Fields",
    "    11:Routines",
    "      10:f_total",
    "      10:p_close",
    "    13:Triggers",
    "      12:orders_audit",
    "  1:Sales",
};

const Outline kDatabasesOnly = {"0:DATABASES", "  1:master", "  1:shop", "  1:Sales"};

class TargetTreeTest : public testing::BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    fill_shop(target_);
    browser().set_dbms_name(DbSide::Target, "Microsoft SQL Server[16.00.1000]");
    browser().set_dbms_name(DbSide::Source, "MySQL[8.0.36]");
  }
  DatabaseTree& target() { return tree(DbSide::Target); }
  QTreeWidgetItem* node(const std::string& text, NodeKind kind) { return find(target(), text, kind); }
  void select(const std::string& text, NodeKind kind) {
    QTreeWidgetItem* n = node(text, kind);
    ASSERT_NE(n, nullptr) << text;
    target().select_node(n);
  }

  RecordingConnection target_;
};

TEST_F(TargetTreeTest, AnEmptyTreeSaysWhatToDoUntilItHoldsNodes) {
  EXPECT_EQ(target().empty_hint(), "Not connected: Configure, then Connect");
  EXPECT_EQ(tree(DbSide::Source).empty_hint(), "Not connected: Configure, then Connect");
  attach(DbSide::Target, target_, "shop");
  EXPECT_EQ(target().empty_hint(), "");
}

TEST_F(TargetTreeTest, LoadsFromTheCatalogListingsInTheirOrder) {
  attach(DbSide::Target, target_, "SHOP");
  EXPECT_EQ(outline(target()), kShopOutline);
  EXPECT_EQ(DatabaseTree::parent_text(node("orders", NodeKind::Table)), "Tables");
  EXPECT_EQ(DatabaseTree::grandparent_text(node("orders", NodeKind::Table)), "shop");
  EXPECT_FALSE(target().loading());
  EXPECT_TRUE(target().isExpanded(target().indexFromItem(target().root_node())));
}

TEST_F(TargetTreeTest, WithoutACurrentDatabaseShowsTheDatabasesOnly) {
  for (const std::string catalog : {"NULL", "null", ""}) {
    attach(DbSide::Target, target_, catalog);
    EXPECT_EQ(outline(target()), kDatabasesOnly) << catalog;
  }
  // An empty catalog takes the connection's own.
  target_.catalog = "Sales";
  attach(DbSide::Target, target_, "");
  EXPECT_EQ(target().current_catalog(), "Sales");
  EXPECT_NE(DatabaseTree::child_of_kind(node("Sales", NodeKind::Database), NodeKind::TablesFolder), nullptr);
}

TEST_F(TargetTreeTest, FailingListingsLeaveWhatTheyCannotRead) {
  // Catalogs unreadable: the provider's text is reported, no folders hang without a database.
  target_.catalog_listing = {false, {}, "catalogs refused"};
  attach(DbSide::Target, target_, "shop");
  EXPECT_EQ(outline(target()), Outline{"0:DATABASES"});
  EXPECT_TRUE(logged("catalogs refused"));

  // Columns unreadable for one table: its folders stay empty, the next table is read.
  fill_shop(target_);
  target_.column_listing = [](std::string_view table) -> Listing<std::string> {
    if (table == "orders") return {false, {}, "no columns"};
    return {true, {"c"}, {}};
  };
  attach(DbSide::Target, target_, "shop");
  const Outline tree = outline(target());
  EXPECT_EQ(Outline(tree.begin() + 4, tree.begin() + 11),
            (Outline{"      2:orders", "        5:Fields", "        7:Indexes", "      2:order items",
                     "        5:Fields", "          4:c", "        7:Indexes"}));

  // Tables unreadable: the folders stay empty.
  target_.table_listing = {false, {}, "tables refused"};
  attach(DbSide::Target, target_, "shop");
  EXPECT_EQ(outline(target()), (Outline{"0:DATABASES", "  1:master", "  1:shop", "    3:Tables", "    9:Views",
                                        "    11:Routines", "    13:Triggers", "  1:Sales"}));
  EXPECT_FALSE(target().loading());

  // A released side shows nothing.
  target().on_released();
  EXPECT_EQ(target().topLevelItemCount(), 0);
  EXPECT_EQ(target().side(), -1);
  EXPECT_FALSE(target().is_connected());
}

TEST_F(TargetTreeTest, AReloadAskedByAWorkerRunsOnTheWindowThreadOnceTheWorkerLetsGo) {
  attach(DbSide::Target, target_, "");
  std::atomic<bool> asked{false}, release{false}, released{false};
  std::vector<bool> seen_released, on_window_thread;
  target_.column_listing = [&](std::string_view) -> Listing<std::string> {
    seen_released.push_back(released.load());
    on_window_thread.push_back(QThread::currentThread() == qApp->thread());
    return {true, {}, {}};
  };
  std::thread worker([&] {
    auto guard = target_.lock();  // a task in the middle of its statements
    target().set_current_catalog("shop");
    target().reload();
    asked = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    released = true;
  });
  ASSERT_TRUE(wait_until([&] { return asked.load(); }));
  // The window goes on meanwhile and keeps the tree it has.
  EXPECT_FALSE(wait_until([] { return false; }, 400));
  EXPECT_EQ(outline(target()), kDatabasesOnly);
  release = true;
  worker.join();
  ASSERT_TRUE(wait_until([&] { return outline(target()).size() > kDatabasesOnly.size(); }));
  EXPECT_NE(find(target(), "v_totals", NodeKind::View), nullptr);
  ASSERT_FALSE(seen_released.empty());
  for (std::size_t i = 0; i < seen_released.size(); ++i) {
    EXPECT_TRUE(seen_released[i]);
    EXPECT_TRUE(on_window_thread[i]);
  }
}

// ---- menus ------------------------------------------------------------------------------------

struct MenuCase {
  DbSide side;
  std::string node;
  NodeKind kind;
  const char* shown;  // title of the object menu shown, or "" for none
  std::vector<int> enabled;
  std::vector<int> grayed;
};

TEST_F(TargetTreeTest, TheObjectMenusFollowTheSelectedNode) {
  using namespace command;
  RecordingConnection source;
  fill_shop(source);
  attach(DbSide::Source, source, "shop");
  attach(DbSide::Target, target_, "shop");
  const std::vector<MenuCase> cases = {
      {DbSide::Target,
       "DATABASES",
       NodeKind::Root,
       "D&atabases",
       {kNewDatabase},
       {kChangeCharset, kChangeStorageEngine}},
      {DbSide::Source,
       "DATABASES",
       NodeKind::Root,
       "D&atabases",
       {kChangeCharset, kChangeStorageEngine},
       {kNewDatabase}},
      {DbSide::Target,
       "shop",
       NodeKind::Database,
       "&Database",
       {kDeleteDatabase, kClearAllTables, kClearAllData},
       {kVerifyDatabase}},
      {DbSide::Source,
       "shop",
       NodeKind::Database,
       "&Database",
       {kVerifyDatabase},
       {kDeleteDatabase, kClearAllTables, kClearAllData}},
      {DbSide::Target,
       "orders",
       NodeKind::Table,
       "&Table",
       {kDropTable, kRenameTable},
       {kMigrationCondition, kDropView, kVerifyTable}},
      {DbSide::Source,
       "orders",
       NodeKind::Table,
       "&Table",
       {kMigrationCondition, kVerifyTable},
       {kDropTable, kDropView, kRenameTable}},
      {DbSide::Target,
       "v_totals",
       NodeKind::View,
       "&Table",
       {kDropView},
       {kMigrationCondition, kDropTable, kRenameTable, kVerifyTable}},
      {DbSide::Source,
       "v_totals",
       NodeKind::View,
       "&Table",
       {kMigrationCondition},
       {kDropTable, kDropView, kRenameTable, kVerifyTable}},
      {DbSide::Target, "id", NodeKind::Field, "", {}, {}},
      {DbSide::Source, "Tables", NodeKind::TablesFolder, "", {}, {}},
  };
  CommandMenuBar& bar = *window().command_menu();
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.node + (c.side == DbSide::Source ? " on the source tree" : " on the target tree"));
    QTreeWidgetItem* n = find(tree(c.side), c.node, c.kind);
    ASSERT_NE(n, nullptr);
    tree(c.side).select_node(n);
    for (int i = 0; i < bar.menu_count(); ++i) {
      const QString title = bar.menu_title(i);
      if (title != "D&atabases" && title != "&Database" && title != "&Table") continue;
      // Every object menu stays in its place; those that do not serve the node are grayed.
      EXPECT_TRUE(bar.menu_visible(i)) << title.toStdString();
      if (title != c.shown)
        for (int id : bar.item_ids(i)) EXPECT_FALSE(bar.find_menu_item(id)->isEnabled()) << id;
    }
    for (int id : c.enabled) EXPECT_TRUE(bar.find_menu_item(id)->isEnabled()) << id;
    for (int id : c.grayed) EXPECT_FALSE(bar.find_menu_item(id)->isEnabled()) << id;
  }
}

TEST_F(TargetTreeTest, ContextMenusByNodeKindAndSide) {
  using namespace command;
  attach(DbSide::Target, target_, "shop");
  window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
  DatabaseTree& t = target();
  const auto at = [&](const std::string& text, NodeKind kind) {
    QTreeWidgetItem* n = node(text, kind);
    t.scrollToItem(n);
    return t.visualItemRect(n).center();
  };
  EXPECT_EQ(t.prepare_context_menu(at("orders", NodeKind::Table)),
            (std::vector<ContextItem>{{kDropTable, "Drop Table orders"}, {kRenameTable, "Rename Table orders"}}));
  EXPECT_EQ(t.selected_node(), node("orders", NodeKind::Table));
  EXPECT_EQ(t.prepare_context_menu(at("v_totals", NodeKind::View)),
            (std::vector<ContextItem>{{kDropView, "Drop View v_totals"}}));
  EXPECT_EQ(t.prepare_context_menu(at("shop", NodeKind::Database)),
            (std::vector<ContextItem>{{kDeleteDatabase, "Delete Database"},
                                      {kClearAllTables, "Clear all tables"},
                                      {kClearAllData, "Clear all Data"}}));
  EXPECT_TRUE(t.prepare_context_menu(at("Fields", NodeKind::FieldsFolder)).empty());
  // Empty space selects the root and shows the root's menu.
  t.collapseAll();
  EXPECT_EQ(t.prepare_context_menu(QPoint(5, t.viewport()->height() - 3)),
            (std::vector<ContextItem>{{kNewDatabase, "New Database"}}));
  EXPECT_EQ(t.selected_node(), t.root_node());

  // The source tree: conditions on tables and views, character sets and engines on the root.
  EXPECT_EQ(
      context_menu_items(NodeKind::Table, false, kDbmsMySql, "orders"),
      (std::vector<ContextItem>{{kMigrationCondition, "Migration Condition"}, {kVerifyTable, "Verify Table orders"}}));
  EXPECT_EQ(context_menu_items(NodeKind::View, false, kDbmsMySql, "v_totals"),
            (std::vector<ContextItem>{{kMigrationCondition, "Migration Condition"}}));
  EXPECT_EQ(context_menu_items(NodeKind::Root, false, kDbmsMySql, "DATABASES"),
            (std::vector<ContextItem>{{kChangeCharset, "Change Charset"}, {kChangeStorageEngine, "Storage Engines"}}));
  EXPECT_EQ(context_menu_items(NodeKind::Database, false, kDbmsMySql, "shop"),
            (std::vector<ContextItem>{{kVerifyDatabase, "Verify Database"}}));
  EXPECT_TRUE(context_menu_items(NodeKind::Table, true, kDbmsSqlServer, "   ").empty());
}

TEST_F(TargetTreeTest, TheSourceTreesToolTipShowsATablesCondition) {
  RecordingConnection source;
  fill_shop(source);
  attach(DbSide::Source, source, "shop");
  ASSERT_TRUE(ConditionFile(dir_ / "Condition.cfg").write("shop", "orders", "total > 10"));
  window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
  DatabaseTree& s = tree(DbSide::Source);
  const auto tip_at = [&](const std::string& text, NodeKind kind) {
    QTreeWidgetItem* n = find(s, text, kind);
    s.scrollToItem(n);
    const QPoint at = s.visualItemRect(n).center();
    QHelpEvent help(QEvent::ToolTip, at, s.viewport()->mapToGlobal(at));
    QApplication::sendEvent(s.viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
  };
  EXPECT_EQ(tip_at("orders", NodeKind::Table), "Condition : total > 10");
  EXPECT_EQ(tip_at("order items", NodeKind::Table), "Convert All");
  tip_at("shop", NodeKind::Database);
  EXPECT_TRUE(wait_until([] { return !QToolTip::isVisible(); }));  // no tip for other nodes
  EXPECT_EQ(browser().condition_tip(nullptr), "");
}

// ---- Delete Selected ----------------------------------------------------------------------------

TEST_F(TargetTreeTest, DeleteSelectedOnTablesRemovesWhatDropsAndCountsIt) {
  target_.table_listing = {
      true, {{"shop", "dbo", "a", "TABLE"}, {"shop", "dbo", "b", "TABLE"}, {"shop", "dbo", "c", "TABLE"}}, {}};
  target_.on("drop table \"b\"", Canned{false, false, "Could not drop object 'b' because it is referenced", {}, {}});
  attach(DbSide::Target, target_, "shop");
  select("Tables", NodeKind::TablesFolder);
  prompt_.answers = {true, true};
  window().dispatch(command::kButtonDelete);

  EXPECT_EQ(prompt_.shown,
            (std::vector<std::string>{
                "Delete all the tables of [shop]?",
                "After remove, you can not restore [shop] again! Continue?\nPress YES to Continue Removing!"}));
  EXPECT_EQ(target_.statements, (std::vector<std::string>{"drop table \"a\"", "drop table \"b\"", "drop table \"c\""}));
  QTreeWidgetItem* tables = node("Tables", NodeKind::TablesFolder);
  ASSERT_EQ(tables->childCount(), 1);
  EXPECT_EQ(DatabaseTree::text_of(tables->child(0)), "b");
  EXPECT_TRUE(logged("Delete all the tables of [shop]?"));
  EXPECT_TRUE(logged("[2] tables removed!"));
  EXPECT_TRUE(logged("Could not drop object 'b' because it is referenced"));
}

struct DeleteCase {
  std::string node;
  NodeKind kind;
  std::string first, second;
  std::vector<std::string> statements;  // after OK and Yes
};

TEST_F(TargetTreeTest, DeleteSelectedAsksTwiceAndCancelOrNoChangesNothing) {
  const std::string warning =
      "After remove, you can not restore [shop] again! Continue?\nPress YES to Continue Removing!";
  const std::vector<DeleteCase> cases = {
      {"shop", NodeKind::Database, "Delete database [shop]?", warning, {"use master;", "drop database \"shop\";"}},
      {"orders",
       NodeKind::Table,
       "Delete the table [shop.orders]?",
       "After remove, you can not restore the table [shop.orders]! Continue?\nPress YES to Continue Removing!",
       {"drop table \"orders\""}},
      {"Tables",
       NodeKind::TablesFolder,
       "Delete all the tables of [shop]?",
       warning,
       {"drop table \"orders\"", "drop table \"order items\""}},
      {"v_totals",
       NodeKind::View,
       "Delete the view [shop.v_totals]?",
       "After remove, you can not restore the view [shop.v_totals] again! Continue?\nPress YES to Continue Removing!",
       {"drop view \"v_totals\""}},
      {"Views",
       NodeKind::ViewsFolder,
       "Delete all the views of [shop]?",
       "After remove, you can not restore the views of [shop] again! Continue?\nPress YES to Continue Removing!",
       {"drop view \"v_totals\"", "drop view \"upper_sys\""}},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.node);
    for (const std::deque<bool>& answers : {std::deque<bool>{false}, std::deque<bool>{true, false}}) {
      attach(DbSide::Target, target_, "shop");
      target_.statements.clear();
      prompt_.shown.clear();
      select(c.node, c.kind);
      prompt_.answers = answers;
      window().dispatch(command::kDeleteSelected);
      std::vector<std::string> asked = {c.first};
      if (answers.front()) asked.push_back(c.second);
      EXPECT_EQ(prompt_.shown, asked);
      EXPECT_TRUE(target_.statements.empty());
      EXPECT_EQ(outline(target()), kShopOutline);
    }
    prompt_.shown.clear();
    prompt_.answers = {true, true};
    window().dispatch(command::kDeleteSelected);
    EXPECT_EQ(target_.statements, c.statements);
    EXPECT_EQ(node(c.node, c.kind) == nullptr, c.kind != NodeKind::TablesFolder && c.kind != NodeKind::ViewsFolder);
  }
  // The database went: so did the tree's current catalog.
  EXPECT_TRUE(logged("Remove Database [shop]!"));
}

TEST_F(TargetTreeTest, DeleteSelectedChecksFirstAndIgnoresFieldsAndIndexes) {
  window().dispatch(command::kDeleteSelected);
  EXPECT_EQ(prompt_.shown,
            (std::vector<std::string>{"hint: Press Config button, and get a successful target Connection!",
                                      "No Target DataSource Connection!"}));
  attach(DbSide::Target, target_, "shop");
  prompt_.shown.clear();
  window().dispatch(command::kDeleteSelected);
  EXPECT_EQ(prompt_.shown,
            (std::vector<std::string>{"hint: Please select a table, tables, views or database on target Database Tree!",
                                      "No selected Object of Target DB to delete!"}));
  for (const auto& [text, kind] : std::vector<std::pair<std::string, NodeKind>>{{"id", NodeKind::Field},
                                                                                {"Fields", NodeKind::FieldsFolder},
                                                                                {"PK_orders:id", NodeKind::IndexEntry},
                                                                                {"Indexes", NodeKind::IndexesFolder}}) {
    prompt_.shown.clear();
    select(text, kind);
    prompt_.answers = {true, true};
    window().dispatch(command::kDeleteSelected);
    EXPECT_TRUE(prompt_.shown.empty()) << text;
  }
  EXPECT_TRUE(target_.statements.empty());
  EXPECT_EQ(outline(target()), kShopOutline);
}

// ---- the target tree's own commands -----------------------------------------------------------

TEST_F(TargetTreeTest, DropTableAndViewRemoveTheNodeOnlyWhenTheServerDrops) {
  attach(DbSide::Target, target_, "shop");
  target_.on("drop table \"order items\"", Canned{false, false, "in use", {}, {}});
  select("order items", NodeKind::Table);
  window().dispatch(command::kDropTable);
  EXPECT_NE(node("order items", NodeKind::Table), nullptr);
  select("orders", NodeKind::Table);
  window().dispatch(command::kDropTable);
  EXPECT_EQ(node("orders", NodeKind::Table), nullptr);
  select("v_totals", NodeKind::View);
  window().dispatch(command::kDropTable);  // not a table: nothing
  window().dispatch(command::kDropView);
  EXPECT_EQ(node("v_totals", NodeKind::View), nullptr);
  EXPECT_EQ(target_.statements, (std::vector<std::string>{"drop table \"order items\"", "drop table \"orders\"",
                                                          "drop view \"v_totals\""}));
  EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(TargetTreeTest, DeleteDatabaseAndClearAllTablesAskTwiceAndReload) {
  attach(DbSide::Target, target_, "shop");
  const std::string warning =
      "After remove, you can not restore [shop] again! Continue?\nPress YES to Continue Removing!";

  // Not a database: refused.
  select("orders", NodeKind::Table);
  window().dispatch(command::kDeleteDatabase);
  EXPECT_EQ(prompt_.shown, std::vector<std::string>{"No Database in TARGET Side be Selected!"});

  select("shop", NodeKind::Database);
  prompt_.shown.clear();
  prompt_.answers = {true, true};
  window().dispatch(command::kClearAllTables);
  EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"Remove all the tables of [shop]?", warning}));
  EXPECT_EQ(target_.statements, (std::vector<std::string>{"drop view \"v_totals\"", "drop view \"upper_sys\"",
                                                          "drop table \"orders\"", "drop table \"order items\""}));

  target_.statements.clear();
  prompt_.shown.clear();
  select("shop", NodeKind::Database);
  prompt_.answers = {true, true};
  target_.catalog_listing = {true, {"master", "Sales"}, {}};
  window().dispatch(command::kDeleteDatabase);
  EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"Remove database [shop]?", warning}));
  EXPECT_EQ(target_.statements, (std::vector<std::string>{"use master;", "drop database \"shop\";"}));
  EXPECT_EQ(target().current_catalog(), "");
  EXPECT_EQ(outline(target()), (Outline{"0:DATABASES", "  1:master", "  1:Sales"}));
}

TEST_F(TargetTreeTest, ClearAllDataEmptiesTheTablesAndKeepsThem) {
  attach(DbSide::Target, target_, "shop");
  select("shop", NodeKind::Database);
  prompt_.answers = {false};
  window().dispatch(command::kClearAllData);
  EXPECT_EQ(prompt_.shown, std::vector<std::string>{"Delete all the data of [shop]?"});
  EXPECT_TRUE(target_.statements.empty());

  prompt_.answers = {true, true};
  window().dispatch(command::kClearAllData);
  EXPECT_EQ(target_.statements, (std::vector<std::string>{"delete from [orders]", "delete from [order items]"}));
  EXPECT_EQ(outline(target()), kShopOutline);
  EXPECT_TRUE(logged("[2] tables emptied!"));

  // A table that keeps refusing is tried again after the others, then reported, not counted.
  target_.statements.clear();
  target_.on("delete from [orders]", Canned{false, false, "The DELETE statement conflicted", {}, {}});
  prompt_.answers = {true, true};
  window().dispatch(command::kClearAllData);
  // Left after the passes: its foreign keys are read (none hold it here), then it is reported.
  ASSERT_EQ(target_.statements.size(), 5u);
  EXPECT_EQ(target_.statements[3].rfind("select fk.name", 0), 0u) << target_.statements[3];
  target_.statements.erase(target_.statements.begin() + 3);
  EXPECT_EQ(target_.statements, (std::vector<std::string>{"delete from [orders]", "delete from [order items]",
                                                          "delete from [orders]", "delete from [orders]"}));
  EXPECT_TRUE(logged("The rows of [orders] were not deleted: The DELETE statement conflicted"));
  EXPECT_TRUE(logged("[1] tables emptied!"));
  EXPECT_EQ(outline(target()), kShopOutline);
}

TEST_F(TargetTreeTest, NewDatabaseOnlyFromTheTargetRoot) {
  attach(DbSide::Target, target_, "shop");
  select("shop", NodeKind::Database);
  window().dispatch(command::kNewDatabase);
  EXPECT_EQ(prompt_.shown,
            std::vector<std::string>{
                "Can only create database in TARGET!!!\nPlease Select Target ROOT to create new database!"});

  target().select_node(target().root_node());
  prompt_.shown.clear();
  window().dispatch(command::kNewDatabase);  // cancelled
  EXPECT_EQ(prompt_.shown, std::vector<std::string>{"text: New Database | DB Name:"});
  EXPECT_TRUE(target_.statements.empty());

  target().select_node(target().root_node());
  prompt_.choices = {std::string("new \"db")};
  target_.catalog_listing = {true, {"master", "new \"db", "shop", "Sales"}, {}};
  window().dispatch(command::kNewDatabase);
  EXPECT_EQ(target_.statements, std::vector<std::string>{"create database \"new \"\"db\";"});
  EXPECT_NE(node("new \"db", NodeKind::Database), nullptr);  // reloaded
}

TEST_F(TargetTreeTest, RenameTakesEnterAndNothingElse) {
  attach(DbSide::Target, target_, "shop");
  window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
  const auto open_editor = [&]() -> QLineEdit* {
    // Editors that were closed go at the next deferred delete.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window().dispatch(command::kRenameTable);
    return target().findChild<QLineEdit*>();
  };
  const auto edit = [&](const char* typed) -> QLineEdit* {
    select("orders", NodeKind::Table);
    QLineEdit* editor = open_editor();
    if (!editor) return nullptr;
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    return editor;
  };

  QLineEdit* editor = edit("ignored");
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Escape);
  testing::drain_events();
  EXPECT_TRUE(target_.statements.empty());
  EXPECT_NE(node("orders", NodeKind::Table), nullptr);

  editor = edit("orders_2021");
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Return);
  testing::drain_events();
  EXPECT_EQ(target_.statements, std::vector<std::string>{"sp_rename N'orders', N'orders_2021', 'object'"});
  EXPECT_NE(node("orders_2021", NodeKind::Table), nullptr);
  EXPECT_FALSE(window().rename_confirmed());

  // The server refuses: the label stays.
  target_.on("sp_rename", Canned{false, false, "Either the parameter @objname is ambiguous", {}, {}});
  QTreeWidgetItem* renamed = node("orders_2021", NodeKind::Table);
  target().select_node(renamed);
  editor = open_editor();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "x");
  QTest::keyClick(editor, Qt::Key_Return);
  testing::drain_events();
  EXPECT_NE(node("orders_2021", NodeKind::Table), nullptr);
  EXPECT_TRUE(logged("Table [orders_2021] was not renamed to [x]: Either the parameter @objname is ambiguous"));
}

TEST_F(TargetTreeTest, StorageEngineSwitchTogglesTheMenuText) {
  CommandMenuBar& bar = *window().command_menu();
  window().dispatch(command::kChangeStorageEngine);
  EXPECT_EQ(bar.menu_text(command::kChangeStorageEngine), "Change Storage Engine(InnoDB)");
  EXPECT_EQ(target().storage_engine(), "InnoDB");
  window().dispatch(command::kChangeStorageEngine);
  EXPECT_EQ(bar.menu_text(command::kChangeStorageEngine), "Change Storage Engine(MyISAM)");
  EXPECT_EQ(target().storage_engine(), "MyISAM");
  EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"Now Storage Engine of MySQL is InnoDB!",
                                                     "Now Storage Engine of MySQL is MyISAM!"}));
}

}  // namespace
}  // namespace tabulon
