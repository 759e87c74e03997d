/*
 * Turns a MySQL view definition into a SQL Server view statement. translate_view reads the
 * definition from the source and hands it to translate_view_text along with two lookups, for keys
 * and for stored functions, that query the source when first needed. translate_view_text
 * tokenizes, parses, rewrites the parsed view in a fixed order and writes it out; a text that
 * cannot be taken through these steps comes back as its tokens with a note. view_creation_order
 * then works on the uses lists gathered during translation.
 */
#include "translate/view_translator.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "data/connection.h"
#include "dialects/mysql_dialect.h"
#include "sql/parser.h"
#include "sql/rewrites.h"
#include "sql/sql_text.h"
#include "sql/sql_tokens.h"
#include "sql/tsql_writer.h"

namespace tabulon {

// A failed read is tested first, because statement then holds failure text and not SQL. With
// unsupported holding "a" and "b" the result is ok false and "No SQL Server counterpart for a, b",
// so a caller that looks at ok alone is not given the statement.
ViewTranslation::operator QueryResult() const {
  if (!ok) return {false, statement};
  if (!unsupported.empty()) {
    std::string text = "No SQL Server counterpart for ";
    for (std::size_t i = 0; i < unsupported.size(); ++i) text += (i ? ", " : "") + unsupported[i];
    return {false, text};
  }
  return {true, statement};
}

std::string ViewTranslation::reason() const {
  if (unsupported.empty()) return {};
  std::string text = "no SQL Server counterpart for ";
  for (std::size_t i = 0; i < unsupported.size(); ++i) text += (i ? ", " : "") + unsupported[i];
  return text;
}

// Depth first: place(i) places the listed views that view i reads, then appends i itself. If view
// 0 reads view 1, place(0) calls place(1) first and the order is 1, 0. translations needs an entry
// for each name, as both are indexed alike.
std::vector<std::size_t> view_creation_order(const std::vector<std::string>& names,
                                             const std::vector<ViewTranslation>& translations) {
  std::vector<std::size_t> order;
  std::vector<int> state(names.size(), 0);  // 0 new, 1 in progress, 2 placed
  std::function<void(std::size_t)> place = [&](std::size_t i) {
    // Returning for state 1 as well as 2 ends the recursion when views read each other.
    if (state[i]) return;
    state[i] = 1;
    for (const std::string& used : translations[i].uses)
      for (std::size_t k = 0; k < names.size(); ++k)
        if (k != i && sql_text::equal_ignoring_case(names[k], used)) place(k);
    state[i] = 2;
    order.push_back(i);
  };
  for (std::size_t i = 0; i < names.size(); ++i) place(i);
  return order;
}

ViewTranslation translate_view_text(std::string_view mysql_create_view, std::string_view database,
                                    const KeyColumns& keys,
                                    const std::function<bool(const std::string&)>& is_stored_function) {
  const std::vector<sql::Token> tokens = sql::tokenize(mysql_create_view);
  std::size_t stuck = 0;
  try {
    sql::CreateView view = sql::parse_create_view(tokens);
    const std::string source_database = sql_text::ascii_lower(database);
    ViewTranslation out;
    // A used name that matches no listed view, such as a base table, has no effect on the creation
    // order.
    out.uses = sql::tables_read(view, source_database);  // before the qualifiers change
    sql::complete_group_by(view, keys);
    sql::call_stored_functions(view, is_stored_function);
    sql::qualify_names(view, source_database);
    sql::rewrite_null_safe_equal(view);
    sql::rewrite_limits(view, sql::tsql_name(view.name), out.notes);
    sql::Unsupported unsupported;
    // write_view fills unsupported while it writes, so the list can be taken over only after this
    // call.
    out.statement = sql::write_view(view, unsupported);
    out.unsupported = std::move(unsupported.names());
    return out;
  } catch (const sql::ParseError& at) {
    stuck = at.offset;
  } catch (const std::exception&) {  // a number out of range
  }
  // Sent as written, names and literals in T-SQL's form: the server says what it refuses.
  ViewTranslation out;
  // This result starts empty: notes from a translation that broke off are dropped, and uses and
  // unsupported stay empty.
  out.statement = sql::write_tokens(tokens);
  // substr throws when its start lies beyond the end, hence the min. After an exception other than
  // ParseError stuck is still 0, and the note quotes the first 40 bytes of the definition.
  const std::string near(mysql_create_view.substr(std::min(stuck, mysql_create_view.size()), 40));
  out.notes.push_back("the definition is sent as written from \"" + near + "\" on, not translated");
  return out;
}

std::string translate_view_definition(std::string_view mysql_create_view) {
  return translate_view_text(mysql_create_view).statement;
}

ViewTranslation translate_view(Messenger& messenger, Connection* source, std::string_view database,
                               std::string_view view) {
  QueryResult read = mysql::definition_text(messenger, source, mysql::view_definition_query(view));
  // The failed QueryResult converts implicitly to a ViewTranslation with ok false and the failure
  // text as its statement.
  if (!read.ok) return read;
  // The keys of the tables, for columns that depend on a grouped key; read once per table.
  std::map<std::string, std::vector<std::vector<std::string>>> cache;
  // Both lookups capture locals by reference, so they are valid only during the
  // translate_view_text call at the end.
  const KeyColumns keys = [&](std::string_view table) {
    const std::string key(table);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::vector<std::vector<std::string>> result;
    std::map<std::string, std::vector<std::string>> by_index;
    std::set<std::string> nullable;
    mysql::source_query(messenger, source, mysql::index_query(table), [&](const RowReader& row, std::string&) {
      if (row.column_count() < 10 || row.is_null(2) || row.is_null(4)) return;
      const std::string index(row.value(2));
      if (!row.is_null(1) && row.value(1) != "0") return;
      by_index[index].push_back(sql_text::ascii_lower(row.value(4)));
      // One nullable column rules out the whole index: a unique key over (a, b) with b nullable
      // admits several rows with a = 1 and b NULL, so it does not determine a row.
      if (!row.is_null(9) && row.value(9) == "YES") nullable.insert(index);
    });
    mysql::source_query(messenger, source, mysql::primary_key_query(table), [&](const RowReader& row, std::string&) {
      if (row.column_count() > 4 && !row.is_null(4)) by_index["PRIMARY"].push_back(sql_text::ascii_lower(row.value(4)));
    });
    for (auto& [name, columns] : by_index)
      if (!nullable.count(name)) result.push_back(columns);
    // An empty result is stored too, so a table without a usable key is not queried again.
    cache[key] = result;
    return result;
  };
  // The source's stored functions, read when the view calls a function MySQL has no built-in of.
  std::optional<std::set<std::string>> functions;
  const auto is_stored = [&](const std::string& name) {
    // The optional tells "not read yet" from "read, and there are none". It is filled before the
    // query runs, so the source is asked at most once per view.
    if (!functions) {
      functions.emplace();
      mysql::source_query(messenger, source, mysql::routines_query(), [&](const RowReader& row, std::string&) {
        if (row.column_count() >= 2 && !row.is_null(0) && row.value(1) == "FUNCTION")
          functions->insert(sql_text::ascii_lower(row.value(0)));
      });
    }
    return functions->count(name) > 0;
  };
  return translate_view_text(read.text, database, keys, is_stored);
}

}  // namespace tabulon
