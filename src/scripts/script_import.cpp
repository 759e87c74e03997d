#include "scripts/script_import.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "data/connection.h"
#include "data/regex_facility.h"
#include "data/statements.h"
#include "dialects/mssql_dialect.h"
#include "scripts/backup_directories.h"
#include "scripts/data_line.h"
#include "scripts/text_file.h"
#include "task/messages.h"

namespace tabulon {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoConnection = "No Connection!";

int length(std::string_view text) { return static_cast<int>(text.size()); }

// Without reporting, as the import wants, but keeping the provider's text for the failure record.
ExecOutcome run_quietly(ScriptContext& context, std::string_view statement) {
  if (!connected(context.target)) {
    execute_statement(context.messenger, context.target, statement, 0);
    return {false, false, std::string(kNoConnection)};
  }
  return context.target->run(statement);
}

// The files of one kind in a directory, by name: the same order on every machine.
std::vector<fs::path> files_ending(ScriptContext& context, const fs::path& dir, std::string_view suffix) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() >= suffix.size() && std::string_view(name).ends_with(suffix) && it->is_regular_file(ec))
      files.push_back(it->path());
  }
  if (ec) {
    context.messenger.report("E::Can not read directory [%s]: %s", dir.string().c_str(), ec.message().c_str());
    context.failures.object_failed("Can not read directory [" + dir.string() + "]");
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Earlier versions stored a query's failure text in place of a definition; such a text is
// never run on the target.
bool is_failure_text(std::string_view text) {
  const std::string_view t = trimmed(text);
  return t == kResultSuccess || t == kNoConnection || t.find(" failed with error code:[0x") != std::string_view::npos;
}

// A directory the user named that is not there: the run has nothing to do, which is a failure.
bool directory_exists(ScriptContext& context, const fs::path& dir, std::string_view shown) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  context.messenger.report("E::Import directory [%.*s] does not exist!", length(shown), shown.data());
  context.failures.object_failed("Import directory [" + std::string(shown) + "] does not exist");
  return false;
}

// require_files: a directory chosen for this import alone must hold such files; one that a
// database import found in a backup may be empty.
int import_scripts(ScriptContext& context, std::string_view directory, std::string_view database, const char* what,
                   std::string_view suffix, const char* imported, bool require_files) {
  context.messenger.report(what, length(database), database.data());
  context.messenger.report("Import from Path [%.*s]", length(directory), directory.data());
  const fs::path dir = resolve_path(directory, context.current_directory);
  if (!directory_exists(context, dir, directory)) return -1;
  context.current_directory = dir;
  const std::vector<fs::path> files = files_ending(context, dir, suffix);
  if (files.empty() && require_files) {
    context.messenger.report("E::No *%.*s file in [%.*s]!", length(suffix), suffix.data(), length(directory),
                             directory.data());
    context.failures.object_failed("No *" + std::string(suffix) + " file in [" + std::string(directory) + "]");
    return -1;
  }
  int count = 0;
  for (const fs::path& file : files)
    if (import_script_file(context, database, file.string())) ++count;
  context.messenger.report(imported, count);
  return 0;
}

int import_table_scripts(ScriptContext& context, std::string_view directory, std::string_view database,
                         bool require_files) {
  return import_scripts(context, directory, database, "Import Tables of database [%.*s]", ".tbl", "%d Tables Imported!",
                        require_files);
}

int import_view_scripts(ScriptContext& context, std::string_view directory, std::string_view database,
                        bool require_files) {
  return import_scripts(context, directory, database, "Import Views of database [%.*s]", ".vw", "%d Views Imported!",
                        require_files);
}

// The columns of a table that has an identity column, as a column list "([a],[b])"; empty when
// it has none (or the server cannot say: the lines then go as they are).
std::string identity_column_list(ScriptContext& context, std::string_view table) {
  if (!connected(context.target)) return {};
  ReaderOutcome r = context.target->open_reader(column_lookup_query(table));
  if (!r.reader) return {};
  std::string list;
  bool identity = false;
  while (r.reader->next()) {
    if (r.reader->column_count() < 2 || r.reader->is_null(0)) return {};
    list += (list.empty() ? "(" : ",") + mssql::bracketed(r.reader->value(0));
    identity = identity || (!r.reader->is_null(1) && r.reader->value(1) == "1");
  }
  if (!identity || !r.reader->error().empty()) return {};
  return list + ")";
}

// A line that passed the check, with the column list after its table name (unless it has
// one): stored identity values are taken only from an insert that names its columns. Backups
// of earlier versions name none.
std::string with_column_list(const std::string& line, std::string_view table, const std::string& columns) {
  std::size_t at = line.find("insert");
  if (at == std::string::npos) return line;
  at += std::string_view("insert").size() + 1 + std::string_view("into").size() + 1;
  const std::string bracketed = mssql::bracketed(table);
  const bool is_bracketed = line.compare(at, bracketed.size(), bracketed) == 0 && at + bracketed.size() < line.size() &&
                            std::isspace(static_cast<unsigned char>(line[at + bracketed.size()]));
  at += is_bracketed ? bracketed.size() : table.size();
  // Lines of this export's tables with identity columns name their columns already.
  if (at + 1 < line.size() && std::isspace(static_cast<unsigned char>(line[at])) && line[at + 1] == '(') return line;
  return line.substr(0, at) + " " + columns + line.substr(at);
}

}  // namespace

std::string column_lookup_query(std::string_view table) {
  return "select COLUMN_NAME, COLUMNPROPERTY(object_id(" + mssql::object_literal(table) +
         "), COLUMN_NAME, 'IsIdentity') from INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = " + mssql::literal(table) +
         " and TABLE_SCHEMA = schema_name() order by ORDINAL_POSITION";
}

int import_database(ScriptContext& context, std::string_view database, std::string_view directory) {
  Messenger& messenger = context.messenger;
  messenger.report("Import Database [%.*s]", length(database), database.data());
  messenger.report("Import from Path [%.*s]", length(directory), directory.data());
  const fs::path base = resolve_path(directory, context.current_directory);
  if (!directory_exists(context, base, directory)) return -1;
  context.current_directory = base;
  const std::string shown(directory);
  std::error_code ec;
  const bool tables = fs::is_directory(base / kTablesDirectory, ec);
  const bool views = fs::is_directory(base / kViewsDirectory, ec);
  const bool data = fs::is_directory(base / kDataDirectory, ec);
  const bool routines = fs::is_directory(base / kRoutinesDirectory, ec);
  if (!tables && !views && !data && !routines) {
    messenger.report("E::[%s] holds no backup: no TABLES, VIEWS or DATA directory!", shown.c_str());
    context.failures.object_failed("[" + shown + "] holds no backup");
    return -1;
  }
  if (tables) {
    messenger.report("Importing Tables from [%s]!", (shown + "./TABLES").c_str());
    import_table_scripts(context, (base / kTablesDirectory).string(), database, false);
  }
  if (views) {
    messenger.report("Importing Views from [%s]!", (shown + "./VIEWS").c_str());
    import_view_scripts(context, (base / kViewsDirectory).string(), database, false);
  }
  if (data) {
    messenger.report("Importing Datas from [%s]!", (shown + "./DATA").c_str());
    import_data(context, database, (base / kDataDirectory).string());
  }
  // Last, so that no trigger fires while the rows go in.
  if (routines) {
    messenger.report("Importing Routines from [%s]!", (shown + "./ROUTINES").c_str());
    import_routines(context, database, (base / kRoutinesDirectory).string());
  }
  return 0;
}

int import_tables(ScriptContext& context, std::string_view directory, std::string_view database) {
  return import_table_scripts(context, directory, database, true);
}

int import_views(ScriptContext& context, std::string_view directory, std::string_view database) {
  return import_view_scripts(context, directory, database, true);
}

int import_data(ScriptContext& context, std::string_view database, std::string_view directory) {
  context.messenger.report("Import Datas of database [%.*s]", length(database), database.data());
  context.messenger.report("Import from Path [%.*s]", length(directory), directory.data());
  const fs::path dir = resolve_path(directory, context.current_directory);
  if (!directory_exists(context, dir, directory)) return -1;
  context.current_directory = dir;
  int count = 0;
  for (const fs::path& file : files_ending(context, dir, ".data")) {
    const std::string table = RegexFacility::replace(file.filename().string(), "\\.data$", "");
    if (import_data_file(context, database, table, file.string())) ++count;
  }
  context.messenger.report("Data of %d Tables Imported!", count);
  return 0;
}

int import_routines(ScriptContext& context, std::string_view database, std::string_view directory) {
  Messenger& messenger = context.messenger;
  messenger.report("Import Routines of database [%.*s]", length(database), database.data());
  messenger.report("Import from Path [%.*s]", length(directory), directory.data());
  const fs::path dir = resolve_path(directory, context.current_directory);
  if (!directory_exists(context, dir, directory)) return -1;
  context.current_directory = dir;
  std::vector<fs::path> files;
  for (const char* suffix : {".fn", ".prc", ".trg"}) {
    std::vector<fs::path> some = files_ending(context, dir, suffix);
    files.insert(files.end(), some.begin(), some.end());
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  int count = 0;
  for (const fs::path& file : files) {
    std::string name = file.stem().string();
    if (const auto cut = name.find('_');
        cut != std::string::npos && cut > 0 && name.find_first_not_of("0123456789") == cut)
      name.erase(0, cut + 1);
    ScriptObjectTrack track(context, ScriptObject::Kind::Routine, name);
    const std::string shown = file.string();
    const std::optional<std::string> text = read_text_file(file);
    if (!text) {
      messenger.report("E::Can not open Routine script file [%s].", shown.c_str());
      context.failures.object_failed("Can not open [" + shown + "]");
      continue;
    }
    messenger.report("SQL: [%.*s].[%s] Importing..... ", length(database), database.data(), shown.c_str());
    if (trimmed(*text).empty()) {
      messenger.report("E::Routine [%s] not created: [%s] is empty.", name.c_str(), shown.c_str());
      context.failures.object_failed("Empty routine file [" + shown + "]");
      continue;
    }
    const ExecOutcome outcome = run_quietly(context, *text);
    if (!outcome.ok) {
      messenger.report("E::Routine [%s] not created: %s", name.c_str(), outcome.error.c_str());
      context.failures.object_failed(outcome.error);
      continue;
    }
    messenger.report("Import SQL [%s] SUCCESSFULLY!!!", shown.c_str());
    ++count;
  }
  messenger.report("%d Routines Imported!", count);
  return 0;
}

bool import_script_file(ScriptContext& context, std::string_view database, std::string_view file) {
  Messenger& messenger = context.messenger;
  const fs::path named(file);
  ScriptObjectTrack track(context, named.extension() == ".vw" ? ScriptObject::Kind::View : ScriptObject::Kind::Table,
                          named.stem().string());
  const std::optional<std::string> text = read_text_file(resolve_path(file, context.current_directory));
  if (!text) {
    messenger.report("Can not open View script file [%.*s].", length(file), file.data());
    context.failures.object_failed("Can not open [" + std::string(file) + "]");
    return false;
  }
  messenger.report("SQL: [%.*s].[%.*s] Importing..... ", length(database), database.data(), length(file), file.data());
  if (text->empty()) {
    messenger.report("Empty SQL file [%.*s].", length(file), file.data());
    return true;
  }
  if (is_failure_text(*text)) {
    messenger.report("E::[%.*s] holds an error text, not a statement: not executed.", length(file), file.data());
    messenger.report("Import SQL [%.*s] failure!!!", length(file), file.data());
    context.failures.object_failed(*text);
    return false;
  }
  const ExecOutcome outcome = run_quietly(context, *text);
  if (!outcome.ok) {
    messenger.report("Import SQL [%.*s] failure!!!", length(file), file.data());
    context.failures.object_failed(outcome.error);
    return false;
  }
  messenger.report("Import SQL [%.*s] SUCCESSFULLY!!!", length(file), file.data());
  return true;
}

bool import_data_file(ScriptContext& context, std::string_view database, std::string_view table,
                      std::string_view file) {
  Messenger& messenger = context.messenger;
  ScriptObjectTrack track(context, ScriptObject::Kind::Data, table);
  TextLineReader reader;
  if (!reader.open(resolve_path(file, context.current_directory))) {
    messenger.report("Can not open Data script file [%.*s].", length(file), file.data());
    context.failures.object_failed("Can not open [" + std::string(file) + "]");
    return false;
  }
  messenger.report("DATA: [%.*s].[%.*s] Importing..... ", length(database), database.data(), length(table),
                   table.data());
  // A table with an identity column takes the stored values only under IDENTITY_INSERT and
  // from inserts that name their columns. Asked only once a line is refused, so a table
  // without one costs nothing.
  std::string columns;
  bool asked = false;
  const std::string identity_insert = "set identity_insert " + mssql::bracketed(table);
  auto execute = [&](const std::string& data_line) {
    if (!columns.empty()) return run_quietly(context, with_column_list(data_line, table, columns));
    ExecOutcome outcome = run_quietly(context, data_line);
    if (outcome.ok || asked) return outcome;
    asked = true;
    columns = identity_column_list(context, table);
    if (columns.empty()) return outcome;
    if (const ExecOutcome on = run_quietly(context, identity_insert + " on"); !on.ok) {
      messenger.report("E::[%.*s] takes no stored identity values: %s", length(table), table.data(), on.error.c_str());
      columns.clear();
      return outcome;
    }
    return run_quietly(context, with_column_list(data_line, table, columns));
  };
  std::string line;
  int number = 0, valid = 0, imported = 0;
  std::string first_error;
  while (reader.next(line)) {
    ++number;
    if (line.size() <= 9) continue;
    if (const std::string fault = data_line_fault(line, table); !fault.empty()) {
      messenger.report("Error Data Line [%d].", number);
      messenger.report("E::Data line [%d] of [%.*s] is not run: %s", number, length(file), file.data(), fault.c_str());
      context.failures.rows_failed(
          1, "Error Data Line [" + std::to_string(number) + "] of [" + std::string(file) + "]: " + fault);
      continue;
    }
    ++valid;
    const ExecOutcome outcome = execute(line);
    if (outcome.ok) {
      ++imported;
    } else if (first_error.empty()) {
      first_error = outcome.error;
    }
  }
  // One table of a session at a time takes identity values.
  if (!columns.empty()) run_quietly(context, identity_insert + " off");
  track.add_rows(imported);
  messenger.report("DATA: [%d]/[%d] Records Imported..... ", imported, valid);
  if (imported < valid) {
    messenger.report("E::[%.*s] %d rows not imported, the first because: %s", length(table), table.data(),
                     valid - imported, first_error.c_str());
    context.failures.rows_failed(valid - imported, first_error);
  }
  return true;
}

}  // namespace tabulon
