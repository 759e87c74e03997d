/*
 * Turns SOURCE=TARGET texts into checked entries and finds the entry that applies to a source
 * column. build_type_map hands each text to TypeMap::add, which has parse_type_map_entry check it
 * and then stores it, replaces an entry with the same key, or refuses it. Types from entries and
 * from the catalog alike pass through normal_form and type_parts, so that for_column can compare
 * them piece by piece; table and column names are compared exactly as spelled. Config entries have
 * to be added before command-line ones, because a later entry of another origin replaces the
 * earlier one.
 */
#include "translate/type_map.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "sql/sql_text.h"

namespace tabulon {

namespace {

std::string trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

// Lower case with one blank between words and none around parentheses and commas: "bigint(20)  UNSIGNED"
// as "bigint(20) unsigned".
std::string normal_form(std::string_view s) {
  std::string out;
  bool blank = false;
  // A blank is only remembered here and written once the next character is known, so a run of
  // blanks shrinks to one. It is dropped before a parenthesis or comma and after '(' or ',', but
  // kept after ')': "decimal( 10 , 2 )  unsigned" gives "decimal(10,2) unsigned".
  for (char c : trimmed(s)) {
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    const bool tight = c == '(' || c == ')' || c == ',';
    if (blank && !out.empty() && !tight && out.back() != '(' && out.back() != ',') out += ' ';
    blank = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool is_word(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

bool is_digits(std::string_view s) {
  // The limit of five digits keeps every number that passes within the range of std::stol, which
  // target_type_error calls on such text. An empty string is no number, so "int()" is refused.
  return !s.empty() && s.size() <= 5 &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// A type as its name, what stands in its parentheses and the words after them.
struct TypeParts {
  std::string name, arguments, rest;
  bool has_arguments = false;
};

// Expects text from normal_form. "bigint(20) unsigned" gives the name "bigint", the arguments "20"
// and the rest "unsigned"; nullopt means that the name is no plain word or that a parenthesis
// stays open.
std::optional<TypeParts> type_parts(const std::string& type) {
  TypeParts p;
  const std::size_t open = type.find('(');
  // With neither a parenthesis nor a blank both searches give npos, and the whole text is the
  // name.
  const std::size_t name_end = std::min(open, type.find(' '));
  p.name = type.substr(0, name_end);
  if (!is_word(p.name)) return std::nullopt;
  std::size_t after = name_end;
  // Only a parenthesis directly after the name holds arguments. In "int unsigned(5)" the blank
  // comes first, so "unsigned(5)" ends up in the rest, which source_type_error then refuses.
  if (open != std::string::npos && open == name_end) {
    const std::size_t close = type.find(')', open);
    if (close == std::string::npos) return std::nullopt;
    p.arguments = type.substr(open + 1, close - open - 1);
    p.has_arguments = true;
    after = close + 1;
  }
  p.rest = after < type.size() ? trimmed(type.substr(after)) : std::string();
  return p;
}

// The MySQL types an entry may name, with what each takes in its parentheses: none, one number,
// or a precision and a scale.
enum class Arguments { None, Width, PrecisionScale };

std::optional<Arguments> mysql_type_arguments(std::string_view name) {
  if (one_of(name, {"tinyint", "smallint", "mediumint", "int", "integer", "bigint", "bit", "char", "varchar", "binary",
                    "varbinary", "datetime", "timestamp", "time", "year", "float"}))
    return Arguments::Width;
  if (one_of(name, {"decimal", "numeric", "double", "real"})) return Arguments::PrecisionScale;
  if (one_of(name, {"tinytext", "text", "mediumtext", "longtext", "tinyblob", "blob", "mediumblob", "longblob", "json",
                    "date", "enum", "set", "geometry", "point", "linestring", "polygon", "uuid", "inet4", "inet6"}))
    return Arguments::None;
  return std::nullopt;
}

bool integer_type(std::string_view name) {
  return one_of(name, {"tinyint", "smallint", "mediumint", "int", "integer", "bigint"});
}

std::string source_type_error(const std::string& type) {
  const auto p = type_parts(type);
  if (!p) return "'" + type + "' is not a MySQL type";
  const auto arguments = mysql_type_arguments(p->name);
  if (!arguments) return "'" + p->name + "' is not a MySQL type";
  if (p->has_arguments) {
    const std::size_t comma = p->arguments.find(',');
    // For a Width type a comma fails is_digits, so "int(10,2)" is refused; a PrecisionScale type
    // takes one number or two. A type of kind None refuses parentheses whatever they hold.
    const bool ok = *arguments == Arguments::Width ? is_digits(p->arguments)
                    : *arguments == Arguments::PrecisionScale
                        ? comma == std::string::npos
                              ? is_digits(p->arguments)
                              : is_digits(p->arguments.substr(0, comma)) && is_digits(p->arguments.substr(comma + 1))
                        : false;
    if (!ok) return "'" + type + "': " + p->name + " takes no such arguments";
  }
  if (!p->rest.empty() &&
      (p->rest != "unsigned" || !(integer_type(p->name) || one_of(p->name, {"decimal", "numeric", "double", "float"}))))
    return "'" + type + "': only a number type takes a word after it (unsigned)";
  return {};
}

// The SQL Server types an entry may name, and whether their length is right; empty when it is.
std::string target_type_error(const std::string& type) {
  const auto p = type_parts(type);
  // A target has nothing after its parentheses; parse_type_map_entry has already cut off a collate
  // clause.
  if (!p || !p->rest.empty()) return "'" + type + "' is not a SQL Server type";
  const std::string& n = p->name;
  const std::string& a = p->arguments;
  // std::stol throws on text that is no number, so each condition below tests is_digits first and
  // relies on || stopping there.
  const auto number = [](const std::string& digits) { return std::stol(digits); };
  if (one_of(n, {"bit", "tinyint", "smallint", "int", "bigint", "real", "date", "uniqueidentifier", "money",
                 "smallmoney"})) {
    return p->has_arguments ? "'" + type + "': " + n + " takes no length" : std::string();
  }
  if (one_of(n, {"char", "varchar", "nchar", "nvarchar", "binary", "varbinary"})) {
    // The national types store two bytes for each unit of length, so the same 8000 bytes hold only
    // 4000.
    const long most = n == "nchar" || n == "nvarchar" ? 4000 : 8000;
    if (!p->has_arguments) return "'" + type + "': give " + n + " its length, e.g. " + n + "(50)";
    if (a == "max" && (n.starts_with("var") || n == "nvarchar")) return {};
    if (!is_digits(a) || number(a) < 1 || number(a) > most)
      return "'" + type + "': the length of " + n + " is 1 to " + std::to_string(most) +
             (n.starts_with("var") || n == "nvarchar" ? " or max" : "");
    return {};
  }
  if (n == "decimal" || n == "numeric") {
    if (!p->has_arguments) return {};
    // "decimal(10)" is read as precision 10 and scale 0. In "decimal(10,2,1)" the scale becomes
    // "2,1", which is_digits refuses, and "decimal(5,6)" fails because the scale exceeds the
    // precision.
    const std::size_t comma = a.find(',');
    const std::string precision = a.substr(0, comma);
    const std::string scale = comma == std::string::npos ? "0" : a.substr(comma + 1);
    if (!is_digits(precision) || !is_digits(scale) || number(precision) < 1 || number(precision) > 38 ||
        number(scale) > number(precision))
      return "'" + type + "': " + n + "(p,s) takes a precision of 1 to 38 and a scale of 0 to p";
    return {};
  }
  if (n == "float") {
    if (p->has_arguments && (!is_digits(a) || number(a) < 1 || number(a) > 53))
      return "'" + type + "': float(n) takes n from 1 to 53";
    return {};
  }
  if (n == "time" || n == "datetime2" || n == "datetimeoffset") {
    if (p->has_arguments && (!is_digits(a) || number(a) > 7)) return "'" + type + "': " + n + "(n) takes n from 0 to 7";
    return {};
  }
  return "'" + n + "' is not a SQL Server type Tabulon maps to";
}

// A name of the source side: bare, or in backquotes with `` for one.
std::optional<std::string> source_name(std::string_view text, std::size_t& at) {
  // On success the position is left just after the name, where the caller looks for the dot or the
  // end: for "`posts`.id" it stops at 7, the dot. An empty name gives nullopt, as does a backquote
  // that is never closed.
  std::string out;
  if (at < text.size() && text[at] == '`') {
    for (++at; at < text.size(); ++at) {
      if (text[at] == '`') {
        if (at + 1 < text.size() && text[at + 1] == '`') {
          out += '`';
          ++at;
          continue;
        }
        ++at;
        return out.empty() ? std::nullopt : std::optional(out);
      }
      out += text[at];
    }
    return std::nullopt;
  }
  while (at < text.size() && text[at] != '.') out += text[at++];
  out = trimmed(out);
  // A bare name need not be a plain word: "my-table" passes, while a blank, backquote or
  // parenthesis inside it is refused. Blanks around it were trimmed above, so "posts . id" is
  // accepted.
  if (!is_word(out) && out.find_first_of(" `()") != std::string::npos) return std::nullopt;
  return out.empty() ? std::nullopt : std::optional(out);
}

// Rewrites synonyms to the spellings target_type in the type table uses, so a type has one form
// whichever way it was chosen: "numeric(10,2)" becomes "decimal(10,2)". The 7 is the length of
// "numeric".
std::string canonical_target(const std::string& type) {
  if (type == "real") return "float(24)";
  if (type == "float") return "float(53)";
  if (type.starts_with("numeric")) return "decimal" + type.substr(7);
  return type;
}

}  // namespace

// A checked source type contains no dot and a column's key has one, so the two kinds of key cannot
// meet. "int" and "int(10)" are different keys and may stand side by side.
std::string TypeMapEntry::key() const { return on_column() ? table + "." + column : source_type; }

TypeMapParse parse_type_map_entry(std::string_view text) {
  TypeMapParse r;
  // The last '=' divides the entry, so a source name may itself contain one.
  const std::size_t eq = text.rfind('=');
  if (eq == std::string_view::npos) {
    r.error = "type map entry '" + std::string(text) + "' needs the form MYSQL-TYPE=TYPE or TABLE.COLUMN=TYPE";
    return r;
  }
  const std::string entry_name = "type map entry '" + trimmed(text) + "': ";
  TypeMapEntry e;
  e.text = trimmed(text);
  const std::string source = trimmed(text.substr(0, eq));
  if (source.empty()) {
    r.error = entry_name + "nothing before '='";
    return r;
  }
  // A dot outside backquotes names a column; a type has none.
  bool in_quotes = false;
  std::size_t dot = std::string::npos;
  for (std::size_t i = 0; i < source.size(); ++i) {
    // A doubled backquote inside a quoted name flips the flag twice and leaves it as it was.
    if (source[i] == '`') in_quotes = !in_quotes;
    if (source[i] == '.' && !in_quotes && dot == std::string::npos) dot = i;
  }
  // A quoted name without a dot also comes this way, so that it is refused with the message about
  // TABLE.COLUMN rather than as an unknown type.
  if (dot != std::string::npos || source.front() == '`') {
    std::size_t at = 0;
    const auto table = source_name(source, at);
    if (!table || at >= source.size() || source[at] != '.') {
      r.error = entry_name + "a column is named as TABLE.COLUMN";
      return r;
    }
    ++at;
    const auto column = source_name(source, at);
    if (!column || at != source.size()) {
      r.error = entry_name + "a column is named as TABLE.COLUMN";
      return r;
    }
    e.table = *table;
    e.column = *column;
  } else {
    e.source_type = normal_form(source);
    if (const std::string error = source_type_error(e.source_type); !error.empty()) {
      r.error = entry_name + error;
      return r;
    }
  }
  std::string target = normal_form(text.substr(eq + 1));
  if (target.empty()) {
    r.error = entry_name + "no SQL Server type after '='";
    return r;
  }
  // "TYPE collate NAME" or "collate NAME".
  const std::size_t collate = target == "collate" || target.starts_with("collate ") ? 0 : target.find(" collate");
  // The type is cut from the normalised text but the collation's name from the user's own, which
  // keeps its case. For "nvarchar(50) collate Latin1_General_CI_AS" the clause starts at 12,
  // leaving "nvarchar(50)" as the type. With "collate NAME" alone it starts at 0 and the type
  // becomes empty.
  if (collate != std::string::npos) {
    const std::string original = trimmed(text.substr(eq + 1));
    const std::size_t word = sql_text::ascii_lower(original).rfind("collate");
    e.collation = trimmed(std::string_view(original).substr(word + 7));
    target = trimmed(target.substr(0, collate));
    if (!is_word(e.collation)) {
      r.error = entry_name + "give a collation's name after collate";
      return r;
    }
  }
  // The type can be empty here only when the entry names just a collation; target_type then stays
  // empty, and the character type check below does not apply.
  if (!target.empty()) {
    if (const std::string error = target_type_error(target); !error.empty()) {
      r.error = entry_name + error;
      return r;
    }
    e.target_type = canonical_target(target);
  }
  const std::string base = e.target_type.substr(0, e.target_type.find('('));
  if (!e.collation.empty() && !e.target_type.empty() && !one_of(base, {"char", "varchar", "nchar", "nvarchar"})) {
    r.error = entry_name + "a collation belongs to a character type (char, varchar, nchar, nvarchar)";
    return r;
  }
  r.entry = std::move(e);
  return r;
}

// Nothing in the map changes when an entry is refused, and error may be null. entries_ and
// origins_ run in parallel: the same index in both belongs to one entry, so they must change
// together.
bool TypeMap::add(std::string_view text, int origin, std::string* error) {
  TypeMapParse p = parse_type_map_entry(text);
  if (!p.entry) {
    if (error) *error = p.error;
    return false;
  }
  const std::string key = p.entry->key();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].key() != key) continue;
    if (origins_[i] == origin) {
      if (error)
        *error = "type map entries '" + entries_[i].text + "' and '" + p.entry->text + "' map the same " +
                 (p.entry->on_column() ? "column" : "type");
      return false;
    }
    // Replacing in place keeps a single entry for each key, which is why the search can stop at
    // the first match. Any differing origin replaces, not just a higher one, so the order of the
    // calls decides.
    entries_[i] = std::move(*p.entry);
    origins_[i] = origin;
    return true;
  }
  entries_.push_back(std::move(*p.entry));
  origins_.push_back(origin);
  return true;
}

// The pointer returned leads into entries_, so a later add may invalidate it.
const TypeMapEntry* TypeMap::for_column(std::string_view table, std::string_view column,
                                        std::string_view column_type) const {
  for (const TypeMapEntry& e : entries_)
    if (e.on_column() && e.table == table && e.column == column) return &e;
  // "int(10) unsigned zerofill": zerofill only changes how the source prints the values.
  std::string type = normal_form(column_type);
  // Nine characters are the blank and "zerofill": "int(10) unsigned zerofill" becomes "int(10)
  // unsigned", which an entry can match.
  if (const std::size_t z = type.find(" zerofill"); z != std::string::npos) type.erase(z, 9);
  auto parts = type_parts(type);
  if (!parts) return nullptr;
  // The members of an enum or a set are no arguments an entry names (and may hold parentheses).
  if (parts->name == "enum" || parts->name == "set") *parts = TypeParts{parts->name, {}, {}, false};
  const TypeMapEntry* best = nullptr;
  for (const TypeMapEntry& e : entries_) {
    if (e.on_column()) continue;
    const auto wanted = type_parts(e.source_type);
    if (!wanted) continue;
    // Entries keep the synonym the user wrote, so int and integer, or decimal and numeric, are
    // matched here.
    const auto same_name = [](const std::string& a, const std::string& b) {
      return a == b || (one_of(a, {"int", "integer"}) && one_of(b, {"int", "integer"})) ||
             (one_of(a, {"decimal", "numeric"}) && one_of(b, {"decimal", "numeric"}));
    };
    // The words after the type must agree exactly: an entry for "int" does not apply to an "int
    // unsigned" column.
    if (!same_name(wanted->name, parts->name) || wanted->rest != parts->rest) continue;
    if (wanted->has_arguments && wanted->arguments != parts->arguments) continue;
    // An entry with arguments wins over one without, in whichever order they were added. Given
    // "tinyint" and "tinyint(1)", a tinyint(1) column gets the second and a tinyint(4) column the
    // first.
    if (!best || wanted->has_arguments) best = &e;
  }
  return best;
}

bool build_type_map(const std::vector<std::string>& config_entries, const std::vector<std::string>& option_entries,
                    TypeMap& map, std::string* error) {
  // Origin 0 goes in before origin 1, so that command-line entries replace those of the config
  // file. On a refusal the entries added before it remain in the map.
  for (const std::string& e : config_entries)
    if (!map.add(e, 0, error)) return false;
  for (const std::string& e : option_entries)
    if (!map.add(e, 1, error)) return false;
  return true;
}

}  // namespace tabulon
