#pragma once
// Statement execution with its reports, the value list query and the error texts, the same
// for every kind of connection.

#include <string>
#include <string_view>

#include "data/connection.h"

namespace tabulon {

class Messenger;

/// Joins the values of a value list query ("‖", U+2016).
inline constexpr std::string_view kListSeparator = "\xE2\x80\x96";
inline constexpr std::string_view kResultSuccess = "RESULT: The operation completed SUCCESSFULLY";

/// True when the connection exists and is open.
inline bool connected(const Connection* c) { return c && c->is_open(); }

/// Runs a statement. Without a connection reports "E::No Connection!" whatever the flag; with
/// report_flag 1 reports the provider's text ("T::") on failure and the success line when no
/// rows came back.
bool execute_statement(Messenger& messenger, Connection* connection, std::string_view statement, int report_flag);

/// The values of one column of a statement's rows, joined with the list separator.
struct ValueList {
  bool ok = false;         ///< false: text is the provider's text, or the success line when no rows came back
  std::string text;        ///< the joined values (up to a row that broke off), or the failure text
  std::string read_error;  ///< the text of a row that broke off; empty when every row was read
};

/// Runs a statement on an open connection and joins column k (from 0) of its rows; the success
/// line, when no rows came back, is also written as an output-only line.
ValueList joined_values(Messenger& messenger, Connection& connection, std::string_view statement, int column);

/// The values of column k (from 0) of every row, joined with the list separator, or the
/// failure text: the provider's text, the success line when no rows came back, or empty
/// without a connection (after an output-only line).
std::string value_list_query(Messenger& messenger, Connection* connection, std::string_view statement, int column);

/// "%s \r\n failed with error code:[0x%08x] \r\n discription:%s" for a system error code; 0 (no
/// system call failed) gives the code 0 and no description, never a leftover errno's text.
std::string system_error_text(std::string_view message, int code = 0);

}  // namespace tabulon
