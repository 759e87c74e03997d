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

struct CheckCase {
  const char* what;
  std::string line;
  const char* table;
  bool passes;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

class DataLineCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(DataLineCheck, PassesOnlyInsertsIntoTheTable) {
  EXPECT_EQ(data_line_passes(GetParam().line, GetParam().table), GetParam().passes);
}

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
        CheckCase{"20,000 characters", "insert into [people] values (N'" + std::string(20'000, 'x') + "');\n", "people",
                  true},
        CheckCase{"a million characters", "insert into [people] values (0x" + std::string(1'000'000, 'A') + ");\n",
                  "people", true},
        CheckCase{"too short", "insert\n", "people", false}));

class ImportTest : public testing::ScriptFixture {
 protected:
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
  target.on("N'6'", duplicate);
  EXPECT_TRUE(import_data_file(context, "shop", "people", file.string()));
  EXPECT_EQ(target.statements, (std::vector<std::string>{
                                   "insert into [people] values (N'1');\n",
                                   " insert into people values ('2','O''Neil','');\n",
                                   "insert into [people] values (N'6');\n",
                               }));
  EXPECT_EQ(sink.texts(), (std::vector<std::string>{
                              "DATA: [shop].[people] Importing..... ",
                              "Error Data Line [4].",
                              "Error Data Line [5].",
                              "Error Data Line [6].",
                              "DATA: [2]/[3] Records Imported..... ",
                              "[people] 1 rows not imported, the first because: Violation of PRIMARY KEY constraint",
                          }));
  EXPECT_EQ(context.failures.rows, 4);
}

TEST_F(ImportTest, ReadsLinesWholeWhateverTheirLength) {
  const std::string value(20'000, 'x');
  const fs::path file = temp / "people.data";
  write_bytes(file, "insert into [people] values (N'" + value + "');\r\ninsert into [people] values (N'2');");
  EXPECT_TRUE(import_data_file(context, "shop", "people", file.string()));
  EXPECT_EQ(target.statements, (std::vector<std::string>{"insert into [people] values (N'" + value + "');\n",
                                                         "insert into [people] values (N'2');\n"}));
  EXPECT_TRUE(shown("DATA: [2]/[2] Records Imported..... "));
  EXPECT_FALSE(context.failures.any());
}

TEST_F(ImportTest, AMissingDataFileIsReported) {
  EXPECT_FALSE(import_data_file(context, "shop", "people", (temp / "none.data").string()));
  EXPECT_TRUE(shown("Can not open Data script file [" + (temp / "none.data").string() + "]."));
  EXPECT_TRUE(context.failures.any());
}

struct ScriptCase {
  const char* what;
  std::string bytes;
  bool imported;
  std::vector<std::string> statements;
  const char* outcome;  // the report after "SQL: ..."
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.what; }

class ScriptFileImport : public testing::ScriptFixture, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptFileImport, RunsTheWholeFileAsOneStatement) {
  const ScriptCase& c = GetParam();
  const fs::path file = temp / "t.tbl";
  write_bytes(file, c.bytes);
  target.on("fails", Canned{false, false, "Incorrect syntax", {}, {}, false});
  EXPECT_EQ(import_script_file(context, "shop", file.string()), c.imported);
  EXPECT_EQ(target.statements, c.statements);
  const std::vector<std::string> texts = sink.texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "SQL: [shop].[" + file.string() + "] Importing..... ");
  EXPECT_EQ(texts.back(), strprintf(c.outcome, file.string().c_str()));
  EXPECT_EQ(context.failures.any(), !c.imported);
}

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
  EXPECT_FALSE(import_script_file(context, "shop", file.string()));
  EXPECT_EQ(sink.texts(), std::vector<std::string>{"Can not open View script file [" + file.string() + "]."});
}

TEST_F(ImportTest, ADirectoryWithOnlyViewsAndDataRunsTheViewImportThenTheDataImport) {
  const fs::path dir = make_dir(temp / "shop");
  write_bytes(make_dir(dir / "VIEWS") / "v.vw", "create view v as select 1\r\n");
  write_bytes(make_dir(dir / "DATA") / "people.data", "insert into [people] values (N'1');\r\n");
  // The import reads all its files even when a stop was requested.
  context.stop_requested = [] { return true; };
  EXPECT_EQ(import_database(context, "shop", dir.string()), 0);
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
  EXPECT_EQ(context.current_directory, dir / "DATA");
}

TEST_F(ImportTest, TablesComeBeforeViewsAndViewsBeforeRows) {
  const fs::path dir = make_dir(temp / "shop");
  write_bytes(make_dir(dir / "DATA") / "b.data", "insert into [b] values (N'1');\r\n");
  write_bytes(make_dir(dir / "VIEWS") / "v.vw", "create view v as select 1\r\n");
  write_bytes(make_dir(dir / "TABLES") / "b.tbl", "create table [b](\r\n[x] int   NULL  )\r\n");
  write_bytes(dir / "TABLES" / "a.tbl", "");
  write_bytes(dir / "TABLES" / "notes.txt", "not a script");
  EXPECT_EQ(import_database(context, "shop", dir.string()), 0);
  EXPECT_EQ(target.statements,
            (std::vector<std::string>{"create table [b](\n[x] int   NULL  )\n", "create view v as select 1\n",
                                      "insert into [b] values (N'1');\n"}));
  EXPECT_TRUE(shown("2 Tables Imported!"));
  EXPECT_TRUE(shown("Empty SQL file [" + (dir / "TABLES" / "a.tbl").string() + "]."));
}

}  // namespace
}  // namespace tabulon
