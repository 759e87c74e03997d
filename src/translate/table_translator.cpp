#include "translate/table_translator.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "data/connection.h"
#include "data/regex_facility.h"
#include "dialects/mysql_dialect.h"
#include "sql/sql_text.h"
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

// Letters A to Z become a to z outside literals and names: the rules match lower-case keywords and
// types, while every name keeps the source's spelling (a case-sensitive collation tells them apart).
std::string lower_keeping_names(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'' || c == '`') {
      std::size_t end = i + 1;
      while (end < text.size()) {
        if (c == '\'' && text[end] == '\\') {
          end += 2;
        } else if (text[end] == c) {
          if (end + 1 < text.size() && text[end + 1] == c) {
            end += 2;
          } else {
            ++end;
            break;
          }
        } else {
          ++end;
        }
      }
      end = std::min(end, text.size());
      out.append(text.substr(i, end - i));
      i = end;
    } else {
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      ++i;
    }
  }
  return out;
}

bool whole_match(std::string_view text, std::string_view pattern) {
  return !text.empty() && RegexFacility::last_match(text, "^(?:" + std::string(pattern) + ")$") == text;
}

std::string hex_of(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "0x";
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// A MySQL literal's bytes as a T-SQL binary constant: T-SQL converts no text to binary implicitly.
std::string literal_as_hex(std::string_view literal) {
  std::string bytes;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    char c = literal[i];
    if (c == '\'') {
      ++i;  // '' stands for one quote
    } else if (c == '\\' && i + 2 < literal.size()) {
      static constexpr std::string_view kFrom = "0nrtbZ";
      static constexpr std::string_view kTo{"\0\n\r\t\b\x1A", 6};
      c = literal[++i];
      if (const auto at = kFrom.find(c); at != std::string_view::npos) c = kTo[at];
    }
    bytes += c;
  }
  return bytes.empty() ? "0x" : hex_of(bytes);
}

// A default expression (MariaDB writes a function call bare, MySQL 8 the whole expression in
// parentheses) as its T-SQL counterpart, or empty when T-SQL has none.
std::string tsql_default(std::string_view expression) {
  std::string e(expression);
  while (e.size() >= 2 && e.front() == '(' && sql_text::closing_parenthesis(e) == e.size() - 1) {
    e = e.substr(1, e.size() - 2);
    while (!e.empty() && e.front() == ' ') e.erase(0, 1);
    while (!e.empty() && e.back() == ' ') e.pop_back();
  }
  if (whole_match(e, R"(curdate\(\)|current_date(?:\(\))?)")) return "(cast(sysdatetime() as date))";
  if (whole_match(e, R"((?:curtime|current_time)(?:\([0-9]?\))?)")) return "(cast(sysdatetime() as time))";
  if (whole_match(e, R"((?:now|current_timestamp|localtime|localtimestamp|sysdate)(?:\([0-9]?\))?)"))
    return "current_timestamp";
  if (whole_match(e, R"(utc_timestamp\([0-9]?\))")) return "(sysutcdatetime())";
  if (whole_match(e, R"(utc_date\(\))")) return "(cast(sysutcdatetime() as date))";
  if (whole_match(e, R"(uuid\(\))")) return "(newid())";
  if (e == "json_array()") return "'[]'";
  if (e == "json_object()") return "'{}'";
  if (whole_match(e, R"(null|-?[0-9]+(?:\.[0-9]*)?(?:e[-+]?[0-9]+)?|0x[0-9a-f]+)")) return e;
  // A literal, with or without its character set: binary columns take T-SQL's hex form.
  const std::string literal(sql_text::kLiteral);
  if (whole_match(e, "_binary\\s*" + literal)) return literal_as_hex(e.substr(e.find('\'')));
  if (whole_match(e, "(?:_\\w+\\s*)?" + literal)) return e.substr(e.find('\''));
  return {};
}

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
// What the computed rules learn about the table: its next AUTO_INCREMENT value, and the notes
// that name single columns.
struct TableFacts {
  std::string next_auto_increment = "1";
  std::string table;
  std::vector<std::string>* notes = nullptr;
  void note(const std::string& text) {
    if (std::find(notes->begin(), notes->end(), text) == notes->end()) notes->push_back(text);
  }
};

std::vector<Rule> chain(Width table_width, TableFacts& facts) {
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

  // AUTO_INCREMENT becomes an identity that generates the source's next value; the rows are
  // copied with their own values. SQL Server's identity takes integer types only (decimal(20,0)
  // comes from bigint unsigned): MariaDB's float and double ones lose the property.
  rules.push_back(computed(
      "(" + kNm + R"(\s+)([a-z]+)(\([0-9, ]*\))?([^\n']*?)\sauto_increment(?=[\s,]))", [&facts](const Groups& g) {
        const std::string head = std::string(g[1]) + std::string(g[2]) + std::string(g[3]) + std::string(g[4]);
        static const std::vector<std::string_view> kIntegers{"tinyint", "smallint", "mediumint", "int", "bigint"};
        const bool integer = std::find(kIntegers.begin(), kIntegers.end(), g[2]) != kIntegers.end() ||
                             (g[2] == "decimal" && g[3].size() > 3 && g[3].substr(g[3].size() - 3) == ",0)");
        if (integer) return head + " identity(" + facts.next_auto_increment + ",1)";
        facts.note(
            strprintf("T::Table [%s]: column %s keeps no AUTO_INCREMENT (SQL Server's "
                      "identity takes integer types only)",
                      facts.table.c_str(), std::string(g[1].substr(0, g[1].rfind(']') + 1)).c_str()));
        return head;
      }));
  rules.push_back(plain(R"(\s(tiny|small|medium|big|)int[\s]*\([0-9]*\))", " $1int "));
  rules.push_back(plain(R"(\smediumint(?=[\s,]))", " int"));
  rules.push_back(plain(R"(\sbit[\s]*\([0-9]*\))", " binary(8)"));
  rules.push_back(
      computed(R"(\sdefault\sb'([01]*)')", [](const Groups& g) { return " default " + bit_literal_as_hex(g[1]); }));
  // Character types by the column's character set (its own clause, else the table's): Unicode
  // ones become nchar and nvarchar, counted in UTF-16 units. A length beyond what SQL Server's
  // types hold (4000 units, 8000 bytes) and the text types become (max), which unlike the
  // deprecated text and ntext can be compared, sorted and grouped.
  const auto column_width = [table_width](std::string_view rest) {
    // A collation alone on a column belongs to the table's character set: the servers write the
    // character set whenever it differs.
    const std::string own = charset_clause(rest, R"(\s(?:character\s+set|charset)\s+(\w+))", {});
    return own.empty() ? table_width : width_of(own);
  };
  rules.push_back(computed(R"(\s(?:tiny|medium|long|)text(?=[\s,])([^\n]*))", [column_width](const Groups& g) {
    return std::string(column_width(g[1]) == Width::Single ? " varchar(max)" : " nvarchar(max)") + std::string(g[1]);
  }));
  rules.push_back(plain(R"(\s(?:tiny|medium|long|)blob(?=[\s,]))", " varbinary(max)"));
  rules.push_back(computed(R"(\s(var)?char[\s]*\(([0-9]+)\)([^\n]*))", [column_width](const Groups& g) {
    const bool var = !g[1].empty();
    const long long n = width_value(g[2]);
    const std::string_view rest = g[3];
    const Width width = column_width(rest);
    std::string type;
    if (n == 0) {
      // char(0) and varchar(0) hold '' or NULL only; SQL Server's char(1) would pad '' to ' '.
      type = width == Width::Single ? "varchar(1)" : "nvarchar(1)";
    } else if (width == Width::Single) {
      if (n <= 8000) return std::string(g[0]);
      type = "varchar(max)";
    } else {
      const long long units = width == Width::WideUnicode ? 2 * n : n;
      type = units > 4000 ? "nvarchar(max)" : std::string(var ? "nvarchar(" : "nchar(") + std::to_string(units) + ")";
    }
    return " " + type + std::string(rest);
  }));
  // binary(0) and varbinary(0) hold an empty value or NULL only; binary(1) would pad it to 0x00.
  rules.push_back(plain(R"(\s(?:var)?binary\s*\(0\))", " varbinary(1)"));
  rules.push_back(plain(R"(\s(?:var)?binary[\s]*\((800[1-9]|80[1-9][0-9]|8[1-9][0-9]{2}|9[0-9]{3}|[1-9][0-9]{4,})\))",
                        " varbinary(max)"));

  // timestamp is rowversion in SQL Server: the time types with a fraction become datetime2.
  // current_timestamp (MariaDB: current_timestamp(), current_timestamp(n)) is valid T-SQL.
  rules.push_back(plain(R"(current_timestamp(?:\([0-9]*\))?)", "current_timestamp"));
  rules.push_back(plain(R"((?<=\])(\s+)timestamp(?=[\s,(]))", "$1datetime2"));
  rules.push_back(plain(R"((?<=\])(\s+)datetime(?=\())", "$1datetime2"));
  // datetime starts in 1753 and its literals are read by the login's DATEFORMAT; datetime2 has
  // neither fault.
  rules.push_back(plain(R"((?<=\])(\s+)datetime(?=[\s,]))", "$1datetime2(0)"));
  rules.push_back(plain(R"(\syear(\([0-9]*\)))", " char$1"));
  rules.push_back(plain(R"(\syear(?=[\s,]))", " char(4)"));
  rules.push_back(plain(R"(\sfloat\([0-9]*,[0-9]*\))", " float(24) "));
  rules.push_back(plain(R"(\sfloat(?:\([0-9]*\))?(?=[\s,]))", " float(24)"));
  rules.push_back(plain(R"(\sdouble(\([0-9]*,[0-9]*\)|[\s]*))", " float(53) "));
  rules.push_back(plain(R"(\sdecimal\((?:39|[4-9][0-9]|[1-9][0-9]{2,})(,[0-9]+)?\))", " decimal(38$1)"));
  rules.push_back(plain(
      R"(\s(?:geometry|point|linestring|polygon|multipoint|multilinestring|multipolygon|geometrycollection|geomcollection)(?=[\s,]))",
      " varbinary(max)"));
  // MariaDB's own types, as their text forms (inet6 at most 39 characters as MariaDB writes it).
  rules.push_back(plain(R"((?<=\])(\s+)inet4(?=[\s,]))", "$1varchar(15)"));
  rules.push_back(plain(R"((?<=\])(\s+)inet6(?=[\s,]))", "$1varchar(39)"));
  rules.push_back(plain(R"((?<=\])(\s+)uuid(?=[\s,]))", "$1uniqueidentifier"));
  // MariaDB 11.7's vector(n): n four-byte floats.
  rules.push_back(computed(R"((?<=\])(\s+)vector\(([0-9]+)\))", [](const Groups& g) {
    const long long bytes = 4 * width_value(g[2]);
    return std::string(g[1]) + "varbinary(" + (bytes > 8000 ? std::string("max") : std::to_string(bytes)) + ")";
  }));

  // Key, index and constraint lines; the keys are added after the rows (their own translator).
  rules.push_back(plain(
      R"(\n[ \t]*(?:primary|unique|key|index|fulltext|spatial|constraint|foreign|check|period)(?=[\s(\[])[^\n]*)", ""));
  rules.push_back(plain(R"(,\n\))", "\n)"));
  // SQL Server has no zero date: a date or time column with that default loses the default and
  // its not null. A text column holds '0000-00-00' as it is.
  const std::string date_type = R"((?<=\])(\s+(?:date|datetime2(?:\([0-9]\))?))";
  const std::string zero_date = R"(\s+default\s+'0000-00-00(?:\s00:00:00(?:\.0*)?)?')";
  rules.push_back(plain(date_type + R"()\s+not\s+null)" + zero_date, "$1", kNoteZeroDate));
  rules.push_back(plain(date_type + R"((?:\s+null)?))" + zero_date, "$1", kNoteZeroDate));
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
  // Default expressions: those with a T-SQL counterpart translated, any other left out (a literal
  // before the default could hold the word, so the search stops at a quote).
  rules.push_back(
      computed("(" + kNm + R"()([^\n']*?)(\sdefault\s+)((?:\w+\s*)?))" + kBalanced, [&facts](const Groups& g) {
        const std::string expression = std::string(g[4]) + std::string(g[5]);
        const std::string tsql = tsql_default(expression);
        const std::string head = std::string(g[1]) + std::string(g[2]);
        if (!tsql.empty()) return head + std::string(g[3]) + tsql;
        facts.note(strprintf("T::Table [%s]: column %s loses its default %s (no T-SQL counterpart)",
                             facts.table.c_str(), std::string(g[1]).c_str(), expression.c_str()));
        return head;
      }));
  rules.push_back(
      computed(R"((?<=\])(\s+(?:var)?binary\((?:[0-9]+|max)\))([^\n']*?\sdefault\s+)()" + kLit + ")",
               [](const Groups& g) { return std::string(g[1]) + std::string(g[2]) + literal_as_hex(g[3]); }));
  rules.push_back(plain(R"((?:character\s+set|charset)\s+\w+(?:\s+collate\s+\w+)?|collate\s+\w+)", ""));
  return rules;
}

}  // namespace

TableTranslation translate_table_definition(std::string_view mysql_create_table, std::string_view table) {
  TableTranslation out;
  std::string text = lower_keeping_names(mysql_create_table);

  // The table options follow the column list; its character set is every column's default, its
  // AUTO_INCREMENT the next value the source would generate.
  std::string charset;
  TableFacts facts;
  facts.table = std::string(table);
  facts.notes = &out.notes;
  const std::size_t close = sql_text::closing_parenthesis(text);
  if (close != std::string::npos) {
    const std::string_view options = std::string_view(text).substr(close + 1);
    charset = charset_clause(options, R"((?:charset|character\s+set)\s*=\s*(\w+))", R"(collate\s*=\s*(\w+))");
    const std::string next = charset_clause(options, R"((?<!\w)auto_increment\s*=\s*([0-9]{1,20})(?![0-9]))", {});
    if (!next.empty() && next.find_first_not_of('0') != std::string::npos)
      facts.next_auto_increment = next.substr(next.find_first_not_of('0'));
    text.resize(close + 1);
  }
  text = sql_text::bracket_names(text, sql_text::NameStyle::Bracketed);
  for (const Rule& rule : chain(width_of(charset), facts)) {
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
