// Value formatting and insert statement building, per value and per row, as the data transfer
// does them: the mixed row of the end-to-end benchmark's table.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "transfer/data_transfer.h"

namespace {

using tabulon::ValueKind;

struct Value {
  ValueKind kind;
  bool null;
  std::string text;
};

std::vector<Value> mixed_row() {
  return {{ValueKind::Other, false, "123456"},
          {ValueKind::Other, false, "123456370368"},
          {ValueKind::Other, false, "17636.57"},
          {ValueKind::Text, false, "Grüße Zoë 東京 123456 O'Brien xxxxxxxxxxxxxxxxxxxx"},
          {ValueKind::DateTime, false, "2020-01-02 10:17:36"},
          {ValueKind::Other, true, ""},
          {ValueKind::Binary, false, std::string(400, 'A')}};
}

void BM_AppendValue(benchmark::State& state) {
  const Value v = mixed_row()[static_cast<std::size_t>(state.range(0))];
  std::string statement;
  for (auto _ : state) {
    statement.clear();
    benchmark::DoNotOptimize(tabulon::append_value(statement, v.kind, v.null, v.text));
  }
  state.SetItemsProcessed(state.iterations());
}
// 0 int, 3 text with a quote, 4 datetime, 5 NULL, 6 a 200-byte blob's hex
BENCHMARK(BM_AppendValue)->Arg(0)->Arg(3)->Arg(4)->Arg(5)->Arg(6);

void BM_BuildRowStatement(benchmark::State& state) {
  const std::vector<Value> row = mixed_row();
  const std::string head = "insert into [t] values (";
  std::string statement;
  std::size_t bytes = 0;
  for (auto _ : state) {
    statement.assign(head);
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) statement += ',';
      tabulon::append_value(statement, row[i].kind, row[i].null, row[i].text);
    }
    statement += ")\n";
    bytes += statement.size();
    benchmark::DoNotOptimize(statement.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_BuildRowStatement);

}  // namespace
