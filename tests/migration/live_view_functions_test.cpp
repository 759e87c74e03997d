// MySQL's functions in views migrated onto the live target: each view that arrives gives the
// source's rows on data where a wrong form gives another answer (.5 and negative numbers,
// Sundays, Mondays and every new year, mixed case, NULLs); each that cannot be exact is not
// sent, with its reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "migration/migration_runs.h"
#include "support/live_fixture.h"

namespace tabulon {
namespace {

const std::vector<std::string> kSchema = {
    "create table days (id int primary key, d date, dt datetime)",
    // Every day of 37 years: each weekday on every new year's day, leap years, 53-week years.
    "insert into days select seq + 1, date '1995-01-01' + interval seq day, timestamp '1995-01-01 13:45:00' + "
    "interval seq day from seq_0_to_13513",
    "insert into days values (0, NULL, NULL)",
    "create table cases (id int primary key, s varchar(40), list varchar(40), n decimal(10,2), i int, big "
    "decimal(14,3), f double)",
    "insert into cases values (1, 'www.Example.COM', 'a,b,c', 2.50, 1, 1234567.895, 2.5), "
    "(2, 'a.B.c.d', 'A,B', -2.50, 2, -1234.5, -2.5), (3, 'no dots', '', 2.49, 3, 0.004, 3.5), "
    "(4, NULL, NULL, NULL, NULL, NULL, NULL), (5, 'AbAbab', 'x,,b', -0.40, -1, -0.004, 0.5), "
    "(6, 'b', 'b ,a,b', 0.50, 0, 999.995, -0.5), (7, 'B', 'a,b', 1.50, 4, -999999.5, 1.5), "
    "(8, 'tail.', 'c,B', -1.50, 7, 12, 1e6), (9, '.lead', 'a,b', 0.00, 10, NULL, 0), "
    "(10, 'x, y', 'x, y,z', 3.00, NULL, 5, NULL)",
    "create table date_texts (id int primary key, iso varchar(20), stamp varchar(30), dmy varchar(20), mdy "
    "varchar(20), dotted varchar(20), compact varchar(20))",
    "insert into date_texts values (1, '2024-02-29', '2024-02-29 23:59:58', '29/02/2024', '02/29/2024', "
    "'29.02.2024', '20240229'), (2, '1999-12-31', '1999-12-31 00:00:00', '31/12/1999', '12/31/1999', '31.12.1999', "
    "'19991231'), (3, NULL, NULL, NULL, NULL, NULL, NULL), (4, '24-1-2', '2024-01-02 1:2', '2/1/24', "
    "'1/2/24', '2.1.24', '2024012'), (5, '2024-5-1', '2024-5-1 7:05:09', '1/5/2024', '5/1/2024', '1.5.2024', "
    "'20240501')",
    "create table docs (id int primary key, doc longtext)",
    // Strings with escapes, numbers as written, booleans, JSON's null, missing steps, keys that
    // differ in case only.
    "insert into docs values (1, '{\"name\": \"Anna \\\\u00e9\", \"esc\": \"a\\\\nb \\\\\\\\ \\\\\"c\\\\\"\", "
    "\"Name\": \"other\", \"tags\": [\"a\", \"b\"], "
    "\"size\": {\"w\": 15}, \"price\": 1.50, \"odd key\": true}'), (2, '{\"name\": null, \"tags\": [1], \"size\": "
    "{\"w\": -2}, \"odd "
    "key\": false}'), (3, '{\"tags\": [], \"size\": 7}'), (4, NULL), (5, '[1, 2]')",
};

struct View {
  const char* name;
  const char* select;
  const char* not_sent_for;  ///< the reason the view is not sent; null: created, with the source's rows
};

const std::vector<View> kViews = {
    {"v_weeks",
     "select id, week(d) as w, week(d, 0) as m0, week(d, 1) as m1, week(d, 2) as m2, week(d, 3) as m3, week(d, 4) as "
     "m4, week(d, 5) as m5, week(d, 6) as m6, week(d, 7) as m7, week(dt, 3) as t3, weekofyear(d) as iso, yearweek(d) "
     "as y, yearweek(d, 1) as y1, yearweek(d, 2) as y2, "
     "yearweek(d, 3) as y3, yearweek(d, 4) as y4, yearweek(d, 5) as y5, yearweek(d, 6) as y6, yearweek(d, 7) as y7 "
     "from days",
     nullptr},
    {"v_substring_index",
     "select id, substring_index(s, '.', 1) as a, substring_index(s, '.', 2) as b, substring_index(s, '.', -1) as c, "
     "substring_index(s, '.', -2) as d, substring_index(s, 'b', 1) as e, substring_index(s, 'Ab', -1) as f, "
     "substring_index(s, '.', 0) as g, substring_index(s, 'b', 3) as h, substring_index(s, ', ', -1) as k, substr(s, "
     "-3) as m, substring(s, -4, 2) as p, substr(s, -40) as q from cases",
     nullptr},
    {"v_replace",
     "select id, replace(s, 'a', '_') as a, replace(s, 'B', '') as b, replace(s, '.', '::') as c, replace(s, 'b', '') "
     "= 'AAA' as compared_as_text from cases",
     nullptr},
    {"v_find_in_set",
     "select id, find_in_set(s, list) as a, find_in_set('b', list) as b, find_in_set(s, 'a,b,c') as c, "
     "find_in_set('', list) as d from cases",
     nullptr},
    {"v_field_elt",
     "select id, field(s, 'a', 'B', NULL, 'b') as f, field(i, 1, 2, 3) as g, elt(i, 'one', 'two', 'three') as e, "
     "elt(n, 'one', 'two', 'three') as h from cases",
     nullptr},
    {"v_format",
     "select id, format(n, 0) as a, format(n, 1) as b, format(big, 2) as c, format(i, 2) as d, format(big, 0, "
     "'en_US') as e, format(n, 4) as f from cases",
     nullptr},
    {"v_xor",
     "select id, i xor n as a, (i > 1) xor (n < 0) as b, i xor null as c, (s = 'b') xor (i = 0) as d from cases "
     "where not (i xor n) or i is null",
     nullptr},
    {"v_integer_casts",
     "select id, cast(n as signed) as a, cast(big as signed) as b, cast(i as signed) as c, cast(-2.5 as signed) as "
     "d, cast(2.5 as signed) as e, cast(-1 as unsigned) as u from cases",
     nullptr},
    {"v_json",
     "select id, json_unquote(json_extract(doc, '$.name')) as name, json_unquote(json_extract(doc, '$.tags[1]')) as "
     "tag, json_unquote(json_extract(doc, '$.size.w')) as w, json_unquote(json_extract(doc, '$.\"odd key\"')) as "
     "odd, json_unquote(json_extract(doc, '$.Name')) as cased, json_unquote(json_extract(doc, '$.esc')) as esc from "
     "docs",
     nullptr},
    {"v_str_to_date",
     "select id, str_to_date(iso, '%Y-%m-%d') as a, str_to_date(stamp, '%Y-%m-%d %H:%i:%s') as b, str_to_date(dmy, "
     "'%d/%m/%Y') as c, str_to_date(mdy, '%m/%d/%Y') as d, str_to_date(dotted, '%d.%m.%Y') as e, "
     "str_to_date(compact, '%Y%m%d') as f from date_texts where id <> 4",
     nullptr},
    {"v_unix_now", "select unix_timestamp() as u", nullptr},
    {"v_week_by_column", "select id, week(d, id % 8) as w from days",
     "WEEK with a mode that is not a number from 0 to 7"},
    {"v_unix_of_time", "select id, unix_timestamp(dt) as u from days",
     "UNIX_TIMESTAMP of a time (read in the session's time zone)"},
    {"v_json_wildcard", "select id, json_unquote(json_extract(doc, '$.tags[*]')) as t from docs",
     "JSON_EXTRACT with a path of other steps than names and indexes"},
    // A string keeps its quotes and its escapes as the document wrote them.
    {"v_json_quoted", "select id, json_extract(doc, '$.name') as t from docs", "json_extract()"},
    {"v_from_unixtime", "select id, from_unixtime(i) as t from cases", "from_unixtime()"},
    // MySQL hashes a text's UTF-8 bytes, an nvarchar's are UTF-16; MariaDB writes sha1 as sha.
    {"v_md5", "select id, md5(s) as h, sha1(s) as h1, hex(s) as x from cases", "md5(), sha(), hex()"},
    {"v_distinct_list", "select i, group_concat(distinct s) as l from cases group by i", "GROUP_CONCAT(DISTINCT ...)"},
    {"v_format_de", "select id, format(n, 2, 'de_DE') as t from cases", "FORMAT with another locale than en_US"},
    {"v_overlapping_delimiter", "select id, substring_index(s, 'aba', -1) as t from cases",
     "SUBSTRING_INDEX with a delimiter that overlaps itself"},
};

// A value as both sides can agree on: numbers by value, times without a zero fraction.
std::string normal(const std::optional<std::string>& v) {
  if (!v) return "NULL";
  std::string s = *v;
  if (s.size() > 19 && s[4] == '-' && s[19] == '.' && s.find_first_not_of('0', 20) == std::string::npos) s.resize(19);
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  if (!s.empty() && end && *end == '\0' && s.find_first_not_of("+-0123456789.") == std::string::npos) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", d);
    return buf;
  }
  return "'" + s + "'";
}

std::vector<std::string> normal_rows(const testing::Rows& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    std::string line;
    for (const auto& v : row) line += normal(v) + "|";
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class LiveViewFunctions : public testing::LiveSourceAndTarget {};

TEST_F(LiveViewFunctions, EachMappedFunctionGivesTheSourcesRowsAndTheOthersAreNotSent) {
  for (const std::string& s : kSchema) exec({s});
  for (const View& v : kViews) exec({std::string("create view ") + v.name + " as " + v.select});
  // A float: MySQL rounds it half to even where T-SQL rounds half away, so SQL Server is to
  // refuse the view (its modulo takes no float).
  exec({"create view v_float_cast as select id, cast(f as signed) as a from cases"});
  // An object's text: MySQL spaces it its own way, so the read fails rather than differ.
  exec({"create view v_json_object as select id, json_unquote(json_extract(doc, '$.size')) as t from docs"});
  // A number with a fraction: MySQL 8 writes 1.50 as 1.5, MariaDB as the document does.
  exec({"create view v_json_fraction as select id, json_unquote(json_extract(doc, '$.price')) as t from docs"});

  MigrationContext ctx = context();
  MigrationTally tally;
  ASSERT_EQ(tables_run(ctx, database, tally), 0);
  ASSERT_EQ(tally.tables_failed, 0) << ::testing::PrintToString(sink.texts());
  ASSERT_EQ(views_run(ctx, database, tally), 0);

  int failed = 0;
  for (const View& v : kViews) {
    SCOPED_TRACE(v.name);
    const std::string script = testing::file_text(dir / "data_cache" / (std::string(v.name) + ".vw"));
    if (v.not_sent_for) {
      ++failed;
      EXPECT_TRUE(said(std::string("VIEW [") + v.name + "] not sent, no SQL Server counterpart for " + v.not_sent_for))
          << ::testing::PrintToString(sink.texts());
      continue;
    }
    ASSERT_TRUE(said(std::string("Create VIEW [") + v.name + "] SUCCESSFULLY!!!"))
        << script << "\n"
        << ::testing::PrintToString(sink.texts());
    std::string query = std::string("select * from ") + v.name;
    if (std::string(v.name) == "v_json" && testing::MssqlServer::is_engine()) {
      // Engine difference: OPENJSON leaves a string's \n and \\ escaped; SQL Server gives
      // the characters, as MySQL does.
      query = "select id, name, tag, w, odd, cased from v_json";
    }
    if (std::string(v.name) == "v_unix_now") {
      // The clock: the same second but for the run's duration.
      const testing::Rows target_rows = on_target(query), source_rows = on_source(query);
      ASSERT_EQ(target_rows.size(), 1u);
      ASSERT_TRUE(target_rows[0][0] && source_rows[0][0]);
      EXPECT_LT(std::llabs(std::atoll(target_rows[0][0]->c_str()) - std::atoll(source_rows[0][0]->c_str())), 120);
      continue;
    }
    const std::vector<std::string> target_rows = normal_rows(on_target(query));
    const std::vector<std::string> source_rows = normal_rows(on_source(query));
    EXPECT_GT(source_rows.size(), 0u);
    EXPECT_EQ(target_rows, source_rows) << script;
  }
  // MySQL wraps a negative integer and makes a negative decimal 0, so a negative value fails the read.
  exec(
      {"create view v_unsigned as select id, cast(n as unsigned) as u, cast(i as unsigned) as v, cast(2.5 as "
       "unsigned) as w from cases"});
  ASSERT_TRUE(view_run(ctx, database, "v_unsigned", tally));
  const std::string non_negative = "select id, u, v, w from v_unsigned where id in (1, 3, 4, 6, 9)";
  EXPECT_EQ(normal_rows(on_target(non_negative)), normal_rows(on_source(non_negative)));
  for (const char* negative : {"select u from v_unsigned where id = 2", "select v from v_unsigned where id = 5"}) {
    std::string error;
    EXPECT_EQ(testing::read_rows(target, negative, &error).size(), 0u) << negative;
    EXPECT_NE(error, "") << negative;
  }
  ASSERT_TRUE(said("Create VIEW [v_json_object] SUCCESSFULLY!!!"));
  ASSERT_TRUE(said("Create VIEW [v_json_fraction] SUCCESSFULLY!!!"));
  ASSERT_TRUE(said("Create VIEW [v_str_to_date] SUCCESSFULLY!!!"));
  // Texts MySQL reads that are read otherwise here (a two-digit year, a part missing or run
  // together): the read fails rather than give another date.
  for (const char* column : {"iso", "stamp", "dmy", "mdy", "dotted", "compact"}) {
    std::string error;
    const std::string format = std::string(column) == "iso"      ? "%Y-%m-%d"
                               : std::string(column) == "stamp"  ? "%Y-%m-%d %H:%i:%s"
                               : std::string(column) == "dmy"    ? "%d/%m/%Y"
                               : std::string(column) == "mdy"    ? "%m/%d/%Y"
                               : std::string(column) == "dotted" ? "%d.%m.%Y"
                                                                 : "%Y%m%d";
    const std::string view = std::string("v_odd_") + column;
    exec({"create view " + view + " as select str_to_date(" + column + ", '" + format +
          "') as d from date_texts where "
          "id = 4"});
    ASSERT_FALSE(on_source("select d from " + view)[0][0] == std::nullopt) << column;
    ASSERT_TRUE(view_run(ctx, database, view, tally)) << column;
    EXPECT_EQ(testing::read_rows(target, "select d from " + view, &error).size(), 0u) << column;
    EXPECT_NE(error, "") << column;
  }
  for (const char* failing :
       {"select * from v_json_object where id = 1", "select * from v_json_fraction where id = 1"}) {
    std::string error;
    EXPECT_EQ(testing::read_rows(target, failing, &error).size(), 0u) << failing;
    EXPECT_NE(error, "") << failing;
  }
  EXPECT_EQ(testing::list(on_target("select coalesce(t, 'none') from v_json_object where id in (3, 4) order by id")),
            "7\nnone\n");
  if (testing::MssqlServer::is_engine()) {
    // Engine difference: its modulo takes a float, so the view is created (and rounds 2.5 to 3,
    // where MySQL gives 2); SQL Server refuses it.
    EXPECT_TRUE(said("Create VIEW [v_float_cast] SUCCESSFULLY!!!")) << ::testing::PrintToString(sink.texts());
  } else {
    ++failed;
    EXPECT_FALSE(said("Create VIEW [v_float_cast] SUCCESSFULLY!!!"));
  }
  EXPECT_EQ(tally.views_failed, failed);
}

}  // namespace
}  // namespace tabulon
