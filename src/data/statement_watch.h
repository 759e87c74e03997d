#pragma once
// The watch over statements that wait on their server: a time limit on waiting without any
// answer, a line when a wait grows long, and the stop request cutting a wait short. One thread
// watches every wait of the process; the waiting thread stays inside the driver meanwhile.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tabulon {

/// The statement time limit of the program unless a setting says otherwise (seconds).
inline constexpr int kDefaultStatementTimeoutSeconds = 300;
/// The largest limit a setting may give (seconds): one day.
inline constexpr int kMaxStatementTimeoutSeconds = 86'400;

/// How long a statement of a connection may wait on its server, and who hears of its waits.
/// Shared, never changed once handed to a connection: a new setting is a new WaitRules.
struct WaitRules {
  /// The longest wait for one answer of the server (the statement's first result, the next
  /// rows, the next result of a batch); 0: no limit. A read that keeps bringing rows is no wait.
  int limit_seconds = kDefaultStatementTimeoutSeconds;
  /// A wait this long is said once, in one line.
  std::chrono::milliseconds notice_after{30'000};
  /// "source" or "target"; empty for a connection of neither side.
  std::string side;
  /// True once the user asked for a stop; a wait then ends. Called from the watch's thread.
  std::function<bool()> stop_requested;
  /// Says a line; called from the watch's thread with no lock of the watch held.
  std::function<void(const std::string&)> notice;
  /// Counts the waits a stop ended: the run that met them was stopped, it did not fail.
  std::shared_ptr<std::atomic<int>> stop_ends = std::make_shared<std::atomic<int>>(0);
};

/// How a watched wait ended.
enum class WaitEnd { Answered, TimedOut, Stopped };

/// The watch over one connection's waits, one at a time (the connection's lock keeps them
/// apart). The interrupt is called by the watch's thread only between begin() and end(): first
/// gently (the driver's cancel), then, when the call still has not come back a moment later,
/// hard (the connection's socket shut down), so a server that sends nothing at all cannot keep
/// the call.
class WaitWatch {
 public:
  /// Called with the handle given to begin().
  using Interrupt = std::function<void(void* call, bool hard)>;
  WaitWatch();
  ~WaitWatch();
  WaitWatch(const WaitWatch&) = delete;
  WaitWatch& operator=(const WaitWatch&) = delete;

  /// Null rules: no limit, no line, no stop. Only while no wait is on.
  void set_rules(std::shared_ptr<const WaitRules> rules);
  const std::shared_ptr<const WaitRules>& rules() const { return rules_; }
  void set_interrupt(Interrupt interrupt);

  /// A call to the server begins on the handle; what ("the target server X to answer: insert
  /// ...") must live until end().
  void begin(const std::string* what, void* call);
  /// The call came back: why.
  WaitEnd end();

  struct State;

 private:
  std::shared_ptr<const WaitRules> rules_;
  std::unique_ptr<State> state_;
};

}  // namespace tabulon
