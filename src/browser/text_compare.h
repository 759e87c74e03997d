#pragma once
// The small text rules of the browser: names compared without regard to case, blanks trimmed.

#include <string>
#include <string_view>

#include "sql/sql_text.h"

namespace tabulon {

/// Names compare as the engine compares them: ASCII letters without regard to case.
using sql_text::equal_ignoring_case;
/// The text without blanks at either end.
std::string trim_blanks_both(std::string_view text);
/// The text without blanks at its end.
std::string trim_trailing_blanks(std::string_view text);

}  // namespace tabulon
