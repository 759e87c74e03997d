// The parser's expressions, one function per precedence level of MySQL's, loosest first.

#include <string>

#include "sql/function_table.h"
#include "sql/parser_state.h"
#include "sql/sql_text.h"

namespace tabulon::sql {

namespace {

using K = Expr::Kind;

ExprPtr node(K kind, std::vector<ExprPtr> args = {}) {
  ExprPtr e = make_expr(kind);
  e->args = std::move(args);
  return e;
}

// Operators of one precedence level read left to right: one node for the whole run, so a
// long list of ANDs or +s is no deep tree.
void extend(ExprPtr& chain, const ExprPtr& left, std::string op, ExprPtr right) {
  // The first operator starts the chain with the left operand, so args is one longer than ops and
  // ops[i] stands between args[i] and args[i + 1]: a + b - c gives ops {+, -} and args {a, b, c}.
  if (!chain) chain = node(K::Chain, {left});
  chain->ops.push_back(std::move(op));
  chain->args.push_back(std::move(right));
}

// The text a number-valued start of SUBSTRING is written as, which the writer reads as a number.
std::optional<std::string> number_text(const Expr& e) {
  // Follows wrappers down to a literal and gives nothing for any other expression. A sign is a
  // Unary node, so -3 gives nothing.
  switch (e.kind) {
    case K::Number:
      return e.text;
    case K::Bool:
      return std::string(e.text == "true" ? "1" : "0");
    case K::Paren:
      if (auto inner = number_text(*e.args[0])) return "(" + *inner + ")";
      return std::nullopt;
    case K::Collate:
      if (e.text.ends_with("_bin") || e.text == "binary") return std::nullopt;
      return number_text(*e.args[0]);
    case K::ItemRef:
      return number_text(*e.target);
    default:
      return std::nullopt;
  }
}

}  // namespace

ExprPtr Parser::expression() {
  Depth guard(depth_);
  ExprPtr left = and_expression();
  ExprPtr chain;
  for (;;) {
    // MySQL's default mode reads || as OR, not as string concatenation.
    if (word("or") || op("||"))
      extend(chain, left, "or", and_expression());
    else if (word("xor"))
      extend(chain, left, "xor", and_expression());
    else
      break;
  }
  // Without an operator of this level the operand is passed up unchanged, so a lone column comes
  // back through the levels as a single Column node.
  return chain ? chain : left;
}

ExprPtr Parser::and_expression() {
  ExprPtr left = not_expression();
  ExprPtr chain;
  while (word("and") || op("&&")) extend(chain, left, "and", not_expression());
  return chain ? chain : left;
}

ExprPtr Parser::not_expression() {
  // NOT EXISTS is left for word_primary, which makes it one Exists node. Elsewhere NOT takes a
  // whole comparison: "not a = b" negates a = b, whereas "!a = b" compares !a with b, because ! is
  // read in unary().
  if (cur().is("not") && !ahead(1).is("exists")) {
    ++i_;
    return node(K::Not, {not_expression()});
  }
  return comparison();
}

ExprPtr Parser::comparison() {
  // Comparisons nest to the left: a = b = c becomes (a = b) = c, each round wrapping what was read
  // so far.
  ExprPtr left = bit_or();
  for (;;) {
    const Token& t = cur();
    if (t.op("=") || t.op("<>") || t.op("!=") || t.op("<") || t.op(">") || t.op("<=") || t.op(">=")) {
      std::string o = t.text == "!=" ? "<>" : t.text;
      ++i_;
      // The quantifier becomes part of the operator's text, as in "= any", and the subquery after
      // it is read as the right operand.
      if (cur().is("any") || cur().is("all") || cur().is("some")) {
        o += " " + cur().lower;
        ++i_;
      }
      ExprPtr e = node(K::Compare, {left, bit_or()});
      e->text = std::move(o);
      left = e;
    } else if (t.op("<=>")) {
      ++i_;
      left = node(K::NullSafe, {left, bit_or()});
    } else if (t.is("is")) {
      ++i_;
      const bool negated = word("not");
      if (word("null")) {
        left = node(K::IsNull, {left});
      } else if (word("true") || word("false") || word("unknown")) {
        left = node(K::IsTruth, {left});
        // word() has already moved on, so the word that matched is one token back.
        left->text = tokens_[i_ - 1].lower;
      } else {
        fail();
      }
      left->flag = negated;
    } else if (t.is("not") && (ahead(1).is("like") || ahead(1).is("in") || ahead(1).is("between") ||
                               ahead(1).is("regexp") || ahead(1).is("rlike"))) {
      ++i_;
      left = negatable(left, true);
    } else if (t.is("like") || t.is("in") || t.is("between") || t.is("regexp") || t.is("rlike")) {
      left = negatable(left, false);
    } else if (t.is("sounds") && ahead(1).is("like")) {
      i_ += 2;
      left = node(K::SoundsLike, {left, bit_or()});
    } else if (t.is("member") || t.op("->") || t.op("->>")) {
      fail();  // JSON operators
    } else {
      return left;
    }
  }
}

// The caller has checked that the current token, after any NOT, is one of the five operators, so
// the last branch moves past it without a test. args[0] is the left operand in each form.
ExprPtr Parser::negatable(ExprPtr left, bool negated) {
  ExprPtr e;
  if (word("like")) {
    e = node(K::Like, {left, bit_or()});
    if (word("escape")) e->args.push_back(primary());
  } else if (word("in")) {
    e = node(K::In, {left});
    expect(TokenKind::LParen);
    if (cur().is("select") || cur().is("with")) {
      // A subquery goes into query and leaves args with the left operand alone; the values of a
      // list follow that operand in args.
      e->query = query();
    } else {
      do e->args.push_back(expression());
      while (kind(TokenKind::Comma));
    }
    expect(TokenKind::RParen);
  } else if (word("between")) {
    // The bounds are read by bit_or, which leaves AND alone. In "x between 1 and 2 and y" the
    // first AND separates the bounds and the second goes back to and_expression.
    e = node(K::Between, {left, bit_or()});
    expect_word("and");
    e->args.push_back(bit_or());
  } else {
    ++i_;  // regexp, rlike
    e = node(K::Regexp, {left, bit_or()});
  }
  e->flag = negated;
  return e;
}

ExprPtr Parser::bit_or() {
  ExprPtr left = bit_and();
  ExprPtr chain;
  while (op("|")) extend(chain, left, "|", bit_and());
  return chain ? chain : left;
}

ExprPtr Parser::bit_and() {
  ExprPtr left = shift();
  ExprPtr chain;
  while (op("&")) extend(chain, left, "&", shift());
  return chain ? chain : left;
}

ExprPtr Parser::shift() {
  ExprPtr left = additive();
  ExprPtr chain;
  while (cur().op("<<") || cur().op(">>")) {
    std::string o = cur().text;
    ++i_;
    extend(chain, left, std::move(o), additive());
  }
  return chain ? chain : left;
}

ExprPtr Parser::additive() {
  ExprPtr left = multiplicative();
  ExprPtr chain;
  while (cur().op("+") || cur().op("-")) {
    std::string o = cur().text;
    ++i_;
    extend(chain, left, std::move(o), multiplicative());
  }
  return chain ? chain : left;
}

ExprPtr Parser::multiplicative() {
  ExprPtr left = bit_xor();
  ExprPtr chain;
  for (;;) {
    std::string o;
    // MOD between two operands means the same as %; at the start of an operand, mod(a, b) is read
    // as a function. DIV keeps its own name because it is integer division, unlike /.
    if (cur().op("*") || cur().op("/"))
      o = cur().text;
    else if (cur().is("div"))
      o = "div";
    else if (cur().op("%") || cur().is("mod"))
      o = "%";
    else
      break;
    ++i_;
    extend(chain, left, std::move(o), bit_xor());
  }
  return chain ? chain : left;
}

// MySQL binds ^ tighter than *, so a * b ^ c is a * (b ^ c), and the tree has to record that
// grouping because T-SQL ranks ^ with + and -.
ExprPtr Parser::bit_xor() {
  ExprPtr left = unary();
  ExprPtr chain;
  while (op("^")) extend(chain, left, "^", unary());
  return chain ? chain : left;
}

ExprPtr Parser::unary() {
  Depth guard(depth_);
  for (const char* o : {"-", "~", "!"}) {
    if (cur().op(o)) {
      ++i_;
      ExprPtr e = node(K::Unary, {unary()});
      e->text = o;
      return e;
    }
  }
  if (cur().op("+")) {
    ++i_;
    return unary();
  }
  if (cur().is("binary") && ahead(1).kind != TokenKind::LParen) {
    ++i_;
    ExprPtr e = node(K::Unary, {unary()});
    e->text = "binary";
    return e;
  }
  ExprPtr p = primary();
  // MySQL's c->'path' and c->>'path': JSON_EXTRACT, and JSON_UNQUOTE of it.
  while ((cur().op("->") || cur().op("->>")) && p->kind == K::Column && ahead(1).kind == TokenKind::String) {
    const bool unquote = cur().op("->>");
    ++i_;
    ExprPtr path = node(K::String);
    path->token = cur();
    ++i_;
    // c->'$.a' becomes json_extract(c, '$.a') and c->>'$.a' becomes json_unquote(json_extract(c,
    // '$.a')), so the operators need no node kind of their own. p is then a Call, which ends the
    // loop.
    ExprPtr extract = node(K::Call, {p, path});
    extract->text = "json_extract";
    p = extract;
    if (unquote) {
      p = node(K::Call, {extract});
      p->text = "json_unquote";
    }
  }
  // COLLATE binds tighter than the signs and operators: "a = b collate x" applies to b alone. The
  // name is put in lower case because number_text compares it with "_bin" and "binary".
  while (word("collate")) {
    if (!is_name_token(cur())) fail();
    ExprPtr e = node(K::Collate, {p});
    e->text = sql_text::ascii_lower(cur().text);
    ++i_;
    p = e;
  }
  return p;
}

ExprPtr Parser::primary() {
  const Token& t = cur();
  ExprPtr e;
  switch (t.kind) {
    case TokenKind::String:
      e = node(K::String);
      e->token = t;
      break;
    case TokenKind::Number:
      e = node(K::Number);
      break;
    case TokenKind::Hex:
      e = node(K::Hex);
      break;
    case TokenKind::Bits:
      e = node(K::Bits);
      break;
    case TokenKind::LParen: {
      ++i_;
      if (cur().is("select") || cur().is("with")) {
        e = node(K::Subquery);
        e->query = query();
        expect(TokenKind::RParen);
        return e;
      }
      e = node(K::Paren, {expression()});
      if (cur().kind == TokenKind::Comma) fail();  // a row constructor: (a, b) = (c, d) has no T-SQL form
      expect(TokenKind::RParen);
      return e;
    }
    case TokenKind::Name:
    case TokenKind::Word:
      return word_primary();
    case TokenKind::Operator:
      if (t.op("@")) return variable();
      fail();
    default:
      fail();
  }
  e->text = t.text;
  ++i_;
  return e;
}

ExprPtr Parser::word_primary() {
  const Token t = cur();
  // Keywords are looked for in unquoted words only, so a quoted name such as null or date stays a
  // name.
  if (t.kind == TokenKind::Word) {
    const std::string& w = t.lower;
    if (w == "null" || w == "true" || w == "false") {
      ++i_;
      ExprPtr e = node(w == "null" ? K::Null : K::Bool);
      e->text = w;
      return e;
    }
    if (w == "case") return case_expression();
    if (w == "exists" || (w == "not" && ahead(1).is("exists"))) {
      ExprPtr e = node(K::Exists);
      e->flag = w == "not";
      i_ += e->flag ? 2 : 1;
      expect(TokenKind::LParen);
      e->query = query();
      expect(TokenKind::RParen);
      return e;
    }
    if (w == "interval" && ahead(1).kind != TokenKind::LParen) {
      ++i_;
      // In "interval 3 day" bit_or reads 3 and stops at day, since a unit is no operator.
      ExprPtr e = node(K::Interval, {bit_or()});
      if (!is_name_token(cur())) fail();
      e->unit = sql_text::ascii_lower(cur().text);
      e->text = cur().lower;
      ++i_;
      return e;
    }
    // Only a string after the word makes a literal; otherwise date is a column or, before a
    // parenthesis, a function.
    if ((w == "date" || w == "time" || w == "timestamp") && ahead(1).kind == TokenKind::String) {
      ExprPtr e = node(K::TypedLiteral);
      e->text = w;
      e->token = ahead(1);
      i_ += 2;
      return e;
    }
    if (ahead(1).kind != TokenKind::LParen &&
        (w == "current_timestamp" || w == "localtime" || w == "localtimestamp" || w == "current_date" ||
         w == "current_time" || w == "utc_timestamp" || w == "current_user")) {
      // The same as the function called without arguments.
      ++i_;
      ExprPtr e = node(K::Call);
      e->text = w;
      return e;
    }
  }
  // A name, possibly qualified, or a function.
  std::vector<std::string> parts{t.text};
  const bool quoted = t.kind == TokenKind::Name;
  ++i_;
  while (cur().kind == TokenKind::Dot && is_name_token(ahead(1))) {
    parts.push_back(ahead(1).text);
    i_ += 2;
  }
  if (cur().kind == TokenKind::LParen) {
    if (parts.size() == 1 && !quoted) return function(sql_text::ascii_lower(parts[0]));
    // A stored function: SQL Server calls it by its schema.
    ++i_;
    ExprPtr e = node(K::StoredCall);
    e->text = parts.back();
    e->parts = parts;
    if (cur().kind != TokenKind::RParen) do
        e->args.push_back(expression());
      while (kind(TokenKind::Comma));
    expect(TokenKind::RParen);
    return e;
  }
  if (parts.size() == 1 && !scopes_.empty() && scope().in_having) {
    // An unqualified name in HAVING is a select alias (MySQL qualifies columns).
    const int index = select_alias(sql_text::ascii_lower(parts[0]));
    // For "select sum(x) as total ... having total > 5" the node points at the select item's
    // sum(x). With no such alias the name stays a column.
    if (index >= 0) {
      ExprPtr e = node(K::ItemRef);
      e->target = scope().core->items[index].expr;
      return e;
    }
  }
  ExprPtr e = node(K::Column);
  e->parts = std::move(parts);
  return e;
}

// args is read by position: the operand if flag is set, then WHEN and THEN in pairs, then the ELSE
// value if flag2 is set. "case a when 1 then 'x' else 'y' end" gives {a, 1, 'x', 'y'} with both
// flags set.
ExprPtr Parser::case_expression() {
  ++i_;
  ExprPtr e = node(K::Case);
  if (!cur().is("when")) {
    e->args.push_back(expression());
    e->flag = true;
  }
  while (word("when")) {
    e->args.push_back(expression());
    expect_word("then");
    e->args.push_back(expression());
  }
  if (word("else")) {
    e->args.push_back(expression());
    e->flag2 = true;
  }
  expect_word("end");
  return e;
}

// Expects the opening parenthesis to be passed already and takes the closing one; f() gives an
// empty list.
std::vector<ExprPtr> Parser::arguments() {
  std::vector<ExprPtr> args;
  if (cur().kind != TokenKind::RParen) do
      args.push_back(expression());
    while (kind(TokenKind::Comma));
  expect(TokenKind::RParen);
  return args;
}

CastType Parser::cast_type() {
  if (!is_name_token(cur())) fail();
  CastType type;
  type.name = cur().lower;
  ++i_;
  // The size is kept as the joined text of its tokens, so decimal(10, 2) gives "10,2"; without
  // parentheses it is empty.
  auto size = [&]() {
    std::string s;
    if (cur().kind == TokenKind::LParen) {
      ++i_;
      while (cur().kind != TokenKind::RParen) {
        if (cur().kind == TokenKind::End) fail();
        s += cur().kind == TokenKind::Comma ? "," : cur().text;
        ++i_;
      }
      ++i_;
    }
    return s;
  };
  const std::string& t = type.name;
  if (t == "signed" || t == "unsigned") {
    word("integer") || word("int");
  } else if (t == "char" || t == "nchar" || t == "varchar" || t == "nvarchar") {
    type.size = size();
    if (word("charset") || (word("character") && word("set"))) ++i_;
    word("binary") || word("ascii") || word("unicode");
  } else if (t == "float") {
    type.size = size();
    if (!type.size.empty()) type.precision = std::stoi(type.size);
  } else if (t != "date" && t != "double" && t != "real" && t != "integer" && t != "int") {
    type.size = size();  // binary, decimal, datetime, time and what has no counterpart
  } else if (t == "double" || t == "real") {
    word("precision");
  }
  return type;
}

// Called with the position on the opening parenthesis and f in lower case. Forms with keywords
// between their arguments must be tried before the general case, since arguments() accepts only
// commas there.
ExprPtr Parser::function(const std::string& f) {
  ++i_;  // (
  ExprPtr e = node(K::Call);
  e->text = f;
  // Forms with their own syntax first.
  if (f == "cast" || f == "convert") {
    ExprPtr x = expression();
    if (f == "convert" && word("using")) {
      ++i_;
      expect(TokenKind::RParen);
      return x;  // T-SQL's text is Unicode already
    }
    if (f == "cast")
      expect_word("as");
    else
      expect(TokenKind::Comma);
    e = node(K::Cast, {x});
    e->type = cast_type();
    expect(TokenKind::RParen);
    return e;
  }
  if (f == "extract" || f == "timestampdiff" || f == "timestampadd") {
    if (!is_name_token(cur())) fail();
    e->kind = f == "extract" ? K::Extract : K::TimestampFn;
    // The unit is a bare word, not an expression, and so is kept out of args: timestampdiff(day,
    // a, b) gives unit day and args {a, b}.
    e->unit = sql_text::ascii_lower(cur().text);
    e->token = cur();
    ++i_;
    if (f == "extract") {
      expect_word("from");
      e->args.push_back(expression());
      expect(TokenKind::RParen);
    } else {
      expect(TokenKind::Comma);
      e->args = arguments();
      if (e->args.size() != 2) fail();
    }
    return e;
  }
  if (f == "position") {
    e->kind = K::Position;
    // bit_or stops before IN, where expression() would take "'b' in s" for a list test and leave
    // no IN to expect.
    e->args.push_back(bit_or());
    expect_word("in");
    e->args.push_back(expression());
    expect(TokenKind::RParen);
    return e;
  }
  if (f == "trim") {
    e->kind = K::Trim;
    e->text = "both";
    if (cur().is("leading") || cur().is("trailing") || cur().is("both")) e->text = cur().lower, ++i_;
    if (!cur().is("from")) {
      e->args.push_back(expression());
      e->flag2 = true;
    }
    // flag2 tells that something stood before FROM, flag that FROM was there. trim(x) gives {x}
    // with flag2 only, trim(leading from x) gives {x} with flag only, and trim('a' from x) gives
    // {'a', x} with both.
    e->flag = word("from");
    if (e->flag) e->args.push_back(expression());
    expect(TokenKind::RParen);
    return e;
  }
  if (f == "substring" || f == "substr" || f == "mid") {
    e->kind = K::Substring;
    // substring(s, 2, 3) and substring(s from 2 for 3) both give {s, 2, 3}; the start is required.
    e->args.push_back(expression());
    if (word("from") || kind(TokenKind::Comma))
      e->args.push_back(expression());
    else
      fail();
    if (word("for") || kind(TokenKind::Comma)) e->args.push_back(expression());
    expect(TokenKind::RParen);
    // The writer reads a numeric start as a number; one out of range ends the translation here.
    if (const auto start = number_text(*e->args[1]); start && !start->starts_with("-")) (void)std::stod(*start);
    return e;
  }
  // Taken before the general aggregates, because aggregate() reads neither ORDER BY nor SEPARATOR.
  if (f == "group_concat") return group_concat();
  if (is_aggregate(f)) return aggregate(f);

  e->args = arguments();
  if (cur().is("over")) e->over = over();
  return e;
}

std::shared_ptr<Window> Parser::over() {
  ++i_;
  if (is_name_token(cur()) && cur().kind != TokenKind::LParen) fail();  // a named window
  expect(TokenKind::LParen);
  auto w = std::make_shared<Window>();
  if (cur().is("partition")) {
    ++i_;
    expect_word("by");
    do w->partition.push_back(expression());
    while (kind(TokenKind::Comma));
  }
  if (cur().is("order")) {
    ++i_;
    expect_word("by");
    w->order = order_list();
  }
  // The frame is kept as tokens, such as "rows between 1 preceding and current row", up to the
  // closing parenthesis.
  while (cur().kind != TokenKind::RParen) {
    if (cur().kind == TokenKind::End) fail();
    w->frame.push_back(cur());
    ++i_;
  }
  ++i_;
  return w;
}

ExprPtr Parser::aggregate(const std::string& f) {
  ExprPtr e = node(K::Aggregate);
  e->text = f;
  e->flag = word("distinct");
  // count(*) leaves args empty, which tells it from count(x).
  if (cur().op("*")) {
    ++i_;
    expect(TokenKind::RParen);
  } else {
    e->args = arguments();
  }
  if (cur().is("over")) e->over = over();
  return e;
}

ExprPtr Parser::group_concat() {
  ExprPtr e = node(K::GroupConcat);
  e->flag = word("distinct");
  do e->args.push_back(expression());
  while (kind(TokenKind::Comma));
  if (cur().is("order")) {
    ++i_;
    expect_word("by");
    e->order = order_list();
  }
  if (word("separator")) {
    if (cur().kind != TokenKind::String) fail();
    // flag2 tells a written separator, even an empty one, from none at all.
    e->flag2 = true;
    e->token = cur();
    ++i_;
  }
  expect(TokenKind::RParen);
  return e;
}

}  // namespace tabulon::sql
