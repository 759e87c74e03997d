// The target tree on the live target: Connect from the settings, then the databases, the
// current database's tables and views, their fields and index columns, and switching databases.
#include <gtest/gtest.h>

#include <cstdlib>

#include "browser_fixture.h"
#include "data/connection_settings.h"
#include "shell/command_ids.h"
#include "support/mssql_database.h"

namespace tabulon {
namespace {

using testing::MssqlServer;
using Outline = std::vector<std::string>;

class LiveTargetTree : public testing::MssqlDatabase, public testing::BrowserFixture {
 protected:
  void SetUp() override {
    MssqlDatabase::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    make_directory();
    // The hard cases first: a name with a blank, a two-column key, a unique index, a view.
    exec_target(
        {"create table \"order items\"(order_id int not null, line int not null, sku nvarchar(20), "
         "\"qty;--\" int, constraint pk_items primary key (order_id, line))",
         "create unique index ux_sku on \"order items\"(sku)",
         "create table Orders(id int identity primary key, placed datetime2(0))",
         "create view v_totals as select order_id, sum(\"qty;--\") as qty from \"order items\" group by order_id",
         "create procedure add_order as insert into Orders(placed) values (null)",
         "create function twice(@n int) returns int as begin return @n * 2 end",
         "create trigger items_touch on \"order items\" after insert as begin set nocount on end"});
  }
  void TearDown() override {
    if (!dir_.empty()) remove_directory();
    MssqlDatabase::TearDown();
  }
  DatabaseTree& target_tree() { return tree(DbSide::Target); }

  /// The nodes below a database node, two spaces less indented.
  Outline database_outline(const std::string& name) {
    Outline out;
    bool inside = false;
    for (const std::string& line : outline(target_tree())) {
      if (line.rfind("  1:", 0) == 0) {
        inside = line == "  1:" + name;
        continue;
      }
      if (inside) out.push_back(line.substr(4));
    }
    return out;
  }
  /// The database nodes under the root.
  std::vector<std::string> databases() {
    std::vector<std::string> out;
    for (const std::string& line : outline(target_tree()))
      if (line.rfind("  1:", 0) == 0) out.push_back(line.substr(4));
    return out;
  }

  /// Settings as the configuration dialog hands them over: host:port over TCP/IP.
  ConnectionSettings target_settings(const std::string& catalog) {
    ConnectionSettings s;
    s.provider_name = std::string(kProviderTcpPort);
    s.source_name = "127.0.0.1:" + MssqlServer::env("TABULON_TEST_MSSQL_PORT");
    s.user_id = MssqlServer::env("TABULON_TEST_MSSQL_USER");
    s.password = MssqlServer::env("TABULON_TEST_MSSQL_PASSWORD");
    s.catalog_name = catalog;
    return s;
  }
};

// Index names as created; the engine's own sys.indexes would add a digest to them.
const Outline kShop = {
    "3:Tables",
    "  2:order items",
    "    5:Fields",
    "      4:order_id",
    "      4:line",
    "      4:sku",
    "      4:qty;--",
    "    7:Indexes",
    "      6:pk_items:order_id",
    "      6:pk_items:line",
    "      6:ux_sku:sku",
    "  2:Orders",
    "    5:Fields",
    "      4:id",
    "      4:placed",
    "    7:Indexes",
    "      6:PK_ORDERS:id",
    "9:Views",
    "  8:v_totals",
    "    5:Fields",
    "      4:order_id",
    "      4:qty",
    "11:Routines",
    "  10:twice",
    "  10:add_order",
    "13:Triggers",
    "  12:items_touch",
};

TEST_F(LiveTargetTree, ConnectShowsTheDatabasesAndTheCurrentOnesObjects) {
  if (MssqlServer::env("TABULON_TEST_MSSQL_PORT").empty()) GTEST_SKIP() << "the target's port is not known";
  ConnectionSettings no_source;
  no_source.connect = false;
  browser().set_settings(DbSide::Source, no_source);
  browser().set_settings(DbSide::Target, target_settings(database));
  window().dispatch(command::kConnect);
  ASSERT_TRUE(target_tree().is_connected()) << ::testing::PrintToString(prompt_.shown);
  EXPECT_EQ(target_tree().dbms_kind(), kDbmsSqlServer);
  EXPECT_EQ(target_tree().current_catalog(), database);
  const std::vector<std::string> names = databases();
  EXPECT_NE(std::find(names.begin(), names.end(), "master"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), database), names.end());

  Outline shown = database_outline(database);
  // A primary key without a name gets one of the server's making.
  for (std::string& line : shown)
    if (line.rfind("      6:", 0) == 0 && line.ends_with(":id") && line.find("pk_items") == std::string::npos)
      line = "      6:PK_ORDERS:id";
  EXPECT_EQ(shown, kShop);
}

TEST_F(LiveTargetTree, DoubleClickSwitchesToAnotherDatabaseAndReloads) {
  std::string error;
  const std::string other = scratch.create("other", error);
  ASSERT_FALSE(other.empty()) << error;
  DbConnection there;
  ASSERT_TRUE(there.open(MssqlServer::connection_string(other)).ok);
  ASSERT_TRUE(there.run("create table \"it's here\"(x int)").ok);
  there.close();

  attach(DbSide::Target, target, database);
  ASSERT_EQ(database_outline(other), Outline{});
  QTreeWidgetItem* node = find(target_tree(), other, NodeKind::Database);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(target_tree().switch_database(node));
  EXPECT_TRUE(logged("Select Database [" + other + "]"));
  EXPECT_EQ(target.current_catalog(), other);
  EXPECT_EQ(database_outline(other), (Outline{"3:Tables", "  2:it's here", "    5:Fields", "      4:x", "    7:Indexes",
                                              "9:Views", "11:Routines", "13:Triggers"}));
  EXPECT_EQ(database_outline(database), Outline{});
  // The current database again: nothing happens.
  EXPECT_FALSE(target_tree().switch_database(find(target_tree(), other, NodeKind::Database)));
}

}  // namespace
}  // namespace tabulon
