// tabulon_verify_bench: a verify of one large table, its time and its memory. Fills a MariaDB
// table and a table on the SQL Server side with the same N rows (generated on each server, so
// the fill costs no round trips), then compares them and prints rows/s and the resident memory
// every 100,000 rows: it must stay flat however many rows there are.
//
//   tabulon_verify_bench SOURCE_ODBC TARGET_ODBC [ROWS]   (both strings with their database)

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "data/odbc_connection.h"
#include "verify/verify.h"
#include "task/messages.h"

namespace {

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

bool run(tabulon::Connection& c, const std::string& statement) {
  const tabulon::ExecOutcome o = c.run(statement);
  if (!o.ok) std::fprintf(stderr, "%s\n  %s\n", statement.c_str(), o.error.c_str());
  return o.ok;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tabulon;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SOURCE_ODBC TARGET_ODBC [ROWS]\n", argv[0]);
    return 2;
  }
  const long long rows = argc > 3 ? std::atoll(argv[3]) : 1'000'000;
  DbConnection source, target;
  if (!source.open(argv[1]).ok || !target.open(argv[2]).ok) {
    std::fprintf(stderr, "cannot connect\n");
    return 1;
  }
  const std::string n = std::to_string(rows);
  // The same values on both sides: a key, a number, a text, a date and a NULL every seventh row.
  if (!run(source, "drop table if exists verify_bench") ||
      !run(source,
           "create table verify_bench (id int primary key, amount decimal(12,2), name varchar(40), "
           "made datetime, note varchar(20) null) character set utf8mb4") ||
      !run(source,
           "insert into verify_bench select seq, seq / 100, concat('name ', seq), "
           "'2024-01-01' + interval (seq mod 100000) second, if(seq mod 7 = 0, null, 'n') "
           "from seq_1_to_" +
               n))
    return 1;
  run(target, "drop table if exists verify_bench");
  if (!run(target,
           "create table verify_bench (id int primary key, amount decimal(12,2), name nvarchar(40), "
           "made datetime2(0), note nvarchar(20) null)") ||
      !run(target, "with n as (select top (" + n +
                       ") row_number() over (order by (select null)) as i from sys.all_columns a cross join "
                       "sys.all_columns b cross join sys.all_columns c) insert into verify_bench select i, "
                       "cast(i / 100.0 as decimal(12,2)), concat(N'name ', i), dateadd(second, i % 100000, "
                       "cast('2024-01-01' as datetime2(0))), case when i % 7 = 0 then null else N'n' end from n"))
    return 1;

  Messenger messenger(nullptr, {});
  VerifyRequest request;
  const auto started = std::chrono::steady_clock::now();
  long first_rss = 0;
  request.on_rows = [&](std::string_view, std::int64_t done) {
    if (done % 100'000 != 0) return;
    const long rss = resident_kib();
    if (first_rss == 0) first_rss = rss;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%9lld rows  %7.1f s  %8.0f rows/s  resident %ld KiB\n", static_cast<long long>(done), s,
                static_cast<double>(done) / s, rss);
    std::fflush(stdout);
  };
  const TableVerification v = verify_table(messenger, source, target, request, "verify_bench");
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("verify of %lld rows: %s in %.1f s (%.0f rows/s), resident at 100,000 rows %ld KiB, peak %ld KiB\n",
              static_cast<long long>(v.source_rows), v.equal() ? "equal" : "DIFFERENT", s,
              static_cast<double>(v.source_rows) / s, first_rss, peak_kib());
  run(source, "drop table if exists verify_bench");
  run(target, "drop table if exists verify_bench");
  return v.equal() ? 0 : 1;
}
