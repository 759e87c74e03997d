#pragma once
// The throughput the copy time is estimated with: measured into a configured target by a short
// timed sample into a scratch table, dropped after; otherwise a stated rate.

#include <string>

#include "assess/assessment.h"

namespace tabulon {

class Connection;

/// The rate used without a target, in bytes per second of source data.
inline constexpr double kStatedCopyRate = 8.0 * 1024 * 1024;

/// The stated rate, said as such.
CopyRate stated_copy_rate(double bytes_per_second = kStatedCopyRate);

/// Inserts batches of rows like the copy's (multi-row inserts of 1000 rows) into a scratch table
/// of the target's current database for about `seconds`, drops the table, and gives the bytes of
/// row data per second; measured false with `how` saying why when the target refuses.
CopyRate measure_copy_rate(Connection* target, double seconds = 2.0);

/// The target database's default collation, which columns created without one take; empty when
/// the target cannot say.
std::string target_collation(Connection* target);

}  // namespace tabulon
