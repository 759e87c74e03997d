#pragma once
// A main window's surroundings in a test: a program directory of its own (removed afterwards, with
// the working directory put back, since the window makes its directory current), a scripted
// prompt, and the start-up options.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "shell/main_controller.h"
#include "support/collecting.h"

namespace tabulon::testing {

class WindowFixture {
 protected:
  void make_directory() {
    char pattern[] = "/tmp/tabulon-window-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    original_cwd_ = std::filesystem::current_path();
  }
  void remove_directory() {
    window_.reset();
    std::filesystem::current_path(original_cwd_);
    std::filesystem::remove_all(dir_);
  }

  /// With run_tasks the scheduler starts at once and looks at the queue every between_passes;
  /// without, a started scheduler waits until the window goes, so tasks stay Waiting.
  ShellOptions window_options(bool run_tasks,
                              std::chrono::milliseconds between_passes = std::chrono::milliseconds(100)) {
    ShellOptions options;
    options.program_directory = dir_;
    options.prompt = &prompt_;
    options.post_driver_check = false;
    if (run_tasks) {
      options.timing.thread_start_pause = std::chrono::milliseconds(1);
      options.timing.worker_start_pause = std::chrono::milliseconds(1);
      options.timing.after_start_pause = std::chrono::milliseconds(1);
      options.timing.between_passes = between_passes;
    } else {
      options.timing.thread_start_pause = std::chrono::minutes(10);
    }
    return options;
  }

  std::filesystem::path dir_;
  std::filesystem::path original_cwd_;
  ScriptedPrompt prompt_;
  std::unique_ptr<MainController> window_;
};

/// The fixture as a plain test.
class WindowTest : public ::testing::Test, public WindowFixture {
 protected:
  void SetUp() override { make_directory(); }
  void TearDown() override { remove_directory(); }
};

}  // namespace tabulon::testing
