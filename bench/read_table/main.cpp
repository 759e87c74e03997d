// tabulon_read_table: reads one table through Tabulon's RowReader, as the data transfer does
// (in key-ordered chunks, or with one select), and touches every value; the read half of the
// end-to-end benchmark (tools/bench). The password comes from TABULON_SOURCE_PASSWORD.
//   tabulon_read_table ODBC-STRING DATABASE TABLE [CHUNK-ROWS [CHUNK-MB]]   (CHUNK-ROWS 0: one select)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/connecting.h"
#include "data/odbc_connection.h"
#include "dialects/mysql_dialect.h"
#include "transfer/data_transfer.h"
#include "transfer/table_reader.h"

int main(int argc, char** argv) {
  using namespace tabulon;
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ODBC-STRING DATABASE TABLE [CHUNK-ROWS]\n", argv[0]);
    return 2;
  }
  std::string connection = argv[1];
  if (!connection.empty() && connection.back() != ';') connection += ';';
  if (const char* pw = std::getenv("TABULON_SOURCE_PASSWORD")) connection += odbc_attribute("PWD", pw);
  const std::size_t chunk_rows = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : kDefaultReadChunkRows;

  DbConnection db;
  if (const OpenOutcome o = db.open(connection); !o.ok) {
    std::fprintf(stderr, "connect failed: %s\n", o.error.c_str());
    return 1;
  }
  if (!db.run("use " + mysql::backquoted(argv[2])).ok) {
    std::fprintf(stderr, "no database %s\n", argv[2]);
    return 1;
  }
  const auto started = std::chrono::steady_clock::now();
  ReaderOutcome outcome;
  bool chunked = false;
  if (chunk_rows > 0) {
    const ReadKey key = find_read_key(db, argv[3]);
    if (!key.empty()) {
      ChunkPlan plan;
      plan.max_rows = chunk_rows;
      // TABULON_READ_CONNECTIONS: further connections reading ranges side by side (0: none).
      if (const char* n = std::getenv("TABULON_READ_CONNECTIONS")) plan.parallel_connections = std::atoi(n);
      if (argc > 5) plan.budget_bytes = std::strtoull(argv[5], nullptr, 10) << 20;
      // As the transfer reads: every value exact, the first chunk within the budget.
      plan.select_list = exact_select_list(db, argv[3], &plan.long_width);
      outcome = open_chunked_rows(db, argv[3], "", key, plan);
      chunked = outcome.status == ReaderOutcome::Status::Rows;
    }
  }
  if (!chunked) outcome = db.open_reader(mysql::table_rows_query(argv[3], ""));
  if (outcome.status != ReaderOutcome::Status::Rows) {
    std::fprintf(stderr, "select failed: %s\n", outcome.error.c_str());
    return 1;
  }
  RowReader& r = *outcome.reader;
  long long rows = 0, bytes = 0, nulls = 0;
  const int columns = r.column_count();
  while (r.next()) {
    ++rows;
    for (int i = 0; i < columns; ++i) {
      if (r.is_null(i))
        ++nulls;
      else
        bytes += static_cast<long long>(r.value(i).size());
    }
  }
  if (!r.error().empty()) {
    std::fprintf(stderr, "reading broke off: %s\n", r.error().c_str());
    return 1;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("rows %lld bytes %lld nulls %lld seconds %.3f rows_per_second %.0f chunked %d\n", rows, bytes, nulls,
              secs, secs > 0 ? static_cast<double>(rows) / secs : 0.0, chunked ? 1 : 0);
  return 0;
}
