// tabulon-cli: the headless front end. It drives the same task queue, scheduler, workers and
// runs as the window, one task per command, and prints the message routine's lines on stderr.

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assess_command.h"
#include "cli_options.h"
#include "data/config_file.h"
#include "data/connecting.h"
#include "data/odbc_connection.h"
#include "data/script_target.h"
#include "dialects/mssql_dialect.h"
#include "migration/engine_services.h"
#include "shell/product.h"
#include "task/messages.h"
#include "task/scheduler.h"
#include "task/task_queue.h"
#include "task/user_prompt.h"
#include "transfer/conditions.h"
#include "translate/key_translator.h"
#include "translate/routine_translator.h"
#include "translate/table_translator.h"
#include "translate/view_translator.h"

namespace tabulon::cli {
namespace {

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

/// Prints each output line on stderr, coloured on a terminal.
class StderrSink : public MessageSink {
 public:
  explicit StderrSink(bool terminal) : terminal_(terminal) {}
  void add_line(OutputLine line) override {
    std::lock_guard g(g_terminal);
    if (progress_shown) std::fputs("\r\033[K", stderr), progress_shown = false;
    if (terminal_ && line.coloured) {
      std::fprintf(stderr, "\033[38;2;%d;%d;%dm%s\033[0m\n", line.text_colour.r, line.text_colour.g, line.text_colour.b,
                   line.text.c_str());
    } else {
      std::fprintf(stderr, "%s\n", line.text.c_str());
    }
  }
  static inline bool progress_shown = false;

 private:
  bool terminal_;
};

/// Message boxes go to stderr; no question can be answered here, so each is declined.
class CliPrompt : public UserPrompt {
 public:
  void message_box(std::string_view text) override { say(text); }
  bool ok_cancel(std::string_view text) override { return say(text), false; }
  bool yes_no(std::string_view text) override { return say(text), false; }
  void show_hint(std::string_view) override {}

 private:
  static void say(std::string_view text) {
    std::lock_guard g(g_terminal);
    std::fprintf(stderr, "tabulon-cli: %.*s\n", static_cast<int>(text.size()), text.data());
  }
};

class QuietObserver : public SchedulerObserver {
 public:
  void set_stop_button_running(bool) override {}
  void set_stop_button_tooltip(std::string_view) override {}
  void set_status_text(std::string_view) override {}
  void refresh_task_list() override {}
};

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

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

/// The password of a side: its environment variable, else the prompt when a login was named.
std::string side_password(bool source, bool login_named) {
  const std::string env = env_or_empty(source ? "TABULON_SOURCE_PASSWORD" : "TABULON_TARGET_PASSWORD");
  if (!env.empty() || !login_named) return env;
  return prompt_password(source ? "Source" : "Target");
}

/// The connection string of a side given on the command line, or empty for the config file.
std::string explicit_connection_string(const SideOptions& side, bool source) {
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
  const std::string pw = side_password(source, !side.user.empty());
  if (!pw.empty()) s += odbc_attribute("PWD", pw);
  return s;
}

/// The settings of a side from the config file's values.
ConnectionSettings config_settings(const ConfigValues& values, bool source) {
  const SideConfig& side = source ? values.source : values.target;
  ConnectionSettings s;
  s.provider_name = side.provider.empty() ? std::string(kProviderOdbc) : side.provider;
  s.provider_program_id = provider_program_id_of(s.provider_name);
  s.source_name = side.source_name;
  s.user_id = side.user_id;
  s.catalog_name = side.catalog_name;
  if (password_in_keyring(side.password_value)) {
    s.password = side_password(source, true);
  } else {
    s.password = side.password_value;
  }
  return s;
}

/// A side given no connection options takes its settings from the config file.
bool from_config(const SideOptions& side) { return side.odbc.empty() && side.dsn.empty(); }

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

bool connect(Side& side, bool source, const Options& o, const std::filesystem::path& config_path,
             const std::optional<ConfigValues>& config, ConnectContext& context) {
  const SideOptions& so = source ? o.source : o.target;
  const tabulon::Side which = source ? tabulon::Side::Source : tabulon::Side::Target;
  SideSlot slot{side.odbc, side.view, side.dbms_name};
  const std::string explicit_string = explicit_connection_string(so, source);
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
    ConnectionSettings settings = config_settings(*config, source);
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

int translate(const Options& o, Messenger& messenger, Side& source) {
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
  print(translate_table(messenger, source.connection, o.source.database, o.table));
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

int run(const Options& given) {
  namespace fs = std::filesystem;
  std::error_code ec;
  Options o = given;
  const fs::path work = o.work_dir.empty() ? fs::current_path(ec) : fs::absolute(o.work_dir, ec);
  fs::create_directories(work / "data_cache", ec);
  const bool terminal = isatty(STDERR_FILENO);
  StderrSink sink(terminal);
  Messenger messenger(&sink, work / "QuorvelSoft.log");
  CliPrompt prompt;
  ConnectContext context{messenger, prompt};
  const fs::path config_path = o.config.empty() ? work / std::string(kConfigFileName) : fs::path(o.config);
  // Without the option, the config file's time limit, as the window would use it.
  if (o.statement_timeout_seconds < 0)
    if (const auto stored = ConfigFile(config_path).read(); stored && stored->statement_timeout_seconds >= 0)
      o.statement_timeout_seconds = stored->statement_timeout_seconds;

  Side source, target;
  const bool needs_source = o.command == "migrate" || o.command == "translate" || o.command == "verify";
  const bool needs_target = o.command != "translate";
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
      return 1;
    }
  }
  if (o.command == "migrate" || o.command == "verify") {
    std::string error;
    if (!ConditionFile(work / std::string(kConditionFileName)).check(&error)) {
      messenger.report("E::%s", error.c_str());
      return 1;
    }
  }
  if (needs_source && !connect(source, true, o, config_path, config, context)) return 1;
  if (o.command == "translate") return translate(o, messenger, source);

  if (!o.target_script.empty()) {
    target.script = std::make_unique<ScriptTarget>(o.target_script);
    if (!target.script->is_open()) {
      std::fprintf(stderr, "tabulon-cli: %s\n", target.script->error().c_str());
      return 1;
    }
    target.connection = target.script.get();
    target.dbms_name =
        dbms_name_with_version(target.script->dbms_name().value_or(""), target.script->dbms_version().value_or(""));
  } else if (!connect(target, false, o, config_path, config, context)) {
    return 1;
  }

  EngineEnvironment env;
  EngineEnvironment::lay_out(env, work);
  env.auto_backup = o.auto_backup;
  env.verify_after_migration = o.verify;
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
  const auto started = std::chrono::steady_clock::now();
  std::mutex totals_mutex;
  std::int64_t rows_before_table = 0, rows_in_table = 0;
  std::string current_table;
  auto last_draw = started;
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
    const double secs = std::chrono::duration<double>(now - started).count();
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

  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::int64_t rows = 0;
  {
    std::lock_guard t(totals_mutex);
    rows = rows_before_table + rows_in_table;
  }
  if (target.script && !target.script->close()) {
    std::fprintf(stderr, "tabulon-cli: %s\n", target.script->error().c_str());
    status = TaskStatus::Failed;
  }
  {
    std::lock_guard g(g_terminal);
    if (StderrSink::progress_shown) std::fputs("\r\033[K", stderr);
    const auto report = services ? services->last_report() : std::nullopt;
    // The progress also counts the rows a verify compared; the report holds the rows copied.
    if (report) rows = report->report.rows();
    if (o.command == "migrate")
      std::fprintf(stderr, "tabulon-cli: %lld rows copied in %.1f s (%.0f rows/s)\n", static_cast<long long>(rows),
                   secs, secs > 0 ? static_cast<double>(rows) / secs : 0.0);
    if (target.script) std::fprintf(stderr, "tabulon-cli: script written to %s\n", target.script->path().c_str());
    if (report) print_report(*report);
    const int warnings = report ? report->report.warnings() : 0;
    std::fprintf(stderr, "tabulon-cli: %s%s\n", status == TaskStatus::Waiting ? "FAILURE" : finished_state_text(status),
                 warnings ? strprintf(" with %d warning(s)", warnings).c_str() : "");
  }
  if (g_stop_signal) return signal_exit_status();
  return status == TaskStatus::Succeeded ? 0 : 1;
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
  if (args[0] == "assess") return run_assess(args);
  const ParseResult parsed = parse(args);
  if (!parsed.options) {
    std::fprintf(stderr, "tabulon-cli: %s\nRun 'tabulon-cli help' for the usage.\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.options->command == "help") {
    std::fputs(usage(), stdout);
    return 0;
  }
  if (parsed.options->command == "version") {
    std::printf("tabulon-cli (%s) %s\n", tabulon::kProductName, tabulon::kProductVersion);
    return 0;
  }
  return run(*parsed.options);
}
