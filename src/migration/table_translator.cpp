#include "migration/table_translator.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "data/connection.h"
#include "data/regex_facility.h"
#include "dialects/mysql_dialect.h"
#include "migration/sql_text.h"
#include "task/messages.h"

namespace tabulon {

namespace {

// A width of more digits than any server prints still translates (as the widest): saturating,
// never throwing out of the translator.
long long width_value(std::string_view digits) {
  long long n = 0;
  for (char c : digits) {
    if (n > 1'000'000'000'000LL) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

using sql_text::outside_quotes;
using Groups = RegexFacility::Groups;

const std::string kLit(sql_text::kLiteral);
const std::string kNm(sql_text::kName);
// A parenthesised expression with its nested parentheses, literals and names.
const std::string kBalanced = R"((?<bal>\((?:[^()'\[]++|)" + kLit + "|" + kNm + R"(|(?&bal))*\)))";

constexpr const char* kNoteGenerated = "T::Table [%s]: generated columns become ordinary columns";
constexpr const char* kNoteCheck = "T::Table [%s]: CHECK clauses dropped";
constexpr const char* kNoteOnUpdate = "T::Table [%s]: ON UPDATE CURRENT_TIMESTAMP dropped";
constexpr const char* kNoteZeroDate = "T::Table [%s]: zero-date defaults dropped, their columns allow NULL";

enum class Width { Single, Unicode, WideUnicode };

// utf8mb4, utf16 and utf32 hold characters outside the BMP, which take two UTF-16 units.
Width width_of(std::string_view charset) {
  if (charset == "utf8mb4" || charset == "utf16" || charset == "utf16le" || charset == "utf32")
    return Width::WideUnicode;
  if (charset == "utf8" || charset == "utf8mb3" || charset == "ucs2") return Width::Unicode;
  return Width::Single;
}

// A collation names its character set before the first underscore (utf8mb4_0900_ai_ci).
std::string charset_of_collation(std::string_view collation) {
  return std::string(collation.substr(0, collation.find('_')));
}

// The character set that a clause of the text names, or empty.
std::string charset_clause(std::string_view text, std::string_view charset_pattern, std::string_view collate_pattern) {
  std::string charset;
  RegexFacility::try_replace_each(text, outside_quotes(charset_pattern), [&](const Groups& g) {
    if (charset.empty() && g.size() > 1 && !g[1].empty()) charset = g[1];
    return std::string(g[0]);
  });
  if (!charset.empty() || collate_pattern.empty()) return charset;
  RegexFacility::try_replace_each(text, outside_quotes(collate_pattern), [&](const Groups& g) {
    if (charset.empty() && g.size() > 1 && !g[1].empty()) charset = charset_of_collation(g[1]);
    return std::string(g[0]);
  });
  return charset;
}

std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The characters of a literal's value: '' and a backslash pair stand for one character.
std::size_t literal_value_length(std::string_view literal) {
  std::string value;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    if (literal[i] == '\\' || (literal[i] == '\'' && literal[i + 1] == '\'')) ++i;
    value += literal[i];
  }
  return utf8_length(value);
}

// b'101' as 0x0000000000000005: the column becomes binary(8), which pads a shorter literal on
// the right, while the rows arrive as numbers, which SQL Server aligns on the right. Eight
// whole bytes keep a default equal to the value its rows would carry; zero stays 0x00.
std::string bit_literal_as_hex(std::string_view digits) {
  std::uint64_t value = 0;
  for (char d : digits) value = (value << 1) | static_cast<std::uint64_t>(d == '1');
  if (value == 0) return "0x00";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "0x";
  for (std::size_t b = 8; b-- > 0;) {
    const unsigned byte = static_cast<unsigned>((value >> (8 * b)) & 0xFF);
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

struct Rule {
  std::string pattern;
  std::string replacement;
  std::function<std::string(const Groups&)> make;  ///< when set, builds each replacement
  const char* note = nullptr;                      ///< reported once when the rule changes the text
};

Rule plain(std::string pattern, std::string replacement, const char* note = nullptr) {
  return Rule{outside_quotes(pattern), std::move(replacement), nullptr, note};
}

Rule computed(std::string pattern, std::function<std::string(const Groups&)> make) {
  return Rule{outside_quotes(pattern), {}, std::move(make), nullptr};
}

// The rewrites after the names are bracketed, in their order: later rules rely on what earlier
// ones made (lower case, bracketed names, removed key lines). No rule matches inside a literal or
// a name.
std::vector<Rule> chain(Width table_width) {
  std::vector<Rule> rules;
  // Column clauses that SQL Server rejects (MySQL 8 writes INVISIBLE and SRID as version comments). A json column
  // (MariaDB writes longtext with a json_valid check) becomes nvarchar(max) before the check goes.
  rules.push_back(plain(R"(\sjson(?=[\s,]))", " nvarchar(max)"));
  rules.push_back(
      plain(R"(\slongtext(?=(?:[^\n'\[]|)" + kLit + "|" + kNm + R"()*?\scheck\s*\(json_valid\())", " nvarchar(max)"));
  rules.push_back(plain("[ \\t]+comment\\s+" + kLit, ""));
  rules.push_back(plain(R"([ \t]+generated\s+always\s+as\s*)" + kBalanced + R"((?:\s+(?:virtual|stored|persistent))?)",
                        "", kNoteGenerated));
  rules.push_back(
      plain(R"([ \t]+as\s*)" + kBalanced + R"(\s+(?:virtual|stored|persistent)(?=[\s,]))", "", kNoteGenerated));
  rules.push_back(plain(R"([ \t]+generated\s+always\s+as\s+row\s+(?:start|end)(?=[\s,]))", ""));
  rules.push_back(plain(R"([ \t]+check\s*)" + kBalanced, "", kNoteCheck));
  rules.push_back(plain(R"([ \t]+zerofill(?=[\s,]))", ""));
  rules.push_back(plain(R"([ \t]+invisible(?=[\s,]))", ""));
  rules.push_back(plain(R"([ \t]*/\*!\d*[^*]*\*/)", ""));

  // The attribute unsigned widens the integer types so that every source value fits; the
  // widest first, so that no type is widened twice. Signed tinyint needs smallint; mediumint
  // becomes int either way (below).
  rules.push_back(plain(R"(\sbigint(?:\([0-9]*\))?(?=\s+unsigned\b))", " decimal(20,0)"));
  rules.push_back(plain(R"(\sint(\([0-9]*\))?(?=\s+unsigned\b))", " bigint$1"));
  rules.push_back(plain(R"(\ssmallint(\([0-9]*\))?(?=\s+unsigned\b))", " int$1"));
  rules.push_back(plain(R"(\stinyint(\([0-9]*\))?+(?!\s+unsigned\b))", " smallint$1"));
  rules.push_back(plain(R"((?<=\s)unsigned(?=[\s,]))", ""));

  // The target column gets no identity: the data transfer inserts the source's values.
  rules.push_back(plain("auto_increment", ""));
  rules.push_back(plain(R"(\s(tiny|small|medium|big|)int[\s]*\([0-9]*\))", " $1int "));
  rules.push_back(plain(R"(\smediumint(?=[\s,]))", " int"));
  rules.push_back(plain(R"(\sbit[\s]*\([0-9]*\))", " binary(8)"));
  rules.push_back(
      computed(R"(\sdefault\sb'([01]*)')", [](const Groups& g) { return " default " + bit_literal_as_hex(g[1]); }));
  rules.push_back(plain(R"(\stinytext)", " nvarchar(255)"));
  rules.push_back(plain(R"(\s(medium|long|)text(\s|,))", " ntext$2"));
  rules.push_back(plain(R"(\s(medium|long|)blob(\s|,))", " image$2"));
  rules.push_back(plain(R"(\stinyblob(?=[\s,]))", " varbinary(255)"));

  // char and varchar by the column's character set (its own clause, else the table's): Unicode
  // ones become nchar and nvarchar, counted in UTF-16 units; above 255 varchar becomes text.
  rules.push_back(computed(R"(\s(var)?char[\s]*\(([0-9]+)\)([^\n]*))", [table_width](const Groups& g) {
    const bool var = !g[1].empty();
    const long long n = width_value(g[2]);
    const std::string_view rest = g[3];
    // A collation alone on a column belongs to the table's character set: the servers write the
    // character set whenever it differs.
    const std::string own = charset_clause(rest, R"(\s(?:character\s+set|charset)\s+(\w+))", {});
    const Width width = own.empty() ? table_width : width_of(own);
    std::string type;
    if (var && n > 255) {
      type = width == Width::Single ? "text" : "ntext";
    } else if (width == Width::Single) {
      return std::string(g[0]);
    } else {
      const long long units = width == Width::WideUnicode ? 2 * n : n;
      type = units > 4000 ? "nvarchar(max)" : std::string(var ? "nvarchar(" : "nchar(") + std::to_string(units) + ")";
    }
    return " " + type + std::string(rest);
  }));
  rules.push_back(
      plain(R"(\svarbinary[\s]*\((800[1-9]|80[1-9][0-9]|8[1-9][0-9]{2}|9[0-9]{3}|[1-9][0-9]{4,9})\))", " image"));

  // timestamp is rowversion in SQL Server: the time types with a fraction become datetime2.
  // current_timestamp (MariaDB: current_timestamp(), current_timestamp(n)) is valid T-SQL.
  rules.push_back(plain(R"(current_timestamp(?:\([0-9]*\))?)", "current_timestamp"));
  rules.push_back(plain(R"((?<=\])(\s+)timestamp(?=[\s,(]))", "$1datetime2"));
  rules.push_back(plain(R"((?<=\])(\s+)datetime(?=\())", "$1datetime2"));
  rules.push_back(plain(R"(\syear(\([0-9]*\)))", " char$1"));
  rules.push_back(plain(R"(\syear(?=[\s,]))", " char(4)"));
  rules.push_back(plain(R"(\sfloat\([0-9]*,[0-9]*\))", " float(24) "));
  rules.push_back(plain(R"(\sfloat(?:\([0-9]*\))?(?=[\s,]))", " float(24)"));
  rules.push_back(plain(R"(\sdouble(\([0-9]*,[0-9]*\)|[\s]*))", " float(53) "));
  rules.push_back(plain(R"(\sdecimal\((?:39|[4-9][0-9]|[1-9][0-9]{2,})(,[0-9]+)?\))", " decimal(38$1)"));
  rules.push_back(plain(
      R"(\s(?:geometry|point|linestring|polygon|multipoint|multilinestring|multipolygon|geometrycollection|geomcollection)(?=[\s,]))",
      " varbinary(max)"));

  // Key, index and constraint lines; the keys are added after the rows (their own translator).
  rules.push_back(plain(
      R"(\n[ \t]*(?:primary|unique|key|index|fulltext|spatial|constraint|foreign|check|period)(?=[\s(\[])[^\n]*)", ""));
  rules.push_back(plain(R"(,\n\))", "\n)"));
  // SQL Server has no zero date: such a column loses the default and its not null.
  rules.push_back(plain(R"(\snot\snull\sdefault\s'0000-00-00(?:\s00:00:00(?:\.0*)?)?')", "", kNoteZeroDate));
  rules.push_back(plain(R"(\sdefault\s'0000-00-00(?:\s00:00:00(?:\.0*)?)?')", "", kNoteZeroDate));
  rules.push_back(plain(R"(default\scurrent_timestamp\son\supdate\scurrent_timestamp)", "", kNoteOnUpdate));
  rules.push_back(plain(R"(\son\supdate\scurrent_timestamp)", "", kNoteOnUpdate));
  rules.push_back(
      plain("(" + kNm + R"(\s+)enum\(\s*)" + kLit + R"(\s*(?:,\s*)" + kLit + R"(\s*)*\))", "$1 nvarchar(255)"));
  // A set's value is its members joined by commas.
  rules.push_back(
      computed("(" + kNm + R"(\s+)set\(\s*()" + kLit + R"(\s*(?:,\s*)" + kLit + R"(\s*)*)\))", [](const Groups& g) {
        std::size_t length = 0;
        std::size_t members = 0;
        RegexFacility::try_replace_each(g[2], sql_text::kLiteral, [&](const Groups& m) {
          length += literal_value_length(m[0]);
          ++members;
          return std::string(m[0]);
        });
        if (members > 1) length += members - 1;
        if (length == 0) length = 1;
        return std::string(g[1]) + " nvarchar(" + (length > 4000 ? std::string("max") : std::to_string(length)) + ")";
      }));
  rules.push_back(plain(R"((?:character\s+set|charset)\s+\w+(?:\s+collate\s+\w+)?|collate\s+\w+)", ""));
  return rules;
}

}  // namespace

TableTranslation translate_table_definition(std::string_view mysql_create_table, std::string_view table) {
  TableTranslation out;
  std::string text = sql_text::lower_outside_literals(mysql_create_table);

  // The table options follow the column list; its character set is every column's default.
  std::string charset;
  const std::size_t close = sql_text::closing_parenthesis(text);
  if (close != std::string::npos) {
    charset = charset_clause(std::string_view(text).substr(close + 1), R"((?:charset|character\s+set)\s*=\s*(\w+))",
                             R"(collate\s*=\s*(\w+))");
    text.resize(close + 1);
  }
  text = sql_text::bracket_names(text, sql_text::NameStyle::Bracketed);
  for (const Rule& rule : chain(width_of(charset))) {
    auto r = rule.make ? RegexFacility::try_replace_each(text, rule.pattern, rule.make)
                       : RegexFacility::try_replace(text, rule.pattern, rule.replacement);
    if (rule.note && r.text != text) {
      std::string note = strprintf(rule.note, std::string(table).c_str());
      if (std::find(out.notes.begin(), out.notes.end(), note) == out.notes.end()) out.notes.push_back(std::move(note));
    }
    text = std::move(r.text);
  }
  out.text = sql_text::tsql_literals(text) + "\n";
  return out;
}

std::string translate_table_definition(std::string_view mysql_create_table) {
  return translate_table_definition(mysql_create_table, "").text;
}

QueryResult translate_table(Messenger& messenger, Connection* source, std::string_view /*database*/,
                            std::string_view table) {
  QueryResult read = mysql::definition_text(messenger, source, mysql::table_definition_query(table));
  if (!read.ok) return read;
  TableTranslation t = translate_table_definition(read.text, table);
  for (const std::string& note : t.notes) messenger.report_text(note);
  return {true, std::move(t.text)};
}

}  // namespace tabulon
