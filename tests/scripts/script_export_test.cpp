/*
 * Checks the files that a backup of tables, rows and views leaves on disk, byte for byte, with
 * canned query answers in place of a server. The shared fixture offers one database with one
 * table; a test replaces a listing or an answer, runs a backup function, and then looks at the
 * files, the messages, the recorded failures and the current directory. The calls for a whole
 * database pick their directory from the context's backup settings and move the current directory
 * there, whereas the calls for a single table or view write below the current directory, so it has
 * to be set first. Parameterised tests cover the directory names, the text of view files and the
 * form of dates.
 */
#include "scripts/script_export.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "script_fixture.h"
#include "scripts/backup_directories.h"
#include "scripts/data_line.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using testing::Canned;
using testing::rows_of;

// A table with every kind of value: NULL, quotes, line breaks, binary with leading and
// trailing zeros, an empty binary value, non-ASCII text.
Canned people_rows() {
  Canned c;
  c.columns = {{"id", TypeCategory::Other, 4},
               {"name", TypeCategory::TextLike, -9},
               {"note", TypeCategory::TextLike, -9},
               {"photo", TypeCategory::Binary, -3}};
  c.rows = {{"1", "O'Neil", std::nullopt, "00FF00"},
            {"2", "a\r\nb", "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC", ""},
            {"3", "", "line\nbreak", std::nullopt}};
  return c;
}

// The rows of people_rows() as they must stand in the file. Line breaks inside a value are spelled
// as NCHAR calls, so each insert stays on one line of the file; NULL, N'' and the bare 0x keep a
// missing value, an empty text and an empty binary apart.
const std::string kPeopleData =
    "insert into [people] values (N'1',N'O''Neil',NULL,0x00FF00);\r\n"
    "insert into [people] values (N'2',N'a'+NCHAR(13)+NCHAR(10)+N'b',N'Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC',0x);\r\n"
    "insert into [people] values (N'3',N'',N'line'+NCHAR(10)+N'break',NULL);\r\n";

// The parts of a column are joined by single blanks even when one is empty. The empty default of
// id therefore leaves two blanks between NOT NULL and the comma.
const std::string kPeopleTable =
    "create table [people](\r\n[id] int identity(1,1) NOT NULL  ,\r\n[name] nvarchar (20) NULL  )\r\n";

// Holds one database, shop, with the table people and a chosen backup root. A test that gives an
// answer again under the same query text replaces the one set here.
class ExportTest : public testing::ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    root = temp / "root";
    fs::create_directory(root);
    context.backup_directory = root;
    context.backup_directory_chosen = true;
    target.table_listing = {true, {{"shop", "dbo", "people", "TABLE"}}, {}};
    target.on("select * from [people]", people_rows());
    // One row for each column: name, type, the length or identity part, nullability and default.
    // The key is a fragment of the query, not its whole text.
    target.on("object_id(N'[people]')",
              rows_of({{"id", "int", "identity(1,1)", "NOT NULL", ""}, {"name", "nvarchar", "(20)", "NULL", ""}}));
  }
  fs::path root;
};

TEST_F(ExportTest, WritesTheTableAndDataFilesByteExactIntoTheDatabaseDirectory) {
  // The database is named by a path, and its last part alone becomes the directory, while the
  // message shows the name in full.
  EXPECT_EQ(backup_tables(context, "C:\\data\\shop"), 0);
  EXPECT_EQ(file_bytes(root / "shop" / "TABLES" / "people.tbl"), kPeopleTable);
  EXPECT_EQ(file_bytes(root / "shop" / "DATA" / "people.data"), kPeopleData);
  EXPECT_EQ(context.current_directory, root / "shop");
  EXPECT_TRUE(shown("Backup Tables of database [C:\\data\\shop]"));
  EXPECT_TRUE(shown("[people]       3 records backuped!!!"));
  EXPECT_FALSE(context.failures.any()) << context.failures.first;
  ASSERT_EQ(context.objects.size(), 1u);
  EXPECT_EQ(context.objects[0].name, "people");
  EXPECT_EQ(context.objects[0].rows, 3);
  EXPECT_TRUE(context.objects[0].done);
}

TEST_F(ExportTest, WritesUnderTheProgramDirectoryWhenNoBackupDirectoryWasChosen) {
  // The backup directory is still set to root; the flag by itself makes the run ignore it.
  context.backup_directory_chosen = false;
  EXPECT_EQ(backup_tables(context, "shop"), 0);
  EXPECT_EQ(file_bytes(context.program_directory / "backup" / "shop" / "DATA" / "people.data"), kPeopleData);
  EXPECT_EQ(context.current_directory, context.program_directory / "backup" / "shop");
}

struct DirectoryNameCase {
  const char* database;
  const char* directory;
};

class DatabaseDirectoryName : public ::testing::TestWithParam<DirectoryNameCase> {};

TEST_P(DatabaseDirectoryName, KeepsOnlyTheLastPart) {
  EXPECT_EQ(database_directory_name(GetParam().database), GetParam().directory);
}

// Both kinds of slash separate parts, even when mixed, so a\b/c gives c. A colon does not: C:shop
// holds no slash and comes back whole.
INSTANTIATE_TEST_SUITE_P(Names, DatabaseDirectoryName,
                         ::testing::Values(DirectoryNameCase{"C:\\data\\shop", "shop"},
                                           DirectoryNameCase{"shop", "shop"}, DirectoryNameCase{"d:/x/y", "y"},
                                           DirectoryNameCase{"a\\b/c", "c"}, DirectoryNameCase{"C:shop", "C:shop"}));

// A plain file where the layout needs a directory is never written into nor removed; what
// would go there is skipped with the character-set report.
struct BlockedCase {
  const char* blocked;  // relative to the backup root
  // The run gives -1 when the database directory itself cannot be made, and 0 when just one of the
  // directories inside it is blocked.
  int run_result;
  bool table_file_written;
  bool data_file_written;
};

// ExportTest already brings gtest's Test base, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class BlockedLayout : public ExportTest, public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(BlockedLayout, SkipsWhatWouldGoThere) {
  const BlockedCase& c = GetParam();
  fs::create_directories((root / c.blocked).parent_path());
  // The known content shows afterwards that the blocking file was neither overwritten nor replaced
  // by a directory.
  write_bytes(root / c.blocked, "keep");
  EXPECT_EQ(backup_tables(context, "shop"), c.run_result);
  EXPECT_EQ(file_bytes(root / c.blocked), "keep");
  EXPECT_TRUE(fs::is_regular_file(root / c.blocked));
  EXPECT_TRUE(shown("Perhaps CHARACTER SET not correct!\nPlease change and try again."));
  EXPECT_EQ(fs::exists(root / "shop" / "TABLES" / "people.tbl"), c.table_file_written);
  EXPECT_EQ(fs::exists(root / "shop" / "DATA" / "people.data"), c.data_file_written);
  EXPECT_TRUE(context.failures.any());
}

// A blocked TABLES directory costs the data file too, although DATA itself is free. A blocked DATA
// directory comes into play later, when the table definition is already written.
INSTANTIATE_TEST_SUITE_P(Files, BlockedLayout,
                         ::testing::Values(BlockedCase{"shop", -1, false, false},
                                           BlockedCase{"shop/TABLES", 0, false, false},
                                           BlockedCase{"shop/DATA", 0, true, false}));

TEST_F(ExportTest, ADataFileThatCannotBeCreatedIsReportedAndTheRunGoesOn) {
  target.table_listing = {true, {{"shop", "dbo", "people", "TABLE"}, {"shop", "dbo", "orders", "TABLE"}}, {}};
  target.on("select * from [orders]", rows_of({{"7"}}));
  target.on("object_id(N'[orders]')", rows_of({{"id", "int", " ", "NULL", ""}}));
  // A directory with the file's own name makes opening the file fail while its surroundings stay
  // usable, so people loses its data file but keeps its definition, and orders is written in full.
  fs::create_directories(root / "shop" / "DATA" / "people.data");  // a directory in the file's place
  EXPECT_EQ(backup_tables(context, "shop"), 0);
  EXPECT_EQ(file_bytes(root / "shop" / "TABLES" / "people.tbl"), kPeopleTable);
  EXPECT_TRUE(fs::is_directory(root / "shop" / "DATA" / "people.data"));
  EXPECT_EQ(file_bytes(root / "shop" / "DATA" / "orders.data"), "insert into [orders] values (N'7');\r\n");
  EXPECT_TRUE(shown("Perhaps CHARACTER SET not correct!\nPlease change and try again."));
  EXPECT_EQ(context.failures.objects, 1);
}

TEST_F(ExportTest, TablesWithBlanksAreExportedUnderTheirOwnName) {
  // The second entry is a view inside the table listing. The run must pass over it, which the
  // missing v.tbl shows at the end.
  target.table_listing = {true, {{"shop", "dbo", "my table", "TABLE"}, {"shop", "dbo", "v", "VIEW"}}, {}};
  target.on("select * from [my table]", rows_of({{"1", "x"}}));
  target.on("object_id(N'[my table]')", rows_of({{"a", "int", " ", "NULL", ""}}));
  EXPECT_EQ(backup_tables(context, "shop"), 0);
  EXPECT_EQ(file_bytes(root / "shop" / "TABLES" / "my table.tbl"), "create table [my table](\r\n[a] int   NULL  )\r\n");
  EXPECT_EQ(file_bytes(root / "shop" / "DATA" / "my table.data"), "insert into [my table] values (N'1',N'x');\r\n");
  EXPECT_FALSE(fs::exists(root / "shop" / "TABLES" / "v.tbl"));
}

TEST_F(ExportTest, ATableWithoutRowsGivesAnEmptyDataFile) {
  Canned none = rows_of({});
  // The query succeeds but returns no rows. The file is then still created, with no bytes in it,
  // whereas a failed query leaves no file at all.
  none.rows.clear();
  target.on("select * from [people]", none);
  EXPECT_EQ(backup_tables(context, "shop"), 0);
  EXPECT_EQ(file_bytes(root / "shop" / "DATA" / "people.data"), "");
  EXPECT_TRUE(shown("[people]       0 records backuped!!!"));
}

TEST_F(ExportTest, ANameHoldingASlashNeverLeadsAFileOutOfTheLayout) {
  // Seen from shop/TABLES or shop/DATA, the two steps up would end in root, so evil.tbl would land
  // beside the shop directory. The checks cover that place and the one a single step up.
  target.table_listing = {true, {{"shop", "dbo", "../../evil", "TABLE"}}, {}};
  target.on("select * from [../../evil]", rows_of({{"1"}}));
  EXPECT_EQ(backup_tables(context, "shop"), 0);
  EXPECT_TRUE(shown("Perhaps CHARACTER SET not correct!\nPlease change and try again."));
  EXPECT_FALSE(fs::exists(root / "evil.tbl"));
  EXPECT_FALSE(fs::exists(root / "shop" / "evil.tbl"));
  EXPECT_FALSE(fs::exists(root / "evil.data"));
  EXPECT_FALSE(fs::exists(root / "shop" / "evil.data"));
  EXPECT_EQ(context.current_directory, root / "shop");
}

// A failure text of the script query is reported, never stored as a definition; the rows are
// still backed up.
TEST_F(ExportTest, AScriptFailureTextIsNotWrittenAsADefinition) {
  Canned failing;
  failing.ok = false;
  failing.error = "Invalid object name 'people'.";
  target.on("object_id(N'[people]')", failing);
  context.current_directory = root;
  // The result -2 means that a part of the table failed, not that nothing was written: the data
  // file is still complete.
  EXPECT_EQ(backup_table(context, "shop", "people"), -2);
  EXPECT_FALSE(fs::exists(root / "TABLES" / "people.tbl"));
  EXPECT_EQ(file_bytes(root / "DATA" / "people.data"), kPeopleData);
  EXPECT_TRUE(shown("Create script of table [people] not obtainable: Invalid object name 'people'."));
  // The failure record keeps the server's text alone, without the sentence that the message puts
  // in front of it.
  EXPECT_EQ(context.failures.first, "Invalid object name 'people'.");
  EXPECT_EQ(context.current_directory, root);
}

TEST_F(ExportTest, AScriptWithoutColumnsIsNotWrittenAsADefinition) {
  // Here the query succeeds and returns nothing, so there is no server error to pass on and the
  // export supplies its own reason. The result is the same -2 as for a failed query.
  target.on("object_id(N'[people]')", testing::rows_of({}));
  context.current_directory = root;
  EXPECT_EQ(backup_table(context, "shop", "people"), -2);
  EXPECT_FALSE(fs::exists(root / "TABLES" / "people.tbl"));
  EXPECT_TRUE(shown("Create script of table [people] not obtainable: the table has no columns"));
}

TEST_F(ExportTest, ADataQueryFailureWritesNoDataFileAndIsReported) {
  Canned failing;
  failing.ok = false;
  failing.error = "Permission denied";
  target.on("select * from [people]", failing);
  context.current_directory = root;
  EXPECT_EQ(backup_table(context, "shop", "people"), -2);
  EXPECT_EQ(file_bytes(root / "TABLES" / "people.tbl"), kPeopleTable);
  // No file may be left behind, because an empty one would look like the backup of a table without
  // rows.
  EXPECT_FALSE(fs::exists(root / "DATA" / "people.data"));
  EXPECT_TRUE(shown("Data backup of [people] failed: Permission denied"));
  ASSERT_EQ(context.objects.size(), 1u);
  // The object's record must agree with the files: not done, no rows counted, and the server's
  // text as the reason.
  EXPECT_FALSE(context.objects[0].done);
  EXPECT_EQ(context.objects[0].rows, 0);
  EXPECT_EQ(context.objects[0].failure, "Permission denied");
}

TEST_F(ExportTest, OneTableIsBackedUpUnderTheCurrentDirectoryWhichStaysWhereItWas) {
  const fs::path chosen = temp / "chosen";
  fs::create_directory(chosen);
  context.current_directory = chosen;
  // A single table gives 1 on success, unlike a whole run, which gives 0. It makes TABLES and DATA
  // directly below the current directory, with no database directory between.
  EXPECT_EQ(backup_table(context, "shop", "people"), 1);
  EXPECT_EQ(file_bytes(chosen / "TABLES" / "people.tbl"), kPeopleTable);
  EXPECT_EQ(file_bytes(chosen / "DATA" / "people.data"), kPeopleData);
  EXPECT_EQ(context.current_directory, chosen);
  // The table script, the data columns, the rows, and the catalog probe a target without rows
  // answers with nothing.
  EXPECT_EQ(target.statements.size(), 4u);
}

// Stored identity values go in only from an insert that names its columns, and a rowversion
// column takes no value at all: such a table's lines name the columns but the rowversion one.
TEST_F(ExportTest, ATableWithIdentityOrRowversionNamesItsColumnsInEveryLine) {
  // Each row is a column name, its identity flag and its type. A NULL flag, as for the third
  // column, counts as not an identity. The id column is enough to call for a column list, and ver
  // must be missing from it.
  target.on("'IsIdentity'), DATA_TYPE",
            rows_of({{"id", "1", "int"}, {"ver", "0", "timestamp"}, {"na]me", std::nullopt, "nvarchar"}}));
  Canned selected;
  selected.columns = {{"id", TypeCategory::Other, 4}, {"na]me", TypeCategory::TextLike, -9}};
  selected.rows = {{"5", std::nullopt}, {"9", "x"}};
  // The export selects the same columns it names in the insert, in the same order, so that names
  // and values line up. A closing bracket inside a name is doubled: na]me becomes [na]]me].
  target.on("select [id],[na]]me] from [people]", selected);
  context.current_directory = root;
  EXPECT_EQ(backup_table(context, "shop", "people"), 1);
  const std::string lines =
      "insert into [people] ([id],[na]]me]) values (N'5',NULL);\r\n"
      "insert into [people] ([id],[na]]me]) values (N'9',N'x');\r\n";
  EXPECT_EQ(file_bytes(root / "DATA" / "people.data"), lines);
  // The import's own check of a line has to accept the form with a column list, or such a backup
  // could not be read back. The line ends in a bare line feed here, not in the file's CR LF.
  EXPECT_TRUE(data_line_passes("insert into [people] ([id],[na]]me]) values (N'5',NULL);\n", "people"));
  // The table script is asked for first and the columns second, hence index 1.
  EXPECT_EQ(target.statements[1], data_columns_query("people"));
  // The name is quoted in two ways. For object_id it is put in brackets first and its quote
  // doubled after that, so it's] becomes [it''s]]]; the comparison with TABLE_NAME takes the bare
  // name and doubles just the quote.
  EXPECT_EQ(data_columns_query("it's]"),
            "select COLUMN_NAME, COLUMNPROPERTY(object_id(N'[it''s]]]'), COLUMN_NAME, 'IsIdentity'), DATA_TYPE, "
            "COLUMNPROPERTY(object_id(N'[it''s]]]'), COLUMN_NAME, 'IsComputed') from "
            "INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = N'it''s]' and TABLE_SCHEMA = schema_name() "
            "order by ORDINAL_POSITION");
  // A computed column (a source's generated one) is left out of the lines as well.
  target.on("'IsIdentity'), DATA_TYPE",
            rows_of({{"id", "0", "int", "0"}, {"total", "0", "int", "1"}, {"na]me", "0", "nvarchar", "0"}}));
  // No column is an identity or a rowversion this time. The computed column total is reason enough
  // to name the others, which gives the same select and so the same lines as before.
  EXPECT_EQ(backup_table(context, "shop", "people"), 1);
  // The file is written anew by each backup; rows added to the earlier ones would show up here
  // twice.
  EXPECT_EQ(file_bytes(root / "DATA" / "people.data"), lines);
  // A table with neither keeps the plain lines.
  target.on("'IsIdentity'), DATA_TYPE", rows_of({{"id", "0", "int"}, {"name", "0", "nvarchar"}}));
  EXPECT_EQ(backup_table(context, "shop", "people"), 1);
  EXPECT_EQ(file_bytes(root / "DATA" / "people.data"), kPeopleData);
}

TEST_F(ExportTest, AStopEndsTheDataFileAfterItsLastWrittenLineAndTheRunAfterTheTable) {
  target.table_listing = {true, {{"shop", "dbo", "people", "TABLE"}, {"shop", "dbo", "orders", "TABLE"}}, {}};
  // The stop is asked for from the very start, yet one line is written, because the request is
  // looked at after a line and not before it. The table is then closed with its count of 1, and
  // the run ends before orders is begun.
  context.stop_requested = [] { return true; };
  EXPECT_EQ(backup_tables(context, "shop"), 0);
  EXPECT_EQ(file_bytes(root / "shop" / "DATA" / "people.data"),
            "insert into [people] values (N'1',N'O''Neil',NULL,0x00FF00);\r\n");
  EXPECT_TRUE(shown("Data Backup Terminaled!"));
  EXPECT_TRUE(shown("[people]       1 records backuped!!!"));
  EXPECT_TRUE(shown("Tables Backup Terminaled!"));
  EXPECT_FALSE(fs::exists(root / "shop" / "TABLES" / "orders.tbl"));
}

TEST_F(ExportTest, AnUnreadableTableListIsShownInAMessageBox) {
  target.table_listing = {false, {}, "Login timeout expired"};
  EXPECT_EQ(backup_tables(context, "shop"), -1);
  // A table list that cannot be read goes to the prompt, whereas a view list that cannot be read
  // goes to the messages and leaves the prompt unused.
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0], "Open tables Error: Login timeout expired");
}

TEST_F(ExportTest, AnUnreadableViewListIsReported) {
  target.view_listing = {false, {}, "Login timeout expired"};
  EXPECT_EQ(backup_views(context, "shop"), -1);
  EXPECT_TRUE(shown("Open views Error: Login timeout expired"));
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(ExportTest, BacksUpTheUsersViewsOnly) {
  // Views in the schemas sys and INFORMATION_SCHEMA belong to the server and are left out. Their
  // definitions are not even asked for, as the single recorded statement shows.
  target.view_listing = {true,
                         {{"shop", "dbo", "v", "VIEW"},
                          {"shop", "sys", "objects", "VIEW"},
                          {"shop", "INFORMATION_SCHEMA", "TABLES", "VIEW"}},
                         {}};
  target.on("sp_helptext N'[v]'",
            rows_of({{"-- made by hand\r\n"}, {"CREATE VIEW V AS SELECT 'AbC' AS X, [It's] FROM T\r\n"}}));
  EXPECT_EQ(backup_views(context, "shop"), 0);
  // The comment before CREATE is dropped, and everything but the literal 'AbC' is put in lower
  // case. The quote in [It's] opens no literal, because it stands inside brackets. The line feed
  // of the server's CR LF is written as CR LF, giving two CRs in a row, and the line feed added at
  // the end becomes the last CR LF.
  EXPECT_EQ(file_bytes(root / "shop" / "VIEWS" / "v.vw"),
            "create view v as select 'AbC' as x, [it's] from t\r\r\n\r\n");
  EXPECT_FALSE(fs::exists(root / "shop" / "VIEWS" / "objects.vw"));
  EXPECT_FALSE(fs::exists(root / "shop" / "VIEWS" / "TABLES.vw"));
  EXPECT_EQ(target.statements, std::vector<std::string>{"sp_helptext N'[v]'"});
  EXPECT_TRUE(shown("Backup Views of database [shop]"));
  EXPECT_TRUE(shown("Bakcup View [shop].[v]"));
  EXPECT_TRUE(shown("RESULT: The operation completed SUCCESSFULLY"));
  EXPECT_EQ(context.current_directory, root / "shop");
}

TEST_F(ExportTest, ADatabaseWithoutViewsIsReported) {
  // Having no views is not a failure: the run gives 0 and the database directory is made all the
  // same.
  EXPECT_EQ(backup_views(context, "shop"), 0);
  EXPECT_TRUE(shown("No View in database [shop]"));
  EXPECT_TRUE(fs::is_directory(root / "shop"));
}

TEST_F(ExportTest, AViewDefinitionFailureTextIsNotWritten) {
  Canned failing;
  failing.ok = false;
  failing.error = "There is no text for object 'v'.";
  target.on("sp_helptext", failing);
  context.current_directory = root;
  // As with a table, -2 reports the failure, and the server's text must not end up in a file that
  // would later be imported as a definition.
  EXPECT_EQ(backup_view(context, "shop", "v"), -2);
  EXPECT_FALSE(fs::exists(root / "VIEWS" / "v.vw"));
  EXPECT_TRUE(shown("Definition of view [v] not obtainable: There is no text for object 'v'."));
  EXPECT_EQ(context.current_directory, root);
}

TEST_F(ExportTest, AnEmptyViewDefinitionIsNotWritten) {
  // The text holds no CREATE, so nothing is left once the comment before it is dropped. This
  // counts as a missing definition even though the query succeeded.
  target.on("sp_helptext", rows_of({{"-- only a comment\r\n"}}));
  context.current_directory = root;
  EXPECT_EQ(backup_view(context, "shop", "v"), -2);
  EXPECT_FALSE(fs::exists(root / "VIEWS" / "v.vw"));
  EXPECT_TRUE(shown("Definition of view [v] not obtainable: the view has no definition text"));
}

struct ViewTextCase {
  const char* what;
  const char* definition;
  const char* file_text;
};

// gtest finds this function through the type's namespace and prints the case by its description
// instead of by its raw content.
void PrintTo(const ViewTextCase& c, std::ostream* os) { *os << c.what; }

class ViewFileText : public ::testing::TestWithParam<ViewTextCase> {};

TEST_P(ViewFileText, StartsAtCreateAndKeepsLiterals) {
  EXPECT_EQ(view_file_text(GetParam().definition), GetParam().file_text);
}

// In the second case the word VIEW inside the comment must not be taken for the start. In the
// fourth, if the quote of it's opened a literal, WHERE would keep its capitals and the X after the
// next quote would lose its own. Each text gains one line feed at its end.
INSTANTIATE_TEST_SUITE_P(
    Definitions, ViewFileText,
    ::testing::Values(ViewTextCase{"plain", "CREATE VIEW v AS SELECT 1", "create view v as select 1\n"},
                      ViewTextCase{"block comment before", "/* the VIEW of all */\nCREATE VIEW v AS SELECT 1",
                                   "create view v as select 1\n"},
                      // The N prefix of a Unicode literal must be upper case.
                      ViewTextCase{"literal kept", "CREATE VIEW v AS SELECT N'Don''t SHOUT' AS A",
                                   "create view v as select N'Don''t SHOUT' as a\n"},
                      ViewTextCase{"quote in a comment", "CREATE VIEW v AS SELECT 1 AS A -- it's\nWHERE 'X' = 'X'",
                                   "create view v as select 1 as a -- it's\nwhere 'X' = 'X'\n"},
                      ViewTextCase{"no blank after view", "CREATE VIEW\r\nV AS SELECT 'Q'",
                                   "create view\r\nv as select 'Q'\n"}));

}  // namespace
}  // namespace tabulon

namespace tabulon {
namespace {

// Dates and times as no login setting reads differently; text that merely looks like a date
// stays as it is.
struct DateCase {
  const char* what;
  int sql_type;
  const char* text;
  const char* written;
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << c.what; }

class DateValue : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateValue, IsWrittenInItsIsoForm) {
  const DateCase& c = GetParam();
  // The category is the same in every case, so it is the SQL type that decides whether the text is
  // rewritten.
  const ColumnInfo column{"d", TypeCategory::TextLike, c.sql_type};
  EXPECT_EQ(data_value(column, c.text, false), c.written);
  // With the null flag set the text is ignored, whatever the type.
  EXPECT_EQ(data_value(column, c.text, true), "NULL");
}

// Years are filled up to four digits, and a date with a time gets a T in place of the blank:
// 999-12-31 23:59:59 becomes 0999-12-31T23:59:59. A value with a time zone offset has its year
// filled up but keeps its blanks, and a time alone is left unchanged.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DateValue,
    ::testing::Values(DateCase{"year 1 of a date", 91, "1-01-01", "N'0001-01-01'"},
                      DateCase{"text looking like a date", -9, "1-01-01 00:00:00", "N'1-01-01 00:00:00'"},
                      DateCase{"datetime", 93, "1753-01-01 00:00:00.000", "N'1753-01-01T00:00:00.000'"},
                      DateCase{"year 999", 93, "999-12-31 23:59:59", "N'0999-12-31T23:59:59'"},
                      DateCase{"ODBC 2 timestamp", 11, "2024-01-02 03:04:05", "N'2024-01-02T03:04:05'"},
                      DateCase{"datetimeoffset", -155, "1-01-01 00:00:00.0000000 +05:30",
                               "N'0001-01-01 00:00:00.0000000 +05:30'"},
                      DateCase{"time", -154, "23:59:59.999", "N'23:59:59.999'"},
                      DateCase{"a plain date", 91, "2024-02-29", "N'2024-02-29'"}));

}  // namespace
}  // namespace tabulon
