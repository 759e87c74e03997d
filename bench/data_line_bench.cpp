// The import's data line check and the migration condition check, per line and per condition:
// the export's line of the end-to-end benchmark's mixed row, and a line of a 1 MB blob.
#include <benchmark/benchmark.h>

#include <string>

#include "scripts/data_line.h"
#include "transfer/conditions.h"

namespace {

std::string line_of(int which) {
  if (which == 1) return "insert into [mixed] values (1," + ("0x" + std::string(2'000'000, 'A')) + ");\n";
  return "insert into [mixed] values (N'123456',N'123456370368',N'17636.57',N'Grüße Zoë 東京 123456 O''Brien "
         "xxxxxxxxxxxxxxxxxxxx',N'2020-01-02T10:17:36',NULL,0x" +
         std::string(400, 'A') + ",N'a'+NCHAR(13)+NCHAR(10)+N'b');\n";
}

void BM_DataLineCheck(benchmark::State& state) {
  const std::string line = line_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tabulon::data_line_fault(line, "mixed"));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
// 0 the mixed row, 1 a 1 MB blob's hex
BENCHMARK(BM_DataLineCheck)->Arg(0)->Arg(1);

void BM_ConditionFault(benchmark::State& state) {
  const std::string condition = "created >= '2020-01-01' and (status = 'open' or note like 'it\\'s%') and id > 100";
  tabulon::SourceQuoting quoting;
  quoting.known = state.range(0) == 1;
  for (auto _ : state) benchmark::DoNotOptimize(tabulon::condition_fault(condition, quoting));
  state.SetItemsProcessed(state.iterations());
}
// 0 the sql_mode unknown (every reading), 1 known
BENCHMARK(BM_ConditionFault)->Arg(0)->Arg(1);

}  // namespace
