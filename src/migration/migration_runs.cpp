#include "migration/migration_runs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/connection.h"
#include "data/statements.h"
#include "migration/routine_runs.h"
#include "migration/run_recording.h"
#include "sql/sql_text.h"
#include "task/messages.h"
#include "translate/key_translator.h"
#include "translate/view_translator.h"

namespace tabulon {

namespace {

constexpr const char* kBadFileName = "Perhaps CHARACTER SET not correct!\nPlease change and try again.";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_file(const std::filesystem::path& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

bool write_text(std::FILE* f, std::string_view text) {
  return f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

// The scratch file keeps what the run sent; one that a full disk or a lost file cut short is
// said and counted, never passed over.
void finish_scratch(MigrationContext& c, File& file, bool written, std::string_view object, MigrationTally& tally) {
  std::FILE* f = file.release();
  const bool closed = f && std::fclose(f) == 0;
  if (written && closed) return;
  const int error = errno;
  c.messenger.report("E::Scratch file of [%.*s] could not be written: %s", static_cast<int>(object.size()),
                     object.data(), error ? std::strerror(error) : "unknown error");
  ++tally.files_failed;
}

bool stopping(const MigrationContext& c) { return c.state && stop_requested(*c.state); }

// A failed source query is reported and counted, never executed.
void report_query_failure(MigrationContext& c, const char* what, std::string_view object, std::string_view text) {
  c.messenger.report("E::%s of [%.*s] could not be read: %.*s", what, static_cast<int>(object.size()), object.data(),
                     static_cast<int>(text.size()), text.data());
}

// Reports the run's heading and lists the source's tables or views; a listing that fails is
// reported with its error text and fails the run.
std::optional<std::vector<TableEntry>> open_listing(MigrationContext& c, const char* heading, std::string_view database,
                                                    std::string_view type, MigrationTally& tally) {
  c.messenger.report(heading, static_cast<int>(database.size()), database.data());
  Listing<TableEntry> listing =
      connected(c.source) ? c.source->tables(type) : Listing<TableEntry>{false, {}, "No Connection!"};
  if (!listing.ok) {
    c.messenger.report(type == "VIEW" ? "Open views Error: %s" : "Open tables Error: %s", listing.error.c_str());
    tally.listing_failed = true;
    return std::nullopt;
  }
  return std::move(listing.rows);
}

// The sessions that write the rows, opened for the first table that gets as far as its rows,
// like the target of the runs whatever session that is. A target that opens no further
// sessions (a script) is written alone, in order.
WriteSessions* write_sessions(MigrationContext& c) {
  if (c.write_connections <= 1 || !connected(c.target)) return nullptr;
  if (!c.write_sessions) {
    WriteSessions::Opener opener = c.target->sibling_opener();
    if (!opener) return nullptr;
    c.write_sessions = std::make_shared<WriteSessions>(c.target, c.write_connections, std::move(opener));
  }
  return c.write_sessions.get();
}

}  // namespace

std::filesystem::path scratch_file(const std::filesystem::path& data_cache, std::string_view name,
                                   std::string_view suffix) {
  std::string file;
  if (name == "." || name == "..")
    file = name == "." ? "%2E" : "%2E%2E";
  else
    for (char ch : name) {
      if (ch == '/')
        file += "%2F";
      else if (ch == '\0')
        file += "%00";
      else
        file += ch;
    }
  file.append(suffix);
  return data_cache / file;
}

namespace {

// One table of a run, in steps, so that the next table can begin (its definition, keys and the
// opening of its rows) while the last batches of one are still being written. What the table adds
// to the run's tally is kept apart until it ends, so its record holds its own work only.
class TableRun {
 public:
  TableRun(MigrationContext& c, std::string_view database, std::string_view table)
      : c_(c), database_(database), table_(table) {
    record_.emplace(c.recorder, ObjectReport::Kind::Table, table_, own_);
  }
  /// The definition, primary key and indexes: 1, or how table_run ends before the rows.
  int begin();
  /// Opens the rows (after begin gave 1); copy_rows does it when not done.
  void open_rows();
  void copy_rows(const std::function<void()>& on_rows_read = {});
  /// Records the table and adds its work to the run's tally.
  void end(MigrationTally& tally);

 private:
  MigrationContext& c_;
  std::string database_, table_;
  MigrationTally own_;
  std::optional<ObjectRecording> record_;
  PreparedTransferPtr rows_;
};

}  // namespace

int TableRun::begin() {
  MigrationContext& c = c_;
  Messenger& m = c.messenger;
  MigrationTally& tally = own_;
  const std::string_view database = database_;
  const std::string_view table = table_;
  ObjectRecording& record = *record_;
  const std::filesystem::path scratch = scratch_file(c.data_cache, table);
  File file = open_file(scratch, "wb");
  if (!file) {
    m.report("%s", kBadFileName);
    ++tally.tables_failed;
    return -2;
  }
  ++tally.tables;
  const auto db = static_cast<int>(database.size());
  const auto tb = static_cast<int>(table.size());
  m.report("TABLE: [%.*s].[%.*s] Migrating..... ", db, database.data(), tb, table.data());

  const QueryResult definition = c.table_definition ? c.table_definition(database, table) : QueryResult{};
  if (!definition.ok) {
    report_query_failure(c, "The definition", table, definition.text);
    record.failure(definition.text);
    ++tally.tables_failed;
    return -1;
  }
  if (definition.text.size() < 10) {
    ++tally.tables_failed;
    return -1;
  }
  errno = 0;
  finish_scratch(c, file, write_text(file.get(), definition.text), table, tally);
  if (!execute_statement(m, c.target, definition.text, 1)) {
    m.report("E::TABLE: Create [%.*s].[%.*s] ERROR !", db, database.data(), tb, table.data());
    record.failure("the target refused the table's definition");
    ++tally.tables_failed;
    return -1;
  }
  m.report("Create table [%.*s] SUCCESSFULLY!!!", tb, table.data());

  m.report("Primary Keys Migrating..... ");
  const KeyStatements pk = translate_primary_key(m, c.source, database, table);
  if (!pk.ok) {
    report_query_failure(c, "The primary key", table, pk.failure);
    ++tally.keys_failed;
  } else if (pk.statements.empty()) {
    for (const std::string& skipped : pk.skipped) {
      m.report("E::%s", skipped.c_str());
      ++tally.keys_failed;
    }
    if (pk.skipped.empty()) m.report("NO PRIMARY KEY(S)!");
  } else {
    errno = 0;
    file = open_file(scratch, "ab");
    finish_scratch(c, file, write_text(file.get(), pk.text()), table, tally);
    // One statement: the primary key is a single ALTER TABLE.
    if (execute_statement(m, c.target, pk.statements.front(), 1)) {
      m.report("Create PRIMARY KEY SUCCESSFULLY!!!");
    } else {
      m.report("E::Create PK failure!");
      ++tally.keys_failed;
    }
  }

  m.report("Unique Keys Migrating..... ");
  const KeyStatements indexes = translate_indexes(m, c.source, database, table);
  if (!indexes.ok) {
    report_query_failure(c, "The indexes", table, indexes.failure);
    ++tally.keys_failed;
  } else {
    for (const std::string& skipped : indexes.skipped) {
      m.report("E::%s", skipped.c_str());
      record.failure(skipped);
      ++tally.keys_failed;
    }
    for (const std::string& warning : indexes.warnings) {
      m.report("T::%s", warning.c_str());
      record.warning(warning);
      ++tally.warnings;
    }
    if (indexes.statements.empty()) {
      if (indexes.skipped.empty() && indexes.warnings.empty()) m.report("NO Index(es)!");
    } else {
      errno = 0;
      file = open_file(scratch, "ab");
      finish_scratch(c, file, write_text(file.get(), indexes.text()), table, tally);
      // Each statement on its own; they come apart already, so a ";" inside a name stays whole.
      for (const std::string& statement : indexes.statements) {
        const ExecOutcome outcome =
            connected(c.target) ? c.target->run(statement) : ExecOutcome{false, false, "No Connection!"};
        if (outcome.ok) {
          m.report("Create Index SUCCESSFULLY!!!");
        } else {
          m.report("Create Index failure!");
          m.report("E::%s refused by the target: %s", statement.c_str(), outcome.error.c_str());
          ++tally.keys_failed;
        }
      }
    }
  }

  return 1;
}

void TableRun::open_rows() {
  MigrationContext& c = c_;
  const std::string_view table = table_;
  TransferRequest request;
  request.database = database_;
  request.table = table_;
  request.data_cache = c.data_cache;
  request.condition_file = c.condition_file;
  request.auto_backup = c.auto_backup;
  request.read_chunk_rows = c.read_chunk_rows;
  request.read_connections = c.read_connections;
  request.batch_rows = c.batch_rows;
  request.write_sessions = write_sessions(c);
  if (c.state) request.stop_requested = stop_check(*c.state);
  if (c.on_rows) request.on_row = [&c, table](const TransferCounts& counts) { c.on_rows(table, counts); };
  rows_ = open_transfer(c.messenger, c.source, c.target, request);
}

void TableRun::copy_rows(const std::function<void()>& on_rows_read) {
  if (!rows_) open_rows();
  MigrationTally& tally = own_;
  ObjectRecording& record = *record_;
  const TransferResult rows = run_transfer(*rows_, on_rows_read);
  rows_.reset();
  tally.rows += rows.inserted;
  tally.rows_failed += rows.failed;
  if (rows.failed > 0) record.failure(rows.first_failure);
  if (!rows.read_error.empty()) record.failure("reading the rows broke off: " + rows.read_error);
  if (rows.zero_dates_nulled > 0)
    record.warning(std::to_string(rows.zero_dates_nulled) + " zero date value(s) converted to NULL");
  if (rows.stopped) tally.stopped = true;
  if (!rows.clean() && !rows.stopped && rows.failed == 0) ++tally.tables_failed;
}

void TableRun::end(MigrationTally& tally) {
  rows_.reset();
  record_.reset();
  tally.add(own_);
  own_ = {};
}

int table_run(MigrationContext& c, std::string_view database, std::string_view table, MigrationTally& tally) {
  TableRun run(c, database, table);
  const int code = run.begin();
  if (code == 1) run.copy_rows();
  run.end(tally);
  return code;
}

int relationships_run(MigrationContext& c, std::string_view database, MigrationTally& tally) {
  Messenger& m = c.messenger;
  const auto tables = open_listing(c, "Convert Relationships of database [%.*s]", database, "TABLE", tally);
  if (!tables) return -1;
  for (const TableEntry& row : *tables) {
    if (row.type == "VIEW") continue;
    const auto tb = static_cast<int>(row.name.size());
    File file = open_file(scratch_file(c.data_cache, row.name), "ab");
    if (!file) {
      m.report("%s", kBadFileName);
      ++tally.keys_failed;
      continue;
    }
    const KeyStatements keys = translate_relationships(m, c.source, database, row.name);
    if (!keys.ok) {
      report_query_failure(c, "The relationships", row.name, keys.failure);
      ++tally.keys_failed;
      continue;
    }
    errno = 0;
    finish_scratch(c, file, write_text(file.get(), keys.text()), row.name, tally);
    if (keys.statements.empty()) {
      m.report("No Relationship(s) on Table [%.*s]!", tb, row.name.data());
      continue;
    }
    m.report("Find Relationship of [%.*s]!", tb, row.name.data());
    for (std::size_t i = 0; i < keys.statements.size(); ++i) {
      std::string refusal;
      if (create_foreign_key(m, c.target, row.name, keys, i, &refusal)) {
        m.report("Create FOREIGN KEY SUCCESSFULLY!!!");
      } else {
        m.report("E::Create Relationship failure!");
        const std::string& name = i < keys.names.size() ? keys.names[i] : std::string();
        m.report("E::Foreign key [%s] on [%.*s] refused by the target: %s", name.c_str(), tb, row.name.data(),
                 refusal.c_str());
        ++tally.keys_failed;
      }
    }
  }
  return 0;
}

int tables_run(MigrationContext& c, std::string_view database, MigrationTally& tally) {
  Messenger& m = c.messenger;
  const auto tables = open_listing(c, "Convert Tables of database [%.*s]", database, "TABLE", tally);
  if (!tables) return -1;
  auto table_from = [&](std::size_t i) {
    while (i < tables->size() && (*tables)[i].type == "VIEW") ++i;
    return i;
  };
  // The table begun while the one before wrote its last batches, its lines held back until that
  // one has reported all of its own.
  std::unique_ptr<TableRun> ahead;
  int ahead_code = 0;
  Messenger::HeldMessages ahead_lines;
  for (std::size_t at = table_from(0); at < tables->size();) {
    std::unique_ptr<TableRun> run;
    int code = 0;
    if (ahead) {
      run = std::move(ahead);
      code = ahead_code;
      m.replay(ahead_lines);
      ahead_lines.clear();
    } else {
      run = std::make_unique<TableRun>(c, database, (*tables)[at].name);
      code = run->begin();
    }
    const std::size_t after = table_from(at + 1);
    if (code == 1) {
      // With several sessions the next table's definition, keys and first rows need not wait
      // for this one's last batches; its definition goes over the target, which the sessions
      // leave alone meanwhile. A stop asked by then leaves it unstarted.
      std::function<void()> begin_next;
      if (after < tables->size())
        begin_next = [&, after] {
          if (stopping(c) || !c.write_sessions) return;
          m.hold();
          c.write_sessions->pause_target();
          ahead = std::make_unique<TableRun>(c, database, (*tables)[after].name);
          ahead_code = ahead->begin();
          if (ahead_code == 1) ahead->open_rows();
          c.write_sessions->resume_target();
          ahead_lines = m.take_held();
        };
      run->copy_rows(begin_next);
    }
    run->end(tally);
    at = after;
    if (!ahead && stopping(c)) {
      m.report("Tables Converting Terminaled!");
      // Only a run that leaves tables undone was stopped short.
      if (at < tables->size()) tally.stopped = true;
      break;
    }
  }
  // The foreign keys go over the target alone.
  c.write_sessions.reset();
  relationships_run(c, database, tally);
  return 0;
}

namespace {

// Creates one translated view. `blocked_by` names a view it reads that was not created: then
// it is not sent, and that is its reason.
bool create_view(MigrationContext& c, std::string_view database, std::string_view view,
                 const ViewTranslation& translation, std::string_view blocked_by, MigrationTally& tally) {
  Messenger& m = c.messenger;
  ObjectRecording record(c.recorder, ObjectReport::Kind::View, view, tally);
  File file = open_file(scratch_file(c.data_cache, view, ".vw"), "wb");
  if (!file) {
    m.report("%s", kBadFileName);
    ++tally.views_failed;
    return false;
  }
  ++tally.views;
  const auto vw = static_cast<int>(view.size());
  m.report("VIEW: [%.*s].[%.*s] Converting..... ", static_cast<int>(database.size()), database.data(), vw, view.data());
  if (!translation.ok) {
    report_query_failure(c, "The view definition", view, translation.statement);
    record.failure(translation.statement);
    ++tally.views_failed;
    return false;
  }
  if (translation.statement.empty()) {
    m.report("No View(s)!");
    return true;
  }
  for (const std::string& note : translation.notes) {
    m.report("T::VIEW [%.*s]: %s", vw, view.data(), note.c_str());
    record.warning(note);
  }
  errno = 0;
  finish_scratch(c, file, write_text(file.get(), translation.statement), view, tally);
  std::string reason;
  if (!translation.unsupported.empty()) {
    // Sending it would only fail: say what has no counterpart instead.
    reason = "not sent, no SQL Server counterpart for ";
    for (std::size_t i = 0; i < translation.unsupported.size(); ++i)
      reason += (i ? ", " : "") + translation.unsupported[i];
  } else if (!blocked_by.empty()) {
    reason = "not sent, it reads view [" + std::string(blocked_by) + "], which was not created";
  } else if (!connected(c.target)) {
    reason = "No Connection!";
  } else {
    const ExecOutcome outcome = c.target->run(translation.statement);
    if (!outcome.ok) reason = "refused by the target: " + outcome.error;
  }
  if (!reason.empty()) {
    m.report("Create VIEW [%.*s] failure!!!", vw, view.data());
    m.report("E::VIEW [%.*s] %s", vw, view.data(), reason.c_str());
    record.failure(reason);
    ++tally.views_failed;
    return false;
  }
  m.report("Create VIEW [%.*s] SUCCESSFULLY!!!", vw, view.data());
  return true;
}

// The views in an order that creates each after the views it reads; the listing's order
// otherwise. A cycle (which MySQL cannot run either) keeps the listing's order.
std::vector<std::size_t> dependency_order(const std::vector<std::string>& names,
                                          const std::vector<ViewTranslation>& translations) {
  std::vector<std::size_t> order;
  std::vector<int> state(names.size(), 0);  // 0 new, 1 in progress, 2 placed
  std::function<void(std::size_t)> place = [&](std::size_t i) {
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

}  // namespace

bool view_run(MigrationContext& c, std::string_view database, std::string_view view, MigrationTally& tally) {
  const ViewTranslation translation = c.view_definition ? c.view_definition(database, view) : ViewTranslation{};
  return create_view(c, database, view, translation, {}, tally);
}

int views_run(MigrationContext& c, std::string_view database, MigrationTally& tally) {
  Messenger& m = c.messenger;
  functions_run(c, database, tally);  // the views may call them
  const auto views = open_listing(c, "Convert Views of database [%.*s]", database, "VIEW", tally);
  if (!views) return -1;
  std::vector<std::string> names;
  for (const TableEntry& row : *views)
    if (row.user_view()) names.push_back(row.name);
  // Every definition first: a view is created after the views it reads.
  std::vector<ViewTranslation> translations;
  for (const std::string& name : names)
    translations.push_back(c.view_definition ? c.view_definition(database, name) : ViewTranslation{});
  std::vector<bool> created(names.size(), false);
  std::size_t walked = 0;  // views taken so far, for whether a stop leaves any undone
  for (std::size_t i : dependency_order(names, translations)) {
    ++walked;
    std::string blocked_by;
    for (const std::string& used : translations[i].uses)
      for (std::size_t k = 0; k < names.size() && blocked_by.empty(); ++k)
        if (k != i && sql_text::equal_ignoring_case(names[k], used) && !created[k]) blocked_by = names[k];
    created[i] = create_view(c, database, names[i], translations[i], blocked_by, tally);
    if (stopping(c)) {
      m.report("Views Converting Terminaled!");
      if (walked < names.size()) tally.stopped = true;
      break;
    }
  }
  // After the views, which they may read, and after the rows, so the copy fires no trigger.
  if (!tally.stopped) procedures_and_triggers_run(c, database, tally);
  return 0;
}

}  // namespace tabulon
