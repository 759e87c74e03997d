#include "scripts/data_line.h"

#include <vector>

#include "dialects/mssql_dialect.h"

namespace tabulon {

namespace {

// A literal of more than 4000 characters is nvarchar(max), but concatenating shorter pieces is
// cut at 4000 characters unless one piece is already nvarchar(max). UTF-8 never has fewer
// bytes than UTF-16 has code units, so the byte count is a safe bound.
constexpr std::size_t kLongestUncutConcatenation = 4000;

// ODBC type codes of the date and time values whose text is rewritten.
constexpr int kSqlDate = 9, kSqlTimestamp = 11, kSqlTypeDate = 91, kSqlTypeTimestamp = 93, kSqlDateTimeOffset = -155;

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

// The bytes of the UTF-8 character that starts with b; 0 for a byte no character starts with.
std::size_t lead_length(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool word_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '@' || c == '#' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool word_char(char c) { return word_start(c) || is_digit(c) || c == '$'; }

// A data line as T-SQL reads it.
enum class DataTokenKind { Space, Word, Literal, Bracketed, Number, Binary, Symbol };

struct DataToken {
  DataTokenKind kind;
  std::size_t at, size;
};

// The tokens of the line from `from` on; a comment, a double-quoted text, a literal or name
// that does not end, or anything after a separator is the line's fault.
std::string data_tokens(std::string_view s, std::size_t from, std::vector<DataToken>& out) {
  std::size_t i = from;
  // To the closing quote, a doubled one staying inside; npos when it never comes.
  auto closing = [&](std::size_t start, char q) {
    for (std::size_t k = start; k < s.size(); ++k) {
      if (s[k] != q) continue;
      if (k + 1 < s.size() && s[k + 1] == q) {
        ++k;
        continue;
      }
      return k;
    }
    return std::string_view::npos;
  };
  while (i < s.size()) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    const std::size_t start = i;
    DataTokenKind kind = DataTokenKind::Symbol;
    if (is_space(c)) {
      kind = DataTokenKind::Space;
      ++i;
    } else if ((c == '-' && next == '-') || (c == '/' && next == '*')) {
      return "it holds a comment";
    } else if (c == '"') {
      return "it holds a double-quoted text";
    } else if (c == '\'' || ((c == 'N' || c == 'n') && next == '\'')) {
      const std::size_t end = closing(c == '\'' ? i + 1 : i + 2, '\'');
      if (end == std::string_view::npos) return "it holds a literal that does not end";
      kind = DataTokenKind::Literal;
      i = end + 1;
    } else if (c == '[') {
      const std::size_t end = closing(i + 1, ']');
      if (end == std::string_view::npos) return "it holds a bracketed name that does not end";
      kind = DataTokenKind::Bracketed;
      i = end + 1;
    } else if (c == '0' && (next == 'x' || next == 'X')) {
      kind = DataTokenKind::Binary;
      i += 2;
      while (i < s.size() && is_hex_digit(s[i])) ++i;
    } else if (is_digit(c) || (c == '.' && is_digit(next))) {
      kind = DataTokenKind::Number;
      while (i < s.size() && is_digit(s[i])) ++i;
      if (i < s.size() && s[i] == '.') ++i;
      while (i < s.size() && is_digit(s[i])) ++i;
      if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t k = i + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && is_digit(s[k])) {
          i = k;
          while (i < s.size() && is_digit(s[i])) ++i;
        }
      }
    } else if (word_start(c)) {
      kind = DataTokenKind::Word;
      while (i < s.size() && word_char(s[i])) ++i;
    } else if (c == ';') {
      ++i;
      for (std::size_t k = i; k < s.size(); ++k)
        if (!is_space(s[k])) return "it goes on after a statement separator (;)";
    } else {
      ++i;
    }
    out.push_back({kind, start, i - start});
  }
  return {};
}

// The shape of a data line: insert into T [(column list)] values (value, ...); with one blank
// between its words, as the export writes it, and the values as the export and the transfer
// write them (earlier versions' plain quoted texts included).
class DataLineGrammar {
 public:
  DataLineGrammar(std::string_view line, const std::vector<DataToken>& tokens, std::string_view table,
                  DataLineParts* parts)
      : s_(line), t_(tokens), table_(table), parts_(parts) {}

  std::string check() {
    if (!word("insert") || !one_space() || !word("into") || !one_space()) return "it is not an insert";
    if (!own_table()) return "it names another table than " + mssql::bracketed(table_);
    if (!one_space()) return "it is not an insert of values";
    const std::size_t list_at = here();
    if (symbol('(')) {
      if (!column_list() || !one_space()) return "its column list is not one of bracketed names";
    }
    const std::size_t list_end = here();
    if (!word("values") || !one_space() || !symbol('(')) return "it is not an insert of values";
    const std::size_t values_at = here();
    do {
      if (!value()) return "at character " + std::to_string(here() + 1) + " it holds no value that a data line writes";
    } while (symbol_spaced(','));
    if (!symbol_spaced(')'))
      return "at character " + std::to_string(here() + 1) + " it holds no value that a data line writes";
    if (parts_) {
      // The blank before "values" is not part of the list.
      parts_->columns = list_end > list_at ? s_.substr(list_at, list_end - list_at - 1) : std::string_view();
      parts_->values = s_.substr(values_at, t_[i_ - 1].at - values_at);
    }
    if (symbol_spaced(',')) return "it inserts more than one row";
    if (!symbol(';') || i_ != t_.size()) return "it does not end with \");\" and its line end";
    return {};
  }

 private:
  static constexpr int kDeepestReplace = 64;

  std::string_view text(const DataToken& t) const { return s_.substr(t.at, t.size); }
  std::size_t here() const { return i_ < t_.size() ? t_[i_].at : s_.size(); }
  bool is(DataTokenKind kind) const { return i_ < t_.size() && t_[i_].kind == kind; }
  bool is_symbol(char c) const { return is(DataTokenKind::Symbol) && s_[t_[i_].at] == c; }

  bool word(std::string_view w) {
    if (!is(DataTokenKind::Word) || text(t_[i_]) != w) return false;
    ++i_;
    return true;
  }
  bool keyword(std::string_view w) {
    if (!is(DataTokenKind::Word) || !sql_text_equal(text(t_[i_]), w)) return false;
    ++i_;
    return true;
  }
  static bool sql_text_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      const char x = a[k] >= 'a' && a[k] <= 'z' ? static_cast<char>(a[k] - 'a' + 'A') : a[k];
      if (x != b[k]) return false;
    }
    return true;
  }
  bool one_space() {
    if (!is(DataTokenKind::Space)) return false;
    ++i_;
    return true;
  }
  void spaces() {
    while (is(DataTokenKind::Space)) ++i_;
  }
  bool symbol(char c) {
    if (!is_symbol(c)) return false;
    ++i_;
    return true;
  }
  // The symbol with blanks allowed before it; nothing is taken when it is not there.
  bool symbol_spaced(char c) {
    const std::size_t at = i_;
    spaces();
    if (symbol(c)) return true;
    i_ = at;
    return false;
  }

  // [T] as the export writes it, or T bare as earlier versions did when T reads as one name.
  bool own_table() {
    if (is(DataTokenKind::Bracketed) && text(t_[i_]) == mssql::bracketed(table_)) return ++i_, true;
    if (is(DataTokenKind::Word) && text(t_[i_]) == table_ && table_[0] != '@' && table_[0] != '#') return ++i_, true;
    return false;
  }

  // ([a],[b]) right after the blank behind the table's name.
  bool column_list() {
    do {
      if (!is(DataTokenKind::Bracketed)) return false;
      ++i_;
    } while (symbol(','));
    return symbol(')');
  }

  bool value() {
    spaces();
    if (keyword("NULL") || is(DataTokenKind::Binary)) {
      if (is(DataTokenKind::Binary)) ++i_;
      return true;
    }
    if (is_symbol('-') || is_symbol('+')) {
      ++i_;
      return number();
    }
    if (is(DataTokenKind::Number)) return number();
    return text_value(0);
  }

  bool number() {
    if (!is(DataTokenKind::Number)) return false;
    ++i_;
    return true;
  }

  // Quoted pieces and NCHAR(n) terms joined by "+".
  bool text_value(int depth) {
    do {
      spaces();
      if (!text_term(depth)) return false;
    } while (symbol_spaced('+'));
    return true;
  }

  bool text_term(int depth) {
    if (is(DataTokenKind::Literal)) return ++i_, true;
    if (keyword("NCHAR")) return symbol_spaced('(') && spaced_number() && symbol_spaced(')');
    // A long value's first piece: CONVERT(nvarchar(max),N'').
    if (keyword("CONVERT")) {
      if (!symbol_spaced('(')) return false;
      spaces();
      if (!keyword("NVARCHAR") || !symbol_spaced('(')) return false;
      spaces();
      if (!keyword("MAX") || !symbol_spaced(')') || !symbol_spaced(',')) return false;
      spaces();
      if (!is(DataTokenKind::Literal)) return false;
      ++i_;
      return symbol_spaced(')');
    }
    // Many control characters: REPLACE(N'..' COLLATE c,NCHAR(a),NCHAR(b)), one per character.
    if (keyword("REPLACE")) {
      if (depth >= kDeepestReplace || !symbol_spaced('(') || !text_value(depth + 1)) return false;
      spaces();
      if (keyword("COLLATE")) {
        spaces();
        if (!is(DataTokenKind::Word)) return false;
        ++i_;
      }
      return symbol_spaced(',') && text_value(depth + 1) && symbol_spaced(',') && text_value(depth + 1) &&
             symbol_spaced(')');
    }
    return false;
  }

  bool spaced_number() {
    spaces();
    return number();
  }

  std::string_view s_;
  const std::vector<DataToken>& t_;
  std::string_view table_;
  DataLineParts* parts_;
  std::size_t i_ = 0;
};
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

std::string data_line_fault(std::string_view line, std::string_view table) {
  return data_line_fault(line, table, nullptr);
}

std::string data_line_fault(std::string_view line, std::string_view table, DataLineParts* parts) {
  if (line.size() <= 9 || line.back() != '\n') return "it does not end with \");\" and its line end";
  line.remove_suffix(1);
  // Files of earlier versions may carry one character before "insert"; one that opens a literal
  // or a name would change how the server reads the rest, and a separator is a statement of its own.
  std::size_t lead = 0;
  if (!line.starts_with("insert")) {
    lead = line.empty() ? 0 : lead_length(static_cast<unsigned char>(line[0]));
    if (lead == 0 || lead > line.size() || line.substr(lead, 6) != "insert") return "it is not an insert";
    if (line[0] == '\'' || line[0] == '"' || line[0] == '[' || line[0] == ';') return "it is not an insert";
  }
  std::vector<DataToken> tokens;
  if (std::string fault = data_tokens(line, lead, tokens); !fault.empty()) return fault;
  return DataLineGrammar(line, tokens, table, parts).check();
}

bool data_line_passes(std::string_view line, std::string_view table) { return data_line_fault(line, table).empty(); }

}  // namespace tabulon
