#pragma once
// A table's definition beyond its columns, read from the target's catalog views as it stands:
// primary key, unique constraints, indexes, check constraints and the next identity value (run
// after the rows), and foreign keys (run after every table's keys). Each is one statement of a
// file; a file's statements are separated by lines holding only "go".

#include <string>
#include <string_view>
#include <vector>

namespace tabulon {

class Connection;

/// The statement separator of the KEYS and FOREIGN_KEYS files: a line of its own.
inline constexpr std::string_view kStatementSeparator = "go";

/// What the catalog gave for one table.
struct BackupKeys {
  std::vector<std::string> keys;          ///< primary key, unique constraints, indexes, checks, identity
  std::vector<std::string> foreign_keys;  ///< run last
  int primary_keys = 0, unique_constraints = 0, indexes = 0, checks = 0, identities = 0, foreign_key_count = 0;
  /// Objects the catalog names that cannot be written (an index kind without a create form
  /// here, say): each is said and counted as not backed up.
  std::vector<std::string> not_kept;
  /// Differences of this server's catalog that were worked around, said once per table.
  std::vector<std::string> notes;
  std::string error;  ///< a catalog query failed: nothing of the definition is known
};

/// Reads the definition of a table of the current schema.
BackupKeys read_backup_keys(Connection& target, std::string_view table);

/// The statements joined into a file's text; empty for none.
std::string statements_file_text(const std::vector<std::string>& statements);

/// The statements of a file's text, split at separator lines; blank pieces left out.
std::vector<std::string> split_statements(std::string_view text);

/// An index filter as the engine's own catalog prints it, in T-SQL: its casts ("x::numeric",
/// "'a'::\"varchar\"") left out, since T-SQL converts the operands of a comparison itself; a
/// literal cast to a national type as N'..', the others as they are (an N'..' one compared with
/// a date keeps the engine from indexing it).
/// Empty when it holds what T-SQL has no form for here (LIKE
/// written "~~", arrays, ...).
std::string engine_filter_in_tsql(std::string_view filter);

/// The original name of an index whose name the T-SQL engine stored as name + table + the MD5
/// hex of name; the name as it is otherwise.
std::string engine_index_name(std::string_view stored, std::string_view table);

}  // namespace tabulon
