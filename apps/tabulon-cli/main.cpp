// tabulon-cli: the headless front end. It drives the same task queue, scheduler, workers and
// runs as the window, one task per command, and prints the message routine's lines on stderr.

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assess/assess_run.h"
#include "assess/assessment_report.h"
#include "cli_options.h"
#include "data/config_file.h"
#include "data/connecting.h"
#include "data/odbc_connection.h"
#include "data/script_target.h"
#include "data/statement_watch.h"
#include "dialects/mssql_dialect.h"
#include "exit_status.h"
#include "migration/engine_services.h"
#include "password_source.h"
#include "report/report.h"
#include "shell/product.h"
#include "task/messages.h"
#include "task/regular_file.h"
#include "task/scheduler.h"
#include "task/task_queue.h"
#include "task/user_prompt.h"
#include "transfer/conditions.h"
#include "transfer/data_transfer.h"
#include "transfer/table_reader.h"
#include "transfer/write_sessions.h"
#include "translate/column_types.h"
#include "translate/key_translator.h"
#include "translate/routine_translator.h"
#include "translate/table_translator.h"
#include "translate/view_translator.h"

namespace tabulon::cli {
namespace {

// The parser refuses what the engine would not take.
static_assert(kMaxBatchRowsOption == static_cast<long long>(kMaxBatchRows));
static_assert(kMaxConnectionsOption == kMaxReadConnections && kMaxConnectionsOption == kMaxWriteConnections);
static_assert(kMaxStatementTimeoutOption == kMaxStatementTimeoutSeconds);

std::mutex g_terminal;  // message lines and the progress line share stderr

// The signal that asked for the stop, 0 before one came. The handler only notes it: the wait
// loop asks the scheduler for the stop, so the row or batch under way ends whole.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void note_stop_signal(int signal_number) { g_stop_signal = signal_number; }

// Ctrl-C and SIGTERM ask for the stop the Stop Tasks button asks for; a second one ends the
// program at once, as it would without this handler.
void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = note_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The exit status of a run a signal stopped, as shells give a process that signal ended.
int signal_exit_status() { return 128 + static_cast<int>(g_stop_signal); }

/// A line that tells of an error: red or orange (a server's refusal comes orange), or a plain
/// one that names a failure ("Select Target Database [x] Error!", "Operation FAILURE!").
bool is_error_line(const OutputLine& line) {
  if (line.coloured) return line.text_colour == kRed || line.text_colour == kOrange;
  for (const char* word : {"Error", "ERROR", "failure", "FAILURE", "Can not", "cannot"})
    if (line.text.find(word) != std::string::npos) return true;
  return false;
}

/// The text of an output line without its "Jan/03/2027 00:20:19:984 " time.
std::string without_time(const std::string& text) {
  const bool timed = text.size() > 25 && text[3] == '/' && text[6] == '/' && text[11] == ' ' && text[14] == ':' &&
                     text[20] == ':' && text[24] == ' ';
  return timed ? text.substr(25) : text;
}

/// Prints each output line on stderr, coloured on a terminal; with --quiet only the errors. The
/// log file gets every line either way.
class StderrSink : public MessageSink {
 public:
  StderrSink(bool terminal, bool quiet) : terminal_(terminal), quiet_(quiet) {}
  void add_line(OutputLine line) override {
    const bool error = is_error_line(line);
    std::lock_guard g(g_terminal);
    if (error && errors_.size() < kReasonsKept) errors_.push_back(without_time(line.text));
    if (quiet_ && !error) return;
    if (progress_shown) std::fputs("\r\033[K", stderr), progress_shown = false;
    if (terminal_ && line.coloured) {
      std::fprintf(stderr, "\033[38;2;%d;%d;%dm%s\033[0m\n", line.text_colour.r, line.text_colour.g, line.text_colour.b,
                   line.text.c_str());
    } else {
      std::fprintf(stderr, "%s\n", line.text.c_str());
    }
  }
  static inline bool progress_shown = false;
  /// An error said outside the output lines (a message box's text).
  void note_error(std::string text) {
    std::lock_guard g(g_terminal);
    if (errors_.size() < kReasonsKept) errors_.push_back(std::move(text));
  }
  /// The first error lines: the reasons of a run that ended before its task made a report.
  std::vector<std::string> errors() const {
    std::lock_guard g(g_terminal);
    return errors_;
  }

 private:
  bool terminal_;
  bool quiet_;
  std::vector<std::string> errors_;
};

/// Message boxes go to stderr; no question can be answered here, so each is declined.
class CliPrompt : public UserPrompt {
 public:
  explicit CliPrompt(StderrSink& sink) : sink_(sink) {}
  void message_box(std::string_view text) override { say(text); }
  bool ok_cancel(std::string_view text) override { return say(text), false; }
  bool yes_no(std::string_view text) override { return say(text), false; }
  void show_hint(std::string_view) override {}

 private:
  void say(std::string_view text) {
    sink_.note_error(std::string(text));
    std::lock_guard g(g_terminal);
    std::fprintf(stderr, "tabulon-cli: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  StderrSink& sink_;
};

class QuietObserver : public SchedulerObserver {
 public:
  void set_stop_button_running(bool) override {}
  void set_stop_button_tooltip(std::string_view) override {}
  void set_status_text(std::string_view) override {}
  void refresh_task_list() override {}
};

/// A side given no connection options takes its settings from the config file.
bool from_config(const SideOptions& side) { return side.odbc.empty() && side.dsn.empty(); }

/// Reads a password from the terminal without echo; empty when stdin is no terminal.
std::string prompt_password(const std::string& what) {
  if (!isatty(STDIN_FILENO)) return {};
  std::fprintf(stderr, "%s password: ", what.c_str());
  termios old{};
  tcgetattr(STDIN_FILENO, &old);
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  std::string pw;
  std::getline(std::cin, pw);
  tcsetattr(STDIN_FILENO, TCSANOW, &old);
  std::fputc('\n', stderr);
  return pw;
}

/// True when the ODBC connection string holds the attribute (its key in any case).
bool has_odbc_attribute(std::string_view odbc, std::string_view key) {
  std::size_t at = 0;
  while (at < odbc.size()) {
    while (at < odbc.size() && odbc[at] == ' ') ++at;
    const std::size_t eq = odbc.find('=', at);
    if (eq == std::string_view::npos) return false;
    std::string_view name = odbc.substr(at, eq - at);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.size() == key.size() && std::equal(name.begin(), name.end(), key.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
      return true;
    // A braced value may hold ';' ("}}" stands for one '}').
    std::size_t end = eq + 1;
    if (end < odbc.size() && odbc[end] == '{') {
      for (++end; end < odbc.size(); ++end)
        if (odbc[end] == '}' && !(end + 1 < odbc.size() && odbc[end + 1] == '}'))
          break;
        else if (odbc[end] == '}')
          ++end;
    }
    end = odbc.find(';', end);
    if (end == std::string_view::npos) return false;
    at = end + 1;
  }
  return false;
}

/// How a side logs in, settled before either side is reached.
struct Login {
  std::optional<std::string> password;  ///< sent as PWD; nullopt: none is sent
  std::string error;                    ///< the password could not be had: nothing is connected
};

/// A side's password: the one given (option, file, environment), else what the config file or the
/// connection string holds, else the terminal's answer when a login is named. Without a terminal
/// a login lacking a password is an error here, not a refused login at the server.
Login side_login(const SideOptions& side, bool source, const std::optional<ConfigValues>& config) {
  Login login;
  const char* which = source ? "source" : "target";
  const char* upper = source ? "SOURCE" : "TARGET";
  std::optional<std::string> given = given_password(source, side.password_file, login.error);
  if (!login.error.empty()) return login;
  std::string user = side.user;
  if (from_config(side)) {
    const SideConfig* stored = config ? (source ? &config->source : &config->target) : nullptr;
    if (!stored) return login;  // the config file is missing: said where the side connects
    user = stored->user_id;
    if (given) return login.password = given, login;
    if (!password_in_keyring(stored->password_value)) return login.password = stored->password_value, login;
  } else {
    if (!side.odbc.empty() && has_odbc_attribute(side.odbc, "pwd")) {
      if (!side.password_file.empty())
        login.error = std::string("the --") + which + "-odbc connection string holds a password already: leave out --" +
                      which + "-password-file";
      return login;
    }
    if (given) return login.password = given, login;
    const bool login_named = !user.empty() || (!side.odbc.empty() && has_odbc_attribute(side.odbc, "uid"));
    if (!login_named) return login;  // a string that logs in by itself
    // A data source may keep the password in odbc.ini: asked for on a terminal, else left to it.
    if (!side.dsn.empty() && !isatty(STDIN_FILENO)) return login;
  }
  if (isatty(STDIN_FILENO)) return login.password = prompt_password(source ? "Source" : "Target"), login;
  login.error = std::string("no password for the ") + which + " login" + (user.empty() ? "" : " '" + user + "'") +
                " and no terminal to ask on: name a file readable by you alone with --" + which +
                "-password-file or TABULON_" + upper + "_PASSWORD_FILE, or set TABULON_" + upper + "_PASSWORD";
  return login;
}

/// The connection string of a side given on the command line, or empty for the config file.
std::string explicit_connection_string(const SideOptions& side, const Login& login) {
  std::string s;
  if (!side.odbc.empty()) {
    s = side.odbc;
    if (!s.empty() && s.back() != ';') s += ';';
  } else if (!side.dsn.empty()) {
    s = odbc_attribute("DSN", side.dsn);
  } else {
    return {};
  }
  if (!side.user.empty()) s += odbc_attribute("UID", side.user);
  // An empty password set on purpose logs in as no password would.
  if (login.password && !login.password->empty()) s += odbc_attribute("PWD", *login.password);
  return s;
}

/// The settings of a side from the config file's values.
ConnectionSettings config_settings(const ConfigValues& values, bool source, const Login& login) {
  const SideConfig& side = source ? values.source : values.target;
  ConnectionSettings s;
  s.provider_name = side.provider.empty() ? std::string(kProviderOdbc) : side.provider;
  s.provider_program_id = provider_program_id_of(s.provider_name);
  s.source_name = side.source_name;
  s.user_id = side.user_id;
  s.catalog_name = side.catalog_name;
  s.password = login.password.value_or("");
  return s;
}

struct Side {
  DbConnection odbc;
  std::unique_ptr<ScriptTarget> script;
  HeadlessSideView view;
  std::string dbms_name;
  Connection* connection = nullptr;
};

int statement_limit(const Options& o) {
  return static_cast<int>(std::min<long long>(o.statement_timeout_seconds, kMaxStatementTimeoutSeconds));
}

bool connect(Side& side, bool source, const Options& o, const Login& login, const std::filesystem::path& config_path,
             const std::optional<ConfigValues>& config, ConnectContext& context) {
  const SideOptions& so = source ? o.source : o.target;
  const tabulon::Side which = source ? tabulon::Side::Source : tabulon::Side::Target;
  SideSlot slot{side.odbc, side.view, side.dbms_name};
  std::string explicit_string = explicit_connection_string(so, login);
  // assess's timed sample goes into the target database it names, reached as the login's own.
  if (!source && o.command == "assess" && !explicit_string.empty() && !so.database.empty())
    explicit_string += odbc_attribute("Database", so.database);
  bool ok = false;
  if (!explicit_string.empty()) {
    ConnectionSettings settings;
    settings.user_id = so.user;
    if (o.statement_timeout_seconds >= 0) settings.statement_timeout_seconds = statement_limit(o);
    ok = connect_side_with_string(which, explicit_string, settings, slot, context);
  } else {
    if (!config) {
      std::fprintf(stderr, "tabulon-cli: no connection options given and the config file %s cannot be read\n",
                   config_path.c_str());
      return false;
    }
    ConnectionSettings settings = config_settings(*config, source, login);
    if (o.statement_timeout_seconds >= 0) settings.statement_timeout_seconds = statement_limit(o);
    ok = connect_side(which, settings, slot, context);
  }
  if (ok) side.connection = &side.odbc;
  return ok;
}

std::unique_ptr<Task> make_task(const Options& o, const std::string& source_dbms, const std::string& target_dbms) {
  auto t = std::make_unique<Task>();
  t->stamp = static_cast<std::int64_t>(std::time(nullptr));
  if (o.command == "migrate") {
    t->source_database = o.source.database;
    t->target_database = o.target.database;
    if (o.clone)
      t->kind = TaskKind::CloneDatabase;
    else if (!o.table.empty())
      t->kind = TaskKind::MigrateTable, t->source_object = o.table;
    else if (!o.view.empty())
      t->kind = TaskKind::MigrateView, t->source_object = o.view;
    else if (o.tables_only)
      t->kind = TaskKind::MigrateTables;
    else if (o.views_only)
      t->kind = TaskKind::MigrateViews;
    else
      t->kind = TaskKind::MigrateDatabase;
    t->source_dbms = source_dbms;
  } else if (o.command == "verify") {
    t->kind = TaskKind::Verify;
    t->source_database = o.source.database;
    t->target_database = o.target.database;
    t->source_object = o.table;
    t->source_dbms = source_dbms;
  } else if (o.command == "export") {
    t->target_database = o.target.database;
    if (!o.table.empty())
      t->kind = TaskKind::ExportObject, t->selector = "T", t->target_object = o.table;
    else if (!o.view.empty())
      t->kind = TaskKind::ExportObject, t->selector = "V", t->target_object = o.view;
    else
      t->kind = TaskKind::ExportDatabase, t->selector = o.tables_only ? "T" : o.views_only ? "V" : "A";
  } else {
    t->target_database = o.target.database;
    if (!o.table.empty()) {
      t->kind = TaskKind::ImportTableData, t->selector = "D", t->target_object = o.table, t->import_path = o.file;
    } else {
      t->import_path = o.directory;
      if (o.tables_only)
        t->kind = TaskKind::ImportTables, t->selector = "T";
      else if (o.views_only)
        t->kind = TaskKind::ImportViews, t->selector = "V";
      else
        t->kind = TaskKind::ImportDatabase, t->selector = "A";
    }
  }
  t->category = category_of(t->kind);
  t->target_dbms = target_dbms;
  return t;
}

/// The summary table of the task's report and where the report is.
void print_report(const EngineServices::FinishedReport& finished) {
  std::fputs(summary_table(finished.report).c_str(), stderr);
  if (!finished.path.empty()) std::fprintf(stderr, "tabulon-cli: report written to %s\n", finished.path.c_str());
  if (!finished.path.empty()) {
    std::error_code ec;
    const std::filesystem::path json = json_report_path(finished.path);
    if (std::filesystem::exists(json, ec))
      std::fprintf(stderr, "tabulon-cli: JSON report written to %s\n", json.c_str());
  }
}

int translate(const Options& o, Messenger& messenger, Side& source, const TypeMap& type_map) {
  HeadlessSideView view;
  if (!select_database(DatabaseForm::MySql, o.source.database, source.connection, view, messenger)) {
    std::fprintf(stderr, "tabulon-cli: Select Source Database[%s] Error!\n", o.source.database.c_str());
    return 1;
  }
  bool ok = true;
  auto print = [&](const QueryResult& r) {
    if (!r.ok) {
      std::fprintf(stderr, "tabulon-cli: %s\n", r.text.c_str());
      ok = false;
      return;
    }
    std::fwrite(r.text.data(), 1, r.text.size(), stdout);
    if (!r.text.empty() && r.text.back() != '\n') std::fputc('\n', stdout);
  };
  if (!o.view.empty()) {
    print(translate_view(messenger, source.connection, o.source.database, o.view));
    return ok ? 0 : 1;
  }
  if (!o.routine.empty() || !o.trigger.empty()) {
    RoutineCatalog catalog(messenger, source.connection, o.source.database);
    if (!catalog.ok()) {
      print(QueryResult{false, catalog.failure()});
      return 1;
    }
    const RoutineTranslation t =
        o.routine.empty() ? catalog.translate_trigger(o.trigger) : catalog.translate_routine(o.routine);
    const std::string& name = o.routine.empty() ? o.trigger : o.routine;
    for (const std::string& note : t.notes) std::fprintf(stderr, "tabulon-cli: [%s]: %s\n", name.c_str(), note.c_str());
    if (!t.reason().empty()) {
      // The statement is printed all the same, for the reader to see; it is not one to run.
      if (t.ok) std::fprintf(stdout, "%s\n", t.statement.c_str());
      print(QueryResult{false, "[" + name + "] " + t.reason()});
      return 1;
    }
    print(QueryResult{true, t.statement});
    return 0;
  }
  // The notes (the user's mappings among them) go to stderr as the messenger's lines.
  // A refused column plan was said already (E::): the table is not printed, nor its keys.
  bool refused = false;
  RuleTranslation rules;
  const QueryResult table = translate_table_with_plan(messenger, source.connection, o.source.database, o.table,
                                                      type_map, nullptr, &refused, &rules);
  if (refused) return 1;
  print(table);
  // What the definition says of the rows to come (checks, comments, the ON UPDATE trigger): the
  // migration sends these after the rows.
  if (table.ok)
    for (const RuleStatement& rule : rules.after_rows) std::fprintf(stdout, "%s\n", rule.statement.c_str());
  for (auto* translator : {&translate_primary_key, &translate_indexes, &translate_relationships}) {
    const KeyStatements keys = translator(messenger, source.connection, o.source.database, o.table);
    if (!keys.ok) {
      print(QueryResult{false, keys.failure});
      continue;
    }
    for (const std::string& s : keys.skipped) std::fprintf(stderr, "tabulon-cli: %s\n", s.c_str()), ok = false;
    std::fputs(keys.text().c_str(), stdout);
  }
  return ok ? 0 : 1;
}

/// A file (`what`) can be made at the place: checked before anything is reached, so that a run
/// does not end with nowhere to leave what it found.
bool place_writable(const std::string& where, const std::string& what, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path(where);
  if (fs::is_directory(path, ec)) {
    error = what + " " + where + " is a directory";
    return false;
  }
  const fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (::access(directory.c_str(), W_OK) != 0) {
    error = what + " " + where + " cannot be written: " + directory.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

/// --summary-json: the place can be written, or it is standard output.
bool summary_writable(const std::string& where, std::string& error) {
  return where == "-" || place_writable(where, "the summary file", error);
}

/// Writes the JSON document on stdout ("-") or into the file, whole or not at all: a reader
/// never finds half of one.
bool write_summary(const std::string& where, const std::string& json, std::string& error) {
  if (where == "-") {
    const std::string line = json.ends_with('\n') ? json : json + "\n";
    std::lock_guard g(g_terminal);
    if (std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0) return true;
    error = std::string("the summary could not be written on stdout: ") + std::strerror(errno ? errno : EIO);
    return false;
  }
  std::string reason;
  if (replace_whole(where, json, 0666, &reason)) return true;
  error = "the summary file " + where + " could not be written: " + reason;
  return false;
}

/// The report of a run that ended before its task made one (a side not reached, a refused file):
/// one step, failed with the errors said, in the report's own shape.
TaskReport report_without_task(const Options& o, const std::string& outcome, const std::vector<std::string>& errors,
                               const LocalTime& started, double seconds) {
  TaskReport r;
  r.task = o.command == "verify"   ? "VERIFY"
           : o.command == "export" ? "EXPORT"
           : o.command == "import" ? "IMPORT"
                                   : "MIGRATION";
  r.outcome = outcome;
  r.started = started;
  r.seconds = seconds;
  r.version = kProductVersion;
  r.source_database = o.command == "migrate" || o.command == "verify" ? o.source.database : "";
  r.target_database = o.target.database;
  r.source.database = r.source_database;
  r.target.database = r.target_database;
  ObjectReport step;
  step.kind = ObjectReport::Kind::Step;
  step.name = r.task;
  step.created = false;
  step.progress = outcome == "STOPPED" ? ObjectReport::Progress::NotStarted : ObjectReport::Progress::Finished;
  if (outcome != "STOPPED") step.failures = errors.empty() ? std::vector<std::string>{"see the log"} : errors;
  r.objects.push_back(std::move(step));
  r.notes.push_back("the task did not run");
  return r;
}

/// migrate into a live target: a missing database is created first (with a line saying so), or
/// with --no-create-database refused before the task. False when the run must end.
bool make_target_database(const Options& o, Connection& target, Messenger& messenger) {
  const std::string name = database_name_of(o.target.database);
  ReaderOutcome exists =
      target.open_reader("select case when db_id(" + mssql::literal(name) + ") is null then 0 else 1 end");
  // A server that cannot answer leaves the question to the task, which says why.
  if (!exists.reader || !exists.reader->next() || exists.reader->is_null(0) || exists.reader->value(0) != "0")
    return true;
  exists = {};
  if (o.no_create_database) {
    messenger.report("E::The target database [%s] does not exist; --no-create-database: not created", name.c_str());
    return false;
  }
  const ExecOutcome created = target.run(mssql::create_database_statement(name));
  if (!created.ok) {
    messenger.report("E::%s", created.error.c_str());
    messenger.report("E::The target database [%s] could not be created", name.c_str());
    return false;
  }
  messenger.report("S::Target database [%s] created: it did not exist", name.c_str());
  // A change to the server is said even when only errors are.
  if (o.quiet) std::fprintf(stderr, "tabulon-cli: target database [%s] created: it did not exist\n", name.c_str());
  return true;
}

/// assess: the source's databases assessed on a thread of their own while this one waits, so that
/// SIGINT or SIGTERM asks for the stop between two objects as Stop Tasks does; the report then
/// holds what was read before the stop.
int assess(const Options& o, const std::filesystem::path& work, Messenger& messenger, Side& source, Side* target,
           const TypeMap& type_map) {
  AssessRequest request;
  request.options.type_map = type_map;     // the migration's types, so that both say the same
  request.databases = o.source_databases;  // none with --all-databases: every one but the server's own
  request.target = target ? target->connection : nullptr;
  if (o.rate_mib_per_second > 0) request.stated_rate = o.rate_mib_per_second * 1024 * 1024;
  std::error_code ec;
  request.report = o.report.empty() ? assessment_path(work, local_now()) : std::filesystem::absolute(o.report, ec);
  // Shared with the connections' wait rules, which outlive this call.
  const auto state = std::make_shared<SchedulerStateCell>(SchedulerState::Processing);
  request.options.state = state.get();
  request.options.exact_counts = o.exact_counts;
  const bool progress = isatty(STDERR_FILENO) && !o.quiet;
  request.options.on_object = [progress](std::string_view db, std::string_view object) {
    if (!progress) return;
    std::lock_guard g(g_terminal);
    std::fprintf(stderr, "\r\033[K  [%.*s] %.*s", static_cast<int>(db.size()), db.data(),
                 static_cast<int>(object.size()), object.data());
    StderrSink::progress_shown = true;
  };
  // The stop also ends a statement's wait on its server; the time limit stays the connection's.
  for (Side* side : {&source, target}) {
    if (!side || !side->connection) continue;
    auto rules = std::make_shared<WaitRules>();
    rules->limit_seconds = o.statement_timeout_seconds >= 0 ? statement_limit(o) : kDefaultStatementTimeoutSeconds;
    rules->side = side == &source ? "source" : "target";
    rules->stop_requested = [state] { return stop_requested(*state); };
    rules->notice = [&messenger](const std::string& line) { messenger.report_text(line); };
    side->connection->set_wait_rules(std::move(rules));
  }
  catch_stop_signals();
  AssessOutcome out;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    out = run_assessment(messenger, source.connection, request);
    done = true;
  });
  while (!done) {
    if (g_stop_signal) request_stop(*state);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  worker.join();

  std::lock_guard g(g_terminal);
  if (StderrSink::progress_shown) std::fputs("\r\033[K", stderr), StderrSink::progress_shown = false;
  int totals[3] = {0, 0, 0};
  for (const AssessedObject& object : out.assessment.objects) ++totals[static_cast<int>(object.status)];
  std::fprintf(stderr,
               "tabulon-cli: %zu object(s): %d convert, %d convert with changes, %d need work; %s in %lld rows, "
               "estimated copy time %s\n",
               out.assessment.objects.size(), totals[0], totals[1], totals[2],
               byte_text(out.assessment.total_bytes()).c_str(), static_cast<long long>(out.assessment.total_rows()),
               duration_text(out.assessment.estimated_seconds()).c_str());
  if (!out.html.empty()) {
    std::fprintf(stderr, "tabulon-cli: report written to %s\n", out.html.c_str());
    std::fprintf(stderr, "tabulon-cli: JSON report written to %s\n", out.json.c_str());
  }
  const bool stopped = g_stop_signal || out.assessment.stopped;
  std::fprintf(stderr, "tabulon-cli: %s\n", stopped ? "STOPPED" : out.ok ? "SUCCESS" : "FAILURE");
  if (g_stop_signal) return signal_exit_status();
  return out.ok ? kExitSuccess : kExitFailure;
}

int run(const Options& given) {
  namespace fs = std::filesystem;
  std::error_code ec;
  Options o = given;
  const fs::path work = o.work_dir.empty() ? fs::current_path(ec) : fs::absolute(o.work_dir, ec);
  // assess leaves nothing but its report and the log.
  fs::create_directories(o.command == "assess" ? work : work / "data_cache", ec);
  const bool terminal = isatty(STDERR_FILENO);
  StderrSink sink(terminal, o.quiet);
  Messenger messenger(&sink, work / "QuorvelSoft.log");
  const LocalTime began = local_now();
  const auto started = std::chrono::steady_clock::now();
  if (std::string error; !o.summary_json.empty() && !summary_writable(o.summary_json, error)) {
    std::fprintf(stderr, "tabulon-cli: %s\n", error.c_str());
    return kExitBadArguments;
  }
  if (std::string error; !o.report.empty() && !place_writable(o.report, "the report", error)) {
    std::fprintf(stderr, "tabulon-cli: %s\n", error.c_str());
    return kExitBadArguments;
  }
  // Every end of the run past this point leaves the summary, when one was asked for.
  auto finish = [&](int status, const TaskReport* report = nullptr) {
    if (o.summary_json.empty()) return status;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string json = report_json(report ? *report
                                                : report_without_task(o,
                                                                      g_stop_signal ? "STOPPED"
                                                                      : status      ? "FAILURE"
                                                                                    : "SUCCESS",
                                                                      sink.errors(), began, secs));
    std::string error;
    if (write_summary(o.summary_json, json, error)) return status;
    std::fprintf(stderr, "tabulon-cli: %s\n", error.c_str());
    return status == kExitSuccess || status == kExitDifferences ? kExitFailure : status;
  };
  CliPrompt prompt(sink);
  ConnectContext context{messenger, prompt};
  const fs::path config_path = o.config.empty() ? work / std::string(kConfigFileName) : fs::path(o.config);
  // Without the option, the config file's time limit, as the window would use it.
  if (o.statement_timeout_seconds < 0)
    if (const auto stored = ConfigFile(config_path).read(); stored && stored->statement_timeout_seconds >= 0)
      o.statement_timeout_seconds = stored->statement_timeout_seconds;

  Side source, target;
  const bool needs_source =
      o.command == "migrate" || o.command == "translate" || o.command == "verify" || o.command == "assess";
  // assess reaches a target only when one is named, for its timed sample.
  const bool needs_target = o.command == "assess" ? !from_config(o.target) : o.command != "translate";
  // The files the run reads are checked before either side is reached, so a bad one leaves
  // nothing behind on the target.
  const bool config_needed =
      (needs_source && from_config(o.source)) || (needs_target && o.target_script.empty() && from_config(o.target));
  std::optional<ConfigValues> config;
  if (config_needed || !o.config.empty()) {
    std::string error, warning;
    config = ConfigFile(config_path).read(&error, &warning);
    if (!warning.empty()) std::fprintf(stderr, "tabulon-cli: %s\n", warning.c_str());
    // A missing file is said where a side needs it; one that is there must be readable.
    if (!config && fs::exists(config_path, ec)) {
      messenger.report("E::%s", error.c_str());
      return finish(kExitFailure);
    }
  }
  if (o.command == "migrate" || o.command == "verify") {
    std::string error;
    if (!ConditionFile(work / std::string(kConditionFileName)).check(&error)) {
      messenger.report("E::%s", error.c_str());
      return finish(kExitFailure);
    }
  }
  // The config file's [TypeMap], then the options' entries, which replace its entry of the same type or column.
  TypeMap type_map;
  if (o.command == "migrate" || o.command == "translate" || o.command == "assess") {
    std::optional<ConfigValues> stored = config;
    if (!stored && fs::exists(config_path, ec)) stored = ConfigFile(config_path).read();
    std::string error;
    if (!build_type_map(stored ? stored->type_map : std::vector<std::string>{}, o.type_maps, type_map, &error)) {
      messenger.report("E::The config file [%s]: %s", config_path.c_str(), error.c_str());
      return finish(kExitBadArguments);
    }
  }
  // Both logins are settled before either side is reached: a missing password stops the run
  // before the source is connected, not halfway.
  Login source_login, target_login;
  if (needs_source) source_login = side_login(o.source, true, config);
  if (needs_target && o.target_script.empty()) target_login = side_login(o.target, false, config);
  for (const Login* login : {&source_login, &target_login})
    if (!login->error.empty()) {
      messenger.report("E::%s", login->error.c_str());
      return finish(kExitBadArguments);
    }
  if (needs_source && !connect(source, true, o, source_login, config_path, config, context))
    return finish(kExitFailure);
  if (o.command == "translate") return translate(o, messenger, source, type_map);
  if (o.command == "assess") {
    if (needs_target && !connect(target, false, o, target_login, config_path, config, context))
      return finish(kExitFailure);
    return finish(assess(o, work, messenger, source, needs_target ? &target : nullptr, type_map));
  }

  if (!o.target_script.empty()) {
    if (o.target_script == "-") {
      // The script alone goes to stdout; every other line of the run goes to stderr.
      const int fd = ::dup(STDOUT_FILENO);
      std::FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
      if (!out && fd >= 0) ::close(fd);
      target.script = std::make_unique<ScriptTarget>(out, "standard output");
    } else {
      target.script = std::make_unique<ScriptTarget>(o.target_script);
    }
    if (!target.script->is_open()) {
      std::fprintf(stderr, "tabulon-cli: %s\n", target.script->error().c_str());
      return finish(kExitFailure);
    }
    target.connection = target.script.get();
    target.dbms_name =
        dbms_name_with_version(target.script->dbms_name().value_or(""), target.script->dbms_version().value_or(""));
  } else if (!connect(target, false, o, target_login, config_path, config, context)) {
    return finish(kExitFailure);
  } else if (o.command == "migrate" && !o.clone && !make_target_database(o, *target.connection, messenger)) {
    return finish(kExitFailure);
  }

  EngineEnvironment env;
  EngineEnvironment::lay_out(env, work);
  env.auto_backup = o.auto_backup;
  env.verify_after_migration = o.verify;
  env.type_map = type_map;
  env.check_imported_rows = o.check_rows;
  env.batch_rows = o.batch_rows;
  if (o.read_chunk_rows >= 0) env.read_chunk_rows = static_cast<std::size_t>(o.read_chunk_rows);
  if (o.read_connections >= 0)
    env.read_connections = static_cast<int>(std::min<long long>(o.read_connections, kMaxReadConnections));
  if (o.write_connections >= 0)
    env.write_connections = static_cast<int>(std::min<long long>(o.write_connections, kMaxWriteConnections));
  if (o.statement_timeout_seconds >= 0) env.statement_timeout_seconds = statement_limit(o);
  if (!o.directory.empty() && o.command == "export") {
    env.backup_directory = fs::absolute(o.directory, ec);
    env.backup_directory_chosen = true;
    fs::create_directories(env.backup_directory, ec);
  }

  // Progress: one line per table on a terminal, and the totals at the end.
  const auto task_started = std::chrono::steady_clock::now();
  std::mutex totals_mutex;
  std::int64_t rows_before_table = 0, rows_in_table = 0;
  std::string current_table;
  auto last_draw = task_started;
  auto on_rows = [&](std::string_view table, const TransferCounts& counts) {
    std::lock_guard t(totals_mutex);
    if (table != current_table) {
      rows_before_table += rows_in_table;
      rows_in_table = 0;
      current_table = std::string(table);
    }
    rows_in_table = counts.inserted;
    if (!terminal || o.quiet) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_draw < std::chrono::milliseconds(250)) return;
    last_draw = now;
    const double secs = std::chrono::duration<double>(now - task_started).count();
    std::lock_guard g(g_terminal);
    std::fprintf(stderr, "\r\033[K  [%s] %lld rows, %.0f rows/s", current_table.c_str(),
                 static_cast<long long>(counts.inserted),
                 secs > 0 ? static_cast<double>(rows_before_table + rows_in_table) / secs : 0.0);
    StderrSink::progress_shown = true;
  };

  std::shared_ptr<EngineServices> services;  // for the task's report
  TaskQueue queue;
  QuietObserver observer;
  SchedulerTiming timing;
  timing.between_passes = std::chrono::milliseconds(100);  // nothing else will be queued
  Scheduler scheduler(
      queue, messenger, observer,
      [&]() -> std::shared_ptr<WorkerServices> {
        auto s = std::make_shared<EngineServices>(messenger, prompt, source.connection, target.connection, nullptr,
                                                  nullptr, env);
        s->on_rows = on_rows;
        services = s;
        return s;
      },
      timing);
  const std::uint64_t id = queue.append(make_task(o, source.dbms_name, target.dbms_name));
  catch_stop_signals();
  scheduler.start_from_command();
  TaskStatus status = TaskStatus::Waiting;
  bool stop_asked = false;
  for (;;) {
    if (g_stop_signal && !stop_asked) stop_asked = scheduler.request_stop();
    for (const TaskSnapshot& t : queue.snapshot())
      if (t.id == id) status = t.status;
    if (status != TaskStatus::Waiting) break;
    if (scheduler.state() == SchedulerState::Idle) break;  // the thread ended without running it
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  scheduler.request_stop();
  // A stop that came before the task started leaves it undone, as a stop does.
  if (g_stop_signal && status == TaskStatus::Waiting) status = TaskStatus::Stopped;

  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - task_started).count();
  std::int64_t rows = 0;
  {
    std::lock_guard t(totals_mutex);
    rows = rows_before_table + rows_in_table;
  }
  // A script whose last bytes were lost fails the run whatever the task said.
  bool failed_after_task = false;
  if (target.script && !target.script->close()) {
    std::fprintf(stderr, "tabulon-cli: %s\n", target.script->error().c_str());
    status = TaskStatus::Failed;
    failed_after_task = true;
  }
  auto report = services ? services->last_report() : std::nullopt;
  if (report && failed_after_task) {
    report->report.outcome = finished_state_text(TaskStatus::Failed);
    report->report.notes.push_back("the script " + target.script->path().string() + " could not be written whole");
  }
  {
    std::lock_guard g(g_terminal);
    if (StderrSink::progress_shown) std::fputs("\r\033[K", stderr);
    // The progress also counts the rows a verify compared; the report holds the rows copied.
    if (report) rows = report->report.rows();
    if (o.command == "migrate")
      std::fprintf(stderr, "tabulon-cli: %lld rows copied in %.1f s (%.0f rows/s)\n", static_cast<long long>(rows),
                   secs, secs > 0 ? static_cast<double>(rows) / secs : 0.0);
    if (target.script)
      std::fprintf(stderr, "tabulon-cli: script written to %s\n",
                   o.target_script == "-" ? "stdout" : target.script->path().c_str());
    if (report) print_report(*report);
    const int warnings = report ? report->report.warnings() : 0;
    std::fprintf(stderr, "tabulon-cli: %s%s\n", status == TaskStatus::Waiting ? "FAILURE" : finished_state_text(status),
                 warnings ? strprintf(" with %d warning(s)", warnings).c_str() : "");
  }
  int exit_status = kExitFailure;
  if (g_stop_signal)
    exit_status = signal_exit_status();
  else if (status == TaskStatus::Succeeded)
    exit_status = kExitSuccess;
  else if (status == TaskStatus::Failed && report && !failed_after_task && only_verify_differences(report->report))
    exit_status = kExitDifferences;
  return finish(exit_status, report ? &report->report : nullptr);
}

}  // namespace
}  // namespace tabulon::cli

int main(int argc, char** argv) {
  using namespace tabulon::cli;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(usage(), stdout);
    return 0;
  }
  const bool assessing = args[0] == "assess";
  const ParseResult parsed = parse(args);
  if (!parsed.options) {
    std::fprintf(stderr, "tabulon-cli: %s\nRun 'tabulon-cli %s' for the usage.\n", parsed.error.c_str(),
                 assessing ? "assess --help" : "help");
    return kExitBadArguments;
  }
  if (parsed.options->command == "help") {
    std::fputs(assessing ? assess_usage() : usage(), stdout);
    return 0;
  }
  if (parsed.options->command == "version") {
    std::printf("tabulon-cli (%s) %s\n", tabulon::kProductName, tabulon::kProductVersion);
    return 0;
  }
  return run(*parsed.options);
}
