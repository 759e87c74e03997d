#pragma once
// A MySQL view definition ("show create view") as a SQL Server view statement. The definition
// is read as tokens and parsed, so every expression is walked: MySQL functions and operators
// become their T-SQL counterparts with the same results, LIMIT becomes TOP or OFFSET ... FETCH,
// join lists are written so SQL Server parses them, and what has no counterpart is named
// instead of being sent.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dialects/query_result.h"

namespace tabulon {

class Connection;
class Messenger;

/// The translation of one view.
struct ViewTranslation {
  bool ok = true;                        ///< false: statement is the source query's failure text, never SQL
  std::string statement;                 ///< the view statement, without a trailing line feed
  std::vector<std::string> notes;        ///< what the translation changed on the way (reported with "T::")
  std::vector<std::string> unsupported;  ///< constructs without a SQL Server counterpart: do not send it
  std::vector<std::string> uses;         ///< tables and views of the database it reads, as the source spells them

  ViewTranslation() = default;
  /// A plain statement or failure text (stand-in translators).
  ViewTranslation(QueryResult r) : ok(r.ok), statement(std::move(r.text)) {}  // NOLINT: implicit on purpose
  /// The statement, or (ok false) the failure text or the constructs that have no counterpart.
  operator QueryResult() const;  // NOLINT: implicit on purpose
  /// Why the statement is not to be sent ("no SQL Server counterpart for ..."); empty when the
  /// translation may be sent. A failed read is no such reason: the statement holds its text.
  std::string reason() const;
};

/// The views (by index into names and translations) in an order that creates each after the
/// views it reads; the listing's order otherwise. A cycle (which MySQL cannot run either) keeps
/// the listing's order.
std::vector<std::size_t> view_creation_order(const std::vector<std::string>& names,
                                             const std::vector<ViewTranslation>& translations);

/// The columns of each primary key and unique key over NOT NULL columns of a source table
/// (lower case); used to add columns that depend on the grouped key to a GROUP BY.
using KeyColumns = std::function<std::vector<std::vector<std::string>>(std::string_view table)>;

/// Translates the text that MySQL 5.7, 8.x or MariaDB prints for a view. Names qualified with
/// `database` (the source database, compared without regard to case) lose the qualifier.
/// `is_stored_function`: whether a name (lower case) is one of the source's stored functions,
/// which are called as dbo.f; asked only about names that are no MySQL built-in.
ViewTranslation translate_view_text(std::string_view mysql_create_view, std::string_view database = {},
                                    const KeyColumns& keys = {},
                                    const std::function<bool(const std::string&)>& is_stored_function = {});

/// The statement of translate_view_text; no trailing line feed.
std::string translate_view_definition(std::string_view mysql_create_view);

/// Reads the view's definition in the source's current database and translates it. On failure
/// (ok false) the statement is the source query's failure text, never SQL.
ViewTranslation translate_view(Messenger& messenger, Connection* source, std::string_view database,
                               std::string_view view);

}  // namespace tabulon
