// Routine translation: 1,000 generated functions, procedures and triggers of the shapes real
// applications have, parsed and written as T-SQL, as the routines run and the tree meet them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "translate/routine_translator.h"

namespace {

std::vector<std::string> generated(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    switch (i % 4) {
      case 0:
        out.push_back("CREATE DEFINER=`app`@`%` FUNCTION `balance_" + k +
                      "`(p_customer INT, p_date DATE) RETURNS decimal(10,2) READS SQL DATA BEGIN DECLARE v_fees "
                      "DECIMAL(10,2) DEFAULT 0; DECLARE v_paid DECIMAL(10,2); SELECT IFNULL(SUM(i.price), 0) INTO "
                      "v_fees FROM rentals r JOIN items i ON i.id = r.item_id WHERE r.customer_id = p_customer AND "
                      "r.rented <= p_date; SELECT IFNULL(SUM(amount), 0) INTO v_paid FROM payments WHERE "
                      "customer_id = p_customer AND paid <= p_date; IF v_paid > v_fees THEN RETURN v_paid - v_fees; "
                      "ELSE RETURN 0; END IF; END");
        break;
      case 1:
        out.push_back("CREATE DEFINER=`app`@`%` PROCEDURE `restock_" + k +
                      "`(IN p_below INT, OUT p_added INT) BEGIN DECLARE done INT DEFAULT FALSE; DECLARE v_id, "
                      "v_stock INT; DECLARE cur CURSOR FOR SELECT id, stock FROM items WHERE stock < p_below ORDER "
                      "BY id; DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = TRUE; SET p_added = 0; OPEN cur; "
                      "read_loop: LOOP FETCH cur INTO v_id, v_stock; IF done THEN LEAVE read_loop; END IF; UPDATE "
                      "items SET stock = p_below WHERE id = v_id; SET p_added = p_added + (p_below - v_stock); END "
                      "LOOP; CLOSE cur; END");
        break;
      case 2:
        out.push_back("CREATE DEFINER=`app`@`%` PROCEDURE `report_" + k +
                      "`(IN min_payments INT, IN min_amount DECIMAL(10,2), OUT n INT) proc: BEGIN IF min_payments "
                      "= 0 THEN SELECT 'minimum payments must be above zero' AS error; LEAVE proc; END IF; CREATE "
                      "TEMPORARY TABLE tmp_customer (customer_id INT NOT NULL PRIMARY KEY); INSERT INTO tmp_customer "
                      "(customer_id) SELECT p.customer_id FROM payments p WHERE DATE(p.paid) BETWEEN '2024-01-01' "
                      "AND LAST_DAY('2024-01-01') GROUP BY customer_id HAVING SUM(p.amount) > min_amount AND "
                      "COUNT(customer_id) > min_payments; SELECT COUNT(*) FROM tmp_customer INTO n; SELECT c.* FROM "
                      "tmp_customer t JOIN customers c ON t.customer_id = c.id; DROP TEMPORARY TABLE tmp_customer; "
                      "END");
        break;
      default:
        out.push_back("CREATE DEFINER=`app`@`%` TRIGGER `items_audit_" + k +
                      "` AFTER UPDATE ON `items` FOR EACH ROW BEGIN IF OLD.stock <> NEW.stock THEN INSERT INTO "
                      "audit (what, item_id, old_stock, new_stock, at) VALUES ('stock', OLD.id, OLD.stock, "
                      "NEW.stock, NOW()); END IF; END");
    }
  }
  return out;
}

tabulon::sql::RoutineContext context() {
  tabulon::sql::RoutineContext ctx;
  ctx.database = "shop";
  ctx.type = tabulon::routine_type;
  ctx.columns = {{"id", "int", true, false}, {"name", "nvarchar(80)"}, {"stock", "int"}, {"price", "decimal(8,2)"}};
  return ctx;
}

void BM_TranslateThousandRoutines(benchmark::State& state) {
  const std::vector<std::string> routines = generated(1000);
  const tabulon::sql::RoutineContext ctx = context();
  for (auto _ : state)
    for (const std::string& r : routines) benchmark::DoNotOptimize(tabulon::translate_routine_text(r, ctx));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(routines.size()));
}
BENCHMARK(BM_TranslateThousandRoutines)->Unit(benchmark::kMillisecond);

}  // namespace
