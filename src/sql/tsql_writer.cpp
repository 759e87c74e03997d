/*
 * Prints view, query and expression trees as T-SQL by recursive descent: queries write their
 * expressions, and subqueries lead back into queries. Each expression returns as a Fragment whose
 * flags let the caller place it as a value, a condition or a parenthesized operand. Select items
 * are written before the clauses after them and kept by node address, so GROUP BY and HAVING can
 * repeat them. A form without a counterpart is added to the caller's Unsupported list while
 * writing goes on, so the text alone does not show success. A <=> node must be rewritten
 * beforehand, because it throws here.
 */
#include "sql/tsql_writer.h"

#include <map>
#include <stdexcept>

#include "sql/exact_functions.h"
#include "sql/function_table.h"
#include "sql/sql_text.h"

namespace tabulon::sql {

// Rebuilds the name as a backquoted one, doubling inner backquotes, so that bracket_names receives
// a single well-formed MySQL name: a`b is passed as `a``b`.
std::string tsql_name(std::string_view name) {
  std::string quoted = "`";
  for (char c : name) {
    quoted += c;
    if (c == '`') quoted += '`';
  }
  return sql_text::bracket_names(quoted + "`", sql_text::NameStyle::BareWhenPlain);
}

namespace {

using K = Expr::Kind;

// Folds the digits from the left: 101 goes 1, 2, 5. No digits give 0, and past the width of
// unsigned long long the leading digits wrap away.
std::string bits_value(std::string_view digits) {
  unsigned long long v = 0;
  for (char c : digits) v = v * 2 + (c == '1');
  return std::to_string(v);
}

Fragment string_literal(const Token& t) {
  Fragment f;
  const std::string value = literal_value(t.text);
  // A binary introducer rules out N'...' even for bytes above 0x7F; another introducer forces it;
  // without one, only non-ASCII text gets it.
  const bool national = t.introducer == "binary" ? false : !t.introducer.empty() || non_ascii(value);
  f.sql = quote_literal(value, national);
  f.literal = f.string_literal = true;
  // Looked for in the decoded value, not the raw literal, because LIKE must know whether the
  // pattern itself still holds an escape character.
  f.has_backslash = value.find('\\') != std::string::npos;
  f.text = value;
  return f;
}

std::string token_text(const Token& t) {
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

// An empty list gives no parentheses at all, which is how a view or CTE without declared columns
// has to be written.
std::string name_list(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::vector<std::string> out;
  for (const std::string& n : names) out.push_back(tsql_name(n));
  return "(" + join(out, ",") + ")";
}

// Avoids doubling parentheses that a Paren node already wrote: (a = 1) stays as it is. The
// compound test is needed because (a = 1) or (b = 2) also begins and ends with parentheses without
// being enclosed by them.
std::string paren_condition(const Fragment& f) {
  const std::string c = condition(f);
  return c.starts_with("(") && c.ends_with(")") && !f.compound ? c : "(" + c + ")";
}

// The right operand of + or -. After a minus, a compound operand needs parentheses, since a - (b +
// c) differs from a - b + c; after a plus they can be left out. A condition turns into a CASE and
// is parenthesized either way.
std::string wrapped_additive(const Fragment& f, bool minus) {
  return (minus && f.compound) || f.pred ? "(" + value(f) + ")" : value(f);
}

bool binary_collation(const std::string& c) { return c.ends_with("_bin") || c == "binary"; }

// A cast to T-SQL's type for a MySQL one.
std::string cast_to(const std::string& expr, const std::string& type) { return "cast(" + expr + " as " + type + ")"; }

// Holds the state of one translation. A query has to be written before any expression that refers
// to its select items, since the lookup in items_ throws when the item is not there.
class Writer {
 public:
  explicit Writer(Unsupported& unsupported) : unsupported_(unsupported) {}

  std::string view(const CreateView& v) {
    return "create view " + tsql_name(v.name) + name_list(v.columns) + " as " + query(*v.query) +
           (v.check_option ? " with check option" : "");
  }

  // ---- queries ----
  std::string query(const Query& q) {
    std::string with;
    if (q.with) {
      std::vector<std::string> ctes;
      for (const Cte& c : q.ctes)
        ctes.push_back(tsql_name(c.name) + name_list(c.columns) + " as (" + query(*c.body) + ")");
      with = "with " + join(ctes, ",") + " ";
    }
    const std::string top = q.top.empty() ? std::string() : "top (" + q.top + ") ";
    std::vector<std::string> members;
    // A lone select carries TOP itself. Members of a set operation get none, because it would then
    // limit one member instead of the combined rows.
    for (const Member& m : q.members)
      members.push_back(m.core ? core(*m.core, q.single() ? top : std::string()) : "(" + query(*m.query) + ")");
    // Comes after the members on purpose: an ItemRef in the ordering would read items_, which core
    // fills while it writes each select list.
    std::string order_text;
    if (!q.order_by.empty())
      order_text = " order by " + join(order_list(q.order_by), ",");
    else if (q.arbitrary_order)
      order_text = " order by (select null)";
    (void)order_list(q.dropped_order);  // left out, but what it names is reported all the same
    // The offset alone decides whether the clause appears, so a rewrite that sets fetch must set
    // offset too. The clause needs an ORDER BY in front of it, which arbitrary_order provides when
    // the query has none.
    const std::string fetch =
        q.offset.empty() ? std::string() : " offset " + q.offset + " rows fetch next " + q.fetch + " rows only";
    std::string body;
    if (q.single()) {
      body = members[0] + order_text + fetch;
    } else {
      for (std::size_t k = 0; k < members.size(); ++k) {
        if (!q.members[k].op.empty()) body += " " + q.members[k].op + " ";
        body += members[k];
      }
      // TOP, ORDER BY and OFFSET must apply to the combined rows, so the set operation becomes a
      // derived table. With top 5, a union all b is written as select top (5) * from (a union all
      // b) as [union].
      if (!top.empty() || !fetch.empty() || !order_text.empty())
        body = "select " + top + "* from (" + body + ") as [union]" + order_text + fetch;
    }
    return with + body;
  }

  std::vector<std::string> order_list(const std::vector<OrderItem>& items) { return order_items(items); }
  std::vector<std::string> order_items(const std::vector<OrderItem>& items) {
    std::vector<std::string> out;
    // The direction brings its own leading space, so it is appended directly. A condition used as
    // a sort key is turned into 1, 0 or NULL by value().
    for (const OrderItem& o : items) out.push_back(value(expr(*o.expr)) + o.direction);
    return out;
  }

  // Clauses are written in T-SQL's order: DISTINCT before TOP, and INTO between the select list
  // and FROM. The item loop has to run first, because GROUP BY and HAVING read what it records.
  std::string core(const SelectCore& c, const std::string& top) {
    std::vector<std::string> items;
    for (const SelectItem& item : c.items) {
      if (item.star) {
        items.push_back(item.star_table.empty() ? "*" : tsql_name(item.star_table) + ".*");
        continue;
      }
      const Fragment f = expr(*item.expr);
      // The key is the node itself, so an ItemRef finds the fragment only if its target is this
      // same Expr object and not a copy.
      items_[item.expr.get()] = f;
      // An item that sets a variable is written as an assignment, and its alias is dropped.
      if (!item.variable.empty())
        items.push_back(item.variable + " = " + value(f));
      else
        items.push_back(value(f) + (item.alias.empty() ? std::string() : " as " + tsql_name(item.alias)));
    }
    std::string out = "select " + std::string(c.distinct ? "distinct " : "") + top + join(items, ",");
    if (!c.into.empty()) out += " into " + c.into;
    if (!c.from.empty()) out += " from " + table_references(c.from);
    if (c.where) out += " where " + condition(expr(*c.where));
    std::vector<std::string> groups;
    // A position or alias repeats the item's expression, so GROUP BY 1 over a + b gives group by a
    // + b. The index must not point at a star item, which has no entry in items_ and would make
    // at() throw.
    for (const GroupItem& g : c.group_by)
      groups.push_back(g.item >= 0 ? value(items_.at(c.items[g.item].expr.get())) : value(expr(*g.expr)));
    if (!groups.empty())
      out += c.rollup ? " group by rollup(" + join(groups, ",") + ")" : " group by " + join(groups, ",");
    if (c.having) out += " having " + condition(expr(*c.having));
    return out;
  }

  // ---- FROM ----
  struct From {
    bool plain = true;              // tables joined without conditions: a comma list inside parentheses
    std::vector<std::string> list;  // its tables, when plain
    std::string structural;         // the join as SQL Server reads it
  };

  // FROM (a join b) without a condition is flattened to the list a , b, while the same join
  // outside parentheses comes out as a cross join b. Anything with a condition keeps its
  // structural text.
  std::string table_references(const std::vector<JoinExpr>& from) {
    std::vector<std::string> parts;
    for (const JoinExpr& j : from) {
      From f = join_expression(j, false);
      parts.push_back(f.plain && f.list.size() > 1 ? join(f.list, " , ") : f.structural);
    }
    return join(parts, ",");
  }

  // Builds two readings side by side: the flat table list, given up as soon as a join has a
  // condition or is an outer join, and the structural text, which grows from left to right in
  // source order.
  From join_expression(const JoinExpr& j, bool in_parentheses) {
    From left = table_primary(*j.first);
    bool all_plain = left.plain;
    std::vector<std::string> list = left.list;
    std::string structural = left.structural;
    for (const Join& join : j.joins) {
      std::string op = join.kind;
      From right = table_primary(*join.right);
      std::string condition;
      if (join.on) {
        // Needs the sql:: prefix because the local string named condition hides the function;
        // sql::join below is qualified because of the loop variable.
        const std::string text = sql::condition(expr(*join.on));
        condition = text.starts_with("(") ? " on" + text : " on " + text;
        // T-SQL's CROSS JOIN takes no ON clause, so with a condition it has to become a plain
        // join.
        if (op == "cross join") op = "join";
      } else if (!join.using_.empty()) {
        std::vector<std::string> eq;
        for (const std::string& column : join.using_) {
          const std::string c = tsql_name(column);
          // USING is spelled out as equalities: USING (id, k) between a and b becomes on (a.id =
          // b.id and a.k = b.k).
          eq.push_back(tsql_name(join.using_left) + "." + c + " = " + tsql_name(join.using_right) + "." + c);
        }
        condition = " on (" + sql::join(eq, " and ") + ")";
        if (op == "cross join") op = "join";
      }
      // MySQL accepts JOIN without a condition, T-SQL does not, so the bare forms become CROSS
      // JOIN. Outer joins keep their operator.
      if (condition.empty() && join.bare())
        op = "cross join";
      else
        all_plain = false;
      all_plain = all_plain && right.plain;
      list.insert(list.end(), right.list.begin(), right.list.end());
      structural += " " + op + " " + right.structural + condition;
    }
    From out;
    // Several tables count as a plain list only inside parentheses; a lone table reference is
    // plain in either place. When this is false the list stays empty and callers must use
    // structural.
    out.plain = all_plain && (in_parentheses || j.joins.empty());
    if (out.plain) out.list = list;
    out.structural = structural;
    return out;
  }

  From table_primary(const TableRef& t) {
    From f;
    // A group needs at least one join list. Commas between its lists turn into cross joins in the
    // structural text, so (a, b) reads (a cross join b), while the flat list is kept for a caller
    // that drops the parentheses.
    if (t.kind == TableRef::Kind::Group) {
      From inner = join_expression(t.group[0], true);
      for (std::size_t k = 1; k < t.group.size(); ++k) {
        From more = join_expression(t.group[k], true);
        inner.plain = inner.plain && more.plain;
        inner.list.insert(inner.list.end(), more.list.begin(), more.list.end());
        inner.structural += " cross join " + more.structural;
      }
      f.plain = inner.plain;
      f.list = inner.list;
      f.structural = "(" + inner.structural + ")";
      return f;
    }
    const std::string alias = t.alias.empty() ? std::string() : " " + tsql_name(t.alias);
    // A temporary table is named by its last part alone, so a database qualifier does not reach
    // the text.
    f.structural = (t.kind == TableRef::Kind::Derived ? "(" + query(*t.query) + ")"
                    : t.temporary                     ? "#" + t.name.back()
                                                      : dotted(t.name)) +
                   alias;
    f.list = {f.structural};
    return f;
  }

  // A table or column name, its parts as the rewrites left them.
  static std::string dotted(const std::vector<std::string>& parts) {
    std::vector<std::string> names;
    for (const std::string& p : parts) names.push_back(tsql_name(p));
    return join(names, ".");
  }

  // ---- expressions ----
  Fragment expr(const Expr& e);

 private:
  Fragment chain(const Expr& e);
  Fragment call(const Expr& e);
  Fragment over(Fragment call, const Window& w);
  std::string cast_type(const CastType& t);

  // Borrowed from the caller, so the list has to outlive the writer.
  Unsupported& unsupported_;
  std::map<const Expr*, Fragment> items_;  // the select items written, for HAVING and GROUP BY
};

Fragment literal(std::string sql, bool number) {
  Fragment f = plain(std::move(sql));
  f.literal = true;
  // Only numbers set this. Unary minus relies on it to fold the sign into the literal; hex and
  // NULL literals are left out.
  f.number = number;
  return f;
}

Fragment Writer::expr(const Expr& e) {
  // Writes the operand anew at each call, so a branch that needs the same fragment twice stores it
  // first.
  auto arg = [&](std::size_t k) { return expr(*e.args[k]); };
  const std::string no = e.flag ? " not" : "";
  switch (e.kind) {
    case K::String:
      return string_literal(e.token);
    case K::Number:
      return literal(e.text, true);
    case K::Hex:
      return literal("0x" + e.text, false);
    case K::Bits:
      return literal(bits_value(e.text), true);
    case K::Null: {
      Fragment f = literal("NULL", false);
      f.null = true;
      return f;
    }
    case K::Bool:
      return literal(e.text == "true" ? "1" : "0", true);
    case K::Column:
      return plain(dotted(e.parts));
    case K::Call:
    case K::StoredCall:
    case K::Aggregate:
    case K::GroupConcat:
    case K::Cast:
    case K::Extract:
    case K::Position:
    case K::Trim:
    case K::Substring:
    case K::TimestampFn:
      return call(e);
    // The amount travels in sql and the date part in unit until chain() builds the DATEADD. With
    // an unknown unit the interval flag stays off, and chain() treats the amount as an ordinary
    // operand.
    case K::Interval: {
      const Fragment amount = arg(0);
      const std::string unit = date_part(e.unit);
      if (unit.empty()) {
        unsupported_.add("INTERVAL " + e.text);
        return plain(value(amount));
      }
      Fragment f = plain(value(amount));
      f.interval = true;
      f.unit = unit;
      return f;
    }
    // T-SQL's timestamp type is a row version and not a date and time, so that literal is cast to
    // datetime2.
    case K::TypedLiteral:
      return plain("cast(" + string_literal(e.token).sql + " as " +
                   (e.text == "timestamp" ? std::string("datetime2") : e.text) + ")");
    // CASE x WHEN 1 THEN 'a' ELSE 'b' END has four args: k starts at 1 after the operand, whens is
    // 3, so one pair is read, and args[3] is the ELSE. With an operand WHEN holds a value, without
    // one a condition.
    case K::Case: {
      std::string out = "case";
      std::size_t k = 0;
      if (e.flag) out += " " + value(arg(k++));
      const std::size_t whens = e.args.size() - (e.flag2 ? 1 : 0);
      for (; k < whens; k += 2) {
        const Fragment w = arg(k);
        out += " when " + (e.flag ? value(w) : condition(w));
        out += " then " + value(arg(k + 1));
      }
      if (e.flag2) out += " else " + value(arg(e.args.size() - 1));
      return plain(out + " end");
    }
    case K::Exists:
      return predicate(std::string(e.flag ? "not " : "") + "exists(" + query(*e.query) + ")", true);
    case K::Subquery:
      return plain("(" + query(*e.query) + ")");
    // Keeps the inner flags, so a parenthesized comparison still counts as a condition, but clears
    // compound so that no second pair is added. An interval gets no parentheses here, because
    // chain() places its amount.
    case K::Paren: {
      const Fragment inner = arg(0);
      Fragment f = inner;
      f.sql = inner.interval ? inner.sql : "(" + inner.sql + ")";
      f.compound = false;
      f.literal = false;
      return f;
    }
    // Minus over 5 gives the literal -5; a further minus finds a sign already there and gives
    // -(-5).
    case K::Unary: {
      const Fragment p = arg(0);
      if (e.text == "!") return predicate("not " + paren_condition(p));
      if (e.text == "binary") return plain(wrapped(p) + " collate Latin1_General_100_BIN2");
      // A negative number stays a literal, for the forms that read one (a count, a start).
      if (e.text == "-" && p.number && !p.sql.starts_with("-")) return literal("-" + p.sql, true);
      // Two minus signs in a row would start a comment.
      if (value(p).starts_with("-")) return plain(e.text + "(" + value(p) + ")");
      return plain(e.text + wrapped(p));
    }
    case K::Not:
      return predicate("not " + paren_condition(arg(0)));
    case K::Collate: {
      // MySQL's collations have no T-SQL names: binary ones compare as BIN2, the others as the column does.
      Fragment p = arg(0);
      // A collation that is not binary returns the operand with its flags intact, so a condition
      // or literal underneath is still recognized as one.
      return binary_collation(e.text) ? plain(wrapped(p) + " collate Latin1_General_100_BIN2") : p;
    }
    case K::Chain:
      return chain(e);
    case K::Compare: {
      const Fragment l = arg(0), r = arg(1);
      // With never_unknown set, value() can write a plain ELSE 0 instead of testing the negated
      // condition as well.
      return predicate(wrapped(l) + " " + e.text + " " + wrapped(r), e.never_unknown);
    }
    case K::NullSafe:
      throw std::logic_error("<=> is written by its rewrite");
    case K::IsNull:
      return predicate(wrapped(arg(0)) + (e.flag ? " is not null" : " is null"), true);
    case K::IsTruth: {
      const std::string c = condition(arg(0));
      // Never unknown itself: IS TRUE of an unknown value is false.
      const std::string truth = "case when " + c + " then 1 when not (" + c + ") then 0 end";
      const std::string wanted = e.text == "true" ? " = 1" : e.text == "false" ? " = 0" : " is null";
      Fragment f = predicate("(" + truth + wanted + ")", e.text != "unknown");
      return e.flag ? predicate("not " + f.sql, true) : f;
    }
    case K::Like: {
      const Fragment left = arg(0), pattern = arg(1);
      std::string pattern_sql = value(pattern);
      // Only a literal's text is known at this point: 'a[1]%' becomes 'a[[]1]%'. A pattern from a
      // column or an expression is passed through as it stands.
      if (pattern.string_literal) {
        // T-SQL reads [ in a pattern as a character class; MySQL reads it as itself.
        std::string escaped;
        for (char c : pattern_sql) escaped += c == '[' ? std::string("[[]") : std::string(1, c);
        pattern_sql = escaped;
      }
      // T-SQL has no escape character unless one is named. The backslash is therefore declared
      // when the pattern holds one or when its content is known only at run time.
      std::string escape;
      if (e.args.size() > 2)
        escape = " escape " + value(arg(2));
      else if (!pattern.string_literal || pattern.has_backslash)
        escape = " escape '\\'";  // MySQL's default escape character
      return predicate(wrapped(left) + no + " like " + pattern_sql + escape);
    }
    case K::In: {
      const Fragment left = arg(0);
      std::string inside;
      if (e.query) {
        inside = query(*e.query);
      } else {
        std::vector<std::string> values;
        for (std::size_t k = 1; k < e.args.size(); ++k) values.push_back(value(arg(k)));
        inside = join(values, ",");
      }
      return predicate(wrapped(left) + no + " in (" + inside + ")");
    }
    case K::Between: {
      const Fragment left = arg(0), low = arg(1), high = arg(2);
      return predicate(wrapped(left) + no + " between " + wrapped(low) + " and " + wrapped(high));
    }
    case K::Regexp: {
      const Fragment left = arg(0);
      unsupported_.add("REGEXP");
      return predicate(wrapped(left) + no + " regexp " + value(arg(1)));
    }
    case K::SoundsLike: {
      const Fragment l = arg(0), r = arg(1);
      return predicate("soundex(" + value(l) + ") = soundex(" + value(r) + ")");
    }
    // The flag marks a variable the routine writer has already resolved. Any other is reported,
    // and its MySQL spelling is written unchanged.
    case K::Variable:
      if (!e.flag) unsupported_.add("the variable " + e.text);
      return plain(e.text);
    // Parenthesized because the alias may stand under a tighter operator: with a + b as s, s * 2
    // must become (a + b) * 2. The pred flag survives, so an alias of a comparison still works as
    // a condition.
    case K::ItemRef: {
      Fragment f = items_.at(e.target.get());
      if (f.compound || f.pred) f.sql = "(" + f.sql + ")";
      f.compound = false;
      return f;
    }
  }
  throw std::logic_error("unknown expression");
}

// Folds from the left, each result becoming the left operand of the next step; ops[k - 1] stands
// between args k - 1 and k, so ops must be one shorter than args.
Fragment Writer::chain(const Expr& e) {
  Fragment left = expr(*e.args[0]);
  for (std::size_t k = 1; k < e.args.size(); ++k) {
    const std::string& op = e.ops[k - 1];
    const Fragment right = expr(*e.args[k]);
    if (op == "xor") {
      left = write_xor(left, right);
    } else if (op == "or") {
      // Neither OR nor AND adds parentheses here. An OR below an AND has to arrive as a Paren node
      // or as a chain marked enclosed, or the grouping would change.
      left = predicate(condition(left) + " or " + condition(right));
    } else if (op == "and") {
      left = predicate(condition(left) + " and " + condition(right));
    } else if (op == "<<" || op == ">>") {
      // Shifts become arithmetic with a power of two: a << 3 gives (a * power(cast(2 as bigint),
      // 3)). POWER returns the type of its first argument, hence the cast to bigint.
      left =
          plain("(" + wrapped(left) + (op == "<<" ? " * " : " / ") + "power(cast(2 as bigint), " + value(right) + "))");
    } else if (op == "+" || op == "-") {
      const bool minus = op == "-";
      // With day as the unit, d - INTERVAL 3 DAY gives DATEADD(day,-(3),d). The parentheses negate
      // the whole amount, even when it is a sum. An interval on the left is accepted for a plus
      // only.
      if (right.interval)
        left = plain("DATEADD(" + right.unit + "," + (minus ? "-(" + right.sql + ")" : right.sql) + "," + value(left) +
                     ")");
      else if (left.interval && !minus)
        left = plain("DATEADD(" + left.unit + "," + left.sql + "," + value(right) + ")");
      else
        left = plain(value(left) + (minus ? " - " : " + ") + wrapped_additive(right, minus), true);
    } else if (op == "/") {
      // MySQL divides exactly and gives NULL for a zero divisor.
      left = plain("(" + wrapped(left) + " * 1.0 / nullif(" + value(right) + ",0))");
    } else if (op == "div") {
      // The cast comes after the division and drops the fraction, so 7.5 div 2 goes through 3.75
      // to 3. NULLIF turns a zero divisor into NULL instead of an error.
      left = plain("cast(" + wrapped(left) + " / nullif(" + value(right) + ",0) as bigint)");
    } else if (op == "%") {
      left = plain("(" + wrapped(left) + " % nullif(" + value(right) + ",0))");
    } else {  // | & ^ *
      left = plain(wrapped(left) + " " + op + " " + wrapped(right), true);
    }
  }
  // Both flags apply to the finished chain, not to its single steps, so they are handled after the
  // loop.
  if (e.enclosed) left.sql = "(" + left.sql + ")";
  if (e.never_unknown) left.two_valued = true;
  return left;
}

Fragment Writer::call(const Expr& e) {
  std::vector<Fragment> args;
  // Called by the branches that need it instead of up front, because Cast, Extract and the JSON
  // pair write their operands themselves.
  auto write_args = [&] {
    for (const ExprPtr& a : e.args) args.push_back(expr(*a));
  };
  switch (e.kind) {
    case K::Cast: {
      const Fragment x = expr(*e.args[0]);
      const std::string type = cast_type(e.type);
      // These two names are markers from cast_type and not T-SQL types, so they must not reach
      // cast_to.
      if (type == "signed" || type == "unsigned") return write_integer_cast(x, type == "unsigned", unsupported_);
      return plain(cast_to(value(x), type));
    }
    case K::Extract: {
      const std::string unit = date_part(e.unit);
      // An unknown unit is reported, and day stands in to keep the expression well formed.
      if (unit.empty()) unsupported_.add("EXTRACT(" + e.token.lower + ")");
      const Fragment d = expr(*e.args[0]);
      return plain("datepart(" + (unit.empty() ? std::string("day") : unit) + "," + value(d) + ")");
    }
    case K::Position:
      write_args();
      return plain("charindex(" + value(args[0]) + "," + value(args[1]) + ")");
    case K::Trim: {
      write_args();
      if (!e.flag) return plain("ltrim(rtrim(" + value(args[0]) + "))");
      // The string comes last whether or not characters were given, so back() finds it in both
      // forms. Anything but a single blank is reported, and the text written still trims blanks.
      const Fragment& s = args.back();
      if (e.flag2 && args[0].sql != "' '") unsupported_.add("TRIM of other characters than blanks");
      return plain(e.text == "leading"    ? "ltrim(" + value(s) + ")"
                   : e.text == "trailing" ? "rtrim(" + value(s) + ")"
                                          : "ltrim(rtrim(" + value(s) + "))");
    }
    case K::Substring:
      write_args();
      return write_substring(args[0], args[1], args.size() > 2 ? &args[2] : nullptr);
    case K::TimestampFn: {
      const std::string unit = date_part(e.unit);
      if (unit.empty()) unsupported_.add(e.text + "(" + e.token.lower + ")");
      write_args();
      // The arguments already stand in DATEADD's order, amount before date.
      if (e.text == "timestampadd") return plain("DATEADD(" + unit + "," + value(args[0]) + "," + value(args[1]) + ")");
      return write_timestampdiff(unit, value(args[0]), value(args[1]));
    }
    case K::StoredCall: {
      write_args();
      std::vector<std::string> values;
      for (const Fragment& a : args) values.push_back(value(a));
      // T-SQL calls a scalar function by a schema-qualified name. Three parts are written as they
      // stand; with fewer, only the function's own name is kept, under dbo.
      const std::string name = e.parts.size() == 3 ? dotted(e.parts) : "dbo." + tsql_name(e.text);
      return plain(name + "(" + join(values, ",") + ")");
    }
    case K::GroupConcat: {
      write_args();
      const std::vector<std::string> order = order_list(e.order);
      // Without SEPARATOR, MySQL joins the values with a comma.
      const std::string separator = e.flag2 ? string_literal(e.token).sql : "','";
      return write_group_concat(e.flag, args, order, separator, unsupported_);
    }
    case K::Aggregate: {
      write_args();
      Fragment out = write_aggregate(e.text, e.flag, args, unsupported_);
      return e.over ? over(out, *e.over) : out;
    }
    default: {
      // json_unquote(json_extract(doc, path)) is translated as one unit. The test must come before
      // write_args, which would write the inner call on its own. More than one path, or an OVER on
      // either call, takes the general route.
      const Expr* inner = e.args.size() == 1 ? e.args[0].get() : nullptr;
      if (e.text == "json_unquote" && inner && inner->kind == K::Call && inner->text == "json_extract" &&
          inner->args.size() == 2 && !e.over && !inner->over)
        return write_json_text(expr(*inner->args[0]), expr(*inner->args[1]), unsupported_);
      write_args();
      Fragment out = write_function(e.text, args, unsupported_);
      return e.over ? over(out, *e.over) : out;
    }
  }
}

// Takes the call by value and appends to it. Partition, order and frame must follow in this
// sequence, and compound is cleared because a windowed call is a single operand.
Fragment Writer::over(Fragment call, const Window& w) {
  std::string window;
  if (!w.partition.empty()) {
    std::vector<std::string> parts;
    for (const ExprPtr& p : w.partition) parts.push_back(value(expr(*p)));
    window += "partition by " + join(parts, ",");
  }
  if (!w.order.empty()) window += std::string(window.empty() ? "" : " ") + "order by " + join(order_list(w.order), ",");
  // A frame clause is written alike in both.
  for (const Token& t : w.frame) window += " " + token_text(t);
  call.sql += " over (" + window + ")";
  call.compound = false;
  return call;
}

// Sizes are spelled out because the defaults differ: a bare nvarchar in a T-SQL cast means 30
// characters, and a bare datetime2 means seven fractional digits where MySQL's datetime has none.
std::string Writer::cast_type(const CastType& t) {
  const std::string& type = t.name;
  const std::string& n = t.size;
  if (type == "signed" || type == "unsigned") return type;
  if (type == "char" || type == "nchar" || type == "varchar" || type == "nvarchar")
    return "nvarchar(" + (n.empty() ? std::string("max") : n) + ")";
  if (type == "binary") return "varbinary(" + (n.empty() ? std::string("max") : n) + ")";
  // No size gives 10,0, a lone precision such as 8 gives 8,0, and 6,2 is kept.
  if (type == "decimal" || type == "dec" || type == "numeric" || type == "fixed")
    return "decimal(" + (n.empty() ? std::string("10,0") : n.find(',') == std::string::npos ? n + ",0" : n) + ")";
  if (type == "date") return "date";
  if (type == "datetime") return "datetime2(" + (n.empty() ? std::string("0") : n) + ")";
  if (type == "time") return "time(" + (n.empty() ? std::string("0") : n) + ")";
  if (type == "double" || type == "real") return "float";
  // A precision up to 24 fits T-SQL's four-byte real; above that the eight-byte float is used.
  if (type == "float") return n.empty() || t.precision <= 24 ? "real" : "float";
  if (type == "integer" || type == "int") return "signed";
  unsupported_.add("CAST as " + type);
  return "sql_variant";
}

}  // namespace

// Inherits the writer's state, so select items recorded by one query call can still be found by
// later expr calls on the same ExpressionWriter, as long as the tree's nodes are alive.
struct ExpressionWriter::Impl : Writer {
  using Writer::Writer;
};

ExpressionWriter::ExpressionWriter(Unsupported& unsupported) : impl_(std::make_unique<Impl>(unsupported)) {}
ExpressionWriter::~ExpressionWriter() = default;
Fragment ExpressionWriter::expr(const Expr& e) { return impl_->expr(e); }
std::string ExpressionWriter::query(const Query& q) { return impl_->query(q); }
std::string ExpressionWriter::from(const std::vector<JoinExpr>& from) { return impl_->table_references(from); }
// Returns the list without the ORDER BY keywords, which the caller has to supply.
std::string ExpressionWriter::order(const std::vector<OrderItem>& items) {
  return join(impl_->order_items(items), ",");
}
std::string ExpressionWriter::table(const TableRef& t) { return impl_->table_primary(t).structural; }

std::string write_view(const CreateView& view, Unsupported& unsupported) { return Writer(unsupported).view(view); }

// Writes from the tokens alone, without a tree. What stands between CREATE and VIEW is dropped,
// and a statement without the word view is written from its first token. A backquoted `view` does
// not match, since is() accepts bare words only.
std::string write_tokens(const std::vector<Token>& tokens) {
  std::size_t i = 0;
  while (i < tokens.size() && !tokens[i].is("view")) ++i;
  if (i == tokens.size()) i = 0;
  std::string out = i ? "create " : "";
  // The bound leaves out the closing End token and also copes with an empty list.
  for (; i + 1 < tokens.size(); ++i) {
    const Token& t = tokens[i];
    // Any run of white space or comments shrinks to one blank, and none is added right after the
    // "create " prefix.
    if (t.space_before && !out.empty() && out.back() != ' ') out += ' ';
    out += token_text(t);
  }
  return out;
}

}  // namespace tabulon::sql
