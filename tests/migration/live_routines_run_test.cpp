// A database migrated whole with its functions, procedures, triggers and events: functions
// before the views that call them, triggers after the rows, and whatever is not created named
// with its reason, the task failing for it.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/live_fixture.h"

namespace tabulon {
namespace {

// Each test calls shop() first, adds objects of its own where it needs them, runs one or more
// tasks and then judges the result by the lines in the sink, by the target's catalog and by rows
// read from both sides.
class LiveRoutinesRun : public testing::LiveSourceAndTarget {
 protected:
  // The objects form a chain: v_prices calls gross, and gross calls with_tax, so the view works on
  // the target only if both functions are there. The procedure cheap depends on nothing but the
  // table.
  void shop() {
    exec({"create table items (id int primary key, name varchar(40) not null, price decimal(8,2) not null)",
          "create table audit (id int auto_increment primary key, item_id int, what varchar(10))",
          "insert into items values (1, 'Apple', 1.25), (2, 'Banana', 0.50), (3, 'Cherry', 3.00)",
          "create function with_tax(p decimal(8,2)) returns decimal(10,2) deterministic return round(p * 1.19, 2)",
          "create function gross(p decimal(8,2)) returns decimal(10,2) deterministic return with_tax(p) + 1",
          "create view v_prices as select id, name, gross(price) as gross from items",
          "create procedure cheap(in below decimal(8,2)) select id, name from items where price < below order by id"});
    // Created after the three item rows, so the source's audit table stays empty. The first test
    // relies on this: one audit row on the target after the run would mean that copying items had
    // fired the trigger.
    with_client(
        "create trigger items_added after insert on items for each row insert into audit (item_id, what) "
        "values (new.id, 'added')");
  }
};

TEST_F(LiveRoutinesRun, FunctionsViewsProceduresAndTriggersArriveInTheirOrder) {
  shop();
  // Triggers of one event whose order shows in what they leave.
  with_client(
      "create trigger items_added_too after insert on items for each row follows items_added insert into "
      "audit (item_id, what) values (new.id, 'too')");
  // items_mark_a and items_mark_b name no order, so MySQL runs them in the order they were
  // created. Each appends to the name the one before left: 'Date' becomes 'Date-a', then
  // 'Date-a-b'; the reverse order would give 'Date-b-a'.
  with_client("create trigger items_mark_a before insert on items for each row set new.name = concat(new.name, '-a')");
  with_client("create trigger items_mark_b before insert on items for each row set new.name = concat(new.name, '-b')");
  ASSERT_EQ(run_task(TaskKind::MigrateDatabase), "SUCCESS") << ::testing::PrintToString(sink.texts());
  // The totals count source objects: the three routines are with_tax, gross and cheap, the view
  // not being one. All four triggers count as created, although two of them run inside another
  // trigger on the target.
  for (const char* line :
       {"Create FUNCTION [with_tax] SUCCESSFULLY!!!", "Create FUNCTION [gross] SUCCESSFULLY!!!",
        "Create VIEW [v_prices] SUCCESSFULLY!!!", "Create PROCEDURE [cheap] SUCCESSFULLY!!!",
        "Create TRIGGER [items_added] SUCCESSFULLY!!!", "Create TRIGGER [items_mark_a] SUCCESSFULLY!!!",
        "TRIGGER [items_added_too] runs in trigger [items_added], after the triggers before it of "
        "AFTER INSERT on [items]",
        "TRIGGER [items_mark_b] runs in trigger [items_mark_a], after the triggers before it of "
        "BEFORE INSERT on [items]",
        "Routines: 3 of 3 created, triggers: 4 of 4 created, events: 0 not migrated"})
    EXPECT_TRUE(said(line)) << line << "\n" << ::testing::PrintToString(sink.texts());
  // The view calls the function the run created before it.
  EXPECT_EQ(testing::list(on_target("select id, gross from v_prices order by id")),
            testing::list(on_source("select id, gross from v_prices order by id")));
  // The copy fired no trigger; a new row fires it.
  EXPECT_EQ(testing::list(on_target("select count(*) from audit")), "0\n");
  // Two rows in one statement, because a SQL Server trigger fires once per statement while MySQL's
  // runs for each row. A translation that handled only one row of the statement would pass with a
  // single-row insert.
  const char* insert = "insert into items values (4, 'Date', 7.00), (5, 'Elder', 2.00)";
  exec({"delete from audit", insert});
  ASSERT_TRUE(target.run(insert).ok);
  // The audit id grows with each row written, so ordering by it shows the order of execution: both
  // triggers for item 4, then both for item 5. Running one trigger for all rows first would give
  // 4|added, 5|added, 4|too, 5|too.
  EXPECT_EQ(testing::list(on_target("select item_id, what from audit order by id")),
            "4|added\n4|too\n5|added\n5|too\n");
  EXPECT_EQ(testing::list(on_source("select item_id, what from audit order by id")),
            testing::list(on_target("select item_id, what from audit order by id")));
  EXPECT_EQ(testing::list(on_target("select name from items where id >= 4 order by id")), "Date-a-b\nElder-a-b\n");
  EXPECT_EQ(testing::list(on_source("select name from items where id >= 4 order by id")),
            testing::list(on_target("select name from items where id >= 4 order by id")));
}

TEST_F(LiveRoutinesRun, WhatIsNotCreatedIsNamedAndFailsTheTask) {
  shop();
  // calls_upsert holds nothing untranslatable itself; it is left out only because the procedure it
  // calls is. This checks that a refusal carries over to callers, with a reason that names the
  // callee.
  exec(
      {"create procedure upsert(in i int) insert into items values (i, 'x', 1) on duplicate key update price = "
       "price + 1",
       "create procedure calls_upsert() call upsert(1)"});
  with_client(
      "create trigger items_reads after update on items for each row insert into audit (item_id, what) "
      "select count(*), 'n' from items");
  with_client("create event nightly on schedule every 1 day do delete from audit");
  EXPECT_EQ(run_task(TaskKind::MigrateDatabase), "FAILURE");
  std::string all;
  for (const std::string& t : sink.texts()) all += t + "\n";
  // Five routines are the three of shop() plus the two procedures added here, and only shop()'s
  // three are created. Of the two triggers items_added still arrives, so one refusal does not stop
  // the rest.
  for (const char* line :
       {"PROCEDURE [upsert] not sent, no SQL Server counterpart for INSERT ... ON DUPLICATE KEY UPDATE",
        "PROCEDURE [calls_upsert] not sent, it calls [upsert], which was not created",
        "TRIGGER [items_reads] not sent, no SQL Server counterpart for an AFTER trigger that reads its own table "
        "(a statement trigger sees every row changed)",
        "EVENT [nightly] not migrated: SQL Server has no scheduled events in a database (a SQL Server Agent job is "
        "its counterpart)",
        "Routines: 3 of 5 created, triggers: 1 of 2 created, events: 1 not migrated"})
    EXPECT_TRUE(said(line)) << line << "\n" << all;
}

// The Migrate command on one routine or trigger, or on the Routines folder, after the tables.
TEST_F(LiveRoutinesRun, OneRoutineOrTriggerOrAllOfThemArrive) {
  shop();
  // The type codes cover scalar, inline and multi-statement table functions, procedures and
  // triggers. Tables, keys and views stay out of the list, so it shows exactly what the routine
  // tasks add.
  const char* routines_on_target = "select name from sys.objects where type in ('FN','IF','TF','P','TR') order by name";
  // The tables go first because a trigger can only be created on a table that exists. The empty
  // list after this run shows that migrating tables brings no routine along.
  ASSERT_EQ(run_task(TaskKind::MigrateTables), "SUCCESS") << ::testing::PrintToString(sink.texts());
  EXPECT_EQ(testing::list(on_target(routines_on_target)), "");

  // with_tax calls no other routine, so it can arrive alone. The totals then read 1 of 1 and 0 of
  // 0: they cover what was asked for, not everything the source holds.
  ASSERT_EQ(run_task(TaskKind::MigrateRoutine, "with_tax"), "SUCCESS") << ::testing::PrintToString(sink.texts());
  EXPECT_EQ(testing::list(on_target(routines_on_target)), "with_tax\n");
  EXPECT_TRUE(said("Routines: 1 of 1 created, triggers: 0 of 0 created, events: 0 not migrated"));
  // 10.00 * 1.19 is 11.90. SQL Server requires the schema name when a scalar function is called,
  // hence dbo.
  EXPECT_EQ(testing::list(on_target("select dbo.with_tax(10.00)")), "11.90\n");

  // The same task kind takes a trigger's name as well. The target is not reset between the runs,
  // so with_tax from the run before is still listed.
  ASSERT_EQ(run_task(TaskKind::MigrateRoutine, "items_added"), "SUCCESS") << ::testing::PrintToString(sink.texts());
  EXPECT_EQ(testing::list(on_target(routines_on_target)), "items_added\nwith_tax\n");

  // A name the source does not hold fails the task and creates nothing.
  EXPECT_EQ(run_task(TaskKind::MigrateRoutine, "no_such"), "FAILURE");
  EXPECT_TRUE(said("No function, procedure or trigger [no_such] in [" + database + "]"));
  EXPECT_EQ(testing::list(on_target(routines_on_target)), "items_added\nwith_tax\n");
}

TEST_F(LiveRoutinesRun, TheRoutinesFolderBringsEveryRoutineAndTrigger) {
  shop();
  ASSERT_EQ(run_task(TaskKind::MigrateTables), "SUCCESS") << ::testing::PrintToString(sink.texts());
  ASSERT_EQ(run_task(TaskKind::MigrateRoutines), "SUCCESS") << ::testing::PrintToString(sink.texts());
  // The list is sorted by name and says nothing about the order of creation. It holds with_tax as
  // well as gross, which calls it.
  EXPECT_EQ(
      testing::list(on_target("select name from sys.objects where type in ('FN','IF','TF','P','TR') order by name")),
      "cheap\ngross\nitems_added\nwith_tax\n");
  EXPECT_TRUE(said("Routines: 3 of 3 created, triggers: 1 of 1 created, events: 0 not migrated"))
      << ::testing::PrintToString(sink.texts());
  // The view was not asked for.
  EXPECT_EQ(testing::list(on_target("select count(*) from sys.views where name = 'v_prices'")), "0\n");
}

}  // namespace
}  // namespace tabulon
