#pragma once
// The syntax tree, after the rewrites, as T-SQL text: names as SQL Server reads them, MySQL's
// operators and functions as their T-SQL counterparts, conditions and values each where T-SQL
// wants them (a comparison used as a value becomes case when ... then 1 when not (...) then 0 end).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sql/sql_tokens.h"
#include "sql/syntax_tree.h"
#include "sql/tsql_fragment.h"

namespace tabulon::sql {

/// The CREATE VIEW statement. What has no counterpart is added to `unsupported`. A number out
/// of range throws std::out_of_range.
std::string write_view(const CreateView& view, Unsupported& unsupported);

/// The tokens of a CREATE VIEW text written back one by one, names and literals in T-SQL's
/// form, from the word view on: for a definition the parser does not follow.
std::string write_tokens(const std::vector<Token>& tokens);

/// The view writer's expressions, queries and table references, for a routine's statements.
class ExpressionWriter {
 public:
  explicit ExpressionWriter(Unsupported& unsupported);
  ~ExpressionWriter();
  ExpressionWriter(const ExpressionWriter&) = delete;
  ExpressionWriter& operator=(const ExpressionWriter&) = delete;
  Fragment expr(const Expr& e);
  std::string query(const Query& q);
  std::string from(const std::vector<JoinExpr>& from);
  std::string order(const std::vector<OrderItem>& items);
  std::string table(const TableRef& t);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// A name as SQL Server reads it: bare when plain, else bracketed; its spelling kept.
std::string tsql_name(std::string_view name);

}  // namespace tabulon::sql
