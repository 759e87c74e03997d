#pragma once
// MySQL's functions as T-SQL writes them. A function that T-SQL has under another name, or as
// a fixed expression of its arguments, is one line of the table; the others have code. A
// function not listed is called by its own name.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sql/tsql_fragment.h"

namespace tabulon::sql {

/// One form of a function: its MySQL name and argument counts, and how T-SQL writes it.
struct FunctionForm {
  using Code = Fragment (*)(const std::string& name, std::vector<Fragment>& args, Unsupported& unsupported);
  static constexpr int kAny = -1;

  std::string_view name;  ///< lower case
  int min_args;
  int max_args;  ///< kAny: no limit
  /// The T-SQL, with {0}, {1} ... the arguments as values, {w0} one as an operand (operator
  /// expressions in parentheses), {c0} one as a condition, {*} all of them separated by commas.
  std::string_view tsql;
  Code code = nullptr;  ///< when the T-SQL needs more than a template
  /// No T-SQL counterpart: reported as "name()", and called by its own name.
  bool none() const { return tsql.empty() && !code; }
};

/// Every form, in the order they are tried.
std::span<const FunctionForm> function_forms();

/// The first form of the name that takes this many arguments; null for none.
const FunctionForm* find_function(std::string_view name, std::size_t args);

/// A call with its arguments written: the listed form, else the function under its own name.
Fragment write_function(const std::string& name, std::vector<Fragment>& args, Unsupported& unsupported);

/// True for the aggregate functions (their arguments are not grouped columns).
bool is_aggregate(std::string_view name);

/// An aggregate (not GROUP_CONCAT) with its arguments written; none for count(*).
Fragment write_aggregate(const std::string& name, bool distinct, const std::vector<Fragment>& args,
                         Unsupported& unsupported);

/// GROUP_CONCAT: its parts, ORDER BY items and separator literal written.
Fragment write_group_concat(bool distinct, const std::vector<Fragment>& parts, const std::vector<std::string>& order,
                            const std::string& separator, Unsupported& unsupported);

/// T-SQL's date part for a MySQL interval unit (lower case); empty for units without one.
std::string date_part(std::string_view unit);

/// TIMESTAMPDIFF in a date part, between two written times.
Fragment write_timestampdiff(const std::string& unit, const std::string& a, const std::string& b);

/// SUBSTRING(s, start [, length]).
Fragment write_substring(const Fragment& s, const Fragment& start, const Fragment* length);

}  // namespace tabulon::sql
