/*
 * Checks what run_worker does with a queued task: which services it calls and in what order, the
 * progress at each call, the messages, the final state and the stop request. The worker tests
 * append a task, take it with start_next, point the fake services at that task's progress and only
 * then run it, because the expected entries end in the progress value. A table covers success and
 * failure by task kind; the fixture tests cover a second waiting task, stops, refused sessions and
 * an unknown kind. The last test checks how database names are quoted in use statements.
 */
#include "task/workers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/collecting.h"
#include "task_stand_ins.h"

namespace tabulon {
namespace {

using Strings = std::vector<std::string>;

// One table row: the task to build, the results to force and what the worker should leave behind.
// In the rows, a step that prepares the databases (create, select, use) ends the task where it
// fails, while a failing run step lets the later steps go on and only changes the outcome.
struct WorkerCase {
  const char* name;
  TaskKind kind;
  const char* source_db;
  // The clone rows use one name for both sides. The migrate rows use two, so a mix-up shows: the
  // target is selected as dst, yet the run steps are still called with src.
  const char* target_db;
  // For ExportDatabase, A runs the table and the view backup, T only the first and V only the
  // second; the view backup starts at 50 even when the tables were skipped. For ExportObject, T
  // picks backup_table and V picks backup_view.
  const char* selector;
  // Becomes both the source and the target object of the task. Verify works with or without it:
  // verify_run(src,orders) for one table, verify_run(src) for the whole database.
  const char* object;
  const char* path;
  // Keys are looked up as in FakeServices, so {} lets every call succeed.
  std::map<std::string, RunResult> results;
  // The whole list is compared, so an extra, missing or reordered call fails the case. The
  // progress values are part of it: CloneDatabase starts its views at 50 and reloads at 100, the
  // migrations reload at 90 and ExportObject at 80.
  Strings calls;     // "service(arguments)@progress at the call"
  // Compared exactly, down to the space before [dst] that MigrateDatabase writes and MigrateTable
  // doesn't. A failed create or select mostly adds its own line before the closing one, but a
  // failed use statement, or a failed select in ExportDatabase, gives the closing line alone.
  Strings messages;  // without timestamps
  // Also sets the expected return value and status: SUCCESS goes with true and Succeeded, other
  // text with false and Failed.
  const char* state_text;
  // 100 once the run steps were reached, even if they failed; 0 where a preparing step ended the
  // task.
  int final_progress;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const WorkerCase& c, std::ostream* os) { *os << c.name; }

// From a run step, this and ObjectsFailed both lead to FAILURE at progress 100; the rows expect no
// difference between them in the outcome.
constexpr RunResult kFail = RunResult::Failed;
constexpr RunResult kSome = RunResult::ObjectsFailed;
// Each expected message list in the table ends in one of these two lines.
const char* const kOk = "Operation completed SUCCESSFULLY!";
const char* const kFailure = "Operation FAILURE!";

class WorkerTest : public ::testing::TestWithParam<WorkerCase> {};

// The worker is called directly, with no scheduler running, so the test does the scheduler's part
// by hand: it starts the task and sets the state.
TEST_P(WorkerTest, StepsProgressMessagesAndOutcome) {
  const WorkerCase& c = GetParam();
  TaskQueue queue;
  queue.append(testing::make_task(c.kind, c.source_db, c.target_db, c.selector, c.object, c.path));
  testing::CollectingSink sink;
  Messenger messenger(&sink, "", testing::fixed_time);
  testing::FakeServices services;
  services.results = c.results;
  testing::RecordingObserver observer;
  // Starts as Processing, so the StopRequested checked below can only come from the worker.
  SchedulerStateCell state{SchedulerState::Processing};
  WorkerContext context{messenger, queue, services, state, observer, std::chrono::milliseconds(0)};

  const auto started = queue.start_next(0, 1);
  // Ends the test here if nothing was started, since the next lines dereference the result.
  ASSERT_TRUE(started);
  // Must come before the run: the fake reads the progress through this pointer, and without it the
  // entries would lack their "@0" and match no row.
  services.progress = started->args.progress;
  const bool ok = run_worker(started->args, context);

  EXPECT_EQ(services.calls(), c.calls);
  EXPECT_EQ(sink.texts(), c.messages);
  // A finished task stays in the queue, so its final state can be read from a snapshot.
  const auto snap = queue.snapshot();
  ASSERT_EQ(snap.size(), 1u);
  EXPECT_EQ(snap[0].state_text, c.state_text);
  // Return value, status and text have to agree: a worker that returned true but left the text at
  // FAILURE would be caught by these two checks.
  EXPECT_EQ(snap[0].status, ok ? TaskStatus::Succeeded : TaskStatus::Failed);
  EXPECT_EQ(ok, std::string(c.state_text) == "SUCCESS");
  EXPECT_EQ(snap[0].progress, c.final_progress);
  // It was the only task: its worker asks the scheduler to stop and shows the play image.
  EXPECT_EQ(state.load(), SchedulerState::StopRequested);
  // The list is exact, so a refresh, tooltip or status text sent by the worker would fail here
  // too.
  EXPECT_EQ(observer.events(), Strings{"button:play"});
}

// One case per row.
// clang-format off
const WorkerCase kWorkerCases[] = {
    {"CloneDatabase", TaskKind::CloneDatabase, "shop", "shop", "", "", "", {},
     {"create_target(shop)@0", "select_target(shop)@0", "select_source(shop)@0", "tables_run(shop)@0",
      "views_run(shop)@50", "reload()@100"},
     {kOk}, "SUCCESS", 100},
    {"CloneCreateFails", TaskKind::CloneDatabase, "shop", "shop", "", "", "", {{"create_target", kFail}},
     {"create_target(shop)@0"}, {"Create Target Database[shop] Error!", kFailure}, "FAILURE", 0},
    {"CloneUseTargetFails", TaskKind::CloneDatabase, "shop", "shop", "", "", "", {{"select_target", kFail}},
     {"create_target(shop)@0", "select_target(shop)@0"},
     {"[Converters\\Thread](292)Use Target Database[shop] Error!", kFailure}, "FAILURE", 0},
    {"CloneSelectSourceFails", TaskKind::CloneDatabase, "shop", "shop", "", "", "", {{"select_source", kFail}},
     {"create_target(shop)@0", "select_target(shop)@0", "select_source(shop)@0"},
     {"[Converters\\Thread](334)Select Source Database[shop] Error!", kFailure}, "FAILURE", 0},
    {"MigrateDatabase", TaskKind::MigrateDatabase, "src", "dst", "", "", "", {},
     {"select_target(dst)@0", "select_source(src)@0", "tables_run(src)@0", "views_run(src)@50", "reload()@90"},
     {kOk}, "SUCCESS", 100},
    {"MigrateDatabaseTargetFails", TaskKind::MigrateDatabase, "src", "dst", "", "", "", {{"select_target", kFail}},
     {"select_target(dst)@0"}, {"Select Target Database [dst] Error!", kFailure}, "FAILURE", 0},
    {"MigrateDatabaseSourceFails", TaskKind::MigrateDatabase, "src", "dst", "", "", "", {{"select_source", kFail}},
     {"select_target(dst)@0", "select_source(src)@0"}, {"Select Source Database[src] Error!", kFailure}, "FAILURE",
     0},
    {"MigrateDatabaseSomeRowsFailed", TaskKind::MigrateDatabase, "src", "dst", "", "", "", {{"tables_run", kSome}},
     {"select_target(dst)@0", "select_source(src)@0", "tables_run(src)@0", "views_run(src)@50", "reload()@90"},
     {kFailure}, "FAILURE", 100},
    {"MigrateDatabaseViewsNotListed", TaskKind::MigrateDatabase, "src", "dst", "", "", "", {{"views_run", kFail}},
     {"select_target(dst)@0", "select_source(src)@0", "tables_run(src)@0", "views_run(src)@50", "reload()@90"},
     {kFailure}, "FAILURE", 100},
    {"MigrateTables", TaskKind::MigrateTables, "src", "dst", "", "", "", {},
     {"select_target(dst)@0", "select_source(src)@0", "tables_run(src)@0", "reload()@90"}, {kOk}, "SUCCESS", 100},
    {"MigrateTablesSourceFails", TaskKind::MigrateTables, "src", "dst", "", "", "", {{"select_source", kFail}},
     {"select_target(dst)@0", "select_source(src)@0"}, {"Select Source Database[src] Error!", kFailure}, "FAILURE",
     0},
    {"MigrateViews", TaskKind::MigrateViews, "src", "dst", "", "", "", {},
     {"catalog_target(dst)@0", "execute_target(use dst;)@0", "catalog_source(src)@0", "execute_source(use src;)@0",
      "views_run(src)@0", "reload()@90"},
     {kOk}, "SUCCESS", 100},
    {"MigrateViewsQuotedNames", TaskKind::MigrateViews, "we`ird", "my db]", "", "", "", {},
     {"catalog_target(my db])@0", "execute_target(use [my db]]];)@0", "catalog_source(we`ird)@0",
      "execute_source(use `we``ird`;)@0", "views_run(we`ird)@0", "reload()@90"},
     {kOk}, "SUCCESS", 100},
    {"MigrateViewsTargetUseFails", TaskKind::MigrateViews, "src", "dst", "", "", "", {{"execute_target", kFail}},
     {"catalog_target(dst)@0", "execute_target(use dst;)@0"}, {kFailure}, "FAILURE", 0},
    {"MigrateViewsSourceUseFails", TaskKind::MigrateViews, "src", "dst", "", "", "", {{"execute_source", kFail}},
     {"catalog_target(dst)@0", "execute_target(use dst;)@0", "catalog_source(src)@0", "execute_source(use src;)@0"},
     {kFailure}, "FAILURE", 0},
    {"MigrateTable", TaskKind::MigrateTable, "src", "dst", "", "orders", "", {},
     {"select_target(dst)@0", "select_source(src)@0", "table_run(src,orders)@0", "reload()@90"}, {kOk}, "SUCCESS",
     100},
    {"MigrateTableTargetFails", TaskKind::MigrateTable, "src", "dst", "", "orders", "", {{"select_target", kFail}},
     {"select_target(dst)@0"}, {"Select Target Database[dst] Error!", kFailure}, "FAILURE", 0},
    {"MigrateTableSourceFails", TaskKind::MigrateTable, "src", "dst", "", "orders", "", {{"select_source", kFail}},
     {"select_target(dst)@0", "select_source(src)@0"},
     {"[Converters\\Thread](609)Select Source Database[src] Error!", kFailure}, "FAILURE", 0},
    {"MigrateTableNotCreated", TaskKind::MigrateTable, "src", "dst", "", "orders", "", {{"table_run", kFail}},
     {"select_target(dst)@0", "select_source(src)@0", "table_run(src,orders)@0", "reload()@90"}, {kFailure},
     "FAILURE", 100},
    {"MigrateView", TaskKind::MigrateView, "src", "dst", "", "v", "", {},
     {"select_target(dst)@0", "select_source(src)@0", "view_run(src,v)@0", "reload()@90"}, {kOk}, "SUCCESS", 100},
    {"MigrateViewSourceFails", TaskKind::MigrateView, "src", "dst", "", "v", "", {{"select_source", kFail}},
     {"select_target(dst)@0", "select_source(src)@0"},
     {"[Converters\\Thread](675)Select Source Database[src] Error!", kFailure}, "FAILURE", 0},
    {"MigrateViewFails", TaskKind::MigrateView, "src", "dst", "", "v", "", {{"view_run", kFail}},
     {"select_target(dst)@0", "select_source(src)@0", "view_run(src,v)@0", "reload()@90"}, {kFailure}, "FAILURE",
     100},
    {"MigrateRoutines", TaskKind::MigrateRoutines, "src", "dst", "", "", "", {},
     {"catalog_target(dst)@0", "execute_target(use dst;)@0", "catalog_source(src)@0", "execute_source(use src;)@0",
      "routines_run(src)@0", "reload()@90"},
     {kOk}, "SUCCESS", 100},
    {"MigrateRoutinesSourceUseFails", TaskKind::MigrateRoutines, "src", "dst", "", "", "", {{"execute_source", kFail}},
     {"catalog_target(dst)@0", "execute_target(use dst;)@0", "catalog_source(src)@0", "execute_source(use src;)@0"},
     {kFailure}, "FAILURE", 0},
    {"MigrateRoutinesSomeFailed", TaskKind::MigrateRoutines, "src", "dst", "", "", "", {{"routines_run", kSome}},
     {"catalog_target(dst)@0", "execute_target(use dst;)@0", "catalog_source(src)@0", "execute_source(use src;)@0",
      "routines_run(src)@0", "reload()@90"},
     {kFailure}, "FAILURE", 100},
    {"MigrateRoutine", TaskKind::MigrateRoutine, "we`ird", "my db]", "", "f", "", {},
     {"catalog_target(my db])@0", "execute_target(use [my db]]];)@0", "catalog_source(we`ird)@0",
      "execute_source(use `we``ird`;)@0", "routine_run(we`ird,f)@0", "reload()@90"},
     {kOk}, "SUCCESS", 100},
    {"MigrateRoutineTargetUseFails", TaskKind::MigrateRoutine, "src", "dst", "", "f", "", {{"execute_target", kFail}},
     {"catalog_target(dst)@0", "execute_target(use dst;)@0"}, {kFailure}, "FAILURE", 0},
    {"MigrateRoutineFails", TaskKind::MigrateRoutine, "src", "dst", "", "f", "", {{"routine_run", kFail}},
     {"catalog_target(dst)@0", "execute_target(use dst;)@0", "catalog_source(src)@0", "execute_source(use src;)@0",
      "routine_run(src,f)@0", "reload()@90"},
     {kFailure}, "FAILURE", 100},
    {"ExportDatabaseAll", TaskKind::ExportDatabase, "", "dst", "A", "", "", {},
     {"select_target(dst)@0", "table_backup_run(dst)@0", "view_backup_run(dst)@50"}, {kOk}, "SUCCESS", 100},
    {"ExportDatabaseTables", TaskKind::ExportDatabase, "", "dst", "T", "", "", {},
     {"select_target(dst)@0", "table_backup_run(dst)@0"}, {kOk}, "SUCCESS", 100},
    {"ExportDatabaseViews", TaskKind::ExportDatabase, "", "dst", "V", "", "", {},
     {"select_target(dst)@0", "view_backup_run(dst)@50"}, {kOk}, "SUCCESS", 100},
    {"ExportDatabaseSelectFails", TaskKind::ExportDatabase, "", "dst", "A", "", "", {{"select_target", kFail}},
     {"select_target(dst)@0"}, {kFailure}, "FAILURE", 0},
    {"ExportDatabaseTablesNotListed", TaskKind::ExportDatabase, "", "dst", "A", "", "",
     {{"table_backup_run", kFail}},
     {"select_target(dst)@0", "table_backup_run(dst)@0", "view_backup_run(dst)@50"}, {kFailure}, "FAILURE", 100},
    {"ExportTable", TaskKind::ExportObject, "", "dst", "T", "orders", "", {},
     {"select_target(dst)@0", "backup_table(dst,orders)@0", "reload()@80"}, {kOk}, "SUCCESS", 100},
    {"ExportView", TaskKind::ExportObject, "", "dst", "V", "v", "", {},
     {"select_target(dst)@0", "backup_view(dst,v)@0", "reload()@80"}, {kOk}, "SUCCESS", 100},
    {"ExportTableFails", TaskKind::ExportObject, "", "dst", "T", "orders", "", {{"backup_table", kFail}},
     {"select_target(dst)@0", "backup_table(dst,orders)@0", "reload()@80"}, {kFailure}, "FAILURE", 100},
    {"ExportObjectSelectFails", TaskKind::ExportObject, "", "dst", "V", "v", "", {{"select_target", kFail}},
     {"select_target(dst)@0"}, {"Select Target Database[dst] Error!", kFailure}, "FAILURE", 0},
    {"ImportDatabase", TaskKind::ImportDatabase, "", "dst", "A", "", "/b/dst", {},
     {"select_target(dst)@0", "database_import_run(dst,/b/dst)@0", "reload()@90"},
     {"IN Thrd_ImportTDatabase:", kOk}, "SUCCESS", 100},
    {"ImportDatabaseSelectFails", TaskKind::ImportDatabase, "", "dst", "A", "", "/b/dst", {{"select_target", kFail}},
     {"select_target(dst)@0"}, {"IN Thrd_ImportTDatabase:", "Select Target Database[dst] Error!", kFailure},
     "FAILURE", 0},
    {"ImportDatabaseSomeFilesFailed", TaskKind::ImportDatabase, "", "dst", "A", "", "/b/dst",
     {{"database_import_run", kSome}},
     {"select_target(dst)@0", "database_import_run(dst,/b/dst)@0", "reload()@90"},
     {"IN Thrd_ImportTDatabase:", kFailure}, "FAILURE", 100},
    {"ImportTables", TaskKind::ImportTables, "", "dst", "T", "", "/b/dst/TABLES", {},
     {"select_target(dst)@0", "table_import_run(dst,/b/dst/TABLES)@0", "reload()@90"}, {kOk}, "SUCCESS", 100},
    {"ImportTableData", TaskKind::ImportTableData, "", "dst", "D", "orders", "/b/orders.data", {},
     {"select_target(dst)@0", "table_data_import(dst,orders,/b/orders.data)@0", "reload()@90"}, {kOk}, "SUCCESS",
     100},
    {"ImportViews", TaskKind::ImportViews, "", "dst", "V", "", "/b/dst/VIEWS", {},
     {"select_target(dst)@0", "view_import_run(dst,/b/dst/VIEWS)@0", "reload()@90"}, {kOk}, "SUCCESS", 100},
    {"ImportViewsSelectFails", TaskKind::ImportViews, "", "dst", "V", "", "/b/dst/VIEWS", {{"select_target", kFail}},
     {"select_target(dst)@0"}, {"Select Target Database[dst] Error!", kFailure}, "FAILURE", 0},
    {"VerifyDatabase", TaskKind::Verify, "src", "dst", "", "", "", {},
     {"select_target(dst)@0", "select_source(src)@0", "verify_run(src)@0"}, {kOk}, "SUCCESS", 100},
    {"VerifyTable", TaskKind::Verify, "src", "dst", "", "orders", "", {},
     {"select_target(dst)@0", "select_source(src)@0", "verify_run(src,orders)@0"}, {kOk}, "SUCCESS", 100},
    {"VerifyFindsDifferences", TaskKind::Verify, "src", "dst", "", "", "", {{"verify_run", kSome}},
     {"select_target(dst)@0", "select_source(src)@0", "verify_run(src)@0"}, {kFailure}, "FAILURE", 100},
    {"VerifySourceFails", TaskKind::Verify, "src", "dst", "", "", "", {{"select_source", kFail}},
     {"select_target(dst)@0", "select_source(src)@0"}, {"Select Source Database[src] Error!", kFailure}, "FAILURE",
     0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(EveryKind, WorkerTest, ::testing::ValuesIn(kWorkerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Holds the same parts as the table test, for cases that need a second task, a change in mid-run
// or an odd kind. context_ is built from the members above it, and members are initialised in the
// order of their declaration, so it has to stay last.
class WorkerFrameTest : public ::testing::Test {
 protected:
  // Takes the next task and points services_ at its progress. Append a task before calling this,
  // because the result is used without a check.
  WorkerArgs start() {
    auto s = queue_.start_next(0, 1);
    services_.progress = s->args.progress;
    return s->args;
  }
  TaskQueue queue_;
  testing::CollectingSink sink_;
  Messenger messenger_{&sink_, "", testing::fixed_time};
  testing::FakeServices services_;
  testing::RecordingObserver observer_;
  SchedulerStateCell state_{SchedulerState::Processing};
  WorkerContext context_{messenger_, queue_, services_, state_, observer_, std::chrono::milliseconds(0)};
};

// Only the first of the two tasks is run. The second still waits, so the worker must leave the
// state at Processing and the button alone, unlike the table's single tasks, which end in
// StopRequested and "button:play".
TEST_F(WorkerFrameTest, NoStopWhileAnotherTaskWaits) {
  queue_.append(testing::make_task(TaskKind::MigrateTables, "a", "a"));
  queue_.append(testing::make_task(TaskKind::MigrateTables, "b", "b"));
  EXPECT_TRUE(run_worker(start(), context_));
  EXPECT_EQ(state_.load(), SchedulerState::Processing);
  EXPECT_TRUE(observer_.events().empty());
}

// The stop comes while tables_run is busy, but each step still returns Done. Nothing was cut
// short, so the outcome stays SUCCESS: it follows the results of the steps, not the state of the
// scheduler.
TEST_F(WorkerFrameTest, StopDuringATaskLetsItsStepsFinishAndIsNoFailure) {
  queue_.append(testing::make_task(TaskKind::MigrateDatabase, "src", "dst"));
  // Runs after the entry for tables_run has been stored, so that entry has no stop mark.
  services_.on_call = [&](const std::string& name, std::string_view) {
    if (name == "tables_run") request_stop(state_);
  };
  EXPECT_TRUE(run_worker(start(), context_));
  // views_run is handed the scheduler state and so records the stop; the reload isn't, and its
  // entry stays plain.
  EXPECT_EQ(services_.calls(), (Strings{"select_target(dst)@0", "select_source(src)@0", "tables_run(src)@0",
                                        "views_run(src)@50 stop", "reload()@90"}));
  EXPECT_EQ(queue_.snapshot()[0].state_text, "SUCCESS");
}

// A run that a stop ended early makes the task STOPPED, unless something failed; the steps after
// it still run (they end early themselves), and a task whose sessions cannot be opened does none.
TEST_F(WorkerFrameTest, OutcomeOfStoppedFailedAndUnopenedTasks) {
  struct Case {
    const char* name;
    std::map<std::string, RunResult> results;
    bool refuse_begin;
    const char* state;
    const char* said;
    Strings calls;
  };
  // Shared by the cases whose sessions open: a Stopped or failed tables_run doesn't keep views_run
  // or the reload from being called, nor change the progress they see.
  const Strings all{"select_target(dst)@0", "select_source(src)@0", "tables_run(src)@0", "views_run(src)@50",
                    "reload()@90"};
  // FAILURE wins over STOPPED in both orders: ObjectsFailed then Stopped, and Stopped then Failed.
  // A worker that kept only the first result, or only the last, would get one of the two wrong.
  const Case cases[] = {
      {"tables stopped", {{"tables_run", RunResult::Stopped}}, false, "STOPPED", "Operation STOPPED!", all},
      {"views stopped", {{"views_run", RunResult::Stopped}}, false, "STOPPED", "Operation STOPPED!", all},
      {"stopped after a failure",
       {{"tables_run", RunResult::ObjectsFailed}, {"views_run", RunResult::Stopped}},
       false,
       "FAILURE",
       "Operation FAILURE!",
       all},
      {"failure after a stop",
       {{"tables_run", RunResult::Stopped}, {"views_run", RunResult::Failed}},
       false,
       "FAILURE",
       "Operation FAILURE!",
       all},
      {"sessions not opened", {}, true, "FAILURE", "Operation FAILURE!", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The finished task and the old messages go first, so that snapshot()[0] and texts().back()
    // below belong to this case.
    queue_.clear();
    sink_.clear();
    state_ = SchedulerState::Processing;  // the previous case's worker asked for the stop
    // A new object for each case, so its calls and its begun and ended counts start from nothing.
    // This is also why start() isn't used here: it would hook up services_ instead.
    testing::FakeServices services;
    services.results = c.results;
    services.refuse_begin = c.refuse_begin;
    // context_ was built with services_, so each case needs a context of its own; queue,
    // messenger, state and observer are still the fixture's.
    WorkerContext context{messenger_, queue_, services, state_, observer_, std::chrono::milliseconds(0)};
    queue_.append(testing::make_task(TaskKind::MigrateDatabase, "src", "dst"));
    auto s = queue_.start_next(0, 1);
    services.progress = s->args.progress;
    // A stopped task returns false just as a failed one does, so only the status and the text
    // below tell the two apart.
    EXPECT_FALSE(run_worker(s->args, context));
    EXPECT_EQ(services.calls(), c.calls);
    EXPECT_EQ(queue_.snapshot()[0].state_text, c.state);
    EXPECT_EQ(queue_.snapshot()[0].status,
              std::string(c.state) == "STOPPED" ? TaskStatus::Stopped : TaskStatus::Failed);
    EXPECT_EQ(sink_.texts().back(), c.said);
    // Holds for the refused case too: begin_task counts the attempt before it refuses, and the
    // worker must still match it with one end_task.
    EXPECT_EQ(services.begun.load(), 1);
    EXPECT_EQ(services.ended.load(), 1);
  }
}

// The task is made with a real kind and changed afterwards, so category_of is not asked about a
// value that is no kind.
TEST_F(WorkerFrameTest, ValueThatIsNoKindStillFinishesItsTask) {
  auto t = testing::make_task(TaskKind::MigrateTables, "a", "a");
  t->kind = static_cast<TaskKind>(0x999);
  queue_.append(std::move(t));
  // There is no worker function for this value, so run_worker must notice the null and still close
  // the task as FAILURE rather than call through it.
  EXPECT_EQ(worker_for(static_cast<TaskKind>(0x999)), nullptr);
  EXPECT_FALSE(run_worker(start(), context_));
  EXPECT_EQ(queue_.snapshot()[0].state_text, "FAILURE");
  // Shows that no recorded service ran; begin_task and end_task don't enter this list, so it says
  // nothing about them.
  EXPECT_TRUE(services_.calls().empty());
}

// In these rows only shop_2024 goes in bare; a space, a bracket, a semicolon or a letter outside
// ASCII brings quotes. The target side quotes with square brackets, the source side with
// backticks, and each doubles only its own closing character inside the name.
TEST(UseStatement, PlainNamesBareOthersQuotedPerSide) {
  struct Case {
    const char* name;
    const char* target;
    const char* source;
  };
  // In the third row the target doubles the ] and leaves the backtick alone, while the source
  // doubles the backtick and leaves the ]. In x;drop the semicolon stays inside the quotes, so it
  // is part of the name and doesn't end the statement.
  const Case cases[] = {
      {"shop_2024", "use shop_2024;", "use shop_2024;"},
      {"my shop", "use [my shop];", "use `my shop`;"},
      {"a]b`c", "use [a]]b`c];", "use `a]b``c`;"},
      {"x;drop", "use [x;drop];", "use `x;drop`;"},
      {"café", "use [café];", "use `café`;"},
      {"", "use [];", "use ``;"},
  };
  for (const Case& c : cases) {
    // MigrateViewsQuotedNames in the table expects the same form from a whole run: my db] becomes
    // [my db]]], where the first two closing brackets are the doubled one from the name and the
    // third ends the quoting.
    EXPECT_EQ(use_statement(DbSide::Target, c.name), c.target) << c.name;
    EXPECT_EQ(use_statement(DbSide::Source, c.name), c.source) << c.name;
  }
}

}  // namespace
}  // namespace tabulon
