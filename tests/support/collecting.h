#pragma once
// Test sinks and prompts: collect what the engine shows and answer its questions from a script.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "task/messages.h"
#include "task/user_prompt.h"

namespace tabulon::testing {

/// Keeps every output line.
class CollectingSink : public MessageSink {
 public:
  void add_line(OutputLine line) override {
    std::lock_guard g(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<OutputLine> lines() const {
    std::lock_guard g(mutex_);
    return lines_;
  }
  /// The texts without their timestamp (everything up to and including the first blank after
  /// the time).
  std::vector<std::string> texts() const;
  void clear() {
    std::lock_guard g(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<OutputLine> lines_;
};

/// A fixed clock: 5 March 2011, 14:03:07.045.
LocalTime fixed_time();

/// Answers questions in order from a script (true = OK/Yes) and records what was shown.
class ScriptedPrompt : public UserPrompt {
 public:
  std::deque<bool> answers;
  std::vector<std::string> shown;  ///< every message box, question and hint, in order
  void message_box(std::string_view text) override { shown.emplace_back(text); }
  bool ok_cancel(std::string_view text) override { return answer(text); }
  bool yes_no(std::string_view text) override { return answer(text); }
  void show_hint(std::string_view text) override { shown.emplace_back("hint: " + std::string(text)); }

 private:
  bool answer(std::string_view text) {
    shown.emplace_back(text);
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace tabulon::testing
