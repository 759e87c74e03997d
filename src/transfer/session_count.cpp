/*
 * Turns the timing of returned batches into a decision on how many sessions should write.
 * written() fills a window of warm-up and measured batches, derives rows per second from it, then
 * doubles the count, keeps it or steps back; once settled it ignores further batches. The caller
 * applies each number written() returns and reports the live sessions through changed(), while
 * begin_table() reopens a count that was not settled for good. Nothing here locks, so calls from
 * several threads need outside ordering.
 */
#include "transfer/session_count.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tabulon {

namespace {

std::string rate_text(double rows_per_second) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", rows_per_second);
  return text;
}

std::string sessions_text(int n) { return std::to_string(n) + (n == 1 ? " session" : " sessions"); }

}  // namespace

SessionCount SessionCount::fixed(int sessions) {
  SessionCount c;
  // Zero or a negative number becomes one session; settled_ stays at its default of true, so
  // written() never moves it.
  c.wanted_ = c.most_ = std::max(1, sessions);
  c.why_ = "fixed by the user";
  return c;
}

SessionCount SessionCount::measured(int most, std::string most_why, int first) {
  SessionCount c;
  c.fixed_ = false;
  c.most_ = std::max(1, most);
  c.most_why_ = std::move(most_why);
  c.wanted_ = std::clamp(first, 1, c.most_);
  c.settled_ = false;
  // Nothing larger is left to try: most 4 and first 8 clamp to 4, which settles for good without
  // measuring.
  if (c.wanted_ == c.most_) c.settle(c.most_, c.most_why_);
  return c;
}

void SessionCount::settle(int sessions, std::string why, bool for_good) {
  settled_ = true;
  for_good_ = for_good;
  wanted_ = sessions;
  why_ = std::move(why);
}

// Leaves best_sessions_ and best_rate_ alone, since the next window is compared with them.
void SessionCount::restart_window() {
  seen_ = counted_ = 0;
  rows_ = 0;
  start_ = 0;
}

void SessionCount::begin_table() {
  restart_window();
  // wanted_ is kept, so the new table measures the last kept count before doubling it again.
  if (settled_ && !for_good_ && !fixed_) {
    settled_ = false;
    why_.clear();
  }
  best_sessions_ = 0;
  best_rate_ = 0;
}

std::string SessionCount::why_for_table(std::uint64_t batches) const {
  if (settled_) return why_;
  if (batches < static_cast<std::uint64_t>(warm_up_batches() + measured_batches()))
    return "a table of " + std::to_string(batches) + (batches == 1 ? " batch" : " batches") +
           " goes over the sessions already open";
  return "the table ended while sessions were being added";
}

std::optional<int> SessionCount::written(std::int64_t rows, double seconds) {
  if (settled_) return std::nullopt;
  if (++seen_ <= warm_up_batches()) {
    // Overwritten by each warm-up batch, so the clock starts at the last one: with 8 sessions,
    // batches 9 to 40 are measured.
    start_ = seconds;
    return std::nullopt;
  }
  rows_ += rows;
  if (++counted_ < measured_batches()) return std::nullopt;
  // Batches that came back together leave no time between them: measured again.
  const double elapsed = seconds - start_;
  if (elapsed <= 0) {
    restart_window();
    return std::nullopt;
  }
  const double rate = static_cast<double>(rows_) / elapsed;
  const int now = wanted_;
  restart_window();
  if (best_sessions_ > 0 && best_sessions_ < now) {
    if (rate < best_rate_ * kSlowerThan) {
      settle(best_sessions_,
             "the target slowed down: " + sessions_text(now) + " wrote " + rate_text(rate) + " rows/s, " +
                 std::to_string(best_sessions_) + " wrote " + rate_text(best_rate_) + ": back to " +
                 std::to_string(best_sessions_),
             false);
      return wanted_;
    }
    if (rate < best_rate_ * kClearGain) {
      // No clear gain: the faster of the two stays.
      const int from = best_sessions_;
      // If 8 sessions wrote 1000 rows/s, 16 stay at 1040 but go back to 8 at 980; a tie keeps the
      // smaller count.
      settle(rate > best_rate_ ? now : from,
             "rows per second grew by less than " + std::to_string(static_cast<int>((kClearGain - 1) * 100 + 0.5)) +
                 "% from " + std::to_string(from) + " to " + sessions_text(now) + " (" + rate_text(best_rate_) +
                 " to " + rate_text(rate) + ")",
             false);
      return wanted_ != now ? std::optional<int>(wanted_) : std::nullopt;
    }
  }
  best_sessions_ = now;
  best_rate_ = rate;
  if (now >= most_) {
    settle(now, most_why_);
    return std::nullopt;
  }
  // With a most of 20, 8 grows to 16 and then to 20.
  wanted_ = std::min(most_, 2 * now);
  return wanted_;
}

void SessionCount::changed(int live, const std::string& refusal) {
  restart_window();
  if (live >= wanted_) return;
  const int asked = wanted_;
  settle(std::max(1, live), "the target refused a further session (" + std::to_string(asked) + " asked" +
                                (refusal.empty() ? std::string() : ": " + refusal) + ")");
}

}  // namespace tabulon
