#pragma once
// Every MySQL column type and the SQL Server type it becomes, in one place, in the two forms the
// translators meet it: as a definition's text (rules of the table definition's chain) and as the
// facts of the source's catalog (the key translator's questions about index keys).

#include <optional>
#include <string>
#include <vector>

#include "translate/definition_rules.h"

namespace tabulon {

/// A source column's type as the source's catalog gives it.
struct SourceColumnType {
  std::string data_type;                ///< DATA_TYPE, e.g. varchar
  std::string column_type;              ///< COLUMN_TYPE, e.g. varchar(300)
  std::string charset;                  ///< CHARACTER_SET_NAME, empty for non-character types
  std::optional<long long> max_length;  ///< CHARACTER_MAXIMUM_LENGTH, in characters (bytes for binary)
};

/// The SQL Server type of a column (nvarchar(400), decimal(20,0), datetime2(0) ...); the same
/// type the definition's rules write for it.
std::string target_type(const SourceColumnType& column);

/// The SQL Server type the column becomes when that type cannot be an index key (nvarchar(max),
/// varchar(max), varbinary(max)); empty when it can be one.
std::string unindexable_target_type(const SourceColumnType& column);

/// The bytes the column's SQL Server type takes at most in an index key (nvarchar(n): 2n).
long long index_key_bytes(const SourceColumnType& column);

namespace definition {

/// json columns (MariaDB: longtext with a json_valid check) as nvarchar(max); before the CHECK
/// clauses go, which they recognise MariaDB's by.
std::vector<Rule> json_type_rules();

/// Every other column type of a definition's text, lower-cased and with bracketed names; a
/// character column without a character set of its own has the table's.
std::vector<Rule> column_type_rules(Width table_width);

}  // namespace definition

}  // namespace tabulon
