// The assessment's own judgements, without a server: what a column's type change is called, which
// line a construct is on, and a report that stays one valid page and document whatever the
// names hold.

#include "assess/assessment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "assess/assessment_report.h"
#include "translate/type_table.h"

namespace tabulon {
namespace {

// Checks the assessment's judgements on hand-made values, with no database behind them. Two tests
// run tables of cases, one through target_type and column_type_change, the other through line_of.
// The other two fill an Assessment by hand: one renders it as HTML and JSON in memory and searches
// the text, the other writes the pair of files into a temporary directory named by the process id.
// column() builds the source types, with an empty charset and no maximum length unless a case
// gives them.
SourceColumnType column(const char* data_type, const char* column_type, const char* charset = "",
                        std::optional<long long> max_length = std::nullopt) {
  return SourceColumnType{data_type, column_type, charset, max_length};
}

TEST(ColumnTypeChange, NamesWhatTheTypeTableChanges) {
  struct Case {
    SourceColumnType type;
    const char* change;  // empty: the type means the same on SQL Server
  };
  // The widened cases follow from ranges. An unsigned int reaches 4294967295, past a signed int,
  // and SQL Server's tinyint holds 0 to 255, so a signed one needs smallint. A utf8mb4 character
  // can take two UTF-16 units, so varchar(40) needs nvarchar(80), and varchar(3000) would need
  // 6000, past nvarchar's limit of 4000, hence max. A utf8mb3 character fits one unit and keeps
  // its length.
  const Case cases[] = {
      {column("int", "int(11)"), ""},
      {column("int", "int(10) unsigned"), "type widened: int(10) unsigned becomes bigint"},
      {column("tinyint", "tinyint(4)"), "type widened: tinyint(4) becomes smallint"},
      {column("bigint", "bigint(20) unsigned zerofill"), "type widened: bigint(20) unsigned becomes decimal(20,0)"},
      {column("varchar", "varchar(40)", "latin1", 40), ""},
      {column("varchar", "varchar(40)", "utf8mb3", 40), ""},
      {column("varchar", "varchar(40)", "utf8mb4", 40), "type widened: varchar(40) becomes nvarchar(80)"},
      {column("varchar", "varchar(3000)", "utf8mb4", 3000), "type widened: varchar(3000) becomes nvarchar(max)"},
      {column("text", "text", "utf8mb4"), ""},
      {column("longblob", "longblob"), ""},
      {column("decimal", "decimal(10,2)"), ""},
      {column("decimal", "decimal(65,4)"), "type changed: decimal(65,4) becomes decimal(38,4)"},
      {column("datetime", "datetime"), ""},
      {column("datetime", "datetime(3)"), ""},
      {column("date", "date"), ""},
      {column("double", "double"), ""},
      {column("timestamp", "timestamp"),
       "type changed: timestamp becomes datetime2(0), without the conversion to and from the session's time zone"},
      {column("enum", "enum('a','b')", "utf8mb4"), "type changed: enum('a','b') becomes nvarchar(255)"},
      {column("bit", "bit(1)"), "type changed: bit(1) becomes binary(8)"},
      {column("point", "point"), "type changed: point becomes varbinary(max)"},
  };
  // The wording comes from the pair of source type and target_type's answer, so a change in either
  // function shows up here.
  for (const Case& c : cases)
    EXPECT_EQ(column_type_change(c.type, target_type(c.type)), c.change) << c.type.column_type;
}

TEST(LineOf, FindsTheConstructTheReasonNames) {
  // Lines count from 1: DELETE is on 4, its ORDER BY on 5, CALL on 6 and INSERT IGNORE on 7.
  // "DELETE with ORDER BY" must give 4, the line where the statement starts, not the line of its
  // clause.
  const std::string text =
      "CREATE PROCEDURE `p`()\nBEGIN\n  -- the orders\n  DELETE FROM orders WHERE status = 9\n"
      "    ORDER BY placed LIMIT 100;\n  CALL other_one();\n  INSERT IGNORE INTO t VALUES (1);\nEND";
  struct Case {
    const char* construct;
    int line;
  };
  // The construct may be a bare phrase or a whole reason with the name in brackets or quotes. One
  // that the text does not hold, or an empty one, gives 0.
  const Case cases[] = {
      {"DELETE with ORDER BY", 4},
      {"INSERT IGNORE", 7},
      {"it calls [other_one], which was not created", 6},
      {"the definition is not read from \"ORDER BY placed\" on", 5},
      {"the system variable @@warning_count", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(line_of(text, c.construct), c.line) << c.construct;
  EXPECT_EQ(line_of("", "INSERT"), 0);
}

TEST(AssessmentReport, EscapesEverythingTheSourceNamesAndCountsEachStatus) {
  Assessment a;
  a.databases = {"shop<db>"};
  a.source_server = "MariaDB 10.11";
  AssessedObject t;
  t.kind = AssessKind::Table;
  t.database = "shop<db>";
  t.name = "<script>alert(1)</script>";
  // change() alone must make the table WithChanges, as problem() makes the view NeedsWork. The
  // column gets neither call and counts as Converts.
  t.change("CHECK clauses dropped");
  a.objects.push_back(t);
  AssessedObject v;
  v.kind = AssessKind::View;
  v.database = "shop<db>";
  v.name = "v\"q";
  v.problem("not sent, no SQL Server counterpart for REGEXP");
  v.source_text = "select 1\nfrom t where a REGEXP '<b>'\n";
  v.line = 2;
  v.tsql = "create view v as select 1 & 2";
  a.objects.push_back(v);
  AssessedObject c;
  c.kind = AssessKind::Column;
  c.name = "id\x01";
  c.table = "t";
  a.objects.push_back(c);
  // 2097152 bytes at the 1048576 bytes per second set below make the 2.0 seconds expected of
  // estimated_seconds().
  a.sizes.push_back({"shop<db>", "t", 1000, 2 * 1024 * 1024, false});
  a.rate.bytes_per_second = 1024 * 1024;
  a.rate.how = "a stated rate";

  EXPECT_EQ(a.count(AssessKind::Table, AssessStatus::WithChanges), 1);
  EXPECT_EQ(a.count(AssessKind::View, AssessStatus::NeedsWork), 1);
  EXPECT_EQ(a.count(AssessKind::Column, AssessStatus::Converts), 1);
  EXPECT_DOUBLE_EQ(a.estimated_seconds(), 2.0);

  const std::string html = assessment_html(a);
  // This searches the whole page, so it also holds the page itself to having no plain script tag
  // of its own.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("'<b>'"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("select 1 &amp; 2"), std::string::npos);
  // The line the reason points at is marked in the source text.
  EXPECT_NE(html.find("<span class=\"hit\"><span class=\"ln\">   2 </span>from t where a REGEXP &#39;&lt;b&gt;&#39;"),
            std::string::npos);

  const std::string json = assessment_json(a);
  EXPECT_NE(json.find("\"name\": \"v\\\"q\""), std::string::npos);
  EXPECT_NE(json.find("\"name\": \"id\\u0001\""), std::string::npos);
  EXPECT_NE(json.find("\"view\": {\"converts\": 0, \"changes\": 0, \"needs_work\": 1}"), std::string::npos);
  EXPECT_NE(json.find("\"line\": 2"), std::string::npos);
  EXPECT_NE(json.find("\"seconds\": 2.0}"), std::string::npos);
}

TEST(AssessmentReport, IsWrittenWholeOrNotAtAll) {
  Assessment a;
  const auto dir =
      std::filesystem::temp_directory_path() / ("tabulon-assessment-report-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Each part of the time is padded with zeros: 3 January 2027, 00:05:06 becomes 20270103-000506.
  // The name is free at this point, so it gets no number; once the page is written, the same time
  // yields the name ending in -2.
  const std::filesystem::path html = assessment_path(dir, LocalTime{2027, 1, 3, 0, 5, 6, 0});
  EXPECT_EQ(html.filename(), "assessment-20270103-000506.html");
  std::string error;
  ASSERT_TRUE(write_assessment(a, html, &error)) << error;
  EXPECT_TRUE(std::filesystem::exists(assessment_json_path(html)));
  // Taken: the next name.
  EXPECT_EQ(assessment_path(dir, LocalTime{2027, 1, 3, 0, 5, 6, 0}).filename(), "assessment-20270103-000506-2.html");
  // A directory where the page goes: refused, and nothing half-written is left.
  std::filesystem::create_directories(dir / "taken.html");
  // The page cannot replace a directory, so the write has to fail. The JSON must be absent as
  // well, because the two files count as one report.
  EXPECT_FALSE(write_assessment(a, dir / "taken.html", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "taken.json"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tabulon
