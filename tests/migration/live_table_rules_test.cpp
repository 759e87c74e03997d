// What a table definition says about the rows to come, migrated whole: generated columns as
// computed columns, CHECK, ENUM and SET as CHECK constraints, comments as MS_Description
// properties, ON UPDATE CURRENT_TIMESTAMP as a trigger. Each is read back from the target's catalog
// and tried on both servers with the same statements, which must have the same outcome.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/live_fixture.h"

namespace tabulon {
namespace {

class LiveTableRules : public testing::LiveSourceAndTarget {
 protected:
  // Whether each server takes the statement.
  void same_outcome(const std::string& statement, bool taken) {
    const ExecOutcome source = db.run(statement), on_target = target.run(statement);
    EXPECT_EQ(source.ok, taken) << "source: " << statement << ": " << source.error;
    EXPECT_EQ(on_target.ok, taken) << "target: " << statement << ": " << on_target.error;
  }

  void same_rows(const std::string& query) {
    EXPECT_EQ(testing::list(on_target(query)), testing::list(on_source(query))) << query;
  }

  // The target's check constraint names, lower-cased: the T-SQL engine keeps them so.
  std::string check_names(const char* table) {
    return testing::list(on_target(std::string("select lower(name) from sys.check_constraints where parent_object_id = "
                                               "object_id('") +
                                   table + "') order by 1"));
  }

  std::string all_lines() const {
    std::string all;
    for (const std::string& t : sink.texts()) all += t + "\n";
    return all;
  }
};

TEST_F(LiveTableRules, GeneratedColumnsChecksEnumSetAndCommentsArrive) {
  exec({"set sql_mode = 'STRICT_ALL_TABLES'",
        "create table products (id int primary key, price decimal(8,2) not null, qty int not null check (qty >= 0), "
        "total decimal(10,2) as (price * qty) stored, label varchar(30) as (concat('p-', id)) virtual, "
        "size enum('S','M','L') not null default 'M', tags set('a','b','c'), doc json, "
        "note varchar(20) comment 'free text', constraint price_positive check (price > 0)) "
        "comment = 'the products'",
        "insert into products (id, price, qty, size, tags, doc, note) values (1, 2.50, 4, 'L', 'a,c', '{\"x\": 1}', "
        "'n1'), (2, 1.00, 0, 'S', '', null, null)"});
  ASSERT_EQ(run_task(TaskKind::MigrateDatabase), "SUCCESS") << all_lines();
  for (const char* line : {"Create CHECK constraint [CK_products_qty] SUCCESSFULLY!!!",
                           "Create CHECK constraint [price_positive] SUCCESSFULLY!!!",
                           "Create CHECK constraint [CK_products_size_enum] SUCCESSFULLY!!!",
                           "Create the table's comment SUCCESSFULLY!!!"})
    EXPECT_TRUE(said(line)) << line << "\n" << all_lines();

  // The catalog: computed columns, checks, comments. The T-SQL engine computes only what its own
  // engine calls immutable, CONCAT not among it: there the column arrives as an ordinary one with
  // the source's values, named, and the table is whole.
  const bool engine = testing::MssqlServer::is_engine();
  const std::string computed = testing::list(on_target(
      "select name, is_persisted from sys.computed_columns where object_id = object_id('products') order by name"));
  if (engine) {
    EXPECT_EQ(computed, "total|1\n");
    EXPECT_TRUE(
        said("Table [products]: computed column [label] was refused by the target ([FreeTDS][SQL Server]"
             "generation expression is not immutable): it arrives as an ordinary column with the source's "
             "values"))
        << all_lines();
  } else {
    EXPECT_EQ(computed, "label|0\ntotal|1\n");
    EXPECT_EQ(all_lines().find("refused"), std::string::npos) << all_lines();
  }
  EXPECT_EQ(check_names("products"),
            "ck_products_doc\nck_products_qty\nck_products_size_enum\nck_products_tags_set\nprice_positive\n");
  // The T-SQL engine cannot read sys.check_constraints.definition ("unrecognized node type"); the
  // translator's tests hold the statements, the behaviour below holds what they do.
  if (!engine)
    EXPECT_EQ(testing::list(on_target("select definition from sys.check_constraints where name = "
                                      "'CK_products_size_enum'")),
              "([size]=N'S' OR [size]=N'M' OR [size]=N'L')\n");
  EXPECT_EQ(testing::list(on_target("select p.minor_id, c.name, cast(p.value as nvarchar(100)) from "
                                    "sys.extended_properties p left join sys.columns c on c.object_id = p.major_id and "
                                    "c.column_id = p.minor_id where p.major_id = object_id('products') and p.name = "
                                    "'MS_Description' order by p.minor_id")),
            "0|NULL|the products\n9|note|free text\n");

  // The copied rows, and a new row, carry the same computed values.
  same_rows("select id, total, label, size, tags from products order by id");
  same_outcome("insert into products (id, price, qty, size, tags) values (3, 3.00, 2, 'M', 'b,c')", true);
  const std::string rows = engine ? "select id, total, size, tags from products order by id"
                                  : "select id, total, label, size, tags from products order by id";
  same_rows(rows);
  // What a rule refuses, both refuse.
  same_outcome("insert into products (id, price, qty) values (4, 1.00, -1)", false);
  same_outcome("insert into products (id, price, qty) values (4, 0.00, 1)", false);
  same_outcome("insert into products (id, price, qty, size) values (4, 1.00, 1, 'XL')", false);
  same_outcome("insert into products (id, price, qty, tags) values (4, 1.00, 1, 'a,d')", false);
  same_outcome("insert into products (id, price, qty, doc) values (4, 1.00, 1, 'not json')", false);
  same_outcome("insert into products (id, price, qty, tags) values (4, 1.00, 1, 'a,b,c')", true);
  same_outcome("update products set qty = 5 where id = 4", true);
  same_rows(rows);
}

// The last_update column of countless schemas: an insert without it gets the time, an update that
// changes another column moves it, one that changes nothing or sets it itself does not.
TEST_F(LiveTableRules, OnUpdateCurrentTimestampMovesAsOnTheSource) {
  exec(
      {"create table accounts (id int primary key, name varchar(20) not null, balance int, "
       "last_update timestamp not null default current_timestamp on update current_timestamp)",
       "insert into accounts values (1, 'a', 10, '2001-01-01 00:00:00'), (2, 'b', null, '2001-01-01 00:00:00')",
       "create table notes (txt varchar(10), at timestamp not null default current_timestamp on update "
       "current_timestamp)"});
  ASSERT_EQ(run_task(TaskKind::MigrateDatabase), "SUCCESS") << all_lines();
  EXPECT_TRUE(
      said("Table [notes]: ON UPDATE CURRENT_TIMESTAMP of column [at] is not carried over: without a primary "
           "key a trigger cannot tell which rows an UPDATE changed (its default is kept)"))
      << all_lines();
  EXPECT_EQ(testing::list(on_target("select name from sys.triggers where parent_id = object_id('accounts')")),
            "accounts_on_update\n");
  EXPECT_EQ(testing::list(on_target("select count(*) from sys.triggers where parent_id = object_id('notes')")), "0\n");
  // SQL Server writes the definition in parentheses, the T-SQL engine without.
  const std::string defaults =
      testing::list(on_target("select c.name, d.definition from sys.default_constraints d join sys.columns c on "
                              "c.object_id = d.parent_object_id and c.column_id = d.parent_column_id where "
                              "d.parent_object_id = object_id('accounts')"));
  EXPECT_TRUE(defaults == "last_update|(getdate())\n" || defaults == "last_update|getdate()\n") << defaults;
  const std::string moved =
      "select id, case when last_update > '2020-01-01' then 'moved' else 'kept' end from accounts order by id";
  same_rows(moved);
  EXPECT_EQ(testing::list(on_target(moved)), "1|kept\n2|kept\n");
  same_outcome("insert into accounts (id, name) values (3, 'c')", true);
  same_outcome("insert into notes (txt) values ('x')", true);
  same_rows("select count(*) from notes where at > '2020-01-01'");
  same_outcome("update accounts set last_update = '2001-01-01 00:00:00' where id = 3", true);
  same_outcome("update accounts set balance = 11 where id = 1", true);  // a value changes
  same_outcome("update accounts set name = 'b' where id = 2", true);    // nothing changes
  same_rows(moved);
  EXPECT_EQ(testing::list(on_target(moved)), "1|moved\n2|kept\n3|kept\n");
  same_outcome("update accounts set last_update = '2001-01-01 00:00:00', balance = 12 where id = 1", true);
  same_outcome("update accounts set balance = 7 where id = 2", true);  // NULL to a value
  same_outcome("update accounts set name = 'C' where id = 3", true);   // only the letter case
  same_rows(moved);
  EXPECT_EQ(testing::list(on_target(moved)), "1|kept\n2|moved\n3|moved\n");
}

// The table's own AFTER UPDATE trigger and the ON UPDATE column are one trigger on the target: a
// second one would fire the first again with the update that moves the column.
TEST_F(LiveTableRules, OnUpdateJoinsTheTablesOwnAfterUpdateTrigger) {
  exec(
      {"create table accounts (id int primary key, balance int, "
       "last_update timestamp not null default current_timestamp on update current_timestamp)",
       "create table audit (n int auto_increment primary key, account_id int)",
       "insert into accounts values (1, 10, '2001-01-01 00:00:00'), (2, 20, '2001-01-01 00:00:00')"});
  with_client(
      "create trigger accounts_changed after update on accounts for each row insert into audit (account_id) "
      "values (new.id)");
  ASSERT_EQ(run_task(TaskKind::MigrateDatabase), "SUCCESS") << all_lines();
  EXPECT_TRUE(
      said("TRIGGER [accounts_changed] also sets the ON UPDATE CURRENT_TIMESTAMP columns of [accounts]: "
           "trigger [accounts_on_update] dropped"))
      << all_lines();
  EXPECT_EQ(testing::list(on_target("select name from sys.triggers where parent_id = object_id('accounts')")),
            "accounts_changed\n");
  same_outcome("update accounts set balance = balance + 1", true);
  same_rows("select account_id, count(*) from audit group by account_id order by account_id");
  same_rows("select id, case when last_update > '2020-01-01' then 'moved' else 'kept' end from accounts order by id");
  EXPECT_EQ(testing::list(on_target("select count(*) from audit")), "2\n");
}

// A BEFORE trigger becomes an INSTEAD OF trigger that writes the row itself: never the computed
// columns, which the target computes.
TEST_F(LiveTableRules, ABeforeTriggerWritesItsRowWithoutTheComputedColumns) {
  exec(
      {"create table order_lines (id int primary key, qty int not null, price int not null, "
       "total int as (qty * price) stored)"});
  with_client(
      "create trigger order_lines_least before insert on order_lines for each row set new.qty = if(new.qty < 1, 1, "
      "new.qty)");
  ASSERT_EQ(run_task(TaskKind::MigrateDatabase), "SUCCESS") << all_lines();
  same_outcome("insert into order_lines (id, qty, price) values (1, 0, 5), (2, 3, 4)", true);
  same_rows("select id, qty, total from order_lines order by id");
  EXPECT_EQ(testing::list(on_target("select id, qty, total from order_lines order by id")), "1|1|5\n2|3|12\n");
}

// A BEFORE UPDATE trigger becomes an INSTEAD OF trigger that writes every column of the row, which
// the ON UPDATE trigger takes for the statement setting them: said, and the update still works.
TEST_F(LiveTableRules, OnUpdateBehindABeforeUpdateTriggerIsNamed) {
  exec(
      {"create table prices (id int primary key, amount int not null, "
       "last_update timestamp not null default current_timestamp on update current_timestamp)",
       "insert into prices values (1, 10, '2001-01-01 00:00:00')"});
  with_client(
      "create trigger prices_floor before update on prices for each row set new.amount = if(new.amount < 0, 0, "
      "new.amount)");
  ASSERT_EQ(run_task(TaskKind::MigrateDatabase), "SUCCESS") << all_lines();
  EXPECT_TRUE(
      said("TRIGGER [prices_floor]: the ON UPDATE CURRENT_TIMESTAMP columns of [prices] do not move on an "
           "UPDATE through it: it writes every column of the row itself"))
      << all_lines();
  same_outcome("update prices set amount = -5 where id = 1", true);
  same_rows("select id, amount from prices order by id");
}

// SELECT * leaves an INVISIBLE column out: its values are copied all the same.
TEST_F(LiveTableRules, InvisibleColumnsArriveWithTheirValues) {
  exec({"create table hidden (id int primary key, secret varchar(10) invisible, v int)",
        "insert into hidden (id, secret, v) values (1, 'a', 10), (2, null, 20)"});
  ASSERT_EQ(run_task(TaskKind::MigrateDatabase), "SUCCESS") << all_lines();
  same_rows("select id, secret, v from hidden order by id");
  EXPECT_EQ(testing::list(on_target("select id, secret, v from hidden order by id")), "1|a|10\n2|NULL|20\n");
}

}  // namespace
}  // namespace tabulon
