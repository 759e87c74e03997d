#pragma once
// Primary keys, indexes and foreign keys of a source table as SQL Server statements. The
// translators read the source's catalog and build the statements; they execute nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "translate/type_table.h"

namespace tabulon {

class Connection;
class Messenger;

/// The statements that recreate one kind of key of a table, or the failure of the source query.
struct KeyStatements {
  bool ok = true;                       ///< false when a source query failed; then failure holds its text
  std::string failure;                  ///< "No Connection!", "FALSE", the success line or a provider's text
  std::vector<std::string> statements;  ///< one statement each, without a separator
  /// "Index [%s] on [%s] skipped: ..." for each index SQL Server cannot build; each is a
  /// failure of the run.
  std::vector<std::string> skipped;
  /// "Index [%s] on [%s] skipped: ..." for each FULLTEXT or SPATIAL index, which SQL Server has
  /// no counterpart of: a warning of the run, not a failure.
  std::vector<std::string> warnings;
  /// Foreign keys only, one per statement: the same key without its ON DELETE / ON UPDATE
  /// actions, and what is left out, for a target that refuses the actions (SQL Server refuses
  /// cycles and multiple cascade paths, MySQL allows them). Empty where the key has none.
  std::vector<std::string> without_actions;
  std::vector<std::string> actions;
  std::vector<std::string> names;  ///< the constraint or index names, one per statement
  /// "T::" lines, also reported: a primary key made NONCLUSTERED, a key wider than SQL Server
  /// takes in every row.
  std::vector<std::string> notes;

  /// The statements as one text for the scratch file: ";\n" between them, "\n" after the last.
  /// Execute the statements themselves: a name may hold a ";".
  std::string text() const;
};

/// ALTER TABLE "t" add PRIMARY KEY ([a], [b]), or nothing when the table has no primary key.
KeyStatements translate_primary_key(Messenger& messenger, Connection* source, std::string_view database,
                                    std::string_view table);
/// CREATE [UNIQUE] INDEX [i] ON "t" (...) for every other index of the table.
KeyStatements translate_indexes(Messenger& messenger, Connection* source, std::string_view database,
                                std::string_view table);
/// Alter Table "t" ADD CONSTRAINT [c] FOREIGN KEY (...)\n REFERENCES [p](...) for every foreign key
/// of the table that references a table of the database, one statement per constraint, followed
/// by its " ON DELETE ..." and " ON UPDATE ..." actions (CASCADE, SET NULL, SET DEFAULT; RESTRICT
/// and NO ACTION are SQL Server's NO ACTION, which is left out).
KeyStatements translate_relationships(Messenger& messenger, Connection* source, std::string_view database,
                                      std::string_view table);

/// Creates foreign key i of a relationship translation on the target. When the target refuses
/// it and the key has actions, creates it without them and says so with a "T::" line naming the
/// key, the actions left out and the server's reason. False when the key was not created; then
/// `refusal`, when given, receives the server's text, and `session_lost` whether the failing
/// statement found the target session gone.
bool create_foreign_key(Messenger& messenger, Connection* target, std::string_view table, const KeyStatements& keys,
                        std::size_t i, std::string* refusal = nullptr, bool* session_lost = nullptr);

}  // namespace tabulon
