#pragma once
// The few facts of MySQL's definition texts that the text rewrites need: single quotes delimit
// literals (a quote inside doubled, a backslash escaping the next character) and backquotes
// delimit names (a backquote inside doubled); a quote inside a name or a backquote inside a
// literal opens nothing.

#include <cstddef>
#include <string>
#include <string_view>

namespace tabulon::sql_text {

/// A single-quoted literal, as a pattern fragment without groups.
inline constexpr std::string_view kLiteral = R"('(?:[^'\\]|''|\\[\s\S])*')";
/// A bracketed name ("]" doubled inside), as a pattern fragment without groups.
inline constexpr std::string_view kName = R"(\[(?:[^\]]|\]\])*\])";

/// The pattern, made to match only outside literals and bracketed names: the search steps
/// over them whole (a match may still start before one and run through it).
std::string outside_quotes(std::string_view pattern);

/// Every ASCII letter lower-cased: how MySQL compares column and index names.
std::string ascii_lower(std::string_view text);
/// A to Z for a to z, every other byte as it is.
std::string ascii_upper(std::string_view text);
/// Whether the two are equal but for the case of ASCII letters.
bool equal_ignoring_case(std::string_view a, std::string_view b);

/// The position of the ")" that closes the first "(" outside literals and names, or npos.
std::size_t closing_parenthesis(std::string_view text);

/// How backquoted names come out.
enum class NameStyle {
  Bracketed,      ///< every name as [name]
  BareWhenPlain,  ///< bare when made of letters, digits and underscores and no T-SQL keyword, else [name]
};

/// Every backquoted name as a SQL Server name: "``" becomes "`", "]" is doubled.
std::string bracket_names(std::string_view text, NameStyle style);

/// True for the words T-SQL reserves (lower case), which cannot stand as bare names.
bool is_tsql_keyword(std::string_view lower_word);

/// MySQL's backslash escapes inside literals turned into the characters they stand for, and
/// \' into '': T-SQL reads backslashes as themselves.
std::string tsql_literals(std::string_view text);

/// Appends what the escape "\e" inside a MySQL literal stands for. \% and \_ keep their
/// backslash (LIKE patterns read them), and so does \0: a NUL cannot travel in a statement.
void append_escaped(std::string& out, char e);

/// True for a decimal number in plain digits: an optional sign, digits, an optional fraction,
/// at least one digit and nothing else.
bool is_plain_number(std::string_view text);

}  // namespace tabulon::sql_text
