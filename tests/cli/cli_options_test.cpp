#include "cli_options.h"

#include <gtest/gtest.h>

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
    ::testing::Values(BadCase{"frobnicate", "unknown command"}, BadCase{"migrate", "needs --source-db"},
                      BadCase{"migrate --source-db s --bogus", "unknown option"},
                      BadCase{"migrate --source-db", "needs a value"},
                      BadCase{"migrate --source-db s --table t --views-only", "at most one"},
                      BadCase{"migrate --source-db s --source-password hunter2", "not taken from the command line"},
                      BadCase{"migrate --source-db s --target-odbc x --target-script y", "one of"},
                      BadCase{"translate --source-db s", "needs --table or --view"},
                      BadCase{"export --dir d", "needs --target-db"}, BadCase{"export --target-db t", "needs --dir"},
                      BadCase{"import --target-db t --table x", "needs --file"},
                      BadCase{"export --target-db t --dir d --clone", "belongs to migrate"},
                      BadCase{"migrate --source-db s --batch-rows 0", "--batch-rows needs a whole number of at least 1"},
                      BadCase{"migrate --source-db s --batch-rows 10x", "--batch-rows needs a whole number"},
                      BadCase{"migrate --source-db s --read-chunk-rows -1", "--read-chunk-rows needs a whole number"},
                      BadCase{"migrate --source-db s --read-connections two", "--read-connections needs a whole number"}),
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
  const ParseResult set =
      parse({"migrate", "--source-db", "s", "--batch-rows", "500", "--read-chunk-rows=0", "--read-connections", "0"});
  ASSERT_TRUE(set.options) << set.error;
  EXPECT_EQ(set.options->batch_rows, 500u);
  EXPECT_EQ(set.options->read_chunk_rows, 0);
  EXPECT_EQ(set.options->read_connections, 0);
}

TEST(CliArguments, HelpAnywhereIsHelp) {
  EXPECT_EQ(parse(words("--help")).options->command, "help");
  EXPECT_EQ(parse(words("migrate --help")).options->command, "help");
}

}  // namespace
}  // namespace tabulon::cli
