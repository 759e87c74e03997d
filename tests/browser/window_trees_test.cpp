// The trees as the user works in them: what was opened and chosen survives every reload, and a
// click on a node that is already selected makes the object menus follow it again.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include "browser_fixture.h"
#include "shell/command_ids.h"
#include "support/mariadb_database.h"
#include "widgets/command_menu.h"

namespace tabulon {
namespace {

class WindowTreesMariaDb : public testing::MariaDbDatabase, public testing::BrowserFixture {
 protected:
  void SetUp() override {
    MariaDbDatabase::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    make_directory();
    exec({"create table customers (id int primary key, name varchar(20), city varchar(20), key city (city))",
          "create table orders (id int primary key, customer int)"});
  }
  void TearDown() override {
    if (!dir_.empty()) remove_directory();
    MariaDbDatabase::TearDown();
  }
  QTreeWidgetItem* folder(DbSide side, const std::string& table, NodeKind kind) {
    return DatabaseTree::child_of_kind(find(tree(side), table, NodeKind::Table), kind);
  }
  bool enabled(int id) { return window().command_menu()->find_menu_item(id)->isEnabled(); }
};

TEST_F(WindowTreesMariaDb, ReloadsKeepWhatWasExpandedAndSelected) {
  attach(DbSide::Source, db, database);
  DatabaseTree& source = tree(DbSide::Source);
  // A node deep down (a field, which opens its folder), another folder expanded, and one
  // collapsed that is open by default.
  source.expandItem(find(source, "customers", NodeKind::Table));
  source.expandItem(folder(DbSide::Source, "customers", NodeKind::IndexesFolder));
  source.collapseItem(DatabaseTree::child_of_kind(find(source, database, NodeKind::Database), NodeKind::ViewsFolder));
  source.select_node(find(source, "city", NodeKind::Field));
  const std::vector<std::string> before = outline(source, database);

  for (int reload = 0; reload < 2; ++reload) {
    source.reload();
    ASSERT_EQ(outline(source, database), before);
    QTreeWidgetItem* selected = source.selected_node();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(DatabaseTree::text_of(selected), "city");
    EXPECT_EQ(DatabaseTree::grandparent_text(selected), "customers");
    EXPECT_TRUE(find(source, "customers", NodeKind::Table)->isExpanded());
    EXPECT_TRUE(folder(DbSide::Source, "customers", NodeKind::IndexesFolder)->isExpanded());
    EXPECT_FALSE(find(source, "orders", NodeKind::Table)->isExpanded());
  }

  // What is gone cannot be selected again; the rest stays open.
  exec({"alter table customers drop column city"});
  source.reload();
  EXPECT_EQ(source.selected_node(), nullptr);
  EXPECT_TRUE(find(source, "customers", NodeKind::Table)->isExpanded());
}

TEST_F(WindowTreesMariaDb, AClickOnTheSelectedNodeMakesTheMenusFollowItAgain) {
  attach(DbSide::Source, db, database);
  attach(DbSide::Target, db, database);
  window().show();
  DatabaseTree& source = tree(DbSide::Source);
  DatabaseTree& target = tree(DbSide::Target);
  QTreeWidgetItem* target_table = find(target, "orders", NodeKind::Table);
  target.select_node(target_table);
  EXPECT_TRUE(enabled(command::kDropTable));
  EXPECT_FALSE(enabled(command::kMigrationCondition));
  source.select_node(find(source, "orders", NodeKind::Table));
  EXPECT_FALSE(enabled(command::kDropTable));
  EXPECT_TRUE(enabled(command::kMigrationCondition));

  // The target's node is still selected: a single click on it is the user choosing it again.
  target.scrollToItem(target_table);
  const QRect rect = target.visualItemRect(target_table);
  ASSERT_TRUE(rect.isValid());
  QTest::mouseClick(target.viewport(), Qt::LeftButton, {}, rect.center());
  EXPECT_EQ(target.selected_node(), target_table);
  EXPECT_TRUE(enabled(command::kDropTable));
  EXPECT_FALSE(enabled(command::kMigrationCondition));
}

}  // namespace
}  // namespace tabulon
