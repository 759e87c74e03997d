#pragma once
// Questions to the user. The window answers them with real dialogs, tests with scripted
// answers; the engine never opens a window itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon {

class UserPrompt {
 public:
  virtual ~UserPrompt() = default;
  /// A message box with an OK button.
  virtual void message_box(std::string_view text) = 0;
  /// A message box that reports a failure (the error icon where there is one).
  virtual void error_box(std::string_view text) { message_box(text); }
  /// OK/Cancel; true for OK.
  virtual bool ok_cancel(std::string_view text) = 0;
  /// Yes/No; true for Yes.
  virtual bool yes_no(std::string_view text) = 0;
  /// The hint shown in the main window's hint pane and status bar.
  virtual void show_hint(std::string_view text) = 0;
  /// A folder chooser with its title; the chosen folder, nullopt when cancelled.
  virtual std::optional<std::string> choose_folder(std::string_view title) {
    (void)title;
    return std::nullopt;
  }
  /// A chooser of one existing file: filter as "Description (*.ext)", starting in start_dir;
  /// nullopt when cancelled.
  virtual std::optional<std::string> choose_file(std::string_view title, std::string_view filter,
                                                 std::string_view start_dir) {
    (void)title, (void)filter, (void)start_dir;
    return std::nullopt;
  }
  /// A one-line text question (title, label before the box); nullopt when cancelled.
  virtual std::optional<std::string> ask_text(std::string_view title, std::string_view label) {
    (void)title, (void)label;
    return std::nullopt;
  }
  /// A password question (title, label before the masked box); nullopt when cancelled.
  virtual std::optional<std::string> ask_password(std::string_view title, std::string_view label) {
    (void)title, (void)label;
    return std::nullopt;
  }
};

/// Answers nothing and shows nothing: for headless runs where no question may be asked.
class SilentPrompt : public UserPrompt {
 public:
  void message_box(std::string_view) override {}
  bool ok_cancel(std::string_view) override { return false; }
  bool yes_no(std::string_view) override { return false; }
  void show_hint(std::string_view) override {}
};

/// Keeps the message boxes, so a command that reaches both sides can show their outcomes in one
/// box; questions, choosers and hints go on to the inner prompt.
class GatheringPrompt : public UserPrompt {
 public:
  explicit GatheringPrompt(UserPrompt& inner) : inner_(inner) {}
  std::vector<std::string> boxes;
  void message_box(std::string_view text) override { boxes.emplace_back(text); }
  void error_box(std::string_view text) override { boxes.emplace_back(text); }
  bool ok_cancel(std::string_view text) override { return inner_.ok_cancel(text); }
  bool yes_no(std::string_view text) override { return inner_.yes_no(text); }
  void show_hint(std::string_view text) override { inner_.show_hint(text); }
  std::optional<std::string> choose_folder(std::string_view title) override { return inner_.choose_folder(title); }
  std::optional<std::string> choose_file(std::string_view title, std::string_view filter,
                                         std::string_view start_dir) override {
    return inner_.choose_file(title, filter, start_dir);
  }
  std::optional<std::string> ask_text(std::string_view title, std::string_view label) override {
    return inner_.ask_text(title, label);
  }
  std::optional<std::string> ask_password(std::string_view title, std::string_view label) override {
    return inner_.ask_password(title, label);
  }

 private:
  UserPrompt& inner_;
};

}  // namespace tabulon
