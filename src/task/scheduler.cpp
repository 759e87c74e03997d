#include "task/scheduler.h"

#include <ctime>
#include <system_error>
#include <utility>

#include "task/workers.h"

namespace tabulon {

namespace {
std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }
}  // namespace

Scheduler::Scheduler(TaskQueue& queue, Messenger& messenger, SchedulerObserver& observer, ServicesProvider services,
                     SchedulerTiming timing, ThreadLauncher launcher)
    : queue_(queue),
      messenger_(messenger),
      observer_(observer),
      services_(std::move(services)),
      timing_(timing),
      launcher_(std::move(launcher)) {
  if (!launcher_) launcher_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
}

Scheduler::~Scheduler() {
  {
    std::lock_guard g(pause_mutex_);
    shutting_down_ = true;
  }
  request_stop();
  pause_cv_.notify_all();
  std::lock_guard g(thread_mutex_);
  if (thread_.joinable()) thread_.join();
}

bool Scheduler::start_from_command() { return start(true); }
bool Scheduler::start_from_button() { return start(false); }

bool Scheduler::request_stop() { return tabulon::request_stop(state_); }

bool Scheduler::start(bool refresh) {
  // Only this step leaves idle, so at most one thread ever runs. The state turns processing
  // before the thread exists, so a stop its first worker requests cannot be overwritten.
  SchedulerState expected = SchedulerState::Idle;
  const bool was_idle = !shutting_down_ && state_.compare_exchange_strong(expected, SchedulerState::Processing);
  bool started = false;
  if (was_idle) {
    // The pause image goes first, so a worker's play image always comes after it.
    observer_.set_stop_button_running(true);
    std::shared_ptr<WorkerServices> services = services_ ? services_() : nullptr;
    started = services && launch(std::move(services));
    if (started) {
      pause(timing_.after_start_pause);
    } else {
      state_.store(SchedulerState::Idle);
      messenger_.output_plain("Main Controller Error!");
      observer_.set_stop_button_running(false);
    }
  }
  if (refresh) observer_.refresh_task_list();
  return started;
}

bool Scheduler::launch(std::shared_ptr<WorkerServices> services) {
  std::lock_guard g(thread_mutex_);
  // A previous thread has set the state idle as its very last step; it is ending, not working.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = launcher_([this, services = std::move(services)]() mutable { thread_main(std::move(services)); });
  } catch (const std::system_error&) {
    return false;
  }
  return thread_.joinable();
}

void Scheduler::pause(std::chrono::milliseconds length) {
  std::unique_lock lock(pause_mutex_);
  pause_cv_.wait_for(lock, length, [this] { return shutting_down_.load(); });
}

void Scheduler::thread_main(std::shared_ptr<WorkerServices> services) {
  pause(timing_.thread_start_pause);
  observer_.set_stop_button_tooltip("Stop tasks");
  observer_.set_status_text("Some Tasks are WORKING!!!");
  WorkerContext context{messenger_, queue_, *services, state_, observer_, timing_.worker_start_pause};
  for (;;) {
    // The state is looked at only between passes: a stop requested now still lets every task
    // that waits in this pass run. Only the end of the program cuts a pass short.
    std::size_t position = 0;
    while (!shutting_down_) {
      std::optional<StartedTask> started = queue_.start_next(position, now_seconds());
      if (!started) break;
      run_worker(started->args, context);
      // Go on from the same position: the task run there is no longer waiting, or it has been
      // removed and its successor moved up into its place.
      position = started->position;
    }
    ++passes_;
    pause(timing_.between_passes);
    if (shutting_down_ || state_.load() == SchedulerState::StopRequested) break;
  }
  observer_.set_stop_button_tooltip("Start tasks");
  observer_.set_status_text("NO PROCESSING!!!");
  state_.store(SchedulerState::Idle);
}

}  // namespace tabulon
