#pragma once
// What a MySQL table definition says about the rows to come, beyond the columns' types: generated
// columns, CHECK constraints, the allowed values of ENUM and SET, comments and ON UPDATE
// CURRENT_TIMESTAMP. Read from the definition's tokens, so that the rewrite chain can write each
// as its SQL Server counterpart (a computed column, a CHECK constraint, an extended property, a
// trigger) instead of dropping it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tabulon {

struct DefinitionRules {
  struct Generated {
    std::string column;
    std::string expression;  ///< MySQL's text, without the outer parentheses
    bool stored = false;     ///< STORED or PERSISTENT; VIRTUAL otherwise
  };
  struct Check {
    std::string name;    ///< empty for MariaDB's column-level checks
    std::string column;  ///< the column a column-level check is written on
    std::string expression;
    bool enforced = true;  ///< MySQL 8's NOT ENFORCED: kept, but not checked
  };
  struct Members {
    std::string column;
    std::vector<std::string> values;  ///< each member's value
    bool set = false;
  };
  struct Comment {
    std::string column;  ///< empty: the table's comment
    std::string text;
  };
  std::vector<std::string> columns;  ///< every column, in order
  std::vector<Generated> generated;
  std::vector<Check> checks;
  std::vector<Members> members;
  std::vector<Comment> comments;
  std::vector<std::string> on_update;    ///< the columns with ON UPDATE CURRENT_TIMESTAMP
  std::vector<std::string> primary_key;  ///< the primary key's columns
};

/// A statement that carries one rule to the target after the table's rows, and what it carries
/// ("CHECK constraint [c]"), for its lines.
struct RuleStatement {
  std::string what;
  std::string statement;
};

/// What the rules become on the target, beside the table's definition.
struct RuleTranslation {
  std::vector<RuleStatement> after_rows;  ///< checks, comments and the ON UPDATE trigger
  std::string trigger_name;               ///< the ON UPDATE trigger's, when there is one
  std::string on_update_steps;            ///< its statements, to be joined with the table's own AFTER UPDATE trigger
  std::string plain_text;                 ///< the definition with every generated column as an ordinary one
  std::vector<std::string> computed;      ///< the generated columns the definition makes computed columns
  /// Each computed column's line in plain_text and the line that makes it computed, in `computed`'s order.
  std::vector<std::pair<std::string, std::string>> computed_lines;
};

/// plain_text with only the given computed columns (of rules.computed) made computed.
std::string with_computed(const RuleTranslation& rules, const std::vector<std::string>& columns);

/// Writes the rules into the translated definition `text` (a generated column whose expression
/// translates becomes a computed column) and as the statements that follow the rows; what has
/// no counterpart gets a "T::" line in `notes`. `table` is the table's name.
RuleTranslation write_definition_rules(const DefinitionRules& rules, std::string_view table, std::string& text,
                                       std::vector<std::string>& notes);

/// The rules of the text MySQL 5.7, 8.x or MariaDB prints for a table (SHOW CREATE TABLE).
DefinitionRules read_definition_rules(std::string_view mysql_create_table);

/// A MySQL expression of a definition as T-SQL, written by the views' expression translator: as a
/// value, or as a search condition when `condition`. Empty, with the reason in *why, when it has
/// no counterpart or does not parse.
std::optional<std::string> tsql_expression(std::string_view mysql_expression, bool condition, std::string* why);

}  // namespace tabulon
