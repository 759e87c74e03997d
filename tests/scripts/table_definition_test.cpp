// The pieces of a table's definition that do not need a server: the engine's filters and index
// names read back in T-SQL, and the statement files split where they were joined.

#include "scripts/table_definition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace tabulon
