#pragma once
// Test sinks and prompts: collect what the engine shows and answer its questions from a script.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "task/messages.h"
#include "task/scheduler_observer.h"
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

/// A scheduler observer for runs without a window: it shows nothing.
class QuietSchedulerObserver : public SchedulerObserver {
 public:
  void set_stop_button_running(bool) override {}
  void set_stop_button_tooltip(std::string_view) override {}
  void set_status_text(std::string_view) override {}
  void refresh_task_list() override {}
};

/// A fixed clock: 5 March 2011, 14:03:07.045.
LocalTime fixed_time();

/// Answers questions in order from a script (true = OK/Yes) and records what was shown.
class ScriptedPrompt : public UserPrompt {
 public:
  std::deque<bool> answers;
  std::vector<std::string> shown;  ///< every message box, question and hint, in order
  /// Answers of the choosers and text questions in order; nullopt (or none left) = cancelled.
  std::deque<std::optional<std::string>> choices;
  void message_box(std::string_view text) override { shown.emplace_back(text); }
  bool ok_cancel(std::string_view text) override { return answer(text); }
  bool yes_no(std::string_view text) override { return answer(text); }
  void show_hint(std::string_view text) override { shown.emplace_back("hint: " + std::string(text)); }
  std::optional<std::string> choose_folder(std::string_view title) override {
    return choice("folder: " + std::string(title));
  }
  std::optional<std::string> choose_file(std::string_view title, std::string_view filter,
                                         std::string_view start_dir) override {
    return choice("file: " + std::string(title) + " | " + std::string(filter) + " | " + std::string(start_dir));
  }
  std::optional<std::string> ask_text(std::string_view title, std::string_view label) override {
    return choice("text: " + std::string(title) + " | " + std::string(label));
  }
  std::optional<std::string> ask_password(std::string_view title, std::string_view label) override {
    return choice("password: " + std::string(title) + " | " + std::string(label));
  }
  void error_box(std::string_view text) override { shown.emplace_back("error: " + std::string(text)); }

 private:
  bool answer(std::string_view text) {
    shown.emplace_back(text);
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  std::optional<std::string> choice(std::string shown_as) {
    shown.push_back(std::move(shown_as));
    if (choices.empty()) return std::nullopt;
    std::optional<std::string> c = choices.front();
    choices.pop_front();
    return c;
  }
};

}  // namespace tabulon::testing
