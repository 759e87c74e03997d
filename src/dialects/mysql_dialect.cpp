#include "dialects/mysql_dialect.h"

#include <cctype>

#include "data/connection.h"
#include "data/statements.h"
#include "task/messages.h"

namespace tabulon::mysql {

namespace {

constexpr std::string_view kNoConnection = "No Connection!";
constexpr std::string_view kFalse = "FALSE";

}  // namespace

std::string backquoted(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    out += c;
    if (c == '`') out += c;
  }
  return out + "`";
}

std::string literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'' || c == '\\') out += c;
  }
  return out + "'";
}

std::string table_definition_query(std::string_view table) { return "show create table " + backquoted(table); }

std::string view_definition_query(std::string_view view) { return "show create view " + backquoted(view); }

std::string primary_key_query(std::string_view table) {
  return "show indexes from " + backquoted(table) + " where Key_name='PRIMARY'";
}

std::string index_query(std::string_view table) {
  return "show indexes from " + backquoted(table) + " where Key_name!='PRIMARY'";
}

std::string foreign_key_query(std::string_view database, std::string_view table) {
  // TABLE_SCHEMA keeps out a table of the same name in another database that references this one.
  // The rules are read for this table's constraints alone: a join with REFERENTIAL_CONSTRAINTS
  // makes the server open every table of the database (70 ms a table among 2,000), a lookup
  // by constant schema and table opens one.
  const std::string db = literal(database), t = literal(table);
  const std::string rule_from = " FROM INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS r WHERE r.CONSTRAINT_SCHEMA = " + db +
                                " AND r.TABLE_NAME = " + t + " AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME)";
  return "SELECT k.CONSTRAINT_NAME,k.TABLE_NAME,k.COLUMN_NAME,k.REFERENCED_TABLE_NAME,k.REFERENCED_COLUMN_NAME,"
         "k.ORDINAL_POSITION,(SELECT r.UPDATE_RULE" +
         rule_from + ",(SELECT r.DELETE_RULE" + rule_from +
         " FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE k WHERE k.REFERENCED_TABLE_SCHEMA = " + db +
         " and k.TABLE_SCHEMA = " + db + " and k.TABLE_NAME=" + t +
         " AND k.REFERENCED_TABLE_NAME IS NOT NULL ORDER BY k.CONSTRAINT_NAME, k.ORDINAL_POSITION";
}

std::string column_types_query(std::string_view table) {
  return "select COLUMN_NAME,DATA_TYPE,COLUMN_TYPE,CHARACTER_SET_NAME,CHARACTER_MAXIMUM_LENGTH,EXTRA "
         "from INFORMATION_SCHEMA.COLUMNS where TABLE_SCHEMA=database() and TABLE_NAME=" +
         literal(table) + " order by ORDINAL_POSITION";
}

std::string auto_increment_query(std::string_view table) {
  return "select COLUMN_NAME,EXTRA from INFORMATION_SCHEMA.COLUMNS where TABLE_SCHEMA=database() and TABLE_NAME=" +
         literal(table) + " and EXTRA like '%auto_increment%'";
}

std::string session_sql_mode_query() { return "select @@SESSION.sql_mode"; }

std::string routines_query() {
  return "select ROUTINE_NAME,ROUTINE_TYPE from INFORMATION_SCHEMA.ROUTINES where ROUTINE_SCHEMA=database() "
         "order by ROUTINE_TYPE,ROUTINE_NAME";
}

std::string parameters_query() {
  return "select SPECIFIC_NAME,ROUTINE_TYPE,PARAMETER_MODE,PARAMETER_NAME,DTD_IDENTIFIER from "
         "INFORMATION_SCHEMA.PARAMETERS where SPECIFIC_SCHEMA=database() and ORDINAL_POSITION>0 "
         "order by SPECIFIC_NAME,ORDINAL_POSITION";
}

std::string triggers_query() {
  return "select TRIGGER_NAME,EVENT_OBJECT_TABLE,ACTION_TIMING,EVENT_MANIPULATION,ACTION_ORDER from "
         "INFORMATION_SCHEMA.TRIGGERS where TRIGGER_SCHEMA=database() "
         "order by EVENT_OBJECT_TABLE,EVENT_MANIPULATION,ACTION_TIMING,ACTION_ORDER";
}

std::string events_query() {
  return "select EVENT_NAME from INFORMATION_SCHEMA.EVENTS where EVENT_SCHEMA=database() order by EVENT_NAME";
}

std::string routine_definition_query(std::string_view kind, std::string_view name) {
  return "show create " + std::string(kind) + " " + backquoted(name);
}

bool holds_statement_separator(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\'' || c == '"' || c == '`') {
      // To the closing quote; a doubled quote and (outside names) a backslash escape stay inside.
      for (++i; i < text.size(); ++i) {
        if (c != '`' && text[i] == '\\') {
          ++i;
        } else if (text[i] == c) {
          if (i + 1 < text.size() && text[i + 1] == c)
            ++i;
          else
            break;
        }
      }
    } else if (c == '#' || (c == '-' && next == '-' &&
                            (i + 2 >= text.size() || std::isspace(static_cast<unsigned char>(text[i + 2]))))) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '/' && next == '*') {
      const std::size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) return false;
      i = end + 1;
    } else if (c == ';') {
      if (text.find_first_not_of(" \t\r\n;", i) != std::string_view::npos) return true;
    }
  }
  return false;
}

namespace {

// A condition that the driver would split into statements never reaches it: the MariaDB driver
// rejects such a text and leaves the connection locked for every other thread. The server
// rejects this name instead and says so.
constexpr std::string_view kSeparatorRefused = " where `The condition holds a statement separator and is not run`";

}  // namespace

std::string table_rows_query(std::string_view table, std::string_view condition_part) {
  if (holds_statement_separator(condition_part))
    return "select * from " + backquoted(table) + std::string(kSeparatorRefused);
  return "select * from " + backquoted(table) + std::string(condition_part);
}

std::string row_count_query(std::string_view table, std::string_view condition) {
  std::string statement = "select count(*) from " + backquoted(table);
  if (holds_statement_separator(condition)) return statement + std::string(kSeparatorRefused);
  if (!condition.empty()) statement += " where " + std::string(condition);
  return statement;
}

QueryResult source_query(Messenger& messenger, Connection* source, std::string_view statement, const RowStep& step) {
  if (!connected(source)) {
    messenger.output_only(system_error_text(kNoConnection));
    return {false, std::string(kNoConnection)};
  }
  ReaderOutcome outcome = source->open_reader(statement);
  switch (outcome.status) {
    case ReaderOutcome::Status::ExecFailed:
      messenger.report_text(outcome.error);
      return {false, std::string(kFalse)};
    case ReaderOutcome::Status::NoRowset:
      messenger.output_only(kResultSuccess);
      return {false, std::string(kResultSuccess)};
    case ReaderOutcome::Status::ColumnsFailed:
      return {false, outcome.error};
    case ReaderOutcome::Status::Rows:
      break;
  }
  std::string result;
  RowReader& reader = *outcome.reader;
  while (reader.next()) {
    if (step) step(reader, result);
  }
  // A row that cannot be read is a failed statement, not the end of the rows.
  if (!reader.error().empty()) {
    messenger.report_text(reader.error());
    return {false, std::string(kFalse)};
  }
  return {true, std::move(result)};
}

QueryResult single_value_query(Messenger& messenger, Connection* source, std::string_view statement) {
  if (!connected(source)) {
    messenger.output_only(system_error_text(kNoConnection));
    return {false, std::string(kNoConnection)};
  }
  ValueList values = joined_values(messenger, *source, statement, 0);
  if (!values.read_error.empty()) return {false, std::move(values.read_error)};
  return {values.ok, std::move(values.text)};
}

QueryResult definition_text(Messenger& messenger, Connection* source, std::string_view statement) {
  bool have_row = false;
  QueryResult read = source_query(messenger, source, statement, [&](const RowReader& row, std::string& result) {
    if (row.column_count() < 2) return;
    result = row.is_null(1) ? std::string() : std::string(row.value(1));
    have_row = true;
  });
  if (read.ok && !have_row) return {false, {}};
  return read;
}

}  // namespace tabulon::mysql
