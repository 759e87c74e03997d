// Table definitions migrated from the real MariaDB onto the live target, live and through the
// script target (the script then run by FreeTDS's fisql, a client that reads it line by line as
// sqlcmd does), judged by the target's catalog and rows: column types and spelling, the identity
// and its next value, defaults, and every value against the source.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/script_target.h"
#include "support/live_fixture.h"
#include "sql/sql_text.h"

namespace tabulon {
namespace {

using testing::form;
using testing::list;
using testing::MssqlServer;
using testing::Rows;

// One table that shows every fault of the definitions: names in mixed case (with an index on
// one), an AUTO_INCREMENT whose next value lies above max + 1, a text column holding a zero date,
// a datetime before 1753, MariaDB's own types, char(0) and binary(0), and expression defaults
// with and without a T-SQL counterpart. Row 1 is NULL wherever it may be.
const char* const kCreate =
    "create table `Mixed` (`ID` int unsigned not null auto_increment primary key, "
    "`CamelName` varchar(20) not null default '0000-00-00', `Born` datetime, `Stamp` datetime(3), "
    "`Day` date default curdate(), `u` uuid default uuid(), `i4` inet4, `i6` inet6, `c0` char(0), "
    "`b0` binary(0), `zd` date not null default '0000-00-00', `later` datetime default (now() + interval 1 day), "
    "key `Camel_idx` (`CamelName`)) default charset=utf8mb4";
const char* const kRows =
    "insert into `Mixed` (`ID`, `CamelName`, `zd`) values (1, '0000-00-00', '2020-01-01'); "
    "insert into `Mixed` values (5, 'Text', '1000-01-01 00:00:00', '2024-02-03 04:05:06.789', '0001-01-01', "
    "'123e4567-e89b-12d3-a456-426655440000', '192.168.100.200', '2001:db8::ff00:42:8329', '', '', '1999-12-31', "
    "'9999-12-31 23:59:59'); "
    "insert into `Mixed` (`ID`, `CamelName`, `i6`, `zd`) values (7, 'x', '::ffff:255.255.255.255', '0000-00-00'); "
    "alter table `Mixed` auto_increment = 43";

// Each column: its SQL Server type as INFORMATION_SCHEMA.COLUMNS gives it, whether it allows NULL,
// and how each side shows its values so that equal values read equal ({} stands for the column).
struct Column {
  const char* name;
  const char* type;
  const char* nullable;
  const char* source_form;
  const char* target_form;
};

const std::vector<Column> kColumns = {
    {"ID", "bigint", "NO", "{}", "{}"},
    {"CamelName", "nvarchar(40)", "NO", "{}", "{}"},
    {"Born", "datetime2(0)", "YES", "date_format({}, '%Y-%m-%d %H:%i:%s')", "convert(varchar(19), {}, 120)"},
    {"Stamp", "datetime2(3)", "YES", "substr(date_format({}, '%Y-%m-%d %H:%i:%s.%f'), 1, 23)",
     "convert(varchar(23), {}, 121)"},
    {"Day", "date", "YES", "{}", "convert(varchar(10), {}, 23)"},
    {"u", "uniqueidentifier", "YES", "cast({} as char)", "lower(convert(varchar(36), {}))"},
    {"i4", "varchar(15)", "YES", "cast({} as char)", "{}"},
    {"i6", "varchar(39)", "YES", "cast({} as char)", "{}"},
    {"c0", "nvarchar(1)", "YES", "{}", "{}"},
    {"b0", "varbinary(1)", "YES", "length({})", "datalength({})"},
    // A zero date arrives as NULL, the column allowing it.
    {"zd", "date", "YES", "nullif(cast({} as char), '0000-00-00')", "convert(varchar(10), {}, 23)"},
    {"later", "datetime2(0)", "YES", "date_format({}, '%Y-%m-%d %H:%i:%s')", "convert(varchar(19), {}, 120)"},
};

std::string type_text(const std::vector<std::optional<std::string>>& c) {
  const std::string type = c[1].value_or("?");
  auto num = [](const std::optional<std::string>& v) { return v.value_or("?"); };
  if (type == "datetime2") return type + "(" + num(c[3]) + ")";
  if (type.find("char") != std::string::npos || type.find("binary") != std::string::npos)
    return type + "(" + (num(c[2]) == "-1" ? std::string("max") : num(c[2])) + ")";
  return type;
}

// Engine difference: names come back lower-cased from its sys catalog views (INFORMATION_SCHEMA
// gives the spelling); SQL Server gives them as created.
std::string catalog_name(const std::string& name) {
  return MssqlServer::is_engine() ? sql_text::ascii_lower(name) : name;
}

class LiveTableTranslation : public testing::LiveSourceAndTarget {
 protected:
  void make_source() {
    exec({kCreate,
          "create table `Fresh` (`Id` int unsigned not null auto_increment primary key, `v` int) "
          "auto_increment = 43"});
    // bigint unsigned's decimal(20,0) identity. Engine difference: it refuses identities of a
    // precision above 18, which SQL Server allows up to 38.
    if (!MssqlServer::is_engine())
      exec(
          {"create table `Wide` (`Id` bigint unsigned not null auto_increment primary key, `v` int) "
           "auto_increment = 18446744073709551000"});
    std::istringstream rows(kRows);
    for (std::string statement; std::getline(rows, statement, ';');) exec({statement});
  }

  // What arrived in `on` (a connection to the migrated database), against the source.
  void check_target(DbConnection& on) {
    auto target_rows = [&](const std::string& q) {
      std::string error;
      Rows r = testing::read_rows(on, q, &error);
      EXPECT_EQ(error, "") << q;
      return r;
    };
    // Types, NULL and the source's spelling of every name (the table's and the index's included).
    const Rows columns = target_rows(
        "select COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, DATETIME_PRECISION, IS_NULLABLE "
        "from INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = N'Mixed' order by ORDINAL_POSITION");
    ASSERT_EQ(columns.size(), kColumns.size());
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
      EXPECT_EQ(columns[i][0].value_or(""), kColumns[i].name);
      EXPECT_EQ(type_text(columns[i]), kColumns[i].type) << kColumns[i].name;
      EXPECT_EQ(columns[i][4].value_or(""), kColumns[i].nullable) << kColumns[i].name;
    }
    EXPECT_EQ(list(target_rows("select name from sys.tables where name = N'Mixed'")), catalog_name("Mixed\n"));
    EXPECT_EQ(list(target_rows("select c.name from sys.indexes i join sys.index_columns ic on ic.object_id = "
                               "i.object_id and ic.index_id = i.index_id join sys.columns c on c.object_id = "
                               "ic.object_id and c.column_id = ic.column_id where i.object_id = "
                               "object_id(N'Mixed') and i.is_primary_key = 0 and i.index_id > 0")),
              catalog_name("CamelName\n"));

    // Every value as the source holds it.
    for (const Column& c : kColumns) {
      EXPECT_EQ(list(target_rows("select " + form(c.target_form, "[" + std::string(c.name) + "]") +
                                 " from [Mixed] order by [ID]")),
                list(on_source("select " + form(c.source_form, "`" + std::string(c.name) + "`") +
                               " from `Mixed` order by `ID`")))
          << c.name;
    }

    // The identity continues where the source's AUTO_INCREMENT does. Engine difference: its
    // sys.identity_columns gives each identity column twice, hence the distinct.
    EXPECT_EQ(list(target_rows("select distinct c.name, cast(i.seed_value as varchar(20)), cast(i.increment_value as "
                               "varchar(20)) from sys.identity_columns i join sys.columns c on c.object_id = "
                               "i.object_id and c.column_id = i.column_id where i.object_id = object_id(N'Mixed')")),
              catalog_name("ID|43|1\n"));
    EXPECT_TRUE(on.run("insert into [Mixed] ([CamelName], [zd]) values (N'next', '2000-01-01')").ok);
    exec({"insert into `Mixed` (`CamelName`, `zd`) values ('next', '2000-01-01')"});
    // Engine difference: after explicit values below the seed in a new table its next value is
    // seed + 1 (an identity there is a sequence that the explicit values mark as used); SQL
    // Server's is the seed. The table without rows below shows the definition alone there.
    if (!MssqlServer::is_engine())
      EXPECT_EQ(list(target_rows("select [ID] from [Mixed] where [CamelName] = N'next'")),
                list(on_source("select `ID` from `Mixed` where `CamelName` = 'next'")));
    exec({"delete from `Mixed` where `CamelName` = 'next'"});
    EXPECT_TRUE(on.run("insert into [Fresh] ([v]) values (1)").ok);
    exec({"insert into `Fresh` (`v`) values (1)"});
    EXPECT_EQ(list(target_rows("select [Id] from [Fresh]")), list(on_source("select `Id` from `Fresh`")));
    EXPECT_EQ(list(target_rows("select [Id] from [Fresh]")), "43\n");
    exec({"delete from `Fresh`"});
    if (!MssqlServer::is_engine()) {
      EXPECT_TRUE(on.run("insert into [Wide] ([v]) values (1)").ok);
      EXPECT_EQ(list(target_rows("select [Id] from [Wide]")), "18446744073709551000\n");
    }

    // Defaults: the translated ones act as the source's, the one without a counterpart is gone.
    EXPECT_EQ(list(target_rows("select c.name from sys.default_constraints d join sys.columns c on c.object_id = "
                               "d.parent_object_id and c.column_id = d.parent_column_id where d.parent_object_id = "
                               "object_id(N'Mixed') and d.definition not like '%NULL%' order by c.column_id")),
              catalog_name("CamelName\nDay\nu\n"));
    EXPECT_TRUE(on.run("insert into [Mixed] ([zd]) values ('2000-01-02')").ok);
    EXPECT_EQ(list(target_rows("select [CamelName], case when [Day] = cast(sysdatetime() as date) then 'today' end, "
                               "case when [u] is not null then 'uuid' end, [later] from [Mixed] where [zd] = "
                               "'2000-01-02'")),
              "0000-00-00|today|uuid|NULL\n");
  }
};

TEST_F(LiveTableTranslation, DefinitionsArriveWithTypesIdentityDefaultsNamesAndValues) {
  make_source();
  ASSERT_EQ(run_task(TaskKind::MigrateDatabase), "SUCCESS") << ::testing::PrintToString(sink.texts());
  EXPECT_TRUE(
      said("Table [Mixed]: column [later] loses its default (current_timestamp + interval 1 day) (no T-SQL "
           "counterpart)"))
      << ::testing::PrintToString(sink.texts());
  check_target(target);
}

// The script target's file, run by fisql on the engine into an empty database.
TEST_F(LiveTableTranslation, ScriptRunByALineReadingClientGivesTheSameTable) {
  make_source();
  std::string error;
  const std::string script_db = scratch.create("script", error);
  ASSERT_FALSE(script_db.empty()) << error;
  const std::filesystem::path script = dir / "migration.sql";
  {
    ScriptTarget file(script);
    ASSERT_TRUE(file.is_open()) << file.error();
    ASSERT_EQ(run_into(&file, script_db), "SUCCESS") << ::testing::PrintToString(sink.texts());
    ASSERT_TRUE(file.close()) << file.error();
  }

  run_with_fisql(script, script_db);

  DbConnection migrated;
  const OpenOutcome o = migrated.open(MssqlServer::connection_string(script_db));
  ASSERT_TRUE(o.ok) << o.error;
  check_target(migrated);
  migrated.close();
}

}  // namespace
}  // namespace tabulon
