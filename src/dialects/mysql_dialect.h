#pragma once
// The statements sent to the source (MySQL or MariaDB) and the source query through which the
// translators run them. Every name goes in quoted, so reserved words (order, key, group) and
// names holding quotes, backquotes or blanks never change what a statement does.

#include <functional>
#include <string>
#include <string_view>

#include "dialects/query_result.h"

namespace tabulon {

class Connection;
class Messenger;
class RowReader;

namespace mysql {

/// `name` with every backquote doubled.
std::string backquoted(std::string_view name);
/// 'text' with every single quote and every backslash doubled.
std::string literal(std::string_view text);

/// show create table `t`; column 1 of the last row is the definition.
std::string table_definition_query(std::string_view table);
/// show create view `v`; column 1 of the last row is the definition.
std::string view_definition_query(std::string_view view);
/// The primary key's rows of show indexes; column 4 is the column name, in key order.
std::string primary_key_query(std::string_view table);
/// Every other index's rows of show indexes, index by index: column 1 Non_unique, 2 Key_name,
/// 4 Column_name, 9 Null, 10 Index_type.
std::string index_query(std::string_view table);
/// The foreign-key columns of a table of the database that reference tables of that database,
/// ordered by constraint and position: columns 0 constraint, 2 column, 3 referenced table,
/// 4 referenced column, 5 position, 6 UPDATE_RULE, 7 DELETE_RULE (CASCADE, SET NULL, SET DEFAULT,
/// RESTRICT, NO ACTION).
std::string foreign_key_query(std::string_view database, std::string_view table);
/// The types of a table's columns in the current database: columns 0 COLUMN_NAME, 1 DATA_TYPE,
/// 2 COLUMN_TYPE, 3 CHARACTER_SET_NAME, 4 CHARACTER_MAXIMUM_LENGTH.
std::string column_types_query(std::string_view table);
/// The AUTO_INCREMENT columns of a table in the current database: columns 0 COLUMN_NAME, 1 EXTRA.
std::string auto_increment_query(std::string_view table);
/// The session's sql_mode: its NO_BACKSLASH_ESCAPES and ANSI_QUOTES say how a text's quotes read.
std::string session_sql_mode_query();
/// The stored functions and procedures of the current database: columns 0 ROUTINE_NAME,
/// 1 ROUTINE_TYPE (FUNCTION, PROCEDURE), functions first, by name.
std::string routines_query();
/// The parameters of the current database's routines, in order: columns 0 SPECIFIC_NAME,
/// 1 ROUTINE_TYPE, 2 PARAMETER_MODE, 3 PARAMETER_NAME, 4 DTD_IDENTIFIER.
std::string parameters_query();
/// The current database's triggers in the order they fire: columns 0 TRIGGER_NAME,
/// 1 EVENT_OBJECT_TABLE, 2 ACTION_TIMING, 3 EVENT_MANIPULATION, 4 ACTION_ORDER.
std::string triggers_query();
/// The current database's scheduled events: column 0 EVENT_NAME.
std::string events_query();
/// show create function|procedure|trigger `name`; column 2 is the definition (NULL without
/// the privilege to read it). `kind`: function, procedure or trigger.
std::string routine_definition_query(std::string_view kind, std::string_view name);
/// True when a ";" outside literals, quoted names and comments is followed by more text: the
/// source driver would take the text for several statements.
bool holds_statement_separator(std::string_view text);
/// select * from `t` followed by the condition part (" where ..." or empty), which goes in as
/// the user wrote it; one holding a statement separator is replaced by a where clause that the
/// server rejects, naming why.
std::string table_rows_query(std::string_view table, std::string_view condition_part);
/// select count(*) from `t`, with " where " and the condition when there is one (a condition
/// holding a statement separator as in table_rows_query).
std::string row_count_query(std::string_view table, std::string_view condition);

/// The caller's processing of one row; it builds the result text.
using RowStep = std::function<void(const RowReader& row, std::string& result)>;

/// Runs a statement on the source and hands every row to the step. Failures (ok false):
/// "No Connection!" (after an output-only line), "FALSE" (after reporting the provider's
/// text as a plain line), the success line when no rows came back (also as an output-only
/// line), or the provider's text when the columns cannot be read.
QueryResult source_query(Messenger& messenger, Connection* source, std::string_view statement, const RowStep& step);

/// The definition that "show create table" or "show create view" gives (column 1 of the last
/// row); a failure text of the source query, or (ok false, empty) when no row came back.
QueryResult definition_text(Messenger& messenger, Connection* source, std::string_view statement);

/// The first column of the result (the values of several rows joined with the list separator);
/// on failure (ok false) the provider's text, unreported, "No Connection!" or the success line.
QueryResult single_value_query(Messenger& messenger, Connection* source, std::string_view statement);

}  // namespace mysql
}  // namespace tabulon
