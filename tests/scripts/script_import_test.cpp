/*
 * Checks how a saved backup goes back into a database, from the test of a single data line up to
 * the import of a whole directory. Most tests write bytes under a temporary directory, run one
 * import function on them, and compare three results: the statements that reached the recording
 * target, the texts in the sink, and the failures and objects in the context. The target answers
 * from rules keyed by a piece of statement text, so a test sets its rules before it calls the
 * import. The line check comes first because a data line that fails it is reported by number and
 * is not sent.
 */
#include "scripts/script_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_fixture.h"
#include "scripts/data_line.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using testing::Canned;
using testing::rows_of;

// One line and the verdict expected for it. The line includes its closing line feed, because the
// check covers the ending too, and the table is the plain name without brackets: the table x]y is
// given as "x]y" although its line spells it [x]]y].
struct CheckCase {
  const char* what;
  std::string line;
  const char* table;
  bool passes;
  // Null means that only the verdict is compared, so a case can refuse a line without fixing the
  // wording of the reason.
  const char* fault = nullptr;  // the reason given, when the case names it
};

// GoogleTest finds this overload through the namespace of CheckCase, so it has to stay beside the
// type. With it a failed case prints its short label instead of a dump of the struct, whose line
// can hold over a million characters.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

class DataLineCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(DataLineCheck, PassesOnlyInsertsIntoTheTable) {
  EXPECT_EQ(data_line_passes(GetParam().line, GetParam().table), GetParam().passes);
  // The reason comes from a second function that gets the same line and table, so the verdict and
  // its wording have to agree. The test for null also keeps a null pointer out of the text
  // comparison.
  if (GetParam().fault) EXPECT_EQ(data_line_fault(GetParam().line, GetParam().table), GetParam().fault);
}

// The cases come in pairs that differ in one detail. In N'a''); DROP TABLE victim; --' the doubled
// quote keeps the literal open, so the semicolon is data and the line passes; in N'a'); DROP TABLE
// victim; --' the literal ends at the single quote and the next statement fails the line. One
// character before insert is tolerated, such as a blank or an x, but not a quote, a bracket or a
// semicolon. Positions in reasons count from 1: in "insert into [people] values ((select" the
// second parenthesis is character 30.
INSTANTIATE_TEST_SUITE_P(
    Lines, DataLineCheck,
    ::testing::Values(
        CheckCase{"earlier format", "insert into people values ('1','O''Neil','');\n", "people", true},
        CheckCase{"this format", "insert into [people] values (N'1',NULL,0x00FF);\n", "people", true},
        CheckCase{"one leading blank", " insert into people values ('1','O''Neil','');\n", "people", true},
        CheckCase{"one leading character", "xinsert into people values ('1');\n", "people", true},
        CheckCase{"two leading blanks", "  insert into people values ('1','O''Neil','');\n", "people", false},
        CheckCase{"capitals", "INSERT INTO people values ('1');\n", "people", false},
        CheckCase{"another table", "insert into [orders] values (N'1');\n", "people", false},
        CheckCase{"a longer name", "insert into peoples values (N'1');\n", "people", false},
        CheckCase{"no semicolon", "insert into people values ('1')\n", "people", false},
        CheckCase{"no line feed", "insert into people values ('1');", "people", false},
        CheckCase{"special characters match themselves", "insert into aXb values (1);\n", "a.b", false},
        CheckCase{"dotted name", "insert into [a.b] values (1);\n", "a.b", true},
        CheckCase{"name with a blank", "insert into [my table] values (N'1');\n", "my table", true},
        CheckCase{"bracket in the name", "insert into [x]]y] values (N'1');\n", "x]y", true},
        CheckCase{"tab between words", "insert\tinto\tpeople\tvalues\t(1);\n", "people", true},
        CheckCase{"column list", "insert into [people] ([id],[na]]me (x)]) values (N'1',NULL);\n", "people", true},
        CheckCase{"column list of a bare name", "insert into people ([id]) values ('1');\n", "people", true},
        CheckCase{"column list of another table", "insert into [orders] ([id]) values (N'1');\n", "people", false},
        CheckCase{"unbracketed column list", "insert into [people] (id) values (N'1');\n", "people", false},
        CheckCase{"statement in the column list", "insert into [people] ([id]);drop table x;([id]) values (1);\n",
                  "people", false},
        CheckCase{"20,000 characters", "insert into [people] values (N'" + std::string(20'000, 'x') + "');\n", "people",
                  true},
        CheckCase{"a million characters", "insert into [people] values (0x" + std::string(1'000'000, 'A') + ");\n",
                  "people", true},
        CheckCase{"too short", "insert\n", "people", false},
        // Every form of value that the export and the transfer write.
        CheckCase{"control characters as NCHAR terms",
                  "insert into [people] values (N'a'+NCHAR(13)+NCHAR(10)+N'b',NCHAR(0)+N'c');\n", "people", true},
        CheckCase{"a long value's first term",
                  "insert into [people] values (CONVERT(nvarchar(max),N'')+N'x'+NCHAR(10));\n", "people", true},
        CheckCase{"many control characters replaced",
                  "insert into [people] values (REPLACE(REPLACE(N'a\xee\x80\x8a\xee\x80\x80' COLLATE "
                  "Latin1_General_100_BIN2,NCHAR(57354),NCHAR(10)),NCHAR(57344),NCHAR(0)));\n",
                  "people", true},
        CheckCase{"numbers and binaries",
                  "insert into [people] values (-128,1.5,-3.402820018375656e38,1E0,.5,0x,0xFF);\n", "people", true},
        CheckCase{"dates and times", "insert into [people] values ('2038-01-19T03:14:07','10000101',N'0001-01-01');\n",
                  "people", true},
        CheckCase{"blanks between values", "insert into people values ('1', 'O''Neil' , '');\n", "people", true},
        CheckCase{"separator and comment inside a literal",
                  "insert into [x] values (N'2',N'a''); DROP TABLE victim; --');\n", "x", true},
        CheckCase{"identity table's line", "insert into [people] ([id],[name]) values (7,N'd');\n", "people", true},
        // Whatever is not one insert of one row into the file's own table.
        CheckCase{"a second statement after the row", "insert into [x] values (N'2',N'a'); DROP TABLE victim; --');\n",
                  "x", false, "it goes on after a statement separator (;)"},
        CheckCase{"another separator", "insert into [people] values (N'1');;\n", "people", false,
                  "it goes on after a statement separator (;)"},
        CheckCase{"a separator among the values", "insert into [people] values (N'1';N'2');\n", "people", false,
                  "it goes on after a statement separator (;)"},
        CheckCase{"a line comment", "insert into [people] values (N'1'--,N'2');\n", "people", false,
                  "it holds a comment"},
        CheckCase{"a block comment", "insert into [people] values (N'1'/*,N'2'*/);\n", "people", false,
                  "it holds a comment"},
        CheckCase{"an unterminated literal", "insert into [people] values (N'1);\n", "people", false,
                  "it holds a literal that does not end"},
        CheckCase{"an unterminated name", "insert into [people values (N'1');\n", "people", false,
                  "it holds a bracketed name that does not end"},
        CheckCase{"the other quote kind", "insert into [people] values (\"1\");\n", "people", false,
                  "it holds a double-quoted text"},
        CheckCase{"a second row", "insert into [people] values (N'1'),(N'2');\n", "people", false,
                  "it inserts more than one row"},
        CheckCase{"another table's name", "insert into [victim] values (N'1');\n", "people", false,
                  "it names another table than [people]"},
        CheckCase{"a schema's table of the same name", "insert into [dbo].[people] values (N'1');\n", "people", false},
        CheckCase{"a dotted name bare reads as another table", "insert into a.b values (1);\n", "a.b", false},
        CheckCase{"a delete", "delete from [people] where 1 = 1;\n", "people", false, "it is not an insert"},
        CheckCase{"an insert of a select", "insert into [people] select * from [secret];\n", "people", false,
                  "it is not an insert of values"},
        CheckCase{"an insert of a procedure's rows", "insert into [people] exec xp_cmdshell N'dir';\n", "people",
                  false},
        CheckCase{"a subquery as a value", "insert into [people] values ((select top 1 name from sys.tables));\n",
                  "people", false, "at character 30 it holds no value that a data line writes"},
        CheckCase{"a function call as a value", "insert into [people] values (N'1',user_name());\n", "people", false},
        CheckCase{"arithmetic", "insert into [people] values (1+1);\n", "people", false},
        CheckCase{"a leading quote", "'insert into people values (N'1');\n", "people", false},
        CheckCase{"a leading bracket", "[insert into people values (N'1');\n", "people", false},
        CheckCase{"a leading separator", ";insert into [people] values (N'1');\n", "people", false}));

// The context, target, sink and temporary directory that the tests use come from the base fixture;
// this class adds only a helper for building backup trees.
class ImportTest : public testing::ScriptFixture {
 protected:
  // Creates the parents as well and accepts a directory that already exists. It returns its
  // argument so that a call can be nested in the path of the file to write, as in make_dir(dir /
  // "DATA") / "b.data".
  fs::path make_dir(const fs::path& p) {
    fs::create_directories(p);
    return p;
  }
};

// Three valid lines of which one fails: 2 of 3; the lines that fail the check are reported by
// number and never executed; short lines are passed over.
TEST_F(ImportTest, ExecutesTheLinesThatPassAndCountsThem) {
  const fs::path file = temp / "people.data";
  write_bytes(file,
              "insert into [people] values (N'1');\r\n"
              "\r\n"
              " insert into people values ('2','O''Neil','');\r\n"
              "INSERT INTO people values (N'3');\r\n"
              "  insert into people values (N'4');\r\n"
              "insert into [orders] values (N'5');\r\n"
              "insert into [people] values (N'6');\r\n");
  Canned duplicate;
  duplicate.ok = false;
  duplicate.error = "Violation of PRIMARY KEY constraint";
  // The rule matches by contained text, so it refuses the joined statement, which holds N'6' among
  // its rows, and later the single line with N'6'. The other two lines succeed once they are sent
  // alone.
  target.on("N'6'", duplicate);
  // The result is true although rows were lost: it tells that the file was read and worked
  // through, while lost rows show in the counts.
  EXPECT_TRUE(import_data_file(context, "shop", "people", file.string()));
  // Joining keeps one "insert into [people] values" head, strings the value lists together with
  // commas and drops the semicolons. A line sent alone keeps its own text, with its leading blank
  // and semicolon; only the CR LF of the file has become a line feed.
  EXPECT_EQ(target.statements, (std::vector<std::string>{
                                   // The lines that pass go as one statement.
                                   "insert into [people] values (N'1'),('2','O''Neil',''),(N'6')\n",
                                   // A refused statement: is it an identity table? (Here: no.)
                                   column_lookup_query("people"),
                                   // Then line by line, each counted on its own.
                                   "insert into [people] values (N'1');\n",
                                   " insert into people values ('2','O''Neil','');\n",
                                   "insert into [people] values (N'6');\n",
                               }));
  // The lines that fail the check are reported before the total. In [2]/[3] the 3 counts the lines
  // that passed the check, not the six that hold text, and the 2 counts the rows the server took.
  // The refusal of the joined statement gets no text of its own, because its rows are tried again
  // one by one.
  EXPECT_EQ(sink.texts(),
            (std::vector<std::string>{
                "DATA: [shop].[people] Importing..... ",
                "Error Data Line [4].",
                "Data line [4] of [" + file.string() + "] is not run: it is not an insert",
                "Error Data Line [5].",
                "Data line [5] of [" + file.string() + "] is not run: it is not an insert",
                "Error Data Line [6].",
                "Data line [6] of [" + file.string() + "] is not run: it names another table than [people]",
                "DATA: [2]/[3] Records Imported..... ",
                "[people] 1 rows not imported, the first because: Violation of PRIMARY KEY constraint",
            }));
  // Both kinds of loss add up here: three lines that failed the check and one row that the server
  // refused make 4.
  EXPECT_EQ(context.failures.rows, 4);
  // Stops the test on a wrong size, because the next line takes element 0 and would read past the
  // end of an empty vector.
  ASSERT_EQ(context.objects.size(), 1u);
  const ScriptObject& o = context.objects[0];
  EXPECT_EQ(o.name, "people");
  EXPECT_EQ(o.rows, 2);
  EXPECT_EQ(o.rows_failed, 4);
  EXPECT_TRUE(o.done);
  // The object keeps the server's error and not the reason of a line that failed the check,
  // although three such lines came earlier in the file.
  EXPECT_EQ(o.failure, "Violation of PRIMARY KEY constraint");
}

TEST_F(ImportTest, ReadsLinesWholeWhateverTheirLength) {
  const std::string value(20'000, 'x');
  const fs::path file = temp / "people.data";
  // The last line has no line feed. The line check alone refuses such a line, as its case "no line
  // feed" shows, yet here the row counts as imported, so the end of the file has to serve as the
  // end of the line. The first value is 20,000 characters long, so a reader with a fixed, shorter
  // buffer would cut the line in two.
  write_bytes(file, "insert into [people] values (N'" + value + "');\r\ninsert into [people] values (N'2');");
  EXPECT_TRUE(import_data_file(context, "shop", "people", file.string()));
  EXPECT_EQ(target.statements, (std::vector<std::string>{"insert into [people] values (N'" + value + "'),(N'2')\n"}));
  EXPECT_TRUE(shown("DATA: [2]/[2] Records Imported..... "));
  EXPECT_FALSE(context.failures.any());
}

TEST_F(ImportTest, AMissingDataFileIsReported) {
  // A data file that cannot be opened gives false, unlike a file with refused rows, which still
  // gives true.
  EXPECT_FALSE(import_data_file(context, "shop", "people", (temp / "none.data").string()));
  EXPECT_TRUE(shown("Can not open Data script file [" + (temp / "none.data").string() + "]."));
  EXPECT_TRUE(context.failures.any());
}

// The bytes of one script file and what has to come of them. An empty statements list means that
// nothing may reach the server, which holds for an empty file and for a file that contains an old
// error text instead of a script.
struct ScriptCase {
  const char* what;
  std::string bytes;
  bool imported;
  std::vector<std::string> statements;
  // A format with one %s, which the test fills with the path of the file, since the temporary
  // directory is known only at run time.
  const char* outcome;  // the report after "SQL: ..."
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.what; }

// The parameter comes in through WithParamInterface because ScriptFixture already brings the
// GoogleTest base class; TestWithParam would add that base a second time.
class ScriptFileImport : public testing::ScriptFixture, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptFileImport, RunsTheWholeFileAsOneStatement) {
  const ScriptCase& c = GetParam();
  const fs::path file = temp / "t.tbl";
  write_bytes(file, c.bytes);
  target.on("fails", Canned{false, false, "Incorrect syntax", {}, {}, false});
  EXPECT_EQ(import_script_file(context, "shop", file.string()), c.imported);
  EXPECT_EQ(target.statements, c.statements);
  const std::vector<std::string> texts = sink.texts();
  // Needed before the first and last texts are read. Only a lower bound is checked, so other texts
  // may stand between the opening line and the outcome.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "SQL: [shop].[" + file.string() + "] Importing..... ");
  EXPECT_EQ(texts.back(), strprintf(c.outcome, file.string().c_str()));
  // Ties the returned value to the recorded failures: a file may not be refused without a record,
  // nor leave a failure behind when it counts as imported. The empty file is on the imported side.
  EXPECT_EQ(context.failures.any(), !c.imported);
}

// Each line feed loses exactly one CR before it. The view's "1\r\r\n\r\n" therefore becomes
// "1\r\n\n": a CR LF that belonged to the view's text survives, and the one that ended the line
// turns into a line feed. Dropping every CR would change the stored text of the view. The last two
// cases hold messages in place of a script; they have to count as failures without being sent,
// even though one of them contains the word SUCCESSFULLY.
INSTANTIATE_TEST_SUITE_P(
    Files, ScriptFileImport,
    ::testing::Values(ScriptCase{"table",
                                 "create table [t](\r\n[a] int   NULL  )\r\n",
                                 true,
                                 {"create table [t](\n[a] int   NULL  )\n"},
                                 "Import SQL [%s] SUCCESSFULLY!!!"},
                      ScriptCase{"view with its own CR LF",
                                 "create view v as select 1\r\r\n\r\n",
                                 true,
                                 {"create view v as select 1\r\n\n"},
                                 "Import SQL [%s] SUCCESSFULLY!!!"},
                      ScriptCase{"empty", "", true, {}, "Empty SQL file [%s]."},
                      ScriptCase{"rejected",
                                 "create table fails(a int)\r\n",
                                 false,
                                 {"create table fails(a int)\n"},
                                 "Import SQL [%s] failure!!!"},
                      ScriptCase{"earlier failure text",
                                 "RESULT: The operation completed SUCCESSFULLY",
                                 false,
                                 {},
                                 "Import SQL [%s] failure!!!"},
                      ScriptCase{
                          "earlier provider text",
                          "Open rowset \r\n failed with error code:[0x80040e37] \r\n discription:Table not found",
                          false,
                          {},
                          "Import SQL [%s] failure!!!"}));

TEST_F(ImportTest, AnUnreadableScriptFileIsReported) {
  const fs::path file = temp / "none.vw";
  // The call passes no kind, only the path of a .vw file, and the message still has to speak of a
  // View script.
  EXPECT_FALSE(import_script_file(context, "shop", file.string()));
  EXPECT_EQ(sink.texts(), std::vector<std::string>{"Can not open View script file [" + file.string() + "]."});
}

TEST_F(ImportTest, ADirectoryWithOnlyViewsAndDataRunsTheViewImportThenTheDataImport) {
  const fs::path dir = make_dir(temp / "shop");
  write_bytes(make_dir(dir / "VIEWS") / "v.vw", "create view v as select 1\r\n");
  write_bytes(make_dir(dir / "DATA") / "people.data", "insert into [people] values (N'1');\r\n");
  // The import reads all its files even when a stop was requested.
  context.stop_requested = [] { return true; };
  // A result of 0 is success, and no TABLES directory is needed for it. The exact list of texts
  // below also shows that tables are then not mentioned at all.
  EXPECT_EQ(import_database(context, "shop", dir.string()), 0);
  // A file with one row sends its line as it stands, semicolon included; the joined form without a
  // semicolon appears only when several rows go together.
  EXPECT_EQ(target.statements,
            (std::vector<std::string>{"create view v as select 1\n", "insert into [people] values (N'1');\n"}));
  const std::string d = dir.string();
  EXPECT_EQ(sink.texts(), (std::vector<std::string>{
                              "Import Database [shop]",
                              "Import from Path [" + d + "]",
                              "Importing Views from [" + d + "./VIEWS]!",
                              "Import Views of database [shop]",
                              "Import from Path [" + d + "/VIEWS]",
                              "SQL: [shop].[" + d + "/VIEWS/v.vw] Importing..... ",
                              "Import SQL [" + d + "/VIEWS/v.vw] SUCCESSFULLY!!!",
                              "1 Views Imported!",
                              "Importing Datas from [" + d + "./DATA]!",
                              "Import Datas of database [shop]",
                              "Import from Path [" + d + "/DATA]",
                              "DATA: [shop].[people] Importing..... ",
                              "DATA: [1]/[1] Records Imported..... ",
                              "Data of 1 Tables Imported!",
                          }));
  // The import leaves the context in the last folder it worked on, which is DATA because rows come
  // last.
  EXPECT_EQ(context.current_directory, dir / "DATA");
}

TEST_F(ImportTest, TablesComeBeforeViewsAndViewsBeforeRows) {
  const fs::path dir = make_dir(temp / "shop");
  // The folders are created in the reverse of the import order, so the order checked below cannot
  // come from the order of creation.
  write_bytes(make_dir(dir / "DATA") / "b.data", "insert into [b] values (N'1');\r\n");
  write_bytes(make_dir(dir / "VIEWS") / "v.vw", "create view v as select 1\r\n");
  write_bytes(make_dir(dir / "TABLES") / "b.tbl", "create table [b](\r\n[x] int   NULL  )\r\n");
  write_bytes(dir / "TABLES" / "a.tbl", "");
  write_bytes(dir / "TABLES" / "notes.txt", "not a script");
  EXPECT_EQ(import_database(context, "shop", dir.string()), 0);
  // The order matters to a real server: a view needs the tables it selects from, and rows need
  // their table. The empty a.tbl and notes.txt add no statement.
  EXPECT_EQ(target.statements,
            (std::vector<std::string>{"create table [b](\n[x] int   NULL  )\n", "create view v as select 1\n",
                                      "insert into [b] values (N'1');\n"}));
  // The count is of .tbl files, not of statements: the empty a.tbl is one of the two, while
  // notes.txt is left out because of its extension.
  EXPECT_TRUE(shown("2 Tables Imported!"));
  EXPECT_TRUE(shown("Empty SQL file [" + (dir / "TABLES" / "a.tbl").string() + "]."));

  // For the report: each file an object of its kind, named by the table or view.
  std::vector<std::string> objects;
  // Flattens each object to "kind name rows", with " failed" added when it was not completed, so
  // that one comparison covers content and order.
  for (const ScriptObject& o : context.objects)
    objects.push_back(std::to_string(static_cast<int>(o.kind)) + " " + o.name + " " + std::to_string(o.rows) +
                      (o.done ? "" : " failed"));
  // The numbers are the values of the kind: 0 for a table, 1 for a view, 2 for data. Reordering
  // that enumeration would break this line. Within TABLES, a comes before b although b.tbl was
  // written first. The empty a.tbl still counts as done, and only data has a row count.
  EXPECT_EQ(objects, (std::vector<std::string>{"0 a 0", "0 b 0", "1 v 0", "2 b 1"}));
}

// A directory that is not there, or that holds nothing of a backup, imports nothing: that is a
// failure, named with its path, never a success.
struct MissingBackupCase {
  const char* what;
  const char* kind;  // database, tables, views, data
  bool make_directory;
  std::string message;  // with %s for the directory
};

void PrintTo(const MissingBackupCase& c, std::ostream* os) { *os << c.what; }

class MissingBackup : public testing::ScriptFixture, public ::testing::WithParamInterface<MissingBackupCase> {};

TEST_P(MissingBackup, EndsInAFailureNamingThePath) {
  const MissingBackupCase& c = GetParam();
  const fs::path dir = temp / "chosen dir";
  if (c.make_directory) {
    fs::create_directory(dir);
    // Files beside the layout are no backup.
    write_bytes(dir / "readme.txt", "x");
  }
  const std::string kind = c.kind, d = dir.string();
  // Mind the order of the arguments: import_tables and import_views take the directory before the
  // database name, while import_database and import_data take the database name first.
  const int r = kind == "database" ? import_database(context, "shop", d)
                : kind == "tables" ? import_tables(context, d, "shop")
                : kind == "views"  ? import_views(context, d, "shop")
                                   : import_data(context, "shop", d);
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(context.failures.any());
  EXPECT_TRUE(target.statements.empty());
  std::string expected = c.message;
  // Each message must contain %s. Without it find returns npos and replace throws
  // std::out_of_range, so the case would end in an exception and not in a readable comparison.
  expected.replace(expected.find("%s"), 2, d);
  EXPECT_TRUE(shown(expected)) << expected;
  // Starts as false, so a message that never appears fails here too. If several lines contain the
  // message, the last one decides.
  bool red = false;
  for (const OutputLine& line : sink.lines())
    if (line.text.find(expected) != std::string::npos) red = line.coloured && line.text_colour == kRed;
  EXPECT_TRUE(red);
}

// The same lack is worded by level: a whole import looks for the three folders, while an import of
// tables or views alone looks for its own files in the chosen directory.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MissingBackup,
    ::testing::Values(
        MissingBackupCase{"database, no directory", "database", false, "Import directory [%s] does not exist!"},
        MissingBackupCase{"database, empty directory", "database", true,
                          "[%s] holds no backup: no TABLES, VIEWS or DATA directory!"},
        MissingBackupCase{"tables, no directory", "tables", false, "Import directory [%s] does not exist!"},
        MissingBackupCase{"tables, no table file", "tables", true, "No *.tbl file in [%s]!"},
        MissingBackupCase{"views, no directory", "views", false, "Import directory [%s] does not exist!"},
        MissingBackupCase{"views, no view file", "views", true, "No *.vw file in [%s]!"},
        MissingBackupCase{"data, no directory", "data", false, "Import directory [%s] does not exist!"}));

// Inside a backup an empty TABLES directory is no failure: the rest of the backup is imported.
TEST_F(ImportTest, AnEmptyFolderOfABackupIsNoFailure) {
  const fs::path dir = make_dir(temp / "shop");
  // Called directly on such a folder, import_tables returns -1 with "No *.tbl file"; as one part
  // of a whole backup the same state yields only a count of 0.
  make_dir(dir / "TABLES");
  write_bytes(make_dir(dir / "DATA") / "b.data", "insert into [b] values (N'1');\r\n");
  EXPECT_EQ(import_database(context, "shop", dir.string()), 0);
  EXPECT_EQ(target.statements, (std::vector<std::string>{"insert into [b] values (N'1');\n"}));
  EXPECT_TRUE(shown("0 Tables Imported!"));
  EXPECT_FALSE(context.failures.any()) << context.failures.first;
}

// A table with an identity column takes the stored values only under IDENTITY_INSERT and from
// inserts that name the columns; the lines of earlier formats get the list after the table name.
TEST_F(ImportTest, AnIdentityTableTakesItsStoredValues) {
  const fs::path file = temp / "it's.data";
  write_bytes(file,
              "insert into [it's] values (1,N'a');\r\n"
              // Bare, this name opens a literal: the server would never read it as the table.
              " insert into it's values ('3','b');\r\n"
              "insert into [it's] values\t(5,NULL);\r\n"
              // This export's own lines name their columns: they get no second list.
              "insert into [it's] ([id],[na]]me]) values (7,N'd');\r\n"
              "insert into [it's]\t([id],[na]]me]) values (9,N'e');\r\n");
  // A statement can match several rules, and these expectations hold only if the rule added last
  // wins: an insert with a column list contains both "insert into" and "]) values" and has to
  // succeed. The refusal therefore comes first and the exception after it.
  target.on("insert into", Canned{false, false, "An explicit value for the identity column", {}, {}, false});
  target.on("]) values", Canned{true, true, {}, {}, {}, false});
  // Each row gives a column name and its identity flag, where "1" marks the identity column. The
  // names arrive plain and are bracketed for the list, so na]me becomes [na]]me].
  target.on("INFORMATION_SCHEMA.COLUMNS", rows_of({{"id", "1"}, {"na]me", "0"}}));
  EXPECT_TRUE(import_data_file(context, "shop", "it's", file.string()));
  // The setting is switched on only after a refusal and a lookup that finds an identity column,
  // and it is switched off after the last insert. SQL Server allows it for one table at a time in
  // a session, so leaving it on would get in the way of the next such table.
  EXPECT_EQ(target.statements, (std::vector<std::string>{
                                   "insert into [it's] values (1,N'a'),(5,NULL)\n",
                                   column_lookup_query("it's"),
                                   "set identity_insert [it's] on",
                                   "insert into [it's] ([id],[na]]me]) values (1,N'a'),(5,NULL)\n",
                                   // Lines with a column list of their own go under it.
                                   "insert into [it's] ([id],[na]]me]) values (7,N'd'),(9,N'e')\n",
                                   "set identity_insert [it's] off",
                               }));
  EXPECT_TRUE(shown("DATA: [4]/[4] Records Imported..... "));
  EXPECT_TRUE(shown("Error Data Line [2]."));
  EXPECT_EQ(context.failures.rows, 1);
}

// Earlier versions named a plain table bare; such a line also gets the column list.
TEST_F(ImportTest, ABareNamedLineOfAnEarlierBackupGetsTheColumnList) {
  const fs::path file = temp / "items.data";
  write_bytes(file, "insert into [items] values (1,N'a');\r\n insert into items values ('3','b');\r\n");
  target.on("insert into", Canned{false, false, "An explicit value for the identity column", {}, {}, false});
  // Here too the later rule wins. The joined statement with its list contains all three texts and
  // is refused through "),(", while a single line with its list contains only the first two and
  // succeeds.
  target.on(") values", Canned{true, true, {}, {}, {}, false});
  // The statement of both rows is refused even with the list: the lines go one by one.
  target.on("),(", Canned{false, false, "Arithmetic overflow", {}, {}, false});
  target.on("INFORMATION_SCHEMA.COLUMNS", rows_of({{"id", "1"}, {"name", "0"}}));
  EXPECT_TRUE(import_data_file(context, "shop", "items", file.string()));
  // The seven are the joined statement, the lookup, the switch on, the joined statement with its
  // list, the two single lines and the switch off. The size is asserted because the checks below
  // index into the vector.
  ASSERT_EQ(target.statements.size(), 7u) << ::testing::PrintToString(target.statements);
  EXPECT_EQ(target.statements[3], "insert into [items] ([id],[name]) values (1,N'a'),('3','b')\n");
  // The list goes in directly after the table name; the leading blank, the bare name and the
  // values stay as the file has them.
  EXPECT_EQ(target.statements[5], " insert into items ([id],[name]) values ('3','b');\n");
  EXPECT_TRUE(shown("DATA: [2]/[2] Records Imported..... "));
  // The two refused joined statements are not losses, since each row arrived in the end; only the
  // fate of the single lines counts.
  EXPECT_FALSE(context.failures.any()) << context.failures.first;
}

// Refused lines of a table without identity column are sent once each after their statement:
// one question per file.
TEST_F(ImportTest, ATableWithoutIdentityIsAskedOnceAndTheLinesGoAsTheyAre) {
  const fs::path file = temp / "t.data";
  write_bytes(file, "insert into [t] values (1);\r\ninsert into [t] values (1);\r\n");
  target.on("insert into", Canned{false, false, "Violation of PRIMARY KEY constraint", {}, {}, false});
  // Neither "0" nor a null flag makes a column an identity column, so no setting is switched and
  // no list is added.
  target.on("INFORMATION_SCHEMA.COLUMNS", rows_of({{"id", "0"}, {"n", std::nullopt}}));
  EXPECT_TRUE(import_data_file(context, "shop", "t", file.string()));
  // The two lines are identical and still go out separately. Equal rows are not merged, because a
  // table without a key may hold duplicates, and each one is counted as refused.
  EXPECT_EQ(target.statements,
            (std::vector<std::string>{"insert into [t] values (1),(1)\n", column_lookup_query("t"),
                                      "insert into [t] values (1);\n", "insert into [t] values (1);\n"}));
  EXPECT_TRUE(shown("DATA: [0]/[2] Records Imported..... "));
  EXPECT_EQ(context.failures.rows, 2);
}

TEST(ColumnLookup, QuotesTheTableName) {
  // The name is quoted in two ways. For object_id it is bracketed first, it's] to [it's]]], and
  // then its quote is doubled for the literal, giving [it''s]]]; TABLE_NAME is compared with the
  // plain name, so there only the quote is doubled. The order by ORDINAL_POSITION matters because
  // the column list is built from these rows and has to match values stored in table order.
  EXPECT_EQ(column_lookup_query("it's]"),
            "select COLUMN_NAME, COLUMNPROPERTY(object_id(N'[it''s]]]'), COLUMN_NAME, 'IsIdentity') from "
            "INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = N'it''s]' and TABLE_SCHEMA = schema_name() "
            "order by ORDINAL_POSITION");
}

}  // namespace
}  // namespace tabulon
