// The view translator: the server's view definitions in, SQL Server view statements out.

#include "migration/view_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/collecting.h"
#include "support/mariadb_database.h"
#include "support/recording_connection.h"
#include "task/messages.h"

namespace tabulon {
namespace {

TEST(ViewDefinition, TheOrdersExample) {
  EXPECT_EQ(translate_view_definition(
                "CREATE ALGORITHM=UNDEFINED SQL SECURITY DEFINER VIEW `v_orders` AS select `o`.`id` AS `id`,`c`.`name` "
                "AS `name` from (`orders` `o` join `customers` `c`) where (`o`.`customer_id` = `c`.`id`)"),
            "create view v_orders as select o.id as id,c.name as name from orders o , customers c where "
            "(o.customer_id = c.id)");
}

struct Case {
  const char* what;
  std::string mysql;
  std::string expected;
};

class ViewRewrites : public ::testing::TestWithParam<Case> {};

TEST_P(ViewRewrites, GiveTheSqlServerStatement) {
  EXPECT_EQ(translate_view_definition(GetParam().mysql), GetParam().expected);
}

const std::string kHead = "CREATE ALGORITHM=UNDEFINED DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW ";

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewRewrites,
    ::testing::Values(
        Case{"join with a condition stays",
             kHead + "`v` AS select `o`.`id` AS `id` from (`orders` `o` join `customers` `c` on((`o`.`customer_id` = "
                     "`c`.`id`)))",
             "create view v as select o.id as id from (orders o join customers c on((o.customer_id = c.id)))"},
        // V1: a function's argument is no join list.
        Case{"count(0)", kHead + "`v_count` AS select count(0) AS `n` from `orders`",
             "create view v_count as select count(0) as n from orders"},
        Case{"nested join lists", kHead + "`v` AS select 1 AS `x` from ((`a` `x` join `b` `y`) join `c` `z`)",
             "create view v as select 1 as x from a x , b y , c z"},
        Case{"a join list whose names need brackets",
             kHead + "`v` AS select 1 AS `x` from (`order items` `i` join `shop`.`order` `o`)",
             "create view v as select 1 as x from [order items] i , shop.[order] o"},
        Case{"a table named like join", kHead + "`v` AS select 1 AS `x` from (`joins` `j` join `b` `y`)",
             "create view v as select 1 as x from joins j , b y"},
        // V2: the head ends at the first " view ".
        Case{"the word view in the select list",
             kHead + "`v` AS select concat(`c`.`name`,' view ') AS `my view`,1 AS `view` from `c`",
             "create view v as select concat(c.name,' view ') as [my view],1 as [view] from c"},
        Case{"a definer named view",
             "CREATE ALGORITHM=UNDEFINED DEFINER=`view`@`%` SQL SECURITY DEFINER VIEW `v` AS select 1 AS `a`",
             "create view v as select 1 as a"},
        // V3: literals keep their case; MySQL's backslash escapes become T-SQL's.
        Case{"literals", kHead + "`v` AS select `a` AS `a` from `t` where `b` = 'Anna' and `c` like 'It\\'s \\\\%'",
             "create view v as select a as a from t where b = 'Anna' and c like 'It''s \\%'"},
        // V4: names that need quoting keep it, as brackets.
        Case{
            "names",
            kHead + "`v w` AS select `a`.`postal_code` AS `zip code`,`a`.`x` AS `order`,1 AS `1st`,2 AS `a]b` from `a`",
            "create view [v w] as select a.postal_code as [zip code],a.x as [order],1 as [1st],2 as [a]]b] from a"},
        // V5: introducers become the N prefix.
        Case{"introducers", kHead + "`v` AS select _utf8mb4' ' AS `s`,_latin1'x' AS `l`,_binary'ab' AS `b`",
             "create view v as select N' ' as s,N'x' as l,'ab' as b"},
        Case{"check option", kHead + "`v` AS select `a` AS `a` from `t` where `a` > 0 WITH CASCADED CHECK OPTION",
             "create view v as select a as a from t where a > 0 with check option"},
        // MySQL-only functions stay as the rewrites leave them; the target rejects them.
        Case{"mysql functions",
             kHead + "`v` AS select if(`a` > 1,'Y','N') AS `f`,group_concat(`b` separator ',') AS `g` from `t`",
             "create view v as select if(a > 1,'Y','N') as f,group_concat(b separator ',') as g from t"}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string n = info.param.what;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

class TranslateView : public ::testing::Test {
 protected:
  testing::CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
};

TEST_F(TranslateView, ReadsTheDefinitionWithTheNameQuotedAndFailuresAreNeverStatements) {
  testing::RecordingConnection source;
  source.on(
      "show create view",
      testing::rows_of({{"my view", "CREATE VIEW `my view` AS select 1 AS `a`", "utf8mb4", "utf8mb4_general_ci"}}));
  const QueryResult r = translate_view(messenger, &source, "shop", "my view");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "create view [my view] as select 1 as a");
  EXPECT_EQ(source.statements, std::vector<std::string>{"show create view `my view`"});

  testing::RecordingConnection rejecting;
  testing::Canned rejected;
  rejected.ok = false;
  rejected.error = "'shop.v' is not of type 'VIEW'";
  rejecting.on("show create view", rejected);
  const QueryResult f = translate_view(messenger, &rejecting, "shop", "v");
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.text, "FALSE");
  EXPECT_EQ(sink.texts(), std::vector<std::string>{"'shop.v' is not of type 'VIEW'"});

  rejecting.open = false;
  EXPECT_EQ(translate_view(messenger, &rejecting, "shop", "v").text, "No Connection!");
  EXPECT_FALSE(translate_view(messenger, &rejecting, "shop", "v").ok);
}

class ViewsOnMariaDb : public testing::MariaDbDatabase {
 protected:
  std::string translated(const std::string& view) {
    const QueryResult r = translate_view(messenger, &db, database, view);
    EXPECT_TRUE(r.ok) << r.text;
    return r.text;
  }
  testing::CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
};

TEST_F(ViewsOnMariaDb, AsTheServerWritesThem) {
  exec({"create table orders (id int primary key, customer_id int, total decimal(8,2))",
        "create table customers (id int primary key, name varchar(20))", "create table `order` (`key` int)",
        "create view v_orders as select o.id, c.name from orders o join customers c where o.customer_id = c.id",
        "create view v_count as select count(0) AS n from orders",
        "create view v_word as select concat(name, ' view ') as `view`, 'Paid' as `state of order` from customers",
        "create view `my view` as select `key` from `order` where `key` in (1, 2)",
        "create view v_left as select c.name from customers c left join orders o on o.customer_id = c.id"});
  EXPECT_EQ(translated("v_orders"),
            "create view v_orders as select o.id as id,c.name as name from orders o , customers c where "
            "o.customer_id = c.id");
  EXPECT_EQ(translated("v_count"), "create view v_count as select count(0) as n from orders");
  EXPECT_EQ(translated("v_word"),
            "create view v_word as select concat(customers.name,' view ') as [view],'Paid' as [state of order] from "
            "customers");
  EXPECT_EQ(translated("my view"),
            "create view [my view] as select [order].[key] as [key] from [order] where "
            "[order].[key] in (1,2)");
  EXPECT_EQ(translated("v_left"),
            "create view v_left as select c.name as name from (customers c left join orders o on(o.customer_id = "
            "c.id))");
  EXPECT_TRUE(sink.texts().empty());
  const QueryResult missing = translate_view(messenger, &db, database, "v_none");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "FALSE");
}

}  // namespace
}  // namespace tabulon
