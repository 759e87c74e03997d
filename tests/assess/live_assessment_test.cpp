// The assessment of the demo's two databases on a real MariaDB, then the migration of the same
// databases onto the live target: every object the assessment lets through is on the target,
// and every one it says needs work is reported by the migration with the same reason.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "assess/assess_run.h"
#include "assess/assessment_report.h"
#include "data/statements.h"
#include "dialects/mssql_dialect.h"
#include "support/live_fixture.h"

namespace tabulon {
namespace {

// Runs the assessment and the migration over the same live databases and holds the one against the
// other. The fixture loads the demo into the test's own database and a second one, whose name it
// keeps in hr for the clean-up. After an assessment, migrate() sends a database to its target;
// created() then asks the target's catalog for an object, and migration_line() builds the line the
// output must hold for one that was not created. The later tests cover exact counts, a measured
// rate, a missing database, a stop and a user's type map.
class LiveAssessment : public testing::LiveSourceAndTarget {
 protected:
  // The second database is dropped here over a connection of its own, and the base class's
  // TearDown runs whether or not that connection opened. The qualified MariaDbDatabase::env is
  // needed because plain env is the object whose type_map a later test sets.
  void TearDown() override {
    DbConnection admin;
    if (!hr.empty() && admin.open(MariaDbDatabase::env("TABULON_TEST_ODBC")).ok)
      admin.run("drop database if exists `" + hr + "`");
    LiveSourceAndTarget::TearDown();
  }

  // tools/demo/assess-demo.sql into this test's database and a second one beside it.
  void load_assess_demo() {
    hr = database + "_hr";
    // MariaDB allows 64 characters in a database name, and the suffix makes this one longer than
    // the test's own.
    ASSERT_LE(hr.size(), 64u);
    // Three parent_path() calls after the file name is cut lead from tests/assess to the root of
    // the source tree: the first gives the folder, the next two climb out of it.
    const auto file =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "tools/demo/assess-demo.sql";
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string sql = text.str();
    ASSERT_FALSE(sql.empty()) << file;
    // The search resumes behind the text just put in, at + to.size(). Resuming at the same place
    // would never end if the new name contained the old one.
    auto rename = [&](const std::string& from, const std::string& to) {
      for (auto at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size()))
        sql.replace(at, from.size(), to);
    };
    rename("assess_shop", database);
    rename("assess_hr", hr);
    run_client(sql, {}, "loading the assessment demo failed");
  }

  // Migrates one source database whole into a target database, as tabulon-cli does.
  std::string migrate(const std::string& from, Connection* to, const std::string& to_database) {
    // The swap must be undone before returning: hr was derived from database, and the tests go on
    // using database as the name of the first source.
    const std::string own = database;
    database = from;  // the fixture's task reads its source database from here
    const std::string state = run_into(to, to_database, TaskKind::MigrateDatabase);
    database = own;
    return state;
  }

  // The condition is wrapped in a case so that the query returns one row, 1 or 0, whichever way it
  // goes. A query that fails is recorded as a test failure with its condition, so a broken
  // condition does not pass for a missing object.
  bool on(Connection& target, const std::string& condition) {
    std::string error;
    const testing::Rows r = testing::read_rows(target, "select case when " + condition + " then 1 else 0 end", &error);
    EXPECT_EQ(error, "") << condition;
    return testing::list(r) == "1\n";
  }

  // Engine difference: its catalog gives a constraint's name followed by 32 hexadecimal digits,
  // an index's by its table's name and those digits, all cut to 63 characters; SQL Server gives
  // the name as created.
  static std::string named(const std::string& name, const std::string& table = {}) {
    // For the name fk_orders a catalog may hold those 9 characters plus 32 digits, 41 in all: the
    // part before the digits equals the first 9 of the name, and 9 is not less than 9. A longer
    // name is cut to 31 characters, since 63 - 32 = 31, so 31 matching ones are enough. Without
    // that lower bound a shorter beginning, such as fk, would match too. For an index the table's
    // name is appended first, because the kept part may run on into it.
    const std::string x = mssql::literal(name);
    const std::string xt = mssql::literal(name + table);
    return "(name = " + x + " or (len(name) > 32 and left(name, len(name) - 32) = left(" + xt +
           ", len(name) - 32) and len(name) - 32 >= case when len(" + x + ") < 31 then len(" + x + ") else 31 end))";
  }

  // Whether the object the assessment let through is on the target.
  bool created(Connection& target, const AssessedObject& o) {
    // Used by the kinds that are looked up inside their table; for the others it goes unread.
    const std::string table = mssql::object_literal(o.table);
    switch (o.kind) {
      case AssessKind::Table:
        return on(target, "object_id(" + mssql::object_literal(o.name) + ", N'U') is not null");
      case AssessKind::Column:
        return on(target, "exists (select 1 from sys.columns where object_id = object_id(" + table +
                              ") and name = " + mssql::literal(o.name) + ")");
      // Found by its type and table, not its name: MariaDB calls every primary key PRIMARY, so the
      // source's name would say nothing on the target.
      case AssessKind::PrimaryKey:
        return on(target,
                  "exists (select 1 from sys.key_constraints where type = 'PK' and parent_object_id = "
                  "object_id(" +
                      table + "))");
      case AssessKind::Index:
        return on(target, "exists (select 1 from sys.indexes where object_id = object_id(" + table + ") and " +
                              named(o.name, o.table) + ")");
      case AssessKind::ForeignKey:
        return on(target, "exists (select 1 from sys.foreign_keys where parent_object_id = object_id(" + table +
                              ") and " + named(o.name) + ")");
      case AssessKind::View:
        return on(target, "object_id(" + mssql::object_literal(o.name) + ", N'V') is not null");
      case AssessKind::Function:
      // No type code is passed, so an object of any type with this name satisfies the check,
      // unlike the table and view cases, which name theirs.
      case AssessKind::Procedure:
        return on(target, "object_id(" + mssql::object_literal(o.name) + ") is not null");
      case AssessKind::Trigger:
        return on(target, "exists (select 1 from sys.triggers where name = " + mssql::literal(o.name) + ")");
      // There is no catalog entry to ask for, as an event has no counterpart inside a SQL Server
      // database.
      case AssessKind::Event:
        return false;
    }
    return false;
  }

  // The line the migration says for an object it does not create, without its colour prefix.
  static std::string migration_line(const AssessedObject& o) {
    // front() needs at least one problem, so this may be called only for an object that needs
    // work, as the loop over the assessed objects does.
    const std::string& why = o.problems.front();
    switch (o.kind) {
      case AssessKind::View:
        return "VIEW [" + o.name + "] " + why;
      case AssessKind::Function:
        return "FUNCTION [" + o.name + "] " + why;
      case AssessKind::Procedure:
        return "PROCEDURE [" + o.name + "] " + why;
      case AssessKind::Trigger:
        return "TRIGGER [" + o.name + "] " + why;
      case AssessKind::Event:
        return "EVENT [" + o.name + "] " + why;
      default:
        return why;  // a skipped key or index is said as the translator names it
    }
  }

  // Set by load_assess_demo(). While it is empty, as in the tests that do not load the demo,
  // TearDown has no second database to drop.
  std::string hr;
};

TEST_F(LiveAssessment, WhatTheAssessmentSaysIsWhatTheMigrationDoes) {
  load_assess_demo();
  ASSERT_TRUE(db.run("use `" + database + "`").ok);
  // The request names no target, so there is nothing to measure a rate on, and the checks further
  // down expect rate.measured to be false.
  AssessRequest request;
  request.databases = {database, hr};
  request.report = dir / "assessment.html";
  const AssessOutcome out = run_assessment(messenger, &db, request);
  ASSERT_TRUE(out.ok) << out.error;
  const Assessment& a = out.assessment;

  // The demo holds every kind, and objects of each status.
  for (AssessKind k :
       {AssessKind::Table, AssessKind::Column, AssessKind::PrimaryKey, AssessKind::Index, AssessKind::ForeignKey,
        AssessKind::View, AssessKind::Function, AssessKind::Procedure, AssessKind::Trigger}) {
    // Adds up the statuses, so a kind passes if it has an object of any status. Events are not in
    // the list; the row for purge_orders covers them.
    int n = 0;
    for (AssessStatus s : kAssessStatuses) n += a.count(k, s);
    EXPECT_GT(n, 0) << kind_name(k);
  }
  // Returns the first object of that kind and name in either database, or null. A name such as id
  // can occur in several tables, and its row then checks the first one met. The pointer leads into
  // the outcome's own list and is good only while that lives.
  auto find = [&](AssessKind kind, const std::string& name) -> const AssessedObject* {
    for (const AssessedObject& o : a.objects)
      if (o.kind == kind && o.name == name) return &o;
    return nullptr;
  };
  struct Expected {
    AssessKind kind;
    const char* name;
    AssessStatus status;
    const char* first_note;  // the first change or problem
    int line;
  };
  // A line other than 0 is expected only for views, functions, procedures and triggers that need
  // work; the index and the event that need work have 0. Two rows follow from others: v_sku_count
  // reads v_sku_match, and nightly calls trim_orders, so each fails because the one it uses was
  // not created. A skipped index can have either status: the FULLTEXT one counts as a change, the
  // one with an nvarchar(max) key as needing work.
  const Expected expected[] = {
      {AssessKind::Table, "countries", AssessStatus::Converts, "", 0},
      {AssessKind::Table, "customers", AssessStatus::WithChanges,
       "ON UPDATE CURRENT_TIMESTAMP becomes the AFTER UPDATE trigger [customers_on_update]", 0},
      // CHECK constraints and generated columns arrive as such: nothing to name.
      {AssessKind::Table, "products", AssessStatus::Converts, "", 0},
      {AssessKind::Table, "order_lines", AssessStatus::Converts, "", 0},
      {AssessKind::Column, "id", AssessStatus::WithChanges, "type widened: int(10) unsigned becomes bigint", 0},
      {AssessKind::Column, "sku", AssessStatus::WithChanges, "type widened: varchar(20) becomes nvarchar(40)", 0},
      {AssessKind::Index, "ft_products_name", AssessStatus::WithChanges,
       "Index [ft_products_name] on [products] skipped: FULLTEXT indexes are not migrated", 0},
      {AssessKind::Index, "idx_stores_description", AssessStatus::NeedsWork,
       "Index [idx_stores_description] on [stores] skipped: column [description] becomes nvarchar(max), which "
       "cannot be an index key",
       0},
      {AssessKind::View, "v_customer_orders", AssessStatus::Converts, "", 0},
      {AssessKind::View, "v_sku_match", AssessStatus::NeedsWork, "not sent, no SQL Server counterpart for REGEXP", 1},
      {AssessKind::View, "v_sku_count", AssessStatus::NeedsWork,
       "not sent, it reads view [v_sku_match], which was not created", 1},
      {AssessKind::Function, "with_tax", AssessStatus::Converts, "", 0},
      {AssessKind::Function, "log_price", AssessStatus::NeedsWork,
       "not sent, no SQL Server counterpart for INSERT in a function (SQL Server allows no change of data there)", 3},
      {AssessKind::Procedure, "trim_orders", AssessStatus::NeedsWork,
       "not sent, no SQL Server counterpart for DELETE with ORDER BY", 4},
      {AssessKind::Procedure, "nightly", AssessStatus::NeedsWork,
       "not sent, it calls [trim_orders], which was not created", 3},
      {AssessKind::Procedure, "upsert_country", AssessStatus::WithChanges,
       "ON DUPLICATE KEY UPDATE into countries tests its unique key row by row", 0},
      {AssessKind::Trigger, "orders_placed", AssessStatus::Converts, "", 0},
      {AssessKind::Trigger, "orders_placed_too", AssessStatus::WithChanges,
       "runs in trigger [orders_placed], after the triggers before it of AFTER INSERT on [orders]", 0},
      {AssessKind::Trigger, "products_gone", AssessStatus::NeedsWork,
       "not sent, no SQL Server counterpart for DELETE IGNORE", 3},
      {AssessKind::Event, "purge_orders", AssessStatus::NeedsWork,
       "not migrated: SQL Server has no scheduled events in a database (a SQL Server Agent job is its counterpart)", 0},
      {AssessKind::Procedure, "raise_all", AssessStatus::Converts, "", 0},
  };
  for (const Expected& e : expected) {
    const AssessedObject* o = find(e.kind, e.name);
    ASSERT_NE(o, nullptr) << e.name;
    EXPECT_EQ(o->status, e.status) << e.name;
    // The status picks the list, so that a problem is compared with a problem even when the object
    // has changes noted as well.
    const auto& notes = o->status == AssessStatus::NeedsWork ? o->problems : o->changes;
    EXPECT_EQ(notes.empty() ? std::string() : notes.front(), e.first_note) << e.name;
    EXPECT_EQ(o->line, e.line) << e.name;
    // Both texts must be there, the source and the T-SQL tried for it. Indexes and events are left
    // out of this check.
    if (o->status == AssessStatus::NeedsWork && o->kind != AssessKind::Index && o->kind != AssessKind::Event) {
      EXPECT_FALSE(o->source_text.empty() || o->tsql.empty()) << e.name;
    }
  }
  // The statistics give every table's size; the source was only read.
  EXPECT_EQ(a.sizes.size(), 9u);
  for (const TableSize& s : a.sizes) EXPECT_GE(s.rows, 0) << s.table;
  EXPECT_FALSE(a.rate.measured);
  EXPECT_TRUE(std::filesystem::exists(out.html));
  EXPECT_TRUE(std::filesystem::exists(out.json));

  // The migration of both databases.
  std::string error;
  // The second source gets a target database and a connection of its own, because object_id and
  // the sys views answer for the database the connection is in.
  const std::string hr_target = scratch.create("hr", error);
  ASSERT_FALSE(hr_target.empty()) << error;
  DbConnection hr_connection;
  ASSERT_TRUE(hr_connection.open(testing::MssqlServer::connection_string(hr_target)).ok);
  // Empties the sink so that the lines collected below come from the two migrations and not from
  // the steps before them.
  sink.clear();
  EXPECT_EQ(migrate(database, &target, target_database), "FAILURE");  // what needs work fails it
  EXPECT_EQ(migrate(hr, &hr_connection, hr_target), "SUCCESS");
  const std::vector<std::string> said_lines = sink.texts();
  // Compares whole lines, so a reason worded differently by the assessment and the migration fails
  // the test. The lines of both migrations are in one list.
  auto migration_said = [&](const std::string& line) {
    return std::find(said_lines.begin(), said_lines.end(), line) != said_lines.end();
  };
  for (const AssessedObject& o : a.objects) {
    Connection& on_side = o.database == hr ? static_cast<Connection&>(hr_connection) : target;
    const std::string what = std::string(kind_name(o.kind)) + " " + o.table + "." + o.name;
    // Both halves matter: the migration must give the reason, and the target must not hold the
    // object, or the assessment would have been too strict.
    if (o.status == AssessStatus::NeedsWork) {
      EXPECT_TRUE(migration_said(migration_line(o))) << what << ": " << migration_line(o);
      if (o.kind != AssessKind::Event) EXPECT_FALSE(created(on_side, o)) << what;
      continue;
    }
    // An index can be left out and still count as WithChanges, such as ft_products_name, whose
    // change reads "Index [ft_products_name] on [products] skipped: ...". Looking for it on the
    // target would fail, so its line is looked for instead.
    const bool skipped_by_plan =
        o.kind == AssessKind::Index && !o.changes.empty() && o.changes.front().find("] skipped: ") != std::string::npos;
    // A trigger that runs in another of its table, timing and event is no object of its own.
    const bool runs_in_another =
        o.kind == AssessKind::Trigger && !o.changes.empty() && o.changes.front().starts_with("runs in trigger [");
    // What remains must exist on the target. When it does not, the failure lists the table's index
    // names as the catalog gives them, which shows whether named() missed a shortened one.
    if (skipped_by_plan)
      EXPECT_TRUE(migration_said(o.changes.front())) << what;
    else if (runs_in_another)
      EXPECT_TRUE(migration_said("TRIGGER [" + o.name + "] " + o.changes.front())) << what;
    else
      EXPECT_TRUE(created(on_side, o)) << what << "\n"
                                       << testing::list(testing::read_rows(
                                              on_side, "select name from sys.indexes where object_id = object_id(" +
                                                           mssql::object_literal(o.table) + ")"));
  }
}

TEST_F(LiveAssessment, ExactCountsAndAMeasuredRateLeaveNothingOnTheTarget) {
  // Each round adds 1000 rows shifted by i * 1000: ids 1 to 1000, then 1001 to 2000, up to 4001 to
  // 5000. The key never clashes and the exact count must be 5000.
  exec({"create table big (id int primary key, name varchar(40))"});
  for (int i = 0; i < 5; ++i)
    exec({"insert into big select seq + " + std::to_string(i * 1000) + ", concat('n', seq) from seq_1_to_1000"});
  AssessRequest request;
  request.databases = {database};
  // With a target the run can time a sample there. The table count after it proves that the sample
  // was removed.
  request.target = &target;
  request.options.exact_counts = true;
  const AssessOutcome out = run_assessment(messenger, &db, request);
  ASSERT_TRUE(out.ok) << out.error;
  ASSERT_EQ(out.assessment.sizes.size(), 1u);
  EXPECT_EQ(out.assessment.sizes[0].rows, 5000);
  EXPECT_TRUE(out.assessment.sizes[0].exact_rows);
  EXPECT_TRUE(out.assessment.rate.measured) << out.assessment.rate.how;
  EXPECT_GT(out.assessment.rate.bytes_per_second, 0);
  EXPECT_GT(out.assessment.estimated_seconds(), 0);
  // The sample table is gone, and nothing else was made.
  EXPECT_EQ(testing::list(on_target("select count(*) from sys.tables")), "0\n");
  // A missing database is said and fails the run; the others are still read.
  request.databases = {"k_no_such_database_here", database};
  // The same request is used again, now without a target; exact_counts stays set.
  request.target = nullptr;
  const AssessOutcome missing = run_assessment(messenger, &db, request);
  EXPECT_FALSE(missing.ok);
  ASSERT_EQ(missing.assessment.failures.size(), 1u);
  EXPECT_TRUE(
      missing.assessment.failures[0].starts_with("the database [k_no_such_database_here] could not be selected"))
      << missing.assessment.failures[0];
  // Only the database that was read is listed, though the request named two.
  EXPECT_EQ(missing.assessment.databases, std::vector<std::string>{database});

  // A stop ends it between objects: the page is still written, and says it covers a part.
  exec({"create table small (id int primary key)"});
  // The options hold a pointer to this cell, so it has to outlive the run that reads it.
  SchedulerStateCell stop{SchedulerState::Processing};
  request.databases = {database};
  request.report = dir / "stopped.html";
  request.options.state = &stop;
  // Asks for the stop at the first object reported. Of the two tables, big and small, just one
  // comes out as converting: the object in hand is finished and the next is not assessed.
  request.options.on_object = [&](std::string_view, std::string_view) { request_stop(stop); };
  const AssessOutcome stopped = run_assessment(messenger, &db, request);
  EXPECT_FALSE(stopped.ok);
  EXPECT_TRUE(stopped.assessment.stopped);
  EXPECT_EQ(stopped.assessment.count(AssessKind::Table, AssessStatus::Converts), 1);
  EXPECT_NE(testing::file_text(stopped.html).find("Stopped before the end"), std::string::npos);
  EXPECT_NE(testing::file_text(stopped.json).find("\"stopped\": true"), std::string::npos);
}

// The user's type map is the migration's own: a mapping the rows cannot take is needs work in the
// assessment, with the reason the migration refuses the table for; a lossless one converts.
TEST_F(LiveAssessment, ATypeMapTheRowsCannotTakeNeedsWorkWithTheMigrationsReason) {
  // 9223372036854775808 is 2^63, one more than the largest bigint, 9223372036854775807. The table
  // ids therefore cannot be mapped to bigint without loss, while fine, with the same column type
  // but only the value 1, can.
  exec({"create table ids (id bigint unsigned primary key)", "insert into ids values (1), (9223372036854775808)",
        "create table fine (id bigint unsigned primary key)", "insert into fine values (1)"});
  TypeMap map;
  std::string error;
  ASSERT_TRUE(map.add("bigint unsigned=bigint", 0, &error)) << error;
  AssessRequest request;
  request.databases = {database};
  request.report = dir / "typemap.html";
  request.options.type_map = map;
  const AssessOutcome out = run_assessment(messenger, &db, request);
  ASSERT_TRUE(out.ok) << out.error;
  // They point into the outcome's list. One is a table and the other a column, because values that
  // do not fit are a problem of the table, while a mapping that works is noted as a change on the
  // column.
  const AssessedObject *ids = nullptr, *fine_id = nullptr;
  for (const AssessedObject& o : out.assessment.objects) {
    if (o.kind == AssessKind::Table && o.name == "ids") ids = &o;
    if (o.kind == AssessKind::Column && o.table == "fine" && o.name == "id") fine_id = &o;
  }
  ASSERT_NE(ids, nullptr);
  ASSERT_NE(fine_id, nullptr);
  EXPECT_EQ(ids->status, AssessStatus::NeedsWork);
  ASSERT_FALSE(ids->problems.empty());
  EXPECT_NE(ids->problems.front().find("9223372036854775808"), std::string::npos) << ids->problems.front();
  EXPECT_NE(fine_id->status, AssessStatus::NeedsWork);
  ASSERT_FALSE(fine_id->changes.empty());
  EXPECT_NE(fine_id->changes.front().find("becomes bigint"), std::string::npos) << fine_id->changes.front();

  // The migration has to get the same map as the assessment, or it would use its default type and
  // have no reason to refuse the table.
  env.type_map = map;
  sink.clear();
  EXPECT_EQ(run_task(TaskKind::MigrateDatabase), "FAILURE");
  bool said = false;
  // Searches within each line, since the migration may put other text around the reason.
  for (const std::string& line : sink.texts()) said = said || line.find(ids->problems.front()) != std::string::npos;
  EXPECT_TRUE(said) << ids->problems.front();
  EXPECT_EQ(testing::list(on_target("select count(*) from sys.tables where name = 'ids'")), "0\n");
  // The task fails as a whole, yet the table whose rows fit is still created and filled.
  EXPECT_EQ(testing::list(on_target("select count(*) from fine")), "1\n");
}

}  // namespace
}  // namespace tabulon
