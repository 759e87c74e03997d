#pragma once
// The export: backs up tables and views of the target side as script files in the backup
// layout (database directory with "TABLES", "DATA" and "VIEWS"). The caller has selected the
// database on the target connection; every run reads and moves context.current_directory.

#include <string>
#include <string_view>

#include "scripts/script_context.h"

namespace tabulon {

/// Backs up every table of the database under the backup root; 0, or -1 when the table list
/// (or the database directory) is not available. Leaves the database directory current.
int backup_tables(ScriptContext& context, std::string_view database);

/// Backs up every view of the database under the backup root; 0, or -1 as backup_tables.
int backup_views(ScriptContext& context, std::string_view database);

/// Backs up every function, procedure and trigger of the database (its current schema) as
/// ROUTINES/<nnnn>_<name>.fn, .prc or .trg, numbered functions first, then procedures, triggers
/// last, each kind in the order it was created; 0, or -1 as backup_tables.
int backup_routines(ScriptContext& context, std::string_view database);

/// The routines of the target's current schema in the order they are backed up: 0 name, 1
/// sys.objects type, 2 definition.
std::string routines_backup_query();

/// Writes TABLES/<table>.tbl and DATA/<table>.data under the current directory; 1, or -2
/// when a file of the table could not be made. The current directory is left as found.
int backup_table(ScriptContext& context, std::string_view database, std::string_view table);

/// Writes VIEWS/<view>.vw under the current directory; 1, or -2 when the file could not be
/// made. The current directory is left as found.
int backup_view(ScriptContext& context, std::string_view database, std::string_view view);

/// Writes <table>.data into the current directory; false when not every row was written. A
/// table with an identity or a rowversion column gets a column list in every line, without
/// its rowversion column: stored identity values go in only from an insert that names its
/// columns, and a rowversion column takes no value at all.
bool data_script(ScriptContext& context, std::string_view table, std::int64_t* written = nullptr);

/// What the data lines of a table select and name.
struct DataColumns {
  std::string select_list = "*";
  std::string insert_list;  ///< "([a],[b])", empty when the lines name no columns
};
/// Asks the target: the columns but a rowversion one, named when the table has an identity or
/// a rowversion column.
DataColumns data_columns(ScriptContext& context, std::string_view table);

/// The columns of a table in the current schema of the target: 0 COLUMN_NAME, 1 whether it is
/// an identity column ("1"), 2 DATA_TYPE, in column order.
std::string data_columns_query(std::string_view table);

/// The view file's text for a definition: lower-cased outside string literals, from the first
/// " view " after "create" on, as "create%s\n"; the whole definition when it holds no " view ".
std::string view_file_text(std::string_view definition);

}  // namespace tabulon
