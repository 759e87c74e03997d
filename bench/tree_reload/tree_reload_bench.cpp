// The source tree's reload of a database of 1,000 tables (5 columns, a primary key, a unique and
// a plain index each) against the test MariaDB (TABULON_TEST_ODBC): with the whole-database
// listings the connection offers, and through a stand-in without them, which lists every
// table's columns and indexes by themselves. Skipped with a message when no server is given.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "browser/database_tree.h"
#include "../bench_server.h"
#include "task/messages.h"

namespace {

constexpr int kTables = 1000;
constexpr char kDatabase[] = "tabulon_bench_tree";

tabulon::DbConnection* tree_source(std::string& why) {
  return tabulon::bench::server_with("tree", tabulon::bench::database_of_tables(kDatabase, kTables), why);
}

// Hides the whole-database listings: the tree then asks per table, as for any other connection.
class PerTable : public tabulon::Connection {
 public:
  explicit PerTable(tabulon::Connection& inner) : inner_(inner) {}
  bool is_open() const override { return inner_.is_open(); }
  tabulon::ExecOutcome run(std::string_view s) override { return inner_.run(s); }
  tabulon::ReaderOutcome open_reader(std::string_view s) override { return inner_.open_reader(s); }
  tabulon::Listing<std::string> catalogs() override { return inner_.catalogs(); }
  tabulon::Listing<tabulon::TableEntry> tables(std::string_view t) override { return inner_.tables(t); }
  tabulon::Listing<std::string> columns(std::string_view t) override { return inner_.columns(t); }
  tabulon::Listing<tabulon::IndexEntry> indexes(std::string_view t) override { return inner_.indexes(t); }
  std::optional<std::string> dbms_name() override { return inner_.dbms_name(); }
  std::optional<std::string> dbms_version() override { return inner_.dbms_version(); }
  std::string data_source_name() override { return inner_.data_source_name(); }
  std::string current_catalog() override { return inner_.current_catalog(); }

 private:
  tabulon::Connection& inner_;
};

void reload(benchmark::State& state, bool whole_database) {
  std::string why;
  tabulon::DbConnection* db = tree_source(why);
  if (!db) return state.SkipWithError(why.c_str());
  tabulon::Messenger messenger(nullptr, {});
  tabulon::DatabaseTree tree(0, messenger);
  PerTable per_table(*db);
  tabulon::SideTreeFill fill;
  fill.connection = whole_database ? static_cast<tabulon::Connection*>(db) : &per_table;
  fill.current_catalog = kDatabase;
  fill.side = 0;
  fill.dbms_kind = 2;
  tree.on_connected(fill);
  for (auto _ : state) {
    tree.reload_now();
    const QTreeWidgetItem* root = tree.root_node();
    const QTreeWidgetItem* database = nullptr;
    for (int i = 0; root && i < root->childCount(); ++i)
      if (root->child(i)->text(0) == kDatabase) database = root->child(i);
    const QTreeWidgetItem* tables = database ? database->child(0) : nullptr;
    if (!tables || tables->childCount() != kTables || tables->child(0)->child(1)->childCount() != 3)
      return state.SkipWithError("the tree does not hold every table and index column");
  }
}

void BM_TreeReload(benchmark::State& state) { reload(state, true); }
BENCHMARK(BM_TreeReload)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TreeReloadPerTable(benchmark::State& state) { reload(state, false); }
BENCHMARK(BM_TreeReloadPerTable)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
