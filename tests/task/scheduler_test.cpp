#include "task/scheduler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/collecting.h"
#include "task_stand_ins.h"

namespace tabulon {
namespace {

using Strings = std::vector<std::string>;
using std::chrono::milliseconds;
using testing::wait_until;

SchedulerTiming fast(milliseconds between_passes = milliseconds(20)) {
  return SchedulerTiming{milliseconds(1), milliseconds(1), milliseconds(1), between_passes};
}

std::string joined(const Strings& parts) {
  std::string out;
  for (const auto& p : parts) out += p + " ";
  return out;
}

Strings without(Strings events, const std::string& drop) {
  std::erase(events, drop);
  return events;
}

class SchedulerTest : public ::testing::Test {
 protected:
  void make(SchedulerTiming timing = fast(), Scheduler::ThreadLauncher launcher = {}) {
    scheduler_ = std::make_unique<Scheduler>(
        queue_, messenger_, observer_, [s = services_] { return s; }, timing, std::move(launcher));
  }
  std::uint64_t add(const char* db) { return queue_.append(testing::make_task(TaskKind::MigrateTables, db, db)); }
  bool idle() const { return scheduler_->state() == SchedulerState::Idle; }
  Strings states() const {
    Strings out;
    for (const auto& s : queue_.snapshot()) out.push_back(s.target_database + ":" + s.state_text);
    return out;
  }
  bool running(const char* db) const {
    for (const auto& s : queue_.snapshot())
      if (s.target_database == db && s.running) return true;
    return false;
  }

  TaskQueue queue_;
  testing::CollectingSink sink_;
  Messenger messenger_{&sink_, "", testing::fixed_time};
  testing::RecordingObserver observer_;
  std::shared_ptr<testing::FakeServices> services_ = std::make_shared<testing::FakeServices>();
  testing::Gate gate_;
  std::unique_ptr<Scheduler> scheduler_;  // last: it ends before what it uses
};

TEST_F(SchedulerTest, RunsTheWaitingTaskThenReturnsToIdle) {
  add("a");
  std::string state_while_running;
  services_->on_call = [&](const std::string& name, std::string_view) {
    if (name == "tables_run") state_while_running = queue_.snapshot()[0].state_text;
  };
  make();
  EXPECT_TRUE(scheduler_->start_from_command());
  ASSERT_TRUE(wait_until([&] { return idle(); }));
  EXPECT_EQ(state_while_running, "Working");
  EXPECT_EQ(states(), Strings{"a:SUCCESS"});
  EXPECT_EQ(sink_.texts(), Strings{"Operation completed SUCCESSFULLY!"});
  const Strings events = observer_.events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "refresh"), 1);
  EXPECT_EQ(without(events, "refresh"),
            (Strings{"button:pause", "tooltip:Stop tasks", "status:Some Tasks are WORKING!!!", "button:play",
                     "tooltip:Start tasks", "status:NO PROCESSING!!!"}));
  EXPECT_EQ(scheduler_->passes(), 1u);
}

TEST_F(SchedulerTest, StartWhileNotIdleOnlyAsksForARefresh) {
  add("a");
  services_->on_call = [&](const std::string& name, std::string_view) {
    if (name == "tables_run") gate_.wait();
  };
  make();
  EXPECT_TRUE(scheduler_->start_from_command());
  ASSERT_TRUE(wait_until([&] { return running("a"); }));
  EXPECT_FALSE(scheduler_->start_from_command());
  EXPECT_FALSE(scheduler_->start_from_button());
  EXPECT_TRUE(scheduler_->request_stop());
  EXPECT_FALSE(scheduler_->start_from_command());
  gate_.open();
  ASSERT_TRUE(wait_until([&] { return idle(); }));
  const Strings events = observer_.events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "refresh"), 3);
  EXPECT_EQ(std::count(events.begin(), events.end(), "button:pause"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "status:Some Tasks are WORKING!!!"), 1);
}

// The last worker asks for the stop; a task appended in the pause that follows runs on the
// same thread, whether or not a command starts the scheduler after appending it.
TEST_F(SchedulerTest, TaskAppendedDuringTheFinalPauseStillRuns) {
  for (const bool command_starts : {true, false}) {
    SCOPED_TRACE(command_starts ? "appended by a command" : "appended alone");
    queue_.clear();
    observer_.clear();
    add("a");
    make(fast(milliseconds(300)));
    scheduler_->start_from_command();
    ASSERT_TRUE(wait_until([&] { return scheduler_->passes() == 1; }));
    ASSERT_EQ(scheduler_->state(), SchedulerState::StopRequested);
    add("b");
    if (command_starts) EXPECT_FALSE(scheduler_->start_from_command());
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_EQ(states(), (Strings{"a:SUCCESS", "b:SUCCESS"}));
    const Strings events = observer_.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "status:Some Tasks are WORKING!!!"), 1);
    EXPECT_EQ(events.back(), "status:NO PROCESSING!!!");
    scheduler_.reset();
  }
}

// However close to the end of the work a command appends its task, the task runs: no moment
// leaves it waiting behind an ending thread.
TEST_F(SchedulerTest, TaskAppendedAtAnyMomentOfTheEndRuns) {
  make(fast(milliseconds(2)));
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const auto first = add("a");
    scheduler_->start_from_command();
    std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 30)));
    const auto second = add("b");
    scheduler_->start_from_command();
    ASSERT_TRUE(wait_until([&] {
      int done = 0;
      for (const auto& t : queue_.snapshot())
        if ((t.id == first || t.id == second) && t.status == TaskStatus::Succeeded) ++done;
      return done == 2;
    })) << joined(states());
  }
}

// A stop by the user ends the running task early and starts no other: they wait, and the user is
// told that Start runs them; a task appended meanwhile waits too, and is told so.
TEST_F(SchedulerTest, UsersStopLeavesTheTasksAfterTheRunningOneWaiting) {
  add("a");
  add("b");
  add("c");
  services_->on_call = [&](const std::string& name, std::string_view db) {
    if (name == "tables_run" && db == "a") gate_.wait();
  };
  services_->results["tables_run:a"] = RunResult::Stopped;
  make();
  scheduler_->start_from_command();
  ASSERT_TRUE(wait_until([&] { return services_->count_of("tables_run(a)") == 1; }));
  EXPECT_TRUE(scheduler_->request_stop());
  add("d");
  EXPECT_FALSE(scheduler_->start_from_command());
  gate_.open();
  ASSERT_TRUE(wait_until([&] { return idle(); }));
  EXPECT_EQ(states(), (Strings{"a:STOPPED", "b:Waiting", "c:Waiting", "d:Waiting"}));
  EXPECT_EQ(services_->count_of("select_target(b)") + services_->count_of("select_target(c)") +
                services_->count_of("select_target(d)"),
            0);
  EXPECT_EQ(scheduler_->passes(), 1u);
  const Strings texts = sink_.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Operation STOPPED!"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       "The task list is stopped: the new task waits until Start Tasks is pressed."),
            1);
  EXPECT_EQ(texts.back(), "Tasks stopped: Start Tasks runs the waiting ones.");
  EXPECT_EQ(observer_.events().back(), "status:Tasks stopped: Start Tasks runs the waiting ones");
  // Start runs the waiting ones, in list order.
  services_->on_call = nullptr;
  EXPECT_TRUE(scheduler_->start_from_button());
  ASSERT_TRUE(wait_until([&] { return idle() && states().back() == "d:SUCCESS"; }));
  EXPECT_EQ(states(), (Strings{"a:STOPPED", "b:SUCCESS", "c:SUCCESS", "d:SUCCESS"}));
}

TEST_F(SchedulerTest, TwoTasksStampedInTheSameSecondFinishSeparately) {
  add("a");
  add("b");
  services_->results["select_target:a"] = RunResult::Failed;
  make();
  scheduler_->start_from_command();
  ASSERT_TRUE(wait_until([&] { return idle(); }));
  EXPECT_EQ(states(), (Strings{"a:FAILURE", "b:SUCCESS"}));
  EXPECT_EQ(sink_.texts(),
            (Strings{"Select Target Database [a] Error!", "Operation FAILURE!", "Operation completed SUCCESSFULLY!"}));
}

TEST_F(SchedulerTest, FinishedTaskNeverRunsAgain) {
  add("a");
  make();
  scheduler_->start_from_command();
  ASSERT_TRUE(wait_until([&] { return idle(); }));
  add("b");
  queue_.move_up(1);  // b above the finished a
  scheduler_->start_from_command();
  ASSERT_TRUE(wait_until([&] { return idle() && queue_.snapshot()[0].state_text == "SUCCESS"; }));
  EXPECT_EQ(states(), (Strings{"b:SUCCESS", "a:SUCCESS"}));
  EXPECT_EQ(services_->count_of("select_target(a)"), 1);
  EXPECT_EQ(services_->count_of("select_target(b)"), 1);
}

TEST_F(SchedulerTest, DeletingTheRunningTaskWaitsForItsWorkerAndTheNextTaskStillRuns) {
  add("a");
  add("b");
  services_->on_call = [&](const std::string& name, std::string_view db) {
    if (name == "tables_run" && db == "a") gate_.wait();
  };
  make();
  scheduler_->start_from_command();
  ASSERT_TRUE(wait_until([&] { return running("a"); }));
  EXPECT_EQ(queue_.remove(0), TaskQueue::RemoveResult::Deferred);
  EXPECT_EQ(queue_.count(), 2u);
  gate_.open();
  ASSERT_TRUE(wait_until([&] { return idle(); }));
  // a went when its worker ended; b moved into its place and was still reached in that pass.
  EXPECT_EQ(states(), Strings{"b:SUCCESS"});
  EXPECT_EQ(scheduler_->passes(), 1u);
}

TEST_F(SchedulerTest, ClearingWhileATaskRunsKeepsItUntilItsWorkerEnds) {
  add("a");
  add("b");
  add("c");
  services_->on_call = [&](const std::string& name, std::string_view db) {
    if (name == "tables_run" && db == "a") gate_.wait();
  };
  make();
  scheduler_->start_from_command();
  ASSERT_TRUE(wait_until([&] { return running("a"); }));
  EXPECT_EQ(queue_.clear(), 1u);
  EXPECT_EQ(states(), Strings{"a:Working"});
  gate_.open();
  ASSERT_TRUE(wait_until([&] { return idle(); }));
  EXPECT_EQ(queue_.count(), 0u);
  EXPECT_EQ(services_->count_of("select_target(b)") + services_->count_of("select_target(c)"), 0);
}

TEST_F(SchedulerTest, ThreadThatCannotStartLeavesTheSchedulerIdle) {
  char dir_template[] = "/tmp/tabulon-sched-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(dir_template);
  Messenger logging(&sink_, dir / "QuorvelSoft.log", testing::fixed_time);
  struct Case {
    const char* name;
    Scheduler::ThreadLauncher launcher;
    bool services;
  };
  const Case cases[] = {
      {"no thread",
       [](std::function<void()>) -> std::thread {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       },
       true},
      {"no connections", {}, false},
  };
  add("a");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.clear();
    observer_.clear();
    std::shared_ptr<WorkerServices> services = c.services ? services_ : nullptr;
    Scheduler s(
        queue_, logging, observer_, [services] { return services; }, fast(), c.launcher);
    EXPECT_FALSE(s.start_from_command());
    EXPECT_EQ(s.state(), SchedulerState::Idle);
    const auto lines = sink_.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Mar/05/2011 14:03:07:045 Main Controller Error!");
    EXPECT_FALSE(lines[0].coloured);
    EXPECT_EQ(observer_.events(), (Strings{"button:pause", "button:play", "refresh"}));
    EXPECT_EQ(states(), Strings{"a:Waiting"});
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "QuorvelSoft.log"));
  std::filesystem::remove_all(dir);
}

TEST_F(SchedulerTest, ButtonStartWithoutTasksRunsPassesUntilStopped) {
  make(fast(milliseconds(5)));
  EXPECT_FALSE(scheduler_->request_stop());  // idle: nothing to stop, and start still works
  EXPECT_EQ(scheduler_->state(), SchedulerState::Idle);
  EXPECT_TRUE(scheduler_->start_from_button());
  ASSERT_TRUE(wait_until([&] { return scheduler_->passes() >= 3; }));
  EXPECT_EQ(scheduler_->state(), SchedulerState::Processing);
  EXPECT_TRUE(scheduler_->request_stop());
  ASSERT_TRUE(wait_until([&] { return idle(); }));
  const Strings events = observer_.events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "refresh"), 0);
  EXPECT_EQ(events.back(), "status:NO PROCESSING!!!");
}

TEST_F(SchedulerTest, DestructionLetsTheRunningWorkerEndAndStartsNothingMore) {
  add("a");
  add("b");
  services_->on_call = [&](const std::string& name, std::string_view db) {
    if (name == "tables_run" && db == "a") gate_.wait();
  };
  make(fast(std::chrono::minutes(10)));
  scheduler_->start_from_command();
  ASSERT_TRUE(wait_until([&] { return running("a"); }));
  Scheduler* scheduler = scheduler_.get();
  std::thread opener([&] {
    wait_until([&] { return scheduler->state() == SchedulerState::StopRequested; });
    gate_.open();
  });
  scheduler_.reset();  // would sit out the ten-minute pause if the end did not cut it short
  opener.join();
  EXPECT_EQ(states(), (Strings{"a:SUCCESS", "b:Waiting"}));
  EXPECT_EQ(services_->count_of("select_target(b)"), 0);
}

}  // namespace
}  // namespace tabulon
