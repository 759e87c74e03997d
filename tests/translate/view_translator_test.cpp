// The view translator: the server's view definitions in, SQL Server view statements out.

#include "translate/view_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/collecting.h"
#include "support/mariadb_database.h"
#include "support/recording_connection.h"
#include "task/messages.h"

namespace tabulon {
namespace {

// Feeds view definitions, spelled as MySQL and MariaDB print them, to the translator and compares
// the SQL Server text character by character. Three entry points are covered: one takes a
// definition alone, one also takes the view's database and lists what it could not translate, and
// one first reads the definition over a connection. The first two run through tables of input and
// expected pairs that share one statement head. The third runs against canned replies, which can
// force failures, and against a live MariaDB, whose own spelling of a view becomes the input.
TEST(ViewDefinition, TheOrdersExample) {
  // The head here has no DEFINER clause, unlike the one the tables share, so cutting it off must
  // not depend on that clause. The join has no ON, so it turns into a comma list and loses its
  // parentheses, while those around the WHERE comparison stay.
  EXPECT_EQ(translate_view_definition(
                "CREATE ALGORITHM=UNDEFINED SQL SECURITY DEFINER VIEW `v_orders` AS select `o`.`id` AS `id`,`c`.`name` "
                "AS `name` from (`orders` `o` join `customers` `c`) where (`o`.`customer_id` = `c`.`id`)"),
            "create view v_orders as select o.id as id,c.name as name from orders o , customers c where "
            "(o.customer_id = c.id)");
}

// One whole statement and its translation. A new row in the table below is enough to add a test.
struct Case {
  // Also becomes the test's name, so it has to stay unique after its punctuation is replaced.
  const char* what;
  std::string mysql;
  // Compared exactly: blanks, keyword case and bracketing all count. Names appear in brackets only
  // where T-SQL needs them, so `id` is expected bare but `order` as [order].
  std::string expected;
};

class ViewRewrites : public ::testing::TestWithParam<Case> {};

// Uses the entry point that is told no database, so a qualified name keeps its qualifier:
// `shop`.`order` comes out as shop.[order].
TEST_P(ViewRewrites, GiveTheSqlServerStatement) {
  EXPECT_EQ(translate_view_definition(GetParam().mysql), GetParam().expected);
}

// Ends in a blank after VIEW, so that a row can append the quoted view name directly. ViewMappings
// further down builds its input from it too.
const std::string kHead = "CREATE ALGORITHM=UNDEFINED DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW ";

// The literal row reads as follows: the C++ text yields 'It\'s \\%' in SQL, which MySQL takes as
// It's \%, a pattern ending in a literal percent sign. T-SQL doubles the quote instead, and its
// LIKE has no default escape character, so the expected text adds escape '\'. In the introducer
// row _binary gives a plain literal, not an N one. For names, a closing bracket inside brackets is
// doubled, so `a]b` becomes [a]]b], and `1st` needs brackets because it starts with a digit.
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
             "create view v as select case when c.name is null then NULL else CONCAT(c.name,' view ') end as [my "
             "view],1 "
             "as [view] from c"},
        Case{"a definer named view",
             "CREATE ALGORITHM=UNDEFINED DEFINER=`view`@`%` SQL SECURITY DEFINER VIEW `v` AS select 1 AS `a`",
             "create view v as select 1 as a"},
        // V3: literals keep their case; MySQL's backslash escapes become T-SQL's.
        Case{"literals", kHead + "`v` AS select `a` AS `a` from `t` where `b` = 'Anna' and `c` like 'It\\'s \\\\%'",
             "create view v as select a as a from t where b = 'Anna' and c like 'It''s \\%' escape '\\'"},
        // V4: names that need quoting keep it, as brackets.
        Case{
            "names",
            kHead + "`v w` AS select `a`.`postal_code` AS `zip code`,`a`.`x` AS `order`,1 AS `1st`,2 AS `a]b` from `a`",
            "create view [v w] as select a.postal_code as [zip code],a.x as [order],1 as [1st],2 as [a]]b] from a"},
        // V5: introducers become the N prefix.
        Case{"introducers", kHead + "`v` AS select _utf8mb4' ' AS `s`,_latin1'x' AS `l`,_binary'ab' AS `b`",
             "create view v as select N' ' as s,N'x' as l,'ab' as b"},
        // Column lists after the view's name and after a common table expression's, one a name that
        // needs brackets; the expression without one next to it.
        Case{"column lists",
             kHead + "`v` (`a`,`b c`) AS with `t2` (`x`,`y`) as (select 1 AS `1`,2 AS `2`), `t3` as (select 3 AS "
                     "`z`) select `t2`.`x` AS `x`,`t3`.`z` AS `z` from (`t2` join `t3`)",
             "create view v(a,[b c]) as with t2(x,y) as (select 1 as [1],2 as [2]),t3 as (select 3 as z) select t2.x "
             "as x,t3.z as z from t2 , t3"},
        Case{"check option", kHead + "`v` AS select `a` AS `a` from `t` where `a` > 0 WITH CASCADED CHECK OPTION",
             "create view v as select a as a from t where a > 0 with check option"},
        Case{"mysql functions",
             kHead + "`v` AS select if(`a` > 1,'Y','N') AS `f`,group_concat(`b` separator ',') AS `g` from `t`",
             "create view v as select case when a > 1 then 'Y' else 'N' end as f,STRING_AGG(cast(b as nvarchar(max)),"
             "',') as g from t"},
        // Names keep the source's spelling; keywords are written in lower case.
        Case{"spelling of names", kHead + "`OrderTotals` AS select `O`.`TotalDue` AS `Total` FROM `Orders` `O`",
             "create view OrderTotals as select O.TotalDue as Total from Orders O"}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // gtest accepts only letters, digits and underscores in a parameterized test's name:
      // "count(0)" becomes count_0_. Descriptions that differ only in punctuation would end up the
      // same, and gtest refuses duplicate names.
      std::string n = info.param.what;
      // The cast matters for bytes above 127: where char is signed they are negative, and isalnum
      // is undefined for such values.
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// Gives each test a messenger whose output can be read back. Inside this namespace testing:: finds
// the project's own helpers, which is why gtest's names are written with a leading ::.
class TranslateView : public ::testing::Test {
 protected:
  // Declared before the messenger, which holds its address; members are destroyed in reverse
  // order, so the sink outlives it.
  testing::CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
};

// Walks through three outcomes of reading a definition: an answer, a rejection by the server and a
// closed connection. The two failures carry different texts in the statement field.
TEST_F(TranslateView, ReadsTheDefinitionWithTheNameQuotedAndFailuresAreNeverStatements) {
  testing::RecordingConnection source;
  // The reply has the four columns of SHOW CREATE VIEW: name, definition, client character set and
  // collation. The translator therefore has to take its input from the second column. The reply is
  // registered under the start of the query, without the view's name.
  source.on(
      "show create view",
      testing::rows_of({{"my view", "CREATE VIEW `my view` AS select 1 AS `a`", "utf8mb4", "utf8mb4_general_ci"}}));
  const ViewTranslation r = translate_view(messenger, &source, "shop", "my view");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.statement, "create view [my view] as select 1 as a");
  // The name is passed in raw and must be quoted for the source, as its blank would otherwise end
  // it. Comparing the whole list also proves that no other statement was sent.
  EXPECT_EQ(source.statements, std::vector<std::string>{"show create view `my view`"});

  // A fresh connection, so the rejection cannot mix with the reply registered above.
  testing::RecordingConnection rejecting;
  testing::Canned rejected;
  rejected.ok = false;
  rejected.error = "'shop.v' is not of type 'VIEW'";
  rejecting.on("show create view", rejected);
  const ViewTranslation f = translate_view(messenger, &rejecting, "shop", "v");
  EXPECT_FALSE(f.ok);
  // On failure the statement field is not empty but holds a marker text. A caller must look at ok
  // before running it, since the text alone does not say that it is no SQL.
  EXPECT_EQ(f.statement, "FALSE");
  // The sink has been collecting since the start of the test, so finding exactly one message also
  // shows that the successful translation reported nothing.
  EXPECT_EQ(sink.texts(), std::vector<std::string>{"'shop.v' is not of type 'VIEW'"});

  // The canned rejection stays registered. Getting "No Connection!" instead of "FALSE" shows that
  // a closed connection is told apart from a server that refuses the query.
  rejecting.open = false;
  EXPECT_EQ(translate_view(messenger, &rejecting, "shop", "v").statement, "No Connection!");
  EXPECT_FALSE(translate_view(messenger, &rejecting, "shop", "v").ok);
}

// Takes its input from a running server, so it notices when the spelling in the tables above
// differs from what MariaDB really prints. The connection, the database name and exec come from
// the base class.
class ViewsOnMariaDb : public testing::MariaDbDatabase {
 protected:
  // Uses EXPECT because gtest's ASSERT macros only work in functions returning void. After a
  // failure it still returns the marker text, so the caller's comparison fails as well and shows
  // it.
  std::string translated(const std::string& view) {
    const ViewTranslation r = translate_view(messenger, &db, database, view);
    EXPECT_TRUE(r.ok) << r.statement;
    return r.statement;
  }
  testing::CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
};

TEST_F(ViewsOnMariaDb, AsTheServerWritesThem) {
  // Runs in list order: the tables have to exist before the views that select from them. `order`
  // and `key` are reserved words in both dialects, and the alias `view` contains the very word
  // that ends the statement's head.
  exec({"create table orders (id int primary key, customer_id int, total decimal(8,2))",
        "create table customers (id int primary key, name varchar(20))", "create table `order` (`key` int)",
        "create view v_orders as select o.id, c.name from orders o join customers c where o.customer_id = c.id",
        "create view v_count as select count(0) AS n from orders",
        "create view v_word as select concat(name, ' view ') as `view`, 'Paid' as `state of order` from customers",
        "create view `my view` as select `key` from `order` where `key` in (1, 2)",
        "create view v_left as select c.name from customers c left join orders o on o.customer_id = c.id"});
  // The view was created without aliases or parentheses. The server adds an alias to each column,
  // which is why "as id" and "as name" are expected, and its WHERE comparison comes without the
  // parentheses seen in the first example.
  EXPECT_EQ(translated("v_orders"),
            "create view v_orders as select o.id as id,c.name as name from orders o , customers c where "
            "o.customer_id = c.id");
  EXPECT_EQ(translated("v_count"), "create view v_count as select count(0) as n from orders");
  // The column was written as plain name; the server stores it qualified by its table, so
  // customers.name reaches the translator. The NULL test is needed because MySQL's concat gives
  // NULL for a NULL argument, whereas T-SQL's CONCAT treats it as an empty string.
  EXPECT_EQ(
      translated("v_word"),
      "create view v_word as select case when customers.name is null then NULL else CONCAT(customers.name,' view ') "
      "end as [view],'Paid' as [state of order] from customers");
  // The same reserved word is bracketed in each place it occurs: as table, as qualifier, as column
  // and as alias.
  EXPECT_EQ(translated("my view"),
            "create view [my view] as select [order].[key] as [key] from [order] where "
            "[order].[key] in (1,2)");
  // A join with a condition keeps its parentheses and its ON; only a join list without one is
  // turned into commas.
  EXPECT_EQ(translated("v_left"),
            "create view v_left as select c.name as name from (customers c left join orders o on(o.customer_id = "
            "c.id))");
  // Covers all the translations so far and has to stand before the next lookup, because a
  // rejection by the server is itself reported to the sink.
  EXPECT_TRUE(sink.texts().empty());
  // A real rejection must end like the canned one, with the same marker text.
  const ViewTranslation missing = translate_view(messenger, &db, database, "v_none");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.statement, "FALSE");
}

}  // namespace
}  // namespace tabulon

namespace tabulon {
namespace {

// Each MySQL construct and the T-SQL it becomes, as MariaDB 10.x and MySQL 8 print them.
struct Mapping {
  // Becomes the test's name by the same replacement as in ViewRewrites, so it must stay unique
  // within this table.
  const char* what;
  std::string mysql;  // the part after "VIEW `v` AS "
  // Often longer than the input because the dialects differ on zero and integers. MySQL gives NULL
  // for a division by zero where SQL Server normally raises an error, hence nullif(2,0) around the
  // divisor. T-SQL also divides integers without a fraction, so 1 / 2 would be 0; the * 1.0 in the
  // division and avg rows keeps the fraction.
  std::string tsql;   // the part after "create view v as "
};

// Kept apart from ViewRewrites because its rows hold only the part after the head, and because its
// entry point also returns a list of unsupported constructs to check.
class ViewMappings : public ::testing::TestWithParam<Mapping> {};

TEST_P(ViewMappings, GiveTheTsqlCounterpart) {
  // The second argument is the view's own database. A name qualified with it loses the qualifier,
  // so `shop`.`c`.`id` becomes c.id, while `other`.`t` needs a schema in between and becomes
  // other.dbo.t.
  const ViewTranslation t = translate_view_text(kHead + "`v` AS " + GetParam().mysql, "shop");
  // T-SQL has no boolean values, so a comparison in the select list becomes a CASE. `total` > 1 is
  // given two WHEN branches and no ELSE: for a NULL total neither holds and the result is NULL, as
  // in MySQL. An IS NULL test or <=> is never unknown, so ELSE 0 is enough there. In a WHERE
  // clause the comparison stays as it is.
  EXPECT_EQ(t.statement, "create view v as " + GetParam().tsql);
  // The text alone could match while a construct was still flagged as untranslated, so the list
  // must be empty too; it is printed when it is not.
  EXPECT_TRUE(t.unsupported.empty()) << ::testing::PrintToString(t.unsupported);
}

// timestampdiff needs its correction because datediff counts boundaries crossed, not whole units.
// From 2020-12-31 to 2021-01-01 datediff(month) is 1; going back one month from the end gives
// 2020-12-01, which is before the start, so 1 is subtracted and the result is 0. to_days adds 366
// because MySQL numbers 0001-01-01 as day 366. LIMIT without an offset becomes TOP; with one it
// becomes OFFSET and FETCH, which T-SQL allows only after ORDER BY, hence order by (select null)
// where the view has no order.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewMappings,
    ::testing::Values(
        Mapping{"if and ifnull", "select if(`o`.`total` > 1,'Y','N') AS `f`,ifnull(`c`.`city`,'-') AS `city` from `o`",
                "select case when o.total > 1 then 'Y' else 'N' end as f,COALESCE(c.city,'-') as city from o"},
        Mapping{"if on a value", "select if(`o`.`c_id`,1,0) AS `f` from `o`",
                "select case when (o.c_id) <> 0 then 1 else 0 end as f from o"},
        Mapping{"concat gives NULL for a NULL", "select concat(`c`.`name`,' (',`c`.`city`,')') AS `x` from `c`",
                "select case when c.name is null or c.city is null then NULL else CONCAT(c.name,' (',c.city,')') end "
                "as x from c"},
        Mapping{"concat_ws", "select concat_ws(', ',`c`.`name`,`c`.`city`) AS `x` from `c`",
                "select CONCAT_WS(', ',c.name,c.city) as x from c"},
        Mapping{"group_concat with order and separator",
                "select `o`.`c_id` AS `c_id`,group_concat(`o`.`id` order by `o`.`id` DESC separator ';') AS `ids` from "
                "`o` group by `o`.`c_id`",
                "select o.c_id as c_id,STRING_AGG(cast(o.id as nvarchar(max)),';') WITHIN GROUP (order by o.id desc) "
                "as ids from o group by o.c_id"},
        Mapping{"date_format",
                "select date_format(`o`.`d`,'%Y-%m-%d %H:%i:%s') AS `a`,date_format(`o`.`d`,'%e.%c.%y') AS "
                "`b`,date_format(`o`.`d`,'%d') AS `c` from `o`",
                "select (right('000' + cast(datepart(year,o.d) as varchar(4)),4) + '-' + right('0' + "
                "cast(datepart(month,o.d) as varchar(4)),2) + '-' + right('0' + cast(datepart(day,o.d) as "
                "varchar(4)),2) + ' ' + right('0' + cast(datepart(hour,o.d) as varchar(4)),2) + ':' + right('0' + "
                "cast(datepart(minute,o.d) as varchar(4)),2) + ':' + right('0' + cast(datepart(second,o.d) as "
                "varchar(4)),2)) as a,(cast(datepart(day,o.d) as varchar(4)) + '.' + cast(datepart(month,o.d) as "
                "varchar(4)) + '.' + right('0' + cast(datepart(year,o.d) % 100 as varchar(4)),2)) as b,(right('0' + "
                "cast(datepart(day,o.d) as varchar(4)),2)) as c from o"},
        Mapping{
            "str_to_date of the ISO formats, read by its parts",
            "select str_to_date(`o`.`s`,'%Y-%m-%d') AS `a`,str_to_date(`o`.`s`,'%Y-%m-%d %H:%i:%s') AS `b` from `o`",
            "select case when o.s is null then NULL when charindex('-',o.s,charindex('-',o.s) + 1) > 0 and "
            "substring(o.s,1,charindex('-',o.s) - 1) collate Latin1_General_100_BIN2 like "
            "'[0-9][0-9][0-9][0-9]' and (substring(o.s,charindex('-',o.s) + "
            "1,charindex('-',o.s,charindex('-',o.s) + 1) - charindex('-',o.s) - 1) collate "
            "Latin1_General_100_BIN2 like '[0-9]' or substring(o.s,charindex('-',o.s) + "
            "1,charindex('-',o.s,charindex('-',o.s) + 1) - charindex('-',o.s) - 1) collate "
            "Latin1_General_100_BIN2 like '[0-9][0-9]') and (substring(o.s,charindex('-',o.s,charindex('-',o.s) "
            "+ 1) + 1,100) collate Latin1_General_100_BIN2 like '[0-9]' or "
            "substring(o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1,100) collate Latin1_General_100_BIN2 "
            "like '[0-9][0-9]') then datefromparts(cast(substring(o.s,1,charindex('-',o.s) - 1) as "
            "int),cast(substring(o.s,charindex('-',o.s) + 1,charindex('-',o.s,charindex('-',o.s) + 1) - "
            "charindex('-',o.s) - 1) as int),cast(substring(o.s,charindex('-',o.s,charindex('-',o.s) + 1) + "
            "1,100) as int)) else cast(N'x' + o.s as date) end as a,case when o.s is null then NULL when "
            "charindex(':',o.s,charindex(':',o.s,charindex(' ',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + "
            "1) + 1) + 1) > 0 and substring(o.s,1,charindex('-',o.s) - 1) collate Latin1_General_100_BIN2 like "
            "'[0-9][0-9][0-9][0-9]' and (substring(o.s,charindex('-',o.s) + "
            "1,charindex('-',o.s,charindex('-',o.s) + 1) - charindex('-',o.s) - 1) collate "
            "Latin1_General_100_BIN2 like '[0-9]' or substring(o.s,charindex('-',o.s) + "
            "1,charindex('-',o.s,charindex('-',o.s) + 1) - charindex('-',o.s) - 1) collate "
            "Latin1_General_100_BIN2 like '[0-9][0-9]') and (substring(o.s,charindex('-',o.s,charindex('-',o.s) "
            "+ 1) + 1,charindex(' ',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) - "
            "charindex('-',o.s,charindex('-',o.s) + 1) - 1) collate Latin1_General_100_BIN2 like '[0-9]' or "
            "substring(o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1,charindex(' "
            "',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) - charindex('-',o.s,charindex('-',o.s) + 1) - "
            "1) collate Latin1_General_100_BIN2 like '[0-9][0-9]') and (substring(o.s,charindex(' "
            "',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) + 1,charindex(':',o.s,charindex(' "
            "',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) + 1) - charindex(' "
            "',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) - 1) collate Latin1_General_100_BIN2 like "
            "'[0-9]' or substring(o.s,charindex(' ',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) + "
            "1,charindex(':',o.s,charindex(' ',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) + 1) - "
            "charindex(' ',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) - 1) collate "
            "Latin1_General_100_BIN2 like '[0-9][0-9]') and (substring(o.s,charindex(':',o.s,charindex(' "
            "',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) + 1) + "
            "1,charindex(':',o.s,charindex(':',o.s,charindex(' ',o.s,charindex('-',o.s,charindex('-',o.s) + 1) "
            "+ 1) + 1) + 1) - charindex(':',o.s,charindex(' ',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + "
            "1) + 1) - 1) collate Latin1_General_100_BIN2 like '[0-9]' or "
            "substring(o.s,charindex(':',o.s,charindex(' ',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) + "
            "1) + 1,charindex(':',o.s,charindex(':',o.s,charindex(' ',o.s,charindex('-',o.s,charindex('-',o.s) "
            "+ 1) + 1) + 1) + 1) - charindex(':',o.s,charindex(' ',o.s,charindex('-',o.s,charindex('-',o.s) + "
            "1) + 1) + 1) - 1) collate Latin1_General_100_BIN2 like '[0-9][0-9]') and "
            "(substring(o.s,charindex(':',o.s,charindex(':',o.s,charindex(' "
            "',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) + 1) + 1) + 1,100) collate "
            "Latin1_General_100_BIN2 like '[0-9]' or "
            "substring(o.s,charindex(':',o.s,charindex(':',o.s,charindex(' "
            "',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) + 1) + 1) + 1,100) collate "
            "Latin1_General_100_BIN2 like '[0-9][0-9]') then "
            "datetime2fromparts(cast(substring(o.s,1,charindex('-',o.s) - 1) as "
            "int),cast(substring(o.s,charindex('-',o.s) + 1,charindex('-',o.s,charindex('-',o.s) + 1) - "
            "charindex('-',o.s) - 1) as int),cast(substring(o.s,charindex('-',o.s,charindex('-',o.s) + 1) + "
            "1,charindex(' ',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) - "
            "charindex('-',o.s,charindex('-',o.s) + 1) - 1) as int),cast(substring(o.s,charindex(' "
            "',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) + 1,charindex(':',o.s,charindex(' "
            "',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) + 1) - charindex(' "
            "',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) - 1) as "
            "int),cast(substring(o.s,charindex(':',o.s,charindex(' ',o.s,charindex('-',o.s,charindex('-',o.s) + "
            "1) + 1) + 1) + 1,charindex(':',o.s,charindex(':',o.s,charindex(' "
            "',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) + 1) + 1) - charindex(':',o.s,charindex(' "
            "',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) + 1) - 1) as "
            "int),cast(substring(o.s,charindex(':',o.s,charindex(':',o.s,charindex(' "
            "',o.s,charindex('-',o.s,charindex('-',o.s) + 1) + 1) + 1) + 1) + 1,100) as int),0,0) else "
            "cast(N'x' + o.s as datetime2(0)) end as b from o"},
        Mapping{"date_format keeps a backslash of its format as it is",
                "select date_format(`o`.`d`,'%Y\\\\t%m') AS `a` from `o`",
                "select (right('000' + cast(datepart(year,o.d) as varchar(4)),4) + '\\t' + right('0' + "
                "cast(datepart(month,o.d) as varchar(4)),2)) as a from o"},
        Mapping{"now in its spellings",
                "select current_timestamp() AS `a`,now() AS `b`,sysdate() AS `c`,curdate() AS `d` from `o`",
                "select cast(sysdatetime() as datetime2(0)) as a,cast(sysdatetime() as datetime2(0)) as "
                "b,cast(sysdatetime() as datetime2(0)) as c,cast(getdate() as date) as d from o"},
        Mapping{"datediff as MariaDB and MySQL print it",
                "select to_days(`o`.`d`) - to_days('2020-01-01') AS `a`,datediff(`o`.`d`,'2020-01-01') AS `b` from `o`",
                "select (datediff(day,cast('00010101' as date),o.d) + 366) - (datediff(day,cast('00010101' as "
                "date),'2020-01-01') + 366) as a,datediff(day,'2020-01-01',o.d) as b from o"},
        Mapping{"timestampdiff counts whole units",
                "select timestampdiff(MONTH,`o`.`d`,'2021-01-01') AS `m`,timestampdiff(DAY,`o`.`d`,'2021-01-01') AS "
                "`dd` from `o`",
                "select (datediff(month,o.d,'2021-01-01') - case when o.d <= '2021-01-01' and "
                "dateadd(month,-datediff(month,o.d,'2021-01-01'),'2021-01-01') < o.d then 1 when o.d > '2021-01-01' "
                "and dateadd(month,-datediff(month,o.d,'2021-01-01'),'2021-01-01') > o.d then -1 else 0 end) as "
                "m,(datediff_big(second,o.d,'2021-01-01') / 86400) as dd from o"},
        Mapping{"interval arithmetic",
                "select `o`.`d` + interval 1 day AS `a`,`o`.`d` - interval 2 hour AS `b`,date_add(`o`.`d`,interval 3 "
                "month) AS `c`,date_sub(`o`.`d`,interval 1 year) AS `e` from `o`",
                "select DATEADD(day,1,o.d) as a,DATEADD(hour,-(2),o.d) as b,DATEADD(month,3,o.d) as "
                "c,DATEADD(year,-(1),o.d) as e from o"},
        Mapping{"date parts",
                "select year(`o`.`d`) AS `y`,month(`o`.`d`) AS `m`,dayofmonth(`o`.`d`) AS `dd`,hour(`o`.`d`) AS `h` "
                "from `o`",
                "select datepart(year,o.d) as y,datepart(month,o.d) as m,datepart(day,o.d) as dd,datepart(hour,o.d) as "
                "h from o"},
        Mapping{
            "lengths",
            "select octet_length(`o`.`note`) AS `a`,length(`o`.`note`) AS `b`,char_length(`o`.`note`) AS `c` from `o`",
            "select datalength(cast(cast(o.note as nvarchar(max)) collate Latin1_General_100_CI_AS_SC_UTF8 as "
            "varchar(max))) as a,datalength(cast(cast(o.note as nvarchar(max)) collate "
            "Latin1_General_100_CI_AS_SC_UTF8 as varchar(max))) as b,(len(cast(o.note as nvarchar(max)) + N'.') - 1) "
            "as c from o"},
        Mapping{"substrings and positions",
                "select substr(`o`.`note`,2,3) AS `a`,substring(`o`.`note`,2) AS `b`,left(`o`.`note`,2) AS "
                "`c`,right(`o`.`note`,2) AS `e`,locate('a',`o`.`note`) AS `f`,instr(`o`.`note`,'a') AS `g` from `o`",
                "select substring(cast(o.note as nvarchar(max)),2,3) as a,substring(cast(o.note as "
                "nvarchar(max)),2,2147483647) as b,left(o.note,2) as c,right(o.note,2) as e,charindex('a',o.note) as "
                "f,charindex('a',o.note) as g from o"},
        Mapping{"case of letters", "select lcase(`o`.`note`) AS `a`,ucase(`o`.`note`) AS `b` from `o`",
                "select lower(o.note) as a,upper(o.note) as b from o"},
        Mapping{"casts",
                "select cast(`o`.`total` as signed) AS `a`,cast(`o`.`id` as char charset utf8mb3) AS "
                "`b`,cast(`o`.`total` as decimal(10,1)) AS `c`,cast(`o`.`d` as date) AS `e`,cast('2020-01-01' as "
                "datetime) AS `f`,cast(-1 as unsigned) AS `g` from `o`",
                "select case when (o.total % 1) is null then NULL else cast(round(o.total,0) as bigint) end as "
                "a,cast(o.id as nvarchar(max)) as b,cast(o.total as decimal(10,1)) as c,cast(o.d as date) as "
                "e,cast('2020-01-01' as datetime2(0)) as f,cast(18446744073709551615 as decimal(20,0)) as g from o"},
        Mapping{"div and mod",
                "select `o`.`total` DIV 2 AS `q`,`o`.`total` MOD 2 AS `r`,(`o`.`total` % 3) AS `p`,`o`.`total` / "
                "`o`.`c_id` AS `d` from `o`",
                "select cast(o.total / nullif(2,0) as bigint) as q,(o.total % nullif(2,0)) as r,((o.total % "
                "nullif(3,0))) as p,(o.total * 1.0 / nullif(o.c_id,0)) as d from o"},
        Mapping{"null-safe equality", "select `o`.`c_id` <=> 1 AS `a` from `o` where `o`.`c_id` <=> NULL",
                "select case when o.c_id = 1 then 1 else 0 end as a from o where o.c_id is null"},
        Mapping{"comparisons as values",
                "select `o`.`total` > 1 AS `flag`,`o`.`c_id` is null AS `n`,`o`.`c_id` in (1,2) AS `i` from `o`",
                "select case when o.total > 1 then 1 when not (o.total > 1) then 0 end as flag,case when o.c_id is "
                "null then 1 else 0 end as n,case when o.c_id in (1,2) then 1 when not (o.c_id in (1,2)) then 0 end as "
                "i from o"},
        Mapping{"true and false", "select true AS `t`,false AS `f` from `o` where `o`.`c_id` > 0 is true",
                "select 1 as t,0 as f from o where (case when o.c_id > 0 then 1 when not (o.c_id > 0) then 0 end = 1)"},
        Mapping{"strings compare as MySQL wrote them",
                "select `c`.`id` AS `id` from `c` where `c`.`name` = 'Anna' and `c`.`city` like 'B%'",
                "select c.id as id from c where c.name = 'Anna' and c.city like 'B%'"},
        Mapping{"like with MySQL's escapes and brackets",
                "select `c`.`id` AS `id` from `c` where `c`.`name` like 'a\\\\_b[1]%'",
                "select c.id as id from c where c.name like 'a\\_b[[]1]%' escape '\\'"},
        Mapping{"limit", "select `c`.`id` AS `id` from `c` limit 5", "select top (5) c.id as id from c"},
        Mapping{"limit with order", "select `c`.`id` AS `id` from `c` order by `c`.`name` desc limit 5",
                "select top (5) c.id as id from c order by c.name desc"},
        Mapping{"limit with offset", "select `c`.`id` AS `id` from `c` order by `c`.`name` limit 2,3",
                "select c.id as id from c order by c.name offset 2 rows fetch next 3 rows only"},
        Mapping{"limit with offset and no order", "select `c`.`id` AS `id` from `c` limit 3 offset 2",
                "select c.id as id from c order by (select null) offset 2 rows fetch next 3 rows only"},
        Mapping{"limit in a subquery",
                "select `c`.`id` AS `id` from `c` where exists(select 1 from `o` where `o`.`c_id` = `c`.`id` limit 1)",
                "select c.id as id from c where exists(select top (1) 1 from o where o.c_id = c.id)"},
        Mapping{"nested join lists",
                "select `c`.`id` AS `id` from (`c` left join (`o` join `c` `c3` on(`c3`.`id` = `o`.`c_id`)) "
                "on(`o`.`c_id` = `c`.`id`))",
                "select c.id as id from (c left join (o join c c3 on(c3.id = o.c_id)) on(o.c_id = c.id))"},
        Mapping{"a join without a condition inside conditions",
                "select `c`.`id` AS `id` from ((`c` join `o`) join `p` on(`p`.`o_id` = `o`.`id`))",
                "select c.id as id from ((c cross join o) join p on(p.o_id = o.id))"},
        Mapping{"names of the database lose it",
                "select `shop`.`c`.`id` AS `id` from `shop`.`c` join `other`.`t` on(`t`.`x` = `c`.`id`)",
                "select c.id as id from c join other.dbo.t on(t.x = c.id)"},
        Mapping{"group by a position and an alias",
                "select `o`.`c_id` AS `k`,count(0) AS `n` from `o` group by 1 having `n` > 1",
                "select o.c_id as k,count(0) as n from o group by o.c_id having count(0) > 1"},
        Mapping{
            "union with limit",
            "select `c`.`id` AS `id` from `c` union select `o`.`id` AS `id` from `o` order by `id` limit 3",
            "select top (3) * from (select c.id as id from c union select o.id as id from o) as [union] order by id"},
        Mapping{"with", "with w as (select `c`.`id` AS `id` from `c`)select `w`.`id` AS `id` from `w`",
                "with w as (select c.id as id from c) select w.id as id from w"},
        Mapping{"mysql 8 parentheses and introducers",
                "select if((`o`.`total` > 1),_utf8mb4'Y',_utf8mb4'N') AS `f`,(`o`.`total` DIV 2) AS "
                "`q`,(to_days(`o`.`d`) - to_days(_utf8mb4'2020-01-01')) AS `dd` from `o` where (`o`.`c_id` = 1)",
                "select case when (o.total > 1) then N'Y' else N'N' end as f,(cast(o.total / nullif(2,0) as bigint)) "
                "as q,((datediff(day,cast('00010101' as date),o.d) + 366) - (datediff(day,cast('00010101' as "
                "date),N'2020-01-01') + 366)) as dd from o where (o.c_id = 1)"},
        Mapping{"window function",
                "select `o`.`id` AS `id`,row_number() OVER (PARTITION BY `o`.`c_id` ORDER BY `o`.`d` desc )  AS `rn` "
                "from `o`",
                "select o.id as id,row_number() over (partition by o.c_id order by o.d desc) as rn from o"},
        Mapping{"avg of integers", "select avg(`o`.`id`) AS `a`,sum(`o`.`total`) AS `s` from `o`",
                "select avg(o.id * 1.0) as a,sum(o.total) as s from o"}),
    [](const ::testing::TestParamInfo<Mapping>& info) {
      // Works as in the first table: "limit with offset" becomes limit_with_offset. The names only
      // have to differ within their own suite.
      std::string n = info.param.what;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

}  // namespace
}  // namespace tabulon
