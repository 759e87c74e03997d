// Long character and binary columns migrated from the real MariaDB onto the live target: they
// arrive as types SQL Server can compare, sort and index (no text, ntext or image), their keys,
// indexes and foreign keys are created, and every value arrives whole.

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

// Engine difference: names come back lower-cased from its sys catalog views; SQL Server gives
// them as created.
std::string catalog_name(const std::string& name) {
  return MssqlServer::is_engine() ? sql_text::ascii_lower(name) : name;
}

// A varchar(300) primary key wider than a clustered key may be (300 characters outside the BMP
// take 1200 bytes, the hard row first), a unique varchar(1000), an index on a text prefix (left
// out), an index on a single-byte varchar(255), the lengths on both sides of 8000 bytes, and a
// foreign key onto the primary key. Row 1 is NULL wherever it may be.
const std::vector<std::string> kSource = {
    "create table page (url varchar(300) not null primary key, mail varchar(1000) not null, body text, "
    "title varchar(255) character set latin1, code varchar(8001) character set latin1, "
    "vb8000 varbinary(8000), raw blob, tiny tinyblob, "
    "unique key uq_mail (mail), key ix_body (body(20)), key ix_title (title)) default charset=utf8mb4",
    "create table link (id int not null primary key, page_url varchar(300) not null, note tinytext, "
    "constraint fk_page foreign key (page_url) references page (url)) default charset=utf8mb4",
    "insert into page (url, mail) values (repeat('😀', 300), 'a@example.org')",
    "insert into page values ('https://example.org/ü', repeat('ü', 800), concat(repeat('𝄞 text ', 6000), 'end'), "
    "'Müller', concat(repeat('é', 8000), 'x'), unhex(repeat('00FF', 4000)), unhex(repeat('00AB00', 20000)), "
    "X'00')",
    "insert into page values ('b', 'b@example.org', '', '', '', X'', X'', X'')",
    "insert into link values (1, repeat('😀', 300), NULL), (2, 'b', 'Grüße, 東京')"};

// Each column: its SQL Server type, and how each side shows its values so that equal values read
// equal ({} stands for the column; binary values read as hex digits on both sides).
struct Column {
  const char* table;
  const char* name;
  const char* type;
  const char* source_form;
  const char* target_form;
};

const std::vector<Column> kColumns = {
    {"page", "url", "nvarchar(600)", "{}", "{}"},
    {"page", "mail", "nvarchar(2000)", "{}", "{}"},
    {"page", "body", "nvarchar(max)", "{}", "{}"},
    {"page", "title", "varchar(255)", "{}", "{}"},
    {"page", "code", "varchar(max)", "{}", "{}"},
    {"page", "vb8000", "varbinary(8000)", "hex({})", "{}"},
    {"page", "raw", "varbinary(max)", "hex({})", "{}"},
    {"page", "tiny", "varbinary(max)", "hex({})", "{}"},
    {"link", "id", "int", "{}", "{}"},
    {"link", "page_url", "nvarchar(600)", "{}", "{}"},
    {"link", "note", "nvarchar(max)", "{}", "{}"},
};

std::string type_text(const std::vector<std::optional<std::string>>& c) {
  const std::string type = c[1].value_or("?");
  if (type.find("char") != std::string::npos || type.find("binary") != std::string::npos)
    return type + "(" + (c[2].value_or("?") == "-1" ? std::string("max") : c[2].value_or("?")) + ")";
  return type;
}

// Engine difference: its sys.indexes gives an index's name followed by its table's name and 32
// hex digits (ix_titlepage18d4...); SQL Server gives the name as created.
std::string index_name(const std::string& catalog, const std::string& table) {
  if (!MssqlServer::is_engine()) return catalog;
  const std::size_t at = catalog.size() > table.size() + 32 ? catalog.size() - table.size() - 32 : std::string::npos;
  return at != std::string::npos && catalog.compare(at, table.size(), table) == 0 ? catalog.substr(0, at) : catalog;
}

class LiveLongColumns : public testing::LiveSourceAndTarget {
 protected:
  // What arrived in `on` (a connection to the migrated database), against the source.
  void check_target(DbConnection& on) {
    auto rows = [&](const std::string& q) {
      std::string error;
      Rows r = testing::read_rows(on, q, &error);
      EXPECT_EQ(error, "") << q;
      return r;
    };
    // Types as the catalog gives them. Engine difference: it compares, sorts and groups text,
    // ntext and image columns, which SQL Server refuses; so no column may have one of them.
    for (const Column& c : kColumns) {
      const Rows t = rows(std::string("select COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH from "
                                      "INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = N'") +
                          c.table + "' and COLUMN_NAME = N'" + c.name + "'");
      ASSERT_EQ(t.size(), 1u) << c.name;
      EXPECT_EQ(type_text(t[0]), c.type) << c.name;
    }
    EXPECT_EQ(list(rows("select count(*) from sys.columns where type_name(user_type_id) in ('text', 'ntext', "
                        "'image') and object_id in (object_id(N'page'), object_id(N'link'))")),
              "0\n");
    // Sorting, grouping and comparing the long columns, which SQL Server refuses on ntext.
    EXPECT_EQ(list(rows("select count(*) from (select body, count(*) n from page where body <> N'' group by body) g")),
              "1\n");

    // Keys and indexes: the unique key unique, the prefix index absent, the wide primary key
    // nonclustered. Engine difference: its catalog calls every index NONCLUSTERED, a clustered
    // primary key too, and it takes clustered keys beyond 900 bytes; so the kind is read on SQL
    // Server only.
    Rows index_rows = rows(
        "select i.name, c.name, i.is_unique from sys.indexes i join sys.index_columns ic on ic.object_id = "
        "i.object_id and ic.index_id = i.index_id join sys.columns c on c.object_id = ic.object_id and c.column_id = "
        "ic.column_id where i.object_id = object_id(N'page') and i.is_primary_key = 0 order by i.name");
    for (auto& row : index_rows) row[0] = index_name(row[0].value_or(""), "page");
    EXPECT_EQ(list(index_rows), "ix_title|title|0\nuq_mail|mail|1\n");
    const std::string primary_keys =
        "select object_name(i.object_id), c.name, i.type_desc from sys.indexes i join sys.index_columns ic on "
        "ic.object_id = i.object_id and ic.index_id = i.index_id join sys.columns c on c.object_id = ic.object_id "
        "and c.column_id = ic.column_id where i.object_id in (object_id(N'page'), object_id(N'link')) and "
        "i.is_primary_key = 1 order by 1";
    EXPECT_EQ(list(rows(primary_keys)), MssqlServer::is_engine() ? "link|id|NONCLUSTERED\npage|url|NONCLUSTERED\n"
                                                                 : "link|id|CLUSTERED\npage|url|NONCLUSTERED\n");
    EXPECT_EQ(list(rows("select f.name, c.name, object_name(f.referenced_object_id), rc.name from sys.foreign_keys f "
                        "join sys.foreign_key_columns fc on fc.constraint_object_id = f.object_id join sys.columns c "
                        "on c.object_id = fc.parent_object_id and c.column_id = fc.parent_column_id join sys.columns "
                        "rc on rc.object_id = fc.referenced_object_id and rc.column_id = fc.referenced_column_id "
                        "where f.parent_object_id = object_id(N'link')")),
              catalog_name("fk_page") + "|page_url|" + catalog_name("page") + "|url\n");

    // Every value as the source holds it.
    for (const Column& c : kColumns) {
      const std::string order = std::string(c.table) == "page" ? "mail" : "id";
      EXPECT_EQ(list(rows("select " + form(c.target_form, "[" + std::string(c.name) + "]") + " from [" + c.table +
                          "] order by [" + order + "]")),
                list(on_source("select " + form(c.source_form, "`" + std::string(c.name) + "`") + " from `" + c.table +
                               "` order by `" + order + "`")))
          << c.table << "." << c.name;
    }

    // The keys hold: a second row of an existing url or mail, a link to no page.
    EXPECT_FALSE(on.run("insert into page (url, mail) values (N'b', N'other')").ok);
    EXPECT_FALSE(on.run("insert into page (url, mail) values (N'c', N'b@example.org')").ok);
    EXPECT_FALSE(on.run("insert into link (id, page_url) values (3, N'nowhere')").ok);
  }

  // The prefix index is left out and counted, so the task fails; all else is created and said.
  void check_said() {
    EXPECT_TRUE(
        said("Index [ix_body] on [page] skipped: column [body] becomes nvarchar(max), which cannot be an index key"))
        << ::testing::PrintToString(sink.texts());
    EXPECT_TRUE(
        said("Table [page]: primary key created NONCLUSTERED: its key takes up to 1200 bytes, more than the 900 "
             "bytes of a clustered index key"));
    EXPECT_TRUE(
        said("Index [uq_mail] on [page]: its key takes up to 4000 bytes; SQL Server refuses a row whose key is "
             "longer than 1700 bytes"));
  }
};

TEST_F(LiveLongColumns, KeepTheirKeysAndComparableTypesAndEveryValue) {
  for (const std::string& statement : kSource) exec({statement});
  EXPECT_EQ(run_task(TaskKind::MigrateDatabase), "FAILURE");
  check_said();
  check_target(target);
}

// The script target's file, run by fisql on the engine into an empty database.
TEST_F(LiveLongColumns, ScriptRunByALineReadingClientGivesTheSameTables) {
  for (const std::string& statement : kSource) exec({statement});
  std::string error;
  const std::string script_db = scratch.create("script", error);
  ASSERT_FALSE(script_db.empty()) << error;
  const std::filesystem::path script = dir / "migration.sql";
  {
    ScriptTarget file(script);
    ASSERT_TRUE(file.is_open()) << file.error();
    EXPECT_EQ(run_into(&file, script_db), "FAILURE");
    ASSERT_TRUE(file.close()) << file.error();
  }
  check_said();

  run_with_fisql(script, script_db);

  DbConnection migrated;
  const OpenOutcome o = migrated.open(MssqlServer::connection_string(script_db));
  ASSERT_TRUE(o.ok) << o.error;
  check_target(migrated);
  migrated.close();
}

}  // namespace
}  // namespace tabulon
