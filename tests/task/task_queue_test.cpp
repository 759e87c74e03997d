/*
 * Drives a TaskQueue through adding, starting, moving, removing and finishing tasks without
 * running real work: the test plays the worker itself, calling start_next and later finish with
 * the task_id it was handed. Positions shift as tasks move or leave, so the identity, not the
 * position, ties a finish to its start. A running task stays in the queue until finish, even when
 * it was removed or cleared in the meantime. Most checks compare a snapshot taken after the step.
 */
#include "task/task_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "task_stand_ins.h"

namespace tabulon {
namespace {

using testing::make_task;

// Flattens a snapshot into "target:state" strings in queue order, so one comparison checks order,
// presence and state together.
std::vector<std::string> databases(const TaskQueue& q) {
  std::vector<std::string> out;
  for (const auto& s : q.snapshot()) out.push_back(s.target_database + ":" + s.state_text);
  return out;
}

class TaskQueueTest : public ::testing::Test {
 protected:
  // ids_ keeps the order of adding, so ids_[2] stays with the third task added however the queue
  // is reordered later.
  void add(const char* name) { ids_.push_back(queue_.append(make_task(TaskKind::MigrateDatabase, name, name))); }
  TaskQueue queue_;
  std::vector<std::uint64_t> ids_;
};

TEST_F(TaskQueueTest, TasksStartInListOrderAndEachGetsItsOwnIdentity) {
  add("a");
  add("b");
  add("c");
  EXPECT_NE(ids_[0], ids_[1]);
  EXPECT_NE(ids_[1], ids_[2]);
  std::vector<std::string> run;
  std::size_t from = 0;
  while (auto s = queue_.start_next(from, 1000)) {
    EXPECT_EQ(s->args.stamp, 1000);
    run.push_back(s->args.target_database);
    EXPECT_EQ(queue_.snapshot()[s->position].state_text, "Working");
    queue_.finish(s->args.task_id, true);
    // Searching again from the same position is enough, because the finished task no longer counts
    // as waiting: from runs 0, 0, 1, 2, and the last search finds nothing and ends the loop.
    from = s->position;
  }
  EXPECT_EQ(run, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(databases(queue_), (std::vector<std::string>{"a:SUCCESS", "b:SUCCESS", "c:SUCCESS"}));
}

TEST_F(TaskQueueTest, StartCopiesTheFieldsAndResetsProgress) {
  auto t = make_task(TaskKind::ImportTableData, "", "db", "D", "orders", "/tmp/orders.data");
  // A leftover value, so that the 0 read after the start proves a reset and not just a fresh task.
  t->progress = 40;
  queue_.append(std::move(t));
  const auto s = queue_.start_next(0, 77);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->args.kind, TaskKind::ImportTableData);
  EXPECT_EQ(s->args.target_database, "db");
  EXPECT_EQ(s->args.target_object, "orders");
  EXPECT_EQ(s->args.selector, "D");
  EXPECT_EQ(s->args.import_path, "/tmp/orders.data");
  EXPECT_EQ(s->args.progress->load(), 0);
  const auto snap = queue_.snapshot();
  EXPECT_EQ(snap[0].stamp, 77);
  EXPECT_TRUE(snap[0].running);
  // status stays Waiting while the task runs; the separate running flag is what tells the two
  // apart, so code looking for waiting tasks has to heed both.
  EXPECT_EQ(snap[0].status, TaskStatus::Waiting);
}

TEST_F(TaskQueueTest, TasksStampedInTheSameSecondFinishApart) {
  add("a");
  add("b");
  // Start the first in the very second both were created in: the stamps are equal now.
  const auto s = queue_.start_next(0, 1299333787);
  ASSERT_TRUE(s);
  ASSERT_EQ(queue_.snapshot()[0].stamp, queue_.snapshot()[1].stamp);
  // Both tasks carry the same stamp here, so only a match by task_id can mark a and leave b alone.
  // The result is true because b still waits.
  EXPECT_TRUE(queue_.finish(s->args.task_id, false));
  EXPECT_EQ(databases(queue_), (std::vector<std::string>{"a:FAILURE", "b:Waiting"}));
  EXPECT_EQ(queue_.snapshot()[1].status, TaskStatus::Waiting);
}

TEST_F(TaskQueueTest, FinishedTaskNeverStartsAgainWhereverItMoves) {
  add("done");
  add("waiting");
  const auto s = queue_.start_next(0, 1);
  queue_.finish(s->args.task_id, true);
  queue_.move_down(0);  // finished task now last, waiting one first
  queue_.move_up(1);    // and back on top
  // The order is done, waiting again, so a search from 0 meets the finished task first and has to
  // pass over it.
  const auto next = queue_.start_next(0, 2);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->args.target_database, "waiting");
  // False means that no task waits any more: both have had their run.
  EXPECT_FALSE(queue_.finish(next->args.task_id, false));
  EXPECT_FALSE(queue_.start_next(0, 3));
}

TEST_F(TaskQueueTest, MovingAWaitingTaskAboveAFinishedOneRunsItEarlier) {
  add("a");
  add("b");
  add("c");
  queue_.move_up(2);  // a c b
  const auto s = queue_.start_next(0, 1);
  EXPECT_EQ(s->args.target_database, "a");
  queue_.finish(s->args.task_id, true);
  // The search resumes at position 0, passes the finished a and finds c at 1, ahead of b at 2.
  EXPECT_EQ(queue_.start_next(s->position, 2)->args.target_database, "c");
}

TEST_F(TaskQueueTest, MovesAtTheEndsAndOnAnEmptyQueueChangeNothing) {
  queue_.move_up(0);
  queue_.move_down(0);
  EXPECT_EQ(queue_.remove(0), TaskQueue::RemoveResult::NoSuchTask);
  EXPECT_EQ(queue_.clear(), 0u);
  add("a");
  add("b");
  queue_.move_up(0);
  queue_.move_down(1);
  // Position 5 lies beyond the two tasks and must be ignored like a move at either end.
  queue_.move_down(5);
  EXPECT_EQ(databases(queue_), (std::vector<std::string>{"a:Waiting", "b:Waiting"}));
}

TEST_F(TaskQueueTest, RunningTaskMovesWithItsProgress) {
  add("a");
  add("b");
  const auto s = queue_.start_next(0, 1);
  queue_.move_down(0);
  // The worker writes through the pointer it got at the start, so the value must reach the task at
  // its new position 1, not whatever now stands at 0.
  s->args.progress->store(90);
  const auto snap = queue_.snapshot();
  EXPECT_EQ(snap[1].target_database, "a");
  EXPECT_EQ(snap[1].progress, 90);
}

TEST_F(TaskQueueTest, DeletingTheRunningTaskIsDeferredUntilItsWorkerEnds) {
  add("a");
  add("b");
  const auto s = queue_.start_next(0, 1);
  EXPECT_EQ(queue_.remove(0), TaskQueue::RemoveResult::Deferred);
  // Asking twice changes nothing: the task is still running, so the answer is Deferred again.
  EXPECT_EQ(queue_.remove(0), TaskQueue::RemoveResult::Deferred);
  ASSERT_EQ(queue_.count(), 2u);
  EXPECT_TRUE(queue_.snapshot()[0].removal_pending);
  s->args.progress->store(50);  // the worker's reference is still valid
  EXPECT_EQ(queue_.remove(1), TaskQueue::RemoveResult::Removed);
  // finish carries out the deferred removal. It returns false because b, the only other task, was
  // removed while a ran.
  EXPECT_FALSE(queue_.finish(s->args.task_id, true));
  EXPECT_EQ(queue_.count(), 0u);
}

TEST_F(TaskQueueTest, ClearKeepsOnlyTheRunningTaskUntilItEnds) {
  add("a");
  add("b");
  add("c");
  // The order becomes b, a, c, so the running task has a waiting one on each side and clear must
  // drop both around it.
  queue_.move_down(0);
  const auto s = queue_.start_next(1, 1);  // "a", now second
  ASSERT_EQ(s->args.target_database, "a");
  // clear returns how many tasks are left, here just the running one; on an empty queue it returns
  // 0.
  EXPECT_EQ(queue_.clear(), 1u);
  EXPECT_EQ(databases(queue_), (std::vector<std::string>{"a:Working"}));
  queue_.finish(s->args.task_id, false);
  EXPECT_EQ(queue_.count(), 0u);
  add("d");
  EXPECT_EQ(databases(queue_), (std::vector<std::string>{"d:Waiting"}));
  // Once a is gone, d stands at position 0, so no hidden entry is left in front of it.
  EXPECT_EQ(queue_.next_waiting(0)->first, 0u);
}

TEST_F(TaskQueueTest, FinishTellsWhetherAnyTaskStillWaits) {
  add("a");
  add("b");
  const auto s1 = queue_.start_next(0, 1);
  EXPECT_TRUE(queue_.finish(s1->args.task_id, true));
  const auto s2 = queue_.start_next(0, 1);
  EXPECT_EQ(s2->position, 1u);
  // While b runs, it is no longer waiting.
  EXPECT_FALSE(queue_.next_waiting(0));
  EXPECT_FALSE(queue_.finish(s2->args.task_id, true));
}

// The window's rows and the queue's positions part while a deleted running task ends: the
// operations by identity still reach the task the user chose, wherever it stands now.
TEST_F(TaskQueueTest, OperationsByIdentityReachTheChosenTaskAfterADeferredRemoval) {
  add("a");
  add("b");
  add("c");
  add("d");
  const auto running = queue_.start_next(0, 1);
  ASSERT_EQ(queue_.remove_task(ids_[0]), TaskQueue::RemoveResult::Deferred);
  // The view now shows b, c, d at rows 0..2; the queue still holds a at 0.
  EXPECT_EQ(queue_.remove_task(ids_[2]), TaskQueue::RemoveResult::Removed);
  // Row 1 of the view was c, but position 1 of the queue is b; a removal by row number would have
  // taken the wrong task.
  EXPECT_EQ(databases(queue_), (std::vector<std::string>{"a:Working", "b:Waiting", "d:Waiting"}));
  EXPECT_TRUE(queue_.move_task_up(ids_[3]));
  EXPECT_EQ(databases(queue_), (std::vector<std::string>{"a:Working", "d:Waiting", "b:Waiting"}));
  queue_.finish(running->args.task_id, true);
  EXPECT_EQ(databases(queue_), (std::vector<std::string>{"d:Waiting", "b:Waiting"}));
  EXPECT_FALSE(queue_.move_task_up(ids_[3]));  // first now
  EXPECT_TRUE(queue_.move_task_down(ids_[3]));
  EXPECT_FALSE(queue_.move_task_down(ids_[3]));  // last now
  EXPECT_EQ(databases(queue_), (std::vector<std::string>{"b:Waiting", "d:Waiting"}));
  // A task that is gone is never confused with the one now at its old place.
  EXPECT_EQ(queue_.remove_task(ids_[0]), TaskQueue::RemoveResult::NoSuchTask);
  EXPECT_FALSE(queue_.move_task_up(ids_[0]));
  EXPECT_EQ(databases(queue_), (std::vector<std::string>{"b:Waiting", "d:Waiting"}));
}

TEST_F(TaskQueueTest, FinishWithEachOutcome) {
  struct Case {
    TaskStatus outcome;
    TaskStatus status;
    const char* text;
  };
  // Waiting is no way for a task to end, so the last row expects finish to turn it into a failure;
  // kept as it is, the task could be started again.
  const Case cases[] = {{TaskStatus::Succeeded, TaskStatus::Succeeded, "SUCCESS"},
                        {TaskStatus::Failed, TaskStatus::Failed, "FAILURE"},
                        {TaskStatus::Stopped, TaskStatus::Stopped, "STOPPED"},
                        {TaskStatus::Waiting, TaskStatus::Failed, "FAILURE"}};
  for (const Case& c : cases) {
    // Both tasks of the previous round have finished, so this empties the queue and the new a
    // stands at position 0 for the snapshots below.
    queue_.clear();
    add("a");
    add("b");
    const auto s = queue_.start_next(0, 1);
    EXPECT_TRUE(queue_.finish(s->args.task_id, c.outcome));
    EXPECT_EQ(queue_.snapshot()[0].status, c.status);
    EXPECT_EQ(queue_.snapshot()[0].state_text, c.text);
    // A finished task never starts again, whatever its outcome.
    const auto next = queue_.start_next(0, 2);
    EXPECT_EQ(next->args.target_database, "b");
    queue_.finish(next->args.task_id, true);
  }
}

}  // namespace
}  // namespace tabulon
