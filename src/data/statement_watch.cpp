#include "data/statement_watch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tabulon {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A stop ends only a wait that has lasted this long: a statement about to come back anyway is
// left to finish, as a stop between statements would.
constexpr std::chrono::milliseconds kStopAfter{1'000};
// After the driver's cancel, how long the call may take to come back before its socket is shut.
constexpr std::chrono::milliseconds kHardAfter{1'000};
constexpr std::chrono::milliseconds kLook{100};

}  // namespace

// Written under its mutex by the connection's thread (begin, end) and the watch's thread.
struct WaitWatch::State {
  std::mutex mutex;
  bool on = false;
  const std::string* what = nullptr;
  void* call = nullptr;
  std::shared_ptr<const WaitRules> rules;
  Interrupt interrupt;
  SteadyClock::time_point began{};
  SteadyClock::time_point interrupted_at{};
  WaitEnd end = WaitEnd::Answered;
  bool hard_done = false;
  bool noticed = false;
};

namespace {

class Watch {
 public:
  // Never destroyed: connections of static lifetime may still leave it at exit.
  static Watch& instance() {
    static Watch* watch = new Watch;
    return *watch;
  }

  void add(WaitWatch::State* s) {
    std::lock_guard g(mutex_);
    states_.push_back(s);
    if (!started_) {
      std::thread([this] { run(); }).detach();
      started_ = true;
    }
  }

  void remove(WaitWatch::State* s) {
    std::lock_guard g(mutex_);
    std::erase(states_, s);
  }

 private:
  Watch() = default;

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait_for(lock, kLook);
      const auto now = SteadyClock::now();
      std::vector<std::pair<std::function<void(const std::string&)>, std::string>> notices;
      for (WaitWatch::State* s : states_) {
        std::lock_guard g(s->mutex);
        if (!s->on || !s->rules) continue;
        const WaitRules& r = *s->rules;
        const auto age = now - s->began;
        if (s->end == WaitEnd::Answered) {
          if (r.limit_seconds > 0 && age >= std::chrono::seconds(r.limit_seconds))
            s->end = WaitEnd::TimedOut;
          else if (age >= kStopAfter && r.stop_requested && r.stop_requested())
            s->end = WaitEnd::Stopped;
          if (s->end != WaitEnd::Answered) {
            if (s->end == WaitEnd::Stopped && r.stop_ends) ++*r.stop_ends;
            s->interrupted_at = now;
            if (s->interrupt) s->interrupt(s->call, false);
          }
        } else if (!s->hard_done && now - s->interrupted_at >= kHardAfter) {
          s->hard_done = true;
          if (s->interrupt) s->interrupt(s->call, true);
        }
        if (!s->noticed && s->end == WaitEnd::Answered && r.notice && age >= r.notice_after) {
          s->noticed = true;
          const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(r.notice_after).count();
          notices.emplace_back(r.notice, "T::Waiting " + std::to_string(seconds) + " s now for " +
                                             (s->what ? *s->what : std::string("the server")));
        }
      }
      if (notices.empty()) continue;
      // The lines go out with no lock held: the messenger may wait for the window.
      lock.unlock();
      for (const auto& [say, text] : notices) say(text);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<WaitWatch::State*> states_;
  bool started_ = false;
};

}  // namespace

WaitWatch::WaitWatch() : state_(std::make_unique<State>()) { Watch::instance().add(state_.get()); }

WaitWatch::~WaitWatch() { Watch::instance().remove(state_.get()); }

void WaitWatch::set_rules(std::shared_ptr<const WaitRules> rules) {
  std::lock_guard g(state_->mutex);
  rules_ = rules;
  state_->rules = std::move(rules);
}

void WaitWatch::set_interrupt(Interrupt interrupt) {
  std::lock_guard g(state_->mutex);
  state_->interrupt = std::move(interrupt);
}

void WaitWatch::begin(const std::string* what, void* call) {
  std::lock_guard g(state_->mutex);
  state_->on = true;
  state_->what = what;
  state_->call = call;
  state_->began = SteadyClock::now();
  state_->end = WaitEnd::Answered;
  state_->hard_done = false;
  state_->noticed = false;
}

WaitEnd WaitWatch::end() {
  // Under the lock: once this returns, the watch does not touch the call's handles again.
  std::lock_guard g(state_->mutex);
  state_->on = false;
  state_->what = nullptr;
  state_->call = nullptr;
  return state_->end;
}

}  // namespace tabulon
