// Random migration conditions through the condition check. The input's first byte picks the
// session's reading (bit 0: NO_BACKSLASH_ESCAPES, bit 1: ANSI_QUOTES), the rest is the
// condition. Beside "no crash, no hang", two properties: a condition that passes holds, as a
// scan of its own reads it under that mode, no separator, no comment, no literal or name that
// does not end and no parenthesis out of balance; and what goes after "where" passes too.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transfer/conditions.h"

namespace {

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// MySQL's reading of quotes and comments, written apart from the tokenizer the check uses.
bool one_expression(std::string_view s, bool escapes, bool ansi) {
  int depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    const bool hex = c == 'x' || c == 'X', bits = c == 'b' || c == 'B';
    if ((hex || bits) && next == '\'' && (i == 0 || !word_char(s[i - 1]))) {
      // X'..' and B'..': digits to the closing quote, no escapes.
      const std::size_t end = s.find('\'', i + 2);
      if (end == std::string_view::npos) return false;
      const std::string_view digits = s.substr(i + 2, end - i - 2);
      if (digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "01") != std::string_view::npos) return false;
      i = end;
    } else if (c == '\'' || c == '"' || c == '`') {
      const bool name = c == '`' || (c == '"' && ansi);
      bool closed = false;
      for (++i; i < s.size(); ++i) {
        if (s[i] == '\\' && escapes && !name) {
          ++i;
        } else if (s[i] == c) {
          if (i + 1 < s.size() && s[i + 1] == c) {
            ++i;
          } else {
            closed = true;
            break;
          }
        }
      }
      if (!closed) return false;
    } else if (c == '#' || c == ';' || (c == '/' && next == '*')) {
      return false;
    } else if (c == '-' && next == '-') {
      const auto after = i + 2 < s.size() ? static_cast<unsigned char>(s[i + 2]) : 0;
      if (after <= ' ' || after == 0x7F) return false;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth < 0) {
      return false;
    }
  }
  return depth == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  tabulon::SourceQuoting quoting;
  quoting.known = true;
  quoting.options.backslash_escapes = (data[0] & 1) == 0;
  quoting.options.ansi_quotes = (data[0] & 2) != 0;
  const std::string_view condition(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!tabulon::condition_fault(condition, quoting).empty()) return 0;
  if (!one_expression(condition, quoting.options.backslash_escapes, quoting.options.ansi_quotes)) std::abort();
  const std::string expression = tabulon::condition_expression(condition, quoting);
  if (!tabulon::condition_fault(expression, quoting).empty()) std::abort();
  // Unknown readings: a condition passes only when it passes under every one of them.
  tabulon::SourceQuoting unknown;
  if (tabulon::condition_fault(condition, unknown).empty() &&
      !one_expression(condition, !quoting.options.backslash_escapes, !quoting.options.ansi_quotes))
    std::abort();
  return 0;
}
