#include "task/scheduler.h"

#include <ctime>
#include <system_error>
#include <utility>

#include "task/workers.h"

namespace tabulon {

namespace {
std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

constexpr char kStoppedNotice[] = "T::The task list is stopped: the new task waits until Start Tasks is pressed.";
constexpr char kStoppedStatus[] = "Tasks stopped: Start Tasks runs the waiting ones";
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

bool Scheduler::request_stop() {
  std::lock_guard g(end_mutex_);
  const bool stopping = tabulon::request_stop(state_);
  if (stopping) user_stop_ = true;
  return stopping;
}

bool Scheduler::start(bool refresh) {
  {
    std::unique_lock g(end_mutex_);
    if (!shutting_down_ && state_.load() == SchedulerState::StopRequested) {
      if (ending_) {
        // The thread is past its last look at the queue; it ends at once, and a new one starts.
        g.unlock();
        std::lock_guard t(thread_mutex_);
        if (thread_.joinable()) thread_.join();
      } else if (!user_stop_) {
        // Only the end of the work asked for the stop: the thread goes on with the new task.
        state_.store(SchedulerState::Processing);
        g.unlock();
        observer_.set_stop_button_running(true);
        if (refresh) observer_.refresh_task_list();
        return false;
      } else {
        g.unlock();
        messenger_.report(kStoppedNotice);
        observer_.set_status_text(kStoppedStatus);
        if (refresh) observer_.refresh_task_list();
        return false;
      }
    }
  }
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
  {
    std::lock_guard e(end_mutex_);
    ending_ = false;
    user_stop_ = false;
  }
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
  services->watch_stop(state_);
  WorkerContext context{messenger_, queue_, *services, state_, observer_, timing_.worker_start_pause};
  for (;;) {
    // The state is looked at only between passes: a stop requested now still lets every task
    // that waits in this pass run. Only the end of the program cuts a pass short.
    std::size_t position = 0;
    // The user's stop leaves the tasks after the running one waiting.
    while (!shutting_down_ && !user_stop_) {
      std::optional<StartedTask> started = queue_.start_next(position, now_seconds());
      if (!started) break;
      resume_for_task();
      run_worker(started->args, context);
      // Go on from the same position: the task run there is no longer waiting, or it has been
      // removed and its successor moved up into its place.
      position = started->position;
    }
    ++passes_;
    pause(timing_.between_passes);
    if (!resume_or_end()) break;
  }
  const bool left_waiting = user_stop_ && queue_.next_waiting(0).has_value();
  observer_.set_stop_button_tooltip("Start tasks");
  observer_.set_status_text("NO PROCESSING!!!");
  if (left_waiting) {
    messenger_.report("T::Tasks stopped: Start Tasks runs the waiting ones.");
    observer_.set_status_text(kStoppedStatus);
  }
  state_.store(SchedulerState::Idle);
}

void Scheduler::resume_for_task() {
  // A task appended after the last worker asked for the stop must not see that stop.
  std::lock_guard g(end_mutex_);
  if (user_stop_ || state_.load() != SchedulerState::StopRequested) return;
  state_.store(SchedulerState::Processing);
  observer_.set_stop_button_running(true);
}

bool Scheduler::resume_or_end() {
  std::lock_guard g(end_mutex_);
  if (shutting_down_) {
    ending_ = true;
    return false;
  }
  if (state_.load() != SchedulerState::StopRequested) return true;
  // A task appended after the last worker asked for the stop is taken in another pass.
  if (!user_stop_ && queue_.next_waiting(0)) {
    state_.store(SchedulerState::Processing);
    observer_.set_stop_button_running(true);
    return true;
  }
  ending_ = true;
  return false;
}

}  // namespace tabulon
