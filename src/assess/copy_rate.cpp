/*
 * Gives the speed at which a copy is expected to write its rows, by timing real inserts into a
 * scratch table or by falling back on a stated figure. The measuring function builds the fallback
 * first and returns it, with the reason in its text, when the target is not connected, refuses the
 * table or fails an insert. The collation query is separate and needs only a connected target.
 */
#include "assess/copy_rate.h"

#include <unistd.h>

#include <chrono>

#include "data/connection.h"
#include "data/statements.h"
#include "task/messages.h"

namespace tabulon {

CopyRate stated_copy_rate(double bytes_per_second) {
  CopyRate r;
  r.bytes_per_second = bytes_per_second;
  r.measured = false;
  r.how = strprintf("a stated rate of %.1f MiB/s (no target was configured to measure one)",
                    bytes_per_second / (1024 * 1024));
  return r;
}

CopyRate measure_copy_rate(Connection* target, double seconds) {
  CopyRate refused = stated_copy_rate();
  if (!connected(target)) {
    refused.how = "the stated rate: the target is not connected";
    return refused;
  }
  // The process id keeps two programs on one machine from picking the same table name in a shared
  // target.
  const std::string table = strprintf("tabulon_assess_sample_%d", static_cast<int>(::getpid()));
  const std::string create = "create table [" + table +
                             "] (id int not null, name nvarchar(100) null, amount decimal(12,2) null, "
                             "created datetime2(0) null, note nvarchar(400) null)";
  if (const ExecOutcome o = target->run(create); !o.ok) {
    refused.how = strprintf("the stated rate of %.1f MiB/s: the target refused the sample table: %s",
                            refused.bytes_per_second / (1024 * 1024), o.error.c_str());
    return refused;
  }
  // Rows of a typical width: an integer key, a name, an amount, a time and a longer text.
  const std::string note(160, 'x');
  std::int64_t bytes = 0, rows = 0;
  int id = 0;
  std::string failure;
  const auto started = std::chrono::steady_clock::now();
  double elapsed = 0;
  // Both limits are tested between batches, so the last batch may run past the time; 2,000,000
  // rows are 2000 batches.
  while (elapsed < seconds && rows < 2'000'000) {
    std::string insert = "insert into [" + table + "] values ";
    std::int64_t data = 0;
    for (int i = 0; i < 1000; ++i, ++id) {
      // The remainders keep the values valid for any id: 12345 gives the amount 12345.45 and the
      // time 10:25:45.
      const std::string row = strprintf("(%d, N'customer name %d', %d.%02d, '2024-05-17 10:%02d:%02d', N'%s')", id, id,
                                        id % 100000, id % 100, (id / 60) % 60, id % 60, note.c_str());
      insert += (i ? "," : "") + row;
      data += static_cast<std::int64_t>(row.size());
    }
    if (const ExecOutcome o = target->run(insert); !o.ok) {
      failure = o.error;
      break;
    }
    // Added only after the batch went in, so a refused one counts for nothing.
    bytes += data;
    rows += 1000;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  // Dropped before the outcome is judged, so the table is also removed after a failed insert.
  const ExecOutcome dropped = target->run("drop table [" + table + "]");
  if (!failure.empty() || rows == 0 || elapsed <= 0) {
    refused.how = strprintf("the stated rate of %.1f MiB/s: the sample insert failed: %s",
                            refused.bytes_per_second / (1024 * 1024), failure.c_str());
    return refused;
  }
  CopyRate r;
  // 20 MiB of row text in 2 s gives 10485760 bytes per second, or 10 MiB/s.
  r.bytes_per_second = static_cast<double>(bytes) / elapsed;
  r.measured = true;
  r.how = strprintf(
      "measured on the target: %lld rows (%.1f MiB) inserted into a scratch table in %.2f s, "
      "in batches of 1000 rows over one session%s",
      static_cast<long long>(rows), static_cast<double>(bytes) / (1024 * 1024), elapsed,
      dropped.ok ? ", the table dropped after" : "; the scratch table could not be dropped");
  if (!dropped.ok) r.how += ": " + dropped.error + " (drop [" + table + "] by hand)";
  return r;
}

std::string target_collation(Connection* target) {
  if (!connected(target)) return {};
  ReaderOutcome r = target->open_reader("select convert(nvarchar(128), databasepropertyex(db_name(), 'Collation'))");
  if (!r.reader || !r.reader->next() || r.reader->is_null(0)) return {};
  return std::string(r.reader->value(0));
}

}  // namespace tabulon
