// The parser's routines: CREATE FUNCTION, PROCEDURE and TRIGGER, and the statements of their
// bodies. Expressions and queries are the view parser's.

#include <string>

#include "sql/parser_state.h"
#include "sql/sql_text.h"

namespace tabulon::sql {

namespace {

using S = Stmt::Kind;

// Every statement node of this parser is made here, so each one carries the source offset it is
// given; callers pass the offset of the statement's first token.
StmtPtr make_stmt(S kind, std::size_t offset) {
  auto s = std::make_shared<Stmt>(kind);
  s->offset = offset;
  return s;
}

}  // namespace

// Reads one whole CREATE statement from first token to last. The header fills the Routine
// directly, then statement() parses the body, which is a single statement and usually a BEGIN
// block holding the rest. Input that does not fit ends in fail() instead of giving a partial
// result.
Routine Parser::routine_statement() {
  Routine r;
  in_routine_ = true;
  expect_word("create");
  // DEFINER and MariaDB's OR REPLACE / AGGREGATE: everything up to the kind of routine.
  while (!cur().is("function") && !cur().is("procedure") && !cur().is("trigger")) {
    // The End test also keeps this skipping loop from running past the last token when no routine
    // kind follows.
    if (cur().kind == TokenKind::End || cur().is("aggregate")) fail();
    ++i_;
  }
  const std::string what = cur().lower;
  ++i_;
  // IF NOT EXISTS is skipped without being recorded in the Routine.
  if (cur().is("if") && ahead(1).is("not") && ahead(2).is("exists")) i_ += 3;
  // Only the last part of a qualified name is kept, so db.f becomes f. The trigger's table, in
  // contrast, keeps all its parts.
  r.name = object_name().back();
  if (what == "trigger") {
    r.kind = Routine::Kind::Trigger;
    if (!cur().is("before") && !cur().is("after")) fail();
    r.timing = cur().lower;
    ++i_;
    if (!cur().is("insert") && !cur().is("update") && !cur().is("delete")) fail();
    r.event = cur().lower;
    ++i_;
    expect_word("on");
    r.table = object_name();
    expect_word("for");
    expect_word("each");
    expect_word("row");
    if (cur().is("follows") || cur().is("precedes")) {
      r.order = cur().lower;
      ++i_;
      r.order_other = object_name().back();
    }
  } else {
    r.kind = what == "function" ? Routine::Kind::Function : Routine::Kind::Procedure;
    expect(TokenKind::LParen);
    // An empty list "()" skips the loop; otherwise at least one parameter is read, with one more
    // after each comma.
    if (cur().kind != TokenKind::RParen) do
        r.params.push_back(parameter(what == "procedure"));
      while (kind(TokenKind::Comma));
    expect(TokenKind::RParen);
    if (what == "function") {
      expect_word("returns");
      r.returns = type_text();
    }
    // Characteristics.
    for (;;) {
      if (word("deterministic")) {
        r.deterministic = true;
      } else if (cur().is("not") && ahead(1).is("deterministic")) {
        // NOT DETERMINISTIC leaves the flag as it was. The pair has to be recognised here, or the
        // loop would stop at NOT and the body would start in the wrong place.
        i_ += 2;
      } else if (word("comment")) {
        expect(TokenKind::String);
      } else if (cur().is("language") && ahead(1).is("sql")) {
        i_ += 2;
      } else if (cur().is("contains") || cur().is("no")) {
        i_ += 2;  // CONTAINS SQL, NO SQL
      } else if (cur().is("reads") || cur().is("modifies")) {
        i_ += 3;  // READS SQL DATA, MODIFIES SQL DATA
      } else if (cur().is("sql") && ahead(1).is("security")) {
        i_ += 3;
      } else {
        // The first token that begins no characteristic is left in place, as it starts the body.
        break;
      }
    }
  }
  r.body = statement();
  // The closing semicolon is optional here, unlike inside a block. After it nothing may follow, so
  // a second statement is refused.
  kind(TokenKind::Semicolon);
  if (cur().kind != TokenKind::End) fail();
  return r;
}

// The mode defaults to "in" and is read for procedures only, since a function's parameters take
// none.
Parameter Parser::parameter(bool with_mode) {
  Parameter p;
  p.mode = "in";
  // IN, OUT and INOUT may also be the parameter's own name, so two tokens of lookahead decide. In
  // "out x int" the third token is a word, so OUT is the mode and x the name. In "out int," the
  // third token is a comma, so the name is out, the type int and the mode stays "in".
  if (with_mode && (cur().is("in") || cur().is("out") || cur().is("inout")) && is_name_token(ahead(1)) &&
      ahead(2).kind != TokenKind::Comma && ahead(2).kind != TokenKind::RParen) {
    p.mode = cur().lower;
    ++i_;
  }
  if (!is_name_token(cur())) fail();
  p.name = cur().text;
  ++i_;
  p.type = type_text();
  return p;
}

// A column type as MySQL writes it: name, size, UNSIGNED, character set and collation; lower
// case, the set's and enum's literals as written.
std::string Parser::type_text() {
  if (cur().kind != TokenKind::Word) fail();
  std::string t = cur().lower;
  ++i_;
  // word() has already stepped past the second word when it matches, so that word is read back
  // from i_ - 1. "DOUBLE PRECISION" gives "double precision".
  if ((t == "double" && word("precision")) || (t == "character" && word("varying"))) t += " " + tokens_[i_ - 1].lower;
  if (t == "national") {
    if (cur().kind != TokenKind::Word) fail();
    // NATIONAL is dropped and the type after it takes its place: "NATIONAL VARCHAR(20)" becomes
    // "varchar(20)".
    t = cur().lower;
    ++i_;
  }
  if (cur().kind == TokenKind::LParen) {
    t += "(";
    ++i_;
    // Tokens are joined without spaces, so "DECIMAL(10, 2)" gives "decimal(10,2)". String tokens
    // use their original text because lower-casing would change the values of an enum or set.
    while (cur().kind != TokenKind::RParen) {
      if (cur().kind == TokenKind::End) fail();
      t += cur().kind == TokenKind::Comma ? "," : cur().kind == TokenKind::String ? cur().text : cur().lower;
      ++i_;
    }
    ++i_;
    t += ")";
  }
  // Attributes may come in any order and number; the numeric ones and BINARY are appended to the
  // type, while character sets and collations are consumed and dropped.
  for (;;) {
    if (word("unsigned") || word("signed") || word("zerofill") || word("binary")) {
      t += " " + tokens_[i_ - 1].lower;
    } else if (cur().is("charset") || cur().is("collate") || (cur().is("character") && ahead(1).is("set"))) {
      // CHARACTER SET is two tokens, CHARSET and COLLATE are one. Both paths end on the name that
      // follows, which is checked and skipped below.
      if (word("character"))
        ++i_;
      else
        ++i_;
      if (!is_name_token(cur()) && cur().kind != TokenKind::String) fail();
      ++i_;  // the character set or collation: the target's types are Unicode
    } else {
      break;
    }
  }
  return t;
}

// Reads a variable reference used as a target or argument. "@x" becomes a Variable with text "@x",
// and "@@session.x" one with text "@@x", since the scope is dropped. A bare name becomes a
// one-part Column, so a local variable looks the same as a column at this stage.
ExprPtr Parser::variable() {
  if (op("@")) {
    auto e = make_expr(Expr::Kind::Variable);
    if (op("@")) {
      e->text = "@@";
      // The scope word counts as a scope only when a dot follows; otherwise it is taken as the
      // variable's name.
      if ((cur().is("session") || cur().is("global") || cur().is("local")) && ahead(1).kind == TokenKind::Dot) i_ += 2;
    } else {
      e->text = "@";
    }
    if (!is_name_token(cur()) && cur().kind != TokenKind::String) fail();
    e->text += cur().kind == TokenKind::String ? literal_value(cur().text) : cur().text;
    ++i_;
    return e;
  }
  if (!is_name_token(cur())) fail();
  auto e = make_expr(Expr::Kind::Column);
  e->parts.push_back(cur().text);
  ++i_;
  return e;
}

// The label after END is optional and must match the opening one, ignoring case. A different name
// is left unconsumed, and the check for a semicolon that follows the statement then rejects it.
void Parser::end_label(const std::string& label) {
  if (is_name_token(cur()) && !label.empty() && sql_text::ascii_lower(cur().text) == sql_text::ascii_lower(label)) ++i_;
}

// Reads statements until the current token is one of the given words, and leaves that word for the
// caller to consume. The words are tested before each statement, so an empty list is valid. Every
// statement in the list, the last included, needs its semicolon, which is taken here and not by
// statement().
StmtList Parser::statements_until(std::initializer_list<std::string_view> ends) {
  StmtList list;
  for (;;) {
    for (std::string_view e : ends)
      if (cur().is(e)) return list;
    if (cur().kind == TokenKind::End) fail();
    list.push_back(statement());
    expect(TokenKind::Semicolon);
  }
}

// Parses one statement, chosen by its first word and sometimes the next one or two, and stops
// before its semicolon. Compound statements come back here through statements_until(), and
// handlers directly, so the Depth guard tracks the nesting of the whole body.
StmtPtr Parser::statement() {
  Depth guard(depth_);
  // Taken before the label is read, so a labelled block's offset points at its label.
  const std::size_t at = cur().offset;
  std::string label;
  if (is_name_token(cur()) && ahead(1).op(":")) {
    label = cur().text;
    i_ += 2;
    // Only these four statements can carry a label, so one before anything else is refused and
    // need not be considered further down.
    if (!cur().is("begin") && !cur().is("loop") && !cur().is("while") && !cur().is("repeat")) fail();
  }
  const Token& t = cur();
  if (t.kind == TokenKind::LParen) return select_statement();
  if (t.kind != TokenKind::Word) fail();
  const std::string w = t.lower;
  // BEGIN WORK opens a transaction, not a block, and is handled with the other transaction
  // statements below.
  if (w == "begin" && !ahead(1).is("work")) {
    ++i_;
    if (cur().is("not") && ahead(1).is("atomic")) i_ += 2;
    auto s = make_stmt(S::Block, at);
    s->label = label;
    s->body = statements_until({"end"});
    // Steps over END, the only word at which the list above can stop.
    ++i_;
    end_label(label);
    return s;
  }
  if (w == "declare") return declare(at);
  if (w == "set") return set_statement();
  if (w == "if") {
    ++i_;
    auto s = make_stmt(S::If, at);
    // Each condition and its statements form one Branch, and ELSE is a last Branch with a null
    // condition. "IF a THEN ... ELSEIF b THEN ... ELSE ... END IF" gives three branches, tried in
    // order.
    do {
      Branch b;
      b.when = expression();
      expect_word("then");
      b.body = statements_until({"elseif", "else", "end"});
      s->branches.push_back(std::move(b));
    } while (word("elseif"));
    if (word("else")) s->branches.push_back({nullptr, statements_until({"end"})});
    expect_word("end");
    expect_word("if");
    return s;
  }
  if (w == "case") {
    ++i_;
    auto s = make_stmt(S::Case, at);
    // With "CASE x WHEN 1" the operand x goes into value, and each branch holds something to
    // compare with it. With "CASE WHEN x = 1" value stays null and each branch holds a full
    // condition.
    if (!cur().is("when")) s->value = expression();
    while (word("when")) {
      Branch b;
      b.when = expression();
      expect_word("then");
      b.body = statements_until({"when", "else", "end"});
      s->branches.push_back(std::move(b));
    }
    if (s->branches.empty()) fail();
    if (word("else")) s->branches.push_back({nullptr, statements_until({"end"})});
    expect_word("end");
    expect_word("case");
    return s;
  }
  if (w == "while") {
    ++i_;
    auto s = make_stmt(S::While, at);
    s->label = label;
    s->value = expression();
    expect_word("do");
    s->body = statements_until({"end"});
    ++i_;
    expect_word("while");
    end_label(label);
    return s;
  }
  if (w == "repeat") {
    ++i_;
    auto s = make_stmt(S::Repeat, at);
    s->label = label;
    s->body = statements_until({"until"});
    ++i_;
    // This is the condition that ends the loop, the reverse of a WHILE, whose value keeps it
    // going.
    s->value = expression();
    expect_word("end");
    expect_word("repeat");
    end_label(label);
    return s;
  }
  if (w == "loop") {
    ++i_;
    auto s = make_stmt(S::Loop, at);
    s->label = label;
    s->body = statements_until({"end"});
    ++i_;
    expect_word("loop");
    end_label(label);
    return s;
  }
  if (w == "leave" || w == "iterate") {
    ++i_;
    auto s = make_stmt(w == "leave" ? S::Leave : S::Iterate, at);
    if (!is_name_token(cur())) fail();
    s->label = cur().text;
    ++i_;
    return s;
  }
  if (w == "open" || w == "close") {
    ++i_;
    auto s = make_stmt(w == "open" ? S::Open : S::Close, at);
    if (!is_name_token(cur())) fail();
    s->names.push_back(cur().text);
    ++i_;
    return s;
  }
  if (w == "fetch") {
    ++i_;
    auto s = make_stmt(S::Fetch, at);
    // FROM is required after NEXT but optional without it, so "FETCH NEXT FROM c", "FETCH FROM c"
    // and "FETCH c" give the same node.
    if (word("next"))
      expect_word("from");
    else
      word("from");
    if (!is_name_token(cur())) fail();
    s->names.push_back(cur().text);
    ++i_;
    expect_word("into");
    do s->targets.push_back(variable());
    while (kind(TokenKind::Comma));
    return s;
  }
  if (w == "select" || w == "with") return select_statement();
  if (w == "insert" || w == "replace") return insert_statement();
  if (w == "update") return update_statement();
  if (w == "delete") return delete_statement();
  if (w == "call") {
    ++i_;
    auto s = make_stmt(S::Call, at);
    s->text = object_name().back();
    // The parentheses are optional; without them args stays empty. The opening one is already
    // consumed when arguments() takes over.
    if (kind(TokenKind::LParen)) s->args = arguments();
    return s;
  }
  if (w == "return") {
    ++i_;
    auto s = make_stmt(S::Return, at);
    s->value = expression();
    return s;
  }
  if (w == "signal" || w == "resignal") return signal_statement(w == "resignal");
  if (w == "create" && ahead(1).is("temporary")) return create_temporary();
  // DROP is taken here only for a table. DROP PREPARE is matched further down, and other kinds of
  // DROP reach the final fail().
  if (w == "drop" && (ahead(1).is("table") || (ahead(1).is("temporary") && ahead(2).is("table")))) {
    ++i_;
    auto s = make_stmt(S::DropTable, at);
    // flag records TEMPORARY and flag2 records IF EXISTS.
    s->flag = word("temporary");
    expect_word("table");
    if (cur().is("if") && ahead(1).is("exists")) i_ += 2, s->flag2 = true;
    s->table = object_name();
    if (cur().kind == TokenKind::Comma) fail();  // several tables
    return s;
  }
  if (w == "prepare") {
    ++i_;
    auto s = make_stmt(S::Prepare, at);
    if (!is_name_token(cur())) fail();
    s->names.push_back(cur().text);
    ++i_;
    expect_word("from");
    s->value = expression();
    return s;
  }
  if (w == "execute") {
    ++i_;
    auto s = make_stmt(S::Execute, at);
    if (!is_name_token(cur())) fail();
    s->names.push_back(cur().text);
    ++i_;
    if (word("using")) do
        s->args.push_back(variable());
      while (kind(TokenKind::Comma));
    return s;
  }
  if ((w == "deallocate" || w == "drop") && ahead(1).is("prepare")) {
    i_ += 2;
    auto s = make_stmt(S::Deallocate, at);
    if (!is_name_token(cur())) fail();
    s->names.push_back(cur().text);
    ++i_;
    return s;
  }
  if ((w == "start" && ahead(1).is("transaction")) || w == "commit" || w == "rollback" ||
      (w == "begin" && ahead(1).is("work"))) {
    auto s = make_stmt(S::Transaction, at);
    // BEGIN WORK and START TRANSACTION share one text, so a consumer sees just "start
    // transaction", "commit" or "rollback".
    s->text = w == "start" || w == "begin" ? "start transaction" : w;
    i_ += w == "start" || w == "begin" ? 2 : 1;
    // Accepts COMMIT WORK and ROLLBACK WORK. Further options, such as a savepoint name, stay
    // unread and fail at the semicolon check.
    word("work");
    return s;
  }
  fail();
}

// Handles the four DECLARE forms: handler, condition, cursor and variables. A handler is known by
// its first word, conditions and cursors by the word after the name, and whatever is left is a
// variable list.
StmtPtr Parser::declare(std::size_t at) {
  ++i_;
  if (cur().is("continue") || cur().is("exit") || cur().is("undo")) {
    auto s = make_stmt(S::DeclareHandler, at);
    // True means EXIT and false CONTINUE, since UNDO is refused on the next line.
    s->flag = !cur().is("continue");
    if (cur().is("undo")) fail();
    ++i_;
    expect_word("handler");
    expect_word("for");
    do {
      // Conditions are stored as normalised text: "not found", "sqlexception", "sqlstate '23000'",
      // an error number, or a condition's name in lower case. The SQLSTATE literal is unquoted and
      // quoted again so that it has one spelling however it was written.
      if (word("not")) {
        expect_word("found");
        s->conditions.push_back("not found");
      } else if (word("sqlexception") || word("sqlwarning")) {
        s->conditions.push_back(tokens_[i_ - 1].lower);
      } else if (word("sqlstate")) {
        word("value");
        if (cur().kind != TokenKind::String) fail();
        s->conditions.push_back("sqlstate '" + literal_value(cur().text) + "'");
        ++i_;
      } else if (cur().kind == TokenKind::Number || is_name_token(cur())) {
        s->conditions.push_back(sql_text::ascii_lower(cur().text));
        ++i_;
      } else {
        fail();
      }
    } while (kind(TokenKind::Comma));
    // The handler's action is one statement, often a block. Its semicolon is also the one that
    // ends the DECLARE, and the enclosing list consumes it.
    s->body.push_back(statement());
    return s;
  }
  if (!is_name_token(cur())) fail();
  if (ahead(1).is("condition")) {
    auto s = make_stmt(S::DeclareCondition, at);
    s->names.push_back(cur().text);
    i_ += 2;
    expect_word("for");
    if (word("sqlstate")) {
      word("value");
      if (cur().kind != TokenKind::String) fail();
      s->sqlstate = "sqlstate '" + literal_value(cur().text) + "'";
    } else if (cur().kind == TokenKind::Number) {
      s->sqlstate = cur().text;
    } else {
      fail();
    }
    // Steps over the string or number that either branch above has read but not consumed.
    ++i_;
    return s;
  }
  if (ahead(1).is("cursor")) {
    auto s = make_stmt(S::DeclareCursor, at);
    s->names.push_back(cur().text);
    i_ += 2;
    expect_word("for");
    s->query = query();
    return s;
  }
  auto s = make_stmt(S::DeclareVar, at);
  // All the names share one type and one default: "DECLARE a, b INT DEFAULT 0" gives names a and
  // b, type "int" and a single value. Without DEFAULT the value stays null.
  do {
    if (!is_name_token(cur())) fail();
    s->names.push_back(cur().text);
    ++i_;
  } while (kind(TokenKind::Comma));
  s->type = type_text();
  if (word("default")) s->value = expression();
  return s;
}

// Reads the left side of an assignment. Variables with @ go through variable(), a scope word gives
// a system variable, and other names become a Column of one or more parts, such as NEW.total.
ExprPtr Parser::assignment_target() {
  if (cur().op("@")) return variable();
  if (cur().is("global") || cur().is("session") || cur().is("local") || cur().is("persist")) {
    // SET SESSION x = ...: a system variable.
    ++i_;
    // "SESSION x" gives "@@x", the same form variable() builds for "@@session.x", so later stages
    // have one spelling to handle.
    auto e = make_expr(Expr::Kind::Variable);
    if (!is_name_token(cur())) fail();
    e->text = "@@" + cur().text;
    ++i_;
    return e;
  }
  if (!is_name_token(cur())) fail();
  auto e = make_expr(Expr::Kind::Column);
  e->parts.push_back(cur().text);
  ++i_;
  while (cur().kind == TokenKind::Dot && is_name_token(ahead(1))) {
    e->parts.push_back(ahead(1).text);
    i_ += 2;
  }
  return e;
}

// Shared by SET, UPDATE, INSERT ... SET and ON DUPLICATE KEY UPDATE. Both "=" and ":=" are
// accepted, and the result holds at least one assignment.
std::vector<Assignment> Parser::assignments() {
  std::vector<Assignment> out;
  do {
    Assignment a;
    a.target = assignment_target();
    if (!op("=") && !op(":=")) fail();
    if (cur().is("default")) fail();  // SET c = DEFAULT
    a.value = expression();
    out.push_back(std::move(a));
  } while (kind(TokenKind::Comma));
  return out;
}

StmtPtr Parser::set_statement() {
  auto s = make_stmt(S::Set, cur().offset);
  ++i_;
  // These forms of SET are not lists of assignments, so they are refused before their first word
  // can be read as a target.
  if (cur().is("names") || cur().is("transaction") || cur().is("character") || cur().is("password")) fail();
  s->assignments = assignments();
  return s;
}

StmtPtr Parser::select_statement() {
  auto s = make_stmt(S::Select, cur().offset);
  // into_ points into this statement only while query() runs. It is cleared afterwards so that a
  // later query, such as a cursor's or an INSERT's, does not see this statement's targets.
  into_ = &s->targets;
  s->query = query();
  into_ = nullptr;
  if (cur().is("for") && ahead(1).is("update")) {
    i_ += 2;  // the lock a statement of one session takes: T-SQL locks what it reads in the transaction
  } else if (cur().is("lock") && ahead(1).is("in")) {
    i_ += 4;  // LOCK IN SHARE MODE
  }
  return s;
}

StmtPtr Parser::insert_statement() {
  auto s = make_stmt(S::Insert, cur().offset);
  // flag tells REPLACE from INSERT, which otherwise share one node and one syntax here; flag2
  // records IGNORE.
  s->flag = cur().is("replace");
  ++i_;
  while (word("low_priority") || word("delayed") || word("high_priority")) {
  }
  s->flag2 = word("ignore");
  word("into");
  s->table = object_name();
  // A parenthesis here opens a column list unless SELECT or WITH comes next, in which case it
  // belongs to the query and is left for query().
  if (cur().kind == TokenKind::LParen && !ahead(1).is("select") && !ahead(1).is("with")) s->columns = column_names();
  if (word("values") || word("value")) {
    do {
      expect(TokenKind::LParen);
      std::vector<ExprPtr> row;
      // "VALUES ()" is valid and adds an empty row.
      if (cur().kind != TokenKind::RParen) do {
          if (cur().is("default")) fail();  // DEFAULT as a value
          row.push_back(expression());
        } while (kind(TokenKind::Comma));
      expect(TokenKind::RParen);
      s->rows.push_back(std::move(row));
    } while (kind(TokenKind::Comma));
  } else if (cur().is("set")) {
    ++i_;
    // The SET form is turned into the VALUES shape: "SET a = 1, b = 2" gives columns a and b and
    // one row of 1 and 2. Consumers then need not know which form was written.
    for (Assignment& a : assignments()) {
      if (a.target->kind != Expr::Kind::Column) fail();
      s->columns.push_back(a.target->parts.back());
      if (s->rows.empty()) s->rows.emplace_back();
      s->rows[0].push_back(a.value);
    }
  } else {
    s->query = query();
  }
  if (cur().is("on") && ahead(1).is("duplicate")) {
    i_ += 2;
    expect_word("key");
    expect_word("update");
    // The INSERT ... SET form stores nothing in assignments, so a non-empty list there means an ON
    // DUPLICATE KEY UPDATE clause.
    s->assignments = assignments();
    if (s->assignments.empty()) fail();
  }
  return s;
}

// UPDATE's and DELETE's single-table tail: [WHERE ...] [ORDER BY ...] [LIMIT n].
void Parser::where_order_limit(Stmt& s) {
  if (word("where")) s.where = expression();
  if (cur().is("order")) {
    ++i_;
    expect_word("by");
    s.order = order_list();
  }
  limit(s.limit);
}

StmtPtr Parser::update_statement() {
  auto s = make_stmt(S::Update, cur().offset);
  ++i_;
  word("low_priority");
  s->flag2 = word("ignore");
  table_references(s->tables);
  expect_word("set");
  s->assignments = assignments();
  where_order_limit(*s);
  return s;
}

// Covers both forms of DELETE. With targets before FROM, delete_targets names the tables that lose
// rows and tables holds the join. In the plain form delete_targets stays empty.
StmtPtr Parser::delete_statement() {
  auto s = make_stmt(S::Delete, cur().offset);
  ++i_;
  while (word("low_priority") || word("quick")) {
  }
  s->flag2 = word("ignore");
  if (!cur().is("from")) {
    // DELETE t1[, t2] FROM ...: the tables rows are deleted from.
    do {
      s->delete_targets.push_back(object_name());
      // MySQL allows "t1.*" as a target; the suffix adds nothing and is dropped.
      if (cur().kind == TokenKind::Dot && ahead(1).op("*")) i_ += 2;
    } while (kind(TokenKind::Comma));
    expect_word("from");
    table_references(s->tables);
  } else {
    ++i_;
    table_references(s->tables);
    if (cur().is("using")) fail();  // DELETE FROM t1 USING ...
  }
  where_order_limit(*s);
  return s;
}

StmtPtr Parser::create_temporary() {
  auto s = make_stmt(S::CreateTemp, cur().offset);
  i_ += 2;
  expect_word("table");
  if (cur().is("if") && ahead(1).is("not") && ahead(2).is("exists")) i_ += 3, s->flag = true;
  s->table = object_name();
  // "(SELECT ..." is not a column list, so it is left for the query branch at the end.
  if (cur().kind == TokenKind::LParen && !ahead(1).is("select")) {
    ++i_;
    do {
      if (cur().is("primary")) {
        ++i_;
        expect_word("key");
        const std::vector<std::string> key = column_names();
        // A separate PRIMARY KEY (a) clause is folded into the definition of column a, found among
        // the columns read so far without regard to case.
        for (const std::string& k : key)
          for (ColumnDef& c : s->column_defs)
            if (sql_text::ascii_lower(c.name) == sql_text::ascii_lower(k)) c.primary = true;
        if (key.size() > 1) fail();  // a compound key: the writer states keys per column
        // In a do-while, continue goes to the loop's condition, so the comma after the key clause
        // is still consumed.
        continue;
      }
      if (cur().is("key") || cur().is("index") || cur().is("unique") || cur().is("constraint") || cur().is("foreign") ||
          cur().is("fulltext"))
        fail();
      ColumnDef c;
      if (!is_name_token(cur())) fail();
      c.name = cur().text;
      ++i_;
      c.type = type_text();
      // Column attributes may come in any order. A plain NULL and a COMMENT are accepted but leave
      // no trace in the definition.
      for (;;) {
        if (cur().is("not") && ahead(1).is("null")) {
          i_ += 2;
          c.not_null = true;
        } else if (word("null")) {
        } else if (word("default")) {
          // Reads a single operand, not a full expression, so that in "DEFAULT 0 NOT NULL" the NOT
          // NULL is left for this loop.
          c.default_value = primary();
        } else if (cur().is("primary") && ahead(1).is("key")) {
          i_ += 2;
          c.primary = c.not_null = true;
        } else if (word("comment")) {
          expect(TokenKind::String);
        } else {
          break;
        }
      }
      s->column_defs.push_back(std::move(c));
    } while (kind(TokenKind::Comma));
    expect(TokenKind::RParen);
  }
  // Table options (ENGINE=MEMORY ...) have no counterpart worth keeping for a #table.
  while (cur().is("engine") || cur().is("charset") || cur().is("collate") || cur().is("default") ||
         (cur().is("character") && ahead(1).is("set"))) {
    if (word("character"))
      ++i_;
    else if (word("default"))
      continue;
    else
      ++i_;
    // The equals sign is optional, and each option's value is taken to be one token. In "DEFAULT
    // CHARSET=utf8" DEFAULT is skipped on its own pass of the loop.
    op("=");
    ++i_;
  }
  word("as");
  if (cur().is("select") || cur().is("with") || cur().kind == TokenKind::LParen) {
    if (!s->column_defs.empty()) fail();  // columns and a select: MySQL's merged definition
    s->query = query();
  } else if (s->column_defs.empty()) {
    // A table needs either columns or a query, so a form such as CREATE TEMPORARY TABLE t LIKE u
    // is refused.
    fail();
  }
  return s;
}

// Reads SIGNAL and RESIGNAL. The condition is a SQLSTATE literal kept in sqlstate, or a declared
// name kept in names. Only RESIGNAL may leave both empty.
StmtPtr Parser::signal_statement(bool resignal) {
  auto s = make_stmt(resignal ? S::Resignal : S::Signal, cur().offset);
  ++i_;
  if (word("sqlstate")) {
    word("value");
    if (cur().kind != TokenKind::String) fail();
    s->sqlstate = "sqlstate '" + literal_value(cur().text) + "'";
    // SET is excluded so that "RESIGNAL SET message_text = ..." is not read as naming a condition
    // called set.
    ++i_;
  } else if (is_name_token(cur()) && !cur().is("set")) {
    s->names.push_back(cur().text);
    ++i_;
  } else if (!resignal) {
    fail();
  }
  if (word("set")) {
    do {
      Assignment a;
      if (!is_name_token(cur())) fail();
      a.target = make_expr(Expr::Kind::Column);
      // Item names such as MESSAGE_TEXT are stored in lower case, so they can be compared
      // directly.
      a.target->parts.push_back(cur().lower);
      ++i_;
      if (!op("=")) fail();
      a.value = expression();
      s->assignments.push_back(std::move(a));
    } while (kind(TokenKind::Comma));
  }
  return s;
}

// Each call builds its own Parser, so the position, nesting depth and routine mode of one routine
// do not carry over to the next.
Routine parse_create_routine(const std::vector<Token>& tokens) { return Parser(tokens).routine_statement(); }

}  // namespace tabulon::sql
