#pragma once
// MySQL functions whose T-SQL form is built from their literal arguments (a mode, a count, a
// delimiter) and written only where it gives MySQL's value for every row; otherwise the call is
// named as having no counterpart, with the reason.

#include <string>
#include <vector>

#include "sql/tsql_fragment.h"

namespace tabulon::sql {

Fragment write_week(const std::string& name, std::vector<Fragment>& args, Unsupported& unsupported);
Fragment write_weekofyear(const std::string& name, std::vector<Fragment>& args, Unsupported& unsupported);
Fragment write_substring_index(const std::string& name, std::vector<Fragment>& args, Unsupported& unsupported);
Fragment write_replace(const std::string& name, std::vector<Fragment>& args, Unsupported& unsupported);
Fragment write_find_in_set(const std::string& name, std::vector<Fragment>& args, Unsupported& unsupported);
Fragment write_field(const std::string& name, std::vector<Fragment>& args, Unsupported& unsupported);
Fragment write_elt(const std::string& name, std::vector<Fragment>& args, Unsupported& unsupported);
Fragment write_format(const std::string& name, std::vector<Fragment>& args, Unsupported& unsupported);
Fragment write_str_to_date(const std::string& name, std::vector<Fragment>& args, Unsupported& unsupported);
Fragment write_unix_timestamp(const std::string& name, std::vector<Fragment>& args, Unsupported& unsupported);

/// JSON_UNQUOTE(JSON_EXTRACT(doc, path)) of a literal path of keys and indexes; none when the
/// path has another form (named in `unsupported`).
Fragment write_json_text(const Fragment& doc, const Fragment& path, Unsupported& unsupported);

/// a XOR b: NULL when either is NULL, as MySQL.
Fragment write_xor(const Fragment& a, const Fragment& b);

/// CAST(x AS SIGNED | UNSIGNED).
Fragment write_integer_cast(const Fragment& x, bool is_unsigned, Unsupported& unsupported);

}  // namespace tabulon::sql
