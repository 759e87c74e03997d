/*
 * Rewrites MySQL definition text into T-SQL spelling by scanning it character by character,
 * without building tokens. literal_end and name_end jump over a whole quoted run, so that a
 * parenthesis or quote inside one is not taken for syntax. bracket_names turns backquoted names
 * into T-SQL names and copies literals as they are; tsql_literals then rewrites the escapes inside
 * the literals. It knows bracketed names but not backquoted ones, so it has to run after
 * bracket_names, or a quote inside a backquoted name would open a literal. The other functions are
 * helpers for case, keywords, numbers and patterns, and nothing is kept between calls.
 */
#include "sql/sql_text.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace tabulon::sql_text {

namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The end of the literal that opens at `open` (one past its closing quote, or the text's end).
std::size_t literal_end(std::string_view text, std::size_t open) {
  // In 'a\'b' opened at 0 the backslash takes the quote at 3 with it, so the closing quote is the
  // one at 5 and the result is 6.
  std::size_t i = open + 1;
  while (i < text.size()) {
    if (text[i] == '\\') {
      i += 2;
    } else if (text[i] == '\'') {
      if (i + 1 < text.size() && text[i + 1] == '\'') {
        i += 2;
      } else {
        return i + 1;
      }
    } else {
      ++i;
    }
  }
  // A backslash as the last character moves i past the end. Returning the size instead of i keeps
  // the result usable as a bound for substr.
  return text.size();
}

// The end of the name that opens with `quote` at `open`; a doubled closing character stays inside.
std::size_t name_end(std::string_view text, std::size_t open, char close) {
  // There is no backslash case, unlike in literal_end: inside a name a backslash is an ordinary
  // character.
  std::size_t i = open + 1;
  while (i < text.size()) {
    if (text[i] == close) {
      if (i + 1 < text.size() && text[i + 1] == close) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return text.size();
}

// T-SQL's reserved keywords, sorted.
// clang-format off
constexpr std::string_view kKeywords[] = {
    "add", "all", "alter", "and", "any", "as", "asc", "authorization", "backup", "begin", "between", "break",
    "browse", "bulk", "by", "cascade", "case", "check", "checkpoint", "close", "clustered", "coalesce", "collate",
    "column", "commit", "compute", "constraint", "contains", "containstable", "continue", "convert", "create",
    "cross", "current", "current_date", "current_time", "current_timestamp", "current_user", "cursor", "database",
    "dbcc", "deallocate", "declare", "default", "delete", "deny", "desc", "disk", "distinct", "distributed",
    "double", "drop", "dump", "else", "end", "errlvl", "escape", "except", "exec", "execute", "exists", "exit",
    "external", "fetch", "file", "fillfactor", "for", "foreign", "freetext", "freetexttable", "from", "full",
    "function", "goto", "grant", "group", "having", "holdlock", "identity", "identity_insert", "identitycol", "if",
    "in", "index", "inner", "insert", "intersect", "into", "is", "join", "key", "kill", "left", "like", "lineno",
    "load", "merge", "national", "nocheck", "nonclustered", "not", "null", "nullif", "of", "off", "offsets", "on",
    "open", "opendatasource", "openquery", "openrowset", "openxml", "option", "or", "order", "outer", "over",
    "percent", "pivot", "plan", "precision", "primary", "print", "proc", "procedure", "public", "raiserror", "read",
    "readtext", "reconfigure", "references", "replication", "restore", "restrict", "return", "revert", "revoke",
    "right", "rollback", "rowcount", "rowguidcol", "rule", "save", "schema", "securityaudit", "select",
    "semantickeyphrasetable", "semanticsimilaritydetailstable", "semanticsimilaritytable", "session_user", "set",
    "setuser", "shutdown", "some", "statistics", "system_user", "table", "tablesample", "textsize", "then", "to",
    "top", "tran", "transaction", "trigger", "truncate", "try_convert", "tsequal", "union", "unique", "unpivot",
    "update", "updatetext", "use", "user", "values", "varying", "view", "waitfor", "when", "where", "while", "with",
    "within", "writetext"};
// clang-format on

bool plain_name(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  // Only ASCII letters, digits and the underscore pass, so a name with "$" or an accented letter
  // gets brackets.
  if (!std::all_of(name.begin(), name.end(), is_word_char)) return false;
  // The keyword table is in lower case, so the name is lowered first; otherwise `Order` would come
  // out bare.
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), lower_ascii);
  return !is_tsql_keyword(lower);
}

}  // namespace

// The caller's pattern is tried first, in a non-capturing group that holds its own "|" together
// without shifting its group numbers. Where it does not match, a literal or bracketed name is
// consumed whole, and PCRE's (*SKIP)(*FAIL) discards it and resumes the search behind it.
std::string outside_quotes(std::string_view pattern) {
  std::string out = "(?:";
  out += pattern;
  out += ")|";
  out += kLiteral;
  out += "(*SKIP)(*FAIL)|";
  out += kName;
  out += "(*SKIP)(*FAIL)";
  return out;
}

// In "(a, ')', (b))" the quoted parenthesis is jumped over, the depth goes 1, 2, 1, 0, and the
// result is 12.
std::size_t closing_parenthesis(std::string_view text) {
  int depth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'') {
      i = literal_end(text, i);
      continue;
    }
    if (c == '`') {
      i = name_end(text, i, '`');
      continue;
    }
    if (c == '(') ++depth;
    // A ")" before any "(" is passed over, since the depth is still zero and must not go negative.
    if (c == ')' && depth > 0 && --depth == 0) return i;
    ++i;
  }
  return std::string_view::npos;
}

std::string bracket_names(std::string_view text, NameStyle style) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\'') {
      const std::size_t end = literal_end(text, i);
      out.append(text.substr(i, end - i));
      i = end;
    } else if (text[i] == '`') {
      const std::size_t end = name_end(text, i, '`');
      // The name is first decoded to its real characters, then quoted anew: `a``b` gives a`b and
      // comes out as [a`b], while `a]b` comes out as [a]]b].
      std::string name;
      for (std::size_t k = i + 1; k < end; ++k) {
        if (text[k] == '`') {
          if (k + 1 == end) break;  // the closing backquote
          ++k;                      // a doubled backquote stands for one
        }
        name += text[k];
      }
      // The test runs on the decoded name, so with BareWhenPlain `id` comes out as id, but `order`
      // and `1st` as [order] and [1st].
      if (style == NameStyle::BareWhenPlain && plain_name(name)) {
        out += name;
      } else {
        out += '[';
        for (char c : name) {
          out += c;
          if (c == ']') out += ']';
        }
        out += ']';
      }
      i = end;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool is_tsql_keyword(std::string_view lower_word) {
  // Binary search needs the table in byte order, where "_" comes before the lower-case letters:
  // "identity_insert" stands before "identitycol". A word added out of place can make itself or
  // others impossible to find.
  return std::binary_search(std::begin(kKeywords), std::end(kKeywords), lower_word);
}

std::string tsql_literals(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '[') {
      // Bracketed names are copied whole, because the quote in [it's] must not open a literal.
      const std::size_t end = name_end(text, i, ']');
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (text[i] != '\'') {
      out += text[i++];
      continue;
    }
    const std::size_t end = literal_end(text, i);
    out += '\'';
    // The loop runs through the closing quote, which is copied like any other character, as are
    // both halves of a doubled quote.
    for (std::size_t k = i + 1; k < end; ++k) {
      const char c = text[k];
      if (c == '\\' && k + 1 < end) {
        const char e = text[++k];
        // Handled here and not in append_escaped, which would add a single quote and so end the
        // T-SQL literal early: 'it\'s' has to become 'it''s'.
        if (e == '\'') {
          out += "''";
        } else {
          append_escaped(out, e);
        }
      } else {
        out += c;
      }
    }
    i = end;
  }
  return out;
}

void append_escaped(std::string& out, char e) {
  switch (e) {
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'b':
      out += '\b';
      break;
    case 'Z':
      out += '\x1A';
      break;
    case '%':
    case '_':
    case '0':
      out += '\\';
      out += e;
      break;
    // Any other escape loses its backslash: \q gives q, and a doubled backslash gives one.
    default:
      out += e;
      break;
  }
}

bool is_plain_number(std::string_view t) {
  std::size_t i = 0, digits = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  // Both conditions matter: "-." reaches the end without a digit, and "1e5" has digits but stops
  // at the "e". "5." and ".5" pass.
  return digits > 0 && i == t.size();
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // The cast is needed because std::tolower is undefined for a negative char, which bytes from
  // 0x80 up can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Equal sizes are also what lets the loop index b with a's positions.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace tabulon::sql_text
