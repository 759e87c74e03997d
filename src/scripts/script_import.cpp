#include "scripts/script_import.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>
#include <vector>

#include "data/connection.h"
#include "data/regex_facility.h"
#include "data/statements.h"
#include "dialects/mssql_dialect.h"
#include "scripts/backup_directories.h"
#include "scripts/data_line.h"
#include "scripts/restore_check.h"
#include "scripts/row_sessions.h"
#include "scripts/table_definition.h"
#include "scripts/text_file.h"
#include "task/messages.h"

namespace tabulon {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoConnection = "No Connection!";
// As the migration's statements: as many rows as one insert may carry, fewer for long ones.
constexpr std::size_t kRowsPerStatement = 1000;
constexpr std::size_t kBytesPerStatement = 4u << 20;

// The precision of "%.*s" must be an int, and a string_view need not end in a null, so each view
// is printed as this length with its data pointer.
int length(std::string_view text) { return static_cast<int>(text.size()); }

// A script file's text; one that cannot be read is said in the line `said` (a format of the path
// as shown) and counted as a failed object.
std::optional<std::string> script_text(ScriptContext& context, const fs::path& path, std::string_view shown,
                                       const char* said) {
  std::optional<std::string> text = read_text_file(path);
  if (!text) {
    context.messenger.report(said, length(shown), shown.data());
    context.failures.object_failed("Can not open [" + std::string(shown) + "]");
  }
  return text;
}

// Without reporting, as the import wants, but keeping the provider's text for the failure record.
ExecOutcome run_quietly(ScriptContext& context, std::string_view statement) {
  if (!connected(context.target)) {
    // The result is dropped here; the failed outcome below is what the caller records, so a lost
    // connection counts like a refused statement.
    execute_statement(context.messenger, context.target, statement, 0);
    return {false, false, std::string(kNoConnection)};
  }
  return context.target->run(statement);
}

// The files of one kind in a directory, by name: the same order on every machine.
std::vector<fs::path> files_ending(ScriptContext& context, const fs::path& dir, std::string_view suffix) {
  std::vector<fs::path> files;
  std::error_code ec;
  // The error_code overloads keep a directory that can't be read from throwing. An error ends the
  // loop, also one from is_regular_file, and the files found up to then are still returned after
  // the report.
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

// Gives a view into the argument, so it is valid only as long as that text. For " ok\n", first is
// 1 and last is 2, which gives the two characters "ok"; a blank text gives an empty view.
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
  // The first two texts must be the whole trimmed content, while the error code phrase counts
  // wherever it stands in the text.
  return t == kResultSuccess || t == kNoConnection || t.find(" failed with error code:[0x") != std::string_view::npos;
}

// A directory the user named that is not there: the run has nothing to do, which is a failure.
bool directory_exists(ScriptContext& context, const fs::path& dir, std::string_view shown) {
  std::error_code ec;
  // A path that can't be examined counts as not there, since the error only makes is_directory
  // return false.
  if (fs::is_directory(dir, ec)) return true;
  context.messenger.report("E::Import directory [%.*s] does not exist!", length(shown), shown.data());
  context.failures.object_failed("Import directory [" + std::string(shown) + "] does not exist");
  return false;
}

// require_files: a directory chosen for this import alone must hold such files; one that a
// database import found in a backup may be empty.
int import_scripts(ScriptContext& context, std::string_view directory, std::string_view database, const char* what,
                   std::string_view suffix, const char* imported, bool require_files) {
  // The parameters what and imported are format strings: what must take a length and a text,
  // imported one int.
  context.messenger.report(what, length(database), database.data());
  context.messenger.report("Import from Path [%.*s]", length(directory), directory.data());
  const fs::path dir = resolve_path(directory, context.current_directory);
  if (!directory_exists(context, dir, directory)) return -1;
  // Set only after the check, so a missing directory leaves the current one as it was. It is not
  // put back afterwards, and later relative paths start from here.
  context.current_directory = dir;
  const std::vector<fs::path> files = files_ending(context, dir, suffix);
  if (files.empty() && require_files) {
    context.messenger.report("E::No *%.*s file in [%.*s]!", length(suffix), suffix.data(), length(directory),
                             directory.data());
    context.failures.object_failed("No *" + std::string(suffix) + " file in [" + std::string(directory) + "]");
    return -1;
  }
  // Counts what import_script_file accepts, which includes empty files. A file that fails is left
  // out of the count and doesn't stop the ones after it.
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
    // Giving up on the whole list is deliberate: a list with a column left out would no longer
    // match the values of a line.
    if (r.reader->column_count() < 2 || r.reader->is_null(0)) return {};
    list += (list.empty() ? "(" : ",") + mssql::bracketed(r.reader->value(0));
    identity = identity || (!r.reader->is_null(1) && r.reader->value(1) == "1");
  }
  // The reader's error is looked at after the loop because next() also ends on a failure, and a
  // list cut short must not be used. Rows a with "1" and b with "0" give "([a],[b])"; no rows give
  // an empty text.
  if (!identity || !r.reader->error().empty()) return {};
  return list + ")";
}

// A line that passed the check, with the column list after its table name (unless it has
// one): stored identity values are taken only from an insert that names its columns. Backups
// of earlier versions name none.
std::string with_column_list(const std::string& line, std::string_view table, const std::string& columns) {
  std::size_t at = line.find("insert");
  if (at == std::string::npos) return line;
  // Counts on exactly one character after "insert" and one after "into". In "insert into [t]
  // values (1,2)" this gives 0+6+1+4+1 = 12, the start of the table name.
  at += std::string_view("insert").size() + 1 + std::string_view("into").size() + 1;
  const std::string bracketed = mssql::bracketed(table);
  // The bracketed form counts only when white space follows it; otherwise the name is taken as
  // written without brackets. In the example "[t]" moves the position to 15, and the result is
  // "insert into [t] ([a],[b]) values (1,2)".
  const bool is_bracketed = line.compare(at, bracketed.size(), bracketed) == 0 && at + bracketed.size() < line.size() &&
                            std::isspace(static_cast<unsigned char>(line[at + bracketed.size()]));
  at += is_bracketed ? bracketed.size() : table.size();
  // Lines of this export's tables with identity columns name their columns already.
  if (at + 1 < line.size() && std::isspace(static_cast<unsigned char>(line[at])) && line[at + 1] == '(') return line;
  return line.substr(0, at) + " " + columns + line.substr(at);
}

// The checked lines of one data file, sent as inserts of many rows each, as the migration sends
// its rows. A statement is atomic: one that fails leaves nothing behind, and its lines go again
// one by one, so every line that fails is counted on its own. On one session the lines go
// over the target in order; with several (and a file of more than one statement's rows) the
// statements go side by side over the task's sessions, counted in the order of the lines.
class DataLineBatches {
 public:
  DataLineBatches(ScriptContext& context, std::string_view table)
      : context_(context), table_(table), identity_insert_("set identity_insert " + mssql::bracketed(table)) {}

  void add(const std::string& line, const DataLineParts& parts) {
    if (parts.columns != columns_ && (!pending_.empty() || batch_)) flush();
    columns_.assign(parts.columns);
    // Once the sessions write, every line goes to them: the target is one of them.
    if (sessions_used_) {
      put_in_batch(parts.values);
      return;
    }
    pending_bytes_ += parts.values.size();
    pending_.push_back({line, static_cast<std::size_t>(parts.values.data() - line.data()), parts.values.size()});
    if (pending_.size() < kRowsPerStatement && pending_bytes_ < kBytesPerStatement) return;
    if (sessions()) {
      // The lines so far become the first batch of the sessions.
      std::vector<Pending> taken = std::exchange(pending_, {});
      pending_bytes_ = 0;
      for (const Pending& p : taken) put_in_batch(std::string_view(p.line).substr(p.values_at, p.values_size));
      return;
    }
    send_pending();
  }

  void finish() {
    flush();
    if (sessions_used_) {
      while (in_flight_ > 0) take(true);
      context_.row_sessions->end_table();
    }
    // One table of a session at a time takes identity values.
    if (identity_on_) run_quietly(context_, identity_insert_ + " off");
  }

  std::int64_t imported() const { return imported_; }
  const std::string& first_error() const { return first_error_; }

 private:
  struct Pending {
    std::string line;
    std::size_t values_at = 0, values_size = 0;
    std::string_view values() const { return std::string_view(line).substr(values_at, values_size); }
  };

  void flush() {
    if (batch_) submit();
    if (!pending_.empty()) send_pending();
  }

  // The head of this run of lines' statements: their own column list, or the table's when
  // stored identity values go in (earlier versions' lines name none).
  std::string head() const {
    std::string h = "insert into " + mssql::bracketed(table_);
    if (!columns_.empty())
      h += " " + columns_;
    else if (!identity_columns_.empty())
      h += " " + identity_columns_;
    return h + " values (";
  }

  // A table with an identity column takes the stored values only under IDENTITY_INSERT and from
  // inserts that name their columns. On one session this is asked only once a statement is
  // refused, so a table without one costs nothing.
  bool ask_identity() {
    if (asked_) return false;
    asked_ = true;
    identity_columns_ = identity_column_list(context_, table_);
    if (identity_columns_.empty()) return false;
    if (sessions_used_) return true;
    if (const ExecOutcome on = run_quietly(context_, identity_insert_ + " on"); !on.ok) {
      context_.messenger.report("E::[%.*s] takes no stored identity values: %s", length(table_), table_.data(),
                                on.error.c_str());
      identity_columns_.clear();
      return false;
    }
    identity_on_ = true;
    return true;
  }

  void count(bool inserted, const std::string& error) {
    if (inserted)
      ++imported_;
    else if (first_error_.empty())
      first_error_ = error.empty() ? std::string("Unknown Error!") : error, first_failed_ = 0;
  }

  ExecOutcome run_line(const Pending& p) {
    if (!identity_columns_.empty() && columns_.empty())
      return run_quietly(context_, with_column_list(p.line, table_, identity_columns_));
    ExecOutcome outcome = run_quietly(context_, p.line);
    if (outcome.ok || !ask_identity()) return outcome;
    return run_quietly(context_, with_column_list(p.line, table_, identity_columns_));
  }

  void send_pending() {
    if (pending_.size() > 1) {
      auto statement = [&] {
        std::string s = head();
        for (std::size_t i = 0; i < pending_.size(); ++i) (s += i ? "),(" : "") += pending_[i].values();
        return s + ")\n";
      };
      ExecOutcome outcome = run_quietly(context_, statement());
      if (!outcome.ok && columns_.empty() && ask_identity()) outcome = run_quietly(context_, statement());
      if (outcome.ok) {
        imported_ += static_cast<std::int64_t>(pending_.size());
        pending_.clear();
        pending_bytes_ = 0;
        return;
      }
    }
    for (const Pending& p : pending_) {
      const ExecOutcome outcome = run_line(p);
      count(outcome.ok, outcome.error);
    }
    pending_.clear();
    pending_bytes_ = 0;
  }

  // The task's sessions, opened for the first file that fills a statement; none when the
  // target opens no others or one session is asked for.
  bool sessions() {
    if (sessions_used_) return true;
    if (!context_.row_sessions_asked) {
      context_.row_sessions_asked = true;
      if (context_.open_row_sessions && connected(context_.target))
        context_.row_sessions = context_.open_row_sessions();
    }
    if (!context_.row_sessions || context_.row_sessions->live() <= 1) return false;
    sessions_used_ = true;
    asked_ = false;
    ask_identity();
    return true;
  }

  void put_in_batch(std::string_view values) {
    if (!batch_) {
      batch_ = std::make_unique<RowStatement>();
      batch_->head = head();
      if (!identity_columns_.empty()) batch_->identity_table = mssql::bracketed(table_);
    }
    batch_->rows.emplace_back(values);
    batch_->bytes += values.size();
    if (batch_->rows.size() >= kRowsPerStatement || batch_->bytes >= kBytesPerStatement) submit();
  }

  void submit() {
    batch_->sequence = next_sequence_++;
    ++in_flight_;
    context_.row_sessions->submit(std::move(batch_));
    // Two statements a session at most wait: the lines read ahead stay few.
    while (in_flight_ > 2 * std::max(1, context_.row_sessions->live())) take(true);
  }

  void take(bool wait) {
    for (auto& b : context_.row_sessions->take_finished(wait)) {
      --in_flight_;
      for (std::size_t r = 0; r < b->inserted.size(); ++r) {
        if (b->inserted[r]) {
          ++imported_;
          continue;
        }
        // A row whose session broke off on it may or may not be in: never sent twice, counted
        // as not imported.
        const std::string& why = b->failures[r].empty() ? b->lost : b->failures[r];
        const std::uint64_t place = b->sequence * kRowsPerStatement + r;
        if (place < first_failed_) {
          first_failed_ = place;
          first_error_ = why.empty() ? std::string("Unknown Error!") : why;
        }
      }
    }
  }

  ScriptContext& context_;
  std::string_view table_;
  const std::string identity_insert_;
  std::string columns_;           // the column list of the lines in hand
  std::string identity_columns_;  // the table's, when it has an identity column
  bool asked_ = false, identity_on_ = false, sessions_used_ = false;
  std::vector<Pending> pending_;
  std::size_t pending_bytes_ = 0;
  std::unique_ptr<RowStatement> batch_;
  std::uint64_t next_sequence_ = 0, first_failed_ = UINT64_MAX;
  int in_flight_ = 0;
  std::int64_t imported_ = 0;
  std::string first_error_;
};

// Runs each statement of every file of a KEYS or FOREIGN_KEYS directory; a refused one is
// named with its file and place and counted, the others still go.
void import_statement_files(ScriptContext& context, std::string_view database, const fs::path& dir,
                            std::string_view suffix, const char* what) {
  Messenger& messenger = context.messenger;
  int statements = 0, refused = 0;
  // Filters, checks and defaults keep their literals as written: a date in them reads as year,
  // month, day whatever the login's DATEFORMAT.
  run_quietly(context, "set dateformat ymd");
  for (const fs::path& file : files_ending(context, dir, suffix)) {
    const std::string shown = file.string();
    ScriptObjectTrack track(context, ScriptObject::Kind::Table, file.stem().string());
    const std::optional<std::string> text = script_text(context, file, shown, "E::Can not open [%.*s].");
    if (!text) continue;
    messenger.report("SQL: [%.*s].[%s] Importing..... ", length(database), database.data(), shown.c_str());
    int place = 0;
    for (const std::string& statement : split_statements(*text)) {
      ++place;
      const ExecOutcome outcome = run_quietly(context, statement);
      if (outcome.ok) {
        ++statements;
        continue;
      }
      ++refused;
      messenger.report("E::Statement %d of [%s] refused: %s", place, shown.c_str(), outcome.error.c_str());
      context.failures.object_failed(outcome.error);
    }
  }
  messenger.report("%s: %d statements run, %d refused", what, statements, refused);
}

// The restored rows compared with the file; a difference fails the table.
void check_table(ScriptContext& context, std::string_view table, std::string_view file) {
  const RestoreCheck c = check_restored_rows(context, table, resolve_path(file, context.current_directory));
  ++context.tables_checked;
  if (c.same()) {
    context.messenger.report("CHECK: [%.*s] %lld rows of the file, %lld in the table: the same", length(table),
                             table.data(), static_cast<long long>(c.file_rows), static_cast<long long>(c.table_rows));
    return;
  }
  ++context.tables_differing;
  const std::string why =
      c.error.empty()
          ? strprintf("[%.*s] %lld rows of the file, %lld in the table: %lld not in the table, %lld not in the file",
                      length(table), table.data(), static_cast<long long>(c.file_rows),
                      static_cast<long long>(c.table_rows), static_cast<long long>(c.missing),
                      static_cast<long long>(c.extra))
          : strprintf("[%.*s] not checked: %s", length(table), table.data(), c.error.c_str());
  context.messenger.report("E::CHECK: %s", why.c_str());
  context.failures.object_failed("Check: " + why);
}

}  // namespace

// Ordinal order matters because the values of a line without a column list are matched to these
// names by position. The schema condition keeps out the columns of a table of the same name in
// another schema.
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
  // Keys once the rows are in, foreign keys once every table has its keys. A backup of an
  // earlier version has neither directory: its tables come back as before.
  if (fs::is_directory(base / kKeysDirectory, ec)) {
    messenger.report("Importing Keys from [%s]!", (shown + "./KEYS").c_str());
    import_statement_files(context, database, base / kKeysDirectory, ".keys", "Keys");
  }
  if (fs::is_directory(base / kForeignKeysDirectory, ec)) {
    messenger.report("Importing Foreign Keys from [%s]!", (shown + "./FOREIGN_KEYS").c_str());
    import_statement_files(context, database, base / kForeignKeysDirectory, ".fk", "Foreign Keys");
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
  if (context.check_rows)
    context.messenger.report("Checked the restored rows of %d tables against their data files: %d the same, %d differ",
                             context.tables_checked, context.tables_checked - context.tables_differing,
                             context.tables_differing);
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
    const std::optional<std::string> text =
        script_text(context, file, shown, "E::Can not open Routine script file [%.*s].");
    if (!text) continue;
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
  const std::optional<std::string> text = script_text(context, resolve_path(file, context.current_directory), file,
                                                      "Can not open View script file [%.*s].");
  if (!text) return false;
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
  DataLineBatches batches(context, table);
  std::string line;
  int number = 0, valid = 0;
  while (reader.next(line)) {
    ++number;
    if (line.size() <= 9) continue;
    DataLineParts parts;
    if (const std::string fault = data_line_fault(line, table, &parts); !fault.empty()) {
      messenger.report("Error Data Line [%d].", number);
      messenger.report("E::Data line [%d] of [%.*s] is not run: %s", number, length(file), file.data(), fault.c_str());
      context.failures.rows_failed(
          1, "Error Data Line [" + std::to_string(number) + "] of [" + std::string(file) + "]: " + fault);
      continue;
    }
    ++valid;
    batches.add(line, parts);
  }
  batches.finish();
  const std::int64_t imported = batches.imported();
  track.add_rows(imported);
  messenger.report("DATA: [%lld]/[%d] Records Imported..... ", static_cast<long long>(imported), valid);
  if (imported < valid) {
    messenger.report("E::[%.*s] %lld rows not imported, the first because: %s", length(table), table.data(),
                     static_cast<long long>(valid - imported), batches.first_error().c_str());
    context.failures.rows_failed(valid - imported, batches.first_error());
  }
  if (context.check_rows) check_table(context, table, file);
  return true;
}

}  // namespace tabulon
