#pragma once
// The small text rules of the browser: names compared without regard to case, blanks trimmed.

#include <string>
#include <string_view>

namespace tabulon {

/// True when the texts are equal with ASCII letters compared without regard to case.
bool equal_ignoring_case(std::string_view a, std::string_view b);
/// The text without blanks at either end.
std::string trim_blanks_both(std::string_view text);
/// The text without blanks at its end.
std::string trim_trailing_blanks(std::string_view text);

}  // namespace tabulon
