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

/// The data line check: the line (with its line feed) is longer than 9 characters and, but
/// for at most one character before it, an insert of the values of the table T named bare or
/// as [T], optionally followed by a list of bracketed column names, ending with ");" and the
/// line feed. Case-sensitive.
bool data_line_passes(std::string_view line, std::string_view table);

}  // namespace tabulon
