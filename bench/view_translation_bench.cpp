// View translation: 1,000 generated views of the shapes reporting schemas have, as MariaDB
// prints them (joins, grouping, date and text functions, weeks, formats, limits, a subquery,
// a union), parsed, rewritten and written as T-SQL, as the views run meets them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "translate/view_translator.h"

namespace {

// Every generated statement starts with this text, and the benchmark's error message uses its
// length to cut straight to the view's name.
const std::string kHead = "CREATE ALGORITHM=UNDEFINED DEFINER=`app`@`%` SQL SECURITY DEFINER VIEW ";

// The five shapes take turns by i % 5, so 1,000 views hold 200 of each, and the number in the name
// keeps the names distinct: i = 7 gives shape 2, `v_monthly_7`.
std::vector<std::string> generated(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    switch (i % 5) {
      case 0:
        // Groups by `o`.`id` alone while selecting two more plain columns of `o`. T-SQL refuses
        // that, so this shape needs the key lookup to complete its GROUP BY.
        out.push_back(kHead + "`v_order_totals_" + k +
                      "` AS select `o`.`id` AS `id`,`o`.`customer_id` AS `customer_id`,week(`o`.`ordered`,3) AS "
                      "`week`,format(sum(`l`.`qty` * `l`.`price`),2) AS `total`,count(0) AS `lines` from (`shop`."
                      "`orders` `o` join `shop`.`order_lines` `l` on(`l`.`order_id` = `o`.`id`)) where `o`.`status` "
                      "in ('paid','shipped') and `o`.`ordered` >= '2024-01-01' group by `o`.`id`");
        break;
      case 1:
        // T-SQL takes an ORDER BY in a view only beside a row limit such as TOP, so the order and
        // the limit have to be translated together.
        out.push_back(kHead + "`v_customer_names_" + k +
                      "` AS select `c`.`id` AS `id`,concat(`c`.`first_name`,' ',`c`.`last_name`) AS "
                      "`full_name`,substring_index(`c`.`email`,'@',-1) AS `domain`,replace(`c`.`phone`,'-','') AS "
                      "`phone`,ifnull(`c`.`city`,'-') AS `city`,if(`c`.`active` xor `c`.`blocked`,'Y','N') AS "
                      "`flag`,find_in_set(`c`.`country`,'DE,AT,CH') AS `dach` from `shop`.`customers` `c` where "
                      "`c`.`email` like '%@%' order by `c`.`last_name` limit 100");
        break;
      case 2:
        out.push_back(kHead + "`v_monthly_" + k +
                      "` AS select date_format(`o`.`ordered`,'%Y-%m') AS `month`,year(`o`.`ordered`) AS "
                      "`y`,month(`o`.`ordered`) AS `m`,count(0) AS `n`,cast(avg(`o`.`total`) as signed) AS `avg_total`,"
                      "group_concat(`o`.`id` order by `o`.`id` ASC separator ';') AS `ids` from `shop`.`orders` `o` "
                      "group by date_format(`o`.`ordered`,'%Y-%m'),year(`o`.`ordered`),month(`o`.`ordered`)");
        break;
      case 3:
        // field() gives 1 for 'gold', 2 for 'silver' and 0 otherwise, which elt() turns into 'G',
        // 'S' or NULL. The subquery refers to the outer row.
        out.push_back(kHead + "`v_active_" + k +
                      "` AS select `c`.`id` AS `id`,`c`.`email` AS `email`,elt(field(`c`.`tier`,'gold','silver'),"
                      "'G','S') AS `tier`,timestampdiff(MONTH,`c`.`created`,curdate()) AS `months`,`c`.`score` <=> "
                      "NULL AS `unscored` from `shop`.`customers` `c` where exists(select 1 from `shop`.`orders` `o` "
                      "where `o`.`customer_id` = `c`.`id` and `o`.`ordered` > curdate() - interval 90 day)");
        break;
      default:
        // Takes the remainder 4. The second branch names its second column `product`, but a union
        // takes its column names from the first branch, so the view's column is `kind`.
        out.push_back(kHead + "`v_everyone_" + k +
                      "` AS select `customers`.`id` AS `id`,'customer' AS `kind`,lcase(`customers`.`email`) AS "
                      "`name` from `shop`.`customers` union all select `products`.`id` AS `id`,'product' AS "
                      "`product`,left(`products`.`name`,20) AS `name` from `shop`.`products` where "
                      "`products`.`price` between 1 and 100");
    }
  }
  return out;
}

// Generation and the check below run before the timed loop, so only translation is measured.
void BM_TranslateThousandViews(benchmark::State& state) {
  const std::vector<std::string> views = generated(1000);
  // Every table keyed by its id, so the GROUP BY completion runs.
  const tabulon::KeyColumns keys = [](std::string_view) { return std::vector<std::vector<std::string>>{{"id"}}; };
  // The whole way: parsed, and every function has its form.
  for (const std::string& v : views) {
    // One unsupported construct or one note ends the benchmark with an error, since a partly
    // translated view would make the time mean something else.
    const tabulon::ViewTranslation t = tabulon::translate_view_text(v, "shop", keys);
    if (!t.unsupported.empty() || !t.notes.empty()) {
      // Thirty characters from the name on identify the view, for example "`v_monthly_7` AS select
      // date_f".
      state.SkipWithError(("not translated the whole way: " + v.substr(kHead.size(), 30)).c_str());
      return;
    }
  }
  // One iteration is the whole batch, and DoNotOptimize keeps the compiler from dropping the
  // unused results.
  for (auto _ : state)
    for (const std::string& v : views) benchmark::DoNotOptimize(tabulon::translate_view_text(v, "shop", keys));
  // Counts views, not batches, so the items rate reads as views per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(views.size()));
}
BENCHMARK(BM_TranslateThousandViews)->Unit(benchmark::kMillisecond);

}  // namespace
