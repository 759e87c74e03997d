#pragma once
// A source value as a T-SQL literal of an insert statement: every kind of column written in a
// form no client, language or DATEFORMAT of the target reads differently.

#include <string>
#include <string_view>

namespace tabulon {

struct ColumnInfo;

/// How the values of a result column are written into an insert statement.
enum class ValueKind {
  Text,      ///< N'...', control characters as NCHAR(n) between the pieces
  DateTime,  ///< 'yyyy-mm-ddThh:mm:ss[.fraction]'; a zero date becomes NULL
  Date,      ///< 'yyyymmdd'; a zero date becomes NULL
  Time,      ///< 'hh:mm:ss[.fraction]'
  Binary,    ///< 0x and every hex digit
  BitField,  ///< bit(n) wider than one bit: 0x and eight bytes, right-aligned
  Float,     ///< float and double: a float literal (with an exponent)
  Other,     ///< numbers unquoted, "True"/"False" as 1/0
};

/// The kind of a result column, by its category, SQL type and type name.
ValueKind value_kind(const ColumnInfo& column);

/// Appends a value's literal to an insert statement; text is the value's text form (hex digits
/// for binary values). Returns true when a zero date was written as NULL.
bool append_value(std::string& statement, ValueKind kind, bool is_null, std::string_view text);

/// Appends text as an N'...' literal that every client reads back the same: control characters
/// (a line break among them) go as NCHAR(n) between the pieces, since a client reading a script
/// line by line rewrites raw line breaks. A value with more than 64 of them goes as one literal
/// with private-use characters standing for them, put back by REPLACE, so that no expression
/// grows with the value's lines.
void append_text_literal(std::string& statement, std::string_view text);

}  // namespace tabulon
