#pragma once
// MySQL view definitions ("show create view" and what users write) read into a syntax tree,
// with MySQL's operator precedence.

#include <cstddef>
#include <string_view>
#include <vector>

#include "sql/routine_tree.h"
#include "sql/sql_tokens.h"
#include "sql/syntax_tree.h"

namespace tabulon::sql {

/// A text the parser does not follow: where it stopped (0 when nested too deep).
struct ParseError {
  std::size_t offset;
};

/// The CREATE VIEW statement of the tokens (tokenize's, ending with End). Throws ParseError;
/// a cast's size out of range throws std::out_of_range or std::invalid_argument.
CreateView parse_create_view(const std::vector<Token>& tokens);

/// The CREATE FUNCTION, PROCEDURE or TRIGGER statement of the tokens, its body as statements.
/// Throws as parse_create_view.
Routine parse_create_routine(const std::vector<Token>& tokens);

}  // namespace tabulon::sql
