// Values that came out changed or lost on the way to SQL Server, migrated from the real MariaDB
// into the live target and into a script that fisql (a client reading its input line by line,
// as sqlcmd -i does) then runs on the live target, compared value by value with the source:
// bit values after NULLs across fetch blocks, dates under a day-month-year session, identity
// values and the identity's next value, and texts holding line breaks and other control
// characters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/script_target.h"
#include "support/live_fixture.h"
#include "transfer/data_transfer.h"
#include "migration/migration_runs.h"

namespace tabulon {
namespace {

using testing::file_text;
using testing::list;
using testing::MssqlServer;
using testing::read_rows;
using testing::Rows;

class LiveValues : public testing::LiveSourceAndTarget {
 protected:
  // A further fresh target database, for a script's run or another migration.
  std::string script_database(const std::string& suffix = "script") {
    std::string error;
    const std::string name = scratch.create(suffix, error);
    EXPECT_FALSE(name.empty()) << error;
    return name;
  }

  // Migrates every table of the source into a script file, as tabulon-cli --target-script does.
  std::filesystem::path migrate_into_script() {
    const auto path = dir / "target.sql";
    ScriptTarget script(path);
    EXPECT_TRUE(script.is_open()) << script.error();
    MigrationContext ctx = context();
    ctx.target = &script;
    MigrationTally tally;
    EXPECT_EQ(tables_run(ctx, database, tally), 0);
    EXPECT_EQ(tally.tables_failed + tally.keys_failed + tally.rows_failed, 0) << ::testing::PrintToString(sink.texts());
    EXPECT_TRUE(script.close()) << script.error();
    return path;
  }

  Rows on_database(const std::string& name, const std::string& query) {
    DbConnection conn;
    const OpenOutcome o = conn.open(MssqlServer::connection_string(name));
    EXPECT_TRUE(o.ok) << o.error;
    std::string error;
    Rows r = read_rows(conn, query, &error);
    EXPECT_EQ(error, "") << query;
    return r;
  }
};

// bit(1) values after NULLs, with a text column beside them and across several fetch blocks of
// 256 rows: the driver leaves a bound bit column's indicator unwritten for a value, and a reused
// indicator turned every later value into NULL. bit(n) arrives as binary(8), right-aligned.
TEST_F(LiveValues, BitValuesAfterNullsArriveInEveryBlockLiveAndThroughTheScript) {
  exec({"set session max_recursive_iterations = 10000", "create table flags (id int primary key, b bit(1), note text)",
        "insert into flags with recursive s(n) as (select 1 union all select n + 1 from s where n < 1100) "
        "select n, case when n <= 300 or n % 7 = 0 then null when n % 3 = 0 then b'0' else b'1' end, "
        "case when n <= 3 or n % 11 = 0 then null else concat('note ', n) end from s"});
  const Rows source = on_source("select id, b + 0, note from flags order by id");
  ASSERT_EQ(source.size(), 1100u);
  ASSERT_FALSE(source[400][1] == std::nullopt) << "the fixture has values after its NULLs";
  const std::string target_query = "select id, cast(cast(b as bigint) as varchar(20)), note from flags order by id";

  MigrationContext ctx = context();
  MigrationTally tally;
  ASSERT_EQ(tables_run(ctx, database, tally), 0);
  EXPECT_EQ(tally.rows, 1100);
  EXPECT_EQ(tally.rows_failed, 0);
  const Rows live = on_target(target_query);

  const std::string other = script_database();
  run_with_fisql(migrate_into_script(), other);
  const Rows scripted = on_database(other, target_query);

  for (const Rows* arrived : {&live, &scripted}) {
    ASSERT_EQ(arrived->size(), source.size());
    for (std::size_t i = 0; i < source.size(); ++i) ASSERT_EQ((*arrived)[i], source[i]) << "row " << i + 1;
  }
}

// Dates and times under a session that reads day-month-year: 2024-02-03 must stay 3 February and
// 2024-12-13 10:11:12 must not fail. Engine difference: it ignores SET LANGUAGE (@@language stays
// us_english) and reads 'yyyy-mm-dd hh:mm:ss' as year-month-day under every DATEFORMAT, so the
// swap itself shows only on SQL Server; the forms sent are pinned in ValueLiteral.
TEST_F(LiveValues, DatesAndTimesArriveUnchangedUnderADayMonthYearSession) {
  exec({"set session sql_mode = 'NO_ENGINE_SUBSTITUTION'",
        "create table happenings (id int primary key, d date, dt datetime, dt6 datetime(6), ts timestamp(3) null, "
        "tm time(3))",
        "insert into happenings values (1, null, null, null, null, null)",
        "insert into happenings values (2, '2024-02-03', '2024-12-13 10:11:12', '2024-02-03 04:05:06.123456', "
        "'2024-02-03 01:02:03.456', '10:11:12.345')",
        "insert into happenings values (3, '2024-12-13', '2024-02-03 00:00:00', '0999-12-13 23:59:59.000001', "
        "'2024-12-13 10:11:12.000', '00:00:00')",
        "insert into happenings values (4, '0999-01-02', '2024-01-12 12:00:00', '0001-01-01 00:00:00', null, "
        "'23:59:59.999')",
        "insert into happenings values (5, '0000-00-00', '0000-00-00 00:00:00', null, null, null)"});
  const Rows source = on_source(
      "select id, nullif(date_format(d, '%Y-%m-%d'), '0000-00-00'), "
      "nullif(date_format(dt, '%Y-%m-%d %H:%i:%s'), '0000-00-00 00:00:00'), "
      "date_format(dt6, '%Y-%m-%d %H:%i:%s.%f'), date_format(ts, '%Y-%m-%d %H:%i:%s.%f'), "
      "time_format(tm, '%H:%i:%s.%f') from happenings order by id");
  ASSERT_EQ(source.size(), 5u);
  const std::string target_query =
      "select id, convert(varchar(10), d, 23), convert(varchar(19), dt, 120), "
      "convert(varchar(19), dt6, 120) + '.' + right('00000' + cast(datepart(microsecond, dt6) as varchar(6)), 6), "
      "convert(varchar(19), ts, 120) + '.' + right('00000' + cast(datepart(microsecond, ts) as varchar(6)), 6), "
      "convert(varchar(8), tm, 108) + '.' + right('00000' + cast(datepart(microsecond, tm) as varchar(6)), 6) "
      "from happenings order by id";
  const std::vector<std::string> dmy = {"set language british", "set dateformat dmy"};
  // The session reads day-month-year: the other form of the same day shows it.
  const std::string probe = "select convert(varchar(10), cast('03/02/2024' as date), 23)";

  for (const std::string& s : dmy) ASSERT_TRUE(target.run(s).ok) << s;
  ASSERT_EQ(list(on_target(probe)), "2024-03-02\n");
  MigrationContext ctx = context();
  MigrationTally tally;
  ASSERT_EQ(tables_run(ctx, database, tally), 0);
  EXPECT_EQ(tally.rows, 5);
  EXPECT_EQ(tally.rows_failed, 0) << ::testing::PrintToString(sink.texts());
  const Rows live = on_target(target_query);

  const std::string other = script_database();
  run_with_fisql(migrate_into_script(), other, dmy);
  const Rows scripted = on_database(other, target_query);

  for (const Rows* arrived : {&live, &scripted}) EXPECT_EQ(list(*arrived), list(source));
}

// An AUTO_INCREMENT table keeps its key values (copied under SET IDENTITY_INSERT with a column
// list) and the target's next generated value follows the source's. A second identity table
// copied right after shows the first one's IDENTITY_INSERT went off: a session may have it on
// for one table at a time. The target tables are made here with their identity, so the copy is
// judged on its own.
TEST_F(LiveValues, IdentityValuesArriveAndTheNextGeneratedValueFollowsTheSource) {
  exec({"create table `Orders` (`Id` int auto_increment primary key, `Note` varchar(20))",
        "insert into `Orders` values (1, null), (2, 'b'), (5, 'e')",
        "create table `Lines` (`LineId` bigint auto_increment primary key, `Text` varchar(20))",
        "insert into `Lines` values (10, 'x'), (11, null)"});
  const std::vector<std::string> creates = {
      "create table [Orders] ([Id] int identity(1,1) primary key, [Note] nvarchar(20))",
      "create table [Lines] ([LineId] bigint identity(1,1) primary key, [Text] nvarchar(20))"};
  auto copy = [&](Connection& to) {
    for (const std::string& c : creates) ASSERT_TRUE(to.run(c).ok) << c;
    for (const char* table : {"Orders", "Lines"}) {
      TransferRequest request;
      request.database = database;
      request.table = table;
      request.data_cache = dir / "data_cache";
      const TransferResult r = transfer_data(messenger, &db, &to, request);
      EXPECT_TRUE(r.clean()) << table << ": " << r.first_failure;
      EXPECT_EQ(r.failed, 0) << table;
    }
  };
  // On a session of its own after the copy: rows without their key take the next values.
  auto next_values = [&](const std::string& on) {
    DbConnection conn;
    const OpenOutcome o = conn.open(MssqlServer::connection_string(on));
    EXPECT_TRUE(o.ok) << o.error;
    for (const char* insert :
         {"insert into [Orders] ([Note]) values (N'next')", "insert into [Lines] ([Text]) values (N'next')"})
      EXPECT_TRUE(conn.run(insert).ok) << insert;
    std::string error;
    const Rows r =
        read_rows(conn,
                  "select 'Orders', cast([Id] as varchar(20)) from [Orders] where [Note] = N'next' union all "
                  "select 'Lines', cast([LineId] as varchar(20)) from [Lines] where [Text] = N'next'",
                  &error);
    EXPECT_EQ(error, "");
    return list(r);
  };
  const std::string rows_query =
      "select 'Orders', cast([Id] as varchar(20)), [Note] from [Orders] union all "
      "select 'Lines', cast([LineId] as varchar(20)), [Text] from [Lines] order by 1 desc, 2";
  const std::string expected_rows = "Orders|1|NULL\nOrders|2|b\nOrders|5|e\nLines|10|x\nLines|11|NULL\n";

  copy(target);
  EXPECT_EQ(list(on_target(rows_query)), expected_rows);
  // Still on the copy's session: IDENTITY_INSERT went off, or a row without its key would fail.
  EXPECT_TRUE(target.run("insert into [Orders] ([Note]) values (N'same session')").ok);
  EXPECT_EQ(list(on_target("select cast([Id] as varchar(20)) from [Orders] where [Note] = N'same session'")), "6\n");
  EXPECT_EQ(next_values(target_database), "Orders|7\nLines|12\n");

  const auto path = dir / "identity.sql";
  {
    ScriptTarget script(path);
    ASSERT_TRUE(script.is_open()) << script.error();
    copy(script);
    ASSERT_TRUE(script.close()) << script.error();
  }
  const std::string text = file_text(path);
  EXPECT_NE(text.find("SET IDENTITY_INSERT [Orders] ON\nGO\ninsert into [Orders] ([Id],[Note]) values "),
            std::string::npos)
      << text;
  const std::string other = script_database();
  run_with_fisql(path, other);
  EXPECT_EQ(list(on_database(other, rows_query)), expected_rows);
  EXPECT_EQ(next_values(other), "Orders|6\nLines|12\n");

  // The whole table run, the identity made by the definition, live and through the script.
  const std::string full = script_database("full");
  DbConnection full_target;
  ASSERT_TRUE(full_target.open(MssqlServer::connection_string(full)).ok);
  MigrationContext ctx = context();
  ctx.target = &full_target;
  MigrationTally tally;
  ASSERT_EQ(tables_run(ctx, database, tally), 0);
  EXPECT_EQ(tally.tables_failed + tally.keys_failed + tally.rows_failed, 0) << ::testing::PrintToString(sink.texts());
  EXPECT_EQ(list(on_database(full, rows_query)), expected_rows);
  const std::string full_next = next_values(full);
  EXPECT_NE(full_next.find("Orders|"), std::string::npos) << "a row without its key goes in";
  const std::string script_full = script_database("fullscript");
  run_with_fisql(migrate_into_script(), script_full);
  EXPECT_EQ(list(on_database(script_full, rows_query)), expected_rows);
  const std::string script_next = next_values(script_full);
  EXPECT_EQ(script_next, full_next);
  // Engine difference: a fresh identity whose seed is the source's next value counts the seed as
  // used once values below it were inserted explicitly, so its next values are 7 and 13; SQL
  // Server generates the seed itself.
  if (!MssqlServer::is_engine()) EXPECT_EQ(full_next, "Orders|6\nLines|12\n");
}

// Texts holding line breaks and other control characters: fisql reads its input line by line
// and rewrote 'Line one\r\nLine two' as 'Line one\n\nLine two'. The literals carry them as
// NCHAR(n), or, for many lines, as one literal whose stand-ins REPLACE puts back; a value
// holding a line "GO" travels in one piece.
TEST_F(LiveValues, ControlCharactersInTextsArriveUnchangedLiveAndThroughALineReadingClient) {
  exec({"create table notes (id int primary key, body mediumtext, line varchar(100) character set latin1)",
        "insert into notes values (1, null, null)", "insert into notes values (2, 'Line one\\r\\nLine two', 'a\\rb')",
        "insert into notes values (3, '\\n', '\\r\\n\\r\\n')",
        "insert into notes values (4, concat('tab\\there', char(1), 'bell', char(7), char(31), 'end'), 'x\\nGO\\ny')",
        "insert into notes values (5, concat(repeat('ü', 4500), '\\r\\n', repeat('x', 10)), concat('it''s', "
        "char(13)))",
        "insert into notes values (6, '', 'plain')",
        // As many terms as lines would be more than a server parses.
        "insert into notes values (7, repeat('x😀\\r\\n', 30000), null)",
        "insert into notes values (8, concat(_utf8mb4 X'EE808A', repeat('a\\n', 100)), null)"});
  const std::string query = "select id, body, line from notes order by id";
  const std::string target_query = "select id, convert(nvarchar(max), body), line from notes order by id";
  const Rows source = on_source(query);
  ASSERT_EQ(source.size(), 8u);
  ASSERT_EQ(source[1][1], "Line one\r\nLine two");

  MigrationContext ctx = context();
  MigrationTally tally;
  ASSERT_EQ(tables_run(ctx, database, tally), 0);
  EXPECT_EQ(tally.rows, 8);
  EXPECT_EQ(tally.rows_failed, 0) << ::testing::PrintToString(sink.texts());
  const Rows live = on_target(target_query);

  const auto script = migrate_into_script();
  EXPECT_NE(file_text(script).find("N'Line one'+NCHAR(13)+NCHAR(10)+N'Line two'"), std::string::npos);
  const std::string other = script_database();
  run_with_fisql(script, other);
  const Rows scripted = on_database(other, target_query);

  // By id: a row lost does not hide how the others arrived.
  for (const Rows* arrived : {&live, &scripted}) {
    EXPECT_EQ(arrived->size(), source.size());
    for (const auto& row : source) {
      const auto same_id = [&](const auto& r) { return r[0] == row[0]; };
      const auto found = std::find_if(arrived->begin(), arrived->end(), same_id);
      if (found == arrived->end()) {
        ADD_FAILURE() << "row " << row[0].value_or("NULL") << " is missing";
      } else {
        EXPECT_EQ(*found, row) << "row " << row[0].value_or("NULL");
      }
    }
  }
}

}  // namespace
}  // namespace tabulon
