#include "scripts/data_line.h"

#include "data/regex_facility.h"
#include "dialects/mssql_dialect.h"

namespace tabulon {

namespace {

// A literal of more than 4000 characters is nvarchar(max), but concatenating shorter pieces is
// cut at 4000 characters unless one piece is already nvarchar(max). UTF-8 never has fewer
// bytes than UTF-16 has code units, so the byte count is a safe bound.
constexpr std::size_t kLongestUncutConcatenation = 4000;

// ODBC type codes of the date and time values whose text is rewritten.
constexpr int kSqlDate = 9, kSqlTimestamp = 11, kSqlTypeDate = 91, kSqlTypeTimestamp = 93, kSqlDateTimeOffset = -155;

// "([a],[b]]c])": bracketed names, a "]" inside doubled.
constexpr const char* kColumnListPattern = "\\(\\[(?:[^\\]]|\\]\\])*\\](?:,\\[(?:[^\\]]|\\]\\])*\\])*\\)";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A date's text as no login setting reads differently: the year in four digits (FreeTDS
// writes year 1 as "1-01-01", which the server takes for 2001) and, where a time follows the
// date, "T" between them. SET DATEFORMAT and SET LANGUAGE change how datetime and
// smalldatetime read "yyyy-mm-dd hh:mm:ss", never the ISO 8601 form. A datetimeoffset's text
// keeps its blank before the offset: the new types always read yyyy-mm-dd as such.
std::string date_time_text(int sql_type, std::string_view text) {
  std::size_t year = 0;
  while (year < text.size() && is_digit(text[year])) ++year;
  if (year == 0 || year > 4 || year >= text.size() || text[year] != '-') return std::string(text);
  std::string out = std::string(4 - year, '0') + std::string(text);
  const bool with_time = sql_type == kSqlTimestamp || sql_type == kSqlTypeTimestamp;
  if (with_time && out.size() > 11 && out[10] == ' ' && is_digit(out[11])) out[10] = 'T';
  return out;
}

bool is_date_type(int sql_type) {
  return sql_type == kSqlDate || sql_type == kSqlTimestamp || sql_type == kSqlTypeDate ||
         sql_type == kSqlTypeTimestamp || sql_type == kSqlDateTimeOffset;
}

bool breaks_line(char c) { return c == '\n' || c == '\r' || c == '\0'; }

std::string quoted_with_breaks(std::string_view text) {
  std::string out;
  if (text.size() > kLongestUncutConcatenation) out = "CONVERT(nvarchar(max),N'')";
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !breaks_line(text[end])) ++end;
    if (end > start) {
      if (!out.empty()) out += '+';
      out += mssql::literal(text.substr(start, end - start));
    }
    if (end == text.size()) break;
    if (!out.empty()) out += '+';
    out += "NCHAR(" + std::to_string(static_cast<int>(static_cast<unsigned char>(text[end]))) + ")";
    start = end + 1;
  }
  return out;
}

// Every ASCII character other than a letter or digit is escaped: PCRE2 reads "\" before such a
// character as that character, so a name matches only itself.
std::string escaped_for_pattern(std::string_view name) {
  std::string out;
  out.reserve(name.size() * 2);
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!plain) out += '\\';
    out += c;
  }
  return out;
}

std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

std::string data_value(const ColumnInfo& column, std::string_view text, bool is_null) {
  if (is_null) return "NULL";
  if (column.category == TypeCategory::Binary) return "0x" + std::string(text);
  if (is_date_type(column.sql_type)) return mssql::literal(date_time_text(column.sql_type, text));
  for (char c : text)
    if (breaks_line(c)) return quoted_with_breaks(text);
  return mssql::literal(text);
}

std::string data_line(std::string_view table, const RowReader& row) { return data_line(table, {}, row); }

std::string data_line(std::string_view table, std::string_view column_list, const RowReader& row) {
  std::string line = "insert into " + mssql::bracketed(table);
  if (!column_list.empty()) line += " " + std::string(column_list);
  line += " values (";
  for (int i = 0; i < row.column_count(); ++i) {
    if (i > 0) line += ',';
    line += data_value(row.column(i), row.value(i), row.is_null(i));
  }
  line += ");";
  return line;
}

bool data_line_passes(std::string_view line, std::string_view table) {
  if (line.size() <= 9) return false;
  // Files of earlier versions name the table bare; this export writes it bracketed.
  // Lines of a table with an identity or rowversion column name their columns, bracketed.
  const std::string pattern = "insert\\sinto\\s(?:" + escaped_for_pattern(table) + "|" +
                              escaped_for_pattern(mssql::bracketed(table)) + ")(?:\\s" + kColumnListPattern +
                              ")?\\svalues\\s\\(.*\\);\\n$";
  const RegexFacility::Result match = RegexFacility::try_last_match(line, pattern);
  if (!match.ok || match.text.empty()) return false;
  // The match ends with the line, so what it leaves out is the line's head.
  return code_points(line.substr(0, line.size() - match.text.size())) <= 1;
}

}  // namespace tabulon
