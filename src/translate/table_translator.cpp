#include "translate/table_translator.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "data/connection.h"
#include "data/regex_facility.h"
#include "dialects/mysql_dialect.h"
#include "sql/sql_text.h"
#include "task/messages.h"
#include "translate/type_table.h"

namespace tabulon {

namespace {

using definition::computed;
using definition::Groups;
using definition::plain;
using definition::Rule;
using definition::Width;
using definition::width_of;
using sql_text::outside_quotes;

const std::string kLit(sql_text::kLiteral);
const std::string kNm(sql_text::kName);
// A parenthesised expression with its nested parentheses, literals and names.
const std::string kBalanced = R"((?<bal>\((?:[^()'\[]++|)" + kLit + "|" + kNm + R"(|(?&bal))*\)))";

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
  for (Rule& r : definition::json_type_rules()) rules.push_back(std::move(r));
  rules.push_back(plain("[ \\t]+comment\\s+" + kLit, ""));
  // Generated columns, CHECK clauses and ON UPDATE are written by the definition's rules
  // (table_rules), after the chain.
  rules.push_back(
      plain(R"([ \t]+generated\s+always\s+as\s*)" + kBalanced + R"((?:\s+(?:virtual|stored|persistent))?)", ""));
  rules.push_back(plain(R"([ \t]+as\s*)" + kBalanced + R"(\s+(?:virtual|stored|persistent)(?=[\s,]))", ""));
  rules.push_back(plain(R"([ \t]+generated\s+always\s+as\s+row\s+(?:start|end)(?=[\s,]))", ""));
  rules.push_back(plain(R"([ \t]+check\s*)" + kBalanced, ""));
  rules.push_back(plain(R"([ \t]+zerofill(?=[\s,]))", ""));
  rules.push_back(plain(R"([ \t]+invisible(?=[\s,]))", ""));
  rules.push_back(plain(R"([ \t]*/\*!\d*[^*]*\*/)", ""));

  // The column types (the type table); the rules below see SQL Server's.
  for (Rule& r : definition::column_type_rules(table_width)) rules.push_back(std::move(r));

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
  rules.push_back(
      computed(R"(\sdefault\sb'([01]*)')", [](const Groups& g) { return " default " + bit_literal_as_hex(g[1]); }));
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
  rules.push_back(plain(R"(\son\supdate\scurrent_timestamp)", ""));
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

// The name a translated definition creates: create table [name] (.
std::string table_name(std::string_view text) {
  std::string name;
  const std::size_t open = text.find('[');
  if (open == std::string_view::npos) return name;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == ']') {
      if (i + 1 < text.size() && text[i + 1] == ']') {
        name += ']';
        ++i;
        continue;
      }
      break;
    }
    name += text[i];
  }
  return name;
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
    charset =
        definition::charset_clause(options, R"((?:charset|character\s+set)\s*=\s*(\w+))", R"(collate\s*=\s*(\w+))");
    const std::string next =
        definition::charset_clause(options, R"((?<!\w)auto_increment\s*=\s*([0-9]{1,20})(?![0-9]))", {});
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
  text = sql_text::tsql_literals(text) + "\n";
  out.rules = write_definition_rules(read_definition_rules(mysql_create_table),
                                     table.empty() ? table_name(text) : table, text, out.notes);
  out.text = std::move(text);
  return out;
}

std::string translate_table_definition(std::string_view mysql_create_table) {
  return translate_table_definition(mysql_create_table, "").text;
}

QueryResult translate_table(Messenger& messenger, Connection* source, std::string_view /*database*/,
                            std::string_view table, std::vector<std::string>* notes, RuleTranslation* rules) {
  QueryResult read = mysql::definition_text(messenger, source, mysql::table_definition_query(table));
  if (!read.ok) return read;
  TableTranslation t = translate_table_definition(read.text, table);
  for (const std::string& note : t.notes) messenger.report_text(note);
  if (notes) *notes = std::move(t.notes);
  if (rules) *rules = std::move(t.rules);
  return {true, std::move(t.text)};
}

}  // namespace tabulon
