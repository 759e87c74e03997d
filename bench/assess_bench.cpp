// The assessment of a database of 2,000 tables (a primary key, a unique and a plain index each,
// a foreign key from every second one) and 500 views (joins, functions, a LIMIT, some with a
// construct that needs work), against the test MariaDB (TABULON_TEST_ODBC): every object read
// and translated as a migration would, and sorted. Skipped with a message when no server is given.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "assess/assessment.h"
#include "bench_server.h"
#include "task/messages.h"

namespace {

constexpr int kTables = 2000;
constexpr int kViews = 500;

std::vector<std::string> setup() {
  std::vector<std::string> s = tabulon::bench::database_of_tables("tabulon_bench_assess", kTables);
  for (int i = 1; i < kTables; i += 2)
    s.push_back("alter table t" + std::to_string(i) + " add constraint fk_" + std::to_string(i) +
                " foreign key (id) references t" + std::to_string(i - 1) + " (id)");
  for (int i = 0; i < kViews; ++i) {
    const std::string a = "t" + std::to_string(i), b = "t" + std::to_string(i + 1);
    switch (i % 5) {
      case 0:
        s.push_back("create view v" + std::to_string(i) + " as select x.id, x.code, y.name from " + a + " x join " + b +
                    " y on y.id = x.id");
        break;
      case 1:
        s.push_back("create view v" + std::to_string(i) +
                    " as select id, concat(code, '-', ifnull(name, '')) as label, "
                    "round(amount, 1) as amount from " +
                    a);
        break;
      case 2:
        s.push_back("create view v" + std::to_string(i) +
                    " as select id, date_format(created, '%Y-%m') as month from " + a + " order by id limit 10");
        break;
      case 3:
        s.push_back("create view v" + std::to_string(i) + " as select code, count(*) as n, sum(amount) as total from " +
                    a + " group by code");
        break;
      default:
        s.push_back("create view v" + std::to_string(i) + " as select id from " + a + " where name regexp '^[a-z]'");
    }
  }
  return s;
}

void BM_Assess2000Tables500Views(benchmark::State& state) {
  std::string why;
  tabulon::DbConnection* db = tabulon::bench::server_with("assess", setup(), why);
  if (!db) return state.SkipWithError(why.c_str());
  tabulon::Messenger messenger(nullptr, {});
  std::size_t objects = 0;
  for (auto _ : state) {
    tabulon::Assessment a;
    if (!tabulon::assess_database(messenger, db, "tabulon_bench_assess", {}, a))
      return state.SkipWithError(a.failures.empty() ? "the assessment failed" : a.failures.front().c_str());
    int tables = 0, views = 0, needs_work = 0;
    for (const tabulon::AssessedObject& o : a.objects) {
      tables += o.kind == tabulon::AssessKind::Table;
      views += o.kind == tabulon::AssessKind::View;
      needs_work += o.status == tabulon::AssessStatus::NeedsWork;
    }
    if (tables != kTables || views != kViews || needs_work != kViews / 5)
      return state.SkipWithError("the objects are not all assessed as expected");
    objects = a.objects.size();
  }
  state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_Assess2000Tables500Views)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
