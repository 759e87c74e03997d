// A backup restores a database whole: its keys, indexes, checks, defaults, identities and
// foreign keys come back as the catalog of the backed-up database has them, the rows go in
// many to a statement with every refused line counted on its own, and the restored rows can be
// checked against the data files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "live_backup_fixture.h"
#include "migration/script_row_sessions.h"
#include "scripts/backup_directories.h"
#include "scripts/restore_check.h"
#include "scripts/row_sessions.h"
#include "scripts/script_export.h"
#include "scripts/script_import.h"
#include "support/file_text.h"
#include "support/mssql_database.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using testing::MssqlScratch;
using testing::MssqlServer;
using testing::Rows;

// Composite, clustered and non-clustered keys, unique constraints, filtered and included-column
// indexes, foreign keys with cascades (one onto its own table), checks, named and unnamed
// defaults, identities with gaps at their end. Engine differences: it has no clustered index
// (every index is listed non-clustered, on both sides alike), no ALTER TABLE NOCHECK, and names
// every default itself.
const std::vector<std::string>& schema_and_rows() {
  static const std::vector<std::string> s = {
      "create table [customers]([region] int not null, [num] int not null, [name] nvarchar(40) not null"
      " constraint [df_name] default (N'anon'), [email] nvarchar(80) null, [score] int not null default (0),"
      " constraint [pk_customers] primary key clustered ([region], [num] desc),"
      " constraint [uq_customers_email] unique nonclustered ([email]),"
      " constraint [ck_customers_score] check ([score] >= 0))",
      "create table [orders]([id] int identity(100,10) not null, [region] int not null, [num] int not null,"
      " [placed] datetime2(3) not null default ('2024-01-01T00:00:00'), [total] decimal(12,2) not null,"
      " [note] nvarchar(100) null, constraint [pk_orders] primary key nonclustered ([id]),"
      " constraint [fk_orders_customers] foreign key ([region],[num]) references [customers]([region],[num])"
      " on delete cascade on update cascade, constraint [ck_orders_total] check ([total] > 0))",
      "create clustered index [cx_orders_placed] on [orders]([placed])",
      "create index [ix_orders_open] on [orders]([region],[num] desc) include ([total],[note])"
      " where [note] is not null",
      "create unique index [ux_orders_note] on [orders]([note]) where [note] is not null",
      // Filters with literals: the engine prints them with casts of its own.
      "create index [ix_orders_late] on [orders]([placed]) where [placed] > '2024-03-01T00:00:00'",
      "create index [ix_orders_big] on [orders]([total]) where [total] > 5 and [note] <> N'x'",
      "create table [lines]([order_id] int not null, [line] smallint not null, [qty] int not null,"
      " [parent_line] smallint null, constraint [pk_lines] primary key ([order_id],[line]),"
      " constraint [fk_lines_orders] foreign key ([order_id]) references [orders]([id]) on delete cascade,"
      " constraint [fk_lines_parent] foreign key ([order_id],[parent_line]) references [lines]([order_id],[line]))",
      "create table [tags]([id] bigint identity(1,1) not null primary key, [tag] nvarchar(20) not null unique,"
      " [order_id] int null, constraint [fk_tags_orders] foreign key ([order_id]) references [orders]([id])"
      " on delete set null)",
      "insert into [customers]([region],[num],[email],[score]) values (1,1,N'a@x',5),(1,2,NULL,0),(2,1,N'c@x',9)",
      "insert into [customers]([region],[num],[name],[email]) values (2,2,N'Zoë',N'z@x')",
      "insert into [orders]([region],[num],[placed],[total],[note]) values"
      " (1,1,'2024-02-29T10:00:00.123',10.50,N'first'),(1,2,'2024-03-01T00:00:00',3.00,NULL),"
      " (2,1,'2024-03-02T08:30:00',7.25,N'rush'),(2,2,'2024-03-03T00:00:00',1.00,NULL)",
      // The last order given out is gone: the next one still comes after it.
      "delete from [orders] where [id] = 130",
      "insert into [lines] values (100,1,2,NULL),(100,2,1,1),(110,1,5,NULL),(120,1,1,NULL)",
      "insert into [tags]([tag],[order_id]) values (N'big',100),(N'old',NULL),(N'gone',110)",
      "delete from [tags] where [tag] = N'gone'",
  };
  return s;
}

// Catalog queries whose rows are the same in both databases when the definitions are.
std::vector<std::string> catalog_queries() {
  std::vector<std::string> q = {
      // Keys and indexes: the engine stores an index's name with its table's name and a hash of
      // it appended, alike on both sides.
      "select t.name, i.name, i.type_desc, i.is_unique, i.is_primary_key, i.is_unique_constraint, i.has_filter,"
      " i.filter_definition from sys.indexes i join sys.tables t on t.object_id = i.object_id"
      " where i.index_id > 0 order by t.name, i.name",
      "select t.name, i.name, c.name, ic.key_ordinal, ic.is_descending_key, ic.is_included_column"
      " from sys.index_columns ic join sys.indexes i on i.object_id = ic.object_id and i.index_id = ic.index_id"
      " join sys.columns c on c.object_id = ic.object_id and c.column_id = ic.column_id"
      " join sys.tables t on t.object_id = ic.object_id order by t.name, i.name, ic.is_included_column,"
      " ic.key_ordinal, c.name",
      "select name, object_name(parent_object_id), object_name(referenced_object_id),"
      " delete_referential_action_desc, update_referential_action_desc, is_disabled, is_not_trusted"
      " from sys.foreign_keys order by name",
      "select f.name, fc.constraint_column_id, pc.name, rc.name from sys.foreign_key_columns fc"
      " join sys.foreign_keys f on f.object_id = fc.constraint_object_id"
      " join sys.columns pc on pc.object_id = fc.parent_object_id and pc.column_id = fc.parent_column_id"
      " join sys.columns rc on rc.object_id = fc.referenced_object_id and rc.column_id = fc.referenced_column_id"
      " order by f.name, fc.constraint_column_id",
      "select object_name(parent_object_id), name, definition, is_disabled, is_not_trusted"
      " from sys.check_constraints order by 1, 2",
      // Defaults by column: the engine names every default itself, after its table's number.
      "select object_name(d.parent_object_id), c.name, d.definition from sys.default_constraints d"
      " join sys.columns c on c.object_id = d.parent_object_id and c.column_id = d.parent_column_id order by 1, 2",
      "select t.name, convert(numeric(38,0), ident_seed(quotename(t.name))),"
      " convert(numeric(38,0), ident_incr(quotename(t.name))),"
      " convert(numeric(38,0), ident_current(quotename(t.name))) from sys.tables t order by 1",
      "select t.name, c.column_id, c.name, type_name(c.user_type_id), c.max_length, c.precision, c.scale,"
      " c.is_nullable, c.is_identity from sys.columns c join sys.tables t on t.object_id = c.object_id"
      " order by t.name, c.column_id",
  };
  // Engine difference: its sys.indexes keeps no filter; its own catalog does.
  if (MssqlServer::is_engine())
    q.push_back(
        "select c.relname, pg_catalog.pg_get_expr(i.indpred, i.indrelid) from pg_catalog.pg_index i"
        " join pg_catalog.pg_class c on c.oid = i.indexrelid where i.indrelid in (select object_id from sys.tables)"
        " order by 1");
  return q;
}

class LiveWholeBackup : public testing::LiveBackupFixture {
 protected:
  void TearDown() override {
    context.row_sessions.reset();
    testing::LiveBackupFixture::TearDown();
  }

  void exec(DbConnection& c, const std::vector<std::string>& statements) {
    for (const std::string& s : statements) {
      const ExecOutcome o = c.run(s);
      ASSERT_TRUE(o.ok) << s << ": " << o.error;
    }
  }
  void expect_same(const std::string& query) {
    const Rows a = rows(source, query), b = rows(restored, query);
    EXPECT_FALSE(a.empty()) << query;
    ASSERT_EQ(a.size(), b.size()) << query;
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << query << ", row " << i;
  }
  void use_four_sessions() {
    context.open_row_sessions = [this] { return open_script_row_sessions(messenger, context.target, 4); };
  }
};

TEST_F(LiveWholeBackup, AnEmptyDatabaseGetsBackEveryKeyIndexCheckDefaultIdentityAndForeignKey) {
  exec(source, schema_and_rows());
  context.target = &source;
  context.backup_directory = root;
  context.backup_directory_chosen = true;
  ASSERT_EQ(backup_tables(context, source_db), 0);
  EXPECT_FALSE(context.failures.any()) << context.failures.first;
  // Engine difference: it lists no clustered index, so there every key is non-clustered.
  EXPECT_TRUE(
      shown_holding("Backed up 4 tables: 4 primary keys, 2 unique constraints, 5 indexes, 2 check "
                    "constraints, 2 identity values, 4 foreign keys"));
  EXPECT_TRUE(fs::exists(root / source_db / "KEYS" / "orders.keys"));
  EXPECT_TRUE(fs::exists(root / source_db / "FOREIGN_KEYS" / "lines.fk"));

  context.failures = {};
  context.target = &restored;
  use_four_sessions();
  context.check_rows = true;
  ASSERT_TRUE(restored.run("set dateformat dmy").ok);
  ASSERT_EQ(import_database(context, restored_db, (root / source_db).string()), 0);
  EXPECT_FALSE(context.failures.any()) << context.failures.first;
  EXPECT_TRUE(shown_holding("Checked the restored rows of 4 tables against their data files: 4 the same, 0 differ"));
  // The check sees one value changed: that row is missing and another is extra.
  const fs::path customers = root / source_db / "DATA" / "customers.data";
  exec(restored, {"update [customers] set [score] = 6 where [region] = 1 and [num] = 1"});
  const RestoreCheck changed = check_restored_rows(context, "customers", customers);
  EXPECT_EQ(changed.file_rows, 4);
  EXPECT_EQ(changed.table_rows, 4);
  EXPECT_EQ(changed.missing, 1);
  EXPECT_EQ(changed.extra, 1);
  exec(restored, {"update [customers] set [score] = 5 where [region] = 1 and [num] = 1"});
  EXPECT_TRUE(check_restored_rows(context, "customers", customers).same());

  for (const std::string& q : catalog_queries()) expect_same(q);
  for (const char* table : {"customers", "orders", "lines", "tags"})
    expect_same(std::string("select * from [") + table + "] order by 1, 2");
  // The next identity values continue after the last ones given out, not after the rows left.
  exec(source,
       {"insert into [orders]([region],[num],[total]) values (1,1,2.00)", "insert into [tags]([tag]) values (N'new')"});
  exec(restored,
       {"insert into [orders]([region],[num],[total]) values (1,1,2.00)", "insert into [tags]([tag]) values (N'new')"});
  EXPECT_EQ(rows(restored, "select max([id]) from [orders]"), (Rows{{"140"}}));
  EXPECT_EQ(rows(restored, "select max([id]) from [tags]"), (Rows{{"4"}}));
  // The actions do what they did: cascades, set null, the checks and the unique keys refuse.
  for (DbConnection* c : {&source, &restored}) {
    exec(*c, {"update [customers] set [num] = 7 where [region] = 2 and [num] = 1",
              "delete from [customers] where [region] = 1 and [num] = 1"});
    EXPECT_FALSE(c->run("insert into [customers]([region],[num],[score]) values (9,9,-1)").ok);
    EXPECT_FALSE(c->run("insert into [customers]([region],[num],[email]) values (9,9,N'c@x')").ok);
    EXPECT_FALSE(c->run("insert into [lines] values (999,1,1,NULL)").ok);
  }
  for (const char* table : {"customers", "orders", "lines", "tags"})
    expect_same(std::string("select * from [") + table + "] order by 1, 2");
}

// What migrated tables hold besides keys: a computed column (its values are not in the data
// lines), a binary collation under a unique key of values that differ only in case, and a check
// of an IN list. The restored table computes the same values and takes the same rows.
TEST_F(LiveWholeBackup, ComputedColumnsCollationsAndInListChecksComeBack) {
  exec(source, {"create table [items] ([id] int not null primary key, [code] nvarchar(8) collate Latin1_General_BIN2 "
                "not null unique, [qty] int not null, [price] decimal(10,2) not null, [total] as cast([qty] * [price] "
                "as decimal(12,2)) persisted, [kind] nvarchar(8) not null constraint [ck_kind] check ([kind] in "
                "(N'a', N'b')))",
                "insert into [items]([id],[code],[qty],[price],[kind]) values (1,N'ab',2,1.25,N'a'), "
                "(2,N'AB',3,1,N'b'), (3,N'Ab',0,9,N'a')"});
  context.target = &source;
  context.backup_directory = root;
  context.backup_directory_chosen = true;
  backup_tables(context, source_db);
  // Engine difference: it cannot print a check of an IN list from its catalog; the check is named
  // as not backed up, and the table's keys are kept all the same. SQL Server prints it.
  if (MssqlServer::is_engine())
    EXPECT_TRUE(shown_holding("Not backed up: check [ck_kind] of [items]: its definition cannot be read"));
  else
    EXPECT_FALSE(context.failures.any()) << context.failures.first;
  EXPECT_NE(testing::file_text(root / source_db / "KEYS" / "items.keys").find("primary key"), std::string::npos);

  context.failures = {};
  context.target = &restored;
  ASSERT_EQ(import_database(context, restored_db, (root / source_db).string()), 0);
  EXPECT_FALSE(context.failures.any()) << context.failures.first;
  expect_same("select [id], [code], [qty], [price], [total], [kind] from [items] order by [id]");
  EXPECT_EQ(rows(restored, "select count(*) from sys.computed_columns where object_id = object_id('items')"),
            (Rows{{"1"}}));
  // Still case-sensitive: a fourth spelling arrives, a repeated one is refused.
  EXPECT_TRUE(restored.run("insert into [items]([id],[code],[qty],[price],[kind]) values (4,N'aB',1,1,N'a')").ok);
  EXPECT_FALSE(restored.run("insert into [items]([id],[code],[qty],[price],[kind]) values (5,N'aB',1,1,N'a')").ok);
}

// A backup of an earlier version holds the columns only: it imports as it always did.
TEST_F(LiveWholeBackup, AnOlderBackupOfColumnsOnlyStillImports) {
  const fs::path db = root / "old";
  fs::create_directories(db / "TABLES");
  fs::create_directories(db / "DATA");
  write_bytes(db / "TABLES" / "people.tbl",
              "create table [people](\r\n[id] int identity(1,1) NOT NULL ,\r\n[name] nvarchar (20) NULL "
              "default ((N'x')) )\r\n");
  write_bytes(db / "DATA" / "people.data",
              "insert into [people] values (N'3',N'Ann');\r\n insert into people values ('5','Bo');\r\n"
              "insert into [people] values (N'8',NULL);\r\n");
  context.target = &restored;
  ASSERT_EQ(import_database(context, restored_db, db.string()), 0);
  EXPECT_FALSE(context.failures.any()) << context.failures.first;
  EXPECT_EQ(rows(restored, "select [id], isnull([name], N'-') from [people] order by 1"),
            (Rows{{"3", "Ann"}, {"5", "Bo"}, {"8", "-"}}));
  EXPECT_EQ(rows(restored, "select count(*) from [people] where [name] is null"), (Rows{{"1"}}));
  EXPECT_TRUE(shown_holding("DATA: [3]/[3] Records Imported..... "));
  EXPECT_FALSE(shown_holding("Keys"));
}

// Lines the server refuses among many, in statements of many rows over several sessions: each
// is counted, the others all go in, and lines that fail the check are named by number.
TEST_F(LiveWholeBackup, RefusedLinesAmongManyAreCountedExactly) {
  exec(restored, {"create table [n]([id] int not null, [v] int not null check ([v] >= 0))"});
  std::string data;
  constexpr int kLines = 5000;
  int refused = 0;
  for (int i = 1; i <= kLines; ++i) {
    const bool bad = i == 1 || i % 997 == 0 || i == kLines;
    refused += bad;
    // From the middle on the lines name their columns: a statement holds lines of one form.
    data += std::string("insert into [n] ") + (i > kLines / 2 && i % 3 != 0 ? "([id],[v]) " : "") + "values (" +
            std::to_string(i) + "," + (bad ? "-1" : std::to_string(i)) + ");\r\n";
    if (i == 2500) data += "insert into [n] values (0,0); drop table [n];\r\n";
  }
  const fs::path file = temp / "n.data";
  write_bytes(file, data);
  context.target = &restored;
  use_four_sessions();
  ASSERT_TRUE(import_data_file(context, restored_db, "n", file.string()));
  ASSERT_TRUE(context.row_sessions);
  EXPECT_EQ(context.row_sessions->live(), 4);
  EXPECT_TRUE(shown_holding("DATA: [" + std::to_string(kLines - refused) + "]/[" + std::to_string(kLines) +
                            "] Records Imported..... "));
  EXPECT_TRUE(shown_holding("Error Data Line [2501]."));
  EXPECT_TRUE(shown_holding("[n] " + std::to_string(refused) + " rows not imported, the first because: "));
  EXPECT_EQ(context.failures.rows, refused + 1);
  EXPECT_EQ(rows(restored, "select count(*), count(distinct [id]), min([v]) from [n]"),
            (Rows{{std::to_string(kLines - refused), std::to_string(kLines - refused), "2"}}));
}

}  // namespace
}  // namespace tabulon
