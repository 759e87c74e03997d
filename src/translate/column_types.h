#pragma once
// The choices about a table's columns that need the source's catalog or its data, made after the
// definition's text is translated: the user's type map (checked against the rows before the
// table is made), the width of a CHAR column in a character set with characters outside the BMP,
// and the collation of a column that tells case or accents apart.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialects/query_result.h"
#include "translate/table_translator.h"
#include "translate/type_map.h"
#include "translate/type_table.h"

namespace tabulon {

class Connection;
class Messenger;

/// One column as the source's catalog gives it.
struct CatalogColumn {
  std::string table, name;
  SourceColumnType type;
  std::string collation;  ///< COLLATION_NAME, the table's default when the column names none
  bool auto_increment = false;
};

/// The SQL Server collation a MySQL collation needs so that values the source tells apart stay
/// apart (utf8mb4_bin: a binary one; latin1_general_cs, utf8mb4_0900_as_cs: a case-sensitive
/// one); empty when the target's default will do (the case-insensitive ones).
std::string target_collation(std::string_view mysql_collation);

/// Why mapping a source column onto `target` can change a value: the WHERE condition (over the
/// column `column`, backquoted) that finds the values it would change; empty when none can
/// change. *refusal is set instead when the change cannot be checked against the data.
std::string loss_condition(const SourceColumnType& source, std::string_view target, std::string_view column,
                           std::string* refusal);

/// What one column becomes, where it differs from the type table's choice.
struct ColumnChoice {
  std::string name;
  std::string default_type;  ///< the type table's, as the translated definition holds it
  std::string type;          ///< what the column becomes
  std::string collation;     ///< empty: the target's default
};

struct ColumnPlan {
  bool ok = true;
  std::string failure;                ///< why the table is not to be made (ok false)
  std::vector<ColumnChoice> columns;  ///< only those whose type or collation changes
  std::vector<std::string> mappings;  ///< a line for each column the user's map gives its type
};

/// The plan of a table of the source's current database (selected by the caller): the type map
/// applied (each lossy mapping checked against the rows: the first value it would change refuses
/// the table), foreign keys' columns kept alike, CHAR widths and collations chosen.
ColumnPlan plan_columns(Connection* source, std::string_view table, const TypeMap& map);

/// The translated definition with the plan's types and collations in its column lines; ok false
/// (naming the column) when a column line is not the type table's.
QueryResult apply_plan(std::string_view definition, const ColumnPlan& plan);

/// translate_table with the plan applied; a refused plan is reported (E::) and gives ok false.
/// *refused tells a refusal of the plan from a failure to read.
QueryResult translate_table_with_plan(Messenger& messenger, Connection* source, std::string_view database,
                                      std::string_view table, const TypeMap& map, std::vector<std::string>* notes,
                                      bool* refused = nullptr, RuleTranslation* rules = nullptr);

}  // namespace tabulon
