// tabulon_target_sql: runs statements on the target, one after the other, and prints the rows of
// those that return any (columns tab-separated, NULL as an empty field); stops at the first that
// fails. tools/bench creates and drops its target databases with it. The password comes from
// TABULON_TARGET_PASSWORD, so it never stands on a command line.
//   tabulon_target_sql ODBC-STRING STATEMENT...

#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/connecting.h"
#include "data/odbc_connection.h"

int main(int argc, char** argv) {
  using namespace tabulon;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ODBC-STRING STATEMENT...\n", argv[0]);
    return 2;
  }
  std::string connection = argv[1];
  if (!connection.empty() && connection.back() != ';') connection += ';';
  if (const char* pw = std::getenv("TABULON_TARGET_PASSWORD"); pw && *pw) connection += odbc_attribute("PWD", pw);

  DbConnection db;
  if (const OpenOutcome o = db.open(connection, 15); !o.ok) {
    std::fprintf(stderr, "connect failed: %s\n", o.error.c_str());
    return 1;
  }
  for (int a = 2; a < argc; ++a) {
    ReaderOutcome outcome = db.open_reader(argv[a]);
    if (outcome.status == ReaderOutcome::Status::NoRowset) continue;
    if (outcome.status != ReaderOutcome::Status::Rows) {
      std::fprintf(stderr, "%s: %s\n", argv[a], outcome.error.c_str());
      return 1;
    }
    RowReader& r = *outcome.reader;
    while (r.next()) {
      for (int i = 0; i < r.column_count(); ++i) {
        const std::string_view v = r.is_null(i) ? std::string_view() : r.value(i);
        std::printf("%s%.*s", i ? "\t" : "", static_cast<int>(v.size()), v.data());
      }
      std::printf("\n");
    }
    if (!r.error().empty()) {
      std::fprintf(stderr, "%s: %s\n", argv[a], r.error().c_str());
      return 1;
    }
  }
  return 0;
}
