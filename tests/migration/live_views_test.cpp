// A reporting schema's views migrated onto the live target: each view that arrives gives the
// rows the source's view gives for the same data (now(): the shape only).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <set>

#include "support/live_fixture.h"
#include "migration/migration_runs.h"

namespace tabulon {
namespace {

// The views, listed by the source alphabetically: views on views come before their bases.
const std::vector<std::string> kSchema = {
    "create table customers (id int primary key, first_name varchar(20), last_name varchar(20), email "
    "varchar(40) not null, city varchar(20), country char(2))",
    "create table products (id int primary key, code varchar(10), name varchar(30), category varchar(10), price "
    "decimal(8,2))",
    "create table orders (id int primary key, customer_id int, ordered date, shipped datetime, status varchar(10))",
    "create table order_lines (order_id int, line int, product_id int, qty int, price decimal(8,2), primary key "
    "(order_id, line))",
    // NULLs before values in every nullable column.
    "insert into customers values (1, 'Anna', NULL, 'anna@example.org', NULL, 'DE'), (2, 'Ben', 'Berg', "
    "'ben@example.org', 'Berlin', 'de'), (3, 'Cleo', 'Chen', 'cleo@example.org', 'Paris', 'FR'), (4, 'Dan', "
    "'Dorn', 'dan@example.org', 'Oslo', 'NO'), (5, 'Eve', 'Ek', 'eve@example.org', 'Rome', 'IT')",
    "insert into products values (1, NULL, 'Apple', 'fruit', 1.25), (2, 'B2', 'Banana', NULL, 0.50), (3, 'C-3', "
    "'Cherry cake', 'bakery', 12.50), (4, 'D4', 'Date', 'fruit', 7.99)",
    "insert into orders values (10, 1, '2023-01-31', NULL, 'paid'), (11, 1, '2023-02-28', '2023-03-01 10:00:00', "
    "'paid'), (12, 2, '2023-06-15', '2023-06-16 08:30:00', NULL), (13, 3, '2020-02-29', '2020-03-02 00:00:00', "
    "'cancelled'), (14, 4, '2023-12-31', NULL, 'open'), (15, NULL, '2023-07-01', NULL, 'paid')",
    "insert into order_lines values (10, 1, 1, 7, 1.25), (10, 2, 3, 2, 12.50), (11, 1, 4, 1, 7.99), (12, 1, 2, "
    "10, 0.50), (12, 2, 1, 3, 1.25), (13, 1, 3, 5, 12.50), (14, 1, 4, 20, 7.99), (15, 1, 2, 1, 0.50)",
};

struct View {
  const char* name;
  const char* select;
};

const std::vector<View> kViews = {
    {"v_customer_names",
     "select id, concat(first_name, ' ', last_name) as full_name, ifnull(city, '-') as city, upper(country) as "
     "country from customers"},
    {"v_order_totals",
     "select o.id, o.customer_id, o.ordered, sum(l.qty * l.price) as total, count(*) as line_count from orders o "
     "join order_lines l on l.order_id = o.id group by o.id"},
    {"v_customer_totals",
     "select c.id, c.email, ifnull(sum(t.total), 0) as spent, count(t.id) as order_count from customers c left join "
     "v_order_totals t on t.customer_id = c.id group by c.id"},
    {"v_big_customers", "select * from v_customer_totals where spent > 50"},
    {"v_a_orders_of_big",
     "select t.id, t.total, b.email from v_order_totals t join v_big_customers b on b.id = t.customer_id"},
    {"v_top3", "select id, spent from v_customer_totals order by spent desc, id limit 3"},
    {"v_page2", "select id, email from customers order by email limit 2, 2"},
    {"v_status_flags",
     "select id, if(status = 'paid', 'Y', 'N') as paid, shipped is null as unshipped, status <=> 'cancelled' as "
     "cancelled, status <=> null as no_status from orders"},
    {"v_order_months",
     "select date_format(ordered, '%Y-%m') as month, count(*) as n, year(ordered) as y, month(ordered) as m from "
     "orders group by date_format(ordered, '%Y-%m'), year(ordered), month(ordered)"},
    {"v_order_ages",
     "select id, datediff('2024-01-01', ordered) as days, timestampdiff(month, ordered, '2024-03-31') as months, "
     "ordered + interval 30 day as due, date_add(ordered, interval 1 month) as next_month, date_sub(ordered, "
     "interval 1 year) as year_before, date_format(shipped, '%d.%m.%Y %H:%i') as shipped_at from orders"},
    {"v_product_texts",
     "select id, concat_ws('-', category, code) as full_code, char_length(name) as chars, substring(name, 1, 3) as "
     "short, substr(name, 3) as tail, left(name, 2) as l2, right(name, 2) as r2, locate('a', name) as pos, "
     "instr(name, 'e') as e_pos, lcase(name) as lower_name, ucase(category) as cat from products"},
    {"v_code_bytes", "select id, length(name) as bytes from products"},
    {"v_line_math",
     "select order_id, line, qty div 3 as packs, qty mod 3 as rest, qty % 4 as r4, cast(price as signed) as "
     "rounded, cast(qty as char) as qty_text, price / qty as unit, qty * price as amount, cast(price as decimal(10,1)) "
     "as p1 from order_lines"},
    {"v_group_lists",
     "select order_id, group_concat(product_id separator ';') as products from order_lines group by order_id"},
    {"v_group_lists_ordered",
     "select order_id, group_concat(product_id order by product_id desc separator ',') as products from order_lines "
     "group by order_id"},
    {"v_now", "select now() as at, curdate() as today, current_timestamp() as ts, sysdate() as sd"},
    {"v_regexp", "select id from products where name regexp '^[AB]'"},
    {"v_size",
     "select id, case when total > 100 then 'large' when total > 10 then 'medium' else 'small' end as size from "
     "v_order_totals"},
    {"v_everyone", "select id, 'customer' as kind from customers union all select id, 'product' from products"},
    {"v_active_customers",
     "select c.id, c.email from customers c where exists (select 1 from orders o where o.customer_id = c.id and "
     "o.status = 'paid')"},
    {"v_order_details",
     "select o.id, c.email, l.line, p.name from orders o join customers c on c.id = o.customer_id join order_lines l "
     "on l.order_id = o.id left join products p on p.id = l.product_id"},
    {"v_pairs", "select c.id as customer, p.id as product from customers c, products p where p.price > 5"},
    {"v_flags",
     "select id, true as active, country in ('DE', 'FR') as eu, not (country = 'DE') as abroad from customers"},
    {"v_averages",
     "select product_id, avg(qty) as avg_qty, max(price) as top_price, min(qty) as least from order_lines group by "
     "product_id"},
};

// A value as both sides can agree on: numbers compared by value, dates without a zero fraction.
std::string normal(const std::optional<std::string>& v) {
  if (!v) return "NULL";
  std::string s = *v;
  // char(n) of utf8mb4 arrives as nchar(2n), which pads: the width rule is the table translator's.
  while (!s.empty() && s.back() == ' ') s.pop_back();
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  if (!s.empty() && end && *end == '\0' && s.find_first_not_of("+-0123456789.eE") == std::string::npos) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", std::round(d * 10000) / 10000);
    return buf;
  }
  if (s.size() > 19 && s[4] == '-' && s[19] == '.' && s.find_first_not_of('0', 20) == std::string::npos) s.resize(19);
  return s;
}

std::vector<std::string> normal_rows(const testing::Rows& rows, bool sort_lists) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    std::string line;
    for (const auto& v : row) {
      std::string value = normal(v);
      if (sort_lists && v) {
        // A list whose order SQL does not fix: compared as a set.
        std::vector<std::string> parts;
        std::size_t at = 0;
        for (std::size_t k; (k = v->find(';', at)) != std::string::npos; at = k + 1)
          parts.push_back(v->substr(at, k - at));
        parts.push_back(v->substr(at));
        std::sort(parts.begin(), parts.end());
        value.clear();
        for (const auto& p : parts) value += p + ";";
      }
      line += value + "|";
    }
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class LiveViews : public testing::LiveSourceAndTarget {};

TEST_F(LiveViews, AReportingSchemasViewsArriveAndGiveTheSourcesRows) {
  for (const std::string& s : kSchema) exec({s});
  for (const View& v : kViews) exec({std::string("create view ") + v.name + " as " + v.select});

  MigrationContext ctx = context();
  MigrationTally tally;
  ASSERT_EQ(tables_run(ctx, database, tally), 0);
  ASSERT_EQ(tally.tables_failed, 0) << ::testing::PrintToString(sink.texts());
  ASSERT_EQ(views_run(ctx, database, tally), 0);

  // Not sent: REGEXP has no counterpart, and that is said.
  std::set<std::string> not_created = {"v_regexp"};
  EXPECT_TRUE(said("VIEW [v_regexp] not sent, no SQL Server counterpart for REGEXP"))
      << ::testing::PrintToString(sink.texts());
  if (testing::MssqlServer::is_engine()) {
    // Engine difference: STRING_AGG(...) WITHIN GROUP (ORDER BY ...) is refused ("The string_agg function
    // requires 2 arguments"); on SQL Server the ordered list arrives. Its text is checked by the table of cases.
    not_created.insert("v_group_lists_ordered");
    // Engine difference: the UTF-8 collation that makes DATALENGTH count MySQL's bytes does not exist.
    not_created.insert("v_code_bytes");
  }
  int created = 0;
  for (const View& v : kViews) {
    const bool made = said(std::string("Create VIEW [") + v.name + "] SUCCESSFULLY!!!");
    created += made;
    EXPECT_EQ(made, !not_created.count(v.name))
        << v.name << "\n"
        << testing::file_text(dir / "data_cache" / (std::string(v.name) + ".vw"));
    if (!made) continue;
    std::string query = std::string("select * from ") + v.name;
    if (std::string(v.name) == "v_line_math" && testing::MssqlServer::is_engine()) {
      // Engine difference: a cast to a decimal of smaller scale cuts (12.50 -> 12) where SQL
      // Server rounds (13), as MySQL does; the rounded columns are left out there.
      query = "select order_id, line, packs, rest, r4, qty_text, unit, amount from v_line_math";
    }
    if (std::string(v.name) == "v_now") {
      // The clock differs by the run's duration: one row of four values, none NULL.
      const testing::Rows rows = on_target(query);
      ASSERT_EQ(rows.size(), 1u);
      ASSERT_EQ(rows[0].size(), 4u);
      for (const auto& value : rows[0]) EXPECT_TRUE(value.has_value());
      EXPECT_EQ(rows[0][1]->size(), 10u) << *rows[0][1];  // a date
      continue;
    }
    if (std::string(v.name) == "v_top3" && testing::MssqlServer::is_engine()) {
      // Engine difference: reading a TOP ... ORDER BY view over a grouped view ends the session
      // ("Write to the server failed"); SQL Server reads it. The view is created all the same.
      continue;
    }
    const bool lists = std::string(v.name) == "v_group_lists";
    EXPECT_EQ(normal_rows(on_target(query), lists), normal_rows(on_source(query), lists))
        << v.name << "\n"
        << testing::file_text(dir / "data_cache" / (std::string(v.name) + ".vw"));
  }
  std::cout << "[ views ] " << created << " of " << kViews.size() << " views created on the target\n";
  EXPECT_EQ(tally.views_failed, static_cast<int>(not_created.size()));
}

}  // namespace
}  // namespace tabulon
