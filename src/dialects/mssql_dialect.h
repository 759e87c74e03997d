#pragma once
// The statements sent to the target (SQL Server): create, drop and rename objects, and read a
// table's creation script and a view's definition back. Every name goes in quoted, so reserved
// words and names holding quotes, brackets or blanks never change what a statement does.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dialects/query_result.h"

namespace tabulon {

class Connection;
class Messenger;

namespace mssql {

/// [name] with every "]" doubled.
std::string bracketed(std::string_view name);
/// "name" with every double quote doubled.
std::string double_quoted(std::string_view name);
/// N'text' with every single quote doubled.
std::string literal(std::string_view text);
/// The literal that names an object for object_id and the system procedures: N'[name]'.
std::string object_literal(std::string_view name);

/// The functions and procedures of the current schema: column 0 name, functions first, by name.
std::string routines_list_query();
/// The triggers of the current schema's tables: column 0 name, by name.
std::string triggers_list_query();

/// create database "name"; (the name as given, quoted).
std::string create_database_statement(std::string_view name);
/// The name of a database chosen as a path: everything up to the last "\" or "/" removed.
std::string database_name_from_path(std::string_view name);
/// use master;
std::string use_master_statement();
/// drop database "name";
std::string drop_database_statement(std::string_view name);
/// drop table "name"
std::string drop_table_statement(std::string_view name);
/// drop view "name"
std::string drop_view_statement(std::string_view name);
/// sp_rename N'[old]', N'new', 'object'
std::string rename_statement(std::string_view old_name, std::string_view new_name);
/// The catalog query whose rows give a table's column lines (name, type, length, nullability,
/// default), in column order.
std::string script_query(std::string_view table);
/// sp_helptext N'[view]'
std::string helptext_statement(std::string_view view);
/// select definition from sys.sql_modules where object_id = object_id(N'[view]')
std::string module_definition_query(std::string_view view);

/// Creates a database without reporting. With name_given the name loses any directory part;
/// otherwise ask_name gives the name the user typed (nullopt when cancelled: false, nothing
/// sent).
bool create_database(Messenger& messenger, Connection* target, std::string_view name, bool name_given,
                     const std::function<std::optional<std::string>()>& ask_name = {});
/// Switches to master, calls clear_catalog (the target tree forgets its current database,
/// whatever follows) and drops the database without reporting.
bool drop_database(Messenger& messenger, Connection* target, std::string_view name,
                   const std::function<void()>& clear_catalog = {});
/// Drops a table of the current database without reporting.
bool drop_table(Messenger& messenger, Connection* target, std::string_view name);
/// Drops a view of the current database without reporting.
bool drop_view(Messenger& messenger, Connection* target, std::string_view name);
/// Renames an object with reporting; without a connection adds the "No Connection!" system
/// error line and fails.
bool rename_object(Messenger& messenger, Connection* target, std::string_view old_name, std::string_view new_name);

/// "create table [t](\n" + the column lines joined by ",\n" + ")\n", or a failure text.
/// A column's collation as the catalog names it, as T-SQL names it; empty: the database's own.
std::string tsql_collation_name(std::string_view catalog_name);
QueryResult create_table_script(Messenger& messenger, Connection* target, std::string_view table);
/// The view's definition as sp_helptext lists it, "--" comment rows left out, or a failure text.
/// Where sp_helptext fails, the definition kept in sys.sql_modules, cut and filtered alike.
QueryResult view_definition_text(Messenger& messenger, Connection* target, std::string_view view);

}  // namespace mssql
}  // namespace tabulon
