#pragma once
// Passes over a parsed view that turn MySQL's forms into T-SQL's before the writer prints it,
// and what the view reads.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/syntax_tree.h"

namespace tabulon::sql {

/// The columns of each primary key and unique key over NOT NULL columns of a table (lower case).
using TableKeys = std::function<std::vector<std::vector<std::string>>(std::string_view table)>;

/// The tables and views the view reads, as the source spells them, each once, in the order
/// the text names them: neither common table expressions nor other databases' tables.
/// `database`: the source database, lower case (empty: none).
std::vector<std::string> tables_read(const CreateView& view, std::string_view database);

/// Columns that MySQL lets stand beside the grouped key because they depend on it (through a
/// primary or unique key, or an equality with a known column) are added to each GROUP BY; a
/// column that does not depend on it is left for the server to refuse. Not for WITH ROLLUP.
void complete_group_by(CreateView& view, const TableKeys& keys);

/// Names qualified with the source database (`database`, lower case; empty: none) lose the
/// qualifier; another database's db.t becomes db.dbo.t, SQL Server's name of the same table.
void qualify_names(CreateView& view, std::string_view database);

/// Calls of the source's stored functions by their schema, dbo.f: a function T-SQL does not
/// know by name is no built-in there. `is_stored` is asked only about names the function table
/// does not list (lower case).
void call_stored_functions(CreateView& view, const std::function<bool(const std::string&)>& is_stored);

/// a <=> b as T-SQL's comparisons and IS NULL tests, never unknown.
void rewrite_null_safe_equal(CreateView& view);

/// LIMIT as TOP or OFFSET ... FETCH; an ORDER BY without a limit is left out (SQL Server keeps
/// no order in a view, a derived table or a subquery without TOP), with a note for the view's
/// own. `view_name`: the view as the notes name it.
void rewrite_limits(CreateView& view, const std::string& view_name, std::vector<std::string>& notes);

// ---- a routine's statements: the same rewrites over their parts ----

/// Calls `on_expr` on every expression of the query, children first, `on_table` on every table
/// reference and `on_query` on every query (any may be empty).
using QueryStep = std::function<void(Query&)>;
void walk_query(Query& q, const std::function<void(Expr&)>& on_expr, const std::function<void(TableRef&)>& on_table,
                const QueryStep& on_query = {});
void walk_expr(ExprPtr& e, const std::function<void(Expr&)>& on_expr, const std::function<void(TableRef&)>& on_table,
               const QueryStep& on_query = {});
void walk_from(std::vector<JoinExpr>& from, const std::function<void(Expr&)>& on_expr,
               const std::function<void(TableRef&)>& on_table, const QueryStep& on_query = {});

/// qualify_names and rewrite_null_safe_equal of one expression or table reference.
void rewrite_expr_parts(Expr& e, std::string_view database);
void rewrite_table_name(TableRef& t, std::string_view database);

/// LIMIT as TOP or OFFSET ... FETCH in a statement's query; the outermost ORDER BY is kept when
/// `result` (a result set, an INSERT ... SELECT), the others left out as in a view.
void rewrite_statement_limits(Query& q, bool result);

/// The same for the queries inside an expression or a FROM of a statement (subqueries, derived
/// tables), none of which is a result.
void rewrite_nested_limits(ExprPtr& e);
void rewrite_nested_limits(std::vector<JoinExpr>& from);

}  // namespace tabulon::sql
