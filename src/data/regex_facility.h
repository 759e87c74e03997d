#pragma once
// Regular-expression replace and last match for the text rewrites: global, case-sensitive,
// no multi-line mode ("$" only at the very end, "." never a line feed), UTF-8.

#include <string>
#include <string_view>

namespace tabulon {

class RegexFacility {
 public:
  struct Result {
    bool ok = true;
    std::string text;   ///< the result; the input unchanged when !ok
    std::string error;  ///< why the pattern was rejected
  };

  /// Replaces every match, left to right without overlap; "$1".."$9" name groups (empty when
  /// the group took no part), "$$" is a dollar sign.
  static Result try_replace(std::string_view text, std::string_view pattern, std::string_view replacement);
  /// The text of the last match, empty when there is none.
  static Result try_last_match(std::string_view text, std::string_view pattern);

  /// As try_replace, for the fixed patterns: a rejected pattern leaves the text unchanged.
  static std::string replace(std::string_view text, std::string_view pattern, std::string_view replacement) {
    return try_replace(text, pattern, replacement).text;
  }
  /// As try_last_match; a rejected pattern gives an empty text.
  static std::string last_match(std::string_view text, std::string_view pattern) {
    return try_last_match(text, pattern).text;
  }
};

}  // namespace tabulon
