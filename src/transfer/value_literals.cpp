#include "transfer/value_literals.h"

#include <cstdint>
#include <string>

#include "data/connection.h"
#include "sql/sql_text.h"

namespace tabulon {

namespace {

// ODBC's date, time and timestamp codes, the version 3 ones and the version 2 ones.
constexpr int kSqlDate = 9, kSqlTime = 10, kSqlTimestamp = 11;
constexpr int kSqlTypeDate = 91, kSqlTypeTime = 92, kSqlTypeTimestamp = 93;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where the source's "y-mm-dd" text starts its month: one past the "-" after a year of one to
// four digits (MySQL writes four, a driver may drop the leading zeros); npos for another text.
std::size_t month_start(std::string_view text) {
  std::size_t year = 0;
  while (year < text.size() && is_digit(text[year])) ++year;
  if (year == 0 || year > 4 || text.size() < year + 6 || text[year] != '-' || text[year + 3] != '-')
    return std::string_view::npos;
  if (!is_digit(text[year + 1]) || !is_digit(text[year + 2]) || !is_digit(text[year + 4]) || !is_digit(text[year + 5]))
    return std::string_view::npos;
  return year + 1;
}

// The date part as yyyymmdd (the year in four digits), which every date and time type reads
// alike under every SET LANGUAGE and SET DATEFORMAT; false for a text of another shape.
bool append_unseparated_date(std::string& out, std::string_view date) {
  const std::size_t month = month_start(date);
  if (month == std::string_view::npos || date.size() != month + 5) return false;
  out.append(4 - (month - 1), '0');
  out.append(date.substr(0, month - 1));
  out.append(date.substr(month, 2));
  out.append(date.substr(month + 3, 2));
  return true;
}

// A timestamp as ISO 8601, yyyy-mm-ddThh:mm:ss[.fraction]: datetime and smalldatetime read
// "yyyy-mm-dd hh:mm:ss" by the session's DATEFORMAT (day and month swapped under dmy), never
// the form with the "T".
bool append_iso_timestamp(std::string& out, std::string_view text) {
  const std::size_t month = month_start(text);
  if (month == std::string_view::npos) return false;
  const std::size_t time = month + 5;
  if (text.size() == time) return append_unseparated_date(out, text);  // a date alone
  if (text[time] != ' ' && text[time] != 'T') return false;
  if (text.size() < time + 9 || !is_digit(text[time + 1])) return false;
  for (char c : text.substr(time + 1))
    if (!is_digit(c) && c != ':' && c != '.') return false;
  out.append(4 - (month - 1), '0');
  out.append(text.substr(0, time));
  out += 'T';
  out.append(text.substr(time + 1));
  return true;
}

// ODBC's float, real and double codes.
bool is_floating_type(int sql_type) { return sql_type == 6 || sql_type == 7 || sql_type == 8; }

// A literal of more than 4000 characters is nvarchar(max), but a concatenation of shorter pieces
// is cut at 4000 characters unless one piece is already nvarchar(max). UTF-8 never has fewer
// bytes than UTF-16 has code units, so the byte count is a safe bound.
constexpr std::size_t kLongestUncutConcatenation = 4000;

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20; }

// Control characters a value may hold and still go as pieces between NCHAR(n) terms.
constexpr std::size_t kMostControlPieces = 64;

void append_doubling_quotes(std::string& out, std::string_view text) {
  // Runs between quotes go in whole: most values hold no quote at all.
  for (std::size_t quote = text.find('\''); quote != std::string_view::npos; quote = text.find('\'')) {
    out.append(text.substr(0, quote + 1));
    out.push_back('\'');
    text.remove_prefix(quote + 1);
  }
  out.append(text);
}

// A number as the source writes one: digits with an optional sign, fraction and exponent.
bool is_number(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    std::size_t exponent = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == t.size();
}

// SQL Server has no zero date; MySQL writes one as 0000-00-00, with or without a time.
bool is_zero_date(std::string_view text) { return text.substr(0, 10) == "0000-00-00"; }

}  // namespace

ValueKind value_kind(const ColumnInfo& column) {
  switch (column.category) {
    case TypeCategory::TextLike:
      switch (column.sql_type) {
        case kSqlDate:
        case kSqlTypeDate:
          return ValueKind::Date;
        case kSqlTime:
        case kSqlTypeTime:
          return ValueKind::Time;
        case kSqlTimestamp:
        case kSqlTypeTimestamp:
          return ValueKind::DateTime;
        default:
          return ValueKind::Text;
      }
    case TypeCategory::Binary:
      return sql_text::equal_ignoring_case(column.type_name, "bit") ? ValueKind::BitField : ValueKind::Binary;
    case TypeCategory::Other:
      if (is_floating_type(column.sql_type)) return ValueKind::Float;
      break;
  }
  return ValueKind::Other;
}

namespace {

void append_quoted_piece(std::string& statement, std::string_view piece) {
  statement += "N'";
  append_doubling_quotes(statement, piece);
  statement += '\'';
}

// The pieces between the control characters, each of those as NCHAR(n): N'a'+NCHAR(10)+N'b'.
void append_concatenation(std::string& statement, std::string_view text) {
  bool first = true;
  if (text.size() > kLongestUncutConcatenation) {
    statement += "CONVERT(nvarchar(max),N'')";
    first = false;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && !is_control(text[end])) ++end;
    if (end > start) {
      if (!first) statement += '+';
      append_quoted_piece(statement, text.substr(start, end - start));
      first = false;
    }
    if (end == text.size()) break;
    if (!first) statement += '+';
    statement += "NCHAR(" + std::to_string(static_cast<unsigned char>(text[end])) + ")";
    first = false;
    start = end + 1;
  }
}

// UTF-8 of a code point of the Basic Multilingual Plane from U+0800 on.
void append_three_byte_utf8(std::string& out, unsigned code) {
  out += static_cast<char>(0xE0 | (code >> 12));
  out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code & 0x3F));
}

// A block of 32 private-use code points (U+E000 to U+F8FF) that the text does not hold, to stand
// for the 32 control characters; 0 when every block is taken.
unsigned free_private_use_block(std::string_view text) {
  constexpr unsigned kFirst = 0xE000, kBlocks = (0xF900 - kFirst) / 32;
  std::vector<bool> taken(kBlocks, false);
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if ((b0 & 0xF0) != 0xE0) continue;
    const unsigned code = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    if (code >= kFirst && code < kFirst + kBlocks * 32) taken[(code - kFirst) / 32] = true;
  }
  for (unsigned b = 0; b < kBlocks; ++b)
    if (!taken[b]) return kFirst + b * 32;
  return 0;
}

}  // namespace

void append_text_literal(std::string& statement, std::string_view text) {
  const auto controls = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_control));
  if (controls == 0) {
    append_quoted_piece(statement, text);
    return;
  }
  // A value of many lines would make an expression of as many terms, beyond what a server
  // parses (SQL Server bounds an expression's terms, and a parser's stack gives out before).
  // Such a value goes as one literal with a private-use character standing for each control
  // character, put back by one REPLACE per character used; a binary collation compares them as
  // themselves. REPLACE never lengthens the value, so nothing is cut at 4000 characters.
  const unsigned block = controls > kMostControlPieces ? free_private_use_block(text) : 0;
  if (block == 0) {
    append_concatenation(statement, text);
    return;
  }
  std::uint32_t used = 0;
  for (char c : text)
    if (is_control(c)) used |= 1u << static_cast<unsigned char>(c);
  std::vector<unsigned> replaced;
  for (unsigned c = 0; c < 32; ++c)
    if (used & (1u << c)) replaced.push_back(c);
  for (std::size_t i = 0; i < replaced.size(); ++i) statement += "REPLACE(";
  statement += "N'";
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = start;
    while (end < text.size() && !is_control(text[end])) ++end;
    append_doubling_quotes(statement, text.substr(start, end - start));
    if (end == text.size()) break;
    append_three_byte_utf8(statement, block + static_cast<unsigned char>(text[end]));
    start = end + 1;
  }
  statement += "' COLLATE Latin1_General_100_BIN2";
  for (unsigned c : replaced)
    statement += ",NCHAR(" + std::to_string(block + c) + "),NCHAR(" + std::to_string(c) + "))";
}

bool append_value(std::string& statement, ValueKind kind, bool is_null, std::string_view text) {
  if (is_null) {
    statement += "NULL";
    return false;
  }
  switch (kind) {
    case ValueKind::Text:
      append_text_literal(statement, text);
      return false;
    case ValueKind::DateTime:
    case ValueKind::Date:
    case ValueKind::Time: {
      if (kind != ValueKind::Time && is_zero_date(text)) {
        statement += "NULL";
        return true;
      }
      const std::size_t at = statement.size();
      statement += '\'';
      const bool rewritten = kind == ValueKind::DateTime ? append_iso_timestamp(statement, text)
                             : kind == ValueKind::Date   ? append_unseparated_date(statement, text)
                                                         : false;
      // A text of another shape (a time beyond 24 hours, say) goes as it is, for the target to judge.
      if (!rewritten) {
        statement.resize(at + 1);
        append_doubling_quotes(statement, text);
      }
      statement += '\'';
      return false;
    }
    case ValueKind::Binary:
      statement += "0x";
      statement += text;
      return false;
    case ValueKind::BitField:
      // As SQL Server turns a number into binary(8): the value's bytes at the right end.
      statement += "0x";
      if (text.size() < 16) statement.append(16 - text.size(), '0');
      statement += text;
      return false;
    case ValueKind::Float:
      // In a statement of many rows SQL Server types each column as a UNION ALL would: plain
      // numbers of different widths become one decimal type, and where that needs more than 38
      // digits the smaller values lose theirs. With an exponent each value is a float literal.
      if (is_number(text)) {
        statement += text;
        if (text.find_first_of("eE") == std::string_view::npos) statement += "E0";
        return false;
      }
      break;
    case ValueKind::Other:
      break;
  }
  if (text.substr(0, 4) == "True") {
    statement += '1';
  } else if (text.substr(0, 5) == "False") {
    statement += '0';
  } else if (is_number(text)) {
    statement += text;
  } else {
    // Anything else unquoted could change what the statement does; quoted, the target converts it.
    append_text_literal(statement, text);
  }
  return false;
}

}  // namespace tabulon
