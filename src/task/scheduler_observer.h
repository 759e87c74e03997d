#pragma once
// What the scheduler shows the user: the "Stop Tasks" button, status pane 1, the task list.

#include <string_view>

namespace tabulon {

/// Implemented by the window (and by tests and the command-line front end). Called from the
/// scheduler thread and the window thread; implementations hand the change to the window thread
/// by queued delivery and never wait for it: the window thread may be joining the scheduler.
class SchedulerObserver {
 public:
  virtual ~SchedulerObserver() = default;
  /// true: the pause image (tasks run); false: the play image.
  virtual void set_stop_button_running(bool running) = 0;
  virtual void set_stop_button_tooltip(std::string_view text) = 0;
  /// Status pane 1: "Some Tasks are WORKING!!!" / "NO PROCESSING!!!".
  virtual void set_status_text(std::string_view text) = 0;
  /// Refresh the task list view now.
  virtual void refresh_task_list() = 0;
};

}  // namespace tabulon
