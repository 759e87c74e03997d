#pragma once
// Questions to the user as message boxes of the main window.

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>

#include "shell/engine.h"

namespace tabulon {

/// Message boxes over a parent window. Callable from any thread: a call from another thread
/// waits until the window thread has shown the box and the user has answered.
class WindowPrompt : public UserPrompt {
 public:
  using HintHandler = std::function<void(const QString&)>;

  WindowPrompt(QWidget* parent, HintHandler hint) : parent_(parent), hint_(std::move(hint)) {}

  void message_box(std::string_view text) override;
  void error_box(std::string_view text) override;
  bool ok_cancel(std::string_view text) override;
  bool yes_no(std::string_view text) override;
  void show_hint(std::string_view text) override;
  std::optional<std::string> choose_folder(std::string_view title) override;
  std::optional<std::string> choose_file(std::string_view title, std::string_view filter,
                                         std::string_view start_dir) override;
  std::optional<std::string> ask_text(std::string_view title, std::string_view label) override;
  std::optional<std::string> ask_password(std::string_view title, std::string_view label) override;
  /// The window is going: from now on calls from other threads show nothing and answer "no".
  void close() { closed_ = true; }

 private:
  template <typename F>
  void on_window_thread(F&& f);

  QPointer<QWidget> parent_;
  HintHandler hint_;
  std::atomic<bool> closed_{false};
};

}  // namespace tabulon
