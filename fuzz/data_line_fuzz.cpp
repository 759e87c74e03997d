// Random data-file lines through the import's data line check. The input's first line is the
// table name, the rest the data line. Beside "no crash, no hang", three properties: a line that
// passes is one statement as T-SQL reads it (outside its literals and bracketed names no
// separator but the last character, no comment, no double quote), a line the export writes for
// that name always passes, and a line for the name with anything appended after its line end
// never does.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/connection.h"
#include "dialects/mssql_dialect.h"
#include "scripts/data_line.h"

namespace {

// Lines of a file in another encoding are rejected whole; the properties hold for UTF-8 text.
bool valid_utf8(std::string_view s) {
  static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
    if (n == 0 || i + n >= s.size()) return false;
    std::uint32_t cp = c & (0x3Fu >> n);
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// What a T-SQL server splits or skips, read independently of the check: false when the line
// holds a separator before its end, a comment or a double quote outside literals and names.
bool one_statement(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (c == '\'' || c == '[') {
      const char close = c == '[' ? ']' : '\'';
      for (++i; i < s.size(); ++i) {
        if (s[i] != close) continue;
        if (i + 1 < s.size() && s[i + 1] == close) {
          ++i;
          continue;
        }
        break;
      }
      if (i >= s.size()) return false;
    } else if (c == '"' || (c == '-' && next == '-') || (c == '/' && next == '*')) {
      return false;
    } else if (c == ';' && s.substr(i + 1).find_first_not_of(" \t\r\n") != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\n');
  const std::string_view table = input.substr(0, cut);
  const std::string_view line = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  if (tabulon::data_line_passes(line, table) && !one_statement(line)) std::abort();

  // The value is the line's text: whatever it holds, the written row stays one line.
  tabulon::ColumnInfo text_column;
  text_column.category = tabulon::TypeCategory::TextLike;
  const std::string written = "insert into " + tabulon::mssql::bracketed(table) + " values (" +
                              tabulon::data_value(text_column, line, false) + ");\n";
  const bool one_line = table.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos &&
                        valid_utf8(table) && valid_utf8(line);
  if (one_line && !tabulon::data_line_passes(written, table)) std::abort();
  if (tabulon::data_line_passes(written + "x", table)) std::abort();
  return 0;
}
