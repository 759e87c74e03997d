#pragma once
// Questions to the user. The window answers them with real dialogs, tests with scripted
// answers; the engine never opens a window itself.

#include <string>
#include <string_view>

namespace tabulon {

class UserPrompt {
 public:
  virtual ~UserPrompt() = default;
  /// A message box with an OK button.
  virtual void message_box(std::string_view text) = 0;
  /// OK/Cancel; true for OK.
  virtual bool ok_cancel(std::string_view text) = 0;
  /// Yes/No; true for Yes.
  virtual bool yes_no(std::string_view text) = 0;
  /// The hint shown in the main window's hint pane and status bar.
  virtual void show_hint(std::string_view text) = 0;
};

/// Answers nothing and shows nothing: for headless runs where no question may be asked.
class SilentPrompt : public UserPrompt {
 public:
  void message_box(std::string_view) override {}
  bool ok_cancel(std::string_view) override { return false; }
  bool yes_no(std::string_view) override { return false; }
  void show_hint(std::string_view) override {}
};

}  // namespace tabulon
