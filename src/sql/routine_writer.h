#pragma once
// A parsed MySQL routine as T-SQL: a stored function as a scalar function, a procedure as a
// procedure, a row trigger as a statement trigger that runs the row's body for each row of
// inserted/deleted. What T-SQL cannot do alike is named, never guessed.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sql/routine_tree.h"

namespace tabulon::sql {

/// What the writer needs to know of the database around the routine.
struct RoutineContext {
  std::string database;  ///< the source database, lower case (empty: none)
  /// The T-SQL type of a MySQL type as a routine writes it ("decimal(5,2)", "varchar(20)").
  std::function<std::string(const std::string& mysql_type)> type;
  /// The parameters of a procedure the routine calls; nothing when unknown.
  std::function<std::optional<std::vector<Parameter>>(const std::string& procedure)> procedure;
  /// The primary key and unique keys of a table (columns lower case), for REPLACE, INSERT IGNORE
  /// and ON DUPLICATE KEY UPDATE; may be empty.
  std::function<std::vector<std::vector<std::string>>(const std::string& table)> unique_keys;
  /// The source's stored functions (lower case): called as dbo.f.
  std::set<std::string> functions;

  /// A trigger's table: its columns in order with their T-SQL types.
  struct Column {
    std::string name;
    std::string type;
    bool primary = false;   ///< part of the primary key
    bool identity = false;  ///< AUTO_INCREMENT
    bool computed = false;  ///< a generated column, computed by the target: never written
  };
  std::vector<Column> columns;
};

struct WrittenRoutine {
  std::string statement;                 ///< CREATE FUNCTION, PROCEDURE or TRIGGER
  std::vector<std::string> unsupported;  ///< what has no T-SQL counterpart: not to be sent
  std::vector<std::string> notes;        ///< what changed on the way
  std::vector<std::string> calls;        ///< stored functions and procedures it calls (lower case)
};

/// The routine as T-SQL. Rewrites the tree in place (variables resolved); write it once.
WrittenRoutine write_routine(Routine& routine, const RoutineContext& context);

/// A text as T-SQL's variable name: letters, digits and underscores.
std::string variable_name(std::string_view name);

}  // namespace tabulon::sql
