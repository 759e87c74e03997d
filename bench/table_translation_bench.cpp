// The table-definition chain, per definition: a small table and a wide one as MariaDB prints them.
#include <benchmark/benchmark.h>

#include <string>

#include "translate/table_translator.h"

namespace {

const std::string kSmall =
    "CREATE TABLE `t` (\n"
    "  `id` int(11) NOT NULL,\n"
    "  `big` bigint(20) NOT NULL,\n"
    "  `amount` decimal(12,2) NOT NULL,\n"
    "  `name` varchar(100) NOT NULL,\n"
    "  `created` datetime NOT NULL,\n"
    "  `maybe` int(11) DEFAULT NULL,\n"
    "  `data` blob NOT NULL,\n"
    "  PRIMARY KEY (`id`)\n"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci";

std::string wide_definition(int columns) {
  static const char* const kTypes[] = {"int(10) unsigned NOT NULL DEFAULT 0",
                                       "varchar(255) CHARACTER SET latin1 COLLATE latin1_swedish_ci DEFAULT NULL",
                                       "timestamp NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp()",
                                       "enum('a','b','c') NOT NULL DEFAULT 'a'",
                                       "decimal(10,2) DEFAULT 0.00",
                                       "text DEFAULT NULL COMMENT 'a note, with a comma'",
                                       "tinyint(1) NOT NULL DEFAULT 1",
                                       "datetime(3) DEFAULT '0000-00-00 00:00:00.000'"};
  std::string s = "CREATE TABLE `wide` (\n";
  for (int i = 0; i < columns; ++i) s += "  `c" + std::to_string(i) + "` " + kTypes[i % 8] + ",\n";
  s += "  PRIMARY KEY (`c0`),\n  UNIQUE KEY `u1` (`c1`),\n  KEY `k2` (`c2`,`c3`)\n"
       ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='wide (table)'";
  return s;
}

void BM_TranslateSmallTable(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tabulon::translate_table_definition(kSmall, "t"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TranslateSmallTable);

void BM_TranslateWideTable(benchmark::State& state) {
  const std::string definition = wide_definition(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tabulon::translate_table_definition(definition, "wide"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TranslateWideTable)->Arg(40)->Arg(200);

}  // namespace
