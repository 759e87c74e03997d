#pragma once
// Text into the reports' two forms, for every page and document the engine writes.

#include <string>
#include <string_view>
#include <vector>

namespace tabulon {

/// Text for an HTML page: the five characters HTML reads as markup become references.
std::string html_escaped(std::string_view text);

/// A JSON string: UTF-8 passes as it is, control characters and the two specials are escaped; a
/// byte that is not UTF-8 (a name from a latin1 source) becomes U+FFFD so the document stays valid.
std::string json_string(std::string_view text);

/// A JSON array of strings.
std::string json_strings(const std::vector<std::string>& texts);

}  // namespace tabulon
