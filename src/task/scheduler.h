#pragma once
// The scheduler: one background thread that runs the waiting tasks of the queue, pass after
// pass, until a stop is requested.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "task/messages.h"
#include "task/scheduler_observer.h"
#include "task/scheduler_state.h"
#include "task/task_queue.h"
#include "task/worker_services.h"

namespace tabulon {

/// The scheduler's pauses; tests shorten them.
struct SchedulerTiming {
  std::chrono::milliseconds thread_start_pause{50};  ///< when the thread begins
  std::chrono::milliseconds worker_start_pause{50};  ///< when each worker begins
  std::chrono::milliseconds after_start_pause{100};  ///< on the starting thread, after a start
  std::chrono::milliseconds between_passes{3000};    ///< after every pass
};

/// Thread contract: start and request_stop are called on the window thread (any thread will do,
/// one at a time); the observer and the messenger are called from both threads, never with a
/// lock of the scheduler held. The destructor requests a stop, lets the running worker end and
/// joins the thread; no task is started after that.
class Scheduler {
 public:
  /// Gives the services over the connections current at the moment of a start.
  using ServicesProvider = std::function<std::shared_ptr<WorkerServices>()>;
  /// Starts a thread running the function; throws std::system_error when none can be started.
  using ThreadLauncher = std::function<std::thread(std::function<void()>)>;

  Scheduler(TaskQueue& queue, Messenger& messenger, SchedulerObserver& observer, ServicesProvider services,
            SchedulerTiming timing = {}, ThreadLauncher launcher = {});
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  /// Start by a command: starts the thread when idle, and always asks for a task list refresh.
  /// While the thread pauses after its last task (a stop its worker asked for), the thread takes
  /// the new task instead of ending; while the user's stop holds, the task waits and the user is
  /// told that Start runs it. Returns whether this call started the thread.
  bool start_from_command();
  /// Start by the "Stop Tasks" button: the same, without the refresh request.
  bool start_from_button();
  /// The user's stop: processing becomes stop requested; the running task's runs end early, no
  /// further task starts, and the thread ends after its pause. Returns whether a stop is
  /// requested now.
  bool request_stop();

  /// The state byte now.
  SchedulerState state() const { return state_.load(); }
  /// The state cell the runs read to end early.
  SchedulerStateCell& state_cell() { return state_; }
  /// Passes completed since construction; each is followed by the pause.
  std::uint64_t passes() const { return passes_.load(); }
  const SchedulerTiming& timing() const { return timing_; }

 private:
  bool start(bool refresh);
  bool launch(std::shared_ptr<WorkerServices> services);
  void thread_main(std::shared_ptr<WorkerServices> services);
  void pause(std::chrono::milliseconds length);

  TaskQueue& queue_;
  Messenger& messenger_;
  SchedulerObserver& observer_;
  ServicesProvider services_;
  SchedulerTiming timing_;
  ThreadLauncher launcher_;

  // Under end_mutex_: the thread decides to end, or a command takes back a stop that only the
  // end of the work asked for. Without it a task appended in the final pause could be left.
  bool resume_or_end();
  void resume_for_task();

  SchedulerStateCell state_{SchedulerState::Idle};
  std::atomic<bool> user_stop_{false};  // the stop came from the user, not from the end of the work
  std::mutex end_mutex_;
  bool ending_ = false;  // under end_mutex_: the thread has decided to end
  std::atomic<std::uint64_t> passes_{0};

  std::mutex thread_mutex_;  // guards thread_
  std::thread thread_;

  std::mutex pause_mutex_;  // with pause_cv_, lets the destructor cut a pause short
  std::condition_variable pause_cv_;
  std::atomic<bool> shutting_down_{false};
};

}  // namespace tabulon
