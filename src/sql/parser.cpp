/*
 * Reads the tokens of a CREATE VIEW into a syntax tree by recursive descent: a method looks at the
 * token at i_, moves past what it accepts, and calls fail() where nothing fits. Control runs from
 * view_statement to query, then to select_core and table_references, and returns to query for CTE
 * bodies, parenthesised members and derived tables. Shared state links the methods: scopes_ holds
 * the select items that GROUP BY and HAVING may name, left_alias_ and right_alias_ the last two
 * tables for USING, and into_ collects the variables of SELECT ... INTO.
 */
#include "sql/parser.h"

#include <algorithm>
#include <set>
#include <string>

#include "sql/parser_state.h"
#include "sql/sql_text.h"

namespace tabulon::sql {

// Unquoted words that cannot be an alias written without AS. In "from t where x" the table must
// not take "where" as its alias, so a word that can follow a table or a select item belongs in
// this list. A quoted name has another token kind and can still be an alias.
bool clause_word(const Token& t) {
  static const std::set<std::string, std::less<>> kWords = {
      "from",    "where",     "group",     "having",  "order", "limit", "union", "intersect", "except",
      "join",    "inner",     "cross",     "left",    "right", "full",  "outer", "natural",   "straight_join",
      "on",      "using",     "with",      "window",  "for",   "lock",  "into",  "as",        "use",
      "force",   "ignore",    "and",       "or",      "xor",   "not",   "is",    "like",      "in",
      "between", "regexp",    "rlike",     "when",    "then",  "else",  "end",   "asc",       "desc",
      "offset",  "separator", "escape",    "collate", "div",   "mod",   "over",  "partition", "rows",
      "range",   "sounds",    "returning", "set"};
  return t.kind == TokenKind::Word && kWords.count(t.lower);
}

Parser::Depth::Depth(int& d) : d_(d) {
  if (++d_ > kMaxDepth) throw ParseError{0};
}

// Moves past the token only on a match, so calls can be chained: word("asc") || word("desc") skips
// one optional word at most and leaves the position alone when neither is there. kind() and op()
// work the same way.
bool Parser::word(std::string_view w) {
  if (!cur().is(w)) return false;
  ++i_;
  return true;
}
void Parser::expect_word(std::string_view w) {
  if (!word(w)) fail();
}
bool Parser::kind(TokenKind k) {
  if (cur().kind != k) return false;
  ++i_;
  return true;
}
void Parser::expect(TokenKind k) {
  if (!kind(k)) fail();
}
bool Parser::op(std::string_view o) {
  if (!cur().op(o)) return false;
  ++i_;
  return true;
}

// ---- statement ----

CreateView Parser::view_statement() {
  CreateView view;
  expect_word("create");
  // Algorithm, definer and security clauses: everything up to the word view.
  while (!cur().is("view")) {
    // Without this test a text that lacks the word view would run the loop past the last token.
    if (cur().kind == TokenKind::End) fail();
    ++i_;
  }
  ++i_;
  view.name = object_name().back();  // the view goes into the target's current database
  view.columns = column_names();
  expect_word("as");
  view.query = query();
  if (word("with")) {
    word("cascaded") || word("local");
    expect_word("check");
    expect_word("option");
    view.check_option = true;
  }
  kind(TokenKind::Semicolon);
  if (cur().kind != TokenKind::End) fail();
  return view;
}

std::vector<std::string> Parser::column_names() {
  std::vector<std::string> names;
  if (cur().kind != TokenKind::LParen) return names;
  ++i_;
  do {
    if (!is_name_token(cur())) fail();
    names.push_back(cur().text);
    ++i_;
  } while (kind(TokenKind::Comma));
  expect(TokenKind::RParen);
  return names;
}

std::vector<std::string> Parser::object_name() {
  if (!is_name_token(cur())) fail();
  std::vector<std::string> name{cur().text};
  ++i_;
  if (cur().kind == TokenKind::Dot && is_name_token(ahead(1))) {
    name.push_back(ahead(1).text);
    i_ += 2;
  }
  return name;
}

// ---- queries ----

QueryPtr Parser::query() {
  // ORDER BY and LIMIT are read after the last member and stored on the query, so in "select a
  // union select b order by 1" they apply to the whole union.
  Depth guard(depth_);
  auto q = std::make_shared<Query>();
  if (cur().is("with")) {
    ++i_;
    word("recursive");
    q->with = true;
    do {
      if (!is_name_token(cur())) fail();
      Cte cte;
      cte.name = cur().text;
      ++i_;
      cte.columns = column_names();
      expect_word("as");
      expect(TokenKind::LParen);
      cte.body = query();
      expect(TokenKind::RParen);
      q->ctes.push_back(std::move(cte));
    } while (kind(TokenKind::Comma));
  }
  for (;;) {
    Member m;
    if (!q->members.empty()) {
      // From the second member on, the loop comes round only when the current token is a set
      // operator. UNION and UNION DISTINCT both give "union"; UNION ALL gives "union all".
      m.op = cur().lower;
      ++i_;
      if (word("all"))
        m.op += " all";
      else
        word("distinct");
    }
    if (cur().kind == TokenKind::LParen) {
      ++i_;
      m.query = query();
      expect(TokenKind::RParen);
    } else {
      m.core = std::make_shared<SelectCore>();
      scopes_.push_back({m.core.get(), {}, false});
      select_core(*m.core);
    }
    const bool more = cur().is("union") || cur().is("intersect") || cur().is("except");
    // A select among others has its scope to itself; a lone one keeps it over ORDER BY.
    if (m.core && (more || !q->members.empty())) scopes_.pop_back();
    q->members.push_back(std::move(m));
    if (!more) break;
  }
  if (cur().is("order")) {
    ++i_;
    expect_word("by");
    q->order_by = order_list();
  }
  limit(q->limit);
  // Balances the scope that a lone select left in place. single() must hold exactly in that case:
  // popping after a parenthesised member or a union would remove the enclosing query's scope.
  if (q->single()) scopes_.pop_back();
  if (into_ && cur().is("into")) {  // MySQL 8: SELECT ... FROM ... INTO vars
    ++i_;
    do into_->push_back(variable());
    while (kind(TokenKind::Comma));
    into_ = nullptr;
  }
  return q;
}

void Parser::limit(Limit& l) {
  if (!word("limit")) return;
  l.present = true;
  auto number = [&] {
    // A routine may limit by its variables, which its writer resolves.
    if (in_routine_ && is_name_token(cur()) && !clause_word(cur())) {
      std::string name = cur().text;
      ++i_;
      return name;
    }
    if (cur().kind != TokenKind::Number) fail();
    std::string n = cur().text;
    ++i_;
    return n;
  };
  // MySQL's two spellings put the numbers in opposite order: "limit 5, 10" and "limit 10 offset 5"
  // both give offset 5 and count 10.
  std::string first = number();
  if (kind(TokenKind::Comma)) {
    l.offset = first;
    l.count = number();
  } else if (word("offset")) {
    l.count = first;
    l.offset = number();
  } else {
    l.count = first;
  }
}

std::vector<OrderItem> Parser::order_list() {
  std::vector<OrderItem> items;
  do {
    OrderItem item{expression(), ""};
    if (word("desc"))
      item.direction = " desc";
    else if (word("asc"))
      item.direction = " asc";
    items.push_back(std::move(item));
  } while (kind(TokenKind::Comma));
  return items;
}

void Parser::select_core(SelectCore& core) {
  expect_word("select");
  for (;;) {
    if (word("distinct") || word("distinctrow"))
      core.distinct = true;
    else if (word("all") || word("high_priority") || word("straight_join") || word("sql_small_result") ||
             word("sql_big_result") || word("sql_buffer_result") || word("sql_no_cache") || word("sql_cache") ||
             word("sql_calc_found_rows"))
      continue;
    else
      break;
  }
  do {
    SelectItem item;
    if (cur().op("*")) {
      ++i_;
      item.star = true;
    } else if (is_name_token(cur()) && ahead(1).kind == TokenKind::Dot && ahead(2).op("*")) {
      item.star = true;
      item.star_table = cur().text;
      i_ += 3;
    } else {
      item.expr = expression();
      if (word("as") || (is_name_token(cur()) && !clause_word(cur())) || cur().kind == TokenKind::String)
        item.alias = alias_name();
      // Holds the positions in core.items of the items that have an expression. Stars are left out
      // because select_alias dereferences the expression of each entry. Subqueries inside the
      // expression have popped their own scopes by now, so scope() is this select's again.
      scope().items.push_back(static_cast<int>(core.items.size()));
    }
    core.items.push_back(std::move(item));
  } while (kind(TokenKind::Comma));

  if (into_ && cur().is("into")) {
    ++i_;
    do into_->push_back(variable());
    while (kind(TokenKind::Comma));
    into_ = nullptr;
  }
  // FROM DUAL is consumed and leaves the list empty, as T-SQL can select without a FROM clause.
  if (word("from") && !word("dual")) table_references(core.from);
  if (word("where")) core.where = expression();
  if (cur().is("group")) {
    ++i_;
    expect_word("by");
    core.grouped = true;
    do {
      core.group_by.push_back(group_item());
      word("asc") || word("desc");
    } while (kind(TokenKind::Comma));
    // WITH is taken only together with ROLLUP: after the last GROUP BY of a view it can also begin
    // WITH CHECK OPTION, which view_statement reads.
    if (cur().is("with") && ahead(1).is("rollup")) {
      i_ += 2;
      core.rollup = true;
    }
  }
  if (word("having")) {
    // While this is set, word_primary looks up a bare name among the select aliases. The flag
    // belongs to this scope alone, so a select nested in HAVING starts with its own flag off.
    scope().in_having = true;
    core.having = expression();
    scope().in_having = false;
  }
  if (cur().is("window")) fail();  // a WINDOW clause
}

std::string Parser::alias_name() {
  const Token& t = cur();
  if (t.kind == TokenKind::String) {
    ++i_;
    return literal_value(t.text);
  }
  if (!is_name_token(t)) fail();
  ++i_;
  return t.text;
}

namespace {

bool small_number(const std::string& digits, std::size_t& n) {
  if (digits.empty() || digits.size() > 6 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  n = std::stoul(digits);
  return true;
}

}  // namespace

// Index into core->items of the first item with this alias, or -1. The name must already be in
// lower case. An alias that only repeats its column's name does not count: for "select t.x as x",
// x stays a plain column, while for "select a + b as total", total gives the index.
int Parser::select_alias(const std::string& lower_name) const {
  const Scope& s = scopes_.back();
  for (int index : s.items) {
    const SelectItem& item = s.core->items[index];
    const auto column = column_of(*item.expr);
    if (sql_text::ascii_lower(item.alias) == lower_name && !(column && column->second == lower_name)) return index;
  }
  return -1;
}

// Returns either an expression with index -1, or a null expression with the index of the select
// item that is meant.
GroupItem Parser::group_item() {
  Scope& s = scope();
  // A position or a select alias: T-SQL groups only by expressions.
  std::size_t n = 0;
  // A number is a position only when it stands alone: in "select a, b ... group by 2" the check
  // passes and items[1] leads to b, whereas "2 + a", or a number outside 1 to the item count, is
  // read as an expression.
  if (cur().kind == TokenKind::Number && small_number(cur().text, n) && n >= 1 && n <= s.items.size() &&
      (ahead(1).kind == TokenKind::Comma || clause_word(ahead(1)) || ahead(1).kind == TokenKind::End ||
       ahead(1).kind == TokenKind::RParen)) {
    ++i_;
    return {nullptr, s.items[n - 1]};
  }
  if (is_name_token(cur()) && ahead(1).kind != TokenKind::Dot && ahead(1).kind != TokenKind::LParen) {
    const int index = select_alias(sql_text::ascii_lower(cur().text));
    if (index >= 0) {
      ++i_;
      return {nullptr, index};
    }
  }
  return {expression(), -1};
}

// ---- FROM ----

void Parser::table_references(std::vector<JoinExpr>& from) {
  do from.push_back(join_expression());
  while (kind(TokenKind::Comma));
}

JoinExpr Parser::join_expression() {
  JoinExpr out;
  out.first = table_primary();
  for (;;) {
    Join j;
    if (cur().is("join") || (cur().is("inner") && ahead(1).is("join"))) {
      word("inner");
      ++i_;
      j.kind = "join";
    } else if (cur().is("cross") && ahead(1).is("join")) {
      i_ += 2;
      j.kind = "cross join";
    } else if (word("straight_join")) {
      j.kind = "join";
    } else if (cur().is("left") || cur().is("right")) {
      j.kind = cur().lower;
      ++i_;
      word("outer");
      expect_word("join");
      j.kind += " join";
    } else if (cur().is("natural")) {
      fail();  // a NATURAL JOIN
    } else {
      break;
    }
    j.right = table_primary();
    bool condition = false;
    if (word("on")) {
      j.on = expression();
      condition = true;
    } else if (word("using")) {
      expect(TokenKind::LParen);
      // USING needs both sides by name. For "a join b using (id)", reading a and then b leaves
      // left_alias_ as a and right_alias_ as b. A derived table without an alias leaves an empty
      // name, which the test below rejects.
      j.using_left = left_alias_;
      j.using_right = right_alias_;
      do {
        if (!is_name_token(cur()) || j.using_left.empty() || j.using_right.empty()) fail();
        j.using_.push_back(cur().text);
        ++i_;
      } while (kind(TokenKind::Comma));
      expect(TokenKind::RParen);
      condition = true;
    }
    if (!condition && !j.bare()) fail();
    out.joins.push_back(std::move(j));
  }
  return out;
}

TablePtr Parser::table_primary() {
  Depth guard(depth_);
  auto t = std::make_shared<TableRef>();
  if (cur().kind == TokenKind::LParen) {
    ++i_;
    if (cur().is("select") || cur().is("with") || cur().kind == TokenKind::LParen) {
      const std::size_t at = i_;
      bool derived = cur().is("select") || cur().is("with");
      // Two opening parentheses can begin either a query or a join group, so the first token after
      // all of them decides. The token list ends with End, which stops the scan.
      if (!derived) {
        // ((select ...)) or ((a join b) ...): look past the parentheses.
        std::size_t k = i_;
        while (tokens_[k].kind == TokenKind::LParen) ++k;
        derived = tokens_[k].is("select") || tokens_[k].is("with");
      }
      if (derived) {
        t->kind = TableRef::Kind::Derived;
        t->query = query();
        expect(TokenKind::RParen);
        if (word("as") || (is_name_token(cur()) && !clause_word(cur()))) t->alias = alias_name();
        shift_alias(t->alias);
        return t;
      }
      i_ = at;
    }
    t->kind = TableRef::Kind::Group;
    t->group.push_back(join_expression());
    while (kind(TokenKind::Comma)) t->group.push_back(join_expression());
    expect(TokenKind::RParen);
    return t;
  }
  t->name = object_name();
  if (word("as") || (is_name_token(cur()) && !clause_word(cur()))) t->alias = alias_name();
  // Index hints have no counterpart worth keeping.
  while ((cur().is("use") || cur().is("force") || cur().is("ignore")) && (ahead(1).is("index") || ahead(1).is("key"))) {
    i_ += 2;
    if (word("for")) {
      if (!word("join")) {
        word("order") || word("group");
        word("by");
      }
    }
    expect(TokenKind::LParen);
    for (int depth = 1; depth > 0; ++i_) {
      if (cur().kind == TokenKind::End) fail();
      if (cur().kind == TokenKind::LParen) ++depth;
      if (cur().kind == TokenKind::RParen) --depth;
    }
  }
  shift_alias(t->alias.empty() ? t->name.back() : t->alias);
  return t;
}

// Called for each named or derived table in reading order, so the pair holds the last two tables
// read. A parenthesised join group adds no entry of its own.
void Parser::shift_alias(const std::string& alias) {
  left_alias_ = right_alias_;
  right_alias_ = alias;
}

CreateView parse_create_view(const std::vector<Token>& tokens) { return Parser(tokens).view_statement(); }

}  // namespace tabulon::sql
