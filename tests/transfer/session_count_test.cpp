// The number of write sessions found by measurement, fed batches on a made-up clock: it doubles
// while the rows per second grow by a clear margin, stops at the most the target can use, takes a
// count that slowed the target back, keeps to the sessions a refusing target gave, never changes
// a fixed number, and a table too small to measure adds nothing.

#include "transfer/session_count.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tabulon {
namespace {

constexpr std::int64_t kBatch = 1000;

// Feeds batches of one table written at rate(sessions) rows per second until the count settles or
// `batches` are written; the counts it went through, the first included.
std::vector<int> run(SessionCount& count, const std::function<double(int)>& rate, int batches = 1000) {
  std::vector<int> seen{count.wanted()};
  double now = 0;
  count.begin_table();
  for (int i = 0; i < batches && !count.settled(); ++i) {
    now += static_cast<double>(kBatch) / rate(count.wanted());
    if (auto change = count.written(kBatch, now)) {
      count.changed(*change, {});
      seen.push_back(*change);
    }
  }
  return seen;
}

TEST(SessionCount, DoublesWhileTheRowsPerSecondGrowAndStopsWhereTheyNoLongerDo) {
  struct Case {
    const char* what;
    int most;
    std::function<double(int)> rate;
    std::vector<int> counts;
    std::string why;
  };
  const Case cases[] = {
      {"every session adds as much",
       16,
       [](int n) { return 14'000.0 * n; },
       {4, 8, 16},
       "16 is the most sessions a migration opens"},
      {"the target's processors end it", 6, [](int n) { return 14'000.0 * n; }, {4, 6}, "the target has 6 processors"},
      {"16 barely faster than 8: the faster stays",
       16,
       [](int n) { return n >= 16 ? 105'000.0 : 100'000.0 * n / 8; },
       {4, 8, 16},
       "rows per second grew by less than 10% from 8 to 16 sessions (100000 to 105000)"},
      {"16 no faster than 8: back to 8",
       16,
       [](int n) { return n >= 16 ? 99'000.0 : 100'000.0 * n / 8; },
       {4, 8, 16, 8},
       "rows per second grew by less than 10% from 8 to 16 sessions (100000 to 99000)"},
      {"16 slower than 8: back to 8",
       16,
       [](int n) { return n >= 16 ? 70'000.0 : 100'000.0 * n / 8; },
       {4, 8, 16, 8},
       "the target slowed down: 16 sessions wrote 70000 rows/s, 8 wrote 100000: back to 8"},
      {"the first doubling gains nothing",
       16,
       [](int) { return 50'000.0; },
       {4, 8, 4},
       "rows per second grew by less than 10% from 4 to 8 sessions (50000 to 50000)"},
  };
  for (const Case& c : cases) {
    SessionCount count = SessionCount::measured(
        c.most, c.most == 16 ? "16 is the most sessions a migration opens" : "the target has 6 processors", 4);
    EXPECT_EQ(run(count, c.rate), c.counts) << c.what;
    EXPECT_TRUE(count.settled()) << c.what;
    EXPECT_EQ(count.why(), c.why) << c.what;
  }
}

// One measurement may be unlucky: a count that gained nothing is tried again on the next table,
// and where it gains there it is kept; the most the target can use is never tried again.
TEST(SessionCount, ACountThatGainedNothingIsTriedAgainOnTheNextTable) {
  SessionCount count = SessionCount::measured(16, "most", 4);
  EXPECT_EQ(run(count, [](int) { return 50'000.0; }), (std::vector<int>{4, 8, 4}));
  EXPECT_EQ(count.why_for_table(100), "rows per second grew by less than 10% from 4 to 8 sessions (50000 to 50000)");
  EXPECT_EQ(run(count, [](int n) { return n >= 16 ? 80'000.0 : 10'000.0 * n; }), (std::vector<int>{4, 8, 16, 8}));
  EXPECT_EQ(count.wanted(), 8);
  EXPECT_EQ(run(count, [](int n) { return 10'000.0 * n; }), (std::vector<int>{8, 16}));
  EXPECT_EQ(count.why(), "most");
  EXPECT_EQ(run(count, [](int) { return 1'000.0; }), std::vector<int>{16}) << "settled for good";
}

TEST(SessionCount, ARefusingTargetKeepsTheSessionsItGave) {
  SessionCount count = SessionCount::measured(16, "most", 4);
  double now = 0;
  count.begin_table();
  std::optional<int> change;
  while (!change) change = count.written(kBatch, now += 0.05);
  ASSERT_EQ(*change, 8);
  count.changed(6, "2 could not be opened");
  EXPECT_TRUE(count.settled());
  EXPECT_EQ(count.wanted(), 6);
  EXPECT_EQ(count.why(), "the target refused a further session (8 asked: 2 could not be opened)");
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(count.written(kBatch, now += 0.01));
}

TEST(SessionCount, AFixedNumberAndASmallTableOpenNothing) {
  SessionCount fixed = SessionCount::fixed(4);
  EXPECT_EQ(run(fixed, [](int n) { return 10'000.0 * n; }), std::vector<int>{4});
  EXPECT_EQ(fixed.why(), "fixed by the user");
  EXPECT_EQ(fixed.why_for_table(3), "fixed by the user");

  // Five batches cannot tell what more sessions would give: no session is added for them, and
  // the next table begins its measurement afresh rather than comparing with them.
  SessionCount measured = SessionCount::measured(16, "most", 4);
  EXPECT_EQ(run(
                measured, [](int n) { return 10'000.0 * n; }, 5),
            std::vector<int>{4});
  EXPECT_FALSE(measured.settled());
  EXPECT_EQ(measured.why_for_table(5), "a table of 5 batches goes over the sessions already open");
  EXPECT_EQ(measured.why_for_table(1), "a table of 1 batch goes over the sessions already open");
  EXPECT_EQ(run(measured, [](int n) { return 10'000.0 * n; }), (std::vector<int>{4, 8, 16}));

  // A table whose rows are slower than the last one's is not taken for a slower target.
  SessionCount across = SessionCount::measured(16, "most", 4);
  ASSERT_EQ(run(
                across, [](int n) { return 10'000.0 * n; }, 4 + 16 + 1),
            (std::vector<int>{4, 8}));
  EXPECT_EQ(run(across, [](int n) { return 2'000.0 * n; }), (std::vector<int>{8, 16}));
  EXPECT_EQ(across.why(), "most");

  // Batches that all came back at once give no rate: nothing is decided on them.
  SessionCount instant = SessionCount::measured(16, "most", 4);
  instant.begin_table();
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(instant.written(kBatch, 1.0));
  EXPECT_EQ(instant.wanted(), 4);

  // A target of fewer processors than the first count starts at its processors and stays there.
  SessionCount small = SessionCount::measured(2, "the target has 2 processors");
  EXPECT_TRUE(small.settled());
  EXPECT_EQ(small.wanted(), 2);
}

}  // namespace
}  // namespace tabulon
