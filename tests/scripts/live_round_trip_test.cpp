// A backup of a live target database, restored into an empty one, holds the same tables,
// columns, views and values: the catalog and the rows of both databases are compared on the
// server.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "live_backup_fixture.h"
#include "scripts/script_export.h"
#include "scripts/script_import.h"
#include "support/mssql_database.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using testing::MssqlScratch;
using testing::MssqlServer;
using testing::Rows;

// Engine difference: a name holding "]" must be bracketed with "]]", which the engine refuses
// (syntax error at or near "]"); there the name keeps its blank, quote and opening bracket.
std::string odd_table_name() { return MssqlServer::is_engine() ? "odd [x 'q b" : "odd [x]'q b"; }

// Rows whose hard cases come first: a NULL in every column followed by values.
std::vector<std::string> source_statements() {
  const std::string odd = MssqlServer::quoted(odd_table_name());
  std::vector<std::string> s = {
      "create table [vals]([id] int not null primary key, [i] int null, [si] smallint null, [ti] tinyint null,"
      " [big] bigint null, [d38] decimal(38,10) null, [n38] numeric(38,0) null, [f] float null, [r] real null,"
      " [m] money null, [b] bit null, [vb] varbinary(20) null, [fb] binary(4) null, [nv] nvarchar(max) null,"
      " [v] varchar(50) null, [c] nchar(5) null, [dd] date null, [dt] datetime null, [dt2] datetime2(3) null,"
      " [tm] time(3) null, [sdt] smalldatetime null, [g] uniqueidentifier null)",
      "create index [ix_vals_i] on [vals]([i])",
      "create unique index [ux_vals_g] on [vals]([g]) where [g] is not null",
      "insert into [vals]([id]) values (1)",
      "insert into [vals] values (2, -2147483648, -32768, 0, -9223372036854775808,"
      " -9999999999999999999999999999.9999999999, -99999999999999999999999999999999999999,"
      " -1.7976931348623157E+308, -3.4028235E+38, -922337203685477.5808, 0, 0x00FF00, 0x00000001,"
      " N'smile 😀, clef 𝄞' + NCHAR(13) + NCHAR(10) + N'next' + NCHAR(13) + N'cr' + NCHAR(10) + N'lf'"
      " + NCHAR(9) + N'tab' + NCHAR(1) + NCHAR(31) + N'''quoted''', 'caf' + CHAR(233), N'ab',"
      " '0001-01-01', '1753-01-01T00:00:00', '0001-01-01T00:00:00', '00:00:00', '1900-01-01T00:00:00',"
      " '00000000-0000-0000-0000-000000000001')",
      "insert into [vals] values (3, 2147483647, 32767, 255, 9223372036854775807,"
      " 9999999999999999999999999999.9999999999, 99999999999999999999999999999999999999,"
      " 2.2250738585072014E-308, 1.17549435E-38, 922337203685477.5807, 1, 0x, 0x00000000, N'', '', N'',"
      " '9999-12-31', '9999-12-31T23:59:59.997', '9999-12-31T23:59:59.999', '23:59:59.999',"
      " '2079-06-06T23:59:00', 'FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF')",
      // A value the shortest decimal text of a double does not give back, a text that crosses the
      // 4000 characters at which a concatenation is cut, and blanks at both ends.
      "insert into [vals] values (4, 0, 1, 2, 0, 0.0000000001, 1, 0.1E0 + 0.2E0, 0.1E0, 0.0001, 1, 0x0000,"
      " 0xFF000000, REPLICATE(CONVERT(nvarchar(max), N'a'), 3000) + NCHAR(10) + REPLICATE(CONVERT(nvarchar(max),"
      " N'b'), 3000), '  both ends  ', N' x ', '2024-02-29', '2024-01-02T03:04:05.123', '2024-01-02T03:04:05.125',"
      " '12:34:56.789', '2024-01-02T03:04:00', NULL)",
      "insert into [vals]([id], [nv], [vb]) values (5, N'last', 0x01)",
      // Engine difference: SET IDENTITY_INSERT on a table whose name holds a blank has no
      // effect there (the insert is refused: cannot insert a non-DEFAULT value into column);
      // there the odd name keeps a plain key.
      "create table " + odd + "([k] int " + (MssqlServer::is_engine() ? "" : "identity(1,1) ") +
          "not null primary key, [it's] nvarchar(10) null)",
      "insert into " + odd +
          (MssqlServer::is_engine() ? "([k], [it's]) values (1, NULL), (2, N'o''neil')"
                                    : "([it's]) values (NULL), (N'o''neil')"),
      // More rows than one fetch block, a NULL before every value.
      "create table [many]([id] int not null primary key, [n] int null, [t] nvarchar(20) null,"
      " [bn] varbinary(8) null, [b] bit null)",
      "declare @i int = 1; while @i <= 600 begin insert into [many] values (@i,"
      " case when @i % 2 = 1 then null else @i end, case when @i % 2 = 1 then null else N'row ' +"
      " convert(nvarchar(10), @i) end, case when @i % 2 = 1 then null else convert(varbinary(8), @i) end,"
      " case when @i % 2 = 1 then null else @i % 4 / 2 end); set @i = @i + 1; end",
      "create table [empty]([id] int not null primary key)",
      // Identity values with a gap: the restore keeps them.
      "create table [ident]([id] int identity(5,2) not null primary key, [v] nvarchar(10) null)",
      "insert into [ident]([v]) values (NULL), (N'b'), (N'c')",
      "delete from [ident] where [id] = 7",
      // A rowversion column takes no value: the lines leave it out and name the other columns.
      // Engine difference: its catalog lists a default constraint for a rowversion column
      // (SQL Server has none and refuses one); the table script never carries it.
      "create table [versioned]([id] int identity(10,5) not null primary key, [ver] rowversion,"
      " [note] nvarchar(20) null)",
      "insert into [versioned]([note]) values (NULL), (N'b'), (N'c')",
      "delete from [versioned] where [id] = 15",
      "update [versioned] set [note] = N'a' where [id] = 10",
      "create table [stamped]([k] int not null primary key, [v] int null, [ts] timestamp)",
      "insert into [stamped]([k], [v]) values (1, NULL), (2, 7)",
      "create view [v_many] as select [id], [t] from [many] where [n] is not null",
      "create view [it's a view] as\n-- the odd one\nselect [it's] from " + odd + " where [it's] <> N'Ab'",
  };
  // Engine difference: NCHAR(0) is NULL there (a text cannot hold NUL), so the NUL case is for
  // SQL Server only.
  if (!MssqlServer::is_engine())
    s.push_back("insert into [vals]([id], [nv]) values (6, N'nul:' + NCHAR(0) + N':end' + NCHAR(13))");
  return s;
}

std::string vals_rows() { return MssqlServer::is_engine() ? "5" : "6"; }

class LiveScriptRoundTrip : public testing::LiveBackupFixture {
 protected:
  void SetUp() override {
    testing::LiveBackupFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // Engine difference: rowversion columns are refused unless a session allows them.
    if (MssqlServer::is_engine())
      for (DbConnection* c : {&source, &restored})
        ASSERT_TRUE(c->run("EXEC sp_babelfish_configure 'escape_hatch_rowversion', 'ignore'").ok);
  }

  void exec_source(const std::vector<std::string>& statements) {
    for (const std::string& s : statements) {
      const ExecOutcome o = source.run(s);
      ASSERT_TRUE(o.ok) << s << ": " << o.error;
    }
  }

  // Export as the ExportDatabase task does it, then import the database directory it wrote.
  void export_and_import() {
    context.target = &source;
    context.backup_directory = root;
    context.backup_directory_chosen = true;
    ASSERT_EQ(backup_tables(context, source_db), 0);
    ASSERT_EQ(backup_views(context, source_db), 0);
    ASSERT_EQ(backup_routines(context, source_db), 0);
    EXPECT_FALSE(context.failures.any()) << "export: " << context.failures.first;
    context.failures = {};
    context.target = &restored;
    // A login whose dates read day first must not turn the restored dates around.
    ASSERT_TRUE(restored.run("set dateformat dmy").ok);
    ASSERT_EQ(import_database(context, restored_db, (root / source_db).string()), 0);
    EXPECT_FALSE(context.failures.any()) << "import: " << context.failures.first;
  }

  void exec_both(const std::string& statement) {
    for (DbConnection* c : {&source, &restored}) {
      const ExecOutcome o = c->run(statement);
      ASSERT_TRUE(o.ok) << statement << ": " << o.error;
    }
  }

  // The same query in both databases gives the same rows, compared value by value.
  void expect_same(const std::string& query) {
    const Rows a = rows(source, query), b = rows(restored, query);
    ASSERT_EQ(a.size(), b.size()) << query;
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << query << ", row " << i;
  }
};

TEST_F(LiveScriptRoundTrip, ARestoredBackupHoldsTheSameTablesColumnsViewsAndValues) {
  exec_source(source_statements());
  export_and_import();

  expect_same("select TABLE_NAME, TABLE_TYPE from INFORMATION_SCHEMA.TABLES order by TABLE_NAME");
  expect_same(
      "select TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION,"
      " NUMERIC_SCALE, DATETIME_PRECISION, IS_NULLABLE from INFORMATION_SCHEMA.COLUMNS"
      " order by TABLE_NAME, ORDINAL_POSITION");
  expect_same(
      "select t.name, c.column_id, type_name(c.user_type_id), c.max_length, c.precision, c.scale, c.is_nullable"
      " from sys.columns c join sys.tables t on t.object_id = c.object_id order by t.name, c.column_id");
  ASSERT_EQ(rows(restored, "select count(*) from [vals]"), (Rows{{vals_rows()}}));
  for (const std::string& table : {std::string("vals"), odd_table_name(), std::string("many"), std::string("empty"),
                                   std::string("ident"), std::string("v_many"), std::string("it's a view")})
    expect_same("select * from " + MssqlServer::quoted(table) + " order by 1");
  // Rowversion values are the server's own: every other value is the same, and each row has one.
  expect_same("select [id], [note], case when [ver] is null then 0 else 1 end from [versioned] order by 1");
  expect_same("select [k], [v], datalength([ts]) from [stamped] order by 1");
  // The text forms compared above may round; the server compares the stored values themselves.
  EXPECT_EQ(rows(restored, "select count(*) from (select * from [vals] except select * from " +
                               MssqlServer::quoted(source_db) + ".dbo.[vals]) d"),
            (Rows{{"0"}}));
  EXPECT_EQ(rows(restored, "select count(*) from [vals] r join " + MssqlServer::quoted(source_db) +
                               ".dbo.[vals] s on s.[id] = r.[id] where convert(varbinary(8), s.[f]) ="
                               " convert(varbinary(8), r.[f]) or (s.[f] is null and r.[f] is null)"),
            (Rows{{vals_rows()}}));
  expect_same("select datalength([nv]), datalength([vb]), datalength([fb]), datalength([v]) from [vals] order by id");
  expect_same("select TABLE_NAME from INFORMATION_SCHEMA.VIEWS order by TABLE_NAME");
  expect_same("select seed_value, increment_value from sys.identity_columns order by 1");
  // The next generated value continues after the restored ones.
  exec_both("insert into [ident]([v]) values (N'new')");
  expect_same("select * from [ident] order by 1");
  exec_both("insert into [versioned]([note]) values (N'new')");
  expect_same("select [id], [note] from [versioned] order by 1");
  EXPECT_EQ(rows(restored, "select max([id]) from [versioned]"), (Rows{{"25"}}));
}

// Functions, procedures and triggers come back with the same definitions; the trigger, created
// after the rows, has not fired on them, and one that a later function needs comes after it.
TEST_F(LiveScriptRoundTrip, ARestoredBackupHoldsTheSameFunctionsProceduresAndTriggers) {
  exec_source({
      "create table [items]([id] int not null primary key, [qty] int null)",
      "create table [audit]([id] int null)",
      "insert into [items] values (1, 2), (2, 5)",
      "create function [twice](@n int) returns int as begin return @n * 2 end",
      // Created after [twice], which it calls: the backup keeps that order.
      "create function [four_times](@n int) returns int as begin return dbo.twice(dbo.twice(@n)) end",
      "create procedure [add_item] @id int, @qty int as begin insert into [items] values (@id, @qty) end",
      "create trigger [items_audit] on [items] after insert as begin insert into [audit] select [id] from inserted "
      "end",
  });
  export_and_import();

  const std::string modules =
      "select o.name, o.type, m.definition from sys.sql_modules m join sys.objects o on o.object_id = m.object_id"
      " where o.type in ('FN','IF','TF','P','TR') order by o.name";
  ASSERT_EQ(rows(restored, "select count(*) from (" + modules + ") m"), (Rows{{"4"}}));
  expect_same(modules);
  expect_same("select dbo.four_times([qty]) from [items] order by [id]");
  EXPECT_EQ(rows(restored, "select dbo.four_times(3)"), (Rows{{"12"}}));
  EXPECT_EQ(rows(restored, "select count(*) from [audit]"), (Rows{{"0"}}));
  exec_both("exec [add_item] 3, 7");
  expect_same("select * from [audit] order by 1");
  EXPECT_EQ(rows(restored, "select [id] from [audit]"), (Rows{{"3"}}));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root / source_db / "ROUTINES"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"0001_twice.fn", "0002_four_times.fn", "0003_add_item.prc",
                                             "0004_items_audit.trg"}));
}

// A routine the target refuses is named and counted; the others still go in. A backup
// without the folder imports as before.
TEST_F(LiveScriptRoundTrip, ARefusedRoutineIsNamedAndCounted) {
  const fs::path db = root / "old";
  fs::create_directories(db / "ROUTINES");
  fs::create_directories(db / "TABLES");
  write_bytes(db / "TABLES" / "t.tbl", "create table [t]([id] int null)\n");
  write_bytes(db / "ROUTINES" / "0001_broken.fn", "create function [broken]( returns int\n");
  write_bytes(db / "ROUTINES" / "0002_good.prc", "create procedure [good] as select 1\n");
  context.target = &restored;
  ASSERT_EQ(import_database(context, restored_db, db.string()), 0);
  EXPECT_EQ(context.failures.objects, 1);
  EXPECT_TRUE(shown_holding("Routine [broken] not created: "));
  EXPECT_EQ(rows(restored, "select count(*) from sys.procedures where name = 'good'"), (Rows{{"1"}}));

  context.failures = {};
  fs::remove_all(db / "ROUTINES");
  const ExecOutcome dropped = restored.run("drop table [t]");
  ASSERT_TRUE(dropped.ok) << dropped.error;
  const std::size_t before = sink.texts().size();
  ASSERT_EQ(import_database(context, restored_db, db.string()), 0);
  EXPECT_FALSE(context.failures.any()) << context.failures.first;
  EXPECT_TRUE(shown_holding("Import SQL [", before));
  EXPECT_FALSE(shown_holding("Routines", before));
}

}  // namespace
}  // namespace tabulon
