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
                "--target-password-file, TABULON_TARGET_PASSWORD_FILE"}),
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
