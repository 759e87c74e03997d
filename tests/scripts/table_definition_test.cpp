// The pieces of a table's definition that do not need a server: the engine's filters and index
// names read back in T-SQL, and the statement files split where they were joined.

#include "scripts/table_definition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_connection.h"

namespace tabulon {
namespace {

TEST(EngineFilter, ComesBackInTSqlOrNotAtAll) {
  struct Case {
    const char* engine;
    const char* tsql;  // empty: no T-SQL form
  };
  const Case cases[] = {
      {"(note IS NOT NULL)", "(note IS NOT NULL)"},
      {"(placed > '2024-03-01 00:00:00'::datetime2)", "(placed > '2024-03-01 00:00:00')"},
      {"((total)::numeric > 5)", "((total) > 5)"},
      {"((note)::\"varchar\" <> (('x'::\"varchar\")::nvarchar(1))::\"varchar\")", "((note) <> ((N'x')))"},
      {"((f)::double precision > (1.5)::double precision)", "((f) > (1.5))"},
      {"(n <> 'it''s::not a cast')", "(n <> 'it''s::not a cast')"},
      {"((n)::\"varchar\" = ('é'::nvarchar(1))::\"varchar\")", "((n) = (N'é'))"},
      {"((a > 1) AND (\"Odd Col\" IS NULL))", "((a > 1) AND (\"Odd Col\" IS NULL))"},
      {"((name)::text ~~ 'a%'::text)", ""},
      {"(id = ANY (ARRAY[1, 2]))", ""},
      {"(x > 'open", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(engine_filter_in_tsql(c.engine), c.tsql) << c.engine;
}

TEST(EngineIndexName, LosesTheTableAndHashTheEngineAppended) {
  // The engine stores ix_f of table p as "ix_f" + "p" + md5("ix_f").
  EXPECT_EQ(engine_index_name("ix_fp3b84f94a3da2614402b435fe328f68e0", "p"), "ix_f");
  EXPECT_EQ(engine_index_name("ix_fq3b84f94a3da2614402b435fe328f68e0", "p"), "ix_fq3b84f94a3da2614402b435fe328f68e0");
  EXPECT_EQ(engine_index_name("pk_p", "p"), "pk_p");
  EXPECT_EQ(engine_index_name("ix_fpXb84f94a3da2614402b435fe328f68e0", "p"), "ix_fpXb84f94a3da2614402b435fe328f68e0");
}

TEST(StatementFiles, SplitWhereTheyWereJoined) {
  const std::vector<std::string> statements = {"alter table [t] add constraint [pk] primary key ([a] asc)",
                                               "create index [i] on [t] ([b] asc) where [b] > N'go\nnot a line'",
                                               "alter table [t] add constraint [c] check ([n] > 0)"};
  const std::string text = statements_file_text(statements);
  EXPECT_EQ(split_statements(text), statements);
  EXPECT_EQ(split_statements("a\r\nGO\r\n  go  \r\n\r\nb\r\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(split_statements("").empty());
}

// What the catalog names but no statement here can make is said, never left out unnoticed;
// the rest of the table's definition is still written.
TEST(BackupKeys, AnIndexThatCannotBeWrittenIsNamedAndTheOthersAreKept) {
  using testing::rows_of;
  testing::RecordingConnection target;
  target.on("select 1", rows_of({{"1"}}));
  target.on("from sys.tables where name = N't'", rows_of({{"42", "1"}}));
  target.on("from sys.indexes i",
            rows_of({{"1", "pk_t", "CLUSTERED", "1", "1", "0", "0", std::nullopt, "0", "0"},
                     {"2", "cs_t", "NONCLUSTERED COLUMNSTORE", "0", "0", "0", "0", std::nullopt, "0", "0"},
                     {"3", "ix_liket0123456789abcdef0123456789abcdef", "NONCLUSTERED", "0", "0", "0", "0", std::nullopt,
                      "0", "0"},
                     {"4", "ix_g", "NONCLUSTERED", "1", "0", "0", "1", "([g] IS NOT NULL)", "1", "0"}}));
  target.on("from sys.index_columns",
            rows_of({{"1", "id", "1", "0"}, {"3", "name", "0", "0"}, {"4", "g", "0", "0"}, {"4", "x]", "0", "1"}}));
  // The engine prints this filter with LIKE as "~~": it has no T-SQL form here.
  target.on("pg_catalog.pg_index", rows_of({{"ix_liket0123456789abcdef0123456789abcdef", "((name)::text ~~ 'a%')"}}));
  for (const char* none : {"sys.check_constraints", "sys.identity_columns", "sys.foreign_keys"})
    target.on(none, rows_of({}));
  const BackupKeys keys = read_backup_keys(target, "t");
  EXPECT_EQ(keys.error, "");
  EXPECT_EQ(keys.keys, (std::vector<std::string>{
                           "alter table [t] add constraint [pk_t] primary key clustered ([id] desc)",
                           "create unique nonclustered index [ix_g] on [t] ([g] asc) include ([x]]]) where ([g] IS "
                           "NOT NULL) with (ignore_dup_key = on)",
                       }));
  EXPECT_EQ(keys.primary_keys, 1);
  EXPECT_EQ(keys.indexes, 1);
  ASSERT_EQ(keys.not_kept.size(), 2u);
  EXPECT_NE(keys.not_kept[0].find("[cs_t]"), std::string::npos) << keys.not_kept[0];
  EXPECT_NE(keys.not_kept[0].find("COLUMNSTORE"), std::string::npos) << keys.not_kept[0];
  EXPECT_NE(keys.not_kept[1].find("[ix_like]"), std::string::npos) << keys.not_kept[1];
  EXPECT_NE(keys.not_kept[1].find("no T-SQL form"), std::string::npos) << keys.not_kept[1];
}

}  // namespace
}  // namespace tabulon
