#pragma once
// Regular-expression replace and last match for the text rewrites: global, case-sensitive,
// no multi-line mode ("$" only at the very end, "." never a line feed), UTF-8.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
  /// The whole match (element 0) and its groups (empty when a group took no part).
  using Groups = std::vector<std::string_view>;
  /// Replaces every match, left to right without overlap, by what `make` builds from it: for
  /// rewrites whose replacement is computed (a length doubled, a value converted).
  static Result try_replace_each(std::string_view text, std::string_view pattern,
                                 const std::function<std::string(const Groups&)>& make);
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
