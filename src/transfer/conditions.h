#pragma once
// Migration conditions: per source database and table, the WHERE clause that limits which rows
// the data transfer copies, kept in "Condition.cfg" (a section per database, a key per table).

#include <filesystem>
#include <string>
#include <string_view>

#include "sql/sql_tokens.h"

namespace tabulon {

class Connection;
class Messenger;

/// "Condition.cfg".
inline constexpr std::string_view kConditionFileName = "Condition.cfg";

/// The conditions file, read and written key by key so every other section, key and comment stays.
class ConditionFile {
 public:
  explicit ConditionFile(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  /// Creates the file empty when it is missing; false with *error set when that fails.
  bool ensure_exists(std::string* error = nullptr) const;
  /// True when the file is missing or can be read; false with *error naming the path and why.
  bool check(std::string* error = nullptr) const;
  /// The condition of a table, whole; empty when none is stored or the file cannot be read.
  std::string read(std::string_view database, std::string_view table) const;
  /// Stores a table's condition (empty means all rows); false with *error set when that fails.
  bool write(std::string_view database, std::string_view table, std::string_view condition,
             std::string* error = nullptr) const;

 private:
  std::filesystem::path path_;
};

/// How the source reads a condition's quotes: from its session's sql_mode.
struct SourceQuoting {
  bool known = false;            ///< the sql_mode could be read; otherwise every reading is checked
  sql::TokenizeOptions options;  ///< NO_BACKSLASH_ESCAPES and ANSI_QUOTES as the session has them
};

/// Asks the source session for its sql_mode.
SourceQuoting source_quoting(Connection* source);

/// Why the condition is not one WHERE expression as the source reads it ("holds a statement
/// separator (;)", "holds a comment", "holds a literal or quoted name that does not end",
/// "closes a parenthesis that it did not open", "leaves a parenthesis open", "holds a hexadecimal
/// or bit literal of other characters than its digits"); empty when it is.
/// Without a known sql_mode it must be one under every reading of backslashes and double quotes.
std::string condition_fault(std::string_view condition, const SourceQuoting& quoting);

/// The condition as it follows "where": in parentheses, so that it stays one expression beside
/// whatever the statement adds, with a trailing "order by" and "limit" of plain names and numbers
/// kept after them. Empty for an empty condition. Only for a condition without a fault.
std::string condition_expression(std::string_view condition, const SourceQuoting& quoting);

/// What testing a condition against the source gave.
struct ConditionTest {
  bool ok = false;          ///< the rows could be counted: the condition may be saved
  std::string value;        ///< the count, or the failure text
  std::string result_text;  ///< the text of the dialog's result box
};

/// Counts the table's rows that the condition selects, on the source's current database; a
/// condition with a fault is not sent.
ConditionTest test_condition(Messenger& messenger, Connection* source, std::string_view table,
                             std::string_view condition);

/// The dialog's label in front of the condition box: "select * from <table> where".
std::string condition_label_text(std::string_view table);
/// The source tree's tool tip of a table: "Condition : ..." or "Convert All".
std::string condition_tip_text(std::string_view condition);

}  // namespace tabulon
