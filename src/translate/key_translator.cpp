#include "translate/key_translator.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "data/connection.h"
#include "data/statements.h"
#include "dialects/mssql_dialect.h"
#include "dialects/mysql_dialect.h"
#include "sql/sql_text.h"
#include "task/messages.h"

namespace tabulon {

namespace {

// Columns of "show indexes", counted from 0; the same on MySQL 5.7, 8.x and MariaDB.
constexpr int kNonUnique = 1;
constexpr int kKeyName = 2;
constexpr int kColumnName = 4;
constexpr int kSubPart = 7;
constexpr int kNullable = 9;
constexpr int kIndexType = 10;

std::string lower(std::string_view text) { return sql_text::ascii_lower(text); }

std::string cell(const RowReader& row, int i) {
  return i < row.column_count() && !row.is_null(i) ? std::string(row.value(i)) : std::string();
}

bool is_null_cell(const RowReader& row, int i) { return i >= row.column_count() || row.is_null(i); }

KeyStatements failed(QueryResult r) {
  KeyStatements out;
  out.ok = false;
  out.failure = std::move(r.text);
  return out;
}

std::string joined_bracketed(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += mssql::bracketed(n);
  }
  return out;
}

using ColumnTypes = std::map<std::string, SourceColumnType>;  // by lower-case column name

QueryResult read_column_types(Messenger& messenger, Connection* source, std::string_view table, ColumnTypes& types) {
  return mysql::source_query(messenger, source, mysql::column_types_query(table),
                             [&](const RowReader& row, std::string&) {
                               SourceColumnType t{lower(cell(row, 1)), lower(cell(row, 2)), lower(cell(row, 3)), {}};
                               if (!is_null_cell(row, 4)) {
                                 try {
                                   t.max_length = std::stoll(cell(row, 4));
                                 } catch (const std::exception&) {
                                 }
                               }
                               types[lower(cell(row, 0))] = std::move(t);
                             });
}

// Why SQL Server cannot build an index over these columns; empty when it can. A prefix key
// part indexes fewer characters than the column holds, which SQL Server's indexes cannot: the
// whole column as key would be another (for a unique index, a weaker) constraint.
std::string unindexable_reason(const std::vector<std::string>& columns, const std::vector<std::string>& prefixes,
                               const ColumnTypes& types) {
  for (const std::string& c : columns) {
    const auto it = types.find(lower(c));
    if (it == types.end()) continue;
    const std::string target = unindexable_target_type(it->second);
    if (!target.empty()) return "column [" + c + "] becomes " + target + ", which cannot be an index key";
  }
  for (std::size_t i = 0; i < columns.size() && i < prefixes.size(); ++i) {
    if (!prefixes[i].empty())
      return "it indexes a prefix (" + prefixes[i] + ") of column [" + columns[i] +
             "], and SQL Server indexes whole columns only";
  }
  return {};
}

long long key_width(const std::vector<std::string>& columns, const ColumnTypes& types) {
  long long bytes = 0;
  for (const std::string& c : columns) {
    const auto it = types.find(lower(c));
    bytes += it == types.end() ? 8 : index_key_bytes(it->second);
  }
  return bytes;
}

// SQL Server's limits of an index key: a clustered one (the primary key by default) takes at
// most 900 bytes, a nonclustered one 1700. A key of variable-length columns declared wider is
// created, and only a row whose key is longer is refused.
constexpr long long kClusteredKeyBytes = 900;
constexpr long long kNonclusteredKeyBytes = 1700;

std::string skipped_text(std::string_view index, std::string_view table, std::string_view reason) {
  return strprintf("Index [%.*s] on [%.*s] skipped: %.*s", static_cast<int>(index.size()), index.data(),
                   static_cast<int>(table.size()), table.data(), static_cast<int>(reason.size()), reason.data());
}

struct IndexGroup {
  std::string name;
  bool unique = false;
  std::string type;  // Index_type: BTREE, HASH, FULLTEXT, SPATIAL
  std::vector<std::string> columns;
  std::vector<std::string> nullable_columns;
  std::vector<std::string> prefixes;  // Sub_part per column, empty for a whole column
  bool expression = false;            // a MySQL 8 functional key part, which has no column name
};

}  // namespace

std::string KeyStatements::text() const {
  std::string out;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    out += statements[i];
    out += i + 1 < statements.size() ? ";\n" : "\n";
  }
  return out;
}

KeyStatements translate_primary_key(Messenger& messenger, Connection* source, std::string_view /*database*/,
                                    std::string_view table) {
  std::vector<std::string> columns;
  std::vector<std::string> prefixes;
  QueryResult r =
      mysql::source_query(messenger, source, mysql::primary_key_query(table), [&](const RowReader& row, std::string&) {
        columns.push_back(cell(row, kColumnName));
        prefixes.push_back(cell(row, kSubPart));
      });
  if (!r.ok) return failed(std::move(r));
  KeyStatements out;
  if (columns.empty()) return out;
  ColumnTypes types;
  r = read_column_types(messenger, source, table, types);
  if (!r.ok) return failed(std::move(r));
  if (const std::string reason = unindexable_reason(columns, prefixes, types); !reason.empty()) {
    out.skipped.push_back(skipped_text("PRIMARY", table, reason));
    return out;
  }
  // A primary key wider than a clustered key may be: nonclustered, it takes rows whose key
  // reaches 1700 bytes, where the clustered one would refuse them from 900 on.
  const long long bytes = key_width(columns, types);
  const bool nonclustered = bytes > kClusteredKeyBytes;
  out.statements.push_back("ALTER TABLE " + mssql::double_quoted(table) + " add PRIMARY KEY " +
                           (nonclustered ? "NONCLUSTERED " : "") + "(" + joined_bracketed(columns) + ")");
  const auto tb = static_cast<int>(table.size());
  if (nonclustered)
    out.notes.push_back(
        strprintf("T::Table [%.*s]: primary key created NONCLUSTERED: its key takes up to %lld bytes, "
                  "more than the %lld bytes of a clustered index key",
                  tb, table.data(), bytes, kClusteredKeyBytes));
  if (bytes > kNonclusteredKeyBytes)
    out.notes.push_back(
        strprintf("T::Index [PRIMARY] on [%.*s]: its key takes up to %lld bytes; SQL Server refuses a "
                  "row whose key is longer than %lld bytes",
                  tb, table.data(), bytes, kNonclusteredKeyBytes));
  for (const std::string& note : out.notes) messenger.report_text(note);
  return out;
}

KeyStatements translate_indexes(Messenger& messenger, Connection* source, std::string_view /*database*/,
                                std::string_view table) {
  std::vector<IndexGroup> groups;
  QueryResult r =
      mysql::source_query(messenger, source, mysql::index_query(table), [&](const RowReader& row, std::string&) {
        const std::string name = cell(row, kKeyName);
        // The rows of one index follow each other; MySQL index names ignore case.
        if (groups.empty() || !sql_text::equal_ignoring_case(groups.back().name, name)) {
          groups.push_back({name, cell(row, kNonUnique) == "0", lower(cell(row, kIndexType)), {}, {}, {}, false});
        }
        IndexGroup& g = groups.back();
        if (is_null_cell(row, kColumnName)) {
          g.expression = true;
          return;
        }
        g.columns.push_back(cell(row, kColumnName));
        g.prefixes.push_back(cell(row, kSubPart));
        if (lower(cell(row, kNullable)) == "yes") g.nullable_columns.push_back(g.columns.back());
      });
  if (!r.ok) return failed(std::move(r));
  KeyStatements out;
  if (groups.empty()) return out;
  ColumnTypes types;
  r = read_column_types(messenger, source, table, types);
  if (!r.ok) return failed(std::move(r));

  const std::string quoted_table = mssql::double_quoted(table);
  for (const IndexGroup& g : groups) {
    // SQL Server has no counterpart of these: leaving them out is the migration's plan, a
    // warning, not a failure of the task.
    if (g.type == "fulltext" || g.type == "spatial") {
      out.warnings.push_back(skipped_text(
          g.name, table,
          g.type == "fulltext" ? "FULLTEXT indexes are not migrated" : "SPATIAL indexes are not migrated"));
      continue;
    }
    std::string reason;
    if (g.expression) {
      reason = "it indexes an expression";
    } else {
      reason = unindexable_reason(g.columns, g.prefixes, types);
    }
    if (!reason.empty()) {
      out.skipped.push_back(skipped_text(g.name, table, reason));
      continue;
    }
    std::string statement = std::string(g.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                            mssql::bracketed(g.name) + " ON " + quoted_table + " (" + joined_bracketed(g.columns) + ")";
    // MySQL lets a unique index hold any number of rows with a NULL in it, SQL Server only one:
    // leaving those rows out of the index keeps the source's rule.
    if (g.unique && !g.nullable_columns.empty()) {
      statement += " WHERE ";
      for (std::size_t i = 0; i < g.nullable_columns.size(); ++i) {
        if (i > 0) statement += " AND ";
        statement += mssql::bracketed(g.nullable_columns[i]) + " IS NOT NULL";
      }
    }
    out.statements.push_back(std::move(statement));
    out.names.push_back(g.name);
    if (const long long bytes = key_width(g.columns, types); bytes > kNonclusteredKeyBytes)
      out.notes.push_back(
          strprintf("T::Index [%s] on [%.*s]: its key takes up to %lld bytes; SQL Server refuses a row "
                    "whose key is longer than %lld bytes",
                    g.name.c_str(), static_cast<int>(table.size()), table.data(), bytes, kNonclusteredKeyBytes));
  }
  for (const std::string& note : out.notes) messenger.report_text(note);
  return out;
}

namespace {

// Columns of the foreign-key query.
constexpr int kUpdateRule = 6;
constexpr int kDeleteRule = 7;

// The SQL Server action of a MySQL rule, empty for NO ACTION (the default): RESTRICT checks at
// once where NO ACTION checks at the end of the statement, which MySQL's InnoDB does not tell
// apart either.
std::string target_action(std::string_view rule) {
  const std::string r = lower(rule);
  if (r == "cascade") return "CASCADE";
  if (r == "set null") return "SET NULL";
  if (r == "set default") return "SET DEFAULT";
  return {};
}

}  // namespace

KeyStatements translate_relationships(Messenger& messenger, Connection* source, std::string_view database,
                                      std::string_view table) {
  struct Constraint {
    std::string name, referenced_table, update_rule, delete_rule;
    std::vector<std::string> columns, referenced_columns;
  };
  std::vector<Constraint> constraints;
  QueryResult r = mysql::source_query(
      messenger, source, mysql::foreign_key_query(database, table), [&](const RowReader& row, std::string&) {
        const std::string name = cell(row, 0);
        if (constraints.empty() || !sql_text::equal_ignoring_case(constraints.back().name, name))
          constraints.push_back({name, cell(row, 3), cell(row, kUpdateRule), cell(row, kDeleteRule), {}, {}});
        constraints.back().columns.push_back(cell(row, 2));
        constraints.back().referenced_columns.push_back(cell(row, 4));
      });
  if (!r.ok) return failed(std::move(r));
  KeyStatements out;
  const std::string quoted_table = mssql::double_quoted(table);
  for (const Constraint& c : constraints) {
    std::string plain = "Alter Table " + quoted_table + " ADD CONSTRAINT " + mssql::bracketed(c.name) +
                        " FOREIGN KEY (" + joined_bracketed(c.columns) + ")\n REFERENCES " +
                        mssql::bracketed(c.referenced_table) + "(" + joined_bracketed(c.referenced_columns) + ")";
    std::string actions;
    if (const std::string a = target_action(c.delete_rule); !a.empty()) actions += " ON DELETE " + a;
    if (const std::string a = target_action(c.update_rule); !a.empty()) actions += " ON UPDATE " + a;
    out.statements.push_back(plain + actions);
    out.without_actions.push_back(actions.empty() ? std::string() : std::move(plain));
    out.actions.push_back(actions.empty() ? std::string() : actions.substr(1));
    out.names.push_back(c.name);
  }
  return out;
}

bool create_foreign_key(Messenger& messenger, Connection* target, std::string_view table, const KeyStatements& keys,
                        std::size_t i, std::string* refusal, bool* session_lost) {
  if (session_lost) *session_lost = false;
  if (i >= keys.statements.size()) return false;
  if (!connected(target)) {
    messenger.report("E::No Connection!");
    if (refusal) *refusal = "No Connection!";
    return false;
  }
  const ExecOutcome with_actions = target->run(keys.statements[i]);
  if (with_actions.ok) return true;
  if (refusal) *refusal = with_actions.error;
  if (session_lost) *session_lost = with_actions.session_lost;
  if (with_actions.session_lost || i >= keys.without_actions.size() || keys.without_actions[i].empty()) return false;
  // SQL Server refuses actions that could reach a table twice or come back to it (error 1785);
  // the key still guards the rows, only what a delete or update does to them changes.
  const ExecOutcome without = target->run(keys.without_actions[i]);
  if (!without.ok) {
    if (refusal) *refusal = without.error;
    if (session_lost) *session_lost = without.session_lost;
    return false;
  }
  const std::string& name = i < keys.names.size() ? keys.names[i] : std::string();
  const std::string& actions = i < keys.actions.size() ? keys.actions[i] : std::string();
  messenger.report("T::Foreign key [%s] on [%.*s] created without %s, which the target refused: %s", name.c_str(),
                   static_cast<int>(table.size()), table.data(), actions.c_str(), with_actions.error.c_str());
  return true;
}

}  // namespace tabulon
