#pragma once
// A piece of T-SQL being written and what its user needs to know about it: whether it is a
// search condition (which cannot stand as a value), a literal, an operator expression.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tabulon::sql {

struct Fragment {
  std::string sql;
  bool pred = false;     ///< a T-SQL search condition, which cannot stand as a value
  bool literal = false;  ///< a number or string literal
  bool null = false;     ///< the NULL literal
  bool number = false;
  bool string_literal = false;
  bool has_backslash = false;  ///< a string literal holding a backslash
  std::string text;            ///< a string literal's value, as MySQL reads it
  bool interval = false;       ///< INTERVAL n unit: amount in sql, T-SQL's date part in unit
  std::string unit;
  bool compound = false;    ///< an operator expression without parentheses of its own
  bool two_valued = false;  ///< a condition that is never unknown (IS NULL, <=>, EXISTS)
};

/// What a translation meets that has no SQL Server counterpart, each named once, in order.
class Unsupported {
 public:
  void add(std::string what) {
    if (std::find(names_.begin(), names_.end(), what) == names_.end()) names_.push_back(std::move(what));
  }
  std::vector<std::string>& names() { return names_; }

 private:
  std::vector<std::string> names_;
};

inline Fragment plain(std::string sql, bool compound = false) {
  Fragment f;
  f.sql = std::move(sql);
  f.compound = compound;
  return f;
}

inline Fragment predicate(std::string sql, bool two_valued = false) {
  Fragment f;
  f.sql = std::move(sql);
  f.pred = true;
  f.compound = true;
  f.two_valued = two_valued;
  return f;
}

/// The fragment where a value stands. MySQL's comparisons are values: 1, 0, or NULL when unknown.
inline std::string value(const Fragment& f) {
  if (!f.pred) return f.sql;
  if (f.two_valued) return "case when " + f.sql + " then 1 else 0 end";
  return "case when " + f.sql + " then 1 when not (" + f.sql + ") then 0 end";
}

/// The fragment where a condition stands: a value is true when not zero.
inline std::string condition(const Fragment& f) {
  if (f.pred) return f.sql;
  if (f.null) return "1 = 0";
  return "(" + f.sql + ") <> 0";
}

/// The value as an operand: an operator expression in parentheses.
inline std::string wrapped(const Fragment& f) { return f.compound ? "(" + value(f) + ")" : value(f); }

inline std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

/// A T-SQL string literal of the value; national (N'...') for Unicode text.
inline std::string quote_literal(std::string_view value, bool national) {
  std::string out = national ? "N'" : "'";
  for (char c : value) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

inline bool non_ascii(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace tabulon::sql
