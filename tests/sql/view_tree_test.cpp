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
           {"- -2", "-(-2)"},
           {"1 - -x", "1 - -x"},
           {"- - x", "-(-x)"},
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

// A stored function is called by its schema, in its own database when the view names another.
TEST(ViewTree, StoredFunctionsAreCalledInTheirDatabase) {
  sql::CreateView view = sql::parse_create_view(
      sql::tokenize("create view v as select `shop`.`f`(1) as a, `other`.`f`(2) as b, g(3) as c, `h`(4) as d"));
  sql::call_stored_functions(view, [](const std::string& name) { return name == "g"; });
  sql::qualify_names(view, "shop");
  sql::Unsupported found;
  EXPECT_EQ(sql::write_view(view, found),
            "create view v as select dbo.f(1) as a,other.dbo.f(2) as b,dbo.g(3) as c,dbo.h(4) as d");
  EXPECT_TRUE(found.names().empty());
}

// A form that cannot give MySQL's value for every row is named with its reason; the forms
// beside it are written without one.
TEST(FunctionTable, WhatCannotBeExactIsNamedWithItsReason) {
  for (const auto& [expr, reason] : std::initializer_list<std::pair<const char*, const char*>>{
           {"week(d, m)", "WEEK with a mode that is not a number from 0 to 7"},
           {"week(d, 8)", "WEEK with a mode that is not a number from 0 to 7"},
           {"yearweek(d, m)", "YEARWEEK with a mode that is not a number from 0 to 7"},
           {"substring_index(s, d, 1)", "SUBSTRING_INDEX with a delimiter or count that is not a literal"},
           {"substring_index(s, '.', n)", "SUBSTRING_INDEX with a delimiter or count that is not a literal"},
           {"substring_index(s, 'aa', 1)", "SUBSTRING_INDEX with a delimiter that overlaps itself"},
           {"substring_index(s, 'abca', -1)", "SUBSTRING_INDEX with a delimiter that overlaps itself"},
           {"substring_index(s, '\xf0\x9f\x98\x80', -1)",
            "SUBSTRING_INDEX counted from the end with a delimiter beyond the BMP"},
           {"format(x, d)", "FORMAT with decimals that are not a number from 0 to 30"},
           {"format(x, 31)", "FORMAT with decimals that are not a number from 0 to 30"},
           {"format(x, 2, 'de_DE')", "FORMAT with another locale than en_US"},
           {"format(x, 2, l)", "FORMAT with another locale than en_US"},
           {"unix_timestamp(d)", "UNIX_TIMESTAMP of a time (read in the session's time zone)"},
           {"from_unixtime(x)", "from_unixtime()"},
           {"str_to_date(s, '%d %b %Y')", "str_to_date()"},
           {"str_to_date(s, '%Y-%m')", "str_to_date()"},
           {"str_to_date(s, '%Y-%m-%d%H:%i:%s')", "str_to_date()"},
           {"str_to_date(s, '%Y-%m-%d %H:%i')", "str_to_date()"},
           {"str_to_date(s, '-%Y-%m-%d')", "str_to_date()"},
           {"str_to_date(s, f)", "str_to_date()"},
           {"sha(x)", "sha()"},
           {"sha2(x, 256)", "sha2()"},
           {"json_unquote(json_extract(x, '$.a[*]'))",
            "JSON_EXTRACT with a path of other steps than names and indexes"},
           {"json_unquote(json_extract(x, '$**.a'))", "JSON_EXTRACT with a path of other steps than names and indexes"},
           {"json_unquote(json_extract(x, '$[last]'))",
            "JSON_EXTRACT with a path of other steps than names and indexes"},
           {"json_unquote(json_extract(x, '$'))", "JSON_EXTRACT with a path of other steps than names and indexes"},
           {"json_unquote(json_extract(x, p))", "JSON_EXTRACT with a path of other steps than names and indexes"},
           {"json_extract(x, '$.a')", "json_extract()"},
           {"json_value(x, '$.a')", "json_value()"},
       }) {
    std::vector<std::string> unsupported;
    written(std::string("create view v as select ") + expr +
                " as a, week(d, 7) as b, substring_index(s, '.', -2) "
                "as c, format(x, 2, 'en_US') as d, a xor b as e, cast(-1 as unsigned) as f, unix_timestamp() as g",
            &unsupported);
    ASSERT_FALSE(unsupported.empty()) << expr;
    EXPECT_EQ(unsupported[0], reason) << expr;
    EXPECT_EQ(unsupported.size(), 1u) << expr;
  }
}

// What only a literal can say: an unsigned cast of a negative integer wraps as in MySQL, a
// negative count stays a count, and a delimiter's length is counted in the target's characters.
TEST(FunctionTable, LiteralArgumentsAreReadAsMySqlReadsThem) {
  EXPECT_EQ(select_list("cast(-1 as unsigned)"), "cast(18446744073709551615 as decimal(20,0))");
  EXPECT_EQ(select_list("cast(7 as signed)"), "cast(7 as bigint)");
  // A format without separators: fixed widths.
  EXPECT_EQ(select_list("str_to_date(s, '%Y%m%d')"),
            "case when s is null then NULL when s collate Latin1_General_100_BIN2 like "
            "'[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]' then datefromparts(cast(substring(s,1,4) as "
            "int),cast(substring(s,5,2) as int),cast(substring(s,7,2) as int)) else cast(N'x' + s as date) end");
  EXPECT_EQ(select_list("substring_index(s, '.', 0)"), "case when s is null then NULL else N'' end");
  EXPECT_EQ(select_list("substring_index(s, '\xc3\xa9:', 2)"),
            "case when coalesce(charindex(N'\xc3\xa9:',cast(s as nvarchar(max)) collate Latin1_General_100_BIN2,"
            "nullif(charindex(N'\xc3\xa9:',cast(s as nvarchar(max)) collate Latin1_General_100_BIN2),0) + 2),0) = 0 "
            "then cast(s as nvarchar(max)) else left(cast(s as nvarchar(max)),charindex(N'\xc3\xa9:',cast(s as "
            "nvarchar(max)) collate Latin1_General_100_BIN2,nullif(charindex(N'\xc3\xa9:',cast(s as nvarchar(max)) "
            "collate Latin1_General_100_BIN2),0) + 2) - 1) end");
  // Counted from the end: the reversed text searched for the reversed delimiter.
  EXPECT_TRUE(select_list("substring_index(s, 'ab', -1)").starts_with("reverse(case when coalesce(charindex(N'ba',"))
      << select_list("substring_index(s, 'ab', -1)");
  // MySQL's JSON operators: the functions they stand for.
  EXPECT_EQ(select_list("doc->>'$.a'"), select_list("json_unquote(json_extract(doc, '$.a'))"));
  EXPECT_EQ(select_list("t.doc->>'$.a[2]' = 'x'"), select_list("json_unquote(json_extract(t.doc, '$.a[2]')) = 'x'"));
  std::vector<std::string> unsupported;
  EXPECT_EQ(written("create view v as select doc->'$.a'", &unsupported),
            written("create view v as select json_extract(doc, '$.a')"));
  EXPECT_EQ(unsupported, std::vector<std::string>{"json_extract()"});
  EXPECT_EQ(select_list("substr(s, -3)"),
            "case when len(cast(s as nvarchar(max)) + N'.') - 1 >= 3 then right(cast(s as nvarchar(max)),3) when "
            "cast(s as nvarchar(max)) is not null then N'' end");
}

}  // namespace
}  // namespace tabulon
