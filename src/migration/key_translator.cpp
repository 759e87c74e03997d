#include "migration/key_translator.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "data/connection.h"
#include "data/statements.h"
#include "dialects/mssql_dialect.h"
#include "dialects/mysql_dialect.h"
#include "migration/sql_text.h"
#include "task/messages.h"

namespace tabulon {

namespace {

// Columns of "show indexes", counted from 0; the same on MySQL 5.7, 8.x and MariaDB.
constexpr int kNonUnique = 1;
constexpr int kKeyName = 2;
constexpr int kColumnName = 4;
constexpr int kNullable = 9;
constexpr int kIndexType = 10;

std::string lower(std::string_view text) { return sql_text::ascii_lower(text); }

bool same_name(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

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

// Why SQL Server cannot build an index over these columns; empty when it can.
std::string unindexable_reason(const std::vector<std::string>& columns, const ColumnTypes& types) {
  for (const std::string& c : columns) {
    const auto it = types.find(lower(c));
    if (it == types.end()) continue;
    const std::string target = unindexable_target_type(it->second);
    if (!target.empty()) return "column [" + c + "] becomes " + target + ", which cannot be an index key";
  }
  return {};
}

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
  bool expression = false;  // a MySQL 8 functional key part, which has no column name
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

std::string unindexable_target_type(const SourceColumnType& column) {
  const std::string type = lower(column.data_type);
  const std::string charset = lower(column.charset);
  const long long n = column.max_length.value_or(0);
  static const char* const kGeometry[] = {"geometry",      "point",           "linestring",   "polygon",
                                          "multipoint",    "multilinestring", "multipolygon", "geometrycollection",
                                          "geomcollection"};
  if (type == "text" || type == "mediumtext" || type == "longtext") return "ntext";
  if (type == "blob" || type == "mediumblob" || type == "longblob") return "image";
  if (type == "json") return "nvarchar(max)";
  if (std::find(std::begin(kGeometry), std::end(kGeometry), type) != std::end(kGeometry)) return "varbinary(max)";
  if (type == "varbinary" && n > 8000) return "image";
  if (type == "set" && n > 4000) return "nvarchar(max)";
  if (type == "char" || type == "varchar") {
    const bool unicode = charset.starts_with("utf") || charset == "ucs2";
    if (type == "varchar" && n > 255) return unicode ? "ntext" : "text";
    const bool doubled = charset == "utf8mb4" || charset.starts_with("utf16") || charset == "utf32";
    if (unicode && (doubled ? 2 * n : n) > 4000) return "nvarchar(max)";
  }
  return {};
}

KeyStatements translate_primary_key(Messenger& messenger, Connection* source, std::string_view /*database*/,
                                    std::string_view table) {
  std::vector<std::string> columns;
  QueryResult r =
      mysql::source_query(messenger, source, mysql::primary_key_query(table),
                          [&](const RowReader& row, std::string&) { columns.push_back(cell(row, kColumnName)); });
  if (!r.ok) return failed(std::move(r));
  KeyStatements out;
  if (columns.empty()) return out;
  ColumnTypes types;
  r = read_column_types(messenger, source, table, types);
  if (!r.ok) return failed(std::move(r));
  if (const std::string reason = unindexable_reason(columns, types); !reason.empty()) {
    out.skipped.push_back(skipped_text("PRIMARY", table, reason));
    return out;
  }
  out.statements.push_back("ALTER TABLE " + mssql::double_quoted(table) + " add PRIMARY KEY (" +
                           joined_bracketed(columns) + ")");
  return out;
}

KeyStatements translate_indexes(Messenger& messenger, Connection* source, std::string_view /*database*/,
                                std::string_view table) {
  std::vector<IndexGroup> groups;
  QueryResult r =
      mysql::source_query(messenger, source, mysql::index_query(table), [&](const RowReader& row, std::string&) {
        const std::string name = cell(row, kKeyName);
        // The rows of one index follow each other; MySQL index names ignore case.
        if (groups.empty() || !same_name(groups.back().name, name)) {
          groups.push_back({name, cell(row, kNonUnique) == "0", lower(cell(row, kIndexType)), {}, {}, false});
        }
        IndexGroup& g = groups.back();
        if (is_null_cell(row, kColumnName)) {
          g.expression = true;
          return;
        }
        g.columns.push_back(cell(row, kColumnName));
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
    std::string reason;
    if (g.type == "fulltext") {
      reason = "FULLTEXT indexes are not migrated";
    } else if (g.type == "spatial") {
      reason = "SPATIAL indexes are not migrated";
    } else if (g.expression) {
      reason = "it indexes an expression";
    } else {
      reason = unindexable_reason(g.columns, types);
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
  }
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
        if (constraints.empty() || !same_name(constraints.back().name, name))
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
                        std::size_t i) {
  if (i >= keys.statements.size()) return false;
  if (!connected(target)) {
    messenger.report("E::No Connection!");
    return false;
  }
  const ExecOutcome with_actions = target->run(keys.statements[i]);
  if (with_actions.ok) return true;
  if (i >= keys.without_actions.size() || keys.without_actions[i].empty()) return false;
  // SQL Server refuses actions that could reach a table twice or come back to it (error 1785);
  // the key still guards the rows, only what a delete or update does to them changes.
  if (!target->run(keys.without_actions[i]).ok) return false;
  const std::string& name = i < keys.names.size() ? keys.names[i] : std::string();
  const std::string& actions = i < keys.actions.size() ? keys.actions[i] : std::string();
  messenger.report("T::Foreign key [%s] on [%.*s] created without %s, which the target refused: %s", name.c_str(),
                   static_cast<int>(table.size()), table.data(), actions.c_str(), with_actions.error.c_str());
  return true;
}

}  // namespace tabulon
