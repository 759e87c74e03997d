#include "scripts/script_export.h"

#include <system_error>
#include <vector>

#include "data/connection.h"
#include "data/statements.h"
#include "dialects/mssql_dialect.h"
#include "scripts/backup_directories.h"
#include "scripts/data_line.h"
#include "scripts/table_definition.h"
#include "scripts/text_file.h"
#include "task/messages.h"
#include "task/user_prompt.h"

namespace tabulon {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackupUnderProgram = "./backup";
constexpr std::string_view kCharacterSet = "Perhaps CHARACTER SET not correct!\nPlease change and try again.";
constexpr std::string_view kNoConnection = "No Connection!";

// A file of the layout that could not be made: the object is skipped, the run goes on.
void file_refused(ScriptContext& context, const fs::path& file) {
  context.messenger.report_text(kCharacterSet);
  context.failures.object_failed("Can not create [" + file.string() + "]");
}

bool open_layout_file(ScriptContext& context, TextFileWriter& writer, std::string_view name, std::string_view suffix,
                      fs::path& file) {
  file = context.current_directory / (std::string(name) + std::string(suffix));
  if (usable_file_name(name) && writer.open(file)) return true;
  file_refused(context, file);
  return false;
}

// Backup root, then the database directory; what cannot be prepared there skips the whole run.
bool go_to_database_directory(ScriptContext& context, std::string_view database) {
  const bool at_root =
      context.backup_directory_chosen
          ? prepare_full_path(context.messenger, context.backup_directory.string(), context.current_directory)
          : prepare_directory_under(context.messenger, context.program_directory, kBackupUnderProgram,
                                    context.current_directory);
  if (at_root && prepare_one_level(context.messenger, database_directory_name(database), context.current_directory))
    return true;
  context.messenger.report_text(kCharacterSet);
  context.failures.object_failed("No backup directory for database [" + std::string(database) + "]");
  return false;
}

bool finish_file(ScriptContext& context, TextFileWriter& writer, const fs::path& file) {
  if (writer.close()) return true;
  context.messenger.report("E::Write file [%s] failed!", file.string().c_str());
  context.failures.object_failed("Write file [" + file.string() + "] failed");
  return false;
}

// A query's failure text is reported, never stored as a definition.
void definition_failed(ScriptContext& context, const char* what, std::string_view object, const std::string& why,
                       TextFileWriter& writer, const fs::path& file) {
  writer.close();
  std::error_code ec;
  fs::remove(file, ec);
  context.messenger.report("E::%s [%.*s] not obtainable: %s", what, static_cast<int>(object.size()), object.data(),
                           why.c_str());
  context.failures.object_failed(why);
}

bool trimmed_is_empty(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Lower-case ASCII letters except inside string literals and their N prefix, which must stay
// upper case; identifiers and comments are tracked only so that a quote inside them does not
// open a literal.
std::string lower_outside_literals(std::string_view text) {
  enum class State { Code, Literal, Bracketed, DoubleQuoted, LineComment, BlockComment };
  State state = State::Code;
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    const char next = i + 1 < out.size() ? out[i + 1] : '\0';
    switch (state) {
      case State::Code:
        if (c == '\'')
          state = State::Literal;
        else if (c == '[')
          state = State::Bracketed;
        else if (c == '"')
          state = State::DoubleQuoted;
        else if (c == '-' && next == '-')
          state = State::LineComment;
        else if (c == '/' && next == '*')
          state = State::BlockComment, ++i;
        else if (c >= 'A' && c <= 'Z' && !(c == 'N' && next == '\''))
          out[i] = static_cast<char>(c - 'A' + 'a');
        continue;
      case State::Literal:
        if (c == '\'' && next == '\'')
          ++i;
        else if (c == '\'')
          state = State::Code;
        continue;
      case State::Bracketed:
        if (c == ']' && next == ']')
          ++i;
        else if (c == ']')
          state = State::Code;
        break;
      case State::DoubleQuoted:
        if (c == '"' && next == '"')
          ++i;
        else if (c == '"')
          state = State::Code;
        break;
      case State::LineComment:
        if (c == '\n') state = State::Code;
        break;
      case State::BlockComment:
        if (c == '*' && next == '/') state = State::Code, ++i;
        break;
    }
    if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string view_file_text_of_lower(const std::string& lower) {
  const std::size_t create = lower.find("create");
  const std::size_t view = lower.find(" view ", create == std::string::npos ? 0 : create);
  // Without " view " (CREATE VIEW and a line break, say) the definition is kept whole: it
  // still runs as it is.
  if (view == std::string::npos) return lower + "\n";
  return "create" + lower.substr(view) + "\n";
}

// One file of statements under dir of the current directory; none for no statements. A
// statement holding a separator line of its own would be cut apart on the way back: refused.
bool write_statements_file(ScriptContext& context, std::string_view dir, std::string_view table,
                           std::string_view suffix, const std::vector<std::string>& statements) {
  if (statements.empty()) return true;
  for (const std::string& s : statements)
    if (split_statements(s).size() != 1) {
      context.messenger.report("E::[%.*s]: a statement holds a line \"go\" and is not backed up: %s",
                               static_cast<int>(table.size()), table.data(), s.c_str());
      context.failures.object_failed("A statement of [" + std::string(table) + "] holds a line \"go\"");
      return false;
    }
  if (!prepare_one_level(context.messenger, dir, context.current_directory)) {
    file_refused(context, context.current_directory / dir);
    return false;
  }
  TextFileWriter writer;
  fs::path file;
  bool ok = open_layout_file(context, writer, table, suffix, file);
  if (ok) {
    writer.write(statements_file_text(statements));
    ok = finish_file(context, writer, file);
  }
  prepare_one_level(context.messenger, "..", context.current_directory);
  return ok;
}

// Keys, indexes, checks, the next identity value and foreign keys, as the catalog has them now.
bool backup_table_definition(ScriptContext& context, std::string_view table) {
  const BackupKeys d = read_backup_keys(*context.target, table);
  const int length = static_cast<int>(table.size());
  if (!d.error.empty()) {
    context.messenger.report("E::Keys and indexes of [%.*s] not obtainable: %s", length, table.data(), d.error.c_str());
    context.failures.object_failed(d.error);
    return false;
  }
  for (const std::string& note : d.notes) context.messenger.report("T::[%.*s]: %s", length, table.data(), note.c_str());
  for (const std::string& lost : d.not_kept) {
    context.messenger.report("E::Not backed up: %s", lost.c_str());
    context.failures.object_failed("Not backed up: " + lost);
  }
  const bool keys = write_statements_file(context, kKeysDirectory, table, ".keys", d.keys);
  const bool foreign = write_statements_file(context, kForeignKeysDirectory, table, ".fk", d.foreign_keys);
  if (keys) {
    BackupCounts& n = context.written;
    n.primary_keys += d.primary_keys;
    n.unique_constraints += d.unique_constraints;
    n.indexes += d.indexes;
    n.checks += d.checks;
    n.identities += d.identities;
  }
  if (foreign) context.written.foreign_keys += d.foreign_key_count;
  return keys && foreign && d.not_kept.empty();
}

}  // namespace

std::string view_file_text(std::string_view definition) {
  return view_file_text_of_lower(lower_outside_literals(definition));
}

int backup_tables(ScriptContext& context, std::string_view database) {
  context.messenger.report("Backup Tables of database [%.*s]", static_cast<int>(database.size()), database.data());
  if (!go_to_database_directory(context, database)) return -1;
  Listing<TableEntry> tables = connected(context.target) ? context.target->tables("TABLE")
                                                         : Listing<TableEntry>{false, {}, std::string(kNoConnection)};
  if (!tables.ok) {
    context.prompt.message_box("Open tables Error: " + tables.error);
    context.failures.object_failed(tables.error);
    return -1;
  }
  context.written = {};
  for (const TableEntry& table : tables.rows) {
    if (table.type == "VIEW") continue;
    backup_table(context, database, table.name);
    if (context.stopping()) {
      context.messenger.report("Tables Backup Terminaled!");
      break;
    }
  }
  const BackupCounts& n = context.written;
  context.messenger.report(
      "Backed up %d tables: %d primary keys, %d unique constraints, %d indexes, %d check constraints, %d identity "
      "values, %d foreign keys",
      n.tables, n.primary_keys, n.unique_constraints, n.indexes, n.checks, n.identities, n.foreign_keys);
  return 0;
}

int backup_views(ScriptContext& context, std::string_view database) {
  context.messenger.report("Backup Views of database [%.*s]", static_cast<int>(database.size()), database.data());
  if (!go_to_database_directory(context, database)) return -1;
  Listing<TableEntry> views = connected(context.target) ? context.target->tables("VIEW")
                                                        : Listing<TableEntry>{false, {}, std::string(kNoConnection)};
  if (!views.ok) {
    context.messenger.report("Open views Error: %s", views.error.c_str());
    context.failures.object_failed(views.error);
    return -1;
  }
  int counted = 0, written = 0;
  for (const TableEntry& view : views.rows) {
    ++counted;
    if (view.user_view() && backup_view(context, database, view.name) == 1) ++written;
    if (context.stopping()) {
      context.messenger.report("Views Backup Terminaled!");
      break;
    }
  }
  if (counted == 0)
    context.messenger.report("No View in database [%.*s]", static_cast<int>(database.size()), database.data());
  else
    context.messenger.report("Backed up %d views", written);
  context.written.views = written;
  return 0;
}

int backup_table(ScriptContext& context, std::string_view database, std::string_view table) {
  (void)database;
  Messenger& messenger = context.messenger;
  ScriptObjectTrack track(context, ScriptObject::Kind::Table, table);
  if (!prepare_one_level(messenger, kTablesDirectory, context.current_directory)) {
    file_refused(context, context.current_directory / kTablesDirectory);
    return -2;
  }
  TextFileWriter writer;
  fs::path file;
  if (!open_layout_file(context, writer, table, ".tbl", file)) {
    prepare_one_level(messenger, "..", context.current_directory);
    return -2;
  }
  int result = 1;
  QueryResult script = mssql::create_table_script(messenger, context.target, table);
  // A script without column lines (the name was not found) would restore nothing.
  if (script.ok && script.text == "create table " + mssql::bracketed(table) + "(\n)\n")
    script = {false, "the table has no columns"};
  if (!script.ok) {
    definition_failed(context, "Create script of table", table, script.text, writer, file);
    result = -2;
  } else {
    writer.write(script.text);
    if (!finish_file(context, writer, file)) result = -2;
  }
  prepare_one_level(messenger, "..", context.current_directory);
  // The rows are backed up even when the definition was not: they are what cannot be rebuilt.
  if (!prepare_one_level(messenger, kDataDirectory, context.current_directory)) {
    file_refused(context, context.current_directory / kDataDirectory);
    return -2;
  }
  std::int64_t written = 0;
  if (!data_script(context, table, &written)) result = -2;
  track.add_rows(written);
  prepare_one_level(messenger, "..", context.current_directory);
  if (result == 1) ++context.written.tables;
  if (connected(context.target) && !backup_table_definition(context, table)) result = -2;
  return result;
}

// Without an answer from the catalog the lines go without a column list, as they always did.
DataColumns data_columns(ScriptContext& context, std::string_view table) {
  ReaderOutcome r = context.target->open_reader(data_columns_query(table));
  if (!r.reader) return {};
  std::vector<std::string> kept;
  bool named = false;
  while (r.reader->next()) {
    if (r.reader->column_count() < 3 || r.reader->is_null(0)) return {};
    const std::string type = r.reader->is_null(2) ? std::string() : std::string(r.reader->value(2));
    const bool identity = !r.reader->is_null(1) && r.reader->value(1) == "1";
    const bool rowversion = type == "timestamp" || type == "rowversion";
    // A computed column (a source's generated one) takes no value either.
    const bool computed = r.reader->column_count() > 3 && !r.reader->is_null(3) && r.reader->value(3) == "1";
    named = named || identity || rowversion || computed;
    if (!rowversion && !computed) kept.push_back(mssql::bracketed(r.reader->value(0)));
  }
  if (!r.reader->error().empty() || !named || kept.empty()) return {};
  DataColumns out;
  out.select_list.clear();
  for (const std::string& c : kept) {
    if (!out.select_list.empty()) out.select_list += ',';
    out.select_list += c;
  }
  out.insert_list = "(" + out.select_list + ")";
  return out;
}

std::string data_columns_query(std::string_view table) {
  return "select COLUMN_NAME, COLUMNPROPERTY(object_id(" + mssql::object_literal(table) +
         "), COLUMN_NAME, 'IsIdentity'), DATA_TYPE, COLUMNPROPERTY(object_id(" + mssql::object_literal(table) +
         "), COLUMN_NAME, 'IsComputed') from INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = " + mssql::literal(table) +
         " and TABLE_SCHEMA = schema_name() order by ORDINAL_POSITION";
}

bool data_script(ScriptContext& context, std::string_view table, std::int64_t* written) {
  Messenger& messenger = context.messenger;
  if (!connected(context.target)) {
    messenger.output_only(system_error_text(kNoConnection));
    context.failures.object_failed(std::string(kNoConnection));
    return false;
  }
  const DataColumns columns = data_columns(context, table);
  ReaderOutcome rows =
      context.target->open_reader("select " + columns.select_list + " from " + mssql::bracketed(table));
  switch (rows.status) {
    case ReaderOutcome::Status::ExecFailed:
    case ReaderOutcome::Status::ColumnsFailed:
      // Not written is not backed up: say so, the user relies on the backup.
      messenger.report("E::Data backup of [%.*s] failed: %s", static_cast<int>(table.size()), table.data(),
                       rows.error.c_str());
      context.failures.object_failed(rows.error);
      return false;
    case ReaderOutcome::Status::NoRowset:
      messenger.output_only(kResultSuccess);
      context.failures.object_failed(std::string(kResultSuccess));
      return false;
    case ReaderOutcome::Status::Rows:
      break;
  }
  TextFileWriter writer;
  fs::path file;
  if (!open_layout_file(context, writer, table, ".data", file)) return false;
  RowReader& reader = *rows.reader;
  int count = 0;
  while (reader.next()) {
    writer.write(data_line(table, columns.insert_list, reader) + "\n");
    ++count;
    if (context.stopping()) {
      messenger.report("Data Backup Terminaled!");
      break;
    }
  }
  bool complete = true;
  if (!reader.error().empty()) {
    messenger.report("E::Data backup of [%.*s] stopped after %d rows: %s", static_cast<int>(table.size()), table.data(),
                     count, reader.error().c_str());
    context.failures.rows_failed(1, reader.error());
    complete = false;
  }
  messenger.output_only(
      strprintf("[%.*s]%8d records backuped!!!", static_cast<int>(table.size()), table.data(), count));
  const bool finished = finish_file(context, writer, file);
  if (written && finished) *written = count;
  return finished && complete;
}

int backup_view(ScriptContext& context, std::string_view database, std::string_view view) {
  Messenger& messenger = context.messenger;
  ScriptObjectTrack track(context, ScriptObject::Kind::View, view);
  if (!prepare_one_level(messenger, kViewsDirectory, context.current_directory)) {
    file_refused(context, context.current_directory / kViewsDirectory);
    return -2;
  }
  TextFileWriter writer;
  fs::path file;
  if (!open_layout_file(context, writer, view, ".vw", file)) {
    prepare_one_level(messenger, "..", context.current_directory);
    return -2;
  }
  messenger.report("Bakcup View [%.*s].[%.*s]", static_cast<int>(database.size()), database.data(),
                   static_cast<int>(view.size()), view.data());
  int result = 1;
  QueryResult definition = mssql::view_definition_text(messenger, context.target, view);
  if (definition.ok && trimmed_is_empty(definition.text)) definition = {false, "the view has no definition text"};
  if (!definition.ok) {
    definition_failed(context, "Definition of view", view, definition.text, writer, file);
    result = -2;
  } else {
    const std::string lower = lower_outside_literals(definition.text);
    if (lower.find("create view") != std::string::npos) messenger.report_text(kResultSuccess);
    writer.write(view_file_text_of_lower(lower));
    if (!finish_file(context, writer, file)) result = -2;
  }
  prepare_one_level(messenger, "..", context.current_directory);
  return result;
}

std::string routines_backup_query() {
  return "select o.name, o.type, m.definition from sys.sql_modules m join sys.objects o on o.object_id = "
         "m.object_id where o.type in ('FN','IF','TF','P','TR') and o.schema_id = schema_id() and "
         "o.is_ms_shipped = 0 order by case when o.type = 'P' then 1 when o.type = 'TR' then 2 else 0 end, "
         "o.create_date, o.object_id";
}

int backup_routines(ScriptContext& context, std::string_view database) {
  Messenger& messenger = context.messenger;
  messenger.report("Backup Routines of database [%.*s]", static_cast<int>(database.size()), database.data());
  if (!go_to_database_directory(context, database)) return -1;
  if (!connected(context.target)) {
    messenger.report("Open routines Error: %s", std::string(kNoConnection).c_str());
    context.failures.object_failed(std::string(kNoConnection));
    return -1;
  }
  struct Routine {
    std::string name, type, definition;
    bool has_definition = false;
  };
  std::vector<Routine> routines;
  {
    ReaderOutcome r = context.target->open_reader(routines_backup_query());
    if (!r.reader) {
      messenger.report("Open routines Error: %s", r.error.c_str());
      context.failures.object_failed(r.error);
      return -1;
    }
    while (r.reader->next()) {
      if (r.reader->column_count() < 3 || r.reader->is_null(0)) continue;
      Routine routine{std::string(r.reader->value(0)), r.reader->is_null(1) ? "" : std::string(r.reader->value(1)),
                      r.reader->is_null(2) ? "" : std::string(r.reader->value(2)), !r.reader->is_null(2)};
      while (!routine.type.empty() && routine.type.back() == ' ') routine.type.pop_back();
      routines.push_back(std::move(routine));
    }
    if (!r.reader->error().empty()) {
      messenger.report("Open routines Error: %s", r.reader->error().c_str());
      context.failures.object_failed(r.reader->error());
      return -1;
    }
  }
  if (routines.empty()) {
    messenger.report("No Routine in database [%.*s]", static_cast<int>(database.size()), database.data());
    return 0;
  }
  if (!prepare_one_level(messenger, kRoutinesDirectory, context.current_directory)) {
    file_refused(context, context.current_directory / kRoutinesDirectory);
    return -1;
  }
  int number = 0;
  BackupCounts& n = context.written;
  n.functions = n.procedures = n.triggers = 0;
  for (const Routine& routine : routines) {
    ++number;
    ScriptObjectTrack track(context, ScriptObject::Kind::Routine, routine.name);
    const char* suffix = routine.type == "P" ? ".prc" : routine.type == "TR" ? ".trg" : ".fn";
    // The number keeps the creation order when the import reads the files by name.
    const std::string stored = strprintf("%04d_", number) + routine.name;
    TextFileWriter writer;
    fs::path file;
    if (!open_layout_file(context, writer, stored, suffix, file)) continue;
    messenger.report("Backup Routine [%.*s].[%s]", static_cast<int>(database.size()), database.data(),
                     routine.name.c_str());
    // An encrypted module has no definition to keep: it cannot be restored from this backup.
    if (!routine.has_definition || trimmed_is_empty(routine.definition)) {
      definition_failed(context, "Definition of routine", routine.name, "the routine has no definition text", writer,
                        file);
      continue;
    }
    writer.write(routine.definition);
    if (routine.definition.back() != '\n') writer.write("\n");
    if (finish_file(context, writer, file))
      ++(routine.type == "P" ? n.procedures : routine.type == "TR" ? n.triggers : n.functions);
    if (context.stopping()) {
      messenger.report("Routines Backup Terminaled!");
      break;
    }
  }
  prepare_one_level(messenger, "..", context.current_directory);
  messenger.report("Backed up %d functions, %d procedures, %d triggers", n.functions, n.procedures, n.triggers);
  return 0;
}

}  // namespace tabulon
