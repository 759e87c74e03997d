#include "cli_options.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <utility>

#include "translate/type_map.h"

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
         "  --source-password-file FILE   the login's password: the file's first line\n"
         "Target (SQL Server):\n"
         "  --target-odbc STRING   ODBC connection string      --target-dsn NAME   ODBC data source\n"
         "  --target-user USER     login                       --target-db NAME    target database\n"
         "  --target-password-file FILE   the login's password: the file's first line\n"
         "  --target-script FILE   write the target's statements into a T-SQL script (GO-separated);\n"
         "                         - writes it on stdout (all else goes to stderr)\n"
         "Without connection options the settings of migrator.MySQL.MSSQL.cfg are used (--config FILE).\n"
         "Passwords, first found: the --*-password-file option, TABULON_SOURCE_PASSWORD_FILE /\n"
         "TABULON_TARGET_PASSWORD_FILE, TABULON_SOURCE_PASSWORD / TABULON_TARGET_PASSWORD (set empty: an\n"
         "empty password), the config file, a prompt on a terminal. A password file must belong to you and\n"
         "be readable by you alone (chmod 600). Without a terminal, a login with no password is an error\n"
         "(a data source of --source-dsn / --target-dsn may keep its own in odbc.ini).\n"
         "\n"
         "migrate:   --source-db NAME [--target-db NAME] [--table T | --view V | --tables-only | --views-only | "
         "--clone]\n"
         "           [--auto-backup] [--batch-rows N] [--read-connections N] [--write-connections N]\n"
         "           A missing target database is created; --no-create-database refuses it instead.\n"
         "           --batch-rows N (1 to 1000) sends up to N rows (fewer for wide or long rows) per\n"
         "           insert statement; a statement that fails is sent again row by row. Default 1000;\n"
         "           1 sends one insert per row.\n"
         "           --read-connections N (0 to 16): further source connections that read a table\n"
         "           keyed by one integer column side by side. Default 3; 0 reads on one connection.\n"
         "           --write-connections N (1 to 16, or auto: the default): target sessions that write\n"
         "           the rows' batches side by side; 1 writes over the target session alone.\n"
         "           --verify: compare the migrated tables on both sides afterwards.\n"
         "translate: --source-db NAME (--table T | --view V | --routine R | --trigger T)\n"
         "type map:  --type-map 'MYSQL-TYPE=TYPE' or 'TABLE.COLUMN=TYPE[ collate NAME]' (migrate, translate,\n"
         "           assess; repeatable, after the config file's [TypeMap]), e.g. 'bigint unsigned=bigint': a mapping\n"
         "           that can change a value is checked against the source's rows before the table is made\n"
         "verify:    --source-db NAME [--target-db NAME] [--table T]\n"
         "assess:    (--source-db NAME [--source-db NAME ...] | --all-databases) [--exact-counts]\n"
         "           [--report FILE] [--rate MIB_PER_S]: reads the source only; a target named by\n"
         "           --target-odbc or --target-dsn takes a short timed sample of the copy rate\n"
         "export:    --target-db NAME --dir DIR [--tables-only | --views-only | --table T | --view V]\n"
         "import:    --target-db NAME (--dir DIR [--tables-only | --views-only] | --table T --file FILE.data)\n"
         "           [--check-rows] [--write-connections N]\n"
         "           A backup restores each table's keys, indexes and checks after its rows, foreign keys last;\n"
         "           the rows go in statements of many over N target sessions (1 to 16, default 4), a refused one\n"
         "           line by line. --check-rows reads every restored table back and compares it with its\n"
         "           data file, row by row.\n"
         "Common:    --work-dir DIR (data_cache, backup, Condition.cfg, the reports and the log; default:\n"
         "           the current directory)\n"
         "           --quiet: only errors and the summary at the end\n"
         "           --summary-json FILE: the task's report as JSON into FILE at the end (- for stdout)\n"
         "           --statement-timeout SECONDS (0 to 86400): the longest a statement waits for an\n"
         "           answer of its server (rows that keep coming are no wait); past it the statement\n"
         "           fails, and so does the task. Default 300; 0 waits without a limit.\n"
         "\n"
         "Exit status: 0 the task ended SUCCESS (assess: every database read, the report written);\n"
         "1 it ended FAILURE (a side could not be connected, read or written, a step failed);\n"
         "2 bad arguments or type map entries, a refused password file, or no password and no terminal:\n"
         "nothing run; 3 verify (or migrate --verify) found rows that differ, all else went through;\n"
         "130 or 143 stopped by SIGINT or SIGTERM.\n";
}

const char* assess_usage() {
  return "Usage: tabulon-cli assess (--source-db NAME [--source-db NAME ...] | --all-databases) [OPTIONS]\n"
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
         "  --rate MIB_PER_S       the stated rate (above 0 and at most 1000000; default 8)\n"
         "  --source-password-file FILE  --target-password-file FILE\n"
         "  --config FILE  --work-dir DIR  --quiet  --statement-timeout SECONDS\n"
         "Passwords as for every command (tabulon-cli help): the password file options,\n"
         "TABULON_SOURCE_PASSWORD_FILE / TABULON_TARGET_PASSWORD_FILE, TABULON_SOURCE_PASSWORD /\n"
         "TABULON_TARGET_PASSWORD, the config file, a prompt on a terminal. Without a terminal, a login\n"
         "with no password is an error before anything is reached.\n"
         "Exit status: 0 when every database was read and the report written (whatever it found),\n"
         "1 otherwise, 2 for bad arguments, a refused password file, or no password and no terminal,\n"
         "130 or 143 stopped by SIGINT or SIGTERM (the report holds what was read before the stop).\n";
}

namespace {

// Combinations that could only fail once the task runs, refused before anything is reached.
const std::string& refused_combination(const Options& o, std::string& error) {
  const bool script = !o.target_script.empty();
  if (o.verify && script)
    error = "--verify reads the target back: it cannot follow --target-script (run verify against the server later)";
  else if (o.command == "export" && script)
    error = "export reads the target: give --target-odbc or --target-dsn, not --target-script";
  else if (o.no_create_database && o.command != "migrate")
    error = "--no-create-database belongs to migrate";
  else if (o.no_create_database && o.clone)
    error = "--clone always creates its target database: leave out --no-create-database";
  else if (script && !o.target.password_file.empty())
    error = "--target-script logs in nowhere: leave out --target-password-file";
  else if (!o.source.password_file.empty() && (o.command == "export" || o.command == "import"))
    error = o.command + " reads no source: leave out --source-password-file";
  else if (!o.target.password_file.empty() && o.command == "translate")
    error = "translate reads no target: leave out --target-password-file";
  else if (o.command == "translate" && !o.summary_json.empty())
    error = "translate leaves no report: leave out --summary-json";
  else if (o.command == "assess" && !o.summary_json.empty())
    error = "assess writes its JSON beside its page (--report FILE): leave out --summary-json";
  else if (o.command == "assess" && script)
    error = "assess measures the copy rate on a live target: give --target-odbc or --target-dsn, not --target-script";
  else if (o.target_script == "-" && o.summary_json == "-")
    error = "--target-script - and --summary-json - cannot both write to standard output";
  return error;
}

// What assess cannot take: the options of the commands that copy, and a target it would not reach.
std::string assess_refusal(const Options& o, const std::vector<std::string>& counts) {
  static const char* const count_names[] = {"--batch-rows", "--read-chunk-rows", "--read-connections",
                                            "--write-connections"};
  const std::pair<bool, const char*> others[] = {{!o.table.empty(), "--table"},
                                                 {!o.view.empty(), "--view"},
                                                 {o.tables_only, "--tables-only"},
                                                 {o.views_only, "--views-only"},
                                                 {o.clone, "--clone"},
                                                 {!o.directory.empty(), "--dir"},
                                                 {!o.file.empty(), "--file"},
                                                 {o.auto_backup, "--auto-backup"}};
  for (const auto& [given, name] : others)
    if (given) return std::string("assess takes no ") + name + ": it reads every object of the databases";
  for (std::size_t i = 0; i < counts.size(); ++i)
    if (!counts[i].empty()) return std::string("assess takes no ") + count_names[i] + ": it copies no rows";
  for (const std::string& db : o.source_databases)
    if (db.empty()) return "option --source-db needs a value";
  if (o.source_databases.empty() && !o.all_databases)
    return "assess needs --source-db NAME (one or more) or --all-databases";
  if (!o.source_databases.empty() && o.all_databases) return "assess takes --source-db or --all-databases, not both";
  // The target is only for the timed sample, and only one named here: never the config file's.
  if (o.target.odbc.empty() && o.target.dsn.empty()) {
    const char* lone = !o.target.user.empty()            ? "--target-user"
                       : !o.target.database.empty()      ? "--target-db"
                       : !o.target.password_file.empty() ? "--target-password-file"
                                                         : nullptr;
    if (lone)
      return std::string("assess measures on a target only when --target-odbc or --target-dsn names one: leave out ") +
             lone;
  }
  return {};
}

}  // namespace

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
  static const char* const commands[] = {"migrate", "translate", "export", "import",
                                         "verify",  "assess",    "help",   "version"};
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
                                                      {"--file", &o.file},
                                                      {"--source-password-file", &o.source.password_file},
                                                      {"--target-password-file", &o.target.password_file},
                                                      {"--summary-json", &o.summary_json},
                                                      {"--report", &o.report}};
  // Numbers: the fast path's batch size, the further source connections, and (for the
  // benchmarks, not in the usage) the read chunk size, where 0 reads each table with one select;
  // and assess's stated copy rate.
  std::string batch_rows, read_chunk_rows, read_connections, write_connections, statement_timeout, rate;
  std::map<std::string, std::string*> numbers = {{"--batch-rows", &batch_rows},
                                                 {"--rate", &rate},
                                                 {"--statement-timeout", &statement_timeout},
                                                 {"--read-chunk-rows", &read_chunk_rows},
                                                 {"--read-connections", &read_connections},
                                                 {"--write-connections", &write_connections}};
  const std::map<std::string, bool*> flags = {{"--tables-only", &o.tables_only},
                                              {"--views-only", &o.views_only},
                                              {"--clone", &o.clone},
                                              {"--auto-backup", &o.auto_backup},
                                              {"--quiet", &o.quiet},
                                              {"--verify", &o.verify},
                                              {"--no-create-database", &o.no_create_database},
                                              {"--check-rows", &o.check_rows},
                                              {"--all-databases", &o.all_databases},
                                              {"--exact-counts", &o.exact_counts}};
  TypeMap type_map;  // the entries so far, so that two of them cannot map the same type or column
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
      const bool target = a.rfind("--target", 0) == 0;
      r.error = std::string("passwords are not taken from the command line (others can read it): use ") +
                (target ? "--target-password-file, TABULON_TARGET_PASSWORD_FILE, TABULON_TARGET_PASSWORD"
                        : "--source-password-file, TABULON_SOURCE_PASSWORD_FILE, TABULON_SOURCE_PASSWORD") +
                ", or the prompt";
      return r;
    }
    // Repeatable: each entry maps one MySQL type or one column.
    if (a == "--type-map" || a.rfind("--type-map=", 0) == 0) {
      if (a == "--type-map" && i + 1 >= args.size()) {
        r.error = "option --type-map needs a value";
        return r;
      }
      const std::string entry = a == "--type-map" ? args[++i] : a.substr(11);
      std::string error;
      if (!type_map.add(entry, 0, &error)) {
        r.error = error;
        return r;
      }
      o.type_maps.push_back(entry);
      continue;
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
    // An empty number or file name would quietly mean the default or nothing at all.
    if (value.empty() &&
        (numbers.count(key) || key == "--summary-json" || key == "--report" || key.ends_with("-password-file"))) {
      r.error = "option " + key + " needs a value";
      return r;
    }
    *target = value;
    if (key == "--source-db") o.source_databases.push_back(value);
  }
  // A value past what the engine or the server takes is refused with the range, never cut down.
  auto count_of = [&](const std::string& text, const char* option, long long min, long long max, long long& out,
                      const char* why = "") {
    if (text.empty()) return true;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || n < min || n > max) {
      r.error = std::string("option ") + option + " needs a whole number of at least " + std::to_string(min) +
                " and at most " + std::to_string(max) + why + ", not '" + text + "'";
      return false;
    }
    out = n;
    return true;
  };
  if (write_connections == "auto") write_connections.clear();  // -1 stays: the engine's default
  long long batch = static_cast<long long>(o.batch_rows);
  if (!count_of(batch_rows, "--batch-rows", 1, kMaxBatchRowsOption, batch,
                " (SQL Server's INSERT ... VALUES takes at most 1000 rows)") ||
      !count_of(read_chunk_rows, "--read-chunk-rows", 0, kMaxReadChunkRowsOption, o.read_chunk_rows) ||
      !count_of(read_connections, "--read-connections", 0, kMaxConnectionsOption, o.read_connections) ||
      !count_of(write_connections, "--write-connections", 1, kMaxConnectionsOption, o.write_connections,
                " (or auto)") ||
      !count_of(statement_timeout, "--statement-timeout", 0, kMaxStatementTimeoutOption, o.statement_timeout_seconds))
    return r;
  o.batch_rows = static_cast<std::size_t>(batch);
  if (!rate.empty()) {
    char* end = nullptr;
    const double r_mib = std::strtod(rate.c_str(), &end);
    if (end == rate.c_str() || *end != '\0' || !(r_mib > 0) || r_mib > kMaxRateOption) {
      r.error = "option --rate needs a number of MiB per second above 0 and at most 1000000, not '" + rate + "'";
      return r;
    }
    o.rate_mib_per_second = r_mib;
  }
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
  if (!o.type_maps.empty() && o.command != "migrate" && o.command != "translate" && o.command != "assess") {
    r.error = "--type-map belongs to migrate, translate and assess";
    return r;
  }
  if (o.verify && o.command != "migrate") {
    r.error = "--verify belongs to migrate";
    return r;
  }
  if (o.check_rows && o.command != "import") {
    r.error = "--check-rows belongs to import";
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
  if (!refused_combination(o, r.error).empty()) return r;
  if (o.command != "assess") {
    const char* own = o.all_databases     ? "--all-databases"
                      : o.exact_counts    ? "--exact-counts"
                      : !o.report.empty() ? "--report"
                      : !rate.empty()     ? "--rate"
                                          : nullptr;
    if (own) {
      r.error = std::string(own) + " belongs to assess";
      return r;
    }
    if (o.source_databases.size() > 1) {
      r.error = "--source-db given more than once: only assess takes several databases";
      return r;
    }
  } else {
    r.error = assess_refusal(o, {batch_rows, read_chunk_rows, read_connections, write_connections});
    if (!r.error.empty()) return r;
    r.options = o;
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
