#pragma once
// The pieces the table definition's rewrite chain is made of, shared by the chain and the type
// table: a rule is a pattern that never matches inside a literal or a name, with a fixed
// replacement or a function that builds each one.

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/regex_facility.h"
#include "sql/sql_text.h"

namespace tabulon::definition {

using Groups = RegexFacility::Groups;

struct Rule {
  std::string pattern;
  std::string replacement;
  std::function<std::string(const Groups&)> make;  ///< when set, builds each replacement
  const char* note = nullptr;                      ///< reported once when the rule changes the text
};

inline Rule plain(std::string pattern, std::string replacement, const char* note = nullptr) {
  return Rule{sql_text::outside_quotes(pattern), std::move(replacement), nullptr, note};
}

inline Rule computed(std::string pattern, std::function<std::string(const Groups&)> make) {
  return Rule{sql_text::outside_quotes(pattern), {}, std::move(make), nullptr};
}

/// How many UTF-16 units a character of a column's character set may take in SQL Server.
enum class Width { Single, Unicode, WideUnicode };

/// utf8mb4, utf16 and utf32 hold characters outside the BMP, which take two UTF-16 units.
inline Width width_of(std::string_view charset) {
  if (charset == "utf8mb4" || charset.starts_with("utf16") || charset == "utf32") return Width::WideUnicode;
  if (charset == "utf8" || charset == "utf8mb3" || charset == "ucs2") return Width::Unicode;
  return Width::Single;
}

/// A width of more digits than any server prints still translates (as the widest): saturating,
/// never throwing out of the translator.
inline long long width_value(std::string_view digits) {
  long long n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    if (n > 1'000'000'000'000LL) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

/// A collation names its character set before the first underscore (utf8mb4_0900_ai_ci).
inline std::string charset_of_collation(std::string_view collation) {
  return std::string(collation.substr(0, collation.find('_')));
}

/// The character set that a clause of the text names (group 1 of either pattern), or empty.
inline std::string charset_clause(std::string_view text, std::string_view charset_pattern,
                                  std::string_view collate_pattern) {
  std::string charset;
  RegexFacility::try_replace_each(text, sql_text::outside_quotes(charset_pattern), [&](const Groups& g) {
    if (charset.empty() && g.size() > 1 && !g[1].empty()) charset = g[1];
    return std::string(g[0]);
  });
  if (!charset.empty() || collate_pattern.empty()) return charset;
  RegexFacility::try_replace_each(text, sql_text::outside_quotes(collate_pattern), [&](const Groups& g) {
    if (charset.empty() && g.size() > 1 && !g[1].empty()) charset = charset_of_collation(g[1]);
    return std::string(g[0]);
  });
  return charset;
}

}  // namespace tabulon::definition
