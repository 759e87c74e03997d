// The target tree's management commands on the live target: what each leaves in the server's
// catalog, what it reports, and what the tree shows afterwards.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <algorithm>

#include "browser_fixture.h"
#include "shell/command_ids.h"
#include "support/mssql_database.h"
#include "widgets/status_bar.h"
#include "widgets/tab_window.h"

namespace tabulon {
namespace {

using testing::MssqlServer;
// Names go into statements through dq where SQL expects an identifier and through lit where it
// expects a string value; line up the two when a name holds quotes, blanks or semicolons, as many
// here do.
constexpr auto dq = MssqlServer::double_quoted;
constexpr auto lit = MssqlServer::text_literal;
using testing::read_rows;
using testing::Rows;

// Joins a live database with a browser window on it. A test builds its objects with exec_target,
// calls show to put them in the tree, selects a node, queues the prompt answers and dispatches a
// command. It then compares three views of the result: the server's catalog, the tree and the
// output log.
class LiveTargetObjects : public testing::MssqlDatabase, public testing::BrowserFixture {
 protected:
  // The database part comes first because it can skip or fail the test. A skip or fatal failure
  // inside the base call only returns from that call, so it has to be asked for here before the
  // directory is made.
  void SetUp() override {
    MssqlDatabase::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    make_directory();
  }
  // GoogleTest runs this even when SetUp skipped or failed, and dir_ is then still empty. The
  // browser's directory goes before the database, the reverse of SetUp.
  void TearDown() override {
    if (!dir_.empty()) remove_directory();
    MssqlDatabase::TearDown();
  }
  DatabaseTree& target_tree() { return tree(DbSide::Target); }
  // Call it after the test's own objects have been created, so that the tree reads them. A second
  // call attaches the tree to the test's database again.
  void show() { attach(DbSide::Target, target, database); }
  QTreeWidgetItem* node(const std::string& text, NodeKind kind) { return find(target_tree(), text, kind); }
  // The assertion returns from this helper only, so after a missing node the test runs on with the
  // selection it had before.
  void select(const std::string& text, NodeKind kind) {
    QTreeWidgetItem* n = node(text, kind);
    ASSERT_NE(n, nullptr) << text;
    target_tree().select_node(n);
  }
  /// The names under a folder of the current database, in tree order.
  std::vector<std::string> under(NodeKind folder) {
    std::vector<std::string> out;
    QTreeWidgetItem* db = node(database, NodeKind::Database);
    // A missing folder and a folder without children both give an empty list.
    if (QTreeWidgetItem* f = DatabaseTree::child_of_kind(db, folder))
      for (int i = 0; i < f->childCount(); ++i) out.push_back(DatabaseTree::text_of(f->child(i)));
    return out;
  }
  /// The base tables or views of the database, by name.
  std::vector<std::string> catalog(const char* type) {
    // Sorted by name on the server, so expected lists must be in that order too, which need not be
    // the order of creation.
    std::vector<std::string> out;
    for (const auto& r :
         target_rows(std::string("select TABLE_NAME from INFORMATION_SCHEMA.TABLES where TABLE_TYPE = '") + type +
                     "' order by TABLE_NAME"))
      out.push_back(*r[0]);
    return out;
  }
  std::vector<std::string> tables() { return catalog("BASE TABLE"); }
  std::vector<std::string> views() { return catalog("VIEW"); }
  // sys.databases covers the whole server, so the answer does not depend on which database the
  // session is in.
  bool database_exists(const std::string& name) {
    return !target_rows("select name from sys.databases where name = " + lit(name)).empty();
  }
  /// The output lines in the colour of the target's refusals.
  std::vector<std::string> refusals() {
    // Reads the whole log, so the count adds up over a test: a size that is still 1 after a later
    // command shows that the later command was not refused.
    std::vector<std::string> out;
    for (const OutputLine& l : window().output_log().snapshot())
      if (l.text_colour == kOrange) out.push_back(l.text);
    return out;
  }
  // The count comes back as text, hence comparisons with "0" and not 0.
  std::string count_of(const std::string& table) { return *target_rows("select count(*) from " + dq(table))[0][0]; }
};

// The two drop commands act on the selected node alone. The node may leave the tree only if the
// server really dropped the object, so each step checks tree and catalog together.
TEST_F(LiveTargetObjects, DropTableAndDropViewKeepTheNodeOfWhatTheServerRefuses) {
  // A doubled quote inside a quoted identifier stands for one, so the view's real name is v "x"
  // ;--, the text the tree must show. That name would cut a statement short if it were passed on
  // unquoted.
  exec_target({"create table parent(id int primary key)",
               "create table \"it's child\"(id int, pid int references parent(id))",
               "create view \"v \"\"x\"\" ;--\" as select id from parent"});
  show();
  ASSERT_EQ(under(NodeKind::TablesFolder), (std::vector<std::string>{"it's child", "parent"}));
  ASSERT_EQ(under(NodeKind::ViewsFolder), std::vector<std::string>{"v \"x\" ;--"});

  // Still referenced: refused, reported, kept.
  select("parent", NodeKind::Table);
  // The foreign key in "it's child" points at this table, so the server refuses the drop.
  window().dispatch(command::kDropTable);
  EXPECT_NE(node("parent", NodeKind::Table), nullptr);
  EXPECT_EQ(refusals().size(), 1u);
  EXPECT_EQ(tables(), (std::vector<std::string>{"it's child", "parent"}));

  select("v \"x\" ;--", NodeKind::View);
  window().dispatch(command::kDropView);
  EXPECT_EQ(node("v \"x\" ;--", NodeKind::View), nullptr);
  EXPECT_TRUE(views().empty());

  // The order matters: once the child is gone nothing references the parent, and the drop refused
  // above now succeeds.
  for (const char* table : {"it's child", "parent"}) {
    select(table, NodeKind::Table);
    window().dispatch(command::kDropTable);
    EXPECT_EQ(node(table, NodeKind::Table), nullptr) << table;
  }
  EXPECT_TRUE(tables().empty());
  EXPECT_EQ(refusals().size(), 1u);
  // These two commands ask nothing before they drop, unlike the delete commands in the tests
  // below.
  EXPECT_TRUE(prompt_.shown.empty());
}

// One command, with its scope set by the selected node: a table node removes that table, a folder
// node removes what is in the folder.
TEST_F(LiveTargetObjects, DeleteSelectedRemovesWhatTheServerDropsAndCountsIt) {
  // Dropped in tree order: the parent is still referenced when its turn comes. Engine
  // difference: it refuses to drop a table that a view selects from (SQL Server drops it and
  // the view stays, invalid until the table is back), so the views here read no table.
  exec_target({"create table \"a parent\"(id int primary key)",
               "create table \"b child\"(pid int references \"a parent\"(id))", "create table \"c [x]\"(x int)",
               "create view v1 as select 1 as x", "create view \"v 2\" as select 1 as one",
               "create table lone(x int)"});
  show();
  select("lone", NodeKind::Table);
  // One answer for each of the two questions; both must be yes before anything is dropped.
  prompt_.answers = {true, true};
  window().dispatch(command::kDeleteSelected);
  EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"Delete the table [" + database + ".lone]?",
                                                     "After remove, you can not restore the table [" + database +
                                                         ".lone]! Continue?\nPress YES to Continue Removing!"}));
  EXPECT_TRUE(logged("Delete the table [" + database + ".lone]?"));
  EXPECT_EQ(node("lone", NodeKind::Table), nullptr);

  select("Tables", NodeKind::TablesFolder);
  prompt_.answers = {true, true};
  window().dispatch(command::kDeleteSelected);
  EXPECT_EQ(tables(), std::vector<std::string>{"a parent"});
  EXPECT_EQ(under(NodeKind::TablesFolder), std::vector<std::string>{"a parent"});
  // Of three tables "a parent" is refused, while "b child" and "c [x]" go, which makes 2. The
  // parent is free by then but gets no second turn, unlike under Clear All Tables.
  EXPECT_TRUE(logged("[2] tables removed!"));
  EXPECT_EQ(refusals().size(), 1u);

  select("Views", NodeKind::ViewsFolder);
  prompt_.answers = {true, true};
  window().dispatch(command::kDeleteSelected);
  EXPECT_TRUE(views().empty());
  EXPECT_TRUE(under(NodeKind::ViewsFolder).empty());
  EXPECT_TRUE(logged("[2] views removed!"));
  // Still the one refusal from the tables, so both views went without complaint.
  EXPECT_EQ(refusals().size(), 1u);
}

// Covers both ways to delete a database, the database command and the general delete on a database
// node, and then one that is in use.
TEST_F(LiveTargetObjects, DeletingADatabaseDropsItAndForgetsIt) {
  std::string error;
  const std::string by_menu = scratch.create("menu", error), by_button = scratch.create("button", error),
                    busy = scratch.create("busy", error);
  ASSERT_FALSE(busy.empty()) << error;
  show();
  const std::string warning =
      "After remove, you can not restore [" + by_menu + "] again! Continue?\nPress YES to Continue Removing!";

  // No in the second box: nothing happens.
  select(by_menu, NodeKind::Database);
  // Yes to the first question and no to the second, so the drop hangs on the second answer as
  // well.
  prompt_.answers = {true, false};
  window().dispatch(command::kDeleteDatabase);
  EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"Remove database [" + by_menu + "]?", warning}));
  EXPECT_TRUE(database_exists(by_menu));

  select(by_menu, NodeKind::Database);
  prompt_.answers = {true, true};
  window().dispatch(command::kDeleteDatabase);
  EXPECT_FALSE(database_exists(by_menu));
  EXPECT_EQ(node(by_menu, NodeKind::Database), nullptr);  // reloaded
  ASSERT_NE(node(by_button, NodeKind::Database), nullptr);

  select(by_button, NodeKind::Database);
  prompt_.answers = {true, true};
  window().dispatch(command::kDeleteSelected);
  EXPECT_TRUE(logged("Remove Database [" + by_button + "]!"));
  EXPECT_FALSE(database_exists(by_button));
  EXPECT_EQ(node(by_button, NodeKind::Database), nullptr);
  // After the delete the tree has no current database, so the test attaches it again before the
  // last case.
  EXPECT_EQ(target_tree().current_catalog(), "");
  EXPECT_TRUE(refusals().empty());

  // A database another session is in.
  DbConnection inside;
  // This second session stays open inside the database during the delete, which is what makes SQL
  // Server refuse the drop.
  ASSERT_TRUE(inside.open(MssqlServer::connection_string(busy)).ok);
  show();
  select(busy, NodeKind::Database);
  prompt_.answers = {true, true};
  window().dispatch(command::kDeleteSelected);
  if (MssqlServer::is_engine()) {
    // Engine difference: it drops a database that another session is using; SQL Server refuses
    // ("Cannot drop database ... because it is currently in use").
    inside.close();
    return;
  }
  EXPECT_TRUE(database_exists(busy));
  EXPECT_NE(node(busy, NodeKind::Database), nullptr);
  inside.close();
}

// The view reads the child and the child references the parent, so views have to go first and the
// tables need more than one pass in name order.
TEST_F(LiveTargetObjects, ClearAllTablesDropsTheViewsThenTheTablesChildrenFirst) {
  exec_target({"create table \"a parent\"(id int primary key)",
               "create table \"b child\"(pid int references \"a parent\"(id))",
               "create view \"v;1\" as select pid from \"b child\"", "insert into \"a parent\" values (1)",
               "insert into \"b child\" values (1)"});
  show();
  select(database, NodeKind::Database);
  prompt_.answers = {true, true};
  window().dispatch(command::kClearAllTables);
  EXPECT_TRUE(views().empty());
  // The parent's first turn came while the child still referenced it: it goes after the child.
  EXPECT_TRUE(tables().empty());
  // A failed turn that succeeds later is not a refusal: the parent's first attempt leaves no line
  // in the refusal colour and adds nothing to the refused count below.
  EXPECT_TRUE(refusals().empty());
  EXPECT_TRUE(logged("[1] views and [2] tables of [" + database + "] removed, [0] refused!"));
  EXPECT_TRUE(under(NodeKind::TablesFolder).empty());  // reloaded
  EXPECT_TRUE(under(NodeKind::ViewsFolder).empty());
}

// The rental store's shape: a store's manager is one of its staff, and staff, customers and
// payments refer to the store and each other; store and staff can never be emptied one first.
const std::vector<std::string> kRentalStore = {
    "create table store(store_id int primary key, manager_staff_id int not null)",
    "create table staff(staff_id int primary key, store_id int not null references store(store_id))",
    "alter table store add constraint fk_store_staff foreign key (manager_staff_id) references staff(staff_id)",
    "create table customer(customer_id int primary key, store_id int not null references store(store_id) on "
    "update cascade)",
    "create table payment(payment_id int primary key, customer_id int references customer(customer_id), staff_id "
    "int not null references staff(staff_id))",
    "create table \"film text\"(id int primary key)",
    "insert into \"film text\" values (1)"};
// With both keys in place no first row could go in: store 1 needs staff 10, and staff 10 needs
// store 1. So one key is dropped, both tables are filled, and the key is added again, which
// succeeds because managers 10 and 20 now exist. Customers and payments follow, since they refer
// to those rows.
const std::vector<std::string> kRentalRows = {
    "alter table store drop constraint fk_store_staff",
    "insert into store values (1, 10), (2, 20)",
    "insert into staff values (10, 1), (20, 2)",
    "alter table store add constraint fk_store_staff foreign key (manager_staff_id) references staff(staff_id)",
    "insert into customer values (100, 1), (200, 2)",
    "insert into payment values (1000, 100, 10), (2000, 200, 20)"};

// Retrying cannot solve a cycle of keys, as neither table ever gets its turn. The command has to
// take keys away for a while, and the test checks that they come back unchanged.
TEST_F(LiveTargetObjects, ClearAllDataEmptiesTablesThatReferToEachOtherAndKeepsTheirKeys) {
  for (const std::string& statement : kRentalStore) exec_target({statement});
  for (const std::string& statement : kRentalRows) exec_target({statement});
  // Taken before the command and compared afterwards. Some keys were created without a name and
  // carry one made by the server, so the comparison also shows that those names survive.
  const Rows keys_before = target_rows(
      "select name, object_name(parent_object_id), object_name(referenced_object_id), update_referential_action "
      "from sys.foreign_keys order by name");
  // The five are store to staff, staff to store, customer to store, payment to customer and
  // payment to staff.
  ASSERT_EQ(keys_before.size(), 5u);
  show();
  select(database, NodeKind::Database);
  prompt_.answers = {true, true};
  window().dispatch(command::kClearAllData);
  const std::vector<std::string> all = {"customer", "film text", "payment", "staff", "store"};
  EXPECT_EQ(tables(), all);
  for (const std::string& t : all) EXPECT_EQ(count_of(t), "0") << t;
  // The streamed text is evaluated only when the check fails, so index 0 is read only if there is
  // a refusal.
  EXPECT_TRUE(refusals().empty()) << refusals()[0];
  EXPECT_TRUE(logged("[5] tables emptied!"));
  // The two keys of the cycle were dropped, said so, and made again with their actions.
  EXPECT_TRUE(
      logged("Foreign key [fk_store_staff] of [store] dropped: its tables refer to each other, so neither "
             "can be emptied first. It is made again once they are empty."));
  EXPECT_EQ(target_rows("select name, object_name(parent_object_id), object_name(referenced_object_id), "
                        "update_referential_action from sys.foreign_keys order by name"),
            keys_before);
  // Store 9 does not exist, so the insert must fail; this shows that the key is enforced again and
  // not merely listed.
  EXPECT_FALSE(target.run("insert into staff values (30, 9)").ok);
  EXPECT_EQ(window().status()->pane_text(0).toStdString(), "[5] tables of [" + database + "] emptied");
}

// The same cycle as above, but here the keys need not be made again, because their tables go too.
TEST_F(LiveTargetObjects, ClearAllTablesDropsTablesThatReferToEachOther) {
  for (const std::string& statement : kRentalStore) exec_target({statement});
  for (const std::string& statement : kRentalRows) exec_target({statement});
  show();
  select(database, NodeKind::Database);
  prompt_.answers = {true, true};
  window().dispatch(command::kClearAllTables);
  EXPECT_TRUE(tables().empty());
  EXPECT_TRUE(refusals().empty());
  EXPECT_TRUE(logged("[0] views and [5] tables of [" + database + "] removed, [0] refused!"));
  EXPECT_TRUE(
      logged("Foreign key [fk_store_staff] of [store] dropped first: its tables refer to each other, so "
             "neither can be removed first."));
}

// No cycle between tables here, so keys can stay in place: emptying "c grand'child" frees "b
// child", and that frees "a parent". The rows of "d self" refer only to rows of the same table.
TEST_F(LiveTargetObjects, ClearAllDataEmptiesEveryTableAndKeepsTablesKeysAndViews) {
  // Each table is still referenced when its first turn comes, except the last two.
  exec_target({"create table \"a parent\"(id int primary key)",
               "create table \"b child\"(id int primary key, pid int references \"a parent\"(id))",
               "create table \"c grand'child\"(bid int references \"b child\"(id))",
               "create table \"d self\"(id int primary key, up int references \"d self\"(id))",
               "create view v as select id from \"a parent\"", "insert into \"a parent\" values (1), (2)",
               "insert into \"b child\" values (10, 1), (11, 2)",
               "insert into \"c grand'child\" values (10), (11), (NULL)",
               "insert into \"d self\" values (1, NULL), (2, 1), (3, 2)"});
  show();
  select(database, NodeKind::Database);
  // A single no to the first question ends the command, so one answer is enough and both parent
  // rows remain.
  prompt_.answers = {false};
  window().dispatch(command::kClearAllData);
  EXPECT_EQ(count_of("a parent"), "2");

  // The list of questions grows over the test; clearing it leaves only those of the second run to
  // compare.
  prompt_.shown.clear();
  prompt_.answers = {true, true};
  window().dispatch(command::kClearAllData);
  EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"Delete all the data of [" + database + "]?",
                                                     "After remove, you can not restore [" + database +
                                                         "] again! Continue?\nPress YES to Continue Removing!"}));
  const std::vector<std::string> all = {"a parent", "b child", "c grand'child", "d self"};
  EXPECT_EQ(tables(), all);
  for (const std::string& t : all) EXPECT_EQ(count_of(t), "0") << t;
  EXPECT_EQ(views(), std::vector<std::string>{"v"});
  // The three keys are child to parent, grandchild to child, and "d self" to itself. Counting only
  // enabled ones would catch a key left switched off after the emptying.
  EXPECT_EQ(target_rows("select count(*) from sys.foreign_keys where is_disabled = 0"), (Rows{{"3"}}));
  EXPECT_TRUE(refusals().empty());
  EXPECT_TRUE(logged("[4] tables emptied!"));
  EXPECT_EQ(under(NodeKind::TablesFolder), all);
  // The keys still hold.
  EXPECT_FALSE(target.run("insert into \"b child\" values (1, 99)").ok);
}

TEST_F(LiveTargetObjects, ClearAllDataReportsTheTableThatKeepsItsRows) {
  exec_target(
      {"create table a(x int)", "create table kept(x int)", "insert into a values (1)", "insert into kept values (1)"});
  // The trigger fires on the delete, undoes it and raises its own text, which the log line must
  // carry. The semicolon after rollback is needed, because THROW requires the statement before it
  // to be terminated.
  exec_target(
      {"create trigger kept_rows on kept after delete as begin rollback; throw 50000, 'rows are kept', 1; end"});
  show();
  select(database, NodeKind::Database);
  prompt_.answers = {true, true};
  window().dispatch(command::kClearAllData);
  // One table's refusal does not bring back the rows of another: "a" stays empty, and only it is
  // counted as emptied.
  EXPECT_EQ(count_of("a"), "0");
  EXPECT_EQ(count_of("kept"), "1");
  const std::vector<std::string> refused = refusals();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("rows are kept"), std::string::npos) << refused[0];
  EXPECT_TRUE(logged("[1] tables emptied!"));
}

// The typed name holds a blank, both kinds of quote, a semicolon and a comment mark, so it arrives
// whole only if it is quoted properly on the way.
TEST_F(LiveTargetObjects, NewDatabaseMakesTheTypedNameAndShowsIt) {
  const std::string name = "lt new 'db\" ;--";
  // The name is fixed, so a database left by an interrupted run would make the creation fail; it
  // is removed first.
  exec_target({"if db_id(" + lit(name) + ") is not null drop database " + dq(name)});
  show();
  target_tree().select_node(target_tree().root_node());
  // Typed text is queued in choices, while yes or no replies are queued in answers.
  prompt_.choices = {name};
  window().dispatch(command::kNewDatabase);
  // The result is kept and the database dropped before any check, so nothing stays on the server
  // even if a check fails. The node check below still works, as it looks at the tree loaded before
  // this drop.
  const bool made = database_exists(name);
  if (made) target.run("drop database " + dq(name));
  EXPECT_TRUE(made);
  EXPECT_NE(node(name, NodeKind::Database), nullptr);  // reloaded
}

TEST_F(LiveTargetObjects, RenameOntoANameInUseIsRefusedAndTheLabelStays) {
  exec_target({"create table old(x int)", "create table taken(x int)"});
  show();
  // The rename is typed into an editor inside the tree, so the window must be on screen before it
  // gets keystrokes.
  window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
  const auto rename = [&](const std::string& from, const char* typed) {
    select(from, NodeKind::Table);
    // Qt removes a closed editor by deferred deletion. Flushing that first keeps findChild from
    // returning the editor of the previous rename.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window().dispatch(command::kRenameTable);
    QLineEdit* editor = target_tree().findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // The editor starts with the old name; selecting it all makes the typed text replace it
    // instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    testing::drain_events();
  };
  rename("old", "taken");
  EXPECT_NE(node("old", NodeKind::Table), nullptr);
  EXPECT_EQ(tables(), (std::vector<std::string>{"old", "taken"}));
  EXPECT_EQ(refusals().size(), 1u);
  // The refusal names the table and what was tried, beside the server's reason.
  EXPECT_NE(refusals()[0].find("Table [old] was not renamed to [taken]: "), std::string::npos) << refusals()[0];
  EXPECT_EQ(window().status()->pane_text(0), "Table [old] was not renamed to [taken]: see the Log tab");
  EXPECT_EQ(window().output_tabs()->current_tab(), MainController::kLogTab);
  // The same table is renamed again after the refusal, this time to a free name with a quote and
  // brackets in it. The refusal count must stay at 1.
  rename("old", "it's [new]");
  EXPECT_NE(node("it's [new]", NodeKind::Table), nullptr);
  EXPECT_EQ(tables(), (std::vector<std::string>{"it's [new]", "taken"}));
  EXPECT_EQ(refusals().size(), 1u);
}

TEST_F(LiveTargetObjects, NewAndDeleteDatabaseFailuresSayWhyInTheServersWords) {
  std::string error;
  const std::string gone = scratch.create("gone", error);
  ASSERT_FALSE(gone.empty()) << error;
  show();
  // A name in use: the server refuses, and the line says which database and why.
  select(DatabaseTree::text_of(target_tree().root_node()), NodeKind::Root);
  prompt_.choices = {database};
  window().dispatch(command::kNewDatabase);
  std::vector<std::string> refused = refusals();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(window().status()->pane_text(0).toStdString(),
            "Database [" + database + "] was not created: see the Log tab");
  EXPECT_EQ(window().output_tabs()->current_tab(), MainController::kLogTab);
  const std::string head = "Database [" + database + "] was not created: ";
  const auto at = refused[0].find(head);
  ASSERT_NE(at, std::string::npos) << refused[0];
  // The line must be longer than its opening words, so something follows them; the server's exact
  // wording is left open.
  EXPECT_GT(refused[0].size(), at + head.size()) << "the server's text follows";

  // A database that went away behind the tree: the drop is refused and said so.
  DbConnection admin;
  // A separate connection drops the database, so the tree still lists it and the node can be
  // selected.
  ASSERT_TRUE(admin.open(MssqlServer::connection_string()).ok);
  ASSERT_TRUE(admin.run("drop database " + dq(gone)).ok);
  select(gone, NodeKind::Database);
  prompt_.answers = {true, true};
  window().dispatch(command::kDeleteDatabase);
  refused = refusals();
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_NE(refused[1].find("Database [" + gone + "] was not removed: "), std::string::npos) << refused[1];

  // And a success says so too.
  prompt_.choices = {gone};
  // The name is free again after the drop by the other connection, so creating it now succeeds.
  select(DatabaseTree::text_of(target_tree().root_node()), NodeKind::Root);
  window().dispatch(command::kNewDatabase);
  EXPECT_TRUE(logged("Database [" + gone + "] created!"));
  EXPECT_TRUE(database_exists(gone));
}

// The commands must work on the selected database, not the current one, and then return the
// session to where it was.
TEST_F(LiveTargetObjects, ClearingAnotherDatabaseThanTheCurrentOneClearsItAndComesBack) {
  std::string error;
  const std::string other = scratch.create("other", error);
  ASSERT_FALSE(other.empty()) << error;
  // Its own connection to the other database, used to fill it and to inspect it without moving the
  // target's session.
  DbConnection in_other;
  ASSERT_TRUE(in_other.open(MssqlServer::connection_string(other)).ok);
  for (const char* statement :
       {"create table \"t one\"(id int primary key)", "create table t2(id int)", "create view v1 as select id from t2",
        "insert into \"t one\" values (1)", "insert into t2 values (1)"})
    ASSERT_TRUE(in_other.run(statement).ok) << statement;
  exec_target({"create table mine(id int)", "insert into mine values (7)"});
  show();
  // Only the current database has folders in the tree, so the names of the tables to clear cannot
  // come from nodes here.
  ASSERT_EQ(DatabaseTree::child_of_kind(node(other, NodeKind::Database), NodeKind::TablesFolder), nullptr);

  // Clear all Data first: the rows go, the tables stay.
  select(other, NodeKind::Database);
  prompt_.answers = {true, true};
  window().dispatch(command::kClearAllData);
  EXPECT_TRUE(logged("[2] tables emptied!"));
  EXPECT_EQ(*read_rows(in_other, "select count(*) from \"t one\"")[0][0], "0");
  EXPECT_EQ(*read_rows(in_other, "select count(*) from t2")[0][0], "0");

  select(other, NodeKind::Database);
  prompt_.answers = {true, true};
  window().dispatch(command::kClearAllTables);
  EXPECT_TRUE(logged("[1] views and [2] tables of [" + other + "] removed, [0] refused!"));
  // Types U and V are user tables and views, so an empty result means that neither kind is left.
  EXPECT_TRUE(read_rows(in_other, "select name from sys.objects where type in ('U', 'V')").empty());
  // The session is back in the current database, whose table and rows are untouched.
  EXPECT_EQ(*target_rows("select db_name()")[0][0], database);
  EXPECT_EQ(count_of("mine"), "1");
  // The tree shows the current database's tables again as well, so both session and tree have come
  // back.
  EXPECT_EQ(under(NodeKind::TablesFolder), std::vector<std::string>{"mine"});
  EXPECT_TRUE(refusals().empty());
  in_other.close();
}

}  // namespace
}  // namespace tabulon
