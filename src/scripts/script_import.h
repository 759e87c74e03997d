#pragma once
// The import: executes the script files of a backup on the target side, table and view files
// whole, data files line by line after the data line check. The caller has selected the target
// database; the database name is used in messages only. The import never stops on a stop
// request: a run reads all its files.

#include <string_view>

#include "scripts/script_context.h"

namespace tabulon {

/// Imports TABLES, then VIEWS, then DATA of a backup's database directory (each if present); 0.
int import_database(ScriptContext& context, std::string_view database, std::string_view directory);

/// Imports every "*.tbl" file of the directory; 0.
int import_tables(ScriptContext& context, std::string_view directory, std::string_view database);

/// Imports every "*.vw" file of the directory; 0.
int import_views(ScriptContext& context, std::string_view directory, std::string_view database);

/// Imports every "*.data" file of the directory into the table of the file's name; 0.
int import_data(ScriptContext& context, std::string_view database, std::string_view directory);

/// Executes a table or view file as one statement; true when it ran (or was empty).
bool import_script_file(ScriptContext& context, std::string_view database, std::string_view file);

/// Executes each line of a data file that passes the check for the table; true when the file
/// was read.
bool import_data_file(ScriptContext& context, std::string_view database, std::string_view table, std::string_view file);

}  // namespace tabulon
