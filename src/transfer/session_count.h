#pragma once
// How many target sessions write the rows: a number the user fixed, or one found by measurement.
// Measured, it starts with a few sessions and doubles them while the rows per second of the table
// grow by a clear margin, up to the most the target can use; a count that gained nothing or made
// the target slower is taken back (and tried again on the next table big enough to tell), and
// once the target refused a session no more are asked. The controller is fed the batches
// as they come back (rows and a time in seconds from any fixed origin), so it runs on any clock.

#include <cstdint>
#include <optional>
#include <string>

namespace tabulon {

/// The sessions a measured count starts with.
inline constexpr int kFirstWriteSessions = 8;
/// A doubled count is kept (and doubled again) when its rows per second are at least this many
/// times those before: less is within what one measurement varies by.
inline constexpr double kClearGain = 1.10;
/// A larger count is taken back when its rows per second fall below this many times those before.
inline constexpr double kSlowerThan = 0.95;

class SessionCount {
 public:
  /// Always `sessions`.
  static SessionCount fixed(int sessions);
  /// From `first` sessions (at most `most`) up to `most`; `most_why` says what set the most.
  static SessionCount measured(int most, std::string most_why, int first = kFirstWriteSessions);

  bool is_fixed() const { return fixed_; }
  /// The sessions to write with now.
  int wanted() const { return wanted_; }
  /// The number stopped changing; why() says why.
  bool settled() const { return settled_; }
  /// Why the number is what it is once settled (or fixed); empty while it may still grow.
  const std::string& why() const { return why_; }
  /// What one table written over `sessions` says about its count, `batches` its batches.
  std::string why_for_table(std::uint64_t batches) const;

  /// A new table: its rows per second are not compared with those of the one before.
  void begin_table();
  /// A batch of `rows` rows came back at `seconds`. Returns the sessions wanted when that changes.
  std::optional<int> written(std::int64_t rows, double seconds);
  /// After a change to wanted(): the sessions now live; fewer than wanted, the target refused the
  /// others (`refusal` says how).
  void changed(int live, const std::string& refusal);

  /// The batches a count needs before its rows per second are taken: those sent before the count
  /// changed come back first, then the measured ones.
  int warm_up_batches() const { return wanted_; }
  int measured_batches() const { return wanted_ < 2 ? 8 : 4 * wanted_; }

 private:
  /// `for_good`: not tried again; otherwise the next table tries the next count again, since one
  /// measurement may have been unlucky.
  void settle(int sessions, std::string why, bool for_good = true);
  void restart_window();

  bool fixed_ = true;
  bool settled_ = true;
  bool for_good_ = true;
  int wanted_ = 1;
  int most_ = 1;
  std::string most_why_, why_;
  // The current window: batches seen since the count changed, and the measured ones.
  int seen_ = 0, counted_ = 0;
  std::int64_t rows_ = 0;
  double start_ = 0;
  // The best count of this table so far and its rows per second.
  int best_sessions_ = 0;
  double best_rate_ = 0;
};

}  // namespace tabulon
