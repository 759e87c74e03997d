// The ODBC connection against the live target (SQL Server or the T-SQL engine over FreeTDS):
// catalog listings of the current database with names as written, and values read back.

#include <gtest/gtest.h>

#include <algorithm>

#include "data/connecting.h"
#include "support/mssql_database.h"

namespace tabulon {
namespace {

using testing::MssqlServer;

class LiveTargetConnection : public testing::MssqlDatabase {};

TEST_F(LiveTargetConnection, ListingsOfTheCurrentDatabaseKeepNamesAsWritten) {
  // A second database with a table of its own, which no listing of this one may show.
  std::string error;
  const std::string other = scratch.create("other", error);
  ASSERT_FALSE(other.empty()) << error;
  {
    DbConnection there;
    ASSERT_TRUE(there.open(MssqlServer::connection_string(other)).ok);
    ASSERT_TRUE(there.run("create table elsewhere (x int)").ok);
  }
  exec_target({"create table [Mixed_Case] ([One] int not null primary key, [two words] int, [it's] nvarchar(5))",
               "create index [Ix_Two] on [Mixed_Case] ([two words])", "create table [a_c] (x int)",
               "create view [Vw_Mixed] as select [One] from [Mixed_Case]"});

  const auto catalogs = target.catalogs();
  ASSERT_TRUE(catalogs.ok) << catalogs.error;
  for (const std::string& name : {database, other})
    EXPECT_NE(std::find(catalogs.rows.begin(), catalogs.rows.end(), name), catalogs.rows.end()) << name;

  const auto tables = target.tables("TABLE");
  ASSERT_TRUE(tables.ok) << tables.error;
  std::vector<std::string> names;
  for (const TableEntry& t : tables.rows) {
    names.push_back(t.name);
    EXPECT_EQ(t.type, "TABLE");
    EXPECT_EQ(t.catalog, database);
  }
  std::sort(names.begin(), names.end());
  // Upper-case letters kept: the engine's SQLTables would give "mixed_case".
  EXPECT_EQ(names, (std::vector<std::string>{"Mixed_Case", "a_c"}));
  const auto views = target.tables("VIEW");
  ASSERT_TRUE(views.ok) << views.error;
  ASSERT_EQ(views.rows.size(), 1u);  // the engine's own dbo.sysdatabases view is not listed
  // Engine difference: its catalog views give view names lower-cased.
  EXPECT_EQ(views.rows[0].name, MssqlServer::is_engine() ? "vw_mixed" : "Vw_Mixed");

  const auto columns = target.columns("Mixed_Case");
  ASSERT_TRUE(columns.ok) << columns.error;
  EXPECT_EQ(columns.rows, (std::vector<std::string>{"One", "two words", "it's"}));
  EXPECT_EQ(target.columns("Vw_Mixed").rows, (std::vector<std::string>{"One"}));
  const auto indexes = target.indexes("Mixed_Case");
  ASSERT_TRUE(indexes.ok) << indexes.error;
  std::vector<std::string> index_names;
  for (const IndexEntry& i : indexes.rows) index_names.push_back(i.index_name + "." + i.column_name);
  // Engine difference: its SQLStatistics gives index names lower-cased.
  const std::string ix = MssqlServer::is_engine() ? "ix_two.two words" : "Ix_Two.two words";
  EXPECT_NE(std::find(index_names.begin(), index_names.end(), ix), index_names.end())
      << ::testing::PrintToString(index_names);

  // Another database selected: the listings follow it.
  ASSERT_TRUE(target.run("use " + MssqlServer::quoted(other)).ok);
  EXPECT_EQ(target.current_catalog(), other);
  const auto there = target.tables("TABLE");
  ASSERT_TRUE(there.ok) << there.error;
  ASSERT_EQ(there.rows.size(), 1u);
  EXPECT_EQ(there.rows[0].name, "elsewhere");
  EXPECT_EQ(target.columns("elsewhere").rows, (std::vector<std::string>{"x"}));
  EXPECT_TRUE(target.is_sql_server());
}

TEST_F(LiveTargetConnection, ValuesReadBackInTheirTextForms) {
  exec_target({"create table v (i int, b varbinary(10), n nvarchar(20), d decimal(38,10), bt bit, dt datetime2(3))",
               "insert into v values (null, 0x00FF00, N'a' + nchar(10) + N'\U0001F600', "
               "-9999999999999999999999999999.9999999999, 1, '2024-02-03T04:05:06.789')",
               "insert into v values (-2147483648, 0x, N'', 0, null, null)"});
  const testing::Rows rows = target_rows("select i, b, n, d, bt, dt from v order by i");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], std::nullopt);
  EXPECT_EQ(rows[0][1], "00FF00");
  EXPECT_EQ(rows[0][2], "a\n\U0001F600");
  EXPECT_EQ(rows[0][3], "-9999999999999999999999999999.9999999999");
  EXPECT_EQ(rows[0][4], "1");
  EXPECT_EQ(rows[0][5], "2024-02-03 04:05:06.789");
  EXPECT_EQ(rows[1][0], "-2147483648");
  EXPECT_EQ(rows[1][1], "");
  EXPECT_EQ(rows[1][2], "");
  EXPECT_EQ(rows[1][4], std::nullopt);
}

}  // namespace
}  // namespace tabulon
