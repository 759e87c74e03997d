// Routines through the parser and the routine writer: what each MySQL statement of a body
// becomes, what T-SQL cannot do alike is named, and where the parser stops.

#include <gtest/gtest.h>

#include <string>

#include "sql/parser.h"
#include "sql/routine_writer.h"

namespace tabulon {
namespace {

// Sends MySQL CREATE PROCEDURE, FUNCTION and TRIGGER texts through the tokenizer, the parser and
// the writer, and looks for expected fragments in the T-SQL that comes out. The context built here
// plays the part of the database: it maps types, describes one callable procedure, and lists the
// stored functions and the columns of the trigger's table. The tests separate two kinds of
// failure: a construct that parses but has no T-SQL equal is listed in the result's unsupported
// texts, while text that cannot be parsed throws ParseError. Nothing runs on a server, so the
// checks cover wording and not behaviour.
sql::RoutineContext context() {
  sql::RoutineContext ctx;
  ctx.database = "shop";
  // The returns must all deduce std::string, which is why the datetime2 literal is wrapped; a bare
  // literal would make the lambda's return types disagree and it would not compile.
  ctx.type = [](const std::string& t) {
    // Dropping the seven letters of "varchar" keeps the length: "varchar(10)" leaves "(10)" and
    // becomes "nvarchar(10)".
    if (t.starts_with("varchar")) return "nvarchar" + t.substr(7);
    if (t == "datetime") return std::string("datetime2(0)");
    // Other types pass through unchanged, so the function test below expects "tinyint(1)" in the
    // T-SQL exactly as MySQL spells it.
    return t;
  };
  // The return type is spelled out because a vector and nullopt would not deduce to one type. The
  // modes matter to the CALL case: the first argument, a + 1, is an expression that EXEC cannot
  // take, so it goes through @tabulon_arg, while b fills the out parameter and is passed with
  // "output".
  ctx.procedure = [](const std::string& name) -> std::optional<std::vector<sql::Parameter>> {
    if (name == "add_points") return std::vector<sql::Parameter>{{"in", "c", "int"}, {"out", "total", "int"}};
    return std::nullopt;
  };
  // A call to a name in this list is expected with the dbo. schema in front, which T-SQL requires
  // for scalar user functions; built-ins such as count stay bare.
  ctx.functions = {"balance"};
  // Only id has its flags set, one of them being the primary key that the UPDATE trigger joins on.
  // The BEFORE INSERT test also expects id to be read from the inserted rows but left out of the
  // column list written back.
  ctx.columns = {{"id", "int", true, true}, {"name", "nvarchar(20)"}, {"created", "datetime2(0)"}};
  return ctx;
}

// Parses and writes with a fresh default context. A ParseError is not caught here, so it leaves
// the calling test; tests that need other columns or unique keys call the parser and the writer
// themselves.
sql::WrittenRoutine written(const std::string& text) {
  sql::Routine r = sql::parse_create_routine(sql::tokenize(text));
  return sql::write_routine(r, context());
}

// Puts "; " after each entry, so {"a", "b"} gives "a; b; " and an empty list gives an empty
// string. It serves failure messages and also substring searches, where the position of an entry
// in the list does not matter.
std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + "; ";
  return out;
}

// Each expected text is searched for from the start of the statement on its own, so the order of
// entries proves nothing about the order in the output. Where adjacency or nesting matters, one
// entry spans several lines with their exact indentation, as the TRY ... CATCH and label entries
// do.
struct Case {
  const char* body;               // the body of "create procedure p(in a int, out b int, inout c varchar(10))"
  std::vector<const char*> tsql;  // lines the procedure holds
};

// Several expectations rest on differences between the dialects. T-SQL's BREAK and CONTINUE act on
// the innermost loop, so leaving or repeating an outer labelled one becomes a GOTO to a tabulon_
// label, and each of those labels carries an assignment to @tabulon_label. A MySQL OUT parameter
// starts as NULL, while a T-SQL output parameter brings in the caller's value, hence "set @b =
// NULL;" even for a body that is just "set b = 1". User variables such as @u have no declared type
// and become sql_variant.
TEST(RoutineTree, ProcedureStatementsBecomeTsql) {
  // The element type must be named because nested braces alone give the loop nothing to deduce
  // from.
  for (const Case& c : std::initializer_list<Case>{
           {"begin declare x, y int default 3; set x = a + 1, @u = x; end",
            {"declare @x int;", "set @x = 3;", "declare @y int;", "set @x = @a + 1;", "set @u = @x;",
             "declare @u sql_variant;"}},
           {"begin if a > 1 then set b = 1; elseif a is null then set b = 2; else set b = 3; end if; end",
            {"if @a > 1", "else if @a is null", "else", "set @b = 3;"}},
           {"set b = 1", {"set @b = NULL;", "set @b = 1;"}},
           {"begin declare i int default 0; l: loop set i = i + 1; if i > 3 then leave l; end if; iterate l; end "
            "loop; set b = i; end",
            {"while 1 = 1", "break;", "continue;"}},
           {"begin outer_l: while a < 10 do inner_l: loop set a = a + 1; if a = 5 then iterate outer_l; end if; if "
            "a > 7 then leave outer_l; end if; end loop; end while; blk: begin if a > 0 then leave blk; end if; set b "
            "= 1; end; end",
            {"declare @tabulon_label int;", "tabulon_outer_l_next: set @tabulon_label = 0;\n  while @a < 10",
             "goto tabulon_outer_l_next;", "goto tabulon_outer_l_end;", "tabulon_outer_l_end: set @tabulon_label = 0;",
             "goto tabulon_blk_end;", "tabulon_blk_end: set @tabulon_label = 0;"}},
           {"begin repeat set a = a - 1; until a < 0 end repeat; while a < 5 do set a = a + 2; end while; end",
            {"if @a < 0 break;", "while @a < 5"}},
           // ITERATE of a REPEAT starts its body again without the UNTIL test, as MySQL does.
           {"begin o: repeat r: repeat set a = a + 1; if a < 3 then iterate r; end if; if a % 4 = 0 then iterate o; "
            "end if; until a > 5 end repeat; until a > 9 end repeat; end",
            {"continue;", "goto tabulon_o_next;", "tabulon_o_next: set @tabulon_label = 0;\n  while 1 = 1",
             "if @a > 5 break;", "if @a > 9 break;"}},
           {"case a when 1 then set b = 10; when 2 then set b = 20; end case",
            {"if (@a) = (1)", "else if (@a) = (2)", "throw 50000, N'Case not found for CASE statement', 1;"}},
           {"begin declare done int default 0; declare v int; declare cur cursor for select id from items where "
            "price > a; declare continue handler for not found set done = 1; open cur; r: loop fetch cur into v; if "
            "done then leave r; end if; set b = ifnull(b, 0) + v; end loop; close cur; end",
            {"declare cur cursor local fast_forward for select id from items where price > @a;", "open cur;",
             "fetch next from cur into @v;", "if @@fetch_status <> 0", "set @done = 1;", "close cur;",
             "deallocate cur;"}},
           {"begin select count(*) into b from orders o where o.customer = a; select id, name from items order by "
            "name limit 5; end",
            {"select @b = count(*) from orders o where o.customer = @a;",
             "select top (5) id,name from items order by name;"}},
           {"begin insert into log(msg, at) values (concat('a=', a), now()); set b = last_insert_id(); update "
            "items set price = price * 2 where id = a; set c = row_count(); delete from log where at < now() - "
            "interval 1 day; end",
            {"insert into log(msg,at) values (", "set @b = cast(scope_identity() as bigint);",
             "update items set price = price * 2 where id = @a;", "set @c = @@rowcount;",
             "delete from log where at < DATEADD(day,-(1),cast(sysdatetime() as datetime2(0)));"}},
           {"begin set b = (select id from items order by price desc limit 1); if exists (select 1 from items where "
            "id in (select id from items order by id limit 2)) then set c = 'x'; end if; end",
            {"set @b = (select top (1) id from items order by price desc);",
             "if exists(select 1 from items where id in (select top (2) id from items order by id))"}},
           {"begin select id from items order by id limit c, a; select id from items order by id limit a; end",
            {"select id from items order by id offset @c rows fetch next @a rows only;",
             "select top (@a) id from items order by id;"}},
           {"update orders o join customers c on c.id = o.customer set o.total = 0 where c.name = c",
            {"update o set total = 0 from orders o join customers c on c.id = o.customer where c.name = @c;"}},
           {"delete o from orders o join customers c on c.id = o.customer where c.id = a",
            {"delete o from orders o join customers c on c.id = o.customer where c.id = @a;"}},
           {"begin create temporary table tmp (id int not null primary key, total decimal(10,2)); insert into tmp "
            "select id, price from shop.items; select * from tmp; drop temporary table tmp; end",
            {"create table #tmp (id int not null primary key, total decimal(10,2) null);",
             "insert into #tmp select id,price from items;", "select * from #tmp;", "drop table #tmp;"}},
           {"begin create temporary table t2 as select id from items; end", {"select id into #t2 from items;"}},
           {"call add_points(a + 1, b)",
            {"declare @tabulon_arg int;", "set @tabulon_arg = @a + 1;",
             "exec dbo.add_points @tabulon_arg, @b output;"}},
           {"if balance(a) < 0 then signal sqlstate '45000' set message_text = 'negative balance'; end if",
            {"if dbo.balance(@a) < 0", "throw 50000, 'negative balance', 1;"}},
           {"begin declare exit handler for sqlexception begin rollback; resignal; end; start transaction; update "
            "items set price = 0; commit; end",
            {"begin try", "begin transaction;", "end try", "begin catch", "if @@trancount > 0 rollback transaction;",
             "throw;", "end catch"}},
           // A CONTINUE handler: each statement in its own TRY, the handler's body in CATCH.
           {"begin declare continue handler for sqlexception set b = ifnull(b, 0) + 1; insert into items(id) values "
            "(a); while a < 3 do set a = a + 1; end while; end",
            {"begin try\n    insert into items(id) values (@a);\n  end try\n  begin catch\n    set @b = "
             "COALESCE(@b,0) + 1;\n  end catch",
             "while @a < 3\n  begin\n    begin try\n      set @a = @a + 1;\n    end try"}},
           // A prepared literal: translated, its placeholders and user variables sp_executesql's parameters.
           {"begin set @i = a; prepare st from 'select id, name from items where id = ? and name <> ''?'''; execute "
            "st using @i; deallocate prepare st; prepare s2 from \"set @t = (select count(*) from items)\"; execute "
            "s2; set b = @t; end",
            {"exec sp_executesql N'select id,name from items where id = @tabulon_p1 and name <> ''?'';', "
             "N'@tabulon_p1 sql_variant', @tabulon_p1 = @i;",
             "exec sp_executesql N'set @t = (select count(*) from items);', N'@t sql_variant output', @t = @t output;",
             "declare @t sql_variant;"}},
           {"begin declare exit handler for 1062 set b = -1; insert into items(id) values (a); end",
            {"if error_number() not in (2627,2601) throw;", "set @b = -1;"}},
       }) {
    // The DEFINER clause and "modifies sql data" are there so that each case also proves they are
    // accepted and kept out of the T-SQL header.
    const std::string text = std::string(
                                 "create definer=`root`@`%` procedure p(in a int, out b int, inout c "
                                 "varchar(10)) modifies sql data ") +
                             c.body;
    // An exception from the parser ends the whole test here, so the cases after it do not run; the
    // EXPECT checks below let the loop go on.
    const sql::WrittenRoutine w = written(text);
    // Without this check a case could pass on the fragments that were written although another
    // part of its body was refused.
    EXPECT_TRUE(w.unsupported.empty()) << c.body << "\n" << joined(w.unsupported);
    // Both out and inout become "output", and the varchar length survives the type map. The match
    // includes "as" on its own line, so no option may slip in between the parameters and the body.
    EXPECT_TRUE(w.statement.starts_with("create procedure dbo.p @a int, @b int output, @c nvarchar(10) output\nas\n"))
        << w.statement;
    for (const char* want : c.tsql) EXPECT_NE(w.statement.find(want), std::string::npos) << want << "\n" << w.statement;
  }
}

// The routines here are valid for the parser; it is the writer that must name the obstacle instead
// of emitting T-SQL with another meaning. One example is "set a = a + 1, b = a" with a = 1: MySQL
// assigns from left to right and gives b the value 2, while T-SQL reads the old row and would give
// 1.
TEST(RoutineTree, WhatTsqlCannotDoAlikeIsNamed) {
  // Holds a whole routine and not just a body, since some refusals depend on its kind: INSERT is
  // accepted in a procedure but refused in a function.
  struct Refused {
    const char* routine;
    const char* named;
  };
  // Some cases differ from accepted ones by a detail. "limit n" fails because n is not declared,
  // whereas "limit a" with a parameter gives "top (@a)"; "iterate r" fails because it stands after
  // the loop's end and not inside it.
  for (const Refused& c : std::initializer_list<Refused>{
           {"create function f(x int) returns int begin insert into log values (x); return 1; end",
            "INSERT in a function (SQL Server allows no change of data there)"},
           {"create function f(x int) returns int begin call p(); return 1; end",
            "CALL in a function (SQL Server calls no procedure there)"},
           {"create function f() returns double return rand()", "rand() in a function (SQL Server refuses it there)"},
           {"create procedure p() begin declare continue handler for sqlexception begin end; if (select count(*) "
            "from t) > 0 then set @x = 1; end if; end",
            "a condition that reads a table under a CONTINUE handler for SQLEXCEPTION"},
           {"create procedure p() begin declare continue handler for sqlexception begin end; begin declare exit "
            "handler for 1062 begin end; insert into t values (1); end; end",
            "an error handler inside the scope of a CONTINUE handler for SQLEXCEPTION"},
           {"create function f() returns int begin declare continue handler for sqlexception begin end; return 1; "
            "end",
            "a CONTINUE handler in a function (no TRY ... CATCH there)"},
           {"create procedure p() insert into t(a) values (1) on duplicate key update a = a + 1",
            "INSERT ... ON DUPLICATE KEY UPDATE"},
           {"create procedure p() replace into t values (1)", "REPLACE"},
           {"create procedure p() begin set @s = 'select 1'; prepare st from @s; execute st; end",
            "PREPARE of a text built at run time (only a literal text can be translated)"},
           {"create procedure p() begin prepare st from 'select ?'; execute st; end",
            "EXECUTE ... USING with another number of values than the text's placeholders"},
           {"create procedure p() begin prepare st from 'drop table t'; execute st; end",
            "PREPARE of a statement other than SELECT, INSERT, UPDATE, DELETE, SET or CALL"},
           {"create procedure p() begin execute st; prepare st from 'select 1'; end",
            "EXECUTE of a statement not prepared before it"},
           {"create procedure p() update t set a = a + 1, b = a",
            "UPDATE whose SET reads a column an earlier SET of it changed"},
           {"create procedure p() begin r: repeat set @x = 1; until 1 end repeat; iterate r; end",
            "ITERATE of a label that is no loop around it"},
           {"create procedure p() select id from items limit n", "LIMIT by n, which is no variable"},
           {"create procedure p() set autocommit = 0", "SET of autocommit (a system variable)"},
           {"create trigger tr after insert on items for each row insert into log select count(*) from items",
            "an AFTER trigger that reads its own table (a statement trigger sees every row changed)"},
           {"create trigger tr after insert on items for each row set new.name = 'x'", "SET NEW in an AFTER trigger"},
       }) {
    const sql::WrittenRoutine w = written(c.routine);
    // A substring match lets the writer add further reasons or surrounding words, but the quoted
    // reason itself must stay as it is; changing a message in the writer means changing it here.
    EXPECT_NE(joined(w.unsupported).find(c.named), std::string::npos) << c.routine << "\n" << joined(w.unsupported);
  }
}

// A T-SQL function must end with RETURN and cannot use THROW. The writer therefore closes with a
// cast of a message text to int, which fails at run time and shows the message if control ever
// gets that far.
TEST(RoutineTree, FunctionsEndWithReturnAndCallStoredFunctionsBySchema) {
  // Quoted names, upper-case keywords and a DEFINER are used on purpose, as the expected T-SQL has
  // the name without backquotes and the keywords in lower case.
  const sql::WrittenRoutine w = written(
      "CREATE DEFINER=`root`@`localhost` FUNCTION `inventory_in_stock`(p_inventory_id INT) RETURNS tinyint(1) "
      "READS SQL DATA BEGIN DECLARE v_rentals INT; DECLARE v_out INT; SELECT COUNT(*) INTO v_rentals FROM "
      "rental WHERE inventory_id = p_inventory_id; IF v_rentals = 0 THEN RETURN TRUE; END IF; SELECT "
      "COUNT(rental_id) INTO v_out FROM inventory LEFT JOIN rental USING(inventory_id) WHERE "
      "inventory.inventory_id = p_inventory_id AND rental.return_date IS NULL; IF v_out > 0 THEN RETURN "
      "FALSE; ELSE RETURN balance(v_out) > 0; END IF; END");
  EXPECT_TRUE(w.unsupported.empty()) << joined(w.unsupported);
  EXPECT_TRUE(w.statement.starts_with("create function dbo.inventory_in_stock(@p_inventory_id int) returns tinyint(1)"))
      << w.statement;
  // T-SQL has no boolean value to return, so TRUE becomes 1 and a comparison becomes a CASE. Its
  // second branch tests NOT of the condition instead of using ELSE, so that a NULL operand matches
  // neither branch and gives NULL, as in MySQL.
  for (const char* want :
       {"select @v_rentals = count(*) from rental where inventory_id = @p_inventory_id;", "return 1;",
        "return case when dbo.balance(@v_out) > 0 then 1 when not (dbo.balance(@v_out) > 0) then 0 end;",
        "return cast(cast(N'FUNCTION inventory_in_stock ended without RETURN' as int) as tinyint(1));"})
    EXPECT_NE(w.statement.find(want), std::string::npos) << want << "\n" << w.statement;
  // The comparison is exact: balance appears twice in the written CASE but is listed once, and the
  // built-in COUNT is not listed.
  EXPECT_EQ(w.calls, std::vector<std::string>{"balance"});
}

// A T-SQL trigger fires once per statement, so the row values are loaded into @new_ and @old_
// variables and the body works on those.
TEST(RoutineTree, RowTriggersRunTheirBodyForEachRowOfTheStatement) {
  // T-SQL has no BEFORE trigger, so this becomes INSTEAD OF INSERT, which replaces the original
  // insert and must write the row itself. For a row with created NULL, the body sets @new_created,
  // and the closing insert then stores that value.
  const sql::WrittenRoutine before = written(
      "create trigger fill before insert on items for each row begin if new.created is null then set "
      "new.created = now(); end if; end");
  EXPECT_TRUE(before.unsupported.empty()) << joined(before.unsupported);
  for (const char* want : {"create trigger fill on items instead of insert", "declare @new_name nvarchar(20);",
                           "select i.id, i.name, i.created from inserted i", "if @new_created is null",
                           "insert into items(name,created) values (@new_name,@new_created);"})
    EXPECT_NE(before.statement.find(want), std::string::npos) << want << "\n" << before.statement;

  const sql::WrittenRoutine after = written(
      "create trigger hist after update on items for each row insert into history(item, old_name, "
      "new_name) values (old.id, old.name, new.name)");
  EXPECT_TRUE(after.unsupported.empty()) << joined(after.unsupported);
  // Old and new rows are matched on id. If an UPDATE changed id from 1 to 2, the inserted row 2
  // would find no deleted row 2, so the trigger must carry the error text expected here.
  for (const char* want : {"create trigger hist on items after update", "from inserted i join deleted d on i.id = d.id",
                           "cannot pair the rows of an UPDATE that changes the primary key",
                           "insert into history(item,old_name,new_name) values (@old_id,@old_name,@new_name);"})
    EXPECT_NE(after.statement.find(want), std::string::npos) << want << "\n" << after.statement;
}

// Rows need pairing only where both NEW and OLD are read, or where the trigger writes the row.
TEST(RoutineTree, UpdateTriggersPairRowsByThePrimaryKeyOnlyWhenTheyMust) {
  // A fresh copy, so clearing the key does not reach the other tests.
  sql::RoutineContext keyless = context();
  for (auto& c : keyless.columns) c.primary = false;
  // Pairs a trigger with the row source expected for it. The semicolon that ends each source
  // matters: it shows that no join follows.
  struct Pairing {
    const char* trigger;
    const char* from;  // empty: refused for want of a key
  };
  // The last case reads no OLD value, yet it is refused: a BEFORE UPDATE trigger has to write the
  // changed row back itself, and without a key it cannot tell which row that is.
  for (const Pairing& p : std::initializer_list<Pairing>{
           {"create trigger t after update on items for each row insert into log values (new.id)", "from inserted i;"},
           {"create trigger t after update on items for each row insert into log values (old.id)", "from deleted d;"},
           {"create trigger t after update on items for each row insert into log values (old.name, new.name)", ""},
           {"create trigger t before update on items for each row set new.name = 'x'", ""},
       }) {
    // The helper written() would bring back the context that has a primary key, so the steps are
    // spelled out with the keyless one.
    sql::Routine r = sql::parse_create_routine(sql::tokenize(p.trigger));
    const sql::WrittenRoutine w = sql::write_routine(r, keyless);
    // Tests the first character, which is the terminating zero for an empty string.
    if (*p.from) {
      EXPECT_TRUE(w.unsupported.empty()) << p.trigger << "\n" << joined(w.unsupported);
      EXPECT_NE(w.statement.find(p.from), std::string::npos) << w.statement;
    } else {
      EXPECT_NE(joined(w.unsupported).find("a trigger on a table without a primary key"), std::string::npos)
          << p.trigger;
    }
  }
}

// With the table's one unique key, REPLACE, INSERT IGNORE and ON DUPLICATE KEY UPDATE test it row by row.
TEST(RoutineTree, UpsertsTestTheTablesOneUniqueKey) {
  // The default context sets no unique_keys, so this test adds its own lookup.
  sql::RoutineContext ctx = context();
  // Only visits has a single key, made of two columns. Any other table reports two keys, and then
  // a new row could clash with a different existing row on each of them, so one test on one key
  // would not do.
  ctx.unique_keys = [](const std::string& table) {
    if (table == "visits") return std::vector<std::vector<std::string>>{{"customer", "day"}};
    return std::vector<std::vector<std::string>>{{"id"}, {"code"}};
  };
  // The body is placed behind "create procedure p(a int)", so a in it is a parameter and comes out
  // as @a.
  struct Upsert {
    const char* body;
    std::vector<const char*> tsql;  // empty: named, not written
  };
  // In the first case VALUES(n) is replaced by each row's own value, giving n + 1 and then n + 2,
  // and VALUES(seen) becomes NULL because seen is not in the insert list. Each row needs its own
  // test, since a later row may hit one that an earlier row has just inserted. The last case is
  // refused because it gives no day, so the key cannot be compared in full.
  for (const Upsert& c : std::initializer_list<Upsert>{
           {"insert into visits (customer, day, n) values (a, '2024-01-01', 1), (a, '2024-01-02', 2) on duplicate "
            "key update n = n + values(n), seen = values(seen)",
            {"if exists (select 1 from visits where customer = @a and day = '2024-01-01')",
             "  update visits set n = n + 1,seen = NULL where customer = @a and day = '2024-01-01';", "else",
             "  insert into visits(customer,day,n) values (@a,'2024-01-01',1);",
             "  update visits set n = n + 2,seen = NULL where customer = @a and day = '2024-01-02';"}},
           {"replace into visits (customer, day, n) values (a, curdate(), 0)",
            {"delete from visits where customer = @a and day = cast(getdate() as date);",
             "insert into visits(customer,day,n) values (@a,cast(getdate() as date),0);"}},
           {"insert ignore into visits (customer, day) values (a, '2024-01-01')",
            {"if not exists (select 1 from visits where customer = @a and day = '2024-01-01')"}},
           {"insert into items (id, code) values (a, 'x') on duplicate key update code = 'y'", {}},
           {"insert into visits (customer, n) values (a, 1) on duplicate key update n = n + 1", {}},
       }) {
    sql::Routine r = sql::parse_create_routine(sql::tokenize(std::string("create procedure p(a int) ") + c.body));
    const sql::WrittenRoutine w = sql::write_routine(r, ctx);
    // For a refused case the list of reasons must not be empty, but its wording is left open; the
    // statement is printed to show what was written instead.
    if (c.tsql.empty()) {
      EXPECT_FALSE(w.unsupported.empty()) << c.body << "\n" << w.statement;
      continue;
    }
    EXPECT_TRUE(w.unsupported.empty()) << c.body << "\n" << joined(w.unsupported);
    for (const char* want : c.tsql) EXPECT_NE(w.statement.find(want), std::string::npos) << want << "\n" << w.statement;
  }
}

// A body the parser does not follow ends the parse where it stops, for the E:: line to name.
TEST(RoutineTree, TheParserStopsAtWhatItDoesNotRead) {
  // The four texts fail for different reasons: a second "end" after the body is complete, a
  // statement with an unknown first word, a RETURN without its semicolon, and an assignment with
  // no expression. The first shows that text left over after a complete routine is an error and is
  // not ignored.
  for (const char* text : {"create procedure p() begin select 1; end end", "create procedure p() begin foo bar; end",
                           "create function f() returns int begin return 1 end",
                           "create procedure p() begin declare x int; set x = ; end"}) {
    // Only ParseError satisfies the check; another exception type, or a normal return, fails it,
    // and the loop still goes on to the next text.
    EXPECT_THROW(sql::parse_create_routine(sql::tokenize(text)), sql::ParseError) << text;
  }
}

}  // namespace
}  // namespace tabulon
