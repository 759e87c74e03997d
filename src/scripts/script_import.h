#pragma once
// The import: executes the script files of a backup on the target side, table and view files
// whole, data files line by line after the data line check. The caller has selected the target
// database; the database name is used in messages only. The import never stops on a stop
// request: a run reads all its files.

#include <string_view>

#include "scripts/script_context.h"

namespace tabulon {

/// Imports TABLES, then VIEWS, then DATA, then ROUTINES of a backup's database directory (each
/// if present; a backup without ROUTINES imports as before); 0,
/// or -1 (reported with "E::" and recorded as a failure) when the directory does not exist or
/// holds none of the three.
int import_database(ScriptContext& context, std::string_view database, std::string_view directory);

/// Imports every "*.tbl" file of the directory; 0, or -1 as import_database when the directory
/// does not exist or holds no such file.
int import_tables(ScriptContext& context, std::string_view directory, std::string_view database);

/// Imports every "*.vw" file of the directory; 0, or -1 as import_tables.
int import_views(ScriptContext& context, std::string_view directory, std::string_view database);

/// Imports every "*.data" file of the directory into the table of the file's name; 0, or -1
/// when the directory does not exist.
int import_data(ScriptContext& context, std::string_view database, std::string_view directory);

/// Runs every "*.fn", "*.prc" and "*.trg" file of the directory, by name (the export numbers
/// them in creation order), each as one batch; a refused one is named with "E::" and counted
/// as a failure. 0, or -1 when the directory does not exist.
int import_routines(ScriptContext& context, std::string_view database, std::string_view directory);

/// Executes a table or view file as one statement; true when it ran (or was empty).
bool import_script_file(ScriptContext& context, std::string_view database, std::string_view file);

/// Executes each line of a data file that passes the check for the table; true when the file
/// was read. A table with an identity column takes its lines under IDENTITY_INSERT, each with
/// the table's column list.
bool import_data_file(ScriptContext& context, std::string_view database, std::string_view table, std::string_view file);

/// The query that gives a table's columns in order, each with 1 when it is the identity column.
std::string column_lookup_query(std::string_view table);

}  // namespace tabulon
