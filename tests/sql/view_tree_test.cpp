// The view's syntax tree on its own: parsed with MySQL's precedence, written back as T-SQL,
// and the function table's forms consistent with the arguments they take.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sql/function_table.h"
#include "sql/parser.h"
#include "sql/rewrites.h"
#include "sql/sql_text.h"
#include "sql/tsql_writer.h"

namespace tabulon {
namespace {

// The select list of "create view v as select <expr>", through parser, rewrites and writer.
std::string written(const std::string& text, std::vector<std::string>* unsupported = nullptr) {
  sql::CreateView view = sql::parse_create_view(sql::tokenize(text));
  sql::complete_group_by(view, {});
  sql::rewrite_null_safe_equal(view);
  std::vector<std::string> notes;
  sql::rewrite_limits(view, sql::tsql_name(view.name), notes);
  sql::Unsupported found;
  std::string out = sql::write_view(view, found);
  if (unsupported) *unsupported = found.names();
  return out;
}

std::string select_list(const std::string& expr) {
  const std::string out = written("create view v as select " + expr);
  const std::string head = "create view v as select ";
  return out.starts_with(head) ? out.substr(head.size()) : "(not a select) " + out;
}

struct Case {
  const char* mysql;
  const char* tsql;
};

// How tightly operators bind decides which operand a rewrite wraps: the written text shows it.
TEST(ViewTree, OperatorsBindAsInMySql) {
  for (const Case& c : std::initializer_list<Case>{
           {"1 + 2 * 3", "1 + 2 * 3"},
           {"(1 + 2) * 3", "(1 + 2) * 3"},
           {"1 - (2 - 3)", "1 - (2 - 3)"},
           {"7 - 2 - 1", "7 - 2 - 1"},
           {"7 / 2 * 3", "(7 * 1.0 / nullif(2,0)) * 3"},
           {"1 | 2 & 3", "1 | (2 & 3)"},
           {"1 ^ 2 * 3", "(1 ^ 2) * 3"},
           {"- 2 ^ 3", "-2 ^ 3"},
           {"1 << 2 + 3", "(1 * power(cast(2 as bigint), 2 + 3))"},
           {"a or b and c",
            "case when (a) <> 0 or (b) <> 0 and (c) <> 0 then 1 when not ((a) <> 0 or (b) <> 0 and "
            "(c) <> 0) then 0 end"},
           {"not a = b", "case when not (a = b) then 1 when not (not (a = b)) then 0 end"},
           {"a = b is null",
            "case when (case when a = b then 1 when not (a = b) then 0 end) is null then 1 else 0 end"},
           {"a between 1 and 2 = 1",
            "case when (case when a between 1 and 2 then 1 when not (a between 1 and 2) then 0 "
            "end) = 1 then 1 when not ((case when a between 1 and 2 then 1 when not (a "
            "between 1 and 2) then 0 end) = 1) then 0 end"},
           {"a <=> b", "case when (a = b or (a is null and b is null)) then 1 else 0 end"},
           {"d + interval 2 day - interval 1 hour", "DATEADD(hour,-(1),DATEADD(day,2,d))"},
           {"case a when 1 then 'x' else 'y' end", "case a when 1 then 'x' else 'y' end"},
       })
    EXPECT_EQ(select_list(c.mysql), c.tsql) << c.mysql;
}

// A long run of one operator is read as a list, not a tree as deep as the run is long.
TEST(ViewTree, ALongRunOfOneOperatorNeedsNoDeepStack) {
  std::string conditions = "x = 0";
  for (int i = 1; i < 20000; ++i) conditions += " or x = " + std::to_string(i);
  const std::string out = written("create view v as select 1 from t where " + conditions);
  EXPECT_TRUE(out.ends_with(" or x = 19999")) << out.substr(out.size() - 40);
}

TEST(ViewTree, AnUnparsableTextStopsWhereItStops) {
  for (const auto& [text, offset] : std::initializer_list<std::pair<std::string, std::size_t>>{
           {"create view v as select 1 frm t", 30},  // frm: an alias
           {"create view v as select (1, 2) = (3, 4)", 26},
           {"create view v as select 1 from a natural join b", 33},
           {"create view v as select " + std::string(300, '(') + "1" + std::string(300, ')'), 0}}) {
    try {
      (void)sql::parse_create_view(sql::tokenize(text));
      ADD_FAILURE() << text;
    } catch (const sql::ParseError& e) {
      EXPECT_EQ(e.offset, offset) << text;
    }
  }
}

// A template names only arguments its form always has; a later form of a name is reachable;
// a form is a template, code or nothing, never two of them.
TEST(FunctionTable, EveryFormFitsItsArgumentCounts) {
  std::set<std::string> names;
  for (const sql::FunctionForm& f : sql::function_forms()) {
    SCOPED_TRACE(std::string(f.name));
    EXPECT_EQ(sql_text::ascii_lower(f.name), f.name);
    EXPECT_TRUE(f.max_args == sql::FunctionForm::kAny || f.max_args >= f.min_args);
    EXPECT_FALSE(f.code && !f.tsql.empty());
    for (std::size_t k = f.tsql.find('{'); k != std::string_view::npos; k = f.tsql.find('{', k + 1)) {
      const std::size_t close = f.tsql.find('}', k);
      ASSERT_NE(close, std::string_view::npos);
      const std::string_view field = f.tsql.substr(k + 1, close - k - 1);
      if (field == "*") continue;
      ASSERT_FALSE(field.empty());
      const std::string_view index = field[0] == 'w' || field[0] == 'c' ? field.substr(1) : field;
      ASSERT_EQ(index.size(), 1u) << field;
      EXPECT_LT(index[0] - '0', f.min_args) << field;
    }
    EXPECT_EQ(sql::find_function(f.name, static_cast<std::size_t>(f.min_args)), &f)
        << "an earlier form of the name takes its arguments";
  }
}

TEST(FunctionTable, FormsChosenByTheirArgumentCount) {
  std::vector<std::string> unsupported;
  EXPECT_EQ(select_list("log(x)"), "log(x)");
  EXPECT_EQ(select_list("log(2, x)"), "log(x,2)");
  EXPECT_EQ(select_list("now(3)"), "cast(sysdatetime() as datetime2(3))");
  EXPECT_EQ(select_list("datediff(a, b)"), "datediff(day,b,a)");
  // Another count than the table's: the function under its own name, for the server to judge.
  EXPECT_EQ(select_list("datediff(a)"), "datediff(a)");
  // Without a counterpart: named, whatever its arguments.
  EXPECT_EQ(written("create view v as select md5(a), json_x(), md5(b)", &unsupported),
            "create view v as select md5(a),json_x(),md5(b)");
  EXPECT_EQ(unsupported, (std::vector<std::string>{"md5()", "json_x()"}));
}

}  // namespace
}  // namespace tabulon
