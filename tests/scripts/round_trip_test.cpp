// What the export writes, the import reads back: the statements it executes insert exactly the
// values the export read, and the definitions come back as the server gave them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/script_target.h"
#include "script_fixture.h"
#include "scripts/script_export.h"
#include "scripts/script_import.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using testing::Canned;
using testing::RecordingConnection;
using testing::rows_of;
using Row = std::vector<std::optional<std::string>>;

// Evaluates the value list of a data line the way SQL Server would: NULL, 0x literals (kept
// as their digits), N'...' literals, NCHAR(n) and CONVERT(nvarchar(max),N''), joined by "+".
class ValueListReader {
 public:
  explicit ValueListReader(std::string_view text) : text_(text) {}

  std::optional<Row> values() {
    std::optional<std::vector<Row>> all = rows();
    if (!all || all->size() != 1) return std::nullopt;
    return all->front();
  }

  // The rows of a statement of many: "),(" between them.
  std::optional<std::vector<Row>> rows() {
    std::vector<Row> out(1);
    while (true) {
      std::optional<std::optional<std::string>> value = expression();
      if (!value) return std::nullopt;
      out.back().push_back(*value);
      if (at_end()) return out;
      if (take("),(")) {
        out.emplace_back();
        continue;
      }
      if (!take(",")) return std::nullopt;
    }
  }

 private:
  std::optional<std::optional<std::string>> expression() {
    if (take("NULL")) return std::optional<std::string>();
    if (take("0x")) {
      std::string digits;
      while (!at_end() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) digits += text_[pos_++];
      return std::optional<std::string>(digits);
    }
    std::string value;
    do {
      std::optional<std::string> piece = term();
      if (!piece) return std::nullopt;
      value += *piece;
    } while (take("+"));
    return std::optional<std::string>(value);
  }

  std::optional<std::string> term() {
    if (take("CONVERT(nvarchar(max),N'')")) return std::string();
    if (take("NCHAR(")) {
      int code = 0;
      while (!at_end() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
        code = code * 10 + (text_[pos_++] - '0');
      if (!take(")")) return std::nullopt;
      return std::string(1, static_cast<char>(code));
    }
    if (!take("N'")) return std::nullopt;
    std::string out;
    while (!at_end()) {
      const char c = text_[pos_++];
      if (c != '\'') {
        out += c;
      } else if (take("'")) {
        out += '\'';
      } else {
        return out;
      }
    }
    return std::nullopt;
  }

  bool take(std::string_view token) {
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }
  bool at_end() const { return pos_ >= text_.size(); }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<std::vector<Row>> inserted_rows(std::string_view statement, std::string_view head) {
  constexpr std::string_view tail = ")\n";
  if (!statement.starts_with(head) || !statement.ends_with(tail)) return std::nullopt;
  return ValueListReader(statement.substr(head.size(), statement.size() - head.size() - tail.size())).rows();
}

std::optional<Row> inserted_values(std::string_view statement, std::string_view head) {
  constexpr std::string_view tail = ");\n";
  if (!statement.starts_with(head) || !statement.ends_with(tail)) return std::nullopt;
  return ValueListReader(statement.substr(head.size(), statement.size() - head.size() - tail.size())).values();
}

class RoundTrip : public testing::ScriptFixture {};

TEST_F(RoundTrip, TheImportInsertsExactlyTheValuesTheExportRead) {
  Canned table;
  table.columns = {
      {"id", TypeCategory::Other, 4}, {"text", TypeCategory::TextLike, -9}, {"bin", TypeCategory::Binary, -3}};
  const std::string long_text = std::string(3000, 'a') + "\n" + std::string(3000, 'b');
  table.rows = {
      {"1", std::nullopt, std::nullopt},
      {"2", "O'Neil ''quoted''", "00FF00"},
      {"3", "", ""},
      {"4", "a\r\nb\rc\n", "0000"},
      {"5", "\n", "FF"},
      {"6", "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "DEADBEEF00"},
      {"7", "x');\ninsert into [other] values (N'y", std::nullopt},
      {"8", "N'a'+NCHAR(10)+ nul:" + std::string(1, '\0') + ":end", "00"},
      {"9", long_text, std::string(20'000, 'F')},
      {"-1.5E+10", "tab\there", "0123456789ABCDEF"},
  };
  target.on("select * from [t]", table);
  ASSERT_TRUE(data_script(context, "t"));

  RecordingConnection importer;
  context.target = &importer;
  ASSERT_TRUE(import_data_file(context, "shop", "t", (temp / "t.data").string()));
  EXPECT_TRUE(shown("DATA: [10]/[10] Records Imported..... "));
  // The lines go as one statement of all their rows.
  ASSERT_EQ(importer.statements.size(), 1u);
  const std::optional<std::vector<Row>> rows = inserted_rows(importer.statements[0], "insert into [t] values (");
  ASSERT_TRUE(rows.has_value()) << importer.statements[0];
  ASSERT_EQ(rows->size(), table.rows.size());
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    EXPECT_EQ((*rows)[i], table.rows[i]) << "row " << i;
  }
  // Concatenation of short pieces is cut at 4000 characters unless a piece is nvarchar(max).
  EXPECT_TRUE(importer.statements[0].find("CONVERT(nvarchar(max),N'')+N'aaa") != std::string::npos);
  EXPECT_FALSE(context.failures.any()) << context.failures.first;
}

TEST_F(RoundTrip, DefinitionsComeBackAsTheServerGaveThem) {
  const fs::path root = temp / "root";
  fs::create_directory(root);
  context.backup_directory = root;
  context.backup_directory_chosen = true;
  target.table_listing = {true, {{"shop", "dbo", "my table", "TABLE"}}, {}};
  target.view_listing = {true, {{"shop", "dbo", "v", "VIEW"}}, {}};
  target.on("object_id(N'[my table]')", rows_of({{"a", "int", " ", "NULL", "default ((1))"}}));
  target.on("select * from [my table]", rows_of({{"1"}}));
  target.on("sp_helptext N'[v]'", rows_of({{"CREATE VIEW v\r\n"}, {"AS SELECT 1 AS one\r\n"}}));
  ASSERT_EQ(backup_tables(context, "shop"), 0);
  ASSERT_EQ(backup_views(context, "shop"), 0);

  RecordingConnection importer;
  context.target = &importer;
  ASSERT_EQ(import_database(context, "shop", (root / "shop").string()), 0);
  EXPECT_EQ(importer.statements, (std::vector<std::string>{
                                     "create table [my table](\n[a] int   NULL default ((1)) )\n",
                                     "create view v\r\nas select 1 as one\r\n\n",
                                     "insert into [my table] values (N'1');\n",
                                 }));
  EXPECT_FALSE(context.failures.any()) << context.failures.first;
}

// The offline target: importing a backup writes the batches a SQL Server would run, in order.
TEST_F(RoundTrip, ImportIntoAScriptTargetWritesTheBatchesInOrder) {
  const fs::path dir = temp / "shop";
  fs::create_directories(dir / "TABLES");
  fs::create_directories(dir / "VIEWS");
  fs::create_directories(dir / "DATA");
  write_bytes(dir / "TABLES" / "t.tbl", "create table [t](\r\n[a] nvarchar (20) NULL  )\r\n");
  write_bytes(dir / "VIEWS" / "v.vw", "create view v as select a from t\r\n");
  write_bytes(dir / "DATA" / "t.data",
              "insert into [t] values (N'x'+NCHAR(13)+NCHAR(10)+N'y');\r\ninsert into [t] values (NULL);\r\n");
  ScriptTarget script(temp / "import.sql");
  ASSERT_TRUE(script.is_open());
  context.target = &script;
  ASSERT_EQ(import_database(context, "shop", dir.string()), 0);
  ASSERT_TRUE(script.close());
  const std::string written = file_bytes(temp / "import.sql");
  const std::string batches =
      "create table [t](\n[a] nvarchar (20) NULL  )\nGO\n"
      "create view v as select a from t\nGO\n"
      "insert into [t] values (N'x'+NCHAR(13)+NCHAR(10)+N'y'),(NULL)\nGO\n";
  ASSERT_GE(written.size(), batches.size());
  EXPECT_EQ(written.substr(written.size() - batches.size()), batches);
  EXPECT_TRUE(shown("DATA: [2]/[2] Records Imported..... "));
  EXPECT_FALSE(context.failures.any()) << context.failures.first;
}

}  // namespace
}  // namespace tabulon
