// A shop's stored functions, procedures and triggers, of the kinds public sample databases and
// open-source applications have, translated and created on the live target: every function
// called with the same arguments on both servers gives the same value, every procedure the
// same OUT values, result set and tables after, every trigger the same tables after the same
// single-row and multi-row statements.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "migration/migration_runs.h"
#include "support/live_fixture.h"
#include "translate/routine_translator.h"

namespace tabulon {
namespace {

const std::vector<std::string> kTables = {
    "create table customers (id int auto_increment primary key, name varchar(40) not null, email varchar(60), "
    "created datetime, updated datetime, active tinyint(1) not null default 1)",
    "create table items (id int primary key, name varchar(40) not null, stock int not null, price decimal(8,2) not "
    "null)",
    "create table rentals (id int primary key, item_id int not null, customer_id int not null, rented date not null, "
    "returned date)",
    "create table payments (id int auto_increment primary key, customer_id int not null, amount decimal(8,2) not "
    "null, paid date not null)",
    "create table audit (id int auto_increment primary key, what varchar(20) not null, item_id int, old_stock int, "
    "new_stock int)",
    "create table items_search (id int primary key, words varchar(200))",
    "create table visits (customer_id int not null, day date not null, n int not null, primary key (customer_id, "
    "day))",
    "insert into items_search values (1, 'Apple 1.25'), (2, 'Banana 0.50'), (3, 'Cherry cake 12.50'), (4, 'Date "
    "7.99')",
    "insert into customers (name, email, created) values ('Anna', 'anna@example.org', '2024-01-02 10:00:00'), "
    "('Ben', NULL, '2024-02-03 11:00:00'), ('Cleo', 'cleo@example.org', '2024-03-04 12:00:00')",
    "insert into items values (1, 'Apple', 10, 1.25), (2, 'Banana', 0, 0.50), (3, 'Cherry cake', 3, 12.50), (4, "
    "'Date', 1, 7.99)",
    "insert into rentals values (1, 1, 1, '2024-05-01', '2024-05-03'), (2, 2, 1, '2024-05-02', NULL), (3, 3, 2, "
    "'2024-05-04', NULL), (4, 3, 3, '2024-05-05', '2024-05-06')",
    "insert into payments (customer_id, amount, paid) values (1, 10.00, '2024-05-01'), (1, 5.50, '2024-05-02'), (2, "
    "30.00, '2024-05-04'), (3, 2.00, '2024-05-05'), (2, 12.25, '2024-06-01')",
};

const std::vector<std::string> kFunctions = {
    // An inventory-in-stock function (sakila's shape).
    "create function inventory_in_stock(p_item_id int) returns tinyint(1) reads sql data begin declare v_rentals "
    "int; declare v_out int; select count(*) into v_rentals from rentals where item_id = p_item_id; if v_rentals = "
    "0 then return true; end if; select count(r.id) into v_out from items i left join rentals r on r.item_id = "
    "i.id where i.id = p_item_id and r.returned is null; if v_out > 0 then return false; else return true; end if; "
    "end",
    // A customer balance function: payments less rental fees up to a date.
    "create function customer_balance(p_customer_id int, p_date date) returns decimal(10,2) reads sql data "
    "deterministic begin declare v_fees decimal(10,2) default 0; declare v_payments decimal(10,2); select "
    "ifnull(sum(i.price), 0) into v_fees from rentals r join items i on i.id = r.item_id where r.customer_id = "
    "p_customer_id and r.rented <= p_date; select ifnull(sum(amount), 0) into v_payments from payments where "
    "customer_id = p_customer_id and paid <= p_date; return v_payments - v_fees; end",
    "create function greeting(n varchar(20)) returns varchar(60) deterministic return concat('Hello, ', upper(n), "
    "'!')",
    // A loop over a range, with a CASE statement.
    "create function grade(p int) returns varchar(10) deterministic begin declare r varchar(10); case when p >= 90 "
    "then set r = 'A'; when p >= 50 then set r = 'B'; else set r = 'C'; end case; return r; end",
    // The first of a month, as sakila's rewards report computes it.
    "create function month_start(d date) returns date deterministic return str_to_date(concat(year(d), '-', "
    "month(d), '-01'), '%Y-%m-%d')",
    "create function digits_sum(n int) returns int deterministic begin declare s int default 0; while n > 0 do set "
    "s = s + n % 10; set n = n div 10; end while; return s; end",
};

struct Call {
  const char* mysql;
  const char* tsql;
};

const std::vector<Call> kFunctionCalls = {
    {"select inventory_in_stock(1), inventory_in_stock(2), inventory_in_stock(3), inventory_in_stock(9)",
     "select dbo.inventory_in_stock(1), dbo.inventory_in_stock(2), dbo.inventory_in_stock(3), "
     "dbo.inventory_in_stock(9)"},
    {"select customer_balance(1, '2024-12-31'), customer_balance(2, '2024-05-31'), customer_balance(3, '2023-01-01')",
     "select dbo.customer_balance(1, '2024-12-31'), dbo.customer_balance(2, '2024-05-31'), dbo.customer_balance(3, "
     "'2023-01-01')"},
    {"select greeting('anna'), greeting(NULL)", "select dbo.greeting('anna'), dbo.greeting(NULL)"},
    {"select grade(95), grade(50), grade(NULL)", "select dbo.grade(95), dbo.grade(50), dbo.grade(NULL)"},
    {"select month_start('2024-05-17'), month_start('2023-12-31'), str_to_date('junk', '%Y-%m-%d'), "
     "str_to_date('2024-5-1 7:05:09', '%Y-%m-%d %H:%i:%s')",
     "select dbo.month_start('2024-05-17'), dbo.month_start('2023-12-31'), try_convert(date, 'junk', 23), "
     "try_convert(datetime2(0), '2024-5-1 7:05:09', 120)"},
    {"select digits_sum(12345), digits_sum(0)", "select dbo.digits_sum(12345), dbo.digits_sum(0)"},
};

const std::vector<std::string> kProcedures = {
    // A rewards report (sakila's shape): a temporary table, an OUT parameter, a result set.
    "create procedure rewards_report(in min_payments int, in min_amount decimal(10,2), out count_rewardees int) "
    "reads sql data proc: begin if min_payments = 0 then select 'minimum payments must be above zero' as error; "
    "leave proc; end if; create temporary table tmp_customer (customer_id int not null primary key); insert into "
    "tmp_customer (customer_id) select p.customer_id from payments p group by p.customer_id having sum(p.amount) > "
    "min_amount and count(customer_id) >= min_payments; select count(*) from tmp_customer into count_rewardees; "
    "select c.id, c.name, c.email from tmp_customer t join customers c on c.id = t.customer_id order by c.id; drop "
    "temporary table tmp_customer; end",
    // A cursor loop with a NOT FOUND handler.
    "create procedure restock(in p_below int, out p_added int) modifies sql data begin declare done int default "
    "false; declare v_id, v_stock int; declare cur cursor for select id, stock from items where stock < p_below "
    "order by id; declare continue handler for not found set done = true; set p_added = 0; open cur; read_loop: "
    "loop fetch cur into v_id, v_stock; if done then leave read_loop; end if; update items set stock = p_below "
    "where id = v_id; set p_added = p_added + (p_below - v_stock); end loop; close cur; end",
    // LAST_INSERT_ID and SIGNAL.
    "create procedure add_payment(in c int, in amt decimal(8,2), out new_id int) begin if amt <= 0 then signal "
    "sqlstate '45000' set message_text = 'amount must be positive'; end if; insert into payments (customer_id, "
    "amount, paid) values (c, amt, '2024-07-01'); set new_id = last_insert_id(); end",
    // INOUT, a procedure calling another.
    "create procedure double_it(inout v int) set v = v * 2",
    "create procedure quadruple(inout v int) begin call double_it(v); call double_it(v); end",
    // LEAVE and ITERATE of outer loops.
    "create procedure jumps(inout v int) begin outer_l: while v < 100 do inner_l: loop set v = v + 1; if v % 7 = "
    "0 then iterate outer_l; end if; if v > 40 then leave outer_l; end if; if v % 5 = 0 then leave inner_l; end "
    "if; end loop; set v = v + 2; end while; end",
    // ITERATE of REPEAT loops, inner and outer: the body again, without the UNTIL test.
    "create procedure repeats(inout v int) begin o: repeat r: repeat set v = v + 1; if v < 3 then iterate r; end "
    "if; if v % 4 = 0 then iterate o; end if; until v > 5 end repeat; set v = v + 10; until v > 30 end repeat; end",
    // A page of a result by the parameters.
    "create procedure page(in p_skip int, in p_n int, out total int) begin select count(*) into total from items; "
    "select id, name from items order by id limit p_skip, p_n; end",
    // An upsert and a replace by the table's key.
    "create procedure count_visit(in c int, in d date) insert into visits (customer_id, day, n) values (c, d, 1), "
    "(c, d + interval 1 day, 1) on duplicate key update n = n + values(n)",
    "create procedure reset_visit(in c int, in d date) replace into visits (customer_id, day, n) values (c, d, 0)",
    // A CONTINUE handler for errors: a duplicate key and a NULL into NOT NULL are counted, the
    // statements after them still run.
    "create procedure add_items(in first_id int, out failures int) modifies sql data begin declare continue handler "
    "for sqlexception set failures = failures + 1; set failures = 0; insert into items values (first_id, 'Kiwi', 1, "
    "1.00); insert into items values (1, 'Dup', 1, 1.00); insert into items values (first_id + 1, 'Lime', 2, 0.80); "
    "insert into items values (first_id + 2, NULL, 1, 1.00); update items set stock = stock + 1 where id >= "
    "first_id; end",
    // Prepared statements of literal texts with placeholders. Engine difference: the engine fails
    // a procedure with two sp_executesql calls ("syntax error at or near PROC"), which SQL Server
    // runs; so each procedure here executes one.
    "create procedure prepared_raise(in p_id int, out p_total int) begin set @pid = p_id; set p_total = p_id * 2; "
    "prepare st from 'update items set price = price + 1 where id = ?'; execute st using @pid; deallocate prepare "
    "st; end",
    "create procedure prepared_list(in p_id int, out p_total int) begin set @pid = p_id; set p_total = p_id * 3; "
    "prepare st from 'select id, name, price from items where id >= ? order by id'; execute st using @pid; "
    "deallocate prepare st; end",
    // A CASE statement without ELSE, and a nested block whose variable hides the outer one.
    "create procedure classify(in n int, out label varchar(20)) begin declare x int default 1; case n when 1 then "
    "set label = 'one'; when 2 then set label = 'two'; end case; begin declare x int default 2; set label = "
    "concat(label, x); end; set label = concat(label, x); end",
};

struct ProcedureCall {
  const char* mysql;     // call with @o as the last argument
  const char* tsql;      // exec with @o as the last argument
  const char* out_type;  // @o's type on the target
  const char* in_value;  // @o's value before the call (INOUT), or NULL
  const char* table;     // a table to compare after the call; empty: none
  bool result;           // the procedure gives a result set
  bool out_is_new_id;    // the OUT value is the id of the row it added
};

const std::vector<ProcedureCall> kProcedureCalls = {
    {"call rewards_report(2, 10.00, @o)", "exec dbo.rewards_report 2, 10.00, @o output", "int", "NULL", "", true,
     false},
    {"call rewards_report(1, 100.00, @o)", "exec dbo.rewards_report 1, 100.00, @o output", "int", "NULL", "", true,
     false},
    {"call restock(3, @o)", "exec dbo.restock 3, @o output", "int", "NULL", "select * from items order by id", false,
     false},
    {"call add_payment(3, 4.75, @o)", "exec dbo.add_payment 3, 4.75, @o output", "int", "NULL",
     "select customer_id, amount, paid from payments order by id", false, true},
    {"call quadruple(@o)", "exec dbo.quadruple @o output", "int", "5", "", false, false},
    {"call count_visit(1, '2024-05-01')", "exec dbo.count_visit 1, '2024-05-01'", "int", "NULL",
     "select * from visits order by customer_id, day", false, false},
    {"call count_visit(1, '2024-05-02')", "exec dbo.count_visit 1, '2024-05-02'", "int", "NULL",
     "select * from visits order by customer_id, day", false, false},
    {"call reset_visit(1, '2024-05-02')", "exec dbo.reset_visit 1, '2024-05-02'", "int", "NULL",
     "select * from visits order by customer_id, day", false, false},
    {"call page(1, 2, @o)", "exec dbo.page 1, 2, @o output", "int", "NULL", "", true, false},
    {"call jumps(@o)", "exec dbo.jumps @o output", "int", "3", "", false, false},
    {"call repeats(@o)", "exec dbo.repeats @o output", "int", "0", "", false, false},
    {"call add_items(20, @o)", "exec dbo.add_items 20, @o output", "int", "NULL", "select * from items order by id",
     false, false},
    {"call prepared_raise(2, @o)", "exec dbo.prepared_raise 2, @o output", "int", "NULL",
     "select * from items order by id", false, false},
    {"call prepared_list(3, @o)", "exec dbo.prepared_list 3, @o output", "int", "NULL", "", true, false},
    {"call classify(2, @o)", "exec dbo.classify 2, @o output", "nvarchar(20)", "NULL", "", false, false},
};

const std::vector<std::string> kTriggers = {
    // BEFORE INSERT triggers that fill in what the statement left out.
    "create trigger customers_fill before insert on customers for each row begin if new.created is null then set "
    "new.created = '2024-12-31 00:00:00'; end if; set new.email = lower(ifnull(new.email, concat(new.name, "
    "'@example.org'))); end",
    "create trigger customers_touch before update on customers for each row set new.updated = now()",
    // Audit and history rows.
    "create trigger items_audit after update on items for each row begin if old.stock <> new.stock then insert into "
    "audit (what, item_id, old_stock, new_stock) values ('stock', old.id, old.stock, new.stock); end if; end",
    "create trigger items_gone after delete on items for each row insert into audit (what, item_id, old_stock) "
    "values ('deleted', old.id, old.stock)",
    // A text-search copy kept in step.
    "create trigger items_search_add after insert on items for each row insert into items_search values (new.id, "
    "concat(new.name, ' ', new.price))",
    "create trigger items_search_change after update on items for each row update items_search set words = "
    "concat(new.name, ' ', new.price) where id = new.id",
    "create trigger items_search_drop after delete on items for each row delete from items_search where id = old.id",
    // LEAVE of the body: the rest of it is skipped, the row still written.
    "create trigger items_mark before insert on items for each row body: begin if new.price >= 10 then leave body; "
    "end if; set new.name = concat(new.name, '*'); end",
    // A refusal: SIGNAL rolls the statement back on both.
    "create trigger items_no_negative before update on items for each row begin if new.stock < 0 then signal "
    "sqlstate '45000' set message_text = 'stock cannot be negative'; end if; end",
};

// Single-row and multi-row statements, the same text on both servers.
const std::vector<std::string> kFirings = {
    "insert into customers (name) values ('Dan')",
    "insert into customers (name, email) values ('Eve', 'EVE@Example.org'), ('Finn', NULL)",
    "insert into customers (name, created) values ('Gus', '2024-04-04 04:04:04')",
    "update customers set name = 'Anna B' where id = 1",
    "update customers set active = 0 where name in ('Ben', 'Cleo', 'Dan')",
    "insert into items values (5, 'Elder', 2, 3.00)",
    "insert into items values (6, 'Fig', 4, 2.10), (7, 'Grape', 0, 14.40)",
    "update items set stock = stock + 1 where id in (1, 2, 3)",
    "update items set price = 2.00 where id = 1",
    "update items set stock = 9, price = price + 1 where id >= 5",
    "delete from items where id = 2",
    "delete from items where id in (4, 6)",
};

// The tables after, in an order both give; times that the triggers set from the clock: whether set.
const std::vector<std::pair<const char*, const char*>> kAfter = {
    {"select * from items order by id", "select * from items order by id"},
    {"select what, item_id, old_stock, new_stock from audit order by item_id, what, old_stock",
     "select what, item_id, old_stock, new_stock from audit order by item_id, what, old_stock"},
    {"select * from items_search order by id", "select * from items_search order by id"},
};

class LiveRoutines : public testing::LiveSourceAndTarget {
 protected:
  void migrate_tables() {
    for (const std::string& s : kTables) exec({s});
    MigrationContext ctx = context();
    MigrationTally tally;
    ASSERT_EQ(tables_run(ctx, database, tally), 0);
    ASSERT_EQ(tally.tables_failed, 0) << ::testing::PrintToString(sink.texts());
  }
  // Each routine translated and created on the target, in the catalog's order.
  void create_routines(const std::vector<std::string>& definitions) {
    for (const std::string& s : definitions) exec({s});
    RoutineCatalog catalog(messenger, &db, database);
    ASSERT_TRUE(catalog.ok()) << catalog.failure();
    for (const std::string& name : catalog.creation_order()) {
      const RoutineTranslation& t = catalog.translation(name);
      ASSERT_EQ(t.reason(), "") << name;
      const ExecOutcome o = target.run(t.statement);
      ASSERT_TRUE(o.ok) << name << ": " << o.error << "\n" << t.statement;
    }
  }
  std::string source_text(const std::string& query) { return testing::list(on_source(query)); }
  std::string target_text(const std::string& query) { return testing::list(on_target(query)); }
};

// Values as both sides print them: decimals with their scale, booleans as numbers.
std::string same_form(std::string s) {
  for (std::size_t at; (at = s.find(".0000000")) != std::string::npos;) s.erase(at, 8);
  for (std::size_t at; (at = s.find(".000000")) != std::string::npos;) s.erase(at, 7);
  return s;
}

TEST_F(LiveRoutines, FunctionsGiveTheSourcesValues) {
  migrate_tables();
  create_routines(kFunctions);
  for (const Call& c : kFunctionCalls)
    EXPECT_EQ(same_form(target_text(c.tsql)), same_form(source_text(c.mysql))) << c.mysql;
}

TEST_F(LiveRoutines, ProceduresGiveTheSourcesOutValuesResultsAndTables) {
  migrate_tables();
  create_routines(kProcedures);
  ASSERT_TRUE(target.run("create table call_outs (n int identity primary key, v sql_variant)").ok);
  for (const ProcedureCall& c : kProcedureCalls) {
    exec({std::string("set @o = ") + c.in_value});
    std::string source_rows;
    if (c.result)
      source_rows = source_text(c.mysql);
    else
      exec({c.mysql});
    const std::string source_out = source_text("select @o");
    // The result set first, the OUT value kept in a table the batch writes after it.
    const std::string batch = std::string("set nocount on; declare @o ") + c.out_type + " = " + c.in_value + "; " +
                              c.tsql + "; insert into call_outs(v) values (@o)";
    std::string target_rows;
    if (c.result) {
      target_rows = target_text(batch);
    } else {
      const ExecOutcome o = target.run(batch);
      EXPECT_TRUE(o.ok) << o.error;
    }
    const std::string target_out = target_text("select top (1) v from call_outs order by n desc");
    EXPECT_EQ(target_rows, source_rows) << c.mysql;
    if (c.out_is_new_id) {
      // Engine difference: after rows copied with IDENTITY_INSERT into identity(6,1), the engine's
      // next value is 7 where SQL Server's is 6; the OUT value is the new row's id on both.
      EXPECT_EQ(target_out, target_text("select max(id) from payments")) << c.mysql;
      EXPECT_EQ(source_out, source_text("select max(id) from payments")) << c.mysql;
    } else {
      EXPECT_EQ(same_form(target_out), same_form(source_out)) << c.mysql;
    }
    if (*c.table) EXPECT_EQ(same_form(target_text(c.table)), same_form(source_text(c.table))) << c.mysql;
  }
  // SIGNAL: both refuse, with the message, and change nothing.
  const ExecOutcome refused = target.run("declare @o int; exec dbo.add_payment 1, 0, @o output");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("amount must be positive"), std::string::npos) << refused.error;
  EXPECT_FALSE(db.run("call add_payment(1, 0, @o)").ok);
  // A CASE that matches nothing: an error on both.
  EXPECT_FALSE(db.run("call classify(3, @o)").ok);
  const ExecOutcome unmatched = target.run("declare @o nvarchar(20); exec dbo.classify 3, @o output");
  EXPECT_FALSE(unmatched.ok);
  EXPECT_NE(unmatched.error.find("Case not found for CASE statement"), std::string::npos) << unmatched.error;
  EXPECT_EQ(same_form(target_text("select count(*) from payments")),
            same_form(source_text("select count(*) from payments")));
}

TEST_F(LiveRoutines, TriggersLeaveTheSourcesTablesAfterSingleAndMultiRowStatements) {
  migrate_tables();
  for (const std::string& s : kTriggers) with_client(s);
  RoutineCatalog catalog(messenger, &db, database);
  ASSERT_TRUE(catalog.ok()) << catalog.failure();
  ASSERT_EQ(catalog.triggers().size(), kTriggers.size());
  for (const RoutineCatalog::Trigger& t : catalog.triggers()) {
    const RoutineTranslation tr = catalog.translate_trigger(t.name);
    ASSERT_EQ(tr.reason(), "") << t.name;
    const ExecOutcome o = target.run(tr.statement);
    ASSERT_TRUE(o.ok) << t.name << ": " << o.error << "\n" << tr.statement;
  }
  for (const std::string& s : kFirings) {
    exec({s});
    const ExecOutcome o = target.run(s);
    ASSERT_TRUE(o.ok) << s << ": " << o.error;
  }
  // The refusal changes nothing on either.
  EXPECT_FALSE(db.run("update items set stock = stock - 5 where id in (1, 3)").ok);
  const ExecOutcome refused = target.run("update items set stock = stock - 5 where id in (1, 3)");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("stock cannot be negative"), std::string::npos) << refused.error;
  if (!testing::MssqlServer::is_engine()) {
    const char* customers =
        "select id, name, email, created, case when updated is null then 0 else 1 end, active from customers order by "
        "id";
    EXPECT_EQ(target_text(customers), source_text(customers));
  }
  for (const auto& [mysql, tsql] : kAfter)
    EXPECT_EQ(same_form(target_text(tsql)), same_form(source_text(mysql))) << mysql;
  if (testing::MssqlServer::is_engine()) {
    // Engine difference: the rows an INSTEAD OF INSERT trigger receives draw identity values of
    // their own, so the rows it writes get later ids than on SQL Server (6, 9, 10 for 4, 5, 6).
    // The customers are compared by name there.
    const char* by_name =
        "select name, email, created, case when updated is null then 0 else 1 end, active from customers order by name";
    EXPECT_EQ(target_text(by_name), source_text(by_name));
  }
}

}  // namespace
}  // namespace tabulon
