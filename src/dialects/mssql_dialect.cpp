#include "dialects/mssql_dialect.h"

#include <algorithm>

#include "data/connection.h"
#include "data/regex_facility.h"
#include "data/statements.h"
#include "task/messages.h"

namespace tabulon::mssql {

namespace {

std::string doubled(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out += c;
    if (c == quote) out += c;
  }
  return out;
}

// The catalog query up to its object_id argument. Without an order the rows of sys.all_columns
// may come in any order, and a script whose columns moved would take the data file's values
// into the wrong columns. Types are told apart by name: the numbers of the system types are
// SQL Server's own, and another T-SQL server numbers them differently; a column has one identity
// row, which another server's catalog may list twice. Times keep their fractional digits: a
// datetime2(3) scripted bare would come back as datetime2(7). A rowversion column takes no
// default (another server's catalog lists the one that fills it). A default named by its creator
// keeps its name.
constexpr std::string_view kScriptQueryHead =
    " \t\tselect\tname 'Column_name', \t\ttype_name(user_type_id) 'Type', \t\tcase when "
    "type_name(user_type_id) in ('image','text','uniqueidentifier','ntext','bit') then ' ' \t\twhen "
    "type_name(user_type_id) in "
    "('date','smalldatetime','datetime','timestamp') then ' ' \t\twhen type_name(user_type_id) in "
    "('time','datetime2','datetimeoffset') then '('+convert(varchar,scale)+')' \t\twhen max_length=-1 then '(max)' "
    "\t\twhen type_name(user_type_id) in ('decimal','numeric') then "
    "'('+convert(varchar,precision)+','+convert(varchar,scale)+')' \t\twhen (type_name(user_type_id) in "
    "('int','bigint','tinyint','smallint','smallmoney','money','float','real')) and (is_identity=0) then "
    "' ' \t\twhen (type_name(user_type_id) in "
    "('int','bigint','tinyint','smallint','smallmoney','money','float','real')) and (is_identity=1) then "
    "\t\t\t(select top 1 'identity('+CONVERT(varchar,seed_value)+','+CONVERT(varchar,increment_value)+')' from "
    "sys.identity_columns where object_id = a.object_id and name=a.name) \t\twhen "
    "type_name(user_type_id) in ('nchar','nvarchar') then '('+CONVERT(varchar,max_length/2)+')' \t\telse "
    "'('+CONVERT(varchar,max_length)+')' end 'Length', \t\tcase when is_nullable = 0 then 'NOT NULL' "
    "else 'NULL' end 'Nullable', \t\tcase when default_object_id = 0 or type_name(user_type_id) = 'timestamp' then '' "
    "else (select case when is_system_named = 0 then 'constraint ['+replace(name,']',']]')+'] ' else '' end+"
    "'default '+definition from sys.default_constraints where object_id=default_object_id ) end 'Default', "
    "case when a.collation_name is null or a.collation_name = convert(sysname, databasepropertyex(db_name(), "
    "'Collation')) then '' else a.collation_name end 'Collation', (select case when c.is_persisted = 1 then 'P' else "
    "'V' end + c.definition from sys.computed_columns c where c.object_id = a.object_id and c.column_id = "
    "a.column_id) 'Computed' \tfrom "
    "sys.all_columns a \twhere a.object_id = object_id(";
constexpr std::string_view kScriptQueryTail = ") order by a.column_id";

constexpr std::string_view kNoConnection = "No Connection!";

// Opens the reader of a query whose rows build a text; nullopt with the failure set when
// there are no rows to read. The failures are those of the value list query.
std::optional<ReaderOutcome> open_rows(Messenger& messenger, Connection* target, std::string_view statement,
                                       QueryResult& failure) {
  if (!connected(target)) {
    messenger.output_only(system_error_text(kNoConnection));
    failure = {false, std::string(kNoConnection)};
    return std::nullopt;
  }
  ReaderOutcome outcome = target->open_reader(statement);
  switch (outcome.status) {
    case ReaderOutcome::Status::ExecFailed:
    case ReaderOutcome::Status::ColumnsFailed:
      failure = {false, outcome.error};
      return std::nullopt;
    case ReaderOutcome::Status::NoRowset:
      messenger.output_only(kResultSuccess);
      failure = {false, std::string(kResultSuccess)};
      return std::nullopt;
    case ReaderOutcome::Status::Rows:
      break;
  }
  return outcome;
}

// The definition as sys.sql_modules keeps it, cut into lines as sp_helptext lists them and its
// "--" lines left out the same way, so both roads give one text. Without a definition (no such
// view, or an encrypted one) the first road's failure stands.
QueryResult module_definition_text(Messenger& messenger, Connection* target, std::string_view view,
                                   const QueryResult& helptext_failure) {
  QueryResult failure;
  std::optional<ReaderOutcome> rows = open_rows(messenger, target, module_definition_query(view), failure);
  if (!rows) return helptext_failure;
  RowReader& reader = *rows->reader;
  if (!reader.next() || reader.column_count() < 1 || reader.is_null(0))
    return reader.error().empty() ? helptext_failure : QueryResult{false, reader.error()};
  const std::string_view definition = reader.value(0);
  std::string text;
  for (std::size_t start = 0; start < definition.size();) {
    const std::size_t end = definition.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? definition.size() : end + 1;
    const std::string_view line = definition.substr(start, next - start);
    if (!line.starts_with("--")) text += line;
    start = next;
  }
  return {true, std::move(text)};
}

}  // namespace

std::string bracketed(std::string_view name) { return "[" + doubled(name, ']') + "]"; }

std::string double_quoted(std::string_view name) { return "\"" + doubled(name, '"') + "\""; }

std::string literal(std::string_view text) { return "N'" + doubled(text, '\'') + "'"; }

std::string object_literal(std::string_view name) { return literal(bracketed(name)); }

std::string routines_list_query() {
  return "select name from sys.objects where type in ('FN','IF','TF','P') and schema_id = schema_id() and "
         "is_ms_shipped = 0 order by case when type = 'P' then 1 else 0 end, name";
}

std::string triggers_list_query() {
  return "select name from sys.objects where type = 'TR' and schema_id = schema_id() and is_ms_shipped = 0 "
         "order by name";
}

std::string create_database_statement(std::string_view name) { return "create database " + double_quoted(name) + ";"; }

std::string database_name_from_path(std::string_view name) { return RegexFacility::replace(name, ".*(\\\\|/)", ""); }

std::string use_master_statement() { return "use master;"; }

std::string drop_database_statement(std::string_view name) { return "drop database " + double_quoted(name) + ";"; }

std::string drop_table_statement(std::string_view name) { return "drop table " + double_quoted(name); }

std::string drop_view_statement(std::string_view name) { return "drop view " + double_quoted(name); }

std::string rename_statement(std::string_view old_name, std::string_view new_name) {
  // sp_rename parses its first argument as a possibly qualified name, its second not at all.
  // A name without dots, brackets or double quotes goes bare, the form both SQL Server and the
  // T-SQL engine find (the engine finds no bracketed name); any other needs SQL Server's
  // brackets, or its dot would read as schema.table.
  const bool bare = old_name.find_first_of(".[]\"") == std::string_view::npos;
  return "sp_rename " + (bare ? literal(old_name) : object_literal(old_name)) + ", " + literal(new_name) + ", 'object'";
}

std::string script_query(std::string_view table) {
  return std::string(kScriptQueryHead) + object_literal(table) + std::string(kScriptQueryTail);
}

std::string helptext_statement(std::string_view view) { return "sp_helptext " + object_literal(view); }

std::string module_definition_query(std::string_view view) {
  return "select definition from sys.sql_modules where object_id = object_id(" + object_literal(view) + ")";
}

bool create_database(Messenger& messenger, Connection* target, std::string_view name, bool name_given,
                     const std::function<std::optional<std::string>()>& ask_name) {
  std::string chosen;
  if (name_given) {
    chosen = database_name_from_path(name);
  } else {
    std::optional<std::string> typed = ask_name ? ask_name() : std::nullopt;
    if (!typed) return false;
    chosen = std::move(*typed);
  }
  return execute_statement(messenger, target, create_database_statement(chosen), 0);
}

bool drop_database(Messenger& messenger, Connection* target, std::string_view name,
                   const std::function<void()>& clear_catalog) {
  auto guard = target ? std::optional(target->lock()) : std::nullopt;
  execute_statement(messenger, target, use_master_statement(), 0);
  if (clear_catalog) clear_catalog();
  return execute_statement(messenger, target, drop_database_statement(name), 0);
}

bool drop_table(Messenger& messenger, Connection* target, std::string_view name) {
  return execute_statement(messenger, target, drop_table_statement(name), 0);
}

bool drop_view(Messenger& messenger, Connection* target, std::string_view name) {
  return execute_statement(messenger, target, drop_view_statement(name), 0);
}

bool rename_object(Messenger& messenger, Connection* target, std::string_view old_name, std::string_view new_name) {
  if (!connected(target)) {
    messenger.output_only(system_error_text(kNoConnection));
    return false;
  }
  return execute_statement(messenger, target, rename_statement(old_name, new_name), 1);
}

std::string tsql_collation_name(std::string_view catalog_name) {
  // Engine difference: its catalog names its own collations; these stand for SQL Server's (its
  // case-insensitive one for the database's default).
  static const std::pair<std::string_view, std::string_view> engine[] = {
      {"bbf_unicode_cp1_ci_as", ""},
      {"bbf_unicode_bin2", "Latin1_General_BIN2"},
      {"bbf_unicode_cp1_cs_as", "Latin1_General_CS_AS"},
  };
  for (const auto& [name, tsql] : engine)
    if (catalog_name == name) return std::string(tsql);
  return std::string(catalog_name);
}

QueryResult create_table_script(Messenger& messenger, Connection* target, std::string_view table) {
  QueryResult failure;
  std::optional<ReaderOutcome> rows = open_rows(messenger, target, script_query(table), failure);
  if (!rows) return failure;
  RowReader& reader = *rows->reader;
  std::string script = "create table " + bracketed(table) + "(\n";
  bool first = true;
  // The first five columns make a column's line; a computed column is its expression instead, and
  // a collation other than the database's is kept, so keys that tell case apart stay apart.
  const int line_columns = std::min(reader.column_count(), 5);
  while (reader.next()) {
    if (!first) script += ",\n";
    first = false;
    const auto extra = [&](int i) {
      return reader.column_count() > i && !reader.is_null(i) ? std::string(reader.value(i)) : std::string();
    };
    const std::string computed = extra(6);
    if (computed.size() > 1) {
      script += bracketed(reader.is_null(0) ? std::string_view() : reader.value(0)) + " as " + computed.substr(1) +
                (computed[0] == 'P' ? " persisted " : " ");
      continue;
    }
    const std::string collation = tsql_collation_name(extra(5));
    for (int i = 0; i < line_columns; ++i) {
      if (reader.is_null(i)) {
        messenger.output_only("HAS (NULL)!!!");
        continue;
      }
      // The column name is quoted so the script runs for reserved words and odd names too.
      script += i == 0 ? bracketed(reader.value(i)) : std::string(reader.value(i));
      script += ' ';
      if (i == 2 && !collation.empty()) script += "collate " + collation + ' ';
    }
  }
  if (!reader.error().empty()) return {false, reader.error()};
  script += ")\n";
  return {true, std::move(script)};
}

QueryResult view_definition_text(Messenger& messenger, Connection* target, std::string_view view) {
  QueryResult failure;
  std::optional<ReaderOutcome> rows = open_rows(messenger, target, helptext_statement(view), failure);
  if (!rows) {
    // Not every server has sp_helptext (the T-SQL engine refuses it); the catalog keeps the
    // same text. A procedure that ran without rows has answered.
    if (!connected(target) || failure.text == kResultSuccess) return failure;
    return module_definition_text(messenger, target, view, failure);
  }
  RowReader& reader = *rows->reader;
  std::string text;
  while (reader.next()) {
    if (reader.column_count() > 0 && !reader.is_null(0) && reader.value(0).starts_with("--")) continue;
    for (int i = 0; i < reader.column_count(); ++i) {
      if (reader.is_null(i)) {
        messenger.output_only("HAS Unexpect Info!!!");
        continue;
      }
      text += reader.value(i);
    }
  }
  if (!reader.error().empty()) return {false, reader.error()};
  return {true, std::move(text)};
}

}  // namespace tabulon::mssql
