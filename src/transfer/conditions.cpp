/*
 * Stores row conditions per database and table in an INI file, and decides whether a condition can
 * stand as one expression in a query. For a test, source_quoting first learns how the source
 * session reads quotes, condition_fault tokenizes the text by those rules, condition_expression
 * puts it in parentheses, and the count query runs with the result. The fault check has to come
 * before the wrapping, which assumes balanced text. ConditionFile keeps only the path and loads
 * the file afresh in each call that needs its contents.
 */
#include "transfer/conditions.h"

// UTF-8 in, UTF-8 out: the file is read as bytes.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "data/config_file.h"
#include "data/connection.h"
#include "data/statements.h"
#include "dialects/mysql_dialect.h"
#include "task/messages.h"
#include "task/regular_file.h"

namespace tabulon {

namespace {

// The options are set before LoadData because they steer how the text is parsed. SimpleIni reports
// errors as negative codes, so zero and above count as loaded.
bool load(const std::filesystem::path& path, CSimpleIniA& ini, std::string* reason = nullptr) {
  ini.SetUnicode(true);
  ini.SetMultiKey(false);
  // key=value without blanks around "=", as the private-profile functions write it.
  ini.SetSpaces(false);
  const FileText file = read_regular_file(path);
  if (!file.ok) {
    if (reason) *reason = file.reason;
    return false;
  }
  return ini.LoadData(ini_text_without_garbage_lines(file.text)) >= 0;
}

// An INI value is one line: a line break would cut the clause at the break on the next read, and
// the rest would turn into a stray line of the file. In a WHERE clause a line break is white space.
std::string one_line(std::string_view text) {
  // Each break character becomes one blank, so a CR LF pair turns into two.
  std::string out(text);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return out;
}

// Needs its own test for empty text, as all_of is true for an empty range.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

using sql::Token;
using sql::TokenKind;

// Returns the first fault in token order, or an empty string. The options are a copy, so asking
// for comments here does not change the caller's settings.
std::string fault_of(std::string_view condition, sql::TokenizeOptions options) {
  options.keep_comments = true;
  int depth = 0;
  for (const Token& t : sql::tokenize(condition, options)) {
    switch (t.kind) {
      case TokenKind::Semicolon:
        return "holds a statement separator (;)";
      case TokenKind::Comment:
        return "holds a comment";
      case TokenKind::LParen:
        ++depth;
        break;
      case TokenKind::RParen:
        // Checked at every closing parenthesis, not just at the end: "a) or (b" balances in total,
        // yet its first ")" would close the parenthesis that condition_expression puts in front.
        if (--depth < 0) return "closes a parenthesis that it did not open";
        break;
      case TokenKind::Hex:
      case TokenKind::Bits:
        // X'..' and B'..' hold digits only; the server stops reading at anything else.
        if (t.text.find_first_not_of(t.kind == TokenKind::Hex ? "0123456789abcdefABCDEF" : "01") != std::string::npos)
          return "holds a hexadecimal or bit literal of other characters than its digits";
        break;
      default:
        break;
    }
    if (t.unterminated) return "holds a literal or quoted name that does not end";
  }
  return depth > 0 ? "leaves a parenthesis open" : "";
}

bool plain_term(const Token& t) {
  return t.kind == TokenKind::Word || t.kind == TokenKind::Name || t.kind == TokenKind::Number;
}

// Where a trailing "order by a, b desc limit 5, 10" starts, made only of names, numbers and
// those words; npos when the condition has none.
std::size_t trailing_order_and_limit(const std::vector<Token>& tokens) {
  // Finds the first "limit" or "order by" outside parentheses, then requires the rest to parse as
  // a plain tail. In "a > 1 order by t.b desc, c limit 5, 10" it starts at token 3 and reaches the
  // end, so 3 is returned. A limit inside a subquery is passed over because depth is above zero
  // there.
  std::size_t start = std::string_view::npos;
  int depth = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == TokenKind::LParen) ++depth;
    if (t.kind == TokenKind::RParen) --depth;
    if (depth == 0 && (t.is("limit") || (t.is("order") && i + 1 < tokens.size() && tokens[i + 1].is("by")))) {
      start = i;
      break;
    }
  }
  // A tail with nothing before it does not count, since splitting "limit 5" would leave empty
  // parentheses in front.
  if (start == std::string_view::npos || start == 0) return std::string_view::npos;
  std::size_t i = start;
  if (tokens[i].is("order")) {
    i += 2;
    for (;;) {
      // The indexes from here on have no size checks: they rely on the list closing with an End
      // token, which none of these steps moves past. A "limit" straight after "by" or a comma is
      // refused as a column.
      if (!plain_term(tokens[i]) || tokens[i].is("limit")) return std::string_view::npos;
      ++i;
      if (tokens[i].kind == TokenKind::Dot) {
        if (!plain_term(tokens[i + 1])) return std::string_view::npos;
        i += 2;
      }
      if (tokens[i].is("asc") || tokens[i].is("desc")) ++i;
      if (tokens[i].kind != TokenKind::Comma) break;
      ++i;
    }
  }
  if (tokens[i].is("limit")) {
    ++i;
    if (tokens[i].kind != TokenKind::Number) return std::string_view::npos;
    ++i;
    if (tokens[i].kind == TokenKind::Comma || tokens[i].is("offset")) {
      if (tokens[i + 1].kind != TokenKind::Number) return std::string_view::npos;
      i += 2;
    }
  }
  // Leftover tokens void the whole tail: with "order by a + 1" the "+" stops the parse and the
  // condition is treated as having no tail.
  return tokens[i].kind == TokenKind::End ? start : std::string_view::npos;
}

// Once a first character is found, a last one must exist too, so the length cannot underflow.
std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

}  // namespace

// Each early return leaves known false, which makes condition_fault check every reading instead of
// trusting one.
SourceQuoting source_quoting(Connection* source) {
  SourceQuoting quoting;
  if (!connected(source)) return quoting;
  ReaderOutcome o = source->open_reader(mysql::session_sql_mode_query());
  if (o.status != ReaderOutcome::Status::Rows || o.reader->column_count() < 1 || !o.reader->next()) return quoting;
  // A null mode list is read as an empty one and still counts as known.
  const std::string modes = o.reader->is_null(0) ? std::string() : std::string(o.reader->value(0));
  if (!o.reader->error().empty()) return quoting;
  // Compares whole names between commas, so a mode is not found inside a longer name. In
  // "ANSI_QUOTES,STRICT_ALL_TABLES" the first piece ends at 11 and the next starts at 12.
  auto has = [&](std::string_view mode) {
    for (std::size_t at = 0; at <= modes.size();) {
      std::size_t end = modes.find(',', at);
      if (end == std::string::npos) end = modes.size();
      if (std::string_view(modes).substr(at, end - at) == mode) return true;
      at = end + 1;
    }
    return false;
  };
  quoting.known = true;
  // The mode switches escapes off, hence the negation.
  quoting.options.backslash_escapes = !has("NO_BACKSLASH_ESCAPES");
  quoting.options.ansi_quotes = has("ANSI_QUOTES");
  return quoting;
}

// With unknown quoting, a fault under any of the four combinations refuses the condition. For x =
// 'a\' the literal ends when backslashes are plain but stays open when they escape, so it is
// refused.
std::string condition_fault(std::string_view condition, const SourceQuoting& quoting) {
  if (quoting.known) return fault_of(condition, quoting.options);
  for (const bool escapes : {true, false})
    for (const bool ansi : {false, true}) {
      sql::TokenizeOptions options;
      options.backslash_escapes = escapes;
      options.ansi_quotes = ansi;
      if (std::string fault = fault_of(condition, options); !fault.empty()) return fault;
    }
  return {};
}

// "a = 1 or b = 2" becomes "(a = 1 or b = 2)", so an added "and" cannot bind to its second half
// alone. "a > 1 order by b limit 5" becomes "(a > 1) order by b limit 5", as a tail inside the
// parentheses would not be valid there.
std::string condition_expression(std::string_view condition, const SourceQuoting& quoting) {
  if (trimmed(condition).empty()) return {};
  const std::vector<Token> tokens = sql::tokenize(condition, quoting.options);
  const std::size_t tail = trailing_order_and_limit(tokens);
  if (tail == std::string_view::npos) return "(" + std::string(condition) + ")";
  const std::size_t at = tokens[tail].offset;
  return "(" + trimmed(condition.substr(0, at)) + ") " + std::string(condition.substr(at));
}

bool ConditionFile::ensure_exists(std::string* error) const {
  std::error_code ec;
  if (std::filesystem::exists(path_, ec)) return true;
  // Append mode does not truncate, so a file that appears between the test and this open keeps its
  // contents.
  std::ofstream created(path_, std::ios::binary | std::ios::app);
  if (!created) {
    if (error) *error = "Cannot create " + path_.string();
    return false;
  }
  return true;
}

bool ConditionFile::check(std::string* error) const {
  CSimpleIniA ini;
  std::string reason;
  std::error_code ec;
  // A missing file passes: it simply holds no conditions yet, and write can start from an empty
  // store.
  if (!std::filesystem::exists(path_, ec)) return true;
  if (load(path_, ini, &reason)) return true;
  if (error) *error = "The conditions file [" + path_.string() + "] cannot be read: " + reason + ".";
  return false;
}

std::string ConditionFile::read(std::string_view database, std::string_view table) const {
  CSimpleIniA ini;
  if (!load(path_, ini)) return {};
  // The empty default makes a missing section or key look the same as a stored empty condition.
  const char* value = ini.GetValue(std::string(database).c_str(), std::string(table).c_str(), "");
  return value ? value : "";
}

bool ConditionFile::write(std::string_view database, std::string_view table, std::string_view condition,
                          std::string* error) const {
  CSimpleIniA ini;
  std::error_code ec;
  // Saving rewrites the whole file from ini, so going on after a failed load would replace all
  // other conditions with this one.
  if (std::filesystem::exists(path_, ec) && !load(path_, ini)) {
    if (error) *error = "Cannot read " + path_.string();
    return false;
  }
  // Set again because load, which also sets them, is skipped when the file does not exist yet.
  ini.SetUnicode(true);
  ini.SetSpaces(false);
  // Saved without a byte order mark: other readers of the file would take it for part of the
  // first section's name.
  constexpr bool kByteOrderMark = false;
  std::string text;
  // The chain stops at the first failure, so the file is not touched until the value is set and
  // the full text has been built in memory.
  if (ini.SetValue(std::string(database).c_str(), std::string(table).c_str(), one_line(condition).c_str()) < 0 ||
      ini.Save(text, kByteOrderMark) < 0 || !write_ini_file(path_, text, false, nullptr)) {
    if (error) *error = "Cannot write " + path_.string();
    return false;
  }
  return true;
}

ConditionTest test_condition(Messenger& messenger, Connection* source, std::string_view table,
                             std::string_view condition) {
  // An empty condition has no quotes to interpret, so the source is not asked for its mode.
  const SourceQuoting quoting = condition.empty() ? SourceQuoting{} : source_quoting(source);
  if (const std::string fault = condition_fault(condition, quoting); !fault.empty()) {
    ConditionTest refused;
    refused.value = "the condition " + fault + ": it must be one WHERE expression";
    refused.result_text = "Test failed!\r\n  Because:  " + refused.value;
    return refused;
  }
  // Reached only without a fault, as condition_expression requires.
  const QueryResult answer = mysql::single_value_query(
      messenger, source, mysql::row_count_query(table, condition_expression(condition, quoting)));
  ConditionTest test;
  test.value = answer.text;
  // An empty answer is no count: it comes back when the source is not connected.
  test.ok = answer.ok && all_digits(answer.text);
  if (test.ok) {
    test.result_text = "Test successfully!\r\n  " + answer.text + " Records can be converted.";
  } else {
    test.result_text = "Test failed!\r\n  Because:  " + answer.text;
  }
  return test;
}

std::string condition_label_text(std::string_view table) { return "select * from " + std::string(table) + " where"; }

// Empty text means no restriction, so the tip says that all rows are converted.
std::string condition_tip_text(std::string_view condition) {
  return condition.empty() ? std::string("Convert All") : "Condition : " + std::string(condition);
}

}  // namespace tabulon
