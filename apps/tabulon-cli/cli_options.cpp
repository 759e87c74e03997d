#include "cli_options.h"

#include <cerrno>
#include <cstdlib>
#include <map>

namespace tabulon::cli {

const char* usage() {
  return "Usage: tabulon-cli COMMAND [OPTIONS]\n"
         "\n"
         "Commands:\n"
         "  migrate    migrate a MySQL database, its tables, its views, one table or one view into SQL Server\n"
         "  translate  print the SQL Server statements for one table or view; executes nothing\n"
         "  export     back a SQL Server database, its tables or views, one table or one view up as scripts\n"
         "  import     import a backup directory, a TABLES or VIEWS directory, or one data file\n"
         "  verify     compare the migrated tables of a MySQL database with the SQL Server ones, row by row\n"
         "  assess     report what a migration would convert, change or leave for work, and the copy time\n"
         "             (tabulon-cli assess --help)\n"
         "  help       this text (also --help or -h after any command)\n"
         "  --version  the version of tabulon-cli\n"
         "\n"
         "Source (MySQL):\n"
         "  --source-odbc STRING   ODBC connection string      --source-dsn NAME   ODBC data source\n"
         "  --source-user USER     login                       --source-db NAME    source database\n"
         "Target (SQL Server):\n"
         "  --target-odbc STRING   ODBC connection string      --target-dsn NAME   ODBC data source\n"
         "  --target-user USER     login                       --target-db NAME    target database\n"
         "  --target-script FILE   write the target's statements into a T-SQL script (GO-separated)\n"
         "Without connection options the settings of migrator.MySQL.MSSQL.cfg are used (--config FILE).\n"
         "Passwords: TABULON_SOURCE_PASSWORD / TABULON_TARGET_PASSWORD, the keyring, or a prompt.\n"
         "\n"
         "migrate:   --source-db NAME [--target-db NAME] [--table T | --view V | --tables-only | --views-only | "
         "--clone]\n"
         "           [--auto-backup] [--batch-rows N] [--read-connections N] [--write-connections N]\n"
         "           --batch-rows N sends up to N rows (at most 1000, fewer for wide or long rows) per\n"
         "           insert statement; a statement that fails is sent again row by row. Default 1000;\n"
         "           1 sends one insert per row.\n"
         "           --read-connections N: further source connections (at most 16) that read a table\n"
         "           keyed by one integer column side by side. Default 3; 0 reads on one connection.\n"
         "           --write-connections N: target sessions (at most 16) that write the rows' batches\n"
         "           side by side. Default 4; 1 writes over the target session alone.\n"
         "           --verify: compare the migrated tables on both sides afterwards.\n"
         "translate: --source-db NAME (--table T | --view V | --routine R | --trigger T)\n"
         "verify:    --source-db NAME [--target-db NAME] [--table T]; exit status 0 only when every table\n"
         "           holds the same rows on both sides\n"
         "export:    --target-db NAME --dir DIR [--tables-only | --views-only | --table T | --view V]\n"
         "import:    --target-db NAME (--dir DIR [--tables-only | --views-only] | --table T --file FILE.data)\n"
         "Common:    --work-dir DIR (data_cache, backup, Condition.cfg and the log; default: current directory)\n"
         "           --quiet (no progress line)\n"
         "           --statement-timeout SECONDS: the longest a statement waits for an answer of its server\n"
         "           (rows that keep coming are no wait); past it the statement fails, and so does the task.\n"
         "           Default 300; 0 waits without a limit.\n"
         "\n"
         "Exit status: 0 when the task ended SUCCESS, 1 when it ended FAILURE, 2 for bad arguments.\n";
}

ParseResult parse(const std::vector<std::string>& args) {
  ParseResult r;
  if (args.empty()) {
    r.error = "no command given";
    return r;
  }
  Options o;
  o.command = args[0];
  if (o.command == "--help" || o.command == "-h") o.command = "help";
  if (o.command == "--version") o.command = "version";
  static const char* const commands[] = {"migrate", "translate", "export", "import", "verify", "help", "version"};
  bool known = false;
  for (const char* c : commands) known = known || o.command == c;
  if (!known) {
    r.error = "unknown command '" + o.command + "'";
    return r;
  }
  const std::map<std::string, std::string*> values = {{"--source-odbc", &o.source.odbc},
                                                      {"--source-dsn", &o.source.dsn},
                                                      {"--source-user", &o.source.user},
                                                      {"--source-db", &o.source.database},
                                                      {"--target-odbc", &o.target.odbc},
                                                      {"--target-dsn", &o.target.dsn},
                                                      {"--target-user", &o.target.user},
                                                      {"--target-db", &o.target.database},
                                                      {"--target-script", &o.target_script},
                                                      {"--config", &o.config},
                                                      {"--work-dir", &o.work_dir},
                                                      {"--table", &o.table},
                                                      {"--view", &o.view},
                                                      {"--routine", &o.routine},
                                                      {"--trigger", &o.trigger},
                                                      {"--dir", &o.directory},
                                                      {"--file", &o.file}};
  // Numbers: the fast path's batch size, the further source connections, and (for the
  // benchmarks, not in the usage) the read chunk size, where 0 reads each table with one select.
  std::string batch_rows, read_chunk_rows, read_connections, write_connections, statement_timeout;
  std::map<std::string, std::string*> numbers = {{"--batch-rows", &batch_rows},
                                                 {"--statement-timeout", &statement_timeout},
                                                 {"--read-chunk-rows", &read_chunk_rows},
                                                 {"--read-connections", &read_connections},
                                                 {"--write-connections", &write_connections}};
  const std::map<std::string, bool*> flags = {
      {"--tables-only", &o.tables_only}, {"--views-only", &o.views_only}, {"--clone", &o.clone},
      {"--auto-backup", &o.auto_backup}, {"--quiet", &o.quiet},           {"--verify", &o.verify}};
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.command = "help";
      continue;
    }
    if (a == "--version") {
      o.command = "version";
      continue;
    }
    if (a == "--source-password" || a == "--target-password" || a == "--password") {
      r.error = "passwords are not taken from the command line (others can read it): use " +
                std::string(a.rfind("--target", 0) == 0 ? "TABULON_TARGET_PASSWORD" : "TABULON_SOURCE_PASSWORD") +
                ", the keyring, or the prompt";
      return r;
    }
    if (auto f = flags.find(a); f != flags.end()) {
      *f->second = true;
      continue;
    }
    std::string key = a, value;
    bool has_value = false;
    if (auto eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
      key = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    }
    auto v = values.find(key);
    std::string* target = nullptr;
    if (auto n = numbers.find(key); n != numbers.end())
      target = n->second;
    else if (v != values.end())
      target = v->second;
    if (!target) {
      r.error = "unknown option '" + a + "'";
      return r;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        r.error = "option " + key + " needs a value";
        return r;
      }
      value = args[++i];
    }
    *target = value;
  }
  auto count_of = [&](const std::string& text, const char* option, long long min, long long& out) {
    if (text.empty()) return true;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || n < min) {
      r.error = std::string("option ") + option + " needs a whole number of at least " + std::to_string(min);
      return false;
    }
    out = n;
    return true;
  };
  long long batch = static_cast<long long>(o.batch_rows);
  if (!count_of(batch_rows, "--batch-rows", 1, batch) ||
      !count_of(read_chunk_rows, "--read-chunk-rows", 0, o.read_chunk_rows) ||
      !count_of(read_connections, "--read-connections", 0, o.read_connections) ||
      !count_of(write_connections, "--write-connections", 1, o.write_connections) ||
      !count_of(statement_timeout, "--statement-timeout", 0, o.statement_timeout_seconds))
    return r;
  o.batch_rows = static_cast<std::size_t>(batch);
  if (o.command == "help" || o.command == "version") {
    r.options = o;
    return r;
  }

  const bool routine = !o.routine.empty() || !o.trigger.empty();
  if (routine && o.command != "translate") {
    r.error = "--routine and --trigger belong to translate";
    return r;
  }
  const int kinds = (!o.table.empty()) + (!o.view.empty()) + o.tables_only + o.views_only + o.clone +
                    (!o.routine.empty()) + (!o.trigger.empty());
  if (routine && kinds > 1) {
    r.error = "give one of --table, --view, --routine, --trigger";
    return r;
  }
  if (kinds > 1) {
    r.error = "give at most one of --table, --view, --tables-only, --views-only, --clone";
    return r;
  }
  if (!o.source.odbc.empty() && !o.source.dsn.empty()) {
    r.error = "give --source-odbc or --source-dsn, not both";
    return r;
  }
  if ((!o.target.odbc.empty()) + (!o.target.dsn.empty()) + (!o.target_script.empty()) > 1) {
    r.error = "give one of --target-odbc, --target-dsn, --target-script";
    return r;
  }
  if (o.verify && o.command != "migrate") {
    r.error = "--verify belongs to migrate";
    return r;
  }
  if (o.command == "verify" && (!o.view.empty() || o.tables_only || o.views_only || o.clone)) {
    r.error = "verify takes --table or nothing";
    return r;
  }
  if (o.command == "verify" && !o.target_script.empty()) {
    r.error = "verify reads the target: give --target-odbc or --target-dsn";
    return r;
  }
  if (o.command == "migrate" || o.command == "translate" || o.command == "verify") {
    if (o.source.database.empty()) {
      r.error = o.command + " needs --source-db";
      return r;
    }
    if (o.command == "translate" && o.table.empty() && o.view.empty() && !routine) {
      r.error = "translate needs --table or --view";
      return r;
    }
    if (o.command == "translate" && o.clone) {
      r.error = "translate takes --table or --view";
      return r;
    }
    if (o.target.database.empty()) o.target.database = o.source.database;
  } else {
    if (o.target.database.empty()) {
      r.error = o.command + " needs --target-db";
      return r;
    }
    if (o.clone) {
      r.error = "--clone belongs to migrate";
      return r;
    }
    if (o.command == "import" && !o.table.empty() ? o.file.empty() : o.directory.empty()) {
      r.error = o.command == "import" && !o.table.empty() ? "import of one table needs --file FILE.data"
                                                          : o.command + " needs --dir DIR";
      return r;
    }
    if (o.command == "import" && !o.view.empty()) {
      r.error = "import takes a directory of views with --views-only, not --view";
      return r;
    }
  }
  r.options = o;
  return r;
}

}  // namespace tabulon::cli
