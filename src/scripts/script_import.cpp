#include "scripts/script_import.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "data/connection.h"
#include "data/regex_facility.h"
#include "data/statements.h"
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

int import_scripts(ScriptContext& context, std::string_view directory, std::string_view database, const char* what,
                   std::string_view suffix, const char* imported) {
  context.messenger.report(what, length(database), database.data());
  context.messenger.report("Import from Path [%.*s]", length(directory), directory.data());
  context.current_directory = resolve_path(directory, context.current_directory);
  int count = 0;
  for (const fs::path& file : files_ending(context, context.current_directory, suffix))
    if (import_script_file(context, database, file.string())) ++count;
  context.messenger.report(imported, count);
  return 0;
}

}  // namespace

int import_database(ScriptContext& context, std::string_view database, std::string_view directory) {
  Messenger& messenger = context.messenger;
  messenger.report("Import Database [%.*s]", length(database), database.data());
  messenger.report("Import from Path [%.*s]", length(directory), directory.data());
  const fs::path base = resolve_path(directory, context.current_directory);
  context.current_directory = base;
  const std::string shown(directory);
  std::error_code ec;
  if (fs::is_directory(base / kTablesDirectory, ec)) {
    messenger.report("Importing Tables from [%s]!", (shown + "./TABLES").c_str());
    import_tables(context, (base / kTablesDirectory).string(), database);
  }
  if (fs::is_directory(base / kViewsDirectory, ec)) {
    messenger.report("Importing Views from [%s]!", (shown + "./VIEWS").c_str());
    import_views(context, (base / kViewsDirectory).string(), database);
  }
  if (fs::is_directory(base / kDataDirectory, ec)) {
    messenger.report("Importing Datas from [%s]!", (shown + "./DATA").c_str());
    import_data(context, database, (base / kDataDirectory).string());
  }
  return 0;
}

int import_tables(ScriptContext& context, std::string_view directory, std::string_view database) {
  return import_scripts(context, directory, database, "Import Tables of database [%.*s]", ".tbl",
                        "%d Tables Imported!");
}

int import_views(ScriptContext& context, std::string_view directory, std::string_view database) {
  return import_scripts(context, directory, database, "Import Views of database [%.*s]", ".vw", "%d Views Imported!");
}

int import_data(ScriptContext& context, std::string_view database, std::string_view directory) {
  context.messenger.report("Import Datas of database [%.*s]", length(database), database.data());
  context.messenger.report("Import from Path [%.*s]", length(directory), directory.data());
  context.current_directory = resolve_path(directory, context.current_directory);
  int count = 0;
  for (const fs::path& file : files_ending(context, context.current_directory, ".data")) {
    const std::string table = RegexFacility::replace(file.filename().string(), "\\.data$", "");
    if (import_data_file(context, database, table, file.string())) ++count;
  }
  context.messenger.report("Data of %d Tables Imported!", count);
  return 0;
}

bool import_script_file(ScriptContext& context, std::string_view database, std::string_view file) {
  Messenger& messenger = context.messenger;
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
  TextLineReader reader;
  if (!reader.open(resolve_path(file, context.current_directory))) {
    messenger.report("Can not open Data script file [%.*s].", length(file), file.data());
    context.failures.object_failed("Can not open [" + std::string(file) + "]");
    return false;
  }
  messenger.report("DATA: [%.*s].[%.*s] Importing..... ", length(database), database.data(), length(table),
                   table.data());
  std::string line;
  int number = 0, valid = 0, imported = 0;
  std::string first_error;
  while (reader.next(line)) {
    ++number;
    if (line.size() <= 9) continue;
    if (!data_line_passes(line, table)) {
      messenger.report("Error Data Line [%d].", number);
      context.failures.rows_failed(1,
                                   "Error Data Line [" + std::to_string(number) + "] of [" + std::string(file) + "]");
      continue;
    }
    ++valid;
    const ExecOutcome outcome = run_quietly(context, line);
    if (outcome.ok) {
      ++imported;
    } else if (first_error.empty()) {
      first_error = outcome.error;
    }
  }
  messenger.report("DATA: [%d]/[%d] Records Imported..... ", imported, valid);
  if (imported < valid) {
    messenger.report("E::[%.*s] %d rows not imported, the first because: %s", length(table), table.data(),
                     valid - imported, first_error.c_str());
    context.failures.rows_failed(valid - imported, first_error);
  }
  return true;
}

}  // namespace tabulon
