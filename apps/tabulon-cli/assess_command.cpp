// tabulon-cli assess: what a migration of source databases would make of every object, and how
// long the copy would take. Reads the source only; writes nothing but the report (a target,
// when given, takes a short timed sample into a scratch table that is dropped after).

#include "assess_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "assess/assess_run.h"
#include "assess/assessment_report.h"
#include "data/config_file.h"
#include "data/connecting.h"
#include "data/odbc_connection.h"
#include "migration/engine_services.h"
#include "task/messages.h"
#include "task/user_prompt.h"

namespace tabulon::cli {
namespace {

// The default of 8 is not set in this file: without --rate, run_assess leaves the stated_rate that
// AssessRequest starts with, so this text has to agree with that value.
constexpr const char* kUsage =
    "Usage: tabulon-cli assess (--source-db NAME [--source-db NAME ...] | --all-databases) [OPTIONS]\n"
    "\n"
    "Translates every table, column, key, index, foreign key, view, function, procedure, trigger and\n"
    "event of the source databases as a migration would, and writes an HTML report and its JSON:\n"
    "what converts as it is, what converts with changes (each named), and what needs work (the\n"
    "construct, the reason, the line). Reads the source only.\n"
    "\n"
    "  --source-odbc STRING | --source-dsn NAME [--source-user USER]   (else the config file)\n"
    "  --all-databases        every database but mysql, sys, information_schema, performance_schema\n"
    "  --exact-counts         count every table's rows (select count(*)) instead of the statistics\n"
    "  --report FILE          the HTML page (the JSON goes beside it); default\n"
    "                         WORK-DIR/assessment-<time>.html\n"
    "  --target-odbc STRING | --target-dsn NAME [--target-user USER] [--target-db NAME]\n"
    "                         measure the copy rate with a short timed sample into a scratch table\n"
    "                         of that target (dropped after); without a target a stated rate is used\n"
    "  --rate MIB_PER_S       the stated rate (default 8)\n"
    "  --config FILE  --work-dir DIR  --quiet\n"
    "Passwords: TABULON_SOURCE_PASSWORD / TABULON_TARGET_PASSWORD.\n"
    "Exit status: 0 when every database was read and the report written (whatever it found),\n"
    "1 otherwise, 2 for bad arguments.\n";

// The options as typed. An empty string or list means not given, which holds because parse_assess
// refuses empty values; rate stays text for the same reason and becomes a number in run_assess.
struct AssessArgs {
  std::string source_odbc, source_dsn, source_user;
  std::vector<std::string> databases;
  bool all = false, exact = false, quiet = false, help = false;
  std::string target_odbc, target_dsn, target_user, target_db;
  std::string report, config, work_dir, rate;
};

// Fills one AssessArgs through two tables of pointers into it, then checks the combination. A
// failure returns nullopt with the message in error; a success leaves error untouched.
std::optional<AssessArgs> parse_assess(const std::vector<std::string>& args, std::string& error) {
  AssessArgs a;
  const std::map<std::string, std::string*> values = {{"--source-odbc", &a.source_odbc},
                                                      {"--source-dsn", &a.source_dsn},
                                                      {"--source-user", &a.source_user},
                                                      {"--target-odbc", &a.target_odbc},
                                                      {"--target-dsn", &a.target_dsn},
                                                      {"--target-user", &a.target_user},
                                                      {"--target-db", &a.target_db},
                                                      {"--report", &a.report},
                                                      {"--config", &a.config},
                                                      {"--work-dir", &a.work_dir},
                                                      {"--rate", &a.rate}};
  const std::map<std::string, bool*> flags = {{"--all-databases", &a.all},
                                              {"--exact-counts", &a.exact},
                                              {"--quiet", &a.quiet},
                                              {"--help", &a.help},
                                              {"-h", &a.help}};
  // args[0] is the command name, so the options start at 1.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (auto f = flags.find(s); f != flags.end()) {
      *f->second = true;
      continue;
    }
    // --source-db stays out of the table because each use adds to a list; an option in the table
    // overwrites its string, so the last one given wins.
    const bool db = s == "--source-db";
    auto v = values.find(s);
    if (!db && v == values.end()) {
      error = s.find("password") != std::string::npos
                  ? "passwords are not taken from the command line (others can read it): use TABULON_SOURCE_PASSWORD "
                    "or TABULON_TARGET_PASSWORD"
                  : "unknown option '" + s + "' for assess";
      return std::nullopt;
    }
    // The next argument is taken as the value whatever it looks like: a leading dash does not turn
    // it into an option.
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      error = "option '" + s + "' needs a value";
      return std::nullopt;
    }
    if (db)
      a.databases.push_back(args[++i]);
    else
      *v->second = args[++i];
  }
  // Help skips the checks below, so "assess --help" needs no database; an unknown option beside it
  // has already been refused by the loop.
  if (a.help) return a;
  if (a.databases.empty() && !a.all) {
    error = "assess needs --source-db NAME (one or more) or --all-databases";
    return std::nullopt;
  }
  if (!a.databases.empty() && a.all) {
    error = "assess takes --source-db or --all-databases, not both";
    return std::nullopt;
  }
  if (!a.rate.empty()) {
    char* end = nullptr;
    const double r = std::strtod(a.rate.c_str(), &end);
    // strtod stops at the first character it cannot use, so "8MB" leaves end at "M" and is
    // refused. Writing !(r > 0) instead of r <= 0 also catches "nan", which strtod accepts, and
    // the upper bound catches "inf".
    if (!end || *end || !(r > 0) || r > 1e6) {
      error = "--rate needs a number of MiB per second above 0";
      return std::nullopt;
    }
  }
  return a;
}

// Held by the log sink, the prompt and the progress callback, so that their texts do not mix when
// they come from different threads.
std::mutex g_out;
// True while a progress text without a newline may stand on the terminal; it tells Sink and the
// final summary to erase that text before they print. Read and written under g_out.
bool g_progress_shown = false;

class Sink : public MessageSink {
 public:
  void add_line(OutputLine line) override {
    std::lock_guard g(g_out);
    // \r returns to the first column and \033[K clears the rest of the line. The flag is set only
    // on a terminal, which keeps these codes out of a redirected log.
    if (g_progress_shown) std::fputs("\r\033[K", stderr), g_progress_shown = false;
    std::fprintf(stderr, "%s\n", line.text.c_str());
  }
};

// Prints what it is asked and answers no, so an unattended run never waits for input and nothing
// that needs consent gets it.
class DecliningPrompt : public UserPrompt {
 public:
  void message_box(std::string_view text) override { say(text); }
  bool ok_cancel(std::string_view text) override { return say(text), false; }
  bool yes_no(std::string_view text) override { return say(text), false; }
  void show_hint(std::string_view) override {}

 private:
  static void say(std::string_view text) {
    std::lock_guard g(g_out);
    // A string_view need not end in a null character, so its length is passed along with the
    // pointer.
    std::fprintf(stderr, "tabulon-cli: %.*s\n", static_cast<int>(text.size()), text.data());
  }
};

// A std::string cannot be built from the null that getenv returns for an unset name. Unset and
// empty therefore look the same to open_side: no password.
std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// What one opened side consists of. The request in run_assess points at the target's connection,
// so that object has to live until run_assessment returns.
struct Opened {
  DbConnection connection;
  HeadlessSideView view;
  std::string dbms_name;
};

// Opens a side from its options, or from the config file when none are given.
bool open_side(Opened& side, bool source, const std::string& odbc, const std::string& dsn, const std::string& user,
               const std::string& database, const std::filesystem::path& config_path, ConnectContext& context) {
  const tabulon::Side which = source ? tabulon::Side::Source : tabulon::Side::Target;
  SideSlot slot{side.connection, side.view, side.dbms_name};
  const std::string password = env_or_empty(source ? "TABULON_SOURCE_PASSWORD" : "TABULON_TARGET_PASSWORD");
  // Either option is enough to leave the config file unread; the two sources of settings are not
  // merged. With both given, the connection string is used and the DSN ignored.
  if (!odbc.empty() || !dsn.empty()) {
    std::string s = !odbc.empty() ? odbc : odbc_attribute("DSN", dsn);
    // Without a separator the attributes appended next would run into the last value: "Server=db1"
    // becomes "Server=db1;" before UID follows. back() needs a string that is not empty, which the
    // test before it ensures.
    if (!odbc.empty() && s.back() != ';') s += ';';
    if (!user.empty()) s += odbc_attribute("UID", user);
    if (!password.empty()) s += odbc_attribute("PWD", password);
    if (!database.empty()) s += odbc_attribute("Database", database);
    ConnectionSettings settings;
    settings.user_id = user;
    return connect_side_with_string(which, s, settings, slot, context);
  }
  std::string error, warning;
  const auto config = ConfigFile(config_path).read(&error, &warning);
  if (!config) {
    std::fprintf(stderr, "tabulon-cli: no connection options given and the config file %s cannot be read%s%s\n",
                 config_path.c_str(), error.empty() ? "" : ": ", error.c_str());
    return false;
  }
  const SideConfig& c = source ? config->source : config->target;
  ConnectionSettings settings;
  settings.provider_name = c.provider.empty() ? std::string(kProviderOdbc) : c.provider;
  settings.provider_program_id = provider_program_id_of(settings.provider_name);
  settings.source_name = c.source_name;
  settings.user_id = c.user_id;
  // A database named by the caller goes before the file's catalog. run_assess names none for the
  // source, so there the file's catalog stands.
  settings.catalog_name = database.empty() ? c.catalog_name : database;
  // The environment variable counts only when password_in_keyring holds for the file's value;
  // otherwise the file's value is used even if the variable is set.
  settings.password = password_in_keyring(c.password_value) ? password : c.password_value;
  return connect_side(which, settings, slot, context);
}

}  // namespace

// Bad arguments end with 2 before a directory is made or a side is reached; a side that does not
// open, or an outcome that is not ok, gives 1.
int run_assess(const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  std::string error;
  const std::optional<AssessArgs> parsed = parse_assess(args, error);
  if (!parsed) {
    std::fprintf(stderr, "tabulon-cli: %s\nRun 'tabulon-cli assess --help' for the usage.\n", error.c_str());
    return 2;
  }
  const AssessArgs& a = *parsed;
  if (a.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The overloads that take ec report a failure through it instead of throwing out of the command.
  std::error_code ec;
  const fs::path work = a.work_dir.empty() ? fs::current_path(ec) : fs::absolute(a.work_dir, ec);
  fs::create_directories(work, ec);
  // The order of these declarations matters: the messenger is given the sink's address and the
  // context is built from messenger and prompt, so what is used is created first and destroyed
  // last.
  Sink sink;
  Messenger messenger(&sink, work / "QuorvelSoft.log");
  DecliningPrompt prompt;
  ConnectContext context{messenger, prompt};
  const fs::path config_path = a.config.empty() ? work / std::string(kConfigFileName) : fs::path(a.config);

  Opened source, target;
  if (!open_side(source, true, a.source_odbc, a.source_dsn, a.source_user, {}, config_path, context)) return 1;
  // A target is opened only when named on the command line, so the config file branch of open_side
  // serves just the source here.
  const bool with_target = !a.target_odbc.empty() || !a.target_dsn.empty();
  if (with_target &&
      !open_side(target, false, a.target_odbc, a.target_dsn, a.target_user, a.target_db, config_path, context))
    return 1;

  AssessRequest request;
  request.databases = a.databases;
  request.target = with_target ? &target.connection : nullptr;
  // From MiB to bytes per second: 8 becomes 8388608. parse_assess has already checked the text, so
  // the end pointer is not needed again.
  if (!a.rate.empty()) request.stated_rate = std::strtod(a.rate.c_str(), nullptr) * 1024 * 1024;
  // A relative --report is resolved against the current directory, not against --work-dir; only
  // the default name is placed in the work directory.
  request.report = a.report.empty() ? assessment_path(work, local_now()) : fs::absolute(a.report, ec);
  // Progress rewrites one line in place, which makes sense only on a terminal; --quiet turns it
  // off there too.
  const bool terminal = isatty(STDERR_FILENO) && !a.quiet;
  request.options.exact_counts = a.exact;
  request.options.on_object = [terminal](std::string_view db, std::string_view object) {
    if (!terminal) return;
    std::lock_guard g(g_out);
    std::fprintf(stderr, "\r\033[K  [%.*s] %.*s", static_cast<int>(db.size()), db.data(),
                 static_cast<int>(object.size()), object.data());
    g_progress_shown = true;
  };
  const AssessOutcome out = run_assessment(messenger, &source.connection, request);
  // Held until the function ends, and the mutex is not recursive, so nothing below may log through
  // the messenger. Being declared last, the guard is released before the messenger is destroyed.
  std::lock_guard g(g_out);
  if (g_progress_shown) std::fputs("\r\033[K", stderr);
  // The status value is the index, so the enumerators have to stay within 0 to 2 and in the order
  // the summary prints them: convert, convert with changes, need work.
  int totals[3] = {0, 0, 0};
  for (const AssessedObject& o : out.assessment.objects) ++totals[static_cast<int>(o.status)];
  std::fprintf(stderr,
               "tabulon-cli: %zu object(s): %d convert, %d convert with changes, %d need work; %s in %lld rows, "
               "estimated copy time %s\n",
               out.assessment.objects.size(), totals[0], totals[1], totals[2],
               byte_text(out.assessment.total_bytes()).c_str(), static_cast<long long>(out.assessment.total_rows()),
               duration_text(out.assessment.estimated_seconds()).c_str());
  // Independent of the outcome below: a run that ends in FAILURE still names its report when there
  // is one.
  if (!out.html.empty()) {
    std::fprintf(stderr, "tabulon-cli: report written to %s\n", out.html.c_str());
    std::fprintf(stderr, "tabulon-cli: JSON report written to %s\n", out.json.c_str());
  }
  std::fprintf(stderr, "tabulon-cli: %s\n", out.ok ? "SUCCESS" : "FAILURE");
  return out.ok ? 0 : 1;
}

}  // namespace tabulon::cli
