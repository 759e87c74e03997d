// The source tree, the condition dialog and the character-set command against the real MariaDB
// through the real ODBC driver.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <fstream>

#include "browser/charset_dialog.h"
#include "browser/condition_dialog.h"
#include "browser_fixture.h"
#include "data/connection_settings.h"
#include "shell/command_ids.h"
#include "support/forwarding_connection.h"
#include "support/mariadb_database.h"
#include "transfer/conditions.h"

namespace tabulon {
namespace {

using Outline = std::vector<std::string>;

// Fills a MariaDB database with tables, views, routines and a trigger, then checks what the
// browser shows of it and what its commands change on the server. A test either attaches the
// fixture's open connection db to the source tree or calls connect_source, which passes settings
// to the Connect command so that the window opens a session of its own. Trees are compared as
// indented text outlines, and the dialogs are replaced by callbacks that act for the user. SetUp
// has to build the database before the browser's directory, and TearDown takes them away in
// reverse.
class SourceTreeMariaDb : public testing::MariaDbDatabase, public testing::BrowserFixture {
 protected:
  void SetUp() override {
    MariaDbDatabase::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here; otherwise the statements below would run without a usable database.
    if (IsSkipped() || HasFatalFailure()) return;
    make_directory();
    // The order matters: the rows go in before the trigger exists, so the cities stay Oslo and
    // Rome and are not turned into upper case. The two-column key and the names with blanks are
    // there to test index nodes and quoting.
    exec(
        {"create table customers (id int primary key, name varchar(20), city varchar(20), "
         "key city_name (city, name))",
         "insert into customers values (1, 'Ann', 'Oslo'), (2, 'Bo', 'Oslo'), (3, 'Cy', 'Rome')",
         "create table `order items` (id int, qty int)", "create view v_names as select name from customers",
         "create view `v with blank` as select id from customers",
         "create procedure p_move(in n int) update customers set city = 'Rome' where id = n",
         "create function f_twice(n int) returns int deterministic return n * 2",
         "create trigger customers_bi before insert on customers for each row set new.city = upper(new.city)"});
  }
  void TearDown() override {
    // dir_ is still empty when SetUp returned early, and then there is no directory to remove.
    if (!dir_.empty()) remove_directory();
    MariaDbDatabase::TearDown();
  }
  DatabaseTree& source() { return tree(DbSide::Source); }

  /// The Connect command with the source's settings naming the data source, and no target.
  void connect_source() {
    ConnectionSettings settings;
    settings.provider_name = std::string(kProviderOdbc);
    settings.provider_program_id = "MSDASQL";
    settings.source_name = env("TABULON_TEST_MARIADB_DSN");
    settings.user_id = env("TABULON_TEST_MARIADB_USER");
    settings.password = env("TABULON_TEST_MARIADB_PASSWORD");
    settings.catalog_name = database;
    // Settings connect unless told otherwise, so the absent target has to be switched off
    // explicitly.
    ConnectionSettings no_target;
    no_target.connect = false;
    browser().set_settings(DbSide::Source, settings);
    browser().set_settings(DbSide::Target, no_target);
    window().dispatch(command::kConnect);
  }

  /// The nodes below this test's database node.
  Outline database_outline() {
    const Outline all = outline(source());
    Outline out;
    bool inside = false;
    for (const std::string& line : all) {
      if (line.rfind("  1:", 0) == 0) {
        // Each database line decides anew: this test's own switches copying on, the next database
        // switches it off again. Deeper lines start with more blanks and never get here.
        inside = line == "  1:" + database;
        continue;
      }
      // Drops the indentation of two levels, so that the Tables folder, four blanks deep in the
      // full outline, becomes 3:Tables.
      if (inside) out.push_back(line.substr(4));
    }
    return out;
  }
};

// Checks the complete branch of one database. A key over several columns gives one node per column
// in key order: city_name lists city before name, although the table declares name first. A table
// without keys still has an empty Indexes folder, while a view has none.
TEST_F(SourceTreeMariaDb, ShowsTablesViewsFieldsAndEveryIndexColumn) {
  attach(DbSide::Source, db, database);
  // A connection without a data source name.
  EXPECT_EQ(DatabaseTree::text_of(source().root_node()), "DATABASES");
  EXPECT_NE(find(source(), "mysql", NodeKind::Database), nullptr);
  EXPECT_EQ(database_outline(), (Outline{
                                    "3:Tables",
                                    "  2:customers",
                                    "    5:Fields",
                                    "      4:id",
                                    "      4:name",
                                    "      4:city",
                                    "    7:Indexes",
                                    "      6:PRIMARY:id",
                                    "      6:city_name:city",
                                    "      6:city_name:name",
                                    "  2:order items",
                                    "    5:Fields",
                                    "      4:id",
                                    "      4:qty",
                                    "    7:Indexes",
                                    "9:Views",
                                    "  8:v with blank",
                                    "    5:Fields",
                                    "      4:id",
                                    "  8:v_names",
                                    "    5:Fields",
                                    "      4:name",
                                    "11:Routines",
                                    "  10:f_twice",
                                    "  10:p_move",
                                    "13:Triggers",
                                    "  12:customers_bi",
                                }));
}

// The same connection without the whole-database listings: the tree asks for every object's
// columns and indexes by themselves.
class PerObjectConnection : public testing::ForwardingConnection {
 public:
  using ForwardingConnection::ForwardingConnection;
  // Both overrides forward to the wrapped connection and only count the call, so the data is the
  // same and the count proves which way the tree was loaded.
  Listing<std::string> columns(std::string_view table) override {
    ++asked;
    return inner_.columns(table);
  }
  Listing<IndexEntry> indexes(std::string_view table) override {
    ++asked;
    return inner_.indexes(table);
  }
  // Column and index requests together. If it stayed at 0, the test below would compare one
  // loading path with itself.
  int asked = 0;
};

// Loads the same database through both paths and expects identical outlines, then pins the index
// order of one table to a written list, so that an error common to both paths is noticed as well.
TEST_F(SourceTreeMariaDb, WholeDatabaseListingsBuildTheTreeThePerObjectListingsBuild) {
  // Unique indexes before the others, index names differing in case (the driver orders them
  // in the server's collation), several columns per index, a column in several indexes, blanks,
  // names differing only in case, a table without indexes, views.
  exec(
      {"create table `Mixed Case` (id int not null, b varchar(10), c int not null, d int, primary key (c, id), "
       "unique key zu (d), key a_k (b, c), key B_k (d), unique key Alpha (d, c), key `with blank` (c, b, id))",
       "create table zeta (z int, `a blank` int, key `Zkey` (`a blank`), key zkey2 (z))",
       "create table Zeta (y int primary key)", "create table plain (x int)",
       "create view `v mixed` as select b, c from `Mixed Case`"});
  attach(DbSide::Source, db, database);
  // Taken before the second attach, which fills the same tree again.
  const Outline whole = database_outline();
  PerObjectConnection per_object(db);
  attach(DbSide::Source, per_object, database);
  const Outline asked = database_outline();
  EXPECT_GT(per_object.asked, 0);
  EXPECT_EQ(whole, asked);
  // The driver's order of one table's index columns, written out.
  const auto at = std::find(whole.begin(), whole.end(), "  2:Mixed Case");
  ASSERT_NE(at, whole.end());
  // The search starts at the table's own line, so the first Indexes folder found is the one of
  // Mixed Case.
  const auto from = std::find(at, whole.end(), "    7:Indexes");
  ASSERT_NE(from, whole.end());
  // Twelve lines: the eleven index columns and the line of the next table, which proves that no
  // further index column follows. Unique keys come first (Alpha, PRIMARY, zu), then the others
  // (a_k, B_k, with blank), each group by name without regard to case.
  EXPECT_EQ(Outline(from + 1, from + 13),
            (Outline{"      6:Alpha:d", "      6:Alpha:c", "      6:PRIMARY:c", "      6:PRIMARY:id", "      6:zu:d",
                     "      6:a_k:b", "      6:a_k:c", "      6:B_k:d", "      6:with blank:c", "      6:with blank:b",
                     "      6:with blank:id", "  2:order items"}));
}

TEST_F(SourceTreeMariaDb, ConnectAgainKeepsTheOpenedNodesAndTheSelection) {
  connect_source();
  ASSERT_TRUE(source().is_connected()) << ::testing::PrintToString(prompt_.shown);
  QTreeWidgetItem* fields = nullptr;
  // Runs at most once, since n is set to null after the first pass; the loop only guards the
  // lookup. If the table is missing, fields stays null and the assertion below ends the test.
  for (QTreeWidgetItem* n = find(source(), "order items", NodeKind::Table); n && !fields; n = nullptr)
    fields = DatabaseTree::child_of_kind(n, NodeKind::FieldsFolder);
  ASSERT_NE(fields, nullptr);
  // The table is opened as well as its folder, so two levels of expansion have to come back after
  // the reload.
  source().expandItem(fields->parent());
  source().expandItem(fields);
  select(DbSide::Source, "v with blank", NodeKind::View);
  // Collects the texts of all expanded nodes, parents before children. Texts are compared rather
  // than item pointers, because Connect loads the tree again.
  const auto opened = [&] {
    std::vector<std::string> out;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* n) {
      if (n->isExpanded()) out.push_back(DatabaseTree::text_of(n));
      for (int i = 0; i < n->childCount(); ++i) walk(n->child(i));
    };
    for (int i = 0; i < source().topLevelItemCount(); ++i) walk(source().topLevelItem(i));
    return out;
  };
  const std::vector<std::string> before = opened();
  // Makes sure that the comparison after reconnecting has something to find.
  ASSERT_NE(std::find(before.begin(), before.end(), "Fields"), before.end());

  connect_source();
  ASSERT_TRUE(source().is_connected());
  // Every node opened before is open again (the selection's own branch opens to show it).
  const std::vector<std::string> after = opened();
  // One direction only: nodes that are open now but were closed before are accepted.
  for (const std::string& n : before) EXPECT_NE(std::find(after.begin(), after.end(), n), after.end()) << n;
  ASSERT_NE(source().selected_node(), nullptr);
  EXPECT_EQ(DatabaseTree::text_of(source().selected_node()), "v with blank");
  EXPECT_EQ(DatabaseTree::kind_of(source().selected_node()), NodeKind::View);
}

TEST_F(SourceTreeMariaDb, NullAsCurrentCatalogShowsTheDatabasesOnly) {
  DbConnection bare;  // no database chosen: the driver's current catalog is "null"
  ASSERT_TRUE(bare.open(env("TABULON_TEST_ODBC")).ok);
  // The literal word NULL and an empty name must both be treated as no current database.
  for (const std::string catalog : {"NULL", ""}) {
    attach(DbSide::Source, bare, catalog);
    ASSERT_NE(find(source(), database, NodeKind::Database), nullptr);
    // Allowed are the root, which starts with 0:, and database nodes one level down. A folder such
    // as Tables has four blanks in front and would fail the check.
    for (const std::string& line : outline(source()))
      EXPECT_TRUE(line.rfind("0:", 0) == 0 || line.rfind("  1:", 0) == 0) << catalog << ": " << line;
  }
}

// Sends real mouse events and checks both the tree and the session behind it.
TEST_F(SourceTreeMariaDb, DoubleClickSwitchesToAnotherDatabase) {
  // MariaDB limits database names to 64 characters: at most 60 from the fixture's name plus the
  // four of _two stay within that.
  const std::string other = database.substr(0, 60) + "_two";
  // Dropped first in case an earlier run ended before its own clean-up.
  exec({"drop database if exists `" + other + "`", "create database `" + other + "`",
        "create table `" + other + "`.parts (sku int)"});
  attach(DbSide::Source, db, database);
  window().show();
  // The click position comes from the item's place on screen, so the window has to be laid out
  // before any event is sent.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
  const auto double_click = [&](const std::string& name) {
    QTreeWidgetItem* n = find(source(), name, NodeKind::Database);
    ASSERT_NE(n, nullptr) << name;
    // An item scrolled out of view would have a rectangle outside the viewport, and the click
    // would miss it.
    source().scrollToItem(n);
    // Item views receive mouse events through their viewport, and visualItemRect is given in the
    // viewport's coordinates.
    QTest::mouseDClick(source().viewport(), Qt::LeftButton, {}, source().visualItemRect(n).center());
  };

  double_click(database);  // the current one: nothing
  EXPECT_FALSE(logged("Select Database [" + database + "]"));

  double_click(other);
  EXPECT_TRUE(logged("Select Database [" + other + "]"));
  EXPECT_EQ(source().current_catalog(), other);
  // The server session has to follow, not just the tree, or later statements would still run in
  // the old database.
  EXPECT_EQ(db.current_catalog(), other);
  // Looked up again, because switching loads the tree anew and the earlier pointer may no longer
  // be valid.
  QTreeWidgetItem* switched = find(source(), other, NodeKind::Database);
  ASSERT_NE(switched, nullptr);
  QTreeWidgetItem* tables = DatabaseTree::child_of_kind(switched, NodeKind::TablesFolder);
  ASSERT_NE(tables, nullptr);
  ASSERT_EQ(tables->childCount(), 1);
  EXPECT_EQ(DatabaseTree::text_of(tables->child(0)), "parts");
  // The database left behind loses its folders: only the current one shows objects.
  EXPECT_EQ(DatabaseTree::child_of_kind(find(source(), database, NodeKind::Database), NodeKind::TablesFolder), nullptr);
  db.run("drop database if exists `" + other + "`");
}

TEST_F(SourceTreeMariaDb, ConditionDialogTestsBeforeItSaves) {
  attach(DbSide::Source, db, database);
  QTreeWidgetItem* customers = find(source(), "customers", NodeKind::Table);
  ASSERT_NE(customers, nullptr);
  // The dialog works on the selected table, so the selection has to precede the command.
  source().select_node(customers);

  struct Step {
    std::string condition;
    bool ok;
    std::string result;  // the whole result, or the start of a failure
  };
  // Of the three customers two live in Oslo and none in Paris, and an empty condition counts all
  // 3. A count of 0 is still a success and may be saved. The row with a second statement must fail
  // as a whole. The incomplete condition has to stay last, because its error text is read after
  // the loop.
  const std::vector<Step> steps = {
      {"city = 'Oslo'", true, "Test successfully!\r\n  2 Records can be converted."},
      {"", true, "Test successfully!\r\n  3 Records can be converted."},
      {"city = 'Paris'", true, "Test successfully!\r\n  0 Records can be converted."},
      {"no_such_column = 1", false, "Test failed!\r\n  Because:  "},
      {"1=1; drop table `order items`", false, "Test failed!\r\n  Because:  "},
      {"city = ", false, "Test failed!\r\n  Because:  "},
  };
  // Shows that the callback ran; without it the expectations inside could be skipped unnoticed.
  bool opened = false;
  browser().run_condition_dialog = [&](ConditionDialog& dialog) {
    opened = true;
    EXPECT_EQ(dialog.label_text(), "select * from customers where");
    EXPECT_EQ(dialog.condition_text(), "");
    EXPECT_FALSE(dialog.save_enabled());
    for (const Step& s : steps) {
      SCOPED_TRACE(s.condition);
      dialog.set_condition_text(QString::fromStdString(s.condition));
      dialog.test();
      EXPECT_EQ(dialog.save_enabled(), s.ok);
      if (s.ok) {
        EXPECT_EQ(dialog.last_result(), s.result);
      } else {
        // Only the beginning is fixed, since the rest is the server's own message; the next line
        // requires that such a message follows.
        EXPECT_EQ(dialog.last_result().rfind(s.result, 0), 0u) << dialog.last_result();
        EXPECT_GT(dialog.last_result().size(), s.result.size());  // the server's own text follows
      }
    }
    EXPECT_NE(dialog.last_result().find("SQL syntax"), std::string::npos) << dialog.last_result();
    // The last step failed, so a fresh successful test is needed before Save becomes available.
    dialog.set_condition_text("city = 'Oslo'");
    dialog.test();
    ASSERT_TRUE(dialog.save_enabled());
    EXPECT_TRUE(dialog.save());
    // Saving uses up the test result: Save stays gray until the next successful test.
    EXPECT_FALSE(dialog.save_enabled());
  };
  window().dispatch(command::kMigrationCondition);
  ASSERT_TRUE(opened);

  // A test never runs more than its count.
  const ReaderOutcome kept = db.open_reader("select count(*) from `order items`");
  EXPECT_EQ(kept.status, ReaderOutcome::Status::Rows) << kept.error;

  const ConditionFile file(dir_ / "Condition.cfg");
  EXPECT_EQ(file.read(database, "customers"), "city = 'Oslo'");
  // Only tables have a tip: their saved condition, or Convert All when there is none. Views and
  // databases give an empty one.
  EXPECT_EQ(browser().condition_tip(customers), "Condition : city = 'Oslo'");
  EXPECT_EQ(browser().condition_tip(find(source(), "order items", NodeKind::Table)), "Convert All");
  EXPECT_EQ(browser().condition_tip(find(source(), "v_names", NodeKind::View)), "");
  EXPECT_EQ(browser().condition_tip(find(source(), database, NodeKind::Database)), "");

  // The dialog opens with what was saved; a failed test leaves Save gray even after a good one.
  browser().run_condition_dialog = [&](ConditionDialog& dialog) {
    EXPECT_EQ(dialog.condition_text(), "city = 'Oslo'");
    dialog.test();
    EXPECT_TRUE(dialog.save_enabled());
    dialog.set_condition_text("city = ");
    EXPECT_FALSE(dialog.save_enabled());  // an edit is not what was tested
    dialog.test();
    EXPECT_FALSE(dialog.save_enabled());
  };
  window().dispatch(command::kMigrationCondition);
  // The second dialog was never saved, so its failed edit must not reach the file.
  EXPECT_EQ(file.read(database, "customers"), "city = 'Oslo'");
}

TEST_F(SourceTreeMariaDb, ConnectThenCharacterSetStatementsAfterSelect) {
  connect_source();
  ASSERT_TRUE(source().is_connected()) << ::testing::PrintToString(prompt_.shown);
  EXPECT_NE(find(source(), "customers", NodeKind::Table), nullptr);
  // The driver talks utf8mb4: that is what the session uses, and what the dialog preselects.
  EXPECT_EQ(browser().character_set(), "UTF8MB4");
  EXPECT_EQ(source().dbms_kind(), kDbmsMySql);
  EXPECT_FALSE(browser().dbms_name(DbSide::Source).empty());

  CharsetDialog preselected(browser().character_set());
  EXPECT_EQ(preselected.choice(), "UTF8MB4");
  preselected.choose(21);
  EXPECT_EQ(preselected.choice(), "UTF8");
  // 36 is the last valid index. Both 37 and -1 fall outside the list and give the placeholder name
  // instead of failing.
  EXPECT_EQ(charset_name(36), "UTF8MB4");
  EXPECT_EQ(charset_name(37), "UNKOWNEN");
  EXPECT_EQ(charset_name(-1), "UNKOWNEN");
  EXPECT_EQ(charset_name(29), "CP1251");
  EXPECT_EQ(charset_index("latin1"), -1);  // exact names only

  std::string offered;
  // Stands in for the dialog: it keeps the name offered as preselection and answers with another
  // one.
  browser().choose_charset = [&](const std::string& current) -> std::optional<std::string> {
    offered = current;
    return std::string("LATIN2");
  };
  source().select_node(source().root_node());
  browser().tree_command(source(), command::kChangeCharset);
  EXPECT_EQ(offered, "UTF8MB4");
  EXPECT_EQ(browser().character_set(), "LATIN2");
  // This is the session opened by Connect, not the fixture's db, whose own variables would not
  // show the change.
  Connection* session = window().connection(DbSide::Source);
  ASSERT_NE(session, nullptr);
  ReaderOutcome r = session->open_reader(
      "select @@character_set_client, @@character_set_connection, @@character_set_results, "
      "@@character_set_server, @@character_set_database");
  ASSERT_TRUE(r.reader && r.reader->next()) << r.error;
  // What the driver reads and writes in stays; the defaults of what the session creates change.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.reader->value(i), "utf8mb4") << i;
  for (int i = 3; i < 5; ++i) EXPECT_EQ(r.reader->value(i), "latin2") << i;
  // Closes the result before the same session is given further statements.
  r.reader.reset();
  EXPECT_NE(find(source(), "customers", NodeKind::Table), nullptr);  // reloaded

  // A name the server does not know: every statement fails on its own, the tree still reloads.
  browser().choose_charset = [](const std::string&) -> std::optional<std::string> { return std::string("UNKOWNEN"); };
  // Marks the end of the log so far, so that only lines written by the next command are counted.
  const std::size_t before = log_texts().size();
  browser().tree_command(source(), command::kChangeCharset);
  int unknown = 0;
  const std::vector<std::string> texts = log_texts();
  for (std::size_t i = before; i < texts.size(); ++i)
    if (texts[i].find("UNKOWNEN") != std::string::npos) ++unknown;
  // Two lines, one for each refused statement: the first failure must not keep the second from
  // being tried.
  EXPECT_EQ(unknown, 2);
  EXPECT_NE(find(source(), "customers", NodeKind::Table), nullptr);

  // Cancel changes nothing; reconnecting takes the session's own again without a set statement.
  browser().choose_charset = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  browser().tree_command(source(), command::kChangeCharset);
  // The browser keeps the last name chosen, even one the server refused, until the next Connect
  // replaces it.
  EXPECT_EQ(browser().character_set(), "UNKOWNEN");
  window().dispatch(command::kConnect);
  EXPECT_EQ(browser().character_set(), "UTF8MB4");
}

TEST_F(SourceTreeMariaDb, NoCharacterSetChoiceMakesAReadLossy) {
  // Text of four scripts and a four-byte character, read back after each choice: the choices that
  // cannot hold them (latin1 first, the old preselection) are the hard cases.
  exec({"create table words (id int primary key, w varchar(20) character set utf8mb4)",
        "insert into words values (1, 'Grüße'), (2, '日本語'), (3, 'Ελληνικά'), (4, 'Привет'), (5, '😀')"});
  // In the order of the ids, which the query below sorts by.
  const std::vector<std::string> want = {"Grüße", "日本語", "Ελληνικά", "Привет", "😀"};
  connect_source();
  ASSERT_TRUE(source().is_connected());
  source().select_node(source().root_node());
  // All choices are applied in turn to one session, so a setting left behind by an earlier choice
  // would show up in a later read.
  for (const char* choice : {"LATIN1", "ASCII", "BIG5", "CP1251", "BINARY", "UTF8", "UTF8MB4"}) {
    browser().choose_charset = [choice](const std::string&) -> std::optional<std::string> {
      return std::string(choice);
    };
    browser().tree_command(source(), command::kChangeCharset);
    ReaderOutcome r = window().connection(DbSide::Source)->open_reader("select w from words order by id");
    ASSERT_TRUE(r.reader) << r.error;
    std::vector<std::string> got;
    while (r.reader->next()) got.emplace_back(r.reader->value(0));
    // Compared byte for byte in UTF-8, so a replaced or shortened character is noticed.
    EXPECT_EQ(got, want) << choice;
    // A condition's literal compares as typed too.
    ReaderOutcome c = window().connection(DbSide::Source)->open_reader("select id from words where w = '日本語'");
    ASSERT_TRUE(c.reader && c.reader->next()) << choice << " " << c.error;
    // Row 2 holds exactly this text. A literal damaged on its way to the server would match no
    // row, and the assertion before would fail.
    EXPECT_EQ(c.reader->value(0), "2") << choice;
  }
}

}  // namespace
}  // namespace tabulon
