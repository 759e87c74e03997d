#include "cli_options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

namespace tabulon::cli {
namespace {

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

struct BadCase {
  const char* args;
  const char* error_part;
};

class CliBadArguments : public ::testing::TestWithParam<BadCase> {};

TEST_P(CliBadArguments, AreRefusedWithAClearReason) {
  const ParseResult r = parse(words(GetParam().args));
  ASSERT_FALSE(r.options) << GetParam().args;
  EXPECT_NE(r.error.find(GetParam().error_part), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliBadArguments,
    ::testing::Values(
        BadCase{"frobnicate", "unknown command"}, BadCase{"migrate", "needs --source-db"},
        BadCase{"migrate --source-db s --bogus", "unknown option"}, BadCase{"migrate --source-db", "needs a value"},
        BadCase{"migrate --source-db s --table t --views-only", "at most one"},
        BadCase{"migrate --source-db s --source-password hunter2", "not taken from the command line"},
        BadCase{"migrate --source-db s --target-odbc x --target-script y", "one of"},
        BadCase{"translate --source-db s", "needs --table or --view"}, BadCase{"export --dir d", "needs --target-db"},
        BadCase{"migrate --source-db s --routine r", "--routine and --trigger belong to translate"},
        BadCase{"translate --source-db s --routine r --trigger t", "give one of --table, --view, --routine, --trigger"},
        BadCase{"translate --source-db s --table t --routine r", "give one of"},
        BadCase{"export --target-db t", "needs --dir"}, BadCase{"import --target-db t --table x", "needs --file"},
        BadCase{"export --target-db t --dir d --clone", "belongs to migrate"},
        BadCase{"export --target-db t --dir d --check-rows", "--check-rows belongs to import"},
        BadCase{"migrate --source-db s --batch-rows 0", "--batch-rows needs a whole number of at least 1"},
        BadCase{"migrate --source-db s --batch-rows 10x", "--batch-rows needs a whole number"},
        BadCase{"migrate --source-db s --read-chunk-rows -1", "--read-chunk-rows needs a whole number"},
        BadCase{"migrate --source-db s --read-connections two", "--read-connections needs a whole number"},
        BadCase{"migrate --source-db s --statement-timeout -5",
                "--statement-timeout needs a whole number of at least 0"},
        // Past the range: refused with it, never cut down to it.
        BadCase{"migrate --source-db s --batch-rows 1001", "at least 1 and at most 1000 (SQL Server's INSERT"},
        BadCase{"migrate --source-db s --write-connections 17",
                "--write-connections needs a whole number of at least 1 "
                "and at most 16 (or auto), not '17'"},
        BadCase{"migrate --source-db s --write-connections 0", "at least 1 and at most 16"},
        BadCase{"migrate --source-db s --write-connections automatic", "(or auto)"},
        BadCase{"migrate --source-db s --read-connections 17",
                "--read-connections needs a whole number of at least 0 "
                "and at most 16"},
        BadCase{"migrate --source-db s --read-chunk-rows 10000001", "at most 10000000"},
        BadCase{"migrate --source-db s --statement-timeout 86401", "at least 0 and at most 86400"},
        BadCase{"migrate --source-db s --batch-rows=", "option --batch-rows needs a value"},
        BadCase{"migrate --source-db s --summary-json=", "option --summary-json needs a value"},
        BadCase{"migrate --source-db s --source-password-file=", "option --source-password-file needs a value"},
        // Combinations that could only fail once the task ran.
        BadCase{"migrate --source-db s --target-script F --verify", "--verify reads the target back"},
        BadCase{"export --target-db t --dir d --target-script F", "export reads the target"},
        BadCase{"verify --source-db s --no-create-database", "--no-create-database belongs to migrate"},
        BadCase{"migrate --source-db s --clone --no-create-database", "--clone always creates its target database"},
        BadCase{"migrate --source-db s --target-script F --target-password-file p", "leave out --target-password-file"},
        BadCase{"import --target-db t --dir d --source-password-file p", "import reads no source"},
        BadCase{"translate --source-db s --table t --target-password-file p", "translate reads no target"},
        BadCase{"translate --source-db s --table t --summary-json out.json", "translate leaves no report"},
        BadCase{"migrate --source-db s --target-script - --summary-json -", "cannot both write to standard output"},
        BadCase{"migrate --source-db s --target-password hunter2",
                "--target-password-file, TABULON_TARGET_PASSWORD_FILE"},
        // assess: its databases, its ranges, and the options of the commands that copy refused.
        BadCase{"assess", "assess needs --source-db NAME (one or more) or --all-databases"},
        BadCase{"assess --source-db a --all-databases", "assess takes --source-db or --all-databases, not both"},
        BadCase{"assess --source-db a --source-db", "option --source-db needs a value"},
        BadCase{"assess --source-db a --rate 0",
                "option --rate needs a number of MiB per second above 0 and at most 1000000, not '0'"},
        BadCase{"assess --source-db a --rate 1000001", "at most 1000000, not '1000001'"},
        BadCase{"assess --source-db a --rate fast", "--rate needs a number of MiB per second above 0"},
        BadCase{"assess --source-db a --rate nan", "not 'nan'"},
        BadCase{"assess --source-db a --rate=", "option --rate needs a value"},
        BadCase{"assess --source-db a --report=", "option --report needs a value"},
        BadCase{"assess --source-db a --tables-only", "assess takes no --tables-only"},
        BadCase{"assess --source-db a --table t", "assess takes no --table"},
        BadCase{"assess --source-db a --dir d", "assess takes no --dir"},
        BadCase{"assess --source-db a --batch-rows 10", "assess takes no --batch-rows: it copies no rows"},
        BadCase{"assess --source-db a --write-connections 2", "assess takes no --write-connections"},
        BadCase{"assess --source-db a --verify", "--verify belongs to migrate"},
        BadCase{"assess --source-db a --check-rows", "--check-rows belongs to import"},
        BadCase{"assess --source-db a --no-create-database", "--no-create-database belongs to migrate"},
        BadCase{"assess --source-db a --routine r", "--routine and --trigger belong to translate"},
        BadCase{"assess --source-db a --target-script F", "assess measures the copy rate on a live target"},
        BadCase{"assess --source-db a --summary-json out.json", "assess writes its JSON beside its page"},
        BadCase{"assess --source-db a --target-db t", "--target-odbc or --target-dsn names one: leave out --target-db"},
        BadCase{"assess --source-db a --target-password-file p", "leave out --target-password-file"},
        BadCase{"assess --source-db a --source-odbc x --source-dsn y", "give --source-odbc or --source-dsn, not both"},
        BadCase{"assess --source-db a --statement-timeout 86401", "at least 0 and at most 86400"},
        BadCase{"assess --source-db a --source-password hunter2", "not taken from the command line"},
        // ... and assess's own refused for the others.
        BadCase{"migrate --source-db s --all-databases", "--all-databases belongs to assess"},
        BadCase{"verify --source-db s --exact-counts", "--exact-counts belongs to assess"},
        BadCase{"migrate --source-db s --report r.html", "--report belongs to assess"},
        BadCase{"translate --source-db s --table t --rate 5", "--rate belongs to assess"},
        BadCase{"migrate --source-db a --source-db b", "--source-db given more than once: only assess takes several"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(CliArguments, MigrateDefaultsTheTargetDatabaseToTheSourceOne) {
  const ParseResult r = parse(words("migrate --source-db shop --table=orders --target-script out.sql"));
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->source.database, "shop");
  EXPECT_EQ(r.options->target.database, "shop");
  EXPECT_EQ(r.options->table, "orders");
  EXPECT_EQ(r.options->target_script, "out.sql");
}

TEST(CliArguments, BatchRowsReadChunkRowsAndReadConnectionsAreCounts) {
  const ParseResult defaults = parse({"migrate", "--source-db", "s"});
  ASSERT_TRUE(defaults.options);
  EXPECT_EQ(defaults.options->batch_rows, 1000u) << "many rows per insert unless asked";
  EXPECT_EQ(defaults.options->read_chunk_rows, -1);
  EXPECT_EQ(defaults.options->read_connections, -1);
  EXPECT_EQ(defaults.options->statement_timeout_seconds, -1) << "the config file's or the program's limit";
  const ParseResult set = parse({"migrate", "--source-db", "s", "--batch-rows", "500", "--read-chunk-rows=0",
                                 "--read-connections", "0", "--statement-timeout", "0"});
  ASSERT_TRUE(set.options) << set.error;
  EXPECT_EQ(set.options->batch_rows, 500u);
  EXPECT_EQ(set.options->read_chunk_rows, 0);
  EXPECT_EQ(set.options->read_connections, 0);
  EXPECT_EQ(set.options->statement_timeout_seconds, 0) << "0: no limit";
}

// What the new options take, the edges of each range included.
TEST(CliArguments, RangesEdgesAndTheOptionsOfScriptsAreTaken) {
  const struct {
    const char* args;
    std::function<bool(const Options&)> holds;
    const char* what;
  } cases[] = {
      {"--batch-rows 1000", [](const Options& o) { return o.batch_rows == 1000u; }, "the INSERT limit itself"},
      {"--write-connections auto", [](const Options& o) { return o.write_connections == -1; }, "auto: the default"},
      {"--write-connections 16", [](const Options& o) { return o.write_connections == 16; }, "the most sessions"},
      {"--read-connections 16", [](const Options& o) { return o.read_connections == 16; }, "the most readers"},
      {"--statement-timeout 86400", [](const Options& o) { return o.statement_timeout_seconds == 86400; }, "a day"},
      {"--read-chunk-rows 10000000", [](const Options& o) { return o.read_chunk_rows == 10'000'000; }, "largest chunk"},
      {"--target-script -", [](const Options& o) { return o.target_script == "-"; }, "stdout"},
      {"--summary-json -", [](const Options& o) { return o.summary_json == "-"; }, "summary on stdout"},
      {"--summary-json=out.json --quiet", [](const Options& o) { return o.summary_json == "out.json" && o.quiet; },
       "a summary file"},
      {"--no-create-database", [](const Options& o) { return o.no_create_database; }, "refuse a missing database"},
      {"--source-password-file s.pw --target-password-file=t.pw",
       [](const Options& o) { return o.source.password_file == "s.pw" && o.target.password_file == "t.pw"; },
       "password files"},
  };
  for (const auto& c : cases) {
    const ParseResult r = parse(words(std::string("migrate --source-db s ") + c.args));
    ASSERT_TRUE(r.options) << c.args << ": " << r.error;
    EXPECT_TRUE(c.holds(*r.options)) << c.what << ": " << c.args;
  }
  const ParseResult defaults = parse(words("migrate --source-db s"));
  ASSERT_TRUE(defaults.options);
  EXPECT_FALSE(defaults.options->no_create_database) << "a missing target database is made unless refused";
  EXPECT_EQ(defaults.options->summary_json, "");
  EXPECT_EQ(defaults.options->write_connections, -1);
}

TEST(CliArguments, AssessTakesItsDatabasesRateReportAndATargetForTheSample) {
  const ParseResult r =
      parse(words("assess --source-db a --source-db b --exact-counts --report out/r.html --rate 0.5 --quiet "
                  "--target-odbc X --target-db t --target-password-file t.pw --source-password-file=s.pw "
                  "--statement-timeout 60"));
  ASSERT_TRUE(r.options) << r.error;
  const Options& o = *r.options;
  EXPECT_EQ(o.command, "assess");
  EXPECT_EQ(o.source_databases, (std::vector<std::string>{"a", "b"})) << "every database, in order";
  EXPECT_TRUE(o.exact_counts && o.quiet && !o.all_databases);
  EXPECT_EQ(o.report, "out/r.html");
  EXPECT_DOUBLE_EQ(o.rate_mib_per_second, 0.5);
  EXPECT_EQ(o.target.database, "t") << "the target's own, never the source database";
  EXPECT_EQ(o.target.password_file, "t.pw");
  EXPECT_EQ(o.source.password_file, "s.pw");
  EXPECT_EQ(o.statement_timeout_seconds, 60);

  const ParseResult all = parse(words("assess --all-databases --rate 1000000"));
  ASSERT_TRUE(all.options) << all.error;
  EXPECT_TRUE(all.options->source_databases.empty());
  EXPECT_TRUE(all.options->all_databases);
  EXPECT_EQ(all.options->target.database, "") << "no target: the stated rate";
  EXPECT_DOUBLE_EQ(all.options->rate_mib_per_second, 1e6) << "the edge of the range";
  const ParseResult plain = parse(words("assess --source-db a"));
  ASSERT_TRUE(plain.options) << plain.error;
  EXPECT_EQ(plain.options->rate_mib_per_second, 0) << "the default rate";
  EXPECT_EQ(parse(words("assess --help")).options->command, "help");
}

// assess --help names its options, the password sources of every command and its exit statuses.
TEST(CliArguments, TheAssessUsageNamesItsOptionsPasswordsAndExitStatuses) {
  const std::string help = assess_usage();
  for (const char* part : {"Usage: tabulon-cli assess", "--all-databases", "--exact-counts", "--report FILE",
                           "--rate MIB_PER_S", "--source-password-file", "TABULON_SOURCE_PASSWORD_FILE",
                           "no password is an error", "2 for bad arguments", "130 or 143"})
    EXPECT_NE(help.find(part), std::string::npos) << part << "\n" << help;
}

// The usage names each exit status a script branches on.
TEST(CliArguments, TheUsageNamesEveryExitStatus) {
  const std::string help = usage();
  for (const char* status :
       {"0 the task ended SUCCESS", "1 it ended FAILURE", "2 bad arguments", "3 verify", "130 or 143"})
    EXPECT_NE(help.find(status), std::string::npos) << status << "\n" << help;
}

TEST(CliArguments, HelpAnywhereIsHelp) {
  EXPECT_EQ(parse(words("--help")).options->command, "help");
  EXPECT_EQ(parse(words("migrate --help")).options->command, "help");
}

// --help and --version answer even when the rest of the line would be refused (a command that
// lacks its database), as users expect of both.
TEST(CliArguments, HelpAndVersionWinOverAnIncompleteCommand) {
  const struct {
    const char* args;
    const char* command;
  } cases[] = {
      {"migrate --version", "version"}, {"import --table t --version", "version"}, {"--version", "version"},
      {"version", "version"},           {"translate --source-db s -h", "help"},    {"-h", "help"},
  };
  for (const auto& c : cases) {
    const ParseResult r = parse(words(c.args));
    ASSERT_TRUE(r.options) << c.args << ": " << r.error;
    EXPECT_EQ(r.options->command, c.command) << c.args;
  }
}

// The man page that the package installs documents every option and command the usage names:
// an option added without its entry there is found here.
TEST(CliArguments, TheManPageDocumentsEveryOptionOfTheUsage) {
  const auto page_path = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "packaging" / "tabulon-cli.1";
  std::ifstream in(page_path);
  ASSERT_TRUE(in) << page_path;
  std::stringstream text;
  text << in.rdbuf();
  // roff writes a hyphen as \-.
  const std::string page = std::regex_replace(text.str(), std::regex(R"(\\-)"), "-");
  // A whole word: --table is not documented by --tables-only.
  auto mentions = [&](const std::string& before, const std::string& word) {
    for (auto at = page.find(before + word); at != std::string::npos; at = page.find(before + word, at + 1)) {
      const std::size_t after = at + before.size() + word.size();
      if (after == page.size() || !(std::isalnum(static_cast<unsigned char>(page[after])) || page[after] == '-'))
        return true;
    }
    return false;
  };
  const std::string help = usage();
  const std::regex option(R"(--[a-z][a-z-]*[a-z])"), command(R"(\n  ([a-z]+)  )");
  std::set<std::string> options, commands;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
    options.insert(it->str());
  for (auto it = std::sregex_iterator(help.begin(), help.end(), command); it != std::sregex_iterator(); ++it)
    commands.insert((*it)[1].str());
  ASSERT_GT(options.size(), 20u) << help;
  ASSERT_GE(commands.size(), 5u) << help;
  for (const std::string& o : options) EXPECT_TRUE(mentions("", o)) << "not in the man page: " << o;
  // Each command has its own entry, a line of its own in bold.
  for (const std::string& c : commands)
    EXPECT_TRUE(mentions("\n.B ", c) || mentions("\n.BR ", c)) << "no entry in the man page: " << c;
}

// The man page's EXIT STATUS has an entry for each status the program gives, and FILES names what
// it leaves in the work directory, the reports among them.
TEST(CliArguments, TheManPageNamesEveryExitStatusAndFile) {
  const auto page_path = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "packaging" / "tabulon-cli.1";
  std::ifstream in(page_path);
  ASSERT_TRUE(in) << page_path;
  std::stringstream text;
  text << in.rdbuf();
  const std::string page = std::regex_replace(text.str(), std::regex(R"(\\-)"), "-");
  auto section = [&](const std::string& name) {
    const auto begin = page.find(".SH " + name);
    const auto end = begin == std::string::npos ? begin : page.find("\n.SH ", begin + 1);
    return begin == std::string::npos ? std::string() : page.substr(begin, end - begin);
  };
  const std::string statuses = section("EXIT STATUS"), files = section("FILES");
  for (const char* entry : {"\n.B 0\n", "\n.B 1\n", "\n.B 2\n", "\n.B 3\n", "\n.BR 130 \", \" 143\n"})
    EXPECT_NE(statuses.find(entry), std::string::npos) << "EXIT STATUS lacks " << entry << statuses;
  for (const char* file : {"migrator.MySQL.MSSQL.cfg", "QuorvelSoft.log", "data_cache/", "report-", ".json"})
    EXPECT_NE(files.find(file), std::string::npos) << "FILES lacks " << file << files;
}

}  // namespace
}  // namespace tabulon::cli
