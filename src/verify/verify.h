#pragma once
// Proves after a migration that the target holds what the source held: every table is read on
// both sides in the same key order, side by side, and compared row by row after the values are
// brought to one form by the migration's own type rules (a zero date is NULL, a char value's
// padding does not count, a float compares as the real it became, numbers by their value).
// Memory stays flat: the source is read in key-ordered chunks, the target streamed. A table
// without a usable key is compared by an order-independent digest of its rows.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verify/comparable_values.h"

namespace tabulon {

class Connection;
class Messenger;

/// One row that is on both sides with different values: its key and the columns that differ.
struct RowDifference {
  std::string key;                   ///< "id=5", "(a=1, b='x')"
  std::vector<std::string> columns;  ///< the names of the columns whose values differ
};

/// How one table compared.
struct TableVerification {
  std::string table;
  bool keyed = true;                                  ///< compared row by row in key order; false: by digest
  std::string key;                                    ///< the key columns, comma-separated; empty without a key
  std::string note;                                   ///< why the table was compared by digest, when it was
  std::int64_t source_rows = 0;                       ///< rows read on the source (the migration condition applied)
  std::int64_t target_rows = 0;                       ///< rows read on the target
  std::int64_t missing = 0;                           ///< source rows with no target row of their key
  std::int64_t extra = 0;                             ///< target rows with no source row of their key
  std::int64_t different = 0;                         ///< rows on both sides whose values differ
  bool digest_differs = false;                        ///< keyless: the two sides' multisets of rows differ
  std::vector<std::string> missing_keys, extra_keys;  ///< the first few of each
  std::vector<RowDifference> differences;             ///< the first few
  std::string error;                                  ///< a side could not be read (the target table is missing, say)
  std::string condition;                              ///< the row filter (Condition.cfg) applied on both sides
  bool stopped = false;                               ///< the user stopped the verify during this table
  double seconds = 0;

  /// True when both sides hold the same rows, read to the end.
  bool equal() const {
    return error.empty() && !stopped && missing == 0 && extra == 0 && different == 0 && !digest_differs;
  }
};

/// What a verify needs besides its two connections, whose source and target databases the
/// caller has selected.
struct VerifyRequest {
  std::string database;                  ///< the source database: the migration condition's section
  std::string table;                     ///< one table; empty: every table of the source database
  std::filesystem::path condition_file;  ///< "Condition.cfg": the source rows the migration copied; empty: all
  std::size_t samples = 5;               ///< keys named per kind of difference
  std::size_t max_chunk_rows = 50'000;   ///< rows per chunk of the source read at most
  std::size_t chunk_budget_bytes = 16u << 20;
  std::function<bool()> stop_requested;  ///< asked after every row; empty: never stop
  /// Called every few thousand rows with the rows compared so far in the table.
  std::function<void(std::string_view table, std::int64_t rows)> on_rows;
};

struct VerifyResult {
  std::vector<TableVerification> tables;
  std::string listing_error;  ///< the source tables could not be listed
  bool stopped = false;
  std::size_t views_not_verified = 0;  ///< views of the database a whole-database verify left alone
  bool all_equal() const {
    if (!listing_error.empty() || stopped) return false;
    for (const TableVerification& t : tables)
      if (!t.equal()) return false;
    return true;
  }
};

/// Compares every table (or the one asked for) and reports each one's outcome through the
/// messenger. Runs on the calling thread.
VerifyResult verify_tables(Messenger& messenger, Connection& source, Connection& target, const VerifyRequest& request);

/// Compares one table of the current databases.
TableVerification verify_table(Messenger& messenger, Connection& source, Connection& target,
                               const VerifyRequest& request, std::string_view table);

}  // namespace tabulon
