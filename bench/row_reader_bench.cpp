// RowReader per row against the test MariaDB (TABULON_TEST_ODBC, tools/test-servers): one
// select over a table of the mixed row, read whole, in key-ordered chunks on the one connection,
// and with further connections reading key ranges side by side. Skipped with a message when no
// server is given.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench_server.h"
#include "transfer/table_reader.h"

namespace {

constexpr int kRows = 200'000;

// The connection and its table, made once for every benchmark of this file.
tabulon::DbConnection* bench_source(std::string& why) {
  return tabulon::bench::server_with("reader", 
      {"create database if not exists tabulon_bench_reader character set utf8mb4", "use tabulon_bench_reader",
       "drop table if exists t",
       "create table t (id int not null primary key, big bigint not null, amount decimal(12,2) not null, "
       "name varchar(100) not null, created datetime not null, maybe int null, data blob not null)",
       "insert into t select seq, seq*1000003, seq/7, concat('Grüße Zoë 東京 ', seq, ' ', repeat('x', seq%50)), "
       "'2020-01-01' + interval seq second, if(seq%3=0, null, seq), unhex(repeat(lpad(hex(seq),8,'0'),50)) "
       "from seq_1_to_200000"},
      why);
}

void read_all(benchmark::State& state, bool chunked, int side_connections = 0) {
  std::string why;
  tabulon::DbConnection* db = bench_source(why);
  if (!db) {
    state.SkipWithError(why.c_str());
    return;
  }
  std::int64_t rows = 0;
  tabulon::ChunkPlan plan;
  plan.parallel_connections = side_connections;
  for (auto _ : state) {
    tabulon::ReaderOutcome r = chunked ? tabulon::open_chunked_rows(*db, "t", "", tabulon::find_read_key(*db, "t"), plan)
                                       : db->open_reader("select * from `t`");
    if (!r.reader) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    std::size_t bytes = 0;
    while (r.reader->next()) {
      ++rows;
      for (int i = 0; i < r.reader->column_count(); ++i) bytes += r.reader->value(i).size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(rows);
}

void BM_RowReaderWhole(benchmark::State& state) { read_all(state, false); }
void BM_RowReaderChunked(benchmark::State& state) { read_all(state, true); }
void BM_RowReaderSideBySide(benchmark::State& state) {
  read_all(state, true, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_RowReaderWhole)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RowReaderChunked)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RowReaderSideBySide)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
