#include "translate/view_translator.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "data/connection.h"
#include "dialects/mysql_dialect.h"
#include "sql/sql_text.h"
#include "sql/sql_tokens.h"

namespace tabulon {

namespace {

using sql::Token;
using sql::TokenKind;

struct Unparsed {
  std::size_t offset;
};

// One translated expression and what its user needs to know about it.
struct Piece {
  std::string sql;
  bool pred = false;     // a T-SQL search condition, which cannot stand as a value
  bool literal = false;  // a number or string literal
  bool null = false;     // the NULL literal
  bool number = false;
  bool string_literal = false;
  bool has_backslash = false;  // a string literal holding a backslash
  std::string text;            // a string literal's value, as MySQL reads it
  bool column = false;         // one column reference: qualifier and name below
  std::string qualifier, name;
  bool interval = false;  // INTERVAL n unit: amount in sql, unit below
  std::string unit;
  bool compound = false;    // an operator expression without parentheses of its own
  bool two_valued = false;  // a condition that is never unknown (IS NULL, <=>, EXISTS)
};

using Column = std::pair<std::string, std::string>;  // qualifier, name (lower case)

// The state of one SELECT while it is read, for its GROUP BY.
struct Scope {
  std::map<std::string, std::string> tables;  // alias -> base table (lower alias)
  std::vector<std::pair<Column, Column>> equalities;
  std::vector<std::pair<Column, std::string>> bare;  // column references outside aggregates, with their T-SQL
  struct Item {
    std::string alias;  // lower case
    Piece piece;
  };
  std::vector<Item> items;
  std::vector<Column> grouped;
  bool grouped_by = false;
  bool rollup = false;
  int aggregate_depth = 0;
  bool in_having = false;
};

std::string lower(std::string_view s) { return sql_text::ascii_lower(s); }

// A name as SQL Server reads it: bare when plain, else bracketed; its spelling kept.
std::string tsql_name(std::string_view name) {
  std::string quoted = "`";
  for (char c : name) {
    quoted += c;
    if (c == '`') quoted += '`';
  }
  return sql_text::bracket_names(quoted + "`", sql_text::NameStyle::BareWhenPlain);
}

std::string quote_literal(std::string_view value, bool national) {
  std::string out = national ? "N'" : "'";
  for (char c : value) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

bool non_ascii(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Words that end an expression or a table reference where an alias could stand.
bool clause_word(const Token& t) {
  static const std::set<std::string, std::less<>> kWords = {
      "from",  "where",  "group",     "having", "order", "limit",  "union",     "intersect",     "except",  "join",
      "inner", "cross",  "left",      "right",  "full",  "outer",  "natural",   "straight_join", "on",      "using",
      "with",  "window", "for",       "lock",   "into",  "as",     "use",       "force",         "ignore",  "and",
      "or",    "xor",    "not",       "is",     "like",  "in",     "between",   "regexp",        "rlike",   "when",
      "then",  "else",   "end",       "asc",    "desc",  "offset", "separator", "escape",        "collate", "div",
      "mod",   "over",   "partition", "rows",   "range", "sounds", "returning"};
  return t.kind == TokenKind::Word && kWords.count(t.lower);
}

const std::set<std::string, std::less<>> kAggregates = {
    "count",    "sum",     "avg",        "min",         "max",           "group_concat",
    "std",      "stddev",  "stddev_pop", "stddev_samp", "variance",      "var_pop",
    "var_samp", "bit_and", "bit_or",     "bit_xor",     "json_arrayagg", "json_objectagg"};

// T-SQL's date parts for MySQL's interval units; empty for units without one.
std::string date_part(std::string_view unit) {
  static const std::map<std::string, std::string, std::less<>> kParts = {{"microsecond", "microsecond"},
                                                                         {"second", "second"},
                                                                         {"minute", "minute"},
                                                                         {"hour", "hour"},
                                                                         {"day", "day"},
                                                                         {"week", "week"},
                                                                         {"month", "month"},
                                                                         {"quarter", "quarter"},
                                                                         {"year", "year"}};
  const auto it = kParts.find(unit);
  return it == kParts.end() ? std::string() : it->second;
}

// Nesting deeper than this is not a view anyone wrote; it ends the parse, not the stack.
constexpr int kMaxDepth = 200;

struct Depth {
  explicit Depth(int& d) : d_(d) {
    if (++d_ > kMaxDepth) throw Unparsed{0};
  }
  ~Depth() { --d_; }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;
  int& d_;
};

class Translator {
 public:
  Translator(std::string_view text, std::string_view database, const KeyColumns& keys)
      : tokens_(sql::tokenize(text)), database_(lower(database)), keys_(keys) {}

  ViewTranslation run() {
    ViewTranslation out;
    std::string statement = view_statement();
    out.statement = std::move(statement);
    out.notes = std::move(notes_);
    out.unsupported = std::move(unsupported_);
    out.uses = std::move(uses_);
    return out;
  }

  // The tokens written back one by one, for a definition the parser does not follow.
  std::string as_written() {
    std::size_t i = 0;
    while (i < tokens_.size() && !tokens_[i].is("view")) ++i;
    if (i == tokens_.size()) i = 0;
    std::string out = i ? "create " : "";
    for (; i + 1 < tokens_.size(); ++i) {
      const Token& t = tokens_[i];
      if (t.space_before && !out.empty() && out.back() != ' ') out += ' ';
      out += token_text(t);
    }
    return out;
  }

 private:
  // ---- tokens ----
  const Token& cur() const { return tokens_[std::min(i_, tokens_.size() - 1)]; }
  const Token& ahead(std::size_t k) const { return tokens_[std::min(i_ + k, tokens_.size() - 1)]; }
  [[noreturn]] void fail() const { throw Unparsed{cur().offset}; }
  bool word(std::string_view w) {
    if (!cur().is(w)) return false;
    ++i_;
    return true;
  }
  void expect_word(std::string_view w) {
    if (!word(w)) fail();
  }
  bool kind(TokenKind k) {
    if (cur().kind != k) return false;
    ++i_;
    return true;
  }
  void expect(TokenKind k) {
    if (!kind(k)) fail();
  }
  bool op(std::string_view o) {
    if (!cur().op(o)) return false;
    ++i_;
    return true;
  }
  bool is_name_token(const Token& t) const { return t.kind == TokenKind::Name || t.kind == TokenKind::Word; }

  std::string token_text(const Token& t) const {
    switch (t.kind) {
      case TokenKind::Name:
        return tsql_name(t.text);
      case TokenKind::String:
        return string_literal(t).sql;
      case TokenKind::Word:
        return t.lower;
      case TokenKind::Hex:
        return "0x" + t.text;
      case TokenKind::Bits:
        return bits_value(t.text);
      default:
        return t.text;
    }
  }

  static std::string bits_value(std::string_view digits) {
    unsigned long long v = 0;
    for (char c : digits) v = v * 2 + (c == '1');
    return std::to_string(v);
  }

  Piece string_literal(const Token& t) const {
    Piece p;
    const std::string value = sql::literal_value(t.text);
    const bool national = t.introducer == "binary" ? false : !t.introducer.empty() || non_ascii(value);
    p.sql = quote_literal(value, national);
    p.literal = p.string_literal = true;
    p.has_backslash = value.find('\\') != std::string::npos;
    p.text = value;
    return p;
  }

  void unsupported(std::string what) {
    if (std::find(unsupported_.begin(), unsupported_.end(), what) == unsupported_.end())
      unsupported_.push_back(std::move(what));
  }

  // ---- statement ----
  std::string view_statement() {
    expect_word("create");
    // Algorithm, definer and security clauses: everything up to the word view.
    while (!cur().is("view")) {
      if (cur().kind == TokenKind::End) fail();
      ++i_;
    }
    ++i_;
    std::string source_name;
    object_name(&source_name);
    other_database_ = false;
    std::string name = tsql_name(source_name);  // the view goes into the target's current database
    view_name_ = name;
    const std::string columns = column_names();
    expect_word("as");
    std::string query = this->query(true);
    std::string check;
    if (word("with")) {
      word("cascaded") || word("local");
      expect_word("check");
      expect_word("option");
      check = " with check option";
    }
    kind(TokenKind::Semicolon);
    if (cur().kind != TokenKind::End) fail();
    return "create view " + name + columns + " as " + query + check;
  }

  // An optional "(name, ...)" after a view's or a common table expression's name, as T-SQL
  // writes it; empty without one.
  std::string column_names() {
    if (cur().kind != TokenKind::LParen) return {};
    ++i_;
    std::vector<std::string> names;
    do {
      if (!is_name_token(cur())) fail();
      names.push_back(tsql_name(cur().text));
      ++i_;
    } while (kind(TokenKind::Comma));
    expect(TokenKind::RParen);
    return "(" + join(names, ",") + ")";
  }

  // db.name or name; a qualifier naming the migrated database goes, another becomes db.dbo.
  std::string object_name(std::string* source_name) {
    if (!is_name_token(cur())) fail();
    std::string first = cur().text;
    ++i_;
    std::string qualifier;
    std::string name = first;
    if (cur().kind == TokenKind::Dot && is_name_token(ahead(1))) {
      ++i_;
      qualifier = first;
      name = cur().text;
      ++i_;
    }
    if (source_name) *source_name = name;
    if (qualifier.empty() || database_.empty() || lower(qualifier) == database_) {
      if (!qualifier.empty() && database_.empty()) return tsql_name(qualifier) + "." + tsql_name(name);
      return tsql_name(name);
    }
    other_database_ = true;
    return tsql_name(qualifier) + ".dbo." + tsql_name(name);
  }

  // ---- queries ----
  struct Order {
    std::vector<std::string> items;
  };
  struct Limit {
    bool present = false;
    std::string count, offset;
  };

  // [WITH ...] select {union select} [ORDER BY] [LIMIT]; outermost: the view's own query.
  std::string query(bool outermost) {
    Depth guard(depth_);
    std::string with;
    if (cur().is("with")) {
      ++i_;
      word("recursive");
      std::vector<std::string> ctes;
      do {
        if (!is_name_token(cur())) fail();
        const std::string name = cur().text;
        ctes_.insert(lower(name));
        ++i_;
        const std::string columns = column_names();
        expect_word("as");
        expect(TokenKind::LParen);
        std::string body = query(false);
        expect(TokenKind::RParen);
        ctes.push_back(tsql_name(name) + columns + " as (" + body + ")");
      } while (kind(TokenKind::Comma));
      with = "with " + join(ctes, ",") + " ";
    }

    struct Member {
      std::string op;  // the set operator before it
      std::string text;
      bool core = false;
      Core parts;
    };
    std::vector<Member> members;
    for (;;) {
      Member m;
      if (!members.empty()) {
        std::string op = cur().lower;
        ++i_;
        if (word("all"))
          op += " all";
        else
          word("distinct");
        m.op = op;
      }
      if (cur().kind == TokenKind::LParen) {
        ++i_;
        m.text = "(" + query(false) + ")";
        expect(TokenKind::RParen);
      } else {
        scopes_.emplace_back();
        m.parts = select_core();
        m.core = true;
      }
      const bool more = cur().is("union") || cur().is("intersect") || cur().is("except");
      if (m.core && (more || !members.empty())) {
        grouped_additions(m.parts);
        scopes_.pop_back();
      }
      members.push_back(std::move(m));
      if (!more) break;
    }
    const bool single = members.size() == 1 && members[0].core;

    std::vector<std::string> order;
    if (cur().is("order")) {
      ++i_;
      expect_word("by");
      order = order_list();
    }
    const Limit limit = this->limit();
    if (single) {
      grouped_additions(members[0].parts);
      scopes_.pop_back();
    }

    std::string order_text = order.empty() ? std::string() : " order by " + join(order, ",");
    if (!limit.present && !order.empty()) {
      // SQL Server keeps no order in a view, a derived table or a subquery without TOP.
      if (outermost) notes_.push_back("ORDER BY of view " + view_name_ + " left out: a view keeps no order");
      order_text.clear();
    }
    std::string top;
    std::string fetch;
    if (limit.present) {
      if (limit.offset.empty())
        top = "top (" + limit.count + ") ";
      else
        fetch = " offset " + limit.offset + " rows fetch next " + limit.count + " rows only";
      if (!fetch.empty() && order_text.empty()) order_text = " order by (select null)";
    }

    std::string body;
    if (single) {
      body = members[0].parts.text(top) + order_text + fetch;
    } else {
      for (const Member& m : members) {
        if (!m.op.empty()) body += " " + m.op + " ";
        body += m.core ? m.parts.text("") : m.text;
      }
      if (limit.present || !order_text.empty())
        body = "select " + top + "* from (" + body + ") as [union]" + order_text + fetch;
    }
    return with + body;
  }

  Limit limit() {
    Limit l;
    if (!word("limit")) return l;
    l.present = true;
    auto number = [&] {
      if (cur().kind != TokenKind::Number) fail();
      std::string n = cur().text;
      ++i_;
      return n;
    };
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
    return l;
  }

  std::vector<std::string> order_list() {
    std::vector<std::string> items;
    do {
      Piece p = expression();
      std::string text = value(p);
      if (word("desc"))
        text += " desc";
      else if (word("asc"))
        text += " asc";
      items.push_back(std::move(text));
    } while (kind(TokenKind::Comma));
    return items;
  }

  Scope& scope() { return scopes_.back(); }

  // One SELECT without its ORDER BY and LIMIT.
  struct Core {
    std::string distinct, items, from, having;
    std::vector<std::string> groups;
    bool rollup = false;
    std::string text(const std::string& top) const {
      std::string out = "select " + distinct + top + items + from;
      if (!groups.empty())
        out += rollup ? " group by rollup(" + join(groups, ",") + ")" : " group by " + join(groups, ",");
      return out + having;
    }
  };

  Core select_core() {
    Core core;
    expect_word("select");
    for (;;) {
      if (word("distinct") || word("distinctrow"))
        core.distinct = "distinct ";
      else if (word("all") || word("high_priority") || word("straight_join") || word("sql_small_result") ||
               word("sql_big_result") || word("sql_buffer_result") || word("sql_no_cache") || word("sql_cache") ||
               word("sql_calc_found_rows"))
        continue;
      else
        break;
    }
    std::vector<std::string> items;
    do {
      if (cur().op("*")) {
        ++i_;
        items.push_back("*");
        continue;
      }
      if (is_name_token(cur()) && ahead(1).kind == TokenKind::Dot && ahead(2).op("*")) {
        items.push_back(tsql_name(cur().text) + ".*");
        i_ += 3;
        continue;
      }
      Piece p = expression();
      std::string text = value(p);
      std::string alias;
      if (word("as") || (is_name_token(cur()) && !clause_word(cur())) || cur().kind == TokenKind::String)
        alias = alias_name();
      if (!alias.empty()) text += " as " + tsql_name(alias);
      scope().items.push_back({lower(alias), p});
      items.push_back(std::move(text));
    } while (kind(TokenKind::Comma));
    core.items = join(items, ",");

    if (word("from") && !word("dual")) core.from = " from " + table_references();
    if (word("where")) core.from += " where " + condition(expression());
    if (cur().is("group")) {
      ++i_;
      expect_word("by");
      scope().grouped_by = true;
      do {
        core.groups.push_back(group_item());
        word("asc") || word("desc");
      } while (kind(TokenKind::Comma));
      if (cur().is("with") && ahead(1).is("rollup")) {
        i_ += 2;
        core.rollup = scope().rollup = true;
      }
    }
    if (word("having")) {
      scope().in_having = true;
      core.having = " having " + condition(expression());
      scope().in_having = false;
    }
    if (cur().is("window")) {
      unsupported("a WINDOW clause");
      fail();
    }
    return core;
  }

  std::string alias_name() {
    const Token& t = cur();
    if (t.kind == TokenKind::String) {
      ++i_;
      return sql::literal_value(t.text);
    }
    if (!is_name_token(t)) fail();
    ++i_;
    return t.text;
  }

  static bool small_number(const std::string& digits, std::size_t& n) {
    if (digits.empty() || digits.size() > 6 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    n = std::stoul(digits);
    return true;
  }

  std::string group_item() {
    Scope& s = scope();
    // A position or a select alias: T-SQL groups only by expressions.
    std::size_t n = 0;
    if (cur().kind == TokenKind::Number && small_number(cur().text, n) && n >= 1 && n <= s.items.size() &&
        (ahead(1).kind == TokenKind::Comma || clause_word(ahead(1)) || ahead(1).kind == TokenKind::End ||
         ahead(1).kind == TokenKind::RParen)) {
      ++i_;
      const Piece& p = s.items[n - 1].piece;
      if (p.column) s.grouped.push_back({p.qualifier, p.name});
      return value(p);
    }
    if (is_name_token(cur()) && ahead(1).kind != TokenKind::Dot && ahead(1).kind != TokenKind::LParen) {
      const std::string name = lower(cur().text);
      for (const Scope::Item& item : s.items)
        if (item.alias == name && !(item.piece.column && item.piece.name == name)) {
          ++i_;
          if (item.piece.column) s.grouped.push_back({item.piece.qualifier, item.piece.name});
          return value(item.piece);
        }
    }
    const std::size_t bare = s.bare.size();
    Piece p = expression();
    s.bare.resize(bare);  // the grouped expression itself needs nothing more
    if (p.column) s.grouped.push_back({p.qualifier, p.name});
    return value(p);
  }

  // Columns that MySQL lets stand beside the grouped key because they depend on it (through
  // a primary or unique key, or an equality with a known column) are added to the GROUP BY;
  // a column that does not depend on it is left for the server to refuse.
  void grouped_additions(Core& core) {
    const Scope& s = scope();
    if (!s.grouped_by || s.rollup) return;
    const std::set<Column> grouped(s.grouped.begin(), s.grouped.end());
    std::set<Column> known = grouped;
    std::set<std::string> whole;  // aliases whose every column is known
    auto has = [&](const Column& c) { return known.count(c) || whole.count(c.first); };
    for (bool changed = true; changed;) {
      changed = false;
      for (const auto& [a, b] : s.equalities) {
        if (has(a) && !has(b)) known.insert(b), changed = true;
        if (has(b) && !has(a)) known.insert(a), changed = true;
      }
      if (!keys_) continue;
      for (const auto& [alias, table] : s.tables) {
        if (whole.count(alias)) continue;
        for (const std::vector<std::string>& key : keys_(table)) {
          if (!key.empty() && std::all_of(key.begin(), key.end(), [&, &of = alias](const std::string& c) {
                return has({of, lower(c)});
              })) {
            whole.insert(alias);
            changed = true;
            break;
          }
        }
      }
    }
    std::set<Column> added;
    for (const auto& [column, text] : s.bare) {
      if (grouped.count(column) || added.count(column) || !has(column)) continue;
      added.insert(column);
      core.groups.push_back(text);
    }
  }

  // ---- FROM ----
  struct From {
    bool plain = true;              // tables joined without conditions: a comma list inside parentheses
    std::vector<std::string> list;  // its tables, when plain
    std::string structural;         // the join as SQL Server reads it
  };

  std::string table_references() {
    std::vector<std::string> parts;
    do {
      From f = join_expression(false);
      parts.push_back(f.plain && f.list.size() > 1 ? join(f.list, " , ") : f.structural);
    } while (kind(TokenKind::Comma));
    return join(parts, ",");
  }

  From join_expression(bool in_parentheses) {
    From left = table_primary();
    bool all_plain = left.plain;
    std::vector<std::string> list = left.list;
    std::string structural = left.structural;
    bool joined = false;
    for (;;) {
      std::string op;
      bool bare = false;
      if (cur().is("join") || (cur().is("inner") && ahead(1).is("join"))) {
        if (word("inner")) {
        }
        ++i_;
        op = "join";
        bare = true;
      } else if (cur().is("cross") && ahead(1).is("join")) {
        i_ += 2;
        op = "cross join";
        bare = true;
      } else if (word("straight_join")) {
        op = "join";
        bare = true;
      } else if (cur().is("left") || cur().is("right")) {
        op = cur().lower;
        ++i_;
        word("outer");
        expect_word("join");
        op += " join";
      } else if (cur().is("natural")) {
        unsupported("a NATURAL JOIN");
        fail();
      } else {
        break;
      }
      joined = true;
      From right = table_primary();
      std::string condition;
      if (word("on")) {
        Piece c = expression();
        const std::string text = this->condition(c);
        condition = text.starts_with("(") ? " on" + text : " on " + text;
        if (op == "join" || op == "cross join") op = "join";
      } else if (word("using")) {
        expect(TokenKind::LParen);
        std::vector<std::string> eq;
        const std::string l = left_alias_, r = right_alias_;
        do {
          if (!is_name_token(cur()) || l.empty() || r.empty()) fail();
          const std::string c = tsql_name(cur().text);
          eq.push_back(tsql_name(l) + "." + c + " = " + tsql_name(r) + "." + c);
          ++i_;
        } while (kind(TokenKind::Comma));
        expect(TokenKind::RParen);
        condition = " on (" + join(eq, " and ") + ")";
        if (op == "cross join") op = "join";
      }
      if (condition.empty() && bare) {
        op = "cross join";
      } else {
        all_plain = false;
      }
      if (condition.empty() && !bare) fail();
      all_plain = all_plain && right.plain;
      list.insert(list.end(), right.list.begin(), right.list.end());
      structural += " " + op + " " + right.structural + condition;
    }
    From out;
    out.plain = all_plain && (in_parentheses || !joined);
    if (out.plain) out.list = list;
    out.structural = structural;
    return out;
  }

  std::string left_alias_, right_alias_;

  From table_primary() {
    Depth guard(depth_);
    From f;
    if (cur().kind == TokenKind::LParen) {
      ++i_;
      if (cur().is("select") || cur().is("with") || cur().kind == TokenKind::LParen) {
        // A derived table: its own scope.
        const std::size_t at = i_;
        bool derived = cur().is("select") || cur().is("with");
        if (!derived) {
          // ((select ...)) or ((a join b) ...): look past the parentheses.
          std::size_t k = i_;
          while (tokens_[k].kind == TokenKind::LParen) ++k;
          derived = tokens_[k].is("select") || tokens_[k].is("with");
        }
        if (derived) {
          std::string q = query(false);
          expect(TokenKind::RParen);
          std::string alias;
          if (word("as") || (is_name_token(cur()) && !clause_word(cur()))) alias = alias_name();
          f.plain = true;
          f.structural = "(" + q + ")" + (alias.empty() ? std::string() : " " + tsql_name(alias));
          f.list = {f.structural};
          shift_alias(alias);
          return f;
        }
        i_ = at;
      }
      From inner = join_expression(true);
      while (kind(TokenKind::Comma)) {
        From more = join_expression(true);
        inner.plain = inner.plain && more.plain;
        inner.list.insert(inner.list.end(), more.list.begin(), more.list.end());
        inner.structural += " cross join " + more.structural;
      }
      expect(TokenKind::RParen);
      f.plain = inner.plain;
      f.list = inner.list;
      f.structural = "(" + inner.structural + ")";
      return f;
    }
    std::string source_name;
    const std::string name = object_name(&source_name);
    std::string alias;
    if (word("as") || (is_name_token(cur()) && !clause_word(cur()))) alias = alias_name();
    // Index hints have no counterpart worth keeping.
    while ((cur().is("use") || cur().is("force") || cur().is("ignore")) &&
           (ahead(1).is("index") || ahead(1).is("key"))) {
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
    const std::string key = lower(source_name);
    if (!other_database_ && !ctes_.count(key) && std::find(uses_.begin(), uses_.end(), source_name) == uses_.end())
      uses_.push_back(source_name);
    other_database_ = false;
    if (!scopes_.empty()) scope().tables[lower(alias.empty() ? source_name : alias)] = source_name;
    f.structural = name + (alias.empty() ? std::string() : " " + tsql_name(alias));
    f.list = {f.structural};
    shift_alias(alias.empty() ? source_name : alias);
    return f;
  }

  void shift_alias(const std::string& alias) {
    left_alias_ = right_alias_;
    right_alias_ = alias;
  }

  // ---- expressions ----
  static std::string value(const Piece& p) {
    if (!p.pred) return p.sql;
    if (p.two_valued) return "case when " + p.sql + " then 1 else 0 end";
    // MySQL's comparisons are values: 1, 0, or NULL when unknown.
    return "case when " + p.sql + " then 1 when not (" + p.sql + ") then 0 end";
  }
  static std::string condition(const Piece& p) {
    if (p.pred) return p.sql;
    if (p.null) return "1 = 0";
    return "(" + p.sql + ") <> 0";
  }
  static Piece predicate(std::string sql, bool two_valued = false) {
    Piece p;
    p.sql = std::move(sql);
    p.pred = true;
    p.compound = true;
    p.two_valued = two_valued;
    return p;
  }
  static Piece plain(std::string sql, bool compound = false) {
    Piece p;
    p.sql = std::move(sql);
    p.compound = compound;
    return p;
  }
  static std::string wrapped(const Piece& p) { return p.compound ? "(" + value(p) + ")" : value(p); }

  // Equalities of two columns joined by AND only, for the GROUP BY rule.
  std::vector<std::pair<Column, Column>> pending_;

  Piece expression() {
    Depth guard(depth_);
    const std::size_t mark = scopes_.empty() ? 0 : scope().equalities.size();
    Piece left = and_expression();
    bool any_or = false;
    for (;;) {
      if (word("or") || op("||")) {
        any_or = true;
        Piece right = and_expression();
        left = predicate(condition(left) + " or " + condition(right));
      } else if (word("xor")) {
        unsupported("XOR");
        any_or = true;
        Piece right = and_expression();
        left = predicate(condition(left) + " or " + condition(right));
      } else {
        break;
      }
    }
    if (any_or && !scopes_.empty()) scope().equalities.resize(mark);
    return left;
  }

  Piece and_expression() {
    Piece left = not_expression();
    while (word("and") || op("&&")) {
      Piece right = not_expression();
      left = predicate(condition(left) + " and " + condition(right));
    }
    return left;
  }

  Piece not_expression() {
    if (cur().is("not") && !ahead(1).is("exists")) {
      ++i_;
      const std::size_t mark = scopes_.empty() ? 0 : scope().equalities.size();
      Piece inner = not_expression();
      if (!scopes_.empty()) scope().equalities.resize(mark);
      return predicate("not " + paren_condition(inner));
    }
    return comparison();
  }

  static std::string paren_condition(const Piece& p) {
    const std::string c = condition(p);
    return c.starts_with("(") && c.ends_with(")") && !p.compound ? c : "(" + c + ")";
  }

  Piece comparison() {
    Piece left = bit_or();
    for (;;) {
      const Token& t = cur();
      if (t.op("=") || t.op("<>") || t.op("!=") || t.op("<") || t.op(">") || t.op("<=") || t.op(">=")) {
        std::string o = t.text == "!=" ? "<>" : t.text;
        ++i_;
        if (cur().is("any") || cur().is("all") || cur().is("some")) {
          o += " " + cur().lower;
          ++i_;
        }
        Piece right = bit_or();
        if (o == "=" && left.column && right.column && !scopes_.empty())
          scope().equalities.push_back({{left.qualifier, left.name}, {right.qualifier, right.name}});
        left = predicate(wrapped(left) + " " + o + " " + wrapped(right));
      } else if (t.op("<=>")) {
        ++i_;
        Piece right = bit_or();
        if (right.null)
          left = predicate(wrapped(left) + " is null", true);
        else if (left.null)
          left = predicate(wrapped(right) + " is null", true);
        else if (right.literal)
          left = predicate(wrapped(left) + " = " + right.sql, true);
        else if (left.literal)
          left = predicate(left.sql + " = " + wrapped(right), true);
        else
          left = predicate("(" + wrapped(left) + " = " + wrapped(right) + " or (" + wrapped(left) + " is null and " +
                               wrapped(right) + " is null))",
                           true);
      } else if (t.is("is")) {
        ++i_;
        const bool negated = word("not");
        if (word("null")) {
          left = predicate(wrapped(left) + (negated ? " is not null" : " is null"), true);
        } else if (word("true") || word("false") || word("unknown")) {
          const std::string w = tokens_[i_ - 1].lower;
          const std::string c = condition(left);
          // Never unknown itself: IS TRUE of an unknown value is false.
          const std::string truth = "case when " + c + " then 1 when not (" + c + ") then 0 end";
          const std::string wanted = w == "true" ? " = 1" : w == "false" ? " = 0" : " is null";
          left = predicate("(" + truth + wanted + ")", w != "unknown");
          if (negated) left = predicate("not " + left.sql, true);
        } else {
          fail();
        }
      } else if (t.is("not") && (ahead(1).is("like") || ahead(1).is("in") || ahead(1).is("between") ||
                                 ahead(1).is("regexp") || ahead(1).is("rlike"))) {
        ++i_;
        left = negatable(left, true);
      } else if (t.is("like") || t.is("in") || t.is("between") || t.is("regexp") || t.is("rlike")) {
        left = negatable(left, false);
      } else if (t.is("sounds") && ahead(1).is("like")) {
        i_ += 2;
        Piece right = bit_or();
        left = predicate("soundex(" + value(left) + ") = soundex(" + value(right) + ")");
      } else if (t.is("member") || t.op("->") || t.op("->>")) {
        unsupported("JSON operators");
        fail();
      } else {
        return left;
      }
    }
  }

  Piece negatable(const Piece& left, bool negated) {
    const std::string no = negated ? " not" : "";
    if (word("like")) {
      Piece pattern = bit_or();
      std::string pattern_sql = value(pattern);
      if (pattern.string_literal) {
        // T-SQL reads [ in a pattern as a character class; MySQL reads it as itself.
        std::string escaped;
        for (char c : pattern_sql) escaped += c == '[' ? std::string("[[]") : std::string(1, c);
        pattern_sql = escaped;
      }
      std::string escape;
      if (word("escape")) {
        escape = " escape " + value(primary());
      } else if (!pattern.string_literal || pattern.has_backslash) {
        escape = " escape '\\'";  // MySQL's default escape character
      }
      return predicate(wrapped(left) + no + " like " + pattern_sql + escape);
    }
    if (word("in")) {
      expect(TokenKind::LParen);
      std::string inside;
      if (cur().is("select") || cur().is("with")) {
        inside = query(false);
      } else {
        std::vector<std::string> values;
        do values.push_back(value(expression()));
        while (kind(TokenKind::Comma));
        inside = join(values, ",");
      }
      expect(TokenKind::RParen);
      return predicate(wrapped(left) + no + " in (" + inside + ")");
    }
    if (word("between")) {
      Piece low = bit_or();
      expect_word("and");
      Piece high = bit_or();
      return predicate(wrapped(left) + no + " between " + wrapped(low) + " and " + wrapped(high));
    }
    ++i_;  // regexp, rlike
    unsupported("REGEXP");
    Piece right = bit_or();
    return predicate(wrapped(left) + no + " regexp " + value(right));
  }

  Piece bit_or() {
    Piece left = bit_and();
    while (cur().op("|")) {
      ++i_;
      Piece right = bit_and();
      left = plain(wrapped(left) + " | " + wrapped(right), true);
    }
    return left;
  }
  Piece bit_and() {
    Piece left = shift();
    while (cur().op("&")) {
      ++i_;
      Piece right = shift();
      left = plain(wrapped(left) + " & " + wrapped(right), true);
    }
    return left;
  }
  Piece shift() {
    Piece left = additive();
    while (cur().op("<<") || cur().op(">>")) {
      const bool up = cur().text == "<<";
      ++i_;
      Piece right = additive();
      left = plain(up ? "(" + wrapped(left) + " * power(cast(2 as bigint), " + value(right) + "))"
                      : "(" + wrapped(left) + " / power(cast(2 as bigint), " + value(right) + "))");
    }
    return left;
  }
  Piece additive() {
    Piece left = multiplicative();
    while (cur().op("+") || cur().op("-")) {
      const bool minus = cur().text == "-";
      ++i_;
      Piece right = multiplicative();
      if (right.interval) {
        left = plain("DATEADD(" + right.unit + "," + (minus ? "-(" + right.sql + ")" : right.sql) + "," + value(left) +
                     ")");
      } else if (left.interval && !minus) {
        left = plain("DATEADD(" + left.unit + "," + left.sql + "," + value(right) + ")");
      } else {
        left = plain(value(left) + (minus ? " - " : " + ") + wrapped_additive(right, minus), true);
      }
    }
    return left;
  }
  static std::string wrapped_additive(const Piece& p, bool minus) {
    return (minus && p.compound) || p.pred ? "(" + value(p) + ")" : value(p);
  }
  Piece multiplicative() {
    Piece left = bit_xor();
    for (;;) {
      if (cur().op("*")) {
        ++i_;
        Piece right = bit_xor();
        left = plain(wrapped(left) + " * " + wrapped(right), true);
      } else if (cur().op("/")) {
        ++i_;
        Piece right = bit_xor();
        // MySQL divides exactly and gives NULL for a zero divisor.
        left = plain("(" + wrapped(left) + " * 1.0 / nullif(" + value(right) + ",0))");
      } else if (cur().is("div")) {
        ++i_;
        Piece right = bit_xor();
        left = plain("cast(" + wrapped(left) + " / nullif(" + value(right) + ",0) as bigint)");
      } else if (cur().op("%") || cur().is("mod")) {
        ++i_;
        Piece right = bit_xor();
        left = plain("(" + wrapped(left) + " % nullif(" + value(right) + ",0))");
      } else {
        return left;
      }
    }
  }
  Piece bit_xor() {
    Piece left = unary();
    while (cur().op("^")) {
      ++i_;
      Piece right = unary();
      left = plain(wrapped(left) + " ^ " + wrapped(right), true);
    }
    return left;
  }
  Piece unary() {
    Depth guard(depth_);
    if (cur().op("-")) {
      ++i_;
      Piece p = unary();
      return plain("-" + wrapped(p));
    }
    if (cur().op("+")) {
      ++i_;
      return unary();
    }
    if (cur().op("~")) {
      ++i_;
      Piece p = unary();
      return plain("~" + wrapped(p));
    }
    if (cur().op("!")) {
      ++i_;
      Piece p = unary();
      return predicate("not " + paren_condition(p));
    }
    if (cur().is("binary") && ahead(1).kind != TokenKind::LParen) {
      ++i_;
      Piece p = unary();
      return plain(wrapped(p) + " collate Latin1_General_100_BIN2");
    }
    Piece p = primary();
    while (word("collate")) {
      if (!is_name_token(cur())) fail();
      const std::string collation = lower(cur().text);
      ++i_;
      // MySQL's collations have no T-SQL names: binary ones compare as BIN2, the others as the column does.
      if (collation.ends_with("_bin") || collation == "binary")
        p = plain(wrapped(p) + " collate Latin1_General_100_BIN2");
    }
    return p;
  }

  Piece primary() {
    const Token t = cur();
    switch (t.kind) {
      case TokenKind::String: {
        ++i_;
        return string_literal(t);
      }
      case TokenKind::Number: {
        ++i_;
        Piece p = plain(t.text);
        p.literal = p.number = true;
        return p;
      }
      case TokenKind::Hex: {
        ++i_;
        Piece p = plain("0x" + t.text);
        p.literal = true;
        return p;
      }
      case TokenKind::Bits: {
        ++i_;
        Piece p = plain(bits_value(t.text));
        p.literal = p.number = true;
        return p;
      }
      case TokenKind::LParen: {
        ++i_;
        if (cur().is("select") || cur().is("with")) {
          std::string q = query(false);
          expect(TokenKind::RParen);
          return plain("(" + q + ")");
        }
        Piece inner = expression();
        if (cur().kind == TokenKind::Comma) {
          // A row constructor: (a, b) = (c, d) has no T-SQL form.
          unsupported("a row constructor");
          fail();
        }
        expect(TokenKind::RParen);
        Piece p = inner;
        p.sql = "(" + inner.sql + ")";
        p.compound = false;
        p.column = false;
        p.literal = false;
        if (inner.interval) p.sql = inner.sql;
        return p;
      }
      case TokenKind::Name:
      case TokenKind::Word:
        return word_primary();
      default:
        fail();
    }
  }

  Piece word_primary() {
    const Token t = cur();
    if (t.kind == TokenKind::Word) {
      const std::string& w = t.lower;
      if (w == "null")
        return ++i_, [] {
          Piece p = plain("NULL");
          p.null = p.literal = true;
          return p;
        }();
      if (w == "true" || w == "false") {
        ++i_;
        Piece p = plain(w == "true" ? "1" : "0");
        p.literal = p.number = true;
        return p;
      }
      if (w == "case") return case_expression();
      if (w == "exists" || (w == "not" && ahead(1).is("exists"))) {
        const bool negated = w == "not";
        i_ += negated ? 2 : 1;
        expect(TokenKind::LParen);
        std::string q = query(false);
        expect(TokenKind::RParen);
        return predicate(std::string(negated ? "not " : "") + "exists(" + q + ")", true);
      }
      if (w == "interval" && ahead(1).kind != TokenKind::LParen) {
        ++i_;
        Piece amount = bit_or();
        if (!is_name_token(cur())) fail();
        const std::string unit = date_part(lower(cur().text));
        if (unit.empty()) {
          unsupported("INTERVAL " + cur().lower);
          ++i_;
          return plain(value(amount));
        }
        ++i_;
        Piece p = plain(value(amount));
        p.interval = true;
        p.unit = unit;
        return p;
      }
      if ((w == "date" || w == "time" || w == "timestamp") && ahead(1).kind == TokenKind::String) {
        ++i_;
        Piece lit = string_literal(cur());
        ++i_;
        return plain("cast(" + lit.sql + " as " + (w == "timestamp" ? std::string("datetime2") : w) + ")");
      }
      if (ahead(1).kind != TokenKind::LParen) {
        if (w == "current_timestamp" || w == "localtime" || w == "localtimestamp") return ++i_, plain(now_sql("0"));
        if (w == "current_date") return ++i_, plain("cast(getdate() as date)");
        if (w == "current_time") return ++i_, plain("cast(sysdatetime() as time(0))");
        if (w == "utc_timestamp") return ++i_, plain("cast(sysutcdatetime() as datetime2(0))");
        if (w == "current_user") return ++i_, plain("suser_sname()");
      }
    }
    // A name, possibly qualified, or a function.
    std::vector<std::string> parts{t.text};
    std::vector<bool> quoted{t.kind == TokenKind::Name};
    ++i_;
    while (cur().kind == TokenKind::Dot && is_name_token(ahead(1))) {
      parts.push_back(ahead(1).text);
      quoted.push_back(ahead(1).kind == TokenKind::Name);
      i_ += 2;
    }
    if (cur().kind == TokenKind::LParen) {
      if (parts.size() == 1 && !quoted[0]) return function(lower(parts[0]));
      // A stored function: SQL Server calls it by its schema.
      ++i_;
      std::vector<std::string> args;
      if (cur().kind != TokenKind::RParen) do
          args.push_back(value(expression()));
        while (kind(TokenKind::Comma));
      expect(TokenKind::RParen);
      return plain("dbo." + tsql_name(parts.back()) + "(" + join(args, ",") + ")");
    }
    if (parts.size() == 3) {
      // db.table.column
      if (database_.empty() || lower(parts[0]) != database_) {
        if (!database_.empty()) parts.insert(parts.begin() + 1, "dbo");
      } else {
        parts.erase(parts.begin());
      }
    }
    std::vector<std::string> names;
    for (const std::string& p : parts) names.push_back(p == "dbo" && names.size() == 1 ? p : tsql_name(p));
    Piece p = plain(join(names, "."));
    if (parts.size() >= 2) {
      p.column = true;
      p.qualifier = lower(parts[parts.size() - 2]);
      p.name = lower(parts.back());
    } else if (!scopes_.empty()) {
      // An unqualified name in HAVING or GROUP BY is a select alias (MySQL qualifies columns).
      const std::string alias = lower(parts[0]);
      if (scope().in_having)
        for (const Scope::Item& item : scope().items)
          if (item.alias == alias && !(item.piece.column && item.piece.name == alias)) return paren_piece(item.piece);
    }
    if (p.column && !scopes_.empty() && scope().aggregate_depth == 0)
      scope().bare.push_back({{p.qualifier, p.name}, p.sql});
    return p;
  }

  static Piece paren_piece(const Piece& p) {
    Piece q = p;
    if (p.compound || p.pred) q.sql = "(" + p.sql + ")";
    q.compound = false;
    return q;
  }

  static std::string now_sql(const std::string& precision) {
    return "cast(sysdatetime() as datetime2(" + precision + "))";
  }

  Piece case_expression() {
    ++i_;
    std::string out = "case";
    bool simple = false;
    if (!cur().is("when")) {
      out += " " + value(expression());
      simple = true;
    }
    while (word("when")) {
      Piece w = expression();
      out += " when " + (simple ? value(w) : condition(w));
      expect_word("then");
      out += " then " + value(expression());
    }
    if (word("else")) out += " else " + value(expression());
    expect_word("end");
    return plain(out + " end");
  }

  std::vector<Piece> arguments() {
    std::vector<Piece> args;
    if (cur().kind != TokenKind::RParen) do
        args.push_back(expression());
      while (kind(TokenKind::Comma));
    expect(TokenKind::RParen);
    return args;
  }

  // A MySQL type of CAST or CONVERT as T-SQL's.
  std::string cast_type() {
    if (!is_name_token(cur())) fail();
    const std::string type = cur().lower;
    ++i_;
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
    if (type == "signed" || type == "unsigned") {
      word("integer") || word("int");
      return type;
    }
    if (type == "char" || type == "nchar" || type == "varchar" || type == "nvarchar") {
      const std::string n = size();
      if (word("charset") || (word("character") && word("set"))) ++i_;
      word("binary") || word("ascii") || word("unicode");
      return "nvarchar(" + (n.empty() ? std::string("max") : n) + ")";
    }
    if (type == "binary") {
      const std::string n = size();
      return "varbinary(" + (n.empty() ? std::string("max") : n) + ")";
    }
    if (type == "decimal" || type == "dec" || type == "numeric" || type == "fixed") {
      const std::string n = size();
      return "decimal(" + (n.empty() ? std::string("10,0") : n.find(',') == std::string::npos ? n + ",0" : n) + ")";
    }
    if (type == "date") return "date";
    if (type == "datetime") {
      const std::string n = size();
      return "datetime2(" + (n.empty() ? std::string("0") : n) + ")";
    }
    if (type == "time") {
      const std::string n = size();
      return "time(" + (n.empty() ? std::string("0") : n) + ")";
    }
    if (type == "double" || type == "real") {
      word("precision");
      return "float";
    }
    if (type == "float") {
      const std::string n = size();
      return n.empty() || std::stoi(n) <= 24 ? "real" : "float";
    }
    if (type == "integer" || type == "int") return "signed";
    unsupported("CAST as " + type);
    size();
    return "sql_variant";
  }

  static std::string cast_to(const std::string& expr, const std::string& type) {
    // MySQL rounds a number to an integer; T-SQL's cast to bigint would cut it.
    if (type == "signed") return "cast(cast(" + expr + " as decimal(38,0)) as bigint)";
    if (type == "unsigned") return "cast(" + expr + " as decimal(38,0))";
    return "cast(" + expr + " as " + type + ")";
  }

  Piece function(const std::string& f) {
    ++i_;  // (
    // Forms with their own syntax first.
    if (f == "cast") {
      Piece x = expression();
      expect_word("as");
      const std::string type = cast_type();
      expect(TokenKind::RParen);
      return plain(cast_to(value(x), type));
    }
    if (f == "convert") {
      Piece x = expression();
      if (word("using")) {
        ++i_;
        expect(TokenKind::RParen);
        return x;
      }
      expect(TokenKind::Comma);
      const std::string type = cast_type();
      expect(TokenKind::RParen);
      return plain(cast_to(value(x), type));
    }
    if (f == "extract") {
      if (!is_name_token(cur())) fail();
      const std::string unit = date_part(lower(cur().text));
      if (unit.empty()) unsupported("EXTRACT(" + cur().lower + ")");
      ++i_;
      expect_word("from");
      Piece d = expression();
      expect(TokenKind::RParen);
      return plain("datepart(" + (unit.empty() ? std::string("day") : unit) + "," + value(d) + ")");
    }
    if (f == "position") {
      Piece needle = bit_or();
      expect_word("in");
      Piece hay = expression();
      expect(TokenKind::RParen);
      return plain("charindex(" + value(needle) + "," + value(hay) + ")");
    }
    if (f == "trim") {
      std::string side = "both";
      if (cur().is("leading") || cur().is("trailing") || cur().is("both")) side = cur().lower, ++i_;
      Piece chars;
      bool has_chars = false;
      if (!cur().is("from")) {
        chars = expression();
        has_chars = true;
      }
      if (word("from")) {
        Piece s = expression();
        expect(TokenKind::RParen);
        if (has_chars && chars.sql != "' '") {
          unsupported("TRIM of other characters than blanks");
        }
        return plain(side == "leading"    ? "ltrim(" + value(s) + ")"
                     : side == "trailing" ? "rtrim(" + value(s) + ")"
                                          : "ltrim(rtrim(" + value(s) + "))");
      }
      expect(TokenKind::RParen);
      return plain("ltrim(rtrim(" + value(chars) + "))");
    }
    if (f == "substring" || f == "substr" || f == "mid") {
      Piece s = expression();
      Piece start, length;
      bool has_length = false;
      if (word("from") || kind(TokenKind::Comma))
        start = expression();
      else
        fail();
      if (word("for") || kind(TokenKind::Comma)) {
        length = expression();
        has_length = true;
      }
      expect(TokenKind::RParen);
      return substring(s, start, has_length ? &length : nullptr);
    }
    if (f == "timestampdiff" || f == "timestampadd") {
      if (!is_name_token(cur())) fail();
      const std::string unit = date_part(lower(cur().text));
      if (unit.empty()) unsupported(f + "(" + cur().lower + ")");
      ++i_;
      expect(TokenKind::Comma);
      std::vector<Piece> args = arguments();
      if (args.size() != 2) fail();
      if (f == "timestampadd") return plain("DATEADD(" + unit + "," + value(args[0]) + "," + value(args[1]) + ")");
      return timestampdiff(unit, value(args[0]), value(args[1]));
    }
    if (f == "group_concat") return group_concat();
    if (kAggregates.count(f)) return aggregate(f);

    std::vector<Piece> args = arguments();
    Piece out = mapped(f, args);
    if (cur().is("over")) out = over(out);
    return out;
  }

  Piece over(Piece call) {
    ++i_;
    if (is_name_token(cur()) && cur().kind != TokenKind::LParen) {
      unsupported("a named window");
      fail();
    }
    expect(TokenKind::LParen);
    std::string window;
    if (cur().is("partition")) {
      ++i_;
      expect_word("by");
      std::vector<std::string> parts;
      do parts.push_back(value(expression()));
      while (kind(TokenKind::Comma));
      window += "partition by " + join(parts, ",");
    }
    if (cur().is("order")) {
      ++i_;
      expect_word("by");
      window += std::string(window.empty() ? "" : " ") + "order by " + join(order_list(), ",");
    }
    // A frame clause is written alike in both.
    while (cur().kind != TokenKind::RParen) {
      if (cur().kind == TokenKind::End) fail();
      window += " " + token_text(cur());
      ++i_;
    }
    ++i_;
    call.sql += " over (" + window + ")";
    call.compound = false;
    return call;
  }

  Piece aggregate(const std::string& f) {
    ++scope_for_aggregate().aggregate_depth;
    const bool distinct = word("distinct");
    std::vector<Piece> args;
    if (cur().op("*")) {
      ++i_;
      expect(TokenKind::RParen);
    } else {
      args = arguments();
    }
    --scope_for_aggregate().aggregate_depth;
    if (distinct && args.size() > 1) unsupported(f + "(DISTINCT ...) of several expressions");
    const std::string d = distinct ? "distinct " : "";
    const std::string a = args.empty() ? "*" : value(args[0]);
    Piece out;
    if (f == "count")
      out = plain("count(" + d + a + ")");
    else if (f == "sum" || f == "min" || f == "max")
      out = plain(f + "(" + d + a + ")");
    // MySQL averages integers exactly.
    else if (f == "avg")
      out = plain("avg(" + d + wrapped(args.empty() ? plain("*") : args[0]) + " * 1.0)");
    else if (f == "std" || f == "stddev" || f == "stddev_pop")
      out = plain("stdevp(" + d + a + ")");
    else if (f == "stddev_samp")
      out = plain("stdev(" + d + a + ")");
    else if (f == "variance" || f == "var_pop")
      out = plain("varp(" + d + a + ")");
    else if (f == "var_samp")
      out = plain("var(" + d + a + ")");
    else {
      unsupported(f);
      out = plain(f + "(" + a + ")");
    }
    if (cur().is("over")) out = over(out);
    return out;
  }

  Scope& scope_for_aggregate() { return scopes_.empty() ? no_scope_ : scope(); }

  Piece group_concat() {
    ++scope_for_aggregate().aggregate_depth;
    const bool distinct = word("distinct");
    std::vector<Piece> parts;
    do parts.push_back(expression());
    while (kind(TokenKind::Comma));
    std::vector<std::string> order;
    if (cur().is("order")) {
      ++i_;
      expect_word("by");
      order = order_list();
    }
    std::string separator = "','";
    if (word("separator")) {
      if (cur().kind != TokenKind::String) fail();
      separator = string_literal(cur()).sql;
      ++i_;
    }
    expect(TokenKind::RParen);
    --scope_for_aggregate().aggregate_depth;
    if (distinct) unsupported("GROUP_CONCAT(DISTINCT ...)");
    const std::string text = parts.size() == 1 ? value(parts[0]) : concat(parts).sql;
    std::string out = "STRING_AGG(cast(" + text + " as nvarchar(max))," + separator + ")";
    if (!order.empty()) out += " WITHIN GROUP (order by " + join(order, ",") + ")";
    return plain(out);
  }

  // MySQL's CONCAT gives NULL when any argument is NULL; T-SQL's reads NULL as empty.
  static Piece concat(const std::vector<Piece>& args) {
    std::vector<std::string> values, tests;
    for (const Piece& a : args) {
      if (a.null) return plain("cast(NULL as nvarchar(1))");
      values.push_back(value(a));
      if (!a.literal) tests.push_back(wrapped(a) + " is null");
    }
    if (values.size() == 1) values.push_back("''");
    const std::string call = "CONCAT(" + join(values, ",") + ")";
    if (tests.empty()) return plain(call);
    return plain("case when " + join(tests, " or ") + " then NULL else " + call + " end");
  }

  Piece substring(const Piece& s, const Piece& start, const Piece* length) {
    const std::string text = "cast(" + value(s) + " as nvarchar(max))";
    if (start.number && start.sql.starts_with("-")) {
      // Counted from the end.
      const std::string from_end = "right(" + text + "," + start.sql.substr(1) + ")";
      return plain(length ? "substring(" + from_end + ",1," + value(*length) + ")" : from_end);
    }
    if (start.number && std::stod(start.sql) == 0) return plain("''");
    return plain("substring(" + text + "," + value(start) + "," +
                 (length ? value(*length) : std::string("2147483647")) + ")");
  }

  // Whole units between two times, as MySQL counts them: a unit is counted once it is complete.
  static Piece timestampdiff(const std::string& unit, const std::string& a, const std::string& b) {
    if (unit == "month" || unit == "quarter" || unit == "year") {
      const std::string m = "datediff(month," + a + "," + b + ")";
      const std::string months = "(" + m + " - case when " + a + " <= " + b + " and dateadd(month,-" + m + "," + b +
                                 ") < " + a + " then 1 when " + a + " > " + b + " and dateadd(month,-" + m + "," + b +
                                 ") > " + a + " then -1 else 0 end)";
      if (unit == "month") return plain(months);
      return plain("(" + months + " / " + (unit == "year" ? "12" : "3") + ")");
    }
    static const std::map<std::string, std::string> kSeconds = {
        {"second", "1"}, {"minute", "60"}, {"hour", "3600"}, {"day", "86400"}, {"week", "604800"}};
    if (unit == "microsecond") return plain("datediff_big(microsecond," + a + "," + b + ")");
    const auto it = kSeconds.find(unit);
    if (it == kSeconds.end()) return plain("datediff(" + unit + "," + a + "," + b + ")");
    const std::string seconds = "datediff_big(second," + a + "," + b + ")";
    return plain(it->second == "1" ? seconds : "(" + seconds + " / " + it->second + ")");
  }

  // The DATE_FORMAT letters that give one date part as a number, zero-padded to width (0: unpadded).
  struct NumberLetter {
    char letter;
    const char* part;
    int width;
  };
  static constexpr NumberLetter kNumberLetters[] = {{'Y', "year", 4},   {'m', "month", 2}, {'c', "month", 0},
                                                    {'d', "day", 2},    {'e', "day", 0},   {'j', "dayofyear", 3},
                                                    {'H', "hour", 2},   {'k', "hour", 0},  {'i', "minute", 2},
                                                    {'s', "second", 2}, {'S', "second", 2}};

  // DATE_FORMAT built from date parts: T-SQL's FORMAT depends on .NET cultures.
  Piece date_format(const std::vector<Piece>& args) {
    if (args.size() != 2 || !args[1].string_literal) {
      unsupported("DATE_FORMAT with a format that is not a literal");
      return plain("NULL");
    }
    const std::string d = value(args[0]);
    const std::string& format = args[1].text;
    auto part = [&](const char* p) { return "datepart(" + std::string(p) + "," + d + ")"; };
    auto padded = [&](const std::string& number, int width) {
      return "right('" + std::string(static_cast<std::size_t>(width - 1), '0') + "' + cast(" + number +
             " as varchar(4))," + std::to_string(width) + ")";
    };
    auto text = [&](const std::string& number) { return "cast(" + number + " as varchar(4))"; };
    const std::string hour12 = "((" + part("hour") + " + 11) % 12 + 1)";
    const std::string am_pm = "case when " + part("hour") + " < 12 then 'AM' else 'PM' end";
    std::vector<std::string> pieces;
    std::string literal;
    auto flush = [&] {
      if (!literal.empty()) pieces.push_back(quote_literal(literal, non_ascii(literal)));
      literal.clear();
    };
    auto add = [&](std::string piece) {
      flush();
      pieces.push_back(std::move(piece));
    };
    for (std::size_t k = 0; k < format.size(); ++k) {
      if (format[k] != '%' || k + 1 == format.size()) {
        literal += format[k];
        continue;
      }
      const char letter = format[++k];
      const auto number = std::find_if(std::begin(kNumberLetters), std::end(kNumberLetters),
                                       [&](const NumberLetter& n) { return n.letter == letter; });
      if (number != std::end(kNumberLetters)) {
        add(number->width == 0 ? text(part(number->part)) : padded(part(number->part), number->width));
        continue;
      }
      switch (letter) {
        case 'y':
          add(padded(part("year") + " % 100", 2));
          break;
        case 'h':
        case 'I':
          add(padded(hour12, 2));
          break;
        case 'l':
          add(text(hour12));
          break;
        case 'f':
          add("right('00000' + cast(" + part("microsecond") + " as varchar(6)),6)");
          break;
        case 'p':
          add(am_pm);
          break;
        case 'T':
          add(padded(part("hour"), 2)), literal = ":", add(padded(part("minute"), 2)), literal = ":",
                                        add(padded(part("second"), 2));
          break;
        case 'r':
          add(padded(hour12, 2)), literal = ":", add(padded(part("minute"), 2)), literal = ":",
                                  add(padded(part("second"), 2)), literal = " ", add(am_pm);
          break;
        // Names in the session's language, English by default.
        case 'M':
          add("datename(month," + d + ")");
          break;
        case 'b':
          add("left(datename(month," + d + "),3)");
          break;
        case 'W':
          add("datename(weekday," + d + ")");
          break;
        case 'a':
          add("left(datename(weekday," + d + "),3)");
          break;
        case 'w':
          add(text("((datediff(day,cast('19000107' as date)," + d + ") % 7 + 7) % 7)"));
          break;
        case '%':
          literal += '%';
          break;
        default:
          unsupported(std::string("DATE_FORMAT %") + letter);
      }
    }
    flush();
    if (pieces.empty()) return plain("''");
    // The date's NULL makes the whole text NULL, as in MySQL.
    return plain("(" + join(pieces, " + ") + ")");
  }

  Piece mapped(const std::string& f, std::vector<Piece>& a) {
    auto v = [&](std::size_t k) { return k < a.size() ? value(a[k]) : std::string("NULL"); };
    auto all = [&] {
      std::vector<std::string> out;
      for (const Piece& p : a) out.push_back(value(p));
      return join(out, ",");
    };
    auto n = a.size();
    if (f == "if" && n == 3) return plain("case when " + condition(a[0]) + " then " + v(1) + " else " + v(2) + " end");
    if ((f == "ifnull" || f == "nvl") && n == 2) return plain("COALESCE(" + all() + ")");
    if (f == "isnull" && n == 1) return plain("case when " + wrapped(a[0]) + " is null then 1 else 0 end");
    if (f == "concat") return concat(a);
    if (f == "concat_ws" && n >= 2) {
      std::vector<std::string> rest;
      for (std::size_t k = 1; k < n; ++k) rest.push_back(value(a[k]));
      if (rest.size() == 1) rest.push_back("NULL");
      const std::string call = "CONCAT_WS(" + v(0) + "," + join(rest, ",") + ")";
      if (a[0].literal) return plain(call);
      return plain("case when " + wrapped(a[0]) + " is null then NULL else " + call + " end");
    }
    if (f == "date_format") return date_format(a);
    if ((f == "now" || f == "sysdate" || f == "current_timestamp" || f == "localtime" || f == "localtimestamp") &&
        n <= 1)
      return plain(now_sql(n ? v(0) : "0"));
    if ((f == "curdate" || f == "current_date") && n == 0) return plain("cast(getdate() as date)");
    if ((f == "curtime" || f == "current_time") && n <= 1)
      return plain("cast(sysdatetime() as time(" + (n ? v(0) : std::string("0")) + "))");
    if ((f == "utc_timestamp") && n <= 1) return plain("cast(sysutcdatetime() as datetime2(0))");
    if (f == "datediff" && n == 2) return plain("datediff(day," + v(1) + "," + v(0) + ")");
    if (f == "to_days" && n == 1) return plain("(datediff(day,cast('00010101' as date)," + v(0) + ") + 366)", false);
    if ((f == "date_add" || f == "date_sub" || f == "adddate" || f == "subdate") && n == 2) {
      const bool sub = f == "date_sub" || f == "subdate";
      const std::string unit = a[1].interval ? a[1].unit : "day";
      const std::string amount = a[1].interval ? a[1].sql : v(1);
      return plain("DATEADD(" + unit + "," + (sub ? "-(" + amount + ")" : amount) + "," + v(0) + ")");
    }
    if ((f == "year" || f == "month" || f == "hour" || f == "minute" || f == "second" || f == "quarter" ||
         f == "dayofyear" || f == "microsecond") &&
        n == 1)
      return plain("datepart(" + f + "," + v(0) + ")");
    if ((f == "day" || f == "dayofmonth") && n == 1) return plain("datepart(day," + v(0) + ")");
    if (f == "dayofweek" && n == 1)
      return plain("((datediff(day,cast('19000107' as date)," + v(0) + ") % 7 + 7) % 7 + 1)");
    if (f == "weekday" && n == 1) return plain("((datediff(day,cast('19000101' as date)," + v(0) + ") % 7 + 7) % 7)");
    if (f == "monthname" && n == 1) return plain("datename(month," + v(0) + ")");
    if (f == "dayname" && n == 1) return plain("datename(weekday," + v(0) + ")");
    if (f == "last_day" && n == 1) return plain("EOMONTH(" + v(0) + ")");
    if (f == "date" && n == 1) return plain("cast(" + v(0) + " as date)");
    if (f == "time" && n == 1) return plain("cast(" + v(0) + " as time(0))");
    if ((f == "length" || f == "octet_length") && n == 1)
      // Bytes of the text in UTF-8, as MySQL counts a utf8mb4 column's.
      return plain("datalength(cast(cast(" + v(0) +
                   " as nvarchar(max)) collate Latin1_General_100_CI_AS_SC_UTF8 as varchar(max)))");
    if ((f == "char_length" || f == "character_length") && n == 1)
      return plain("(len(cast(" + v(0) + " as nvarchar(max)) + N'.') - 1)");
    if ((f == "left" || f == "right") && n == 2) return plain(f + "(" + all() + ")");
    if ((f == "locate") && (n == 2 || n == 3)) return plain("charindex(" + all() + ")");
    if (f == "instr" && n == 2) return plain("charindex(" + v(1) + "," + v(0) + ")");
    if ((f == "lcase" || f == "lower") && n == 1) return plain("lower(" + v(0) + ")");
    if ((f == "ucase" || f == "upper") && n == 1) return plain("upper(" + v(0) + ")");
    if (f == "trim" && n == 1) return plain("ltrim(rtrim(" + v(0) + "))");
    if ((f == "ltrim" || f == "rtrim" || f == "replace" || f == "reverse" || f == "space" || f == "ascii" ||
         f == "soundex" || f == "coalesce" || f == "nullif" || f == "abs" || f == "floor" || f == "sign" ||
         f == "sqrt" || f == "exp" || f == "pi" || f == "sin" || f == "cos" || f == "tan" || f == "asin" ||
         f == "acos" || f == "atan" || f == "cot" || f == "degrees" || f == "radians" || f == "log10" || f == "power" ||
         f == "rand"))
      return plain(f + "(" + all() + ")");
    if (f == "repeat" && n == 2) return plain("replicate(" + all() + ")");
    if ((f == "ceil" || f == "ceiling") && n == 1) return plain("ceiling(" + v(0) + ")");
    if (f == "pow" && n == 2) return plain("power(" + all() + ")");
    if (f == "ln" && n == 1) return plain("log(" + v(0) + ")");
    if (f == "log" && n == 1) return plain("log(" + v(0) + ")");
    if (f == "log" && n == 2) return plain("log(" + v(1) + "," + v(0) + ")");
    if (f == "log2" && n == 1) return plain("log(" + v(0) + ",2)");
    if (f == "round" && n == 1) return plain("round(" + v(0) + ",0)");
    if (f == "round" && n == 2) return plain("round(" + all() + ")");
    if (f == "truncate" && n == 2) return plain("round(" + all() + ",1)");
    if (f == "mod" && n == 2) return plain("(" + wrapped(a[0]) + " % nullif(" + v(1) + ",0))");
    if ((f == "lpad" || f == "rpad") && n == 3) {
      const std::string s = "cast(" + v(0) + " as nvarchar(max))";
      const std::string pad = f == "lpad" ? "right(replicate(" + v(2) + "," + v(1) + ") + " + s + "," + v(1) + ")"
                                          : "left(" + s + " + replicate(" + v(2) + "," + v(1) + ")," + v(1) + ")";
      return plain("case when len(" + s + " + N'.') - 1 >= " + v(1) + " then left(" + s + "," + v(1) + ") else " + pad +
                   " end");
    }
    if ((f == "greatest" || f == "least") && n >= 2) {
      std::vector<std::string> rows, tests;
      for (const Piece& p : a) {
        rows.push_back("(" + value(p) + ")");
        if (!p.literal) tests.push_back(wrapped(p) + " is null");
      }
      const std::string pick = "(select " + std::string(f == "greatest" ? "max" : "min") + "(x) from (values " +
                               join(rows, ",") + ") as g(x))";
      return plain(tests.empty() ? pick : "case when " + join(tests, " or ") + " then NULL else " + pick + " end");
    }
    if (f == "database" && n == 0) return plain("db_name()");
    if (f == "uuid" && n == 0) return plain("lower(cast(newid() as nvarchar(36)))");
    if ((f == "user" || f == "current_user" || f == "session_user" || f == "system_user") && n == 0)
      return plain("suser_sname()");
    if (f == "row_number" || f == "rank" || f == "dense_rank" || f == "ntile" || f == "lag" || f == "lead" ||
        f == "first_value" || f == "last_value" || f == "percent_rank" || f == "cume_dist")
      return plain(f + "(" + all() + ")");
    if (f == "char" && n >= 1) {
      std::vector<std::string> chars;
      for (const Piece& p : a) chars.push_back("char(" + value(p) + ")");
      return plain(join(chars, " + "), true);
    }
    if (f == "hex" || f == "unhex" || f == "md5" || f == "sha1" || f == "sha2" || f == "inet_aton" ||
        f == "inet_ntoa" || f == "unix_timestamp" || f == "from_unixtime" || f == "str_to_date" || f == "week" ||
        f == "yearweek" || f == "find_in_set" || f == "field" || f == "elt" || f == "format" || f == "conv" ||
        f == "bin" || f == "oct" || f == "crc32" || f == "bit_count" || f == "regexp_replace" || f == "regexp_substr" ||
        f == "regexp_instr" || f == "regexp_like" || f == "json_extract" || f == "json_unquote" || f == "json_object" ||
        f == "json_array" || f == "last_insert_id" || f == "found_rows" || f == "version" || f == "connection_id" ||
        f == "benchmark" || f == "sleep" || f == "get_lock" || f == "encrypt" || f == "aes_encrypt" ||
        f == "aes_decrypt" || f == "compress" || f == "uncompress" || f.starts_with("json_") || f.starts_with("st_"))
      unsupported(f + "()");
    return plain(f + "(" + all() + ")");
  }

  std::vector<Token> tokens_;
  std::size_t i_ = 0;
  std::string database_;
  const KeyColumns& keys_;
  std::string view_name_;
  std::vector<std::string> notes_, unsupported_, uses_;
  std::set<std::string> ctes_;
  std::vector<Scope> scopes_;
  Scope no_scope_;  // for an aggregate outside any select scope
  bool other_database_ = false;
  int depth_ = 0;
};

}  // namespace

ViewTranslation::operator QueryResult() const {
  if (!ok) return {false, statement};
  if (!unsupported.empty()) {
    std::string text = "No SQL Server counterpart for ";
    for (std::size_t i = 0; i < unsupported.size(); ++i) text += (i ? ", " : "") + unsupported[i];
    return {false, text};
  }
  return {true, statement};
}

ViewTranslation translate_view_text(std::string_view mysql_create_view, std::string_view database,
                                    const KeyColumns& keys) {
  std::size_t stuck = 0;
  try {
    return Translator(mysql_create_view, database, keys).run();
  } catch (const Unparsed& at) {
    stuck = at.offset;
  } catch (const std::exception&) {  // a number out of range
  }
  // Sent as written, names and literals in T-SQL's form: the server says what it refuses.
  ViewTranslation out;
  out.statement = Translator(mysql_create_view, database, keys).as_written();
  const std::string near(mysql_create_view.substr(std::min(stuck, mysql_create_view.size()), 40));
  out.notes.push_back("the definition is sent as written from \"" + near + "\" on, not translated");
  return out;
}

std::string translate_view_definition(std::string_view mysql_create_view) {
  return translate_view_text(mysql_create_view).statement;
}

ViewTranslation translate_view(Messenger& messenger, Connection* source, std::string_view database,
                               std::string_view view) {
  QueryResult read = mysql::definition_text(messenger, source, mysql::view_definition_query(view));
  if (!read.ok) return read;
  // The keys of the tables, for columns that depend on a grouped key; read once per table.
  std::map<std::string, std::vector<std::vector<std::string>>> cache;
  const KeyColumns keys = [&](std::string_view table) {
    const std::string key(table);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::vector<std::vector<std::string>> result;
    std::map<std::string, std::vector<std::string>> by_index;
    std::set<std::string> nullable;
    mysql::source_query(messenger, source, mysql::index_query(table), [&](const RowReader& row, std::string&) {
      if (row.column_count() < 10 || row.is_null(2) || row.is_null(4)) return;
      const std::string index(row.value(2));
      if (!row.is_null(1) && row.value(1) != "0") return;
      by_index[index].push_back(sql_text::ascii_lower(row.value(4)));
      if (!row.is_null(9) && row.value(9) == "YES") nullable.insert(index);
    });
    mysql::source_query(messenger, source, mysql::primary_key_query(table), [&](const RowReader& row, std::string&) {
      if (row.column_count() > 4 && !row.is_null(4)) by_index["PRIMARY"].push_back(sql_text::ascii_lower(row.value(4)));
    });
    for (auto& [name, columns] : by_index)
      if (!nullable.count(name)) result.push_back(columns);
    cache[key] = result;
    return result;
  };
  return translate_view_text(read.text, database, keys);
}

}  // namespace tabulon
