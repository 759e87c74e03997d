#pragma once
// A MySQL table definition ("show create table") as a SQL Server definition, by a fixed chain of
// text rewrites: no SQL parser, so the order of the rewrites matters.

#include <string>
#include <string_view>
#include <vector>

#include "dialects/query_result.h"
#include "translate/table_rules.h"

namespace tabulon {

class Connection;
class Messenger;

/// A translated definition and what it could not carry over.
struct TableTranslation {
  std::string text;                ///< the SQL Server definition followed by one line feed
  std::vector<std::string> notes;  ///< one "T::" line for each kind of construct dropped
  RuleTranslation rules;           ///< checks, comments and triggers, sent after the rows
};

/// Translates the text that MySQL 5.7, 8.x or MariaDB prints for a table; `table` names it in
/// the notes.
TableTranslation translate_table_definition(std::string_view mysql_create_table, std::string_view table);

/// The SQL Server definition alone, followed by one line feed.
std::string translate_table_definition(std::string_view mysql_create_table);

/// Reads the table's definition in the source's current database and translates it, reporting
/// the notes (and handing them to *notes when given). On failure (ok false) the text is the
/// source query's failure text (empty when no row came back), never SQL. The database is not
/// used: the caller has selected it.
QueryResult translate_table(Messenger& messenger, Connection* source, std::string_view database, std::string_view table,
                            std::vector<std::string>* notes = nullptr, RuleTranslation* rules = nullptr);

}  // namespace tabulon
