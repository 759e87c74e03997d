#include "dialects/mssql_dialect.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/collecting.h"
#include "support/recording_connection.h"
#include "task/messages.h"

namespace tabulon {
namespace {

using testing::Canned;
using testing::CollectingSink;
using testing::RecordingConnection;
using testing::rows_of;

struct StatementCase {
  const char* what;
  std::function<std::string()> build;
  std::string expected;
};

void PrintTo(const StatementCase& c, std::ostream* os) { *os << c.what; }

class MssqlStatement : public ::testing::TestWithParam<StatementCase> {};

TEST_P(MssqlStatement, IsByteExact) { EXPECT_EQ(GetParam().build(), GetParam().expected); }

const std::string kScriptQueryHead =
    " \t\tselect\tname 'Column_name', \t\ttype_name(user_type_id) 'Type', \t\tcase when "
    "type_name(user_type_id) in ('image','text','uniqueidentifier','ntext','bit') then ' ' \t\twhen "
    "type_name(user_type_id) in "
    "('date','smalldatetime','datetime','timestamp') then ' ' \t\twhen type_name(user_type_id) in "
    "('time','datetime2','datetimeoffset') then '('+convert(varchar,scale)+')' \t\twhen max_length=-1 then '(max)' "
    "\t\twhen type_name(user_type_id) in ('decimal','numeric') then "
    "'('+convert(varchar,precision)+','+convert(varchar,scale)+')' \t\twhen (type_name(user_type_id) in "
    "('int','bigint','tinyint','smallint','smallmoney','money','float','real')) and (is_identity=0) then "
    "' ' \t\twhen (type_name(user_type_id) in "
    "('int','bigint','tinyint','smallint','smallmoney','money','float','real')) and (is_identity=1) then "
    "\t\t\t(select top 1 'identity('+CONVERT(varchar,seed_value)+','+CONVERT(varchar,increment_value)+')' from "
    "sys.identity_columns where object_id = a.object_id and name=a.name) \t\twhen "
    "type_name(user_type_id) in ('nchar','nvarchar') then '('+CONVERT(varchar,max_length/2)+')' \t\telse "
    "'('+CONVERT(varchar,max_length)+')' end 'Length', \t\tcase when is_nullable = 0 then 'NOT NULL' "
    "else 'NULL' end 'Nullable', \t\tcase when default_object_id = 0 or type_name(user_type_id) = 'timestamp' then '' "
    "else (select case when is_system_named = 0 then 'constraint ['+replace(name,']',']]')+'] ' else '' end+"
    "'default '+definition from sys.default_constraints where object_id=default_object_id ) end 'Default', "
    "case when a.collation_name is null or a.collation_name = convert(sysname, databasepropertyex(db_name(), "
    "'Collation')) then '' else a.collation_name end 'Collation', (select case when c.is_persisted = 1 then 'P' else "
    "'V' end + c.definition from sys.computed_columns c where c.object_id = a.object_id and c.column_id = "
    "a.column_id) 'Computed' \tfrom "
    "sys.all_columns a \twhere a.object_id = object_id(";

INSTANTIATE_TEST_SUITE_P(
    Texts, MssqlStatement,
    ::testing::Values(
        StatementCase{"create database", [] { return mssql::create_database_statement("shop"); },
                      "create database \"shop\";"},
        StatementCase{"create database quote", [] { return mssql::create_database_statement("a\"b c"); },
                      "create database \"a\"\"b c\";"},
        StatementCase{"use master", [] { return mssql::use_master_statement(); }, "use master;"},
        StatementCase{"drop database", [] { return mssql::drop_database_statement("x\"y"); },
                      "drop database \"x\"\"y\";"},
        StatementCase{"drop table", [] { return mssql::drop_table_statement("order"); }, "drop table \"order\""},
        StatementCase{"drop table quote", [] { return mssql::drop_table_statement("a\"; drop table x; --"); },
                      "drop table \"a\"\"; drop table x; --\""},
        StatementCase{"drop view", [] { return mssql::drop_view_statement("my view"); }, "drop view \"my view\""},
        StatementCase{"rename", [] { return mssql::rename_statement("old", "new"); },
                      "sp_rename N'old', N'new', 'object'"},
        StatementCase{"rename quotes", [] { return mssql::rename_statement("o'l]d", "it's"); },
                      "sp_rename N'[o''l]]d]', N'it''s', 'object'"},
        StatementCase{"rename dotted", [] { return mssql::rename_statement("a.b", "c"); },
                      "sp_rename N'[a.b]', N'c', 'object'"},
        StatementCase{"script query", [] { return mssql::script_query("t"); },
                      kScriptQueryHead + "N'[t]') order by a.column_id"},
        StatementCase{"script query quote", [] { return mssql::script_query("O'Neil]s"); },
                      kScriptQueryHead + "N'[O''Neil]]s]') order by a.column_id"},
        StatementCase{"helptext", [] { return mssql::helptext_statement("v"); }, "sp_helptext N'[v]'"},
        StatementCase{"helptext quote", [] { return mssql::helptext_statement("it's]"); }, "sp_helptext N'[it''s]]]'"},
        StatementCase{"module definition quote", [] { return mssql::module_definition_query("it's]"); },
                      "select definition from sys.sql_modules where object_id = object_id(N'[it''s]]]')"},
        StatementCase{"bracketed", [] { return mssql::bracketed("a]b[c"); }, "[a]]b[c]"},
        StatementCase{"path name windows", [] { return mssql::database_name_from_path("C:\\data\\shop"); }, "shop"},
        StatementCase{"path name unix", [] { return mssql::database_name_from_path("/srv/a\\b/shop"); }, "shop"},
        StatementCase{"plain name", [] { return mssql::database_name_from_path("shop"); }, "shop"}));

class MssqlOperations : public ::testing::Test {
 protected:
  CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
  RecordingConnection target;
};

TEST_F(MssqlOperations, CreateDatabaseStripsAGivenPathAndTakesATypedNameAsItIs) {
  EXPECT_TRUE(mssql::create_database(messenger, &target, "C:\\data\\shop", true));
  EXPECT_TRUE(mssql::create_database(messenger, &target, "ignored", false, [] { return std::string("a/b"); }));
  EXPECT_FALSE(mssql::create_database(messenger, &target, "ignored", false, [] { return std::nullopt; }));
  EXPECT_EQ(target.statements, (std::vector<std::string>{"create database \"shop\";", "create database \"a/b\";"}));
  EXPECT_TRUE(sink.texts().empty());  // without reporting
}

TEST_F(MssqlOperations, DropDatabaseClearsTheCatalogEvenWhenTheDropFails) {
  target.on("drop database", Canned{false, false, "in use", {}, {}, false});
  bool cleared = false;
  EXPECT_FALSE(mssql::drop_database(messenger, &target, "shop", [&] { cleared = true; }));
  EXPECT_TRUE(cleared);
  EXPECT_EQ(target.statements, (std::vector<std::string>{"use master;", "drop database \"shop\";"}));
  EXPECT_TRUE(sink.texts().empty());
}

TEST_F(MssqlOperations, RenameReportsAndWithoutConnectionShowsTheSystemErrorLine) {
  target.on("sp_rename", Canned{false, false, "no such object", {}, {}, false});
  EXPECT_FALSE(mssql::rename_object(messenger, &target, "a", "b"));
  EXPECT_EQ(sink.texts(), (std::vector<std::string>{"no such object"}));
  EXPECT_EQ(sink.lines().back().text_colour, kOrange);
  sink.clear();
  EXPECT_FALSE(mssql::rename_object(messenger, nullptr, "a", "b"));
  ASSERT_EQ(sink.texts().size(), 1u);
  EXPECT_TRUE(sink.texts()[0].starts_with("No Connection! \r\n failed with error code:"));
  EXPECT_TRUE(mssql::drop_table(messenger, &target, "t"));
  EXPECT_FALSE(mssql::drop_view(messenger, nullptr, "v"));
  EXPECT_EQ(sink.texts().back(), "No Connection!");
}

TEST_F(MssqlOperations, CreateTableScriptJoinsTheColumnLines) {
  target.on("sys.all_columns", rows_of({{"id", "int", "identity(1,1)", "NOT NULL", ""},
                                        {"n", "nvarchar", "(20)", "NULL", ""},
                                        {"order", "decimal", "(10,2)", "NULL", "default ((0))"}}));
  const QueryResult r = mssql::create_table_script(messenger, &target, "t");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text,
            "create table [t](\n[id] int identity(1,1) NOT NULL  ,\n[n] nvarchar (20) NULL  ,\n"
            "[order] decimal (10,2) NULL default ((0)) )\n");
  EXPECT_TRUE(sink.texts().empty());
}

TEST_F(MssqlOperations, CreateTableScriptShowsNullValuesAndLeavesThemOut) {
  target.on("sys.all_columns", rows_of({{"id", "int", " ", "NOT NULL", std::nullopt}}));
  const QueryResult r = mssql::create_table_script(messenger, &target, "a]b");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "create table [a]]b](\n[id] int   NOT NULL )\n");
  EXPECT_EQ(sink.texts(), (std::vector<std::string>{"HAS (NULL)!!!"}));
}

TEST_F(MssqlOperations, ViewDefinitionLeavesOutCommentRows) {
  target.on(
      "sp_helptext",
      rows_of({{"-- made by hand\r\n"}, {"CREATE VIEW v AS\r\n"}, {"SELECT 1 -- one\r\n"}, {std::nullopt}, {"--x"}}));
  const QueryResult r = mssql::view_definition_text(messenger, &target, "v");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "CREATE VIEW v AS\r\nSELECT 1 -- one\r\n");
  EXPECT_EQ(sink.texts(), (std::vector<std::string>{"HAS Unexpect Info!!!"}));
  EXPECT_EQ(target.statements, (std::vector<std::string>{"sp_helptext N'[v]'"}));
}

// Where sp_helptext is refused, the catalog's text comes back cut and filtered as its rows are.
TEST_F(MssqlOperations, ViewDefinitionFallsBackToTheCatalogWhereSpHelptextIsRefused) {
  target.on("sp_helptext", Canned{false, false, "'sp_helptext' is not currently supported", {}, {}, false});
  target.on("sys.sql_modules",
            rows_of({{"-- made by hand\r\nCREATE VIEW [it's]]] AS\r\n--x\r\nSELECT '--' AS a -- one\r\nFROM t"}}));
  const QueryResult r = mssql::view_definition_text(messenger, &target, "it's]");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "CREATE VIEW [it's]]] AS\r\nSELECT '--' AS a -- one\r\nFROM t");
  EXPECT_EQ(target.statements, (std::vector<std::string>{
                                   "sp_helptext N'[it''s]]]'",
                                   "select definition from sys.sql_modules where object_id = object_id(N'[it''s]]]')",
                               }));
  EXPECT_TRUE(sink.texts().empty());
}

TEST_F(MssqlOperations, ViewDefinitionWithoutACatalogTextKeepsTheFirstFailure) {
  target.on("sp_helptext", Canned{false, false, "not supported", {}, {}, false});
  for (const Canned& module :
       {rows_of({}), rows_of({{std::nullopt}}), Canned{false, false, "no access", {}, {}, false}}) {
    target.on("sys.sql_modules", module);
    const QueryResult r = mssql::view_definition_text(messenger, &target, "v");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "not supported");
  }
}

struct FailureCase {
  const char* what;
  bool connected;
  Canned answer;
  std::string text;
  std::vector<std::string> shown;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class MssqlQueryFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MssqlQueryFailure, IsToldApartFromAResult) {
  const FailureCase& c = GetParam();
  for (int which = 0; which < 2; ++which) {
    CollectingSink sink;
    Messenger messenger{&sink, {}, testing::fixed_time};
    RecordingConnection target;
    target.open = c.connected;
    target.fallback = c.answer;
    const QueryResult r = which == 0 ? mssql::create_table_script(messenger, &target, "t")
                                     : mssql::view_definition_text(messenger, &target, "v");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.text);
    auto shown = sink.texts();
    for (auto& s : shown) s = s.substr(0, s.find(" \r\n"));
    EXPECT_EQ(shown, c.shown);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MssqlQueryFailure,
    ::testing::Values(
        FailureCase{"not connected", false, Canned{}, "No Connection!", {"No Connection!"}},
        FailureCase{
            "rejected", true, Canned{false, false, "Invalid object name", {}, {}, false}, "Invalid object name", {}},
        FailureCase{"no rowset",
                    true,
                    Canned{true, true, {}, {}, {}, false},
                    "RESULT: The operation completed SUCCESSFULLY",
                    {"RESULT: The operation completed SUCCESSFULLY"}},
        FailureCase{"columns unreadable", true, Canned{true, false, "bad columns", {}, {}, true}, "bad columns", {}}));

}  // namespace
}  // namespace tabulon
