#pragma once
// A MySQL view definition ("show create view") as a SQL Server view statement, by text rewrites.
// Views that call MySQL-only functions (if(), group_concat(), date functions) come out as the
// rewrites leave them: the target rejects them and the view run reports it.

#include <string>
#include <string_view>

#include "dialects/query_result.h"

namespace tabulon {

class Connection;
class Messenger;

/// Translates the text that MySQL 5.7, 8.x or MariaDB prints for a view; no trailing line feed.
std::string translate_view_definition(std::string_view mysql_create_view);

/// Reads the view's definition in the source's current database and translates it. On failure
/// (ok false) the text is the source query's failure text, never SQL; the database is not used
/// (the caller has selected it).
QueryResult translate_view(Messenger& messenger, Connection* source, std::string_view database, std::string_view view);

}  // namespace tabulon
