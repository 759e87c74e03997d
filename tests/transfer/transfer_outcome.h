#pragma once
// Two transfers of the same rows, compared by what they came to.

#include <gtest/gtest.h>

#include "transfer/data_transfer.h"

namespace tabulon::testing {

/// The same outcome text, rows written and refused, first refusal, zero dates nulled and stop.
inline void expect_same_outcome(const TransferResult& got, const TransferResult& want) {
  EXPECT_EQ(got.text, want.text);
  EXPECT_EQ(got.inserted, want.inserted);
  EXPECT_EQ(got.failed, want.failed);
  EXPECT_EQ(got.first_failure, want.first_failure);
  EXPECT_EQ(got.zero_dates_nulled, want.zero_dates_nulled);
  EXPECT_EQ(got.stopped, want.stopped);
}

}  // namespace tabulon::testing
