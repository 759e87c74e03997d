// The MySQL statements and the source query against the real MariaDB server.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/connection.h"
#include "dialects/mysql_dialect.h"
#include "support/collecting.h"
#include "support/mariadb_database.h"
#include "task/messages.h"

namespace tabulon {
namespace {

class MysqlOnMariaDb : public testing::MariaDbDatabase {
 protected:
  // Column k of every row, one line each.
  QueryResult column(std::string_view statement, int k) {
    return mysql::source_query(messenger, &db, statement, [k](const RowReader& row, std::string& result) {
      result += std::string(row.value(k)) + "\n";
    });
  }
  testing::CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
};

TEST_F(MysqlOnMariaDb, ReservedAndOddNamesWorkInEveryStatement) {
  for (const std::string table : {"order", "a b", "it's", "back`quote"}) {
    SCOPED_TRACE(table);
    exec({"create table " + mysql::backquoted(table) + " (id int primary key, `key` int, unique key k (`key`))",
          "insert into " + mysql::backquoted(table) + " values (1, 10), (2, 20), (3, 30)",
          "create view " + mysql::backquoted(table + " v") + " as select id from " + mysql::backquoted(table)});
    const QueryResult definition = column(mysql::table_definition_query(table), 1);
    ASSERT_TRUE(definition.ok) << definition.text;
    EXPECT_TRUE(definition.text.starts_with("CREATE TABLE " + mysql::backquoted(table) + " (\n")) << definition.text;
    const QueryResult view = column(mysql::view_definition_query(table + " v"), 1);
    ASSERT_TRUE(view.ok) << view.text;
    EXPECT_NE(view.text.find("VIEW " + mysql::backquoted(table + " v")), std::string::npos) << view.text;
    EXPECT_EQ(column(mysql::primary_key_query(table), 4).text, "id\n");
    EXPECT_EQ(column(mysql::index_query(table), 2).text, "k\n");
    EXPECT_EQ(column(mysql::column_types_query(table), 0).text, "id\nkey\n");
    EXPECT_EQ(column(mysql::table_rows_query(table, " where id > 1"), 1).text, "20\n30\n");
    EXPECT_EQ(mysql::single_value_query(messenger, &db, mysql::row_count_query(table, "")).text, "3");
    EXPECT_EQ(mysql::single_value_query(messenger, &db, mysql::row_count_query(table, "`key` >= 20")).text, "2");
  }
  EXPECT_TRUE(sink.texts().empty());
}

TEST_F(MysqlOnMariaDb, ForeignKeysInConstraintAndPositionOrderOfThisDatabaseOnly) {
  const std::string other = database.substr(0, 60) + "_two";
  exec({"drop database if exists `" + other + "`", "create database `" + other + "`",
        "create table `" + other + "`.q (id int primary key)",
        "create table p (a int, b int, primary key (a, b), key ba (b, a))",
        // k3 references another database: not this migration's to make.
        "create table c (z int, y int, a int, constraint k2 foreign key (z, a) references p (a, b), "
        "constraint k1 foreign key (y, a) references p (b, a), "
        "constraint k3 foreign key (y) references `" +
            other + "`.q (id))",
        // A table of the same name elsewhere that references this database's p.
        "create table `" + other + "`.c (q int, r int, constraint k0 foreign key (q, r) references `" + database +
            "`.p (a, b))"});
  const QueryResult rows = mysql::source_query(
      messenger, &db, mysql::foreign_key_query(database, "c"), [](const RowReader& row, std::string& result) {
        result += std::string(row.value(0)) + " " + std::string(row.value(2)) + " " + std::string(row.value(3)) + " " +
                  std::string(row.value(4)) + " " + std::string(row.value(5)) + "\n";
      });
  exec({"drop table c", "drop database `" + other + "`"});
  ASSERT_TRUE(rows.ok) << rows.text;
  EXPECT_EQ(rows.text, "k1 y p b 1\nk1 a p a 2\nk2 z p a 1\nk2 a p b 2\n");
}

TEST_F(MysqlOnMariaDb, FailuresAreToldApart) {
  const QueryResult missing = column(mysql::table_definition_query("nowhere"), 1);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "FALSE");
  ASSERT_EQ(sink.texts().size(), 1u);
  EXPECT_NE(sink.texts()[0].find("nowhere"), std::string::npos);
  EXPECT_FALSE(sink.lines()[0].coloured);

  const QueryResult no_rows = column("set @tabulon_x = 1", 0);
  EXPECT_FALSE(no_rows.ok);
  EXPECT_EQ(no_rows.text, "RESULT: The operation completed SUCCESSFULLY") << sink.texts().back();

  exec({"create table t (id int)"});
  const QueryResult bad = mysql::single_value_query(messenger, &db, mysql::row_count_query("t", "nope = 1"));
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.text.find("nope"), std::string::npos) << bad.text;
  const QueryResult zero = mysql::single_value_query(messenger, &db, mysql::row_count_query("t", ""));
  EXPECT_TRUE(zero.ok);
  EXPECT_EQ(zero.text, "0");
}

}  // namespace
}  // namespace tabulon
