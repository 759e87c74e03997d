/*
 * Changes parsed trees in place until they print as T-SQL, and lists the tables a view reads. Walk
 * carries callbacks bottom-up through queries, selects, table references and expressions, and a
 * pass hangs a lambda on it that alters the node it is handed. TablesRead and GroupFacts keep
 * traversals of their own, since one must follow common table expression names and the other must
 * stay inside one select. Nodes can be shared between two places of a tree, so a pass may meet a
 * node twice and has to leave its own result alone. Database names are compared with the tree's
 * side lowered, so callers pass `database` in lower case.
 */
#include "sql/rewrites.h"

#include <algorithm>
#include <map>
#include <set>

#include "sql/function_table.h"
#include "sql/sql_text.h"

namespace tabulon::sql {

namespace {

using K = Expr::Kind;

std::string lower(std::string_view s) { return sql_text::ascii_lower(s); }

// Every query and expression of a view, children before their parents, in the source's order.
struct Walk {
  // An empty callback is skipped, so a pass sets just the ones it needs.
  std::function<void(Query&, bool outermost)> on_query;
  std::function<void(SelectCore&, Query&)> on_core;
  std::function<void(Expr&)> on_expr;
  std::function<void(TableRef&)> on_table;

  // `outermost` is true just for a query the caller starts with true; the recursive calls below
  // leave it at false. The callback comes last, so it may move the ORDER BY away after its
  // expressions were visited.
  void query(Query& q, bool outermost = false) {
    for (Cte& c : q.ctes) query(*c.body);
    for (Member& m : q.members) {
      if (m.core) core(*m.core, q);
      if (m.query) query(*m.query);
    }
    for (OrderItem& o : q.order_by) expr(o.expr);
    // limit_one() moves an ORDER BY here; walking it too keeps later passes from missing its
    // names.
    for (OrderItem& o : q.dropped_order) expr(o.expr);
    if (on_query) on_query(q, outermost);
  }
  void core(SelectCore& c, Query& q) {
    for (SelectItem& item : c.items)
      if (item.expr) expr(item.expr);
    for (JoinExpr& j : c.from) join(j);
    if (c.where) expr(c.where);
    for (GroupItem& g : c.group_by)
      if (g.expr) expr(g.expr);
    if (c.having) expr(c.having);
    // The query goes along because a lone select's ORDER BY hangs on the query, and GROUP BY
    // completion has to read it.
    if (on_core) on_core(c, q);
  }
  void join(JoinExpr& j) {
    table(*j.first);
    for (Join& k : j.joins) {
      table(*k.right);
      if (k.on) expr(k.on);
    }
  }
  void table(TableRef& t) {
    if (t.query) query(*t.query);
    for (JoinExpr& j : t.group) join(j);
    if (on_table) on_table(t);
  }
  // Walks the operands first, then hands the node over by reference. A callback may overwrite the
  // node's content, and whoever shares the pointer sees the change.
  void expr(ExprPtr& e) {
    if (e->kind == K::ItemRef) return;  // its item is walked where it stands
    for (ExprPtr& a : e->args) expr(a);
    if (e->query) query(*e->query);
    for (OrderItem& o : e->order) expr(o.expr);
    if (e->over) {
      for (ExprPtr& p : e->over->partition) expr(p);
      for (OrderItem& o : e->over->order) expr(o.expr);
    }
    // Since children are done, what a callback puts into this node is not walked again: in (a <=>
    // b) <=> c the inner comparison is rewritten before the outer one copies its pointer.
    if (on_expr) on_expr(*e);
  }
};

// ---- the tables read ----

class TablesRead {
 public:
  // Must be lower case: table() lowers the tree's qualifier and compares it with this as it
  // stands.
  explicit TablesRead(std::string_view database) : database_(database) {}
  std::vector<std::string> uses;

  void query(const Query& q) {
    for (const Cte& c : q.ctes) {
      ctes_.insert(lower(c.name));  // from here on, the name is the expression's, even in its own body
      query(*c.body);
    }
    for (const Member& m : q.members) {
      if (m.core) core(*m.core);
      if (m.query) query(*m.query);
    }
    // dropped_order is not read here, so a table named just in an ORDER BY is found if this runs
    // before the LIMIT rewrite.
    for (const OrderItem& o : q.order_by) expr(*o.expr);
  }

 private:
  void core(const SelectCore& c) {
    for (const SelectItem& item : c.items)
      if (item.expr) expr(*item.expr);
    for (const JoinExpr& j : c.from) join(j);
    if (c.where) expr(*c.where);
    for (const GroupItem& g : c.group_by)
      if (g.expr) expr(*g.expr);
    if (c.having) expr(*c.having);
  }
  void join(const JoinExpr& j) {
    table(*j.first);
    for (const Join& k : j.joins) {
      table(*k.right);
      if (k.on) expr(*k.on);
    }
  }
  void table(const TableRef& t) {
    if (t.kind == TableRef::Kind::Derived) return query(*t.query);
    for (const JoinExpr& j : t.group) join(j);
    if (t.kind != TableRef::Kind::Table) return;
    const std::string& name = t.name.back();
    // With database "shop", crm.t belongs to another database, while Shop.t and plain t do not.
    // With an empty database no qualifier counts as foreign.
    const bool other_database =
        t.name.size() == 2 && !t.name[0].empty() && !database_.empty() && lower(t.name[0]) != database_;
    // The list is searched linearly to keep the order of first mention. The comparison is by exact
    // spelling, whereas the common table expression names are compared in lower case.
    if (!other_database && !ctes_.count(lower(name)) && std::find(uses.begin(), uses.end(), name) == uses.end())
      uses.push_back(name);
  }
  void expr(const Expr& e) {
    if (e.kind == K::ItemRef) return;
    for (const ExprPtr& a : e.args) expr(*a);
    if (e.query) query(*e.query);
    for (const OrderItem& o : e.order) expr(*o.expr);
    if (e.over) {
      for (const ExprPtr& p : e.over->partition) expr(*p);
      for (const OrderItem& o : e.over->order) expr(*o.expr);
    }
  }

  std::string database_;
  std::set<std::string> ctes_;
};

// ---- GROUP BY ----

// What one select's GROUP BY completion reads: its tables, the equalities of two columns its
// conditions require (joined by AND only), and its column references outside aggregates.
class GroupFacts {
 public:
  std::map<std::string, std::string> tables;  // alias -> table (lower alias)
  std::vector<std::pair<ColumnKey, ColumnKey>> equalities;
  // Keeps the expression beside its key, so that complete() can put that same node into GROUP BY.
  std::vector<std::pair<ColumnKey, ExprPtr>> bare;
  std::vector<ColumnKey> grouped;

  GroupFacts(const SelectCore& c, const Query& q) {
    for (const SelectItem& item : c.items)
      if (item.expr) expr(item.expr, false);
    for (const JoinExpr& j : c.from) join(j);
    if (c.where) expr(c.where, false);
    for (const GroupItem& g : c.group_by) {
      // A grouped item given by position or alias holds an index into the select list, whose
      // expression the first loop has read already; a written-out expression has index -1.
      const ExprPtr& e = g.item >= 0 ? c.items[g.item].expr : g.expr;
      if (g.item < 0) {
        const std::size_t mark = bare.size();
        expr(e, false);
        bare.resize(mark);  // the grouped expression itself needs nothing more
      }
      if (auto column = column_of(*e)) grouped.push_back(*column);
    }
    if (c.having) expr(c.having, false);
    // The ORDER BY of a set operation sorts the combined result, so its columns are not this
    // select's. For a lone select they are, and they need grouping as the items do.
    if (q.single())
      for (const OrderItem& o : q.order_by) expr(o.expr, false);
  }

 private:
  void join(const JoinExpr& j) {
    table(*j.first);
    for (const Join& k : j.joins) {
      table(*k.right);
      if (k.on) expr(k.on, false);
    }
  }
  void table(const TableRef& t) {
    // The selects inside a derived table have GROUP BYs of their own, so its columns must not
    // enter this select's facts.
    if (t.kind == TableRef::Kind::Derived) return outer_parts(*t.query, false);
    for (const JoinExpr& j : t.group) join(j);
    // Keyed by the name columns are qualified with: `orders o` is stored as "o" -> "orders", plain
    // `Orders` as "orders" -> "Orders".
    if (t.kind == TableRef::Kind::Table) tables[lower(t.alias.empty() ? t.name.back() : t.alias)] = t.name.back();
  }
  // The parts of a query inside this select that belong to the select: what stands outside
  // the query's own selects.
  void outer_parts(const Query& q, bool in_aggregate) {
    for (const Cte& c : q.ctes) outer_parts(*c.body, in_aggregate);
    for (const Member& m : q.members)
      if (m.query) outer_parts(*m.query, in_aggregate);
    if (!q.single())
      for (const OrderItem& o : q.order_by) expr(o.expr, in_aggregate);
  }
  void expr(const ExprPtr& e, bool in_aggregate) {
    if (e->kind == K::ItemRef) return;
    const std::size_t mark = equalities.size();
    const bool aggregate = in_aggregate || e->kind == K::Aggregate || e->kind == K::GroupConcat;
    for (const ExprPtr& a : e->args) expr(a, aggregate);
    if (e->query) outer_parts(*e->query, in_aggregate);
    for (const OrderItem& o : e->order) expr(o.expr, aggregate);
    if (e->over) {
      // A window's parts take the surrounding state, not the aggregate's: in sum(x) over
      // (partition by y), x is aggregated but y is a bare column.
      for (const ExprPtr& p : e->over->partition) expr(p, in_aggregate);
      for (const OrderItem& o : e->over->order) expr(o.expr, in_aggregate);
    }
    if (e->kind == K::Column) {
      if (auto column = column_of(*e); column && !in_aggregate) bare.push_back({*column, e});
    } else if (e->kind == K::Compare && e->text == "=") {
      // An equality counts when both sides are columns; a = 5 says nothing about another column
      // and is passed over.
      const auto a = column_of(*e->args[0]), b = column_of(*e->args[1]);
      if (a && b) equalities.push_back({*a, *b});
    } else if (e->kind == K::Not || (e->kind == K::Chain && std::any_of(e->ops.begin(), e->ops.end(), [](auto& o) {
                                       return o == "or" || o == "xor";
                                     }))) {
      // `mark` was taken before the operands were read, so just the equalities found below this
      // node go. In a = b and (c = d or e = f) the OR removes c = d and e = f, and a = b stays.
      equalities.resize(mark);  // what OR or NOT holds need not be true
    }
  }
};

// Grows the set of known columns until a round adds nothing, which must happen as the sets never
// shrink. Take GROUP BY o.id with o keyed by id, c keyed by id, and c.id = o.customer_id. Round
// one makes o whole; round two learns c.id from o.customer_id and so makes c whole; round three
// changes nothing. A selected c.name is then added to the GROUP BY.
void complete(SelectCore& c, const Query& q, const TableKeys& keys) {
  if (!c.grouped || c.rollup) return;
  const GroupFacts s(c, q);
  const std::set<ColumnKey> grouped(s.grouped.begin(), s.grouped.end());
  std::set<ColumnKey> known = grouped;
  std::set<std::string> whole;  // aliases whose every column is known
  auto has = [&](const ColumnKey& c) { return known.count(c) || whole.count(c.first); };
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [a, b] : s.equalities) {
      if (has(a) && !has(b)) known.insert(b), changed = true;
      if (has(b) && !has(a)) known.insert(a), changed = true;
    }
    // Without a key lookup the equalities alone extend the set.
    if (!keys) continue;
    for (const auto& [alias, table] : s.tables) {
      if (whole.count(alias)) continue;
      for (const std::vector<std::string>& key : keys(table)) {
        // all_of is true for an empty range, so a key without columns would make the table known
        // from nothing; hence the test for empty.
        if (!key.empty() && std::all_of(key.begin(), key.end(), [&, &of = alias](const std::string& col) {
              return has({of, lower(col)});
            })) {
          whole.insert(alias);
          changed = true;
          break;
        }
      }
    }
  }
  std::set<ColumnKey> added;
  for (const auto& [column, e] : s.bare) {
    if (grouped.count(column) || added.count(column) || !has(column)) continue;
    added.insert(column);
    // The node is shared with the place it was found in, so later passes reach it twice. -1 marks
    // an expression rather than the index of a select item.
    c.group_by.push_back({e, -1});
  }
}

// ---- <=> ----

bool literal_of(const Expr& e) {
  switch (e.kind) {
    case K::String:
    case K::Number:
    case K::Hex:
    case K::Bits:
    case K::Null:
    case K::Bool:
      return true;
    case K::Collate:
      // A binary collation makes the operand no literal here; with another collation the answer is
      // the operand's own.
      return !(e.text.ends_with("_bin") || e.text == "binary") && literal_of(*e.args[0]);
    case K::ItemRef:
      return literal_of(*e.target);
    default:
      return false;
  }
}

// NULL, also in parentheses (which make it no literal).
bool null_of(const Expr& e) {
  if (e.kind == K::Null) return true;
  if (e.kind == K::Paren) return null_of(*e.args[0]);
  if (e.kind == K::Collate) return !(e.text.ends_with("_bin") || e.text == "binary") && null_of(*e.args[0]);
  if (e.kind == K::ItemRef) return null_of(*e.target);
  return false;
}

ExprPtr node(K kind, std::vector<ExprPtr> args) {
  ExprPtr e = make_expr(kind);
  e->args = std::move(args);
  return e;
}

// Returns a value, not a pointer, because callers assign it over the <=> node whose operands they
// pass in. The result holds its own pointers to a and b, so they outlive that assignment.
Expr null_safe_equal(const ExprPtr& a, const ExprPtr& b) {
  if (null_of(*b)) return Expr(*node(K::IsNull, {a}));
  if (null_of(*a)) return Expr(*node(K::IsNull, {b}));
  ExprPtr equal = node(K::Compare, {a, b});
  equal->text.push_back('=');  // not = "=": GCC 12 warns of a bogus overlap
  // The NULL literal was dealt with above, so one side is known not to be NULL and the test for
  // both being NULL is not needed: a <=> 5 becomes a = 5.
  if (literal_of(*a) || literal_of(*b)) {
    equal->never_unknown = true;
    return *equal;
  }
  // (a = b or (a is null and b is null))
  ExprPtr both_null = node(K::Chain, {node(K::IsNull, {a}), node(K::IsNull, {b})});
  both_null->ops = {"and"};
  Expr out(K::Chain);
  // Both operands now stand in the tree twice, as the same nodes. `enclosed` goes with the OR,
  // which would otherwise bind more loosely than an AND around it.
  out.args = {equal, node(K::Paren, {both_null})};
  out.ops = {"or"};
  out.enclosed = out.never_unknown = true;
  return out;
}

}  // namespace

std::vector<std::string> tables_read(const CreateView& view, std::string_view database) {
  TablesRead read(database);
  read.query(*view.query);
  return read.uses;
}

void complete_group_by(CreateView& view, const TableKeys& keys) {
  Walk walk;
  walk.on_core = [&](SelectCore& c, Query& q) { complete(c, q, keys); };
  walk.query(*view.query);
}

void rewrite_table_name(TableRef& t, std::string_view database) {
  // Only the forms the source can have (db.t, db.t.c) change, so a name met twice stays right.
  if (t.kind != TableRef::Kind::Table || t.name.size() != 2) return;
  // With database "shop", shop.t becomes t and crm.t becomes crm.dbo.t. Neither result has two
  // parts, so a second visit changes nothing.
  if (t.name[0].empty() || (!database.empty() && lower(t.name[0]) == database))
    t.name.erase(t.name.begin());  // `` names no database
  else if (!database.empty())
    t.name.insert(t.name.begin() + 1, "dbo");
}

namespace {

// The same rule one part further: with "shop", shop.t.c becomes t.c and crm.t.c becomes
// crm.dbo.t.c, while a stored call crm.f becomes crm.dbo.f. The part counts tested are the
// source's, which keeps a second visit without effect.
void qualify_column(Expr& e, std::string_view database) {
  // A stored function of another database: its schema there.
  if (e.kind == K::StoredCall && e.parts.size() == 2 && !database.empty()) {
    if (lower(e.parts[0]) == database)
      e.parts.erase(e.parts.begin());
    else
      e.parts.insert(e.parts.begin() + 1, "dbo");
    return;
  }
  if (e.kind != K::Column || e.parts.size() != 3 || database.empty()) return;
  if (lower(e.parts[0]) == database)
    e.parts.erase(e.parts.begin());
  else
    e.parts.insert(e.parts.begin() + 1, "dbo");
}

}  // namespace

void qualify_names(CreateView& view, std::string_view database) {
  Walk walk;
  walk.on_table = [&](TableRef& t) { rewrite_table_name(t, database); };
  walk.on_expr = [&](Expr& e) { qualify_column(e, database); };
  walk.query(*view.query);
}

void rewrite_expr_parts(Expr& e, std::string_view database) {
  qualify_column(e, database);
  // Relies on the caller walking children first, so both operands are already qualified when they
  // are copied into the new comparison.
  if (e.kind == K::NullSafe) e = null_safe_equal(e.args[0], e.args[1]);
}

void walk_query(Query& q, const std::function<void(Expr&)>& on_expr, const std::function<void(TableRef&)>& on_table,
                const QueryStep& on_query) {
  Walk walk;
  walk.on_expr = on_expr;
  walk.on_table = on_table;
  // Wrapped just when given: a lambda around an empty function would itself count as set, and
  // calling it would throw std::bad_function_call.
  if (on_query) walk.on_query = [&](Query& x, bool) { on_query(x); };
  walk.query(q);
}

void walk_expr(ExprPtr& e, const std::function<void(Expr&)>& on_expr, const std::function<void(TableRef&)>& on_table,
               const QueryStep& on_query) {
  Walk walk;
  walk.on_expr = on_expr;
  walk.on_table = on_table;
  if (on_query) walk.on_query = [&](Query& x, bool) { on_query(x); };
  walk.expr(e);
}

void walk_from(std::vector<JoinExpr>& from, const std::function<void(Expr&)>& on_expr,
               const std::function<void(TableRef&)>& on_table, const QueryStep& on_query) {
  Walk walk;
  walk.on_expr = on_expr;
  walk.on_table = on_table;
  if (on_query) walk.on_query = [&](Query& x, bool) { on_query(x); };
  for (JoinExpr& j : from) walk.join(j);
}

void call_stored_functions(CreateView& view, const std::function<bool(const std::string&)>& is_stored) {
  if (!is_stored) return;
  Walk walk;
  walk.on_expr = [&](Expr& e) {
    // The order of the tests matters: is_stored is reached just for a name the function table does
    // not list with this number of arguments. A call with a window is left as it is.
    if (e.kind == K::Call && !e.over && !find_function(e.text, e.args.size()) && is_stored(e.text))
      e.kind = K::StoredCall;
  };
  walk.query(*view.query);
}

void rewrite_null_safe_equal(CreateView& view) {
  Walk walk;
  walk.on_expr = [](Expr& e) {
    if (e.kind == K::NullSafe) e = null_safe_equal(e.args[0], e.args[1]);
  };
  walk.query(*view.query);
}

namespace {

// One query's LIMIT as TOP or OFFSET ... FETCH; an ORDER BY without one left out, but for the
// outermost of a statement (no view_name), which is its result's order.
void limit_one(Query& q, bool outermost, const std::string* view_name, std::vector<std::string>* notes) {
  if (!q.top.empty() || !q.offset.empty()) return;  // rewritten already: a handler's statement is written at each use
  {
    if (!q.limit.present) {
      if (q.order_by.empty()) return;
      if (outermost && !view_name) return;  // a result's order is the statement's
      if (outermost) {
        std::string note = "ORDER BY of view ";
        notes->push_back(note.append(*view_name).append(" left out: a view keeps no order"));
      }
      q.dropped_order = std::move(q.order_by);
      q.order_by.clear();
      return;
    }
    // LIMIT 10 gives top "10"; LIMIT 10 OFFSET 20 gives offset "20" and fetch "10".
    if (q.limit.offset.empty()) {
      q.top = q.limit.count;
    } else {
      q.offset = q.limit.offset;
      q.fetch = q.limit.count;
      // T-SQL accepts OFFSET just after an ORDER BY, so the query is marked as having none of its
      // own.
      q.arbitrary_order = q.order_by.empty();
    }
    // From here the query looks as if it had no limit. The test at the top must therefore stop a
    // second run, which would take the ORDER BY that TOP or OFFSET needs for a useless one and
    // drop it.
    q.limit = {};
  }
}

void rewrite_query_limits(Query& top, const std::string* view_name, std::vector<std::string>* notes) {
  Walk walk;
  walk.on_query = [&](Query& q, bool outermost) { limit_one(q, outermost, view_name, notes); };
  walk.query(top, true);
}

// No query is outermost here, so limit_one() writes no note; the name and the list just fill its
// parameters.
void nested_limits(Walk& walk) {
  walk.on_query = [](Query& q, bool) {
    std::vector<std::string> notes;
    const std::string name = "statement";
    limit_one(q, false, &name, &notes);
  };
}

}  // namespace

void rewrite_limits(CreateView& view, const std::string& view_name, std::vector<std::string>& notes) {
  rewrite_query_limits(*view.query, &view_name, &notes);
}

void rewrite_nested_limits(ExprPtr& e) {
  Walk walk;
  nested_limits(walk);
  walk.expr(e);
}

void rewrite_nested_limits(std::vector<JoinExpr>& from) {
  Walk walk;
  nested_limits(walk);
  for (JoinExpr& j : from) walk.join(j);
}

// A null name tells limit_one() to keep the outermost ORDER BY. Otherwise the order is dropped and
// the note about it is thrown away with the local list.
void rewrite_statement_limits(Query& q, bool result) {
  std::vector<std::string> notes;
  const std::string name = "statement";
  rewrite_query_limits(q, result ? nullptr : &name, &notes);
}

}  // namespace tabulon::sql
