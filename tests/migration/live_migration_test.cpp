// Whole migrations from the real MariaDB into a fresh database on the live target, through the
// task engine as tabulon-cli drives it, judged by what the target holds: its column types, keys,
// indexes, foreign keys, views and rows, value by value against the source.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/live_fixture.h"

namespace tabulon {
namespace {

using testing::form;
using testing::list;
using testing::MssqlServer;
using testing::Rows;

// One source column: its MySQL type, the SQL Server type it must arrive as, its values (SQL
// literals, after a NULL row and with a NULL between them), and how each side shows a value so
// that equal values read equal ({} stands for the column).
struct TypeCase {
  const char* mysql;
  const char* sql_server;  // as INFORMATION_SCHEMA.COLUMNS gives it
  std::vector<std::string> values;
  const char* source_form = "{}";
  const char* target_form = "{}";
  bool as_numbers = false;  // compared as doubles: the two sides print them differently
};

const std::string kLong = "REPEAT('x😀\\r\\n', 30000)";  // 120,000 characters: read in pieces

// Date and time with six fractional digits on both sides. Engine difference: its style 121
// leaves out a fraction of zero, so the digits are put together here.
constexpr const char* kSourceMicros = "date_format({}, '%Y-%m-%d %H:%i:%s.%f')";
constexpr const char* kTargetMicros =
    "convert(varchar(19), {}, 120) + '.' + right('00000' + cast(datepart(microsecond, {}) as varchar(6)), 6)";

const std::vector<TypeCase> kTypes = {
    {"tinyint", "smallint", {"-128", "127", "0"}},
    {"tinyint unsigned", "tinyint", {"255", "0"}},
    {"smallint", "smallint", {"-32768", "32767"}},
    {"smallint unsigned", "int", {"65535"}},
    {"mediumint", "int", {"-8388608", "8388607"}},
    {"mediumint unsigned", "int", {"16777215"}},
    {"int", "int", {"-2147483648", "2147483647"}},
    {"int unsigned", "bigint", {"4294967295", "0"}},
    {"bigint", "bigint", {"-9223372036854775808", "9223372036854775807"}},
    {"bigint unsigned", "decimal(20,0)", {"18446744073709551615", "0"}},
    {"decimal(38,10)",
     "decimal(38,10)",
     {"9999999999999999999999999999.9999999999", "-9999999999999999999999999999.9999999999", "0.0000000001"}},
    {"decimal(10,2)", "decimal(10,2)", {"-99999999.99", "-0.01"}},
    {"double",
     "float(53)",
     {"1.7976931348623157e308", "-2.2250738585072014e-308", "2.718281828459045", "0.000000000000012345678901234567",
      "123456789012345.67", "0"},
     "{}",
     "{}",
     true},
    // Read back widened to double on both sides: digits lost on the way would show.
    {"float",
     "real",
     {"3.25", "-1024.5", "3.4e38", "0.1234567", "16777217"},
     "cast({} as double)",
     "cast({} as float)",
     true},
    // bit(n) arrives as binary(8) holding the value right-aligned. Binary values read as hex
    // digits on both sides.
    {"bit(1)", "binary(8)", {"b'1'", "b'0'"}, "lpad(hex({}), 16, '0')"},
    {"bit(8)", "binary(8)", {"b'10100101'"}, "lpad(hex({}), 16, '0')"},
    // SQL Server pads char values; MySQL strips the padding when it reads them.
    {"char(10) character set latin1", "char(10)", {"'latin'", "''"}, "{}", "rtrim({})"},
    {"varchar(50) character set latin1", "varchar(50)", {"'Müller'", "'it''s'", "'a\\r\\nb\\n'"}},
    {"varchar(50)", "nvarchar(100)", {"'O''Brien 😀'", "'Grüße, 東京'", "'\\r\\n'", "''"}},
    // Beyond 4000 UTF-16 units a varchar becomes nvarchar(max), the text types likewise.
    {"varchar(3000)", "nvarchar(max)", {"REPEAT('😀', 3000)", "REPEAT('ü', 3000)"}, "{}", "convert(nvarchar(max), {})"},
    {"longtext", "nvarchar(max)", {kLong, "'𝄞'"}, "{}", "convert(nvarchar(max), {})"},
    {"binary(4)", "binary(4)", {"0x00FF0000", "0x00000000"}, "hex({})"},
    {"varbinary(16)", "varbinary(16)", {"0x00FF00", "X''", "0x00"}, "hex({})"},
    {"longblob", "varbinary(max)", {"REPEAT(0x00AB00, 30000)", "0x00", "X''"}, "hex({})"},
    {"date", "date", {"'1000-01-01'", "'9999-12-31'"}, "{}", "convert(varchar(10), {}, 23)"},
    {"time", "time(7)", {"'23:59:59'", "'00:00:00'"}, "{}", "convert(varchar(8), {}, 108)"},
    {"datetime",
     "datetime2(0)",
     {"'1000-01-01 00:00:00'", "'9999-12-31 23:59:59'"},
     "{}",
     "convert(varchar(19), {}, 120)"},
    {"datetime(6)",
     "datetime2(6)",
     {"'1000-01-01 00:00:00.000000'", "'2011-03-05 14:03:07.123456'"},
     kSourceMicros,
     kTargetMicros},
    {"timestamp(3) null", "datetime2(3)", {"'2038-01-19 03:14:07.999'"}, kSourceMicros, kTargetMicros},
    {"year", "char(4)", {"2011", "1901"}},
    {"enum('small','large')", "nvarchar(255)", {"'large'"}},
    {"set('red','green','blue')", "nvarchar(14)", {"'red,blue'", "''"}},
    {"json", "nvarchar(max)", {"'{\"a\": [1, null, \"😀\"]}'"}},
};

// The type of a target column as INFORMATION_SCHEMA.COLUMNS gives it, written as in a definition.
std::string type_text(const std::vector<std::optional<std::string>>& c) {
  const std::string type = c[1].value_or("?");
  auto num = [](const std::optional<std::string>& v) { return v.value_or("?"); };
  if (type == "decimal" || type == "numeric") return type + "(" + num(c[3]) + "," + num(c[4]) + ")";
  if (type == "float") return type + "(" + num(c[3]) + ")";
  if (type == "datetime2" || type == "time") return type + "(" + num(c[5]) + ")";
  if (type.find("char") != std::string::npos || type.find("binary") != std::string::npos)
    return type + "(" + (num(c[2]) == "-1" ? std::string("max") : num(c[2])) + ")";
  return type;
}

class LiveMigration : public testing::LiveSourceAndTarget {};

TEST_F(LiveMigration, EveryTypeArrivesAsItsTargetTypeWithEveryValueUnchanged) {
  // Row 1 is NULL everywhere; after it values and NULLs alternate, so that every value follows a
  // NULL of its column.
  std::string create = "create table cases (id int primary key";
  std::size_t rows = 0;
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    create += ", c" + std::to_string(i) + " " + kTypes[i].mysql;
    rows = std::max(rows, 2 * kTypes[i].values.size());
  }
  exec({create + ") character set utf8mb4", "insert into cases (id) values (1)"});
  for (std::size_t r = 0; r < rows; ++r) {
    std::string names = "id", values = std::to_string(r + 2);
    for (std::size_t i = 0; i < kTypes.size(); ++i) {
      const auto& v = kTypes[i].values;
      // Odd rows after the first value are NULL; the values repeat once they run out.
      const std::string value = (r % 2 == 1) ? "NULL" : v[(r / 2) % v.size()];
      names += ", c" + std::to_string(i);
      values += ", " + value;
    }
    exec({"insert into cases (" + names + ") values (" + values + ")"});
  }

  ASSERT_EQ(run_task(TaskKind::MigrateDatabase), "SUCCESS") << ::testing::PrintToString(sink.texts());

  const Rows columns = on_target(
      "select COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, NUMERIC_SCALE, "
      "DATETIME_PRECISION from INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = N'cases' order by ORDINAL_POSITION");
  ASSERT_EQ(columns.size(), kTypes.size() + 1);
  EXPECT_EQ(type_text(columns[0]), "int");
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    const TypeCase& t = kTypes[i];
    const std::string c = "c" + std::to_string(i);
    const std::string type = type_text(columns[i + 1]);
    // Engine difference: time without a precision is time(6) there, time(7) on SQL Server.
    const bool engine_time = MssqlServer::is_engine() && type == "time(6)" && std::string(t.sql_server) == "time(7)";
    if (!engine_time) EXPECT_EQ(type, t.sql_server) << t.mysql;
    const Rows source = on_source("select " + form(t.source_form, c) + " from cases order by id");
    const Rows target_values = on_target("select " + form(t.target_form, c) + " from cases order by id");
    ASSERT_EQ(target_values.size(), source.size()) << t.mysql;
    for (std::size_t r = 0; r < source.size(); ++r) {
      const auto& s = source[r][0];
      const auto& d = target_values[r][0];
      ASSERT_EQ(s.has_value(), d.has_value()) << t.mysql << " row " << r + 1;
      if (!s) continue;
      if (t.as_numbers)
        EXPECT_EQ(std::strtod(d->c_str(), nullptr), std::strtod(s->c_str(), nullptr))
            << t.mysql << " row " << r + 1 << ": " << *s << " arrived as " << *d;
      else
        EXPECT_TRUE(*d == *s) << t.mysql << " row " << r + 1 << ": " << s->substr(0, 80) << " arrived as "
                              << d->substr(0, 80) << " (" << s->size() << " and " << d->size() << " bytes)";
    }
  }
}

TEST_F(LiveMigration, DemoDatabaseArrivesWithItsKeysIndexesForeignKeysViewAndRows) {
  load_demo();
  ASSERT_EQ(run_task(TaskKind::MigrateDatabase), "SUCCESS") << ::testing::PrintToString(sink.texts());

  // Primary keys, their columns in key order.
  EXPECT_EQ(list(on_target("select tc.TABLE_NAME, k.COLUMN_NAME from INFORMATION_SCHEMA.TABLE_CONSTRAINTS tc "
                           "join INFORMATION_SCHEMA.KEY_COLUMN_USAGE k on k.CONSTRAINT_NAME = tc.CONSTRAINT_NAME "
                           "and k.TABLE_NAME = tc.TABLE_NAME where tc.CONSTRAINT_TYPE = 'PRIMARY KEY' "
                           "order by tc.TABLE_NAME, k.ORDINAL_POSITION")),
            "all_types|id\naudit_log|id\ncustomers|id\nlegacy_events|id\norder_lines|order_id\norder_lines|line\n"
            "orders|id\nproducts|code\nproducts|variant\n");

  // The other indexes: unique only where the source's is.
  // Engine difference: its index names carry the table name and a digest; names are left out.
  const Rows indexes = on_target(
      "select t.name, i.is_unique, c.name, i.name from sys.indexes i "
      "join sys.tables t on t.object_id = i.object_id "
      "join sys.index_columns ic on ic.object_id = i.object_id and ic.index_id = i.index_id "
      "join sys.columns c on c.object_id = ic.object_id and c.column_id = ic.column_id "
      "where i.is_primary_key = 0 and i.index_id > 0 order by t.name, i.name, ic.key_ordinal");
  std::string shape;
  for (const auto& row : indexes) shape += *row[0] + "|" + *row[1] + "|" + *row[2] + "\n";
  EXPECT_EQ(shape,
            "audit_log|0|customer_id\naudit_log|0|action\n"
            "customers|0|country\ncustomers|1|email\n"
            "order_lines|0|product_code\norder_lines|0|product_variant\n"
            "orders|0|customer_id\nproducts|0|title\n");
  if (!MssqlServer::is_engine()) {
    std::string names;
    for (const auto& row : indexes) names += *row[3] + " ";
    EXPECT_EQ(names,
              "fk_audit_log_customer idx_audit_log_action idx_customers_country uq_customers_email "
              "idx_order_lines_product idx_order_lines_product idx_orders_customer idx_products_title ");
  }

  // Foreign keys, column pairs in key order: the composite one whole, in its own column order.
  EXPECT_EQ(list(on_target("select f.name, object_name(f.parent_object_id), pc.name, "
                           "object_name(f.referenced_object_id), rc.name from sys.foreign_keys f "
                           "join sys.foreign_key_columns fc on fc.constraint_object_id = f.object_id "
                           "join sys.columns pc on pc.object_id = fc.parent_object_id "
                           "and pc.column_id = fc.parent_column_id "
                           "join sys.columns rc on rc.object_id = fc.referenced_object_id "
                           "and rc.column_id = fc.referenced_column_id "
                           "order by f.name, fc.constraint_column_id")),
            "fk_audit_log_customer|audit_log|customer_id|customers|id\n"
            "fk_order_lines_order|order_lines|order_id|orders|id\n"
            "fk_order_lines_product|order_lines|product_code|products|code\n"
            "fk_order_lines_product|order_lines|product_variant|products|variant\n"
            "fk_orders_customer|orders|customer_id|customers|id\n");
  // The unique email index is filtered, as MySQL's allows many NULLs: a second NULL goes in, a
  // second equal address does not. Engine difference: sys.indexes.has_filter stays 0 there.
  if (!MssqlServer::is_engine())
    EXPECT_EQ(list(on_target("select has_filter from sys.indexes where name = N'uq_customers_email'")), "1\n");
  // customers.id is an identity (AUTO_INCREMENT at the source): explicit ids need IDENTITY_INSERT.
  ASSERT_TRUE(target.run("set identity_insert customers on").ok);
  EXPECT_TRUE(target
                  .run("insert into customers (id, name, email, country, created) values "
                       "(6, N'x', NULL, N'DE', '2020-01-01T00:00:00')")
                  .ok);
  EXPECT_FALSE(target
                   .run("insert into customers (id, name, email, country, created) values "
                        "(7, N'y', N'anna@example.org', N'DE', '2020-01-01T00:00:00')")
                   .ok);
  EXPECT_TRUE(target.run("delete from customers where id = 6").ok);
  EXPECT_TRUE(target.run("set identity_insert customers off").ok);
  // They hold: an orphan is refused.
  EXPECT_FALSE(
      target.run("insert into orders (id, customer_id, ordered, status) values (9, 99, '2020-01-01', N'new')").ok);

  // The view exists and gives what the source's gives.
  EXPECT_EQ(list(on_target("select customer_id, customer_name, order_count, order_total from customer_orders "
                           "order by customer_id")),
            list(on_source("select customer_id, customer_name, order_count, order_total from customer_orders "
                           "order by customer_id")));

  // Every row of every table, counted; the text columns value by value.
  for (const char* table :
       {"customers", "products", "orders", "order_lines", "all_types", "legacy_events", "audit_log"})
    EXPECT_EQ(list(on_target(std::string("select count(*) from ") + table)),
              list(on_source(std::string("select count(*) from ") + table)))
        << table;
  // char(2) of utf8mb4 arrives as nchar(4), which pads 'DE' to four characters: compared trimmed
  // here, the width rule being the table translator's.
  EXPECT_EQ(list(on_target("select id, name, email, rtrim(country), note from customers order by id")),
            list(on_source("select id, name, email, country, note from customers order by id")));
  EXPECT_EQ(list(on_target("select id, customer_id, action, convert(varchar(19), logged, 120), payload from audit_log "
                           "order by id")),
            list(on_source("select id, customer_id, action, logged, payload from audit_log order by id")));

  // Zero dates arrive as NULL, counted.
  EXPECT_EQ(
      list(on_target("select id, convert(varchar(19), happened, 120), convert(varchar(10), due, 23), label "
                     "from legacy_events order by id")),
      "1|2019-05-01 10:00:00|2019-05-31|set\n2|NULL|NULL|never happened\n3|2020-02-29 00:00:00|NULL|no due date\n");
  EXPECT_TRUE(said("[legacy_events] 3 zero date value(s) converted to NULL!"))
      << ::testing::PrintToString(sink.texts());
}

// One object the target refuses while everything else goes in: the task ends FAILURE, and
// exactly that object is counted.
struct RefusedCase {
  const char* what;
  std::vector<std::string> source;  // statements that set up the source database
  int tables_failed, keys_failed, views_failed;
  const char* said;     // a line the run must have reported
  const char* created;  // a query on the target that must give rows: the rest arrived
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class LiveMigrationRefused : public testing::LiveSourceAndTarget, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(LiveMigrationRefused, TheTaskFailsAndOnlyThatObjectIsCounted) {
  const RefusedCase& c = GetParam();
  for (const std::string& s : c.source) exec({s});

  MigrationContext ctx = context();
  MigrationTally tally;
  ASSERT_EQ(tables_run(ctx, database, tally), 0);
  ASSERT_EQ(views_run(ctx, database, tally), 0);
  EXPECT_EQ(tally.tables_failed, c.tables_failed);
  EXPECT_EQ(tally.keys_failed, c.keys_failed);
  EXPECT_EQ(tally.views_failed, c.views_failed);
  EXPECT_EQ(tally.rows_failed, 0);
  EXPECT_EQ(tally.rows, 3);
  EXPECT_EQ(run_result(false, tally), RunResult::ObjectsFailed);
  EXPECT_TRUE(said(c.said)) << ::testing::PrintToString(sink.texts());
  EXPECT_FALSE(on_target(c.created).empty()) << c.created;

  // The same source through a task into a second fresh database.
  std::string error;
  const std::string again = scratch.create("again", error);
  ASSERT_FALSE(again.empty()) << error;
  target_database = again;
  sink.clear();
  EXPECT_EQ(run_task(TaskKind::MigrateDatabase), "FAILURE");
  EXPECT_TRUE(said("Operation FAILURE!")) << ::testing::PrintToString(sink.texts());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveMigrationRefused,
    ::testing::Values(
        // A view may call a stored function the target does not have: one SQL Server refuses
        // to create (RAND() in a function), which the run names.
        RefusedCase{"a view the target refuses",
                    {"create table p (id int primary key, code int)", "insert into p values (1, 10), (2, 20), (3, 30)",
                     "create function noisy(x int) returns double return x * rand()",
                     "create view v_ok as select id, code from p", "create view v_bad as select noisy(id) as d from p"},
                    0,
                    0,
                    1,
                    "Create VIEW [v_bad] failure!!!",
                    "select id, code from v_ok"},
        // InnoDB lets a foreign key reference any indexed column; SQL Server wants a primary key
        // or a unique constraint there.
        RefusedCase{"a foreign key onto a column that is not unique",
                    {"create table p (id int primary key, code int, key ix_code (code))",
                     "create table c (id int primary key, code int, constraint fk_code foreign key (code) "
                     "references p (code))",
                     "insert into p values (1, 10), (2, 20)", "insert into c values (1, 10)"},
                    0,
                    1,
                    0,
                    "Create Relationship failure!",
                    "select i.name from sys.indexes i where i.object_id = object_id(N'c') and i.index_id > 0 "
                    "and i.is_primary_key = 0"},
        // SQL Server indexes whole columns only: a prefix index is left out and counted.
        RefusedCase{"an index SQL Server cannot build",
                    {"create table p (id int primary key, title varchar(300), key ix_title (title(100)))",
                     "insert into p values (1, 'a'), (2, 'b'), (3, NULL)"},
                    0,
                    1,
                    0,
                    "Index [ix_title] on [p] skipped: it indexes a prefix (100) of column [title], and SQL Server "
                    "indexes whole columns only",
                    "select id, title from p where title is null"}));

}  // namespace
}  // namespace tabulon
