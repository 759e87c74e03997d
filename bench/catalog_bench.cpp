// The catalog listings a tree reload makes over a database of 1,000 tables, against the test
// MariaDB (TABULON_TEST_ODBC): the tables, then the columns and the indexes of each table, one
// driver call per listing. Skipped with a message when no server is given.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench_server.h"

namespace {

constexpr int kTables = 1000;

tabulon::DbConnection* catalog_source(std::string& why) {
  return tabulon::bench::server_with("catalog", tabulon::bench::database_of_tables("tabulon_bench_catalog", kTables), why);
}

void BM_ListTables(benchmark::State& state) {
  std::string why;
  tabulon::DbConnection* db = catalog_source(why);
  if (!db) return state.SkipWithError(why.c_str());
  for (auto _ : state) {
    const auto tables = db->tables("TABLE");
    if (tables.rows.size() != kTables) return state.SkipWithError("the tables are not all listed");
  }
}
BENCHMARK(BM_ListTables)->Unit(benchmark::kMillisecond);

// What the tree reload of a database asks for: its tables, and each table's columns and indexes.
void BM_ReloadListings(benchmark::State& state) {
  std::string why;
  tabulon::DbConnection* db = catalog_source(why);
  if (!db) return state.SkipWithError(why.c_str());
  for (auto _ : state) {
    const auto tables = db->tables("TABLE");
    std::size_t entries = 0;
    for (const auto& t : tables.rows) {
      entries += db->columns(t.name).rows.size();
      entries += db->indexes(t.name).rows.size();
    }
    if (entries != kTables * 8) return state.SkipWithError("unexpected listing size");
  }
}
BENCHMARK(BM_ReloadListings)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same facts in one statement each: every column, and every index column, of the database.
void BM_ReloadInTwoQueries(benchmark::State& state) {
  std::string why;
  tabulon::DbConnection* db = catalog_source(why);
  if (!db) return state.SkipWithError(why.c_str());
  for (auto _ : state) {
    const auto columns = db->database_columns();
    const auto indexes = db->database_indexes();
    if (!columns.ok || !indexes.ok || columns.rows.size() + indexes.rows.size() != kTables * 8)
      return state.SkipWithError("unexpected listing size");
  }
}
BENCHMARK(BM_ReloadInTwoQueries)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
