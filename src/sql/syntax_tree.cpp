/*
 * Reduces an expression to the lower-cased qualifier and name of the column it stands for,
 * following non-binary collations and select aliases down to a Column node with at least two name
 * parts.
 */
#include "sql/syntax_tree.h"

#include "sql/sql_text.h"

namespace tabulon::sql {

std::optional<ColumnKey> column_of(const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Column:
      if (e.parts.size() < 2) return std::nullopt;
      return ColumnKey{sql_text::ascii_lower(e.parts[e.parts.size() - 2]), sql_text::ascii_lower(e.parts.back())};
    case Expr::Kind::Collate:
      if (e.text.ends_with("_bin") || e.text == "binary") return std::nullopt;
      return column_of(*e.args[0]);
    case Expr::Kind::ItemRef:
      return column_of(*e.target);
    default:
      return std::nullopt;
  }
}

}  // namespace tabulon::sql
