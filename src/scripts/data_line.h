#pragma once
// The lines of a data file (".data"): one insert statement per row, one row per line.

#include <string>
#include <string_view>

#include "data/connection.h"

namespace tabulon {

/// A value as the data file writes it: NULL, 0x + every hex digit for binary values, N'...'
/// (quotes doubled) for every other value, with CR, LF and NUL written as NCHAR(n) pieces so
/// the row stays on one line and reads back as the same value. Dates and times go in their
/// ISO 8601 form with a four-digit year, which every login setting reads alike.
std::string data_value(const ColumnInfo& column, std::string_view text, bool is_null);

/// "insert into [T] values (" + the row's values joined by "," + ");", without its line end.
std::string data_line(std::string_view table, const RowReader& row);
/// The same with the column list "([a],[b])" (when not empty) between the table and "values".
std::string data_line(std::string_view table, std::string_view column_list, const RowReader& row);

/// Why a line of the data file of table T (with its line feed) is not exactly one insert of one
/// row into T; empty when it is. The line is read by T-SQL's tokens: "insert into " and T, named
/// [T] or (as earlier versions wrote it) bare, optionally " " and a list of bracketed column
/// names, " values (", the values as the export and the data transfer write them (NULL,
/// numbers, 0x.., '..' and N'..' literals, NCHAR(n), CONVERT(nvarchar(max),N'') and
/// REPLACE(..) terms joined by "+"), then ");" and the line feed; at most one character before
/// "insert", which may not open a literal or a name nor be a separator. Case-sensitive but for
/// the value keywords.
/// A comment, a separator followed by more, a double-quoted text, a literal or name that does
/// not end, a second row or another table's name are refused.
std::string data_line_fault(std::string_view line, std::string_view table);

/// Where a line that passes the check keeps its column list and its values (views of the line).
struct DataLineParts {
  std::string_view columns;  ///< "([a],[b])", empty when the line names none
  std::string_view values;   ///< between the parentheses after "values"
};
/// data_line_fault, and where the line's parts are when it passes.
std::string data_line_fault(std::string_view line, std::string_view table, DataLineParts* parts);

/// data_line_fault is empty.
bool data_line_passes(std::string_view line, std::string_view table);

}  // namespace tabulon
