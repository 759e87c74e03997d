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
#include "dialects/mssql_dialect.h"
#include "dialects/mysql_dialect.h"
#include "migration/routine_runs.h"
#include "migration/run_recording.h"
#include "sql/sql_text.h"
#include "task/messages.h"
#include "transfer/conditions.h"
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

// The rows a stopped table had to copy, as the source counts them with its row filter; -1 when
// the source cannot say.
std::int64_t source_row_count(MigrationContext& c, std::string_view table, std::string_view condition) {
  if (!connected(c.source)) return -1;
  const QueryResult n = mysql::single_value_query(c.messenger, c.source, mysql::row_count_query(table, condition));
  if (!n.ok || n.text.empty() || n.text.find_first_not_of("0123456789") != std::string::npos) return -1;
  try {
    return std::stoll(n.text);
  } catch (...) {
    return -1;
  }
}

std::string table_condition(const MigrationContext& c, std::string_view database, std::string_view table) {
  return c.condition_file.empty() ? std::string() : ConditionFile(c.condition_file).read(database, table);
}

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
// Unless the number is fixed it is measured, from a few sessions up to the most the target says
// it can use.
WriteSessions* write_sessions(MigrationContext& c) {
  if (c.write_connections == 1 || !connected(c.target)) return nullptr;
  if (!c.write_sessions) {
    WriteSessions::Opener opener = c.target->sibling_opener();
    if (!opener) return nullptr;
    if (c.write_connections > 1) {
      c.write_sessions = std::make_shared<WriteSessions>(c.target, c.write_connections, std::move(opener));
      return c.write_sessions.get();
    }
    std::string why;
    const int most = WriteSessions::most_for(*c.target, why);
    if (most <= 1) return nullptr;
    SessionCount count = SessionCount::measured(most, why);
    c.write_sessions = std::make_shared<WriteSessions>(c.target, count.wanted(), std::move(opener));
    const int live = c.write_sessions->live();
    if (live < count.wanted()) count.changed(live, std::to_string(count.wanted() - live) + " could not be opened");
    c.write_sessions->session_count() = std::move(count);
  }
  return c.write_sessions.get();
}

// Whether the target's catalog says a statement whose answer was lost took effect: the query gives
// one row with 1 or 0. Empty when it cannot tell.
std::optional<bool> catalog_says(Connection& target, const std::string& query) {
  ReaderOutcome r = target.open_reader(query);
  if (!r.reader || !r.reader->next() || r.reader->is_null(0)) return std::nullopt;
  const std::string_view v = r.reader->value(0);
  if (v != "0" && v != "1") return std::nullopt;
  return v == "1";
}

std::string exists_query(const std::string& condition) {
  return "select case when " + condition + " then 1 else 0 end";
}

// A catalog name compared with `name` (an N'' literal). The T-SQL engine lists indexes and
// constraints under their name followed by 32 hexadecimal digits.
std::string name_is(const std::string& name) {
  return "(name = " + name + " or (left(name, len(" + name + ")) = " + name + " and len(name) = len(" + name +
         ") + 32))";
}

enum class AfterLoss { Failed, Done, SendAgain };

// The task's own target session was lost on `what`: it is opened again (the same settings, the
// same current database) and `applied`, a catalog query on the new session, says whether the
// statement took effect before the link broke: a DDL statement commits on its own, so its answer
// may be all that was lost. Without such a query, or when the catalog cannot tell, it is not sent
// again. One line says what was lost and what was done.
AfterLoss after_target_loss(MigrationContext& c, const std::string& error, std::string_view what,
                            const std::string& applied) {
  Messenger& m = c.messenger;
  const auto wt = static_cast<int>(what.size());
  Connection* fresh = c.reopen_target ? c.reopen_target() : nullptr;
  if (!fresh) {
    m.report("E::The task's own target session was lost (%s) and could not be opened again: %.*s not sent again",
             error.c_str(), wt, what.data());
    return AfterLoss::Failed;
  }
  c.target = fresh;
  if (c.write_sessions) c.write_sessions->replace_target(fresh);
  const std::string database = fresh->current_catalog();
  const std::optional<bool> done = applied.empty() ? std::nullopt : catalog_says(*fresh, applied);
  if (done == true) {
    m.report(
        "T::The task's own target session was lost (%s): opened again in [%s]; %.*s had been done before, "
        "as the target's catalog shows, and was not sent again",
        error.c_str(), database.c_str(), wt, what.data());
    return AfterLoss::Done;
  }
  if (!done) {
    m.report(
        "E::The task's own target session was lost (%s): opened again in [%s]; %.*s may have been done and "
        "was not sent again",
        error.c_str(), database.c_str(), wt, what.data());
    return AfterLoss::Failed;
  }
  m.report("T::The task's own target session was lost (%s): opened again in [%s]; %.*s sent again", error.c_str(),
           database.c_str(), wt, what.data());
  return AfterLoss::SendAgain;
}

// Runs one statement of the task's own target session; a lost session is handled as
// after_target_loss says, the statement sent at most once more.
ExecOutcome run_on_target(MigrationContext& c, const std::string& statement, std::string_view what,
                          const std::string& applied) {
  ExecOutcome o = connected(c.target) ? c.target->run(statement) : ExecOutcome{false, false, "No Connection!"};
  if (o.ok || !o.session_lost || !c.reopen_target) return o;
  switch (after_target_loss(c, o.error, what, applied)) {
    case AfterLoss::Done:
      return {true, false, {}};
    case AfterLoss::SendAgain:
      return c.target->run(statement);
    case AfterLoss::Failed:
      break;
  }
  return o;
}

// execute_statement's reporting over run_on_target.
ExecOutcome execute_on_target(MigrationContext& c, const std::string& statement, std::string_view what,
                              const std::string& applied) {
  if (!connected(c.target)) {
    c.messenger.report("E::No Connection!");
    return {false, false, "No Connection!"};
  }
  ExecOutcome outcome = run_on_target(c, statement, what, applied);
  if (!outcome.ok)
    c.messenger.report("T::%s", outcome.error.c_str());
  else if (!outcome.has_rowset)
    c.messenger.report_text(kResultSuccess);
  return outcome;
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
  /// The definition's rules that follow the rows: checks, comments, the ON UPDATE trigger.
  void add_rules();
  /// Records the table and adds its work to the run's tally.
  void end(MigrationTally& tally);
  /// A stop came between the table's steps: nothing more of it is sent.
  bool stopped() const { return own_.stopped; }

 private:
  // Ends the table at a stop that came before its rows were all copied.
  void stop_here(std::int64_t copied);

  MigrationContext& c_;
  std::string database_, table_;
  MigrationTally own_;
  std::optional<ObjectRecording> record_;
  PreparedTransferPtr rows_;
  std::string condition_;
  RuleTranslation rules_;
};

void TableRun::stop_here(std::int64_t copied) {
  own_.stopped = true;
  const std::int64_t total = source_row_count(c_, table_, condition_);
  record_->stopped(total);
  const auto tb = static_cast<int>(table_.size());
  if (total >= 0)
    c_.messenger.report("T::TABLE [%.*s] stopped after %lld of %lld rows", tb, table_.data(),
                        static_cast<long long>(copied), static_cast<long long>(total));
  else
    c_.messenger.report("T::TABLE [%.*s] stopped after %lld rows", tb, table_.data(), static_cast<long long>(copied));
}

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

  condition_ = table_condition(c, database, table);
  record.condition(condition_);
  const TableDefinition definition = c.table_definition ? c.table_definition(database, table) : TableDefinition{};
  for (const std::string& note : definition.notes) record.note(note);
  if (!definition.ok) {
    if (!definition.refused) report_query_failure(c, "The definition", table, definition.text);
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
  rules_ = definition.rules;
  const std::string table_id = mssql::object_literal(table);
  const std::string what = "the definition of [" + std::string(table) + "]";
  const std::string applied = exists_query("object_id(" + table_id + ", N'U') is not null");
  std::string definition_text = definition.text;
  if (!rules_.plain_text.empty() && rules_.plain_text != definition_text && connected(c.target)) {
    // A computed column the target refuses (an expression it will not compute) must not cost the
    // table: each is tried on its own, and one refused arrives as an ordinary column, which the
    // rows then fill, its lost expression named.
    const ExecOutcome computed = run_on_target(c, definition_text, what, applied);
    if (computed.ok) {
      m.report_text(kResultSuccess);
      definition_text.clear();
    } else if (!computed.session_lost) {
      std::vector<std::string> kept;
      for (const std::string& column : rules_.computed) {
        const ExecOutcome alone = run_on_target(c, with_computed(rules_, {column}), what, {});
        if (alone.ok) {
          kept.push_back(column);
          run_on_target(c, "drop table " + mssql::bracketed(table), "the trial of [" + std::string(table) + "]", {});
          continue;
        }
        const std::string lost = "Table [" + std::string(table) + "]: computed column [" + column +
                                 "] was refused by the target (" + alone.error +
                                 "): it arrives as an ordinary column with the source's values";
        m.report("T::%s", lost.c_str());
        record.note("T::" + lost);
      }
      definition_text = with_computed(rules_, kept);
      rules_.computed = kept;
    }
  }
  if (const ExecOutcome created =
          definition_text.empty() ? ExecOutcome{true, false, {}} : execute_on_target(c, definition_text, what, applied);
      !created.ok) {
    m.report("E::TABLE: Create [%.*s].[%.*s] ERROR !", db, database.data(), tb, table.data());
    record.failure(created.session_lost ? "the task's target session was lost: " + created.error
                                        : "the target refused the table's definition: " + created.error);
    ++tally.tables_failed;
    return -1;
  }
  m.report("Create table [%.*s] SUCCESSFULLY!!!", tb, table.data());
  // A stop between the steps sends nothing more: no keys, no rows.
  if (stopping(c)) {
    stop_here(0);
    return 1;
  }

  m.report("Primary Keys Migrating..... ");
  const KeyStatements pk = translate_primary_key(m, c.source, database, table);
  for (const std::string& note : pk.notes) record.note(note);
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
    const ExecOutcome pk_outcome =
        execute_on_target(c, pk.statements.front(), "the primary key of [" + std::string(table) + "]",
                          exists_query("exists (select 1 from sys.key_constraints where type = 'PK' and "
                                       "parent_object_id = object_id(" +
                                       table_id + "))"));
    if (pk_outcome.ok) {
      m.report("Create PRIMARY KEY SUCCESSFULLY!!!");
    } else {
      m.report("E::Create PK failure!");
      record.failure("primary key refused by the target: " + pk_outcome.error);
      ++tally.keys_failed;
    }
  }
  if (stopping(c)) {
    stop_here(0);
    return 1;
  }

  m.report("Unique Keys Migrating..... ");
  const KeyStatements indexes = translate_indexes(m, c.source, database, table);
  for (const std::string& note : indexes.notes) record.note(note);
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
      for (std::size_t i = 0; i < indexes.statements.size(); ++i) {
        const std::string& statement = indexes.statements[i];
        if (stopping(c)) {
          stop_here(0);
          return 1;
        }
        const std::string applied =
            i < indexes.names.size()
                ? exists_query("exists (select 1 from sys.indexes where object_id = object_id(" + table_id + ") and " +
                               name_is(mssql::literal(indexes.names[i])) + ")")
                : std::string();
        const std::string what = i < indexes.names.size()
                                     ? "the index [" + indexes.names[i] + "] of [" + std::string(table) + "]"
                                     : "an index of [" + std::string(table) + "]";
        const ExecOutcome outcome = run_on_target(c, statement, what, applied);
        if (outcome.ok) {
          m.report("Create Index SUCCESSFULLY!!!");
        } else {
          m.report("Create Index failure!");
          m.report("E::%s refused by the target: %s", statement.c_str(), outcome.error.c_str());
          record.failure(statement + " refused by the target: " + outcome.error);
          ++tally.keys_failed;
        }
      }
    }
  }
  if (stopping(c)) stop_here(0);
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
  request.clock = c.write_clock;
  request.target_rows_before = 0;  // begin() has just created the table
  request.computed_columns = rules_.computed;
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
  if (!rows.condition_refused.empty()) record.failure(rows.condition_refused);
  if (rows.zero_dates_nulled > 0)
    record.warning(std::to_string(rows.zero_dates_nulled) + " zero date value(s) converted to NULL");
  if (rows.write_sessions > 0)
    record.write_sessions(rows.write_sessions, rows.write_sessions_why);
  else if (rows.statements > 0)
    record.write_sessions(1, c_.write_connections == 1 ? "fixed by the user" : "the target takes one session");
  if (rows.stopped) stop_here(rows.inserted);
  if (!rows.clean() && !rows.stopped && rows.failed == 0) ++tally.tables_failed;
}

void TableRun::add_rules() {
  if (own_.stopped || rules_.after_rows.empty()) return;
  MigrationContext& c = c_;
  Messenger& m = c.messenger;
  const auto tb = static_cast<int>(table_.size());
  std::string text;
  for (const RuleStatement& rule : rules_.after_rows) text += rule.statement + "\n";
  errno = 0;
  File file = open_file(scratch_file(c.data_cache, table_), "ab");
  finish_scratch(c, file, write_text(file.get(), text), table_, own_);
  m.report("Rules Migrating..... ");
  for (const RuleStatement& rule : rules_.after_rows) {
    if (stopping(c)) {
      own_.stopped = true;
      const std::string left = "stopped before " + rule.what + " and the rules after it";
      m.report("T::TABLE [%.*s] %s", tb, table_.data(), left.c_str());
      record_->warning(left);
      return;
    }
    // Not sent again after a lost answer: the catalog query would differ for each kind of rule.
    const ExecOutcome outcome = run_on_target(c, rule.statement, rule.what + " of [" + table_ + "]", {});
    if (outcome.ok) {
      m.report("Create %s SUCCESSFULLY!!!", rule.what.c_str());
    } else {
      m.report("E::%s of [%.*s] refused by the target: %s", rule.what.c_str(), tb, table_.data(),
               outcome.error.c_str());
      record_->failure(rule.what + " refused by the target: " + outcome.error);
      ++own_.keys_failed;
    }
  }
}

void TableRun::end(MigrationTally& tally) {
  rows_.reset();
  record_.reset();
  tally.add(own_);
  own_ = {};
}

int table_run(MigrationContext& c, std::string_view database, std::string_view table, MigrationTally& tally) {
  if (stopping(c)) {
    // A task begun after a stop sends nothing.
    record_not_started(c.recorder, ObjectReport::Kind::Table, table);
    tally.stopped = true;
    return 1;
  }
  TableRun run(c, database, table);
  const int code = run.begin();
  if (code == 1 && !run.stopped()) run.copy_rows();
  if (code == 1) run.add_rules();
  run.end(tally);
  return code;
}

int relationships_run(MigrationContext& c, std::string_view database, MigrationTally& tally) {
  Messenger& m = c.messenger;
  const auto tables = open_listing(c, "Convert Relationships of database [%.*s]", database, "TABLE", tally);
  if (!tables) return -1;
  auto on_row = [&c](std::string_view table, auto change) {
    if (c.recorder) c.recorder->update_named(ObjectReport::Kind::Table, table, change);
  };
  // The keys not yet made stay unmade: a stop sends nothing more.
  auto stop_keys = [&](const std::string& from) {
    m.report("Relationships Converting Terminaled!");
    record_not_started(c.recorder, ObjectReport::Kind::Step, "foreign keys from " + from + " on");
    tally.stopped = true;
  };
  bool stopped = false;
  for (const TableEntry& row : *tables) {
    if (row.type == "VIEW") continue;
    if (stopping(c)) {
      stop_keys("table [" + row.name + "]");
      break;
    }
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
      const std::string& name = i < keys.names.size() ? keys.names[i] : std::string();
      if (i > 0 && stopping(c)) {
        stop_keys("[" + name + "] of table [" + row.name + "]");
        stopped = true;
        break;
      }
      bool lost = false;
      bool created = create_foreign_key(m, c.target, row.name, keys, i, &refusal, &lost);
      if (!created && lost && c.reopen_target) {
        const std::string applied =
            name.empty()
                ? std::string()
                : exists_query("exists (select 1 from sys.foreign_keys where parent_object_id = object_id(" +
                               mssql::object_literal(row.name) + ") and " + name_is(mssql::literal(name)) + ")");
        switch (after_target_loss(c, refusal, "the foreign key [" + name + "] of [" + row.name + "]", applied)) {
          case AfterLoss::Done:
            created = true;
            break;
          case AfterLoss::SendAgain:
            created = create_foreign_key(m, c.target, row.name, keys, i, &refusal);
            break;
          case AfterLoss::Failed:
            break;
        }
      }
      if (created) {
        m.report("Create FOREIGN KEY SUCCESSFULLY!!!");
        // Made without its actions: what a delete or update does to the rows changed.
        if (!refusal.empty()) {
          const std::string& actions = i < keys.actions.size() ? keys.actions[i] : std::string();
          on_row(row.name, [&](ObjectReport& o) {
            o.warnings.push_back("foreign key [" + name + "] created without " + actions +
                                 ", which the target refused: " + refusal);
          });
        }
      } else {
        m.report("E::Create Relationship failure!");
        m.report("E::Foreign key [%s] on [%.*s] refused by the target: %s", name.c_str(), tb, row.name.data(),
                 refusal.c_str());
        on_row(row.name, [&](ObjectReport& o) {
          o.failures.push_back("foreign key [" + name + "] refused by the target: " + refusal);
          ++o.keys_failed;
        });
        ++tally.keys_failed;
      }
    }
    if (stopped) break;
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
  // A stop sends nothing more: the tables not reached and every foreign key stay unmade, and
  // the report names them.
  auto stop_tables = [&](std::size_t at) {
    m.report("Tables Converting Terminaled!");
    std::size_t left = 0;
    for (std::size_t i = at; i < tables->size(); i = table_from(i + 1)) {
      record_not_started(c.recorder, ObjectReport::Kind::Table, (*tables)[i].name);
      ++left;
    }
    record_not_started(c.recorder, ObjectReport::Kind::Step, "foreign keys");
    m.report("T::Stopped: %zu table(s) not started; no foreign keys created", left);
    tally.stopped = true;
    c.write_sessions.reset();
    return 0;
  };
  for (std::size_t at = table_from(0); at < tables->size();) {
    int code = 0;
    // Looked at before each table, the first too: a task begun after a stop sends nothing.
    if (!ahead && stopping(c)) return stop_tables(at);
    std::unique_ptr<TableRun> run;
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
    if (code == 1 && !run->stopped()) {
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
          if (ahead_code == 1 && !ahead->stopped()) ahead->open_rows();
          c.write_sessions->resume_target();
          ahead_lines = m.take_held();
        };
      run->copy_rows(begin_next);
    }
    if (code == 1) run->add_rules();
    run->end(tally);
    at = after;
  }
  if (stopping(c)) return stop_tables(tables->size());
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
    reason = "not sent, " + translation.reason();
  } else if (!blocked_by.empty()) {
    reason = "not sent, it reads view [" + std::string(blocked_by) + "], which was not created";
  } else if (!connected(c.target)) {
    reason = "No Connection!";
  } else {
    const ExecOutcome outcome =
        run_on_target(c, translation.statement, "the view [" + std::string(view) + "]",
                      exists_query("object_id(" + mssql::object_literal(view) + ", N'V') is not null"));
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

}  // namespace

bool view_run(MigrationContext& c, std::string_view database, std::string_view view, MigrationTally& tally) {
  if (stopping(c)) {
    record_not_started(c.recorder, ObjectReport::Kind::View, view);
    tally.stopped = true;
    return true;
  }
  const ViewTranslation translation = c.view_definition ? c.view_definition(database, view) : ViewTranslation{};
  return create_view(c, database, view, translation, {}, tally);
}

int views_run(MigrationContext& c, std::string_view database, MigrationTally& tally) {
  Messenger& m = c.messenger;
  if (stopping(c)) {
    // Stopped before the views: none is sent, each is named as not started.
    Listing<TableEntry> listing =
        connected(c.source) ? c.source->tables("VIEW") : Listing<TableEntry>{false, {}, "No Connection!"};
    std::size_t left = 0;
    for (const TableEntry& row : listing.rows)
      if (row.user_view()) {
        record_not_started(c.recorder, ObjectReport::Kind::View, row.name);
        ++left;
      }
    m.report("T::Stopped: %zu view(s) not started", left);
    tally.stopped = true;
    return 0;
  }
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
  const std::vector<std::size_t> order = view_creation_order(names, translations);
  for (std::size_t i : order) {
    ++walked;
    std::string blocked_by;
    for (const std::string& used : translations[i].uses)
      for (std::size_t k = 0; k < names.size() && blocked_by.empty(); ++k)
        if (k != i && sql_text::equal_ignoring_case(names[k], used) && !created[k]) blocked_by = names[k];
    created[i] = create_view(c, database, names[i], translations[i], blocked_by, tally);
    if (stopping(c)) {
      m.report("Views Converting Terminaled!");
      if (walked < names.size()) {
        for (std::size_t k = walked; k < order.size(); ++k)
          record_not_started(c.recorder, ObjectReport::Kind::View, names[order[k]]);
        m.report("T::Stopped: %zu view(s) not started", names.size() - walked);
        tally.stopped = true;
      }
      break;
    }
  }
  // After the views, which they may read, and after the rows, so the copy fires no trigger.
  if (!tally.stopped) procedures_and_triggers_run(c, database, tally);
  return 0;
}

}  // namespace tabulon
