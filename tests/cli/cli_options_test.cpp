#include "cli_options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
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
                "--statement-timeout needs a whole number of at least 0"}),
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

}  // namespace
}  // namespace tabulon::cli
