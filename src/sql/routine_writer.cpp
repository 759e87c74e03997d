/*
 * Prints a parsed MySQL function, procedure or trigger as one T-SQL create statement. The body is
 * written first, line by line into out_, and the header and prologue are put before it afterwards,
 * because the variables they must declare are known once the body is done. Expressions, queries
 * and FROM lists go through resolve(), which changes the tree in place, and then through ew_,
 * which prints them. Scopes, handlers, loops and jumps are stacks kept in step with the nesting of
 * the statements. What cannot be translated is recorded in unsupported_ and writing mostly goes
 * on, so one run can report several such places.
 */
#include "sql/routine_writer.h"

#include <algorithm>
#include <deque>
#include <map>

#include "sql/function_table.h"
#include "sql/parser.h"
#include "sql/rewrites.h"
#include "sql/sql_text.h"
#include "sql/tsql_writer.h"

namespace tabulon::sql {

// Replaces each byte that is no ASCII letter, digit or underscore: "net-sum" becomes "net_sum",
// and a character of two bytes gives two underscores. Different names can meet this way, so
// callers that need a distinct name add a number.
std::string variable_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out += plain ? c : '_';
  }
  return out.empty() ? "_" : out;
}

namespace {

using K = Expr::Kind;
using S = Stmt::Kind;

std::string lower(std::string_view s) { return sql_text::ascii_lower(s); }

// The flag marks the text as finished T-SQL. resolve() passes over flagged variables, so a node
// that is visited again is not renamed. The text may be more than a name, such as a cast or a
// marker.
ExprPtr variable_expr(const std::string& tsql) {
  auto e = make_expr(K::Variable);
  e->text = tsql;
  e->flag = true;
  return e;
}

// The SQL Server error numbers of MySQL's conditions an EXIT handler may name.
std::vector<int> server_errors(const std::string& condition) {
  // An empty result tells handler() that the condition has no counterpart and must be refused. One
  // condition can give two numbers, and both then go into the CATCH block's list.
  if (condition == "sqlstate '23000'" || condition == "1062") return {2627, 2601};
  if (condition == "1451" || condition == "1452") return {547};
  if (condition == "1048") return {515};
  return {};
}

class RoutineWriter {
 public:
  // ew_ is built from unsupported_, so that member must stay declared before it.
  RoutineWriter(Routine& r, const RoutineContext& ctx) : r_(r), ctx_(ctx), ew_(unsupported_) {}

  // Moves the collected lists out at the end, so a writer serves for one run.
  WrittenRoutine run() {
    WrittenRoutine out;
    // The base scope, for the parameters: block() pushes its own on top, so a local variable can
    // hide a parameter.
    scopes_.emplace_back();
    switch (r_.kind) {
      case Routine::Kind::Function:
        out.statement = function();
        break;
      case Routine::Kind::Procedure:
        out.statement = procedure();
        break;
      case Routine::Kind::Trigger:
        out.statement = trigger();
        break;
    }
    out.unsupported = std::move(unsupported_.names());
    out.notes = std::move(notes_);
    out.calls = std::move(calls_);
    return out;
  }

 private:
  // One entry for each loop around the statement being written, labelled or not. LEAVE and ITERATE
  // compare against the last entry to choose between BREAK or CONTINUE and GOTO.
  struct Loop {
    std::string label;  // lower case
    bool repeat;
  };
  struct Cursor {
    std::string name;  // T-SQL's
    // Kept as text, since the T-SQL cursor is declared at OPEN and not where MySQL declares it.
    std::string select;
  };
  // A labelled block or loop that LEAVE and ITERATE of an outer label reach by GOTO.
  struct Jump {
    std::string label;  // lower case
    bool loop = false;
    bool repeat = false;
    bool body = false;  // the routine's own block
    // The label names are fixed on entry, as a GOTO inside needs them before the label is written.
    // The flags tell pop_jump() which labels were used.
    std::string end, next;
    bool end_used = false, next_used = false;
  };
  // One entry for each block being written, pointing into the statement tree. The handler bodies
  // are printed where the condition can arise, not where they are declared.
  struct HandlerScope {
    const Stmt* not_found = nullptr;  // CONTINUE HANDLER FOR NOT FOUND
    const Stmt* on_error = nullptr;   // CONTINUE HANDLER FOR SQLEXCEPTION
  };

  bool in_function() const { return r_.kind == Routine::Kind::Function; }
  bool in_trigger() const { return r_.kind == Routine::Kind::Trigger; }

  // ---- names ----
  std::string declare_name(const std::string& mysql) {
    // T-SQL variables live to the end of the routine, whatever BEGIN ... END they stand in, so
    // names in used_ are not given back when a scope ends. An x in an inner block beside an outer
    // x becomes @x_2, and after that block x means @x again.
    std::string base = "@" + variable_name(mysql);
    std::string name = base;
    for (int n = 2; used_.count(lower(name)); ++n) name = base + "_" + std::to_string(n);
    used_.insert(lower(name));
    scopes_.back()[lower(mysql)] = name;
    return name;
  }
  // Searches from the innermost scope outwards, so the nearest declaration wins. The pointer leads
  // into that scope's map and must not be kept past its pop.
  const std::string* find_variable(const std::string& mysql) const {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      auto f = it->find(lower(mysql));
      if (f != it->end()) return &f->second;
    }
    return nullptr;
  }
  // Names the variable for NEW.c or OLD.c and remembers it, so NEW.Price and NEW.price share one.
  // The entries also tell trigger() which columns the body uses, so a call for a column counts as
  // a use.
  std::string row_variable(const std::string& which, const std::string& column) {
    const std::string key = which + "." + lower(column);
    auto it = row_vars_.find(key);
    if (it != row_vars_.end()) return it->second;
    std::string base = "@" + which + "_" + variable_name(column);
    std::string name = base;
    for (int n = 2; used_.count(lower(name)); ++n) name = base + "_" + std::to_string(n);
    used_.insert(lower(name));
    return row_vars_[key] = name;
  }

  // Local variables, parameters, NEW and OLD, user variables and MySQL's session functions
  // as T-SQL writes them, in place.
  void resolve(Expr& e) {
    // A one-part name is a variable if a scope knows it and otherwise stays a column, as MySQL
    // lets a local variable hide a column.
    if (e.kind == K::Column && e.parts.size() == 1) {
      if (const std::string* v = find_variable(e.parts[0])) e = *variable_expr(*v);
    } else if (e.kind == K::Column && e.parts.size() == 2 && in_trigger() &&
               (lower(e.parts[0]) == "new" || lower(e.parts[0]) == "old")) {
      const std::string which = lower(e.parts[0]);
      if ((which == "new" && r_.event == "delete") || (which == "old" && r_.event == "insert"))
        unsupported_.add(upper(which) + " in an " + upper(r_.event) + " trigger");
      // The variable is still made after a refusal, so the rest of the body can be written and
      // further problems found.
      if (!column_of_table(e.parts[1])) unsupported_.add(upper(which) + "." + e.parts[1] + " (no such column)");
      e = *variable_expr(row_variable(which, e.parts[1]));
    } else if (e.kind == K::Variable && !e.flag) {
      if (e.text.starts_with("@@")) {
        unsupported_.add("the system variable " + e.text);
        return;
      }
      const std::string name = "@" + variable_name(e.text.substr(1));
      // Set while a prepared text is being written, to learn which user variables that text needs
      // passed in.
      if (inner_vars_) inner_vars_->insert(lower(name));
      if (!user_vars_.count(lower(name))) {
        user_vars_.insert(lower(name));
        user_var_order_.push_back(name);
        // Reserves the name, so a local variable declared later under the same name gets a number.
        used_.insert(lower(name));
      }
      e = *variable_expr(name);
    } else if (e.kind == K::Call && e.args.empty() && e.text == "last_insert_id") {
      // SCOPE_IDENTITY() returns a decimal, hence the cast. call() tells this text from a real
      // variable by its "cast(" start, so the two places must change together.
      e = *variable_expr("cast(scope_identity() as bigint)");
    } else if (e.kind == K::Call && e.args.empty() && e.text == "row_count") {
      e = *variable_expr("@@rowcount");
    } else if (e.kind == K::Call && ctx_.functions.count(e.text) && !find_function(e.text, e.args.size())) {
      // Just the kind changes here. The function table goes first: a stored function whose name
      // and argument count match a listed one is not taken for a stored call.
      e.kind = K::StoredCall;
      note_call(e.text);
    } else if (e.kind == K::StoredCall) {
      note_call(lower(e.text));
    } else if (e.kind == K::Call && in_function() && (e.text == "rand" || e.text == "uuid")) {
      unsupported_.add(e.text + "() in a function (SQL Server refuses it there)");
    }
    rewrite_expr_parts(e, ctx_.database);
  }
  // A one-part name created earlier as a temporary table is marked as such and not qualified.
  // table_name() comes through here too, so naming the trigger's own table as the target of an
  // INSERT also sets reads_own_table_.
  void resolve_table(TableRef& t) {
    if (t.kind == TableRef::Kind::Table && t.name.size() == 1 && temp_tables_.count(lower(t.name[0])))
      t.temporary = true;
    else
      rewrite_table_name(t, ctx_.database);
    if (in_trigger() && t.kind == TableRef::Kind::Table && r_.timing == "after" &&
        lower(t.name.back()) == lower(r_.table.back()))
      reads_own_table_ = true;
  }
  // A null expression is accepted, as optional parts have none. The walk must come before the
  // limit rewrite: resolve_limit() looks for variable names in q.limit, which the rewrite empties.
  void resolve(ExprPtr& e) {
    if (!e) return;
    walk_expr(
        e, [this](Expr& x) { resolve(x); }, [this](TableRef& t) { resolve_table(t); },
        [this](Query& q) { resolve_limit(q); });
    rewrite_nested_limits(e);
  }
  // LIMIT by a variable: TOP (@n) and OFFSET @m ROWS take variables.
  void resolve_limit(Query& q) {
    // A count made of digits stays. LIMIT n with a local n takes that variable's T-SQL name, say
    // @n. A handler body written twice does not look up "@n", as the limit has moved to TOP or
    // OFFSET by then.
    for (std::string* n : {&q.limit.count, &q.limit.offset}) {
      if (n->empty() || std::all_of(n->begin(), n->end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
      if (const std::string* v = find_variable(*n))
        *n = *v;
      else
        unsupported_.add("LIMIT by " + *n + ", which is no variable");
    }
  }
  // `result` keeps the outermost ORDER BY, for result sets, cursors and the query of an INSERT.
  // Subqueries lose theirs unless they have a limit.
  void resolve(Query& q, bool result) {
    walk_query(
        q, [this](Expr& x) { resolve(x); }, [this](TableRef& t) { resolve_table(t); },
        [this](Query& x) { resolve_limit(x); });
    rewrite_statement_limits(q, result);
  }
  void resolve(std::vector<JoinExpr>& from) {
    walk_from(
        from, [this](Expr& x) { resolve(x); }, [this](TableRef& t) { resolve_table(t); },
        [this](Query& q) { resolve_limit(q); });
    rewrite_nested_limits(from);
  }
  // Keeps the first mention of a name, so the list follows the order of the calls in the text.
  void note_call(const std::string& name) {
    if (std::find(calls_.begin(), calls_.end(), name) == calls_.end()) calls_.push_back(name);
  }
  static std::string upper(std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  }
  const RoutineContext::Column* column_of_table(const std::string& name) const {
    for (const auto& c : ctx_.columns)
      if (lower(c.name) == lower(name)) return &c;
    return nullptr;
  }

  // Prints an expression where T-SQL wants a value, and cond() where it wants a condition. T-SQL
  // has no boolean values, so a comparison cannot simply stand in for a value or the other way
  // round.
  std::string val(ExprPtr& e) {
    resolve(e);
    return value(ew_.expr(*e));
  }
  std::string cond(ExprPtr& e) {
    resolve(e);
    return condition(ew_.expr(*e));
  }
  std::string type(const std::string& mysql) {
    // Without a converter the MySQL type is printed unchanged. A type the converter does not know
    // is reported and printed as sql_variant, so the text around it stays complete.
    if (!ctx_.type) return mysql;
    const std::string t = ctx_.type(mysql);
    if (t.empty()) unsupported_.add("the type " + mysql);
    return t.empty() ? "sql_variant" : t;
  }
  std::string table_name(const std::vector<std::string>& name) {
    TableRef t;
    t.name = name;
    resolve_table(t);
    return ew_.table(t);
  }

  // An error the routine raises: THROW, or in a function (which cannot throw) a conversion
  // that fails with the message in its text.
  std::string raise(const std::string& message) {
    if (in_function()) {
      // Makes prologue() declare the variable; this works because the prologue is put together
      // after the body.
      needs_error_var_ = true;
      return "set @tabulon_error = cast(" + quote_literal(message, true) + " as int);";
    }
    return "throw 50000, " + quote_literal(message, true) + ", 1;";
  }

  // ---- statements ----
  void line(const std::string& text) { out_ += std::string(indent_ * 2, ' ') + text + "\n"; }

  // Writes a block in three steps: the declarations at its head, the other statements, and the
  // handler of an EXIT condition. The caller writes BEGIN and END. Both stacks are popped at the
  // very end, so the handler body still sees the block's variables.
  void block(StmtList& body) {
    scopes_.emplace_back();
    handlers_.emplace_back();
    // An EXIT handler for errors: the rest of the block in TRY, the handler in CATCH.
    Stmt* exit_handler = nullptr;
    std::vector<int> exit_errors;
    std::size_t k = 0;
    // Stops at the first statement that is no declaration. The variables are thus written before
    // BEGIN TRY, and the handlers are known before the first statement they cover.
    for (; k < body.size(); ++k) {
      Stmt& s = *body[k];
      if (s.kind == S::DeclareVar || s.kind == S::DeclareCondition || s.kind == S::DeclareCursor) {
        statement(s);
        continue;
      }
      if (s.kind != S::DeclareHandler) break;
      handler(s, exit_handler, exit_errors);
    }
    if (handlers_.back().on_error) {
      if (in_function()) unsupported_.add("a CONTINUE handler in a function (no TRY ... CATCH there)");
      if (exit_handler) unsupported_.add("a CONTINUE handler for SQLEXCEPTION beside an EXIT handler");
    }
    // The last entry is this block's own, so just the enclosing blocks are searched.
    if ((exit_handler || handlers_.back().on_error) && handlers_.size() > 1 &&
        std::any_of(handlers_.begin(), handlers_.end() - 1, [](const HandlerScope& h) { return h.on_error; }))
      unsupported_.add("an error handler inside the scope of a CONTINUE handler for SQLEXCEPTION");
    if (exit_handler) {
      if (in_function()) unsupported_.add("an EXIT handler in a function (no TRY ... CATCH there)");
      line("begin try");
      ++indent_;
    }
    // Goes on at the statement where the loop over the declarations stopped.
    for (; k < body.size(); ++k) statement(*body[k]);
    if (exit_handler) {
      --indent_;
      line("end try");
      line("begin catch");
      ++indent_;
      // An empty list stands for every error. A handler for 1062 gives "if error_number() not in
      // (2627,2601) throw;", which passes other errors on to the caller.
      if (!exit_errors.empty()) {
        std::string list;
        for (int n : exit_errors) list += (list.empty() ? "" : ",") + std::to_string(n);
        line("if error_number() not in (" + list + ") throw;");
      }
      // Lets signal() accept a bare RESIGNAL, which becomes THROW without arguments and is legal
      // just inside CATCH.
      in_handler_ = true;
      statement(*exit_handler->body[0]);
      in_handler_ = false;
      --indent_;
      line("end catch");
    }
    handlers_.pop_back();
    scopes_.pop_back();
  }

  // Sorts the conditions of one DECLARE HANDLER. The two references gather the EXIT handler and
  // its error numbers across several declarations of a block; NOT FOUND and CONTINUE handlers go
  // into the block's entry of handlers_.
  void handler(Stmt& s, Stmt*& exit_handler, std::vector<int>& exit_errors) {
    for (const std::string& c : s.conditions) {
      std::string condition = c;
      // A condition declared by name is replaced by what it stands for, so after DECLARE dup
      // CONDITION FOR 1062 a handler for dup is treated as one for 1062.
      if (auto it = conditions_.find(c); it != conditions_.end()) condition = it->second;
      if (condition == "not found" || condition == "sqlstate '02000'" || condition == "1329") {
        if (s.flag) unsupported_.add("an EXIT handler for NOT FOUND");
        handlers_.back().not_found = &s;
      } else if (condition == "sqlexception" && !s.flag) {
        handlers_.back().on_error = &s;
      } else if (condition == "sqlexception") {
        exit_handler = &s;
        // Drops numbers gathered so far, because a list that is empty means all errors: FOR 1062,
        // SQLEXCEPTION ends with no numbers and catches everything.
        exit_errors.clear();
      } else if (s.flag && !server_errors(condition).empty()) {
        if (exit_handler && exit_errors.empty()) continue;  // already all errors
        if (exit_handler && exit_handler != &s) unsupported_.add("several EXIT handlers in one block");
        exit_handler = &s;
        for (int n : server_errors(condition)) exit_errors.push_back(n);
      } else {
        unsupported_.add(std::string(s.flag ? "an EXIT" : "a CONTINUE") + " handler for " + condition);
      }
    }
  }

  // The innermost block that has such a handler decides; null means that none of the enclosing
  // blocks has one.
  const Stmt* not_found_handler() const {
    for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it)
      if (it->not_found) return it->not_found;
    return nullptr;
  }

  // What MySQL does when a FETCH or SELECT ... INTO finds no row.
  void no_data(const std::string& test, bool fetch) {
    const Stmt* h = not_found_handler();
    if (!h) {
      if (fetch) line("if " + test + " " + raise("No data - zero rows fetched, selected, or processed"));
      return;  // SELECT ... INTO: a warning in MySQL, the variables keep their values in both
    }
    // The test must directly follow the FETCH or SELECT, as the next statement may change
    // @@fetch_status or @@rowcount.
    line("if " + test);
    line("begin");
    ++indent_;
    // The handler body is printed in full at each such place, so one tree is resolved several
    // times. The flag on finished variables and the emptied LIMIT keep the later passes from
    // changing it again.
    statement(*h->body[0]);
    --indent_;
    line("end");
  }

  // Writes the statements of an IF or CASE branch in a scope of their own, between BEGIN and END
  // so that several statements stay under the one condition.
  void body_of(StmtList& list) {
    line("begin");
    ++indent_;
    scopes_.emplace_back();
    for (auto& s : list) statement(*s);
    // T-SQL rejects a BEGIN ... END that holds no statement, so an empty branch gets this
    // declaration as filler.
    if (list.empty()) line("declare @tabulon_empty int;");
    scopes_.pop_back();
    --indent_;
    line("end");
  }

  // T-SQL labels must be unique in the routine, while MySQL may use a label again after its loop
  // has ended. Two loops labelled l get tabulon_l_end and tabulon_l_end_2.
  std::string jump_name(const std::string& label, const char* what) {
    std::string base = "tabulon_" + variable_name(label) + "_" + what;
    std::string name = base;
    for (int n = 2; jump_names_.count(lower(name)); ++n) name = base + "_" + std::to_string(n);
    jump_names_.insert(lower(name));
    return name;
  }
  // Must be matched by pop_jump() once the statement is written; the routine's own block is the
  // exception and stays on the stack.
  void push_jump(const std::string& label, bool loop, bool repeat) {
    Jump j;
    j.label = lower(label);
    j.loop = loop;
    j.repeat = repeat;
    j.end = jump_name(label, "end");
    j.next = jump_name(label, "next");
    jumps_.push_back(std::move(j));
  }
  // Where a GOTO lands: after the block or loop (a statement must follow a label), and for
  // ITERATE before the loop's test, at `start` in the text.
  void pop_jump(std::size_t start) {
    const Jump j = jumps_.back();
    jumps_.pop_back();
    const std::string pad(indent_ * 2, ' ');
    // A label is written just when a GOTO was, so loops left by BREAK stay free of labels.
    if (j.end_used) {
      needs_label_var_ = true;
      line(j.end + ": set @tabulon_label = 0;");
    }
    if (j.next_used && start != std::string::npos) {
      needs_label_var_ = true;
      // The loop is already written, so the label goes in before its WHILE line. Enclosing loops
      // began earlier in the text, which keeps their saved offsets right after this insertion.
      out_.insert(start, pad + j.next + ": set @tabulon_label = 0;\n");
    }
  }
  // The pointer is handed out so that the caller can mark a label as used.
  Jump* find_jump(const std::string& label) {
    for (auto it = jumps_.rbegin(); it != jumps_.rend(); ++it)
      if (it->label == lower(label)) return &*it;
    return nullptr;
  }

  // Unlabelled loops take part in the count. If a WHILE without a label stands inside a loop named
  // l, l has index 0 of 2, so LEAVE l from inside the WHILE is not the innermost loop's BREAK.
  int loop_index(const std::string& label) const {
    for (int k = static_cast<int>(loops_.size()) - 1; k >= 0; --k)
      if (loops_[k].label == lower(label)) return k;
    return -1;
  }

  const Stmt* error_handler() const {
    if (in_error_handler_) return nullptr;  // the handler's own body is not in its scope
    for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it)
      if (it->on_error) return it->on_error;
    return nullptr;
  }

  // Under a CONTINUE handler for SQLEXCEPTION each statement that may fail gets its own TRY, so
  // that after an error the handler runs and the next statement follows, as in MySQL.
  void statement(Stmt& s) {
    // Without a CONTINUE handler in force no wrapping is needed.
    const Stmt* h = error_handler();
    if (!h) return plain_statement(s);
    // Blocks and loops pass through unwrapped, because their inner statements come back here one
    // by one. One TRY around the whole would skip the rest of the block after an error.
    switch (s.kind) {
      case S::Block:
      case S::DeclareVar:
      case S::DeclareCondition:
      case S::DeclareCursor:
      case S::DeclareHandler:
      case S::Leave:
      case S::Iterate:
      case S::Loop:
        return plain_statement(s);
      case S::If:
      case S::Case:
      case S::While:
      case S::Repeat: {
        // MySQL goes on after the whole statement when its condition fails: refused where a
        // condition reads a table, the usual way for one to fail.
        bool reads = false;
        // The walk needs no expression callback; meeting a table reference is enough, however deep
        // in a subquery it stands.
        auto look = [&](ExprPtr& e) {
          if (e) walk_expr(e, {}, [&](TableRef&) { reads = true; });
        };
        look(s.value);
        for (Branch& b : s.branches) look(b.when);
        if (reads) unsupported_.add("a condition that reads a table under a CONTINUE handler for SQLEXCEPTION");
        return plain_statement(s);
      }
      default:
        break;
    }
    line("begin try");
    ++indent_;
    plain_statement(s);
    --indent_;
    line("end try");
    line("begin catch");
    ++indent_;
    const bool was_in_handler = in_handler_;
    // While in_error_handler_ is set, error_handler() returns null. Without it the handler's own
    // statements would be wrapped in the same handler again, without end.
    in_error_handler_ = in_handler_ = true;
    plain_statement(*h->body[0]);
    // Can simply go back to false: this code is reached just when error_handler() found a handler,
    // so the flag was false before.
    in_error_handler_ = false;
    in_handler_ = was_in_handler;
    --indent_;
    line("end catch");
  }

  // Writes one statement without regard to a CONTINUE handler for errors. Compound statements call
  // statement() for their parts, which puts the handler back in play.
  void plain_statement(Stmt& s) {
    switch (s.kind) {
      case S::Block:
        // A labelled block can be left but not iterated, so it is pushed as no loop and popped
        // without a start offset.
        if (!s.label.empty()) push_jump(s.label, false, false);
        line("begin");
        ++indent_;
        block(s.body);
        --indent_;
        line("end");
        if (!s.label.empty()) pop_jump(std::string::npos);
        return;
      case S::DeclareVar:
        // DECLARE a, b INT DEFAULT 0 gives a declare and a set for a, then the same pair for b.
        for (const std::string& n : s.names) {
          const std::string name = declare_name(n);
          line("declare " + name + " " + type(s.type) + ";");
          // A trigger's body counts as a loop even with none written in it, because trigger()
          // places it inside the loop over the rows.
          if (s.value)
            line("set " + name + " = " + val(s.value) + ";");
          else if (!loops_.empty() || in_trigger())
            line("set " + name + " = NULL;");  // MySQL's DECLARE in a loop starts again from NULL
        }
        return;
      case S::DeclareCondition:
        // Writes nothing; handler() and signal() look the name up here.
        conditions_[lower(s.names[0])] = s.sqlstate;
        return;
      case S::DeclareCursor: {
        // Resolved where the cursor is declared, so its names mean the variables in scope at that
        // point. Passing true keeps the ORDER BY, which sets the order of the fetches.
        resolve(*s.query, true);
        Cursor c;
        c.name = variable_name(s.names[0]);
        c.select = ew_.query(*s.query);
        cursors_[lower(s.names[0])] = c;
        return;
      }
      case S::DeclareHandler: {
        // A NOT FOUND handler still works from here on, as no_data() looks it up at each fetch.
        // Error handlers are refused: block() has already settled where TRY begins.
        Stmt* exit_handler = nullptr;
        std::vector<int> errors;
        handler(s, exit_handler, errors);
        if (exit_handler || handlers_.back().on_error)
          unsupported_.add("a handler declared after the block's statements");
        return;
      }
      case S::Set:
        // Each assignment becomes a SET of its own, in order, so a later value sees the variables
        // set before it.
        for (Assignment& a : s.assignments) {
          resolve(a.target);
          if (a.target->kind != K::Variable) {
            unsupported_.add("SET of " + join(a.target->parts, ".") + " (a system variable)");
            continue;
          }
          // resolve() has reported the system variable already, so the assignment is left out
          // without a second message.
          if (a.target->text.starts_with("@@")) continue;
          if (in_trigger() && a.target->text.starts_with("@new_")) {
            if (r_.timing == "after") unsupported_.add("SET NEW in an AFTER trigger");
            sets_new_ = true;
          }
          line("set " + a.target->text + " = " + val(a.value) + ";");
        }
        return;
      case S::If: {
        for (std::size_t k = 0; k < s.branches.size(); ++k) {
          Branch& b = s.branches[k];
          if (b.when)
            line(std::string(k ? "else if " : "if ") + cond(b.when));
          else
            line("else");
          body_of(b.body);
        }
        return;
      }
      case S::Case: {
        // The operand is printed once and its text repeated in each test: CASE x WHEN 1 ... WHEN 2
        // becomes if (@x) = (1) ... else if (@x) = (2).
        std::string operand;
        if (s.value) operand = val(s.value);
        bool has_else = false;
        for (std::size_t k = 0; k < s.branches.size(); ++k) {
          Branch& b = s.branches[k];
          if (!b.when) {
            has_else = true;
            line("else");
          } else if (s.value) {
            line(std::string(k ? "else if " : "if ") + "(" + operand + ") = (" + val(b.when) + ")");
          } else {
            line(std::string(k ? "else if " : "if ") + cond(b.when));
          }
          body_of(b.body);
        }
        // MySQL raises an error when no branch fits and there is no ELSE; a bare IF chain would
        // pass over that in silence.
        if (!has_else) {
          line("else");
          ++indent_;
          line(raise("Case not found for CASE statement"));
          --indent_;
        }
        return;
      }
      case S::While:
      case S::Repeat:
      case S::Loop: {
        // Pushed before the condition and body are written and popped right after END, so LEAVE
        // and ITERATE inside see this loop as the innermost.
        loops_.push_back({lower(s.label), s.kind == S::Repeat});
        if (!s.label.empty()) push_jump(s.label, true, s.kind == S::Repeat);
        // The offset of the loop's first line, where pop_jump() puts the label an ITERATE from an
        // inner loop jumps to.
        const std::size_t start = out_.size();
        if (s.kind == S::While)
          line("while " + cond(s.value));
        else
          line("while 1 = 1");
        line("begin");
        ++indent_;
        scopes_.emplace_back();
        for (auto& x : s.body) statement(*x);
        // Stands after the body, so the body runs once before UNTIL is tested for the first time.
        if (s.kind == S::Repeat) line("if " + cond(s.value) + " break;");
        scopes_.pop_back();
        --indent_;
        line("end");
        loops_.pop_back();
        if (!s.label.empty()) pop_jump(start);
        return;
      }
      case S::Leave: {
        const int k = loop_index(s.label);
        Jump* j = find_jump(s.label);
        // With loop b inside loop a, LEAVE b is a BREAK, while LEAVE a from inside b becomes a
        // GOTO to tabulon_a_end, since BREAK leaves one loop.
        if (k >= 0 && k == static_cast<int>(loops_.size()) - 1) {
          line("break;");
        } else if (!j) {
          unsupported_.add("LEAVE of a label that is not around it");
        } else if (j == &jumps_.front() && j->body && r_.kind == Routine::Kind::Procedure) {
          line("return;");  // leaving the procedure's own block
        } else if (j == &jumps_.front() && j->body && in_trigger()) {
          row_end_used_ = true;  // the rest of this row's body is skipped; a BEFORE trigger still writes the row
          needs_label_var_ = true;
          line("goto tabulon_row_end;");
        } else {
          j->end_used = true;
          line("goto " + j->end + ";");
        }
        return;
      }
      case S::Iterate: {
        const int k = loop_index(s.label);
        Jump* j = find_jump(s.label);
        // MySQL's ITERATE of a REPEAT starts the body again without testing UNTIL, as CONTINUE
        // of the WHILE 1 = 1 it becomes does.
        if (k >= 0 && k == static_cast<int>(loops_.size()) - 1) {
          line("continue;");
        } else if (j && j->loop) {
          // Makes pop_jump() put the label before the loop's WHILE line, so the jump tests a WHILE
          // condition anew.
          j->next_used = true;
          line("goto " + j->next + ";");
        } else {
          unsupported_.add("ITERATE of a label that is no loop around it");
        }
        return;
      }
      case S::Open:
      case S::Close: {
        auto it = cursors_.find(lower(s.names[0]));
        if (it == cursors_.end()) {
          unsupported_.add("a cursor that is not declared: " + s.names[0]);
          return;
        }
        const Cursor& c = it->second;
        if (s.kind == S::Open) {
          // Declared where it opens: T-SQL reads a cursor's variables when it is declared, MySQL when it opens.
          line("declare " + c.name + " cursor local fast_forward for " + c.select + ";");
          line("open " + c.name + ";");
        } else {
          line("close " + c.name + ";");
          // Deallocated with the close, so that a later OPEN can declare the cursor under the same
          // name again.
          line("deallocate " + c.name + ";");
        }
        return;
      }
      case S::Fetch: {
        auto it = cursors_.find(lower(s.names[0]));
        if (it == cursors_.end()) {
          unsupported_.add("a cursor that is not declared: " + s.names[0]);
          return;
        }
        std::vector<std::string> into;
        for (ExprPtr& t : s.targets) {
          resolve(t);
          // The question mark fills the place of a refused target, so the list keeps its length
          // while writing goes on.
          into.push_back(t->kind == K::Variable ? t->text : "?");
          if (t->kind != K::Variable) unsupported_.add("FETCH into a name that is no variable");
        }
        line("fetch next from " + it->second.name + " into " + join(into, ", ") + ";");
        // MySQL raises an error for a FETCH without a row if no handler is there; `true` asks for
        // that.
        no_data("@@fetch_status <> 0", true);
        return;
      }
      case S::Select:
        select(s);
        return;
      case S::Insert:
        insert(s);
        return;
      case S::Update:
        update(s);
        return;
      case S::Delete:
        remove(s);
        return;
      case S::Call:
        call(s);
        return;
      case S::Return:
        if (!in_function()) unsupported_.add("RETURN outside a function");
        line("return " + val(s.value) + ";");
        return;
      case S::Signal:
      case S::Resignal:
        signal(s);
        return;
      case S::CreateTemp:
        create_temp(s);
        return;
      case S::DropTable: {
        // A one-part name that this routine has created itself. DROP TEMPORARY TABLE of another
        // name is taken to mean a table of the caller and is written with IF EXISTS.
        const bool temp = temp_tables_.count(lower(s.table.back())) && s.table.size() == 1;
        if (in_function()) unsupported_.add("DROP TABLE in a function");
        if (!temp && s.flag) {
          line("drop table if exists #" + s.table.back() + ";");  // a temporary table of the caller
          return;
        }
        line(std::string("drop table ") + (s.flag2 ? "if exists " : "") + table_name(s.table) + ";");
        return;
      }
      case S::Prepare:
        prepare(s);
        return;
      case S::Execute:
        execute(s);
        return;
      case S::Deallocate:
        if (!prepared_.count(lower(s.names[0])))
          unsupported_.add("DEALLOCATE PREPARE of a statement not prepared before it");
        return;  // sp_executesql keeps nothing to free
      case S::Transaction:
        if (in_function() || in_trigger()) unsupported_.add(upper(s.text) + " in a function or trigger");
        // MySQL accepts COMMIT and ROLLBACK when no transaction is open, where T-SQL raises an
        // error; hence the test of @@trancount.
        if (s.text == "start transaction")
          line("begin transaction;");
        else
          line("if @@trancount > 0 " + s.text + " transaction;");
        return;
    }
  }

  // A prepared statement of a literal text: the text translated as a statement of its own,
  // which sees no local variable, its placeholders and the user variables it reads as
  // parameters of sp_executesql.
  struct Prepared {
    std::string tsql;
    int placeholders = 0;
    std::vector<std::string> user_vars;
    // Stays false when PREPARE was refused, so EXECUTE can pass over the statement without
    // reporting it again.
    bool ok = false;
  };
  void prepare(Stmt& s) {
    if (in_function() || in_trigger()) unsupported_.add("PREPARE in a function or trigger");
    const std::string key = lower(s.names[0]);
    // Makes the entry even if the text is refused below, so a later EXECUTE finds the name and
    // does not call it unprepared.
    Prepared& p = prepared_[key];
    if (!p.tsql.empty() || p.ok)
      unsupported_.add("PREPARE of one name twice (which text EXECUTE runs is known at run time only)");
    if (s.value->kind != K::String) {
      unsupported_.add("PREPARE of a text built at run time (only a literal text can be translated)");
      return;
    }
    std::string text = literal_value(s.value->text);
    const std::vector<Token> tokens = tokenize(text);
    std::vector<std::size_t> marks;
    for (const Token& t : tokens)
      if (t.kind != TokenKind::String && t.kind != TokenKind::Name && t.text == "?") marks.push_back(t.offset);
    p.placeholders = static_cast<int>(marks.size());
    // Replaced from the last mark to the first, so the offsets still to come stay right: "a = ?
    // and b = ?" becomes "a = @tabulon_p1 and b = @tabulon_p2". Marks inside strings and quoted
    // names were not collected.
    for (std::size_t k = marks.size(); k-- > 0;) text.replace(marks[k], 1, "@tabulon_p" + std::to_string(k + 1));
    Routine inner;
    try {
      // The routine parser reads statements just as part of a routine, so the text is given an
      // empty procedure header. The statement is then the routine's body.
      inner = parse_create_routine(tokenize("create procedure tabulon_prepared() " + text));
    } catch (...) {
      unsupported_.add("PREPARE of a text the translation does not read");
      return;
    }
    const S kind = inner.body->kind;
    if (kind != S::Select && kind != S::Insert && kind != S::Update && kind != S::Delete && kind != S::Set &&
        kind != S::Call) {
      unsupported_.add("PREPARE of a statement other than SELECT, INSERT, UPDATE, DELETE, SET or CALL");
      return;
    }
    // Written apart: no local variable, no handler, at the left margin.
    std::string saved_out;
    // Sets the outer routine's state aside. Loops and jumps need no saving, as the kinds of
    // statement admitted above contain none.
    std::swap(saved_out, out_);
    auto saved_scopes = std::move(scopes_);
    // An empty scope leaves local names unresolved, since a prepared statement in MySQL cannot see
    // them.
    scopes_.assign(1, {});
    auto saved_handlers = std::move(handlers_);
    handlers_.clear();
    const int saved_indent = indent_;
    indent_ = 0;
    std::set<std::string> vars;
    // Collects the user variables this text names, including those the routine has met before and
    // which would not show up as new.
    inner_vars_ = &vars;
    plain_statement(*inner.body);
    inner_vars_ = nullptr;
    // The placeholders are sp_executesql's parameters, no user variables of the routine.
    for (int k = 1; k <= p.placeholders; ++k) {
      const std::string name = "@tabulon_p" + std::to_string(k);
      // While the text was written the placeholders looked like user variables. Left in the lists,
      // they would be declared in the prologue and passed a second time.
      user_vars_.erase(name);
      std::erase(user_var_order_, name);
      vars.erase(name);
    }
    indent_ = saved_indent;
    handlers_ = std::move(saved_handlers);
    scopes_ = std::move(saved_scopes);
    // The swap brings back the outer text and leaves the prepared statement in saved_out.
    std::swap(saved_out, out_);
    while (!saved_out.empty() && saved_out.back() == '\n') saved_out.pop_back();
    p.tsql = saved_out;
    // Follows the order of first use in the routine, so the parameters come out in a stable order
    // with their original spelling.
    for (const std::string& v : user_var_order_)
      if (vars.count(lower(v))) p.user_vars.push_back(v);
    p.ok = true;
  }
  void execute(Stmt& s) {
    auto it = prepared_.find(lower(s.names[0]));
    if (it == prepared_.end()) {
      unsupported_.add("EXECUTE of a statement not prepared before it");
      return;
    }
    const Prepared& p = it->second;
    if (!p.ok) return;  // refused at PREPARE
    // Parameters are matched by position, so the counts must agree before the names are paired
    // below.
    if (static_cast<int>(s.args.size()) != p.placeholders) {
      unsupported_.add("EXECUTE ... USING with another number of values than the text's placeholders");
      return;
    }
    std::vector<std::string> decl, pass;
    for (std::size_t k = 0; k < s.args.size(); ++k) {
      resolve(s.args[k]);
      const std::string name = "@tabulon_p" + std::to_string(k + 1);
      // The type of a user variable is not known here, hence sql_variant. EXECUTE s USING @a
      // declares @tabulon_p1 as sql_variant and passes @tabulon_p1 = @a.
      decl.push_back(name + " sql_variant");
      pass.push_back(name + " = " + s.args[k]->text);
    }
    // User variables are the routine's own here: passed in and out as MySQL's session would.
    for (const std::string& v : p.user_vars) {
      decl.push_back(v + " sql_variant output");
      pass.push_back(v + " = " + v + " output");
    }
    std::string out = "exec sp_executesql " + quote_literal(p.tsql, true);
    // sp_executesql takes the declarations as one string followed by the values; with nothing to
    // pass, both are left out.
    if (!decl.empty()) out += ", " + quote_literal(join(decl, ", "), true) + ", " + join(pass, ", ");
    line(out + ";");
  }

  void select(Stmt& s) {
    Query& q = *s.query;
    if (s.targets.empty()) {
      if (in_function() || in_trigger()) unsupported_.add("a result set in a function or trigger");
      resolve(q, true);
      line(ew_.query(q) + ";");
      return;
    }
    // INTO pairs targets and items by position, so it needs a single select with as many items as
    // there are targets.
    if (!q.single() || q.members[0].core->items.size() != s.targets.size()) {
      unsupported_.add("SELECT ... INTO of a set operation");
      return;
    }
    resolve(q, true);
    auto& items = q.members[0].core->items;
    for (std::size_t k = 0; k < items.size(); ++k) {
      resolve(s.targets[k]);
      if (s.targets[k]->kind != K::Variable || items[k].star) {
        unsupported_.add("SELECT ... INTO a name that is no variable");
        return;
      }
      // Ties the target to its select item; the query printed below then assigns the variables
      // instead of returning rows.
      items[k].variable = s.targets[k]->text;
    }
    line(ew_.query(q) + ";");
    // A select without FROM reads no table and gets no test for a missing row.
    if (!q.members[0].core->from.empty()) no_data("@@rowcount = 0", false);
  }

  // REPLACE, INSERT IGNORE and ON DUPLICATE KEY UPDATE of VALUES rows into a table with one
  // unique key, which the columns name: a test of the key for each row. False when it cannot be.
  bool keyed_insert(Stmt& s, const std::string& target, const std::string& head) {
    // Each refusal returns before the first line is written, so insert() can go on with its own
    // text. A temporary table is refused because unique_keys is asked by a plain name, which would
    // mean a permanent table.
    if (s.query || !ctx_.unique_keys || s.table.size() != 1 || temp_tables_.count(lower(s.table[0]))) return false;
    const auto keys = ctx_.unique_keys(lower(s.table[0]));
    // The WHERE built below joins the columns of one key with AND. With two keys a row could clash
    // on either, which that test does not cover.
    if (keys.size() != 1) return false;
    std::vector<std::pair<std::string, std::size_t>> key;  // column, position in the row
    for (const std::string& k : keys[0]) {
      // The number of columns serves as "not found". The key's names are compared as they stand,
      // so unique_keys must give them in lower case.
      std::size_t at = s.columns.size();
      for (std::size_t i = 0; i < s.columns.size(); ++i)
        if (lower(s.columns[i]) == k) at = i;
      if (at == s.columns.size()) return false;
      key.push_back({s.columns[at], at});
    }
    // VALUES(c) of the assignments: the row's value, put in per row.
    std::vector<std::string> sets;
    for (Assignment& a : s.assignments) {
      walk_expr(a.value,
                [&](Expr& e) {
                  // The assignments are printed once, before the rows, so VALUES(n) becomes the
                  // marker \x01n\x01. For a row that gives 5 for n, the marker is replaced by 5
                  // below. variable_expr() keeps resolve() from touching it.
                  if (e.kind == K::Call && e.text == "values" && e.args.size() == 1 && e.args[0]->kind == K::Column)
                    e = *variable_expr("\x01" + lower(e.args[0]->parts.back()) + "\x01");
                },
                {});
      if (a.target->kind != K::Column) return false;
      sets.push_back(tsql_name(a.target->parts.back()) + " = " + val(a.value));
    }
    for (auto& row : s.rows) {
      std::vector<std::string> values;
      for (ExprPtr& v : row) values.push_back(val(v));
      std::vector<std::string> match;
      for (const auto& [column, at] : key) match.push_back(tsql_name(column) + " = " + values[at]);
      const std::string where = join(match, " and ");
      const std::string insert = head + " values (" + join(values, ",") + ");";
      // REPLACE removes the row that has the key and inserts the new one: with key id and a row
      // starting with 7, the delete asks for id = 7.
      if (s.flag) {
        line("delete from " + target + " where " + where + ";");
        line(insert);
      } else if (s.assignments.empty()) {
        // INSERT IGNORE leaves an existing row as it is, so the insert depends on the key being
        // absent.
        line("if not exists (select 1 from " + target + " where " + where + ")");
        line("  " + insert);
      } else {
        std::string set = join(sets, ",");
        // Each marker is replaced wherever it occurs, as one column may be used in several
        // assignments.
        for (std::size_t i = 0; i < s.columns.size(); ++i) {
          const std::string mark = "\x01" + lower(s.columns[i]) + "\x01";
          for (std::size_t at; (at = set.find(mark)) != std::string::npos;) set.replace(at, mark.size(), values[i]);
        }
        // Runs after the known columns are filled in, so the markers still there name columns
        // missing from the insert. The second \x01 ends the marker.
        for (std::size_t at; (at = set.find('\x01')) != std::string::npos;) {
          const std::size_t end = set.find('\x01', at + 1);
          set.replace(at, end - at + 1, "NULL");  // VALUES() of a column the insert does not give
        }
        line("if exists (select 1 from " + target + " where " + where + ")");
        line("  update " + target + " set " + set + " where " + where + ";");
        line("else");
        line("  " + insert);
      }
    }
    notes_.push_back(std::string(s.flag                  ? "REPLACE"
                                 : s.assignments.empty() ? "INSERT IGNORE"
                                                         : "ON DUPLICATE KEY UPDATE") +
                     " into " + target + " tests its unique key row by row");
    return true;
  }

  void insert(Stmt& s) {
    // Printed first because both the keyed form and the plain one need it.
    const std::string target = table_name(s.table);
    if (in_function()) unsupported_.add("INSERT in a function (SQL Server allows no change of data there)");
    std::vector<std::string> columns;
    for (const std::string& c : s.columns) columns.push_back(tsql_name(c));
    std::string head = "insert into " + target + (columns.empty() ? "" : "(" + join(columns, ",") + ")");
    // These forms have no direct T-SQL counterpart. If the row-by-row version is not possible they
    // are reported, and the plain insert is still written.
    if (s.flag || s.flag2 || !s.assignments.empty()) {
      if (keyed_insert(s, target, head)) return;
      if (s.flag) unsupported_.add("REPLACE");
      if (s.flag2) unsupported_.add("INSERT IGNORE");
      if (!s.assignments.empty()) unsupported_.add("INSERT ... ON DUPLICATE KEY UPDATE");
    }
    if (s.query) {
      // `true` keeps the query's own ORDER BY.
      resolve(*s.query, true);
      line(head + " " + ew_.query(*s.query) + ";");
      return;
    }
    std::vector<std::string> rows;
    for (auto& row : s.rows) {
      std::vector<std::string> values;
      for (ExprPtr& v : row) values.push_back(val(v));
      rows.push_back("(" + join(values, ",") + ")");
    }
    line(head + " values " + join(rows, ",") + ";");
  }

  // The table or alias a multi-table statement changes, as its statements name it.
  static std::string qualifier(const Expr& target) { return target.parts.size() > 1 ? lower(target.parts[0]) : ""; }

  void update(Stmt& s) {
    if (s.limit.present || !s.order.empty()) unsupported_.add("UPDATE with ORDER BY or LIMIT");
    if (s.flag2) unsupported_.add("UPDATE IGNORE");
    // One plain table without joins takes the short form; otherwise T-SQL wants the changed table
    // named first and the tables in a FROM.
    const bool single =
        s.tables.size() == 1 && s.tables[0].joins.empty() && s.tables[0].first->kind == TableRef::Kind::Table;
    // MySQL assigns left to right, each SET seeing the ones before; T-SQL reads the old row.
    std::vector<std::string> assigned;
    std::vector<std::string> sets;
    std::string changed;
    for (Assignment& a : s.assignments) {
      const Expr& t = *a.target;
      if (t.kind != K::Column) {
        unsupported_.add("UPDATE of a variable");
        return;
      }
      // Must run before val(), which replaces nodes of the value. SET a = b, b = a is refused,
      // because MySQL's second assignment reads the new a.
      walk_expr(a.value,
                [&](Expr& x) {
                  if (x.kind == K::Column &&
                      std::find(assigned.begin(), assigned.end(), lower(x.parts.back())) != assigned.end())
                    unsupported_.add("UPDATE whose SET reads a column an earlier SET of it changed");
                },
                {});
      // Added after its own value was checked, so SET a = a + 1 is allowed. Just the column name
      // is kept, so a column of the same name in another table counts as well.
      assigned.push_back(lower(t.parts.back()));
      if (!single) {
        if (t.parts.size() < 2) {
          unsupported_.add("multi-table UPDATE with an unqualified SET column");
          return;
        }
        // T-SQL updates one table per statement, so the SET columns must share one qualifier,
        // compared in lower case.
        if (!changed.empty() && changed != qualifier(t)) {
          unsupported_.add("UPDATE of several tables");
          return;
        }
        changed = qualifier(t);
      }
      sets.push_back(tsql_name(t.parts.back()) + " = " + val(a.value));
    }
    resolve(s.tables);
    if (in_function()) unsupported_.add("UPDATE in a function (SQL Server allows no change of data there)");
    std::string out;
    if (single) {
      out = "update " + ew_.from(s.tables) + " set " + join(sets, ",");
    } else {
      out = "update " + tsql_name(changed_name(s, changed)) + " set " + join(sets, ",") + " from " + ew_.from(s.tables);
    }
    if (s.where) out += " where " + cond(s.where);
    line(out + ";");
  }

  // The alias or table name the changed table has in the statement's FROM.
  static std::string changed_name(const Stmt& s, const std::string& q) {
    // The qualifier is in lower case; this finds the spelling used in the FROM and falls back to
    // the qualifier itself if nothing matches.
    std::string found = q;
    // A std::function, because the lambda calls itself for tables inside parenthesised joins.
    std::function<void(const TableRef&)> look = [&](const TableRef& t) {
      if (t.kind == TableRef::Kind::Table) {
        const std::string n = t.alias.empty() ? t.name.back() : t.alias;
        if (lower(n) == q) found = n;
      }
      for (const JoinExpr& j : t.group) {
        look(*j.first);
        for (const Join& k : j.joins) look(*k.right);
      }
    };
    for (const JoinExpr& j : s.tables) {
      look(*j.first);
      for (const Join& k : j.joins) look(*k.right);
    }
    return found;
  }

  void remove(Stmt& s) {
    if (!s.order.empty()) unsupported_.add("DELETE with ORDER BY");
    if (s.flag2) unsupported_.add("DELETE IGNORE");
    if (s.delete_targets.size() > 1) unsupported_.add("DELETE from several tables");
    if (in_function()) unsupported_.add("DELETE in a function (SQL Server allows no change of data there)");
    resolve(s.tables);
    // DELETE ... LIMIT 5 becomes "delete top (5) from ...".
    const std::string top = s.limit.present ? "top (" + s.limit.count + ") " : "";
    std::string out;
    // The single-table form names no targets. The multi-table form names the one to delete from,
    // which T-SQL puts before a second FROM.
    if (s.delete_targets.empty()) {
      out = "delete " + top + "from " + ew_.from(s.tables);
    } else {
      out = "delete " + top + tsql_name(changed_name(s, lower(s.delete_targets[0].back()))) + " from " +
            ew_.from(s.tables);
    }
    if (s.where) out += " where " + cond(s.where);
    line(out + ";");
  }

  void call(Stmt& s) {
    if (in_function()) unsupported_.add("CALL in a function (SQL Server calls no procedure there)");
    note_call(lower(s.text));
    // Empty when the procedure is not known. Its parameter modes decide about OUTPUT, and its
    // types are needed to pass an expression.
    std::optional<std::vector<Parameter>> params;
    if (ctx_.procedure) params = ctx_.procedure(lower(s.text));
    std::vector<std::string> args;
    for (std::size_t k = 0; k < s.args.size(); ++k) {
      resolve(s.args[k]);
      const Expr& a = *s.args[k];
      const bool out = params && k < params->size() && (*params)[k].mode != "in";
      // Some variable nodes hold a cast or an @@ function instead of a variable's name; those go
      // on below as expressions.
      if (a.kind == K::Variable && !a.text.starts_with("cast(") && !a.text.starts_with("@@")) {
        args.push_back(a.text + (out ? " output" : ""));
        continue;
      }
      if (out) unsupported_.add("CALL with an OUT argument that is no variable");
      // EXEC accepts a minus sign before a number as part of the constant, so -5 needs no
      // variable.
      const bool literal = a.kind == K::Number || a.kind == K::String || a.kind == K::Null ||
                           (a.kind == K::Unary && a.text == "-" && a.args[0]->kind == K::Number);
      if (literal) {
        args.push_back(value(ew_.expr(a)));
      } else if (params && k < params->size()) {
        // EXEC takes constants and variables: the value first into a variable of the parameter's type.
        const std::string v = declare_name("tabulon_arg");
        line("declare " + v + " " + type((*params)[k].type) + ";");
        line("set " + v + " = " + value(ew_.expr(a)) + ";");
        args.push_back(v);
      } else {
        unsupported_.add("CALL of an unknown procedure with an expression as argument");
      }
    }
    if (params && params->size() != s.args.size()) unsupported_.add("CALL with a wrong number of arguments");
    line("exec dbo." + tsql_name(s.text) + (args.empty() ? "" : " " + join(args, ", ")) + ";");
  }

  void signal(Stmt& s) {
    if (in_function()) {
      unsupported_.add("SIGNAL in a function (SQL Server throws no error there)");
      return;
    }
    // Comes from the statement itself or, for SIGNAL name, from the declared condition, which may
    // also be an error number.
    std::string state = s.sqlstate;
    if (!s.names.empty()) {
      auto it = conditions_.find(lower(s.names[0]));
      if (it == conditions_.end()) {
        unsupported_.add("SIGNAL of an unknown condition");
        return;
      }
      state = it->second;
    }
    // A bare RESIGNAL passes the current error on unchanged, which is what THROW without arguments
    // does.
    if (s.kind == S::Resignal && state.empty() && s.assignments.empty()) {
      if (!in_handler_) unsupported_.add("RESIGNAL outside a handler");
      line("throw;");
      return;
    }
    if (s.kind == S::Resignal) {
      unsupported_.add("RESIGNAL with a new condition");
      return;
    }
    // These classes do not stop a MySQL routine as an error does, whereas THROW would, so they are
    // refused.
    if (state.starts_with("sqlstate '01") || state.starts_with("sqlstate '02")) {
      unsupported_.add("SIGNAL of a warning or NOT FOUND");
      return;
    }
    std::string number = "50000";
    std::string message = "N'Unhandled user-defined exception condition'";
    for (Assignment& a : s.assignments) {
      const std::string item = a.target->parts[0];
      if (item == "message_text") {
        resolve(a.value);
        const Fragment f = ew_.expr(*a.value);
        // THROW takes a literal or a variable as its message. An expression such as concat('no ',
        // x) is first assigned to @tabulon_message.
        if (f.string_literal || a.value->kind == K::Variable) {
          message = value(f);
        } else {
          // Declared at the first need and just once, since T-SQL does not allow a second
          // declaration of a name in the same routine.
          if (!message_var_) {
            message_var_ = true;
            used_.insert("@tabulon_message");
            line("declare @tabulon_message nvarchar(2048);");
          }
          line("set @tabulon_message = " + value(f) + ";");
          message = "@tabulon_message";
        }
      } else if (item == "mysql_errno" && a.value->kind == K::Number) {
        // THROW accepts numbers from 50000 up. An errno of 60001 is kept, while 1644 leaves the
        // number at 50000.
        if (std::stol(a.value->text) >= 50000) number = a.value->text;
      }
    }
    if (!state.empty() && state != "sqlstate '45000'")
      notes_.push_back("SIGNAL " + upper(state) + " is thrown as error " + number + " (THROW has no SQLSTATE)");
    line("throw " + number + ", " + message + ", 1;");
  }

  void create_temp(Stmt& s) {
    if (in_function() || in_trigger()) unsupported_.add("a temporary table in a function or trigger");
    // Recorded before anything is written, so table references resolved from here on are taken for
    // the temporary table.
    temp_tables_.insert(lower(s.table.back()));
    const std::string name = "#" + s.table.back();
    if (s.query) {
      if (!s.query->single()) {
        unsupported_.add("CREATE TEMPORARY TABLE ... SELECT of a set operation");
        return;
      }
      resolve(*s.query, true);
      // The table is created by SELECT ... INTO, which needs one select to carry the name; hence
      // the refusal of set operations above.
      s.query->members[0].core->into = name;
      line(std::string(s.flag ? "if object_id('tempdb.." + name + "') is null " : "") + ew_.query(*s.query) + ";");
      return;
    }
    std::vector<std::string> columns;
    for (ColumnDef& c : s.column_defs) {
      // Nullability is written out in both cases, because T-SQL's default for a column can depend
      // on session settings.
      std::string d = tsql_name(c.name) + " " + type(c.type) + (c.not_null ? " not null" : " null");
      if (c.default_value) d += " default " + val(c.default_value);
      if (c.primary) d += " primary key";
      columns.push_back(d);
    }
    line(std::string(s.flag ? "if object_id('tempdb.." + name + "') is null " : "") + "create table " + name + " (" +
         join(columns, ", ") + ");");
  }

  // ---- the routines ----
  std::string parameters(bool procedure) {
    std::vector<std::string> out;
    for (const Parameter& p : r_.params) {
      // Declares the parameters in the base scope, so this must run before the body is written or
      // their names would not be found.
      const std::string name = declare_name(p.name);
      out.push_back(name + " " + type(p.type) + (procedure && p.mode != "in" ? " output" : ""));
    }
    return join(out, ", ");
  }

  // The statements of the body: a block's own, or the one statement.
  void body_statements() {
    Stmt& b = *r_.body;
    if (b.kind == S::Block) {
      // The routine's own BEGIN and END come from the caller. Its label is pushed first and not
      // popped, so it stays at the front of jumps_, where LEAVE recognises it and a procedure
      // returns.
      if (!b.label.empty()) {
        push_jump(b.label, false, false);
        jumps_.back().body = true;
      }
      block(b.body);
    } else {
      statement(b);
    }
  }

  // User variables live as long as MySQL's session; here as long as the routine.
  std::string prologue() {
    // Call it once, after the body: the lists and flags it reads are filled while statements are
    // written, and it adds a note itself.
    std::string head;
    for (const std::string& v : user_var_order_) head += "  declare " + v + " sql_variant;\n";
    if (!user_var_order_.empty()) notes_.push_back("user variables are the routine's own, not the session's, in T-SQL");
    if (needs_error_var_) head += "  declare @tabulon_error int;\n";
    if (needs_label_var_) head += "  declare @tabulon_label int;\n";
    return head;
  }

  // Parameters first, then the body, then the prologue, each relying on what the one before has
  // recorded.
  std::string function() {
    const std::string params = parameters(false);
    const std::string returns = type(r_.returns);
    indent_ = 1;
    body_statements();
    std::string body = out_;
    // Looks at the last statement alone. A body that ends in an IF whose branches all return still
    // gets the extra RETURN, which is then not reached.
    const bool ends_with_return = r_.body->kind == S::Return || (r_.body->kind == S::Block && !r_.body->body.empty() &&
                                                                 r_.body->body.back()->kind == S::Return);
    // T-SQL wants a RETURN last; MySQL fails a function that ends without one.
    if (!ends_with_return)
      body += "  return cast(cast(N'FUNCTION " + r_.name + " ended without RETURN' as int) as " + returns + ");\n";
    if (!user_var_order_.empty()) unsupported_.add("user variables in a function");
    return "create function dbo." + tsql_name(r_.name) + "(" + params + ") returns " + returns + "\nas\nbegin\n" +
           prologue() + body + "end";
  }

  std::string procedure() {
    // Goes before the lines that clear the OUT parameters, as those look up the names declared
    // here.
    const std::string params = parameters(true);
    indent_ = 1;
    // MySQL's OUT parameter starts as NULL whatever the caller passed.
    for (const Parameter& p : r_.params)
      if (p.mode == "out") line("set " + *find_variable(p.name) + " = NULL;");
    body_statements();
    return "create procedure dbo." + tsql_name(r_.name) + (params.empty() ? "" : " " + params) +
           "\nas\nbegin\n  set nocount on;\n" + prologue() + out_ + "end";
  }

  std::string trigger() {
    // Two levels, because the body goes inside the loop over the rows, which itself stands inside
    // the trigger's BEGIN.
    indent_ = 2;
    body_statements();
    const std::string body = out_;
    if (reads_own_table_)
      unsupported_.add("an AFTER trigger that reads its own table (a statement trigger sees every row changed)");
    // The primary key pairs inserted with deleted rows and finds the row that an INSTEAD OF
    // trigger writes.
    std::vector<const RoutineContext::Column*> key;
    for (const auto& c : ctx_.columns)
      if (c.primary) key.push_back(&c);
    const bool instead = r_.timing == "before";
    // An AFTER UPDATE trigger that reads only NEW or only OLD needs no pairing of the rows.
    bool reads_new = false, reads_old = false;
    // Must be read before add() below, which enters further columns into row_vars_ and would make
    // them look used by the body.
    for (const auto& [k, v] : row_vars_) (k.starts_with("new.") ? reads_new : reads_old) = true;
    // True when old and new rows must be paired: an INSTEAD OF UPDATE, which finds the row by its
    // old key, or a body that uses both NEW and OLD.
    const bool update = r_.event == "update" && (instead || (reads_new && reads_old));
    if ((update || (instead && r_.event == "delete")) && key.empty())
      unsupported_.add("a trigger on a table without a primary key (its rows cannot be paired)");
    if (ctx_.columns.empty()) unsupported_.add("a trigger whose table's columns are unknown");

    if (instead && r_.event == "insert")
      for (const auto& c : ctx_.columns)
        if (c.identity && row_vars_.count("new." + lower(c.name)))
          unsupported_.add("NEW." + c.name + " of the AUTO_INCREMENT column in a BEFORE INSERT trigger");
    // The variables of the row: every column for INSTEAD OF (it writes the row), else those the body names.
    std::vector<std::pair<std::string, const RoutineContext::Column*>> vars;  // variable, column
    std::vector<std::string> select;
    // Fills `vars` and `select` together, so the variables of the FETCH match the columns of the
    // cursor by position.
    auto add = [&](const std::string& which, const RoutineContext::Column& c) {
      const std::string v = row_variable(which, c.name);
      for (const auto& [name, col] : vars)
        if (name == v) return;
      vars.push_back({v, &c});
      select.push_back((which == "new" ? "i." : "d.") + tsql_name(c.name));
    };
    const bool has_new = r_.event != "delete", has_old = r_.event != "insert";
    for (const auto& c : ctx_.columns) {
      if (has_new && (instead || row_vars_.count("new." + lower(c.name)))) add("new", c);
      // An INSTEAD OF trigger needs the old key even if the body does not name it, for the WHERE
      // in row_change().
      if (has_old && (row_vars_.count("old." + lower(c.name)) || (instead && c.primary))) add("old", c);
    }

    std::string from;
    std::vector<std::string> on;
    for (const auto* k : key) on.push_back("i." + tsql_name(k->name) + " = d." + tsql_name(k->name));
    // For an AFTER UPDATE, a body that uses just OLD reads deleted alone; one that uses just NEW,
    // or neither, reads inserted alone.
    if (r_.event == "insert" || (r_.event == "update" && !update && !reads_old))
      from = "inserted i";
    else if (r_.event == "delete" || (r_.event == "update" && !update))
      from = "deleted d";
    else
      from = "inserted i join deleted d on " + join(on, " and ");
    if (select.empty()) select.push_back("1");  // a body that reads no column still runs once a row

    std::string t = "create trigger " + tsql_name(r_.name) + " on " + join_name(r_.table) + " " +
                    (instead ? "instead of " : "after ") + r_.event + "\nas\nbegin\n  set nocount on;\n";
    // Works here because the body was written at the top of this method.
    t += prologue();
    for (const auto& [v, c] : vars) t += "  declare " + v + " " + c->type + ";\n";
    // The constant column also needs a variable to be fetched into.
    if (select.size() == 1 && select[0] == "1") t += "  declare @tabulon_row int;\n";
    // If three rows are updated and one gets a new key, the join finds two rows while inserted has
    // three, and the trigger throws.
    if (update && !key.empty()) {
      // Rows are paired by the primary key: an UPDATE that changes it cannot be given MySQL's rows.
      t += "  if (select count(*) from " + from + ") <> (select count(*) from inserted)\n    throw 50000, " +
           quote_literal("trigger " + r_.name + " cannot pair the rows of an UPDATE that changes the primary key",
                         true) +
           ", 1;\n";
    }
    std::vector<std::string> into;
    for (const auto& [v, c] : vars) into.push_back(v);
    if (into.empty()) into.push_back("@tabulon_row");
    t += "  declare tabulon_rows cursor local fast_forward for select " + join(select, ", ") + " from " + from + ";\n";
    t += "  open tabulon_rows;\n";
    t += "  fetch next from tabulon_rows into " + join(into, ", ") + ";\n";
    t += "  while @@fetch_status = 0\n  begin\n";
    t += body;
    // The label stands before the row change and the next FETCH, so a body left early still
    // reaches both.
    if (row_end_used_) t += "    tabulon_row_end: set @tabulon_label = 0;\n";
    if (instead) t += row_change(key);
    // Comes last in the loop for a reason: a cursor in the body changes @@fetch_status too, and
    // this FETCH sets it afresh for the WHILE test.
    t += "    fetch next from tabulon_rows into " + join(into, ", ") + ";\n  end\n";
    t += "  close tabulon_rows;\n  deallocate tabulon_rows;\nend";
    if (instead)
      notes_.push_back("BEFORE trigger " + r_.name +
                       " runs as an INSTEAD OF trigger that writes each row itself: SCOPE_IDENTITY() after the "
                       "statement is NULL, @@IDENTITY holds the last value");
    return t;
  }

  // Unlike table_name(), does not go through resolve_table(), so naming the trigger's own table
  // here does not count as the body reading it.
  std::string join_name(const std::vector<std::string>& name) {
    TableRef t;
    t.name = name;
    rewrite_table_name(t, ctx_.database);
    return ew_.table(t);
  }

  // The row change an INSTEAD OF trigger makes after the body: MySQL's, with NEW as the body left it.
  std::string row_change(const std::vector<const RoutineContext::Column*>& key) {
    const std::string table = join_name(r_.table);
    std::vector<std::string> where;
    // Uses the old key values, as those are what the stored row still has when the body has
    // changed NEW.
    for (const auto* k : key) where.push_back(tsql_name(k->name) + " = " + row_variable("old", k->name));
    if (r_.event == "delete") return "    delete from " + table + " where " + join(where, " and ") + ";\n";
    std::vector<std::string> cols, values, sets;
    for (const auto& c : ctx_.columns) {
      // The server fills identity and computed columns itself and rejects ordinary assignments to
      // them.
      if (c.identity || c.computed) continue;
      cols.push_back(tsql_name(c.name));
      values.push_back(row_variable("new", c.name));
      sets.push_back(tsql_name(c.name) + " = " + row_variable("new", c.name));
    }
    if (r_.event == "insert")
      return "    insert into " + table + "(" + join(cols, ",") + ") values (" + join(values, ",") + ");\n";
    return "    update " + table + " set " + join(sets, ",") + " where " + join(where, " and ") + ";\n";
  }

  Routine& r_;
  const RoutineContext& ctx_;
  Unsupported unsupported_;
  ExpressionWriter ew_;
  std::vector<std::string> notes_;
  std::vector<std::string> calls_;
  // Grows by whole lines, save for the labels pop_jump() inserts; prepare() swaps it out for a
  // while.
  std::string out_;
  int indent_ = 1;
  // MySQL name in lower case to T-SQL name, with the innermost scope last.
  std::vector<std::map<std::string, std::string>> scopes_;
  // Variable names given out so far, in lower case because T-SQL names usually ignore case;
  // entries stay after their scope ends.
  std::set<std::string> used_;
  std::map<std::string, std::string> row_vars_;
  std::set<std::string> user_vars_;
  std::vector<std::string> user_var_order_;
  std::map<std::string, std::string> conditions_;
  std::map<std::string, Cursor> cursors_;
  std::vector<HandlerScope> handlers_;
  std::vector<Loop> loops_;
  std::deque<Jump> jumps_;  // pointers into it stay valid while inner ones come and go
  std::set<std::string> jump_names_;
  bool needs_label_var_ = false;
  bool row_end_used_ = false;
  std::set<std::string> temp_tables_;
  // True while text inside a CATCH block is written, where RESIGNAL is allowed. in_error_handler_
  // is narrower: it covers the body of a CONTINUE handler and switches off the TRY around each
  // statement.
  bool in_handler_ = false;
  bool in_error_handler_ = false;
  std::map<std::string, Prepared> prepared_;
  std::set<std::string>* inner_vars_ = nullptr;  // the user variables a prepared text reads
  bool needs_error_var_ = false;
  bool message_var_ = false;
  bool sets_new_ = false;
  bool reads_own_table_ = false;
};

}  // namespace

// Changes `routine`: names, tables and limits in its tree are replaced by their T-SQL forms, so
// the tree is no longer the MySQL original afterwards.
WrittenRoutine write_routine(Routine& routine, const RoutineContext& context) {
  return RoutineWriter(routine, context).run();
}

}  // namespace tabulon::sql
