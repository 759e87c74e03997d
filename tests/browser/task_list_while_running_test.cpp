// The task list as the user drives it while a task runs: Migrate adds tasks, the task list's
// buttons stop, start, delete and move them. The scheduler runs the tasks on held services: a
// task's tables stay "running" until the test lets them end, so every step is taken while the
// task runs, as a user's click would be.
#include <gtest/gtest.h>

#include <QToolButton>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "browser_fixture.h"
#include "shell/command_ids.h"
#include "shell/output_window.h"
#include "shell/task_list_view.h"
#include "support/recording_connection.h"
#include "widgets/mini_tool.h"
#include "widgets/status_bar.h"
#include "widgets/tab_window.h"

namespace tabulon {
namespace {

using testing::RecordingConnection;

// Services whose tables of a database run until the test lets that database go (or the window
// ends); every other step goes through at once.
class HeldServices : public WorkerServices {
 public:
  void let_go(const std::string& database) {
    {
      std::lock_guard g(mutex_);
      let_go_.insert(database);
    }
    cv_.notify_all();
  }
  void let_all_go() {
    {
      std::lock_guard g(mutex_);
      all_go_ = true;
    }
    cv_.notify_all();
  }
  bool began(const std::string& database) const {
    std::lock_guard g(mutex_);
    return began_.count(database) > 0;
  }

  bool select_target_database(std::string_view) override { return true; }
  bool select_source_database(std::string_view) override { return true; }
  bool create_target_database(std::string_view) override { return true; }
  bool execute_quietly(DbSide, std::string_view) override { return true; }
  void set_tree_catalog(DbSide, std::string_view) override {}
  RunResult tables_run(std::string_view database, const SchedulerStateCell& state) override {
    std::unique_lock lock(mutex_);
    began_.insert(std::string(database));
    cv_.wait(lock, [&] { return all_go_ || let_go_.count(std::string(database)) > 0; });
    return ended(state);
  }
  RunResult views_run(std::string_view, const SchedulerStateCell& state) override { return ended(state); }
  RunResult table_run(std::string_view, std::string_view, const SchedulerStateCell& state) override {
    return ended(state);
  }
  RunResult view_run(std::string_view, std::string_view, const SchedulerStateCell& state) override {
    return ended(state);
  }
  RunResult table_backup_run(std::string_view, const SchedulerStateCell& s) override { return ended(s); }
  RunResult view_backup_run(std::string_view, const SchedulerStateCell& s) override { return ended(s); }
  RunResult backup_table(std::string_view, std::string_view, const SchedulerStateCell& s) override { return ended(s); }
  RunResult backup_view(std::string_view, std::string_view, const SchedulerStateCell& s) override { return ended(s); }
  RunResult database_import_run(std::string_view, std::string_view) override { return RunResult::Done; }
  RunResult table_import_run(std::string_view, std::string_view) override { return RunResult::Done; }
  RunResult view_import_run(std::string_view, std::string_view) override { return RunResult::Done; }
  RunResult table_data_import(std::string_view, std::string_view, std::string_view) override { return RunResult::Done; }
  void reload_target_tree() override {}

 private:
  static RunResult ended(const SchedulerStateCell& state) {
    return stop_requested(state) ? RunResult::Stopped : RunResult::Done;
  }
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::set<std::string> let_go_, began_;
  bool all_go_ = false;
};

class TaskListWhileRunning : public testing::BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    ShellOptions options;
    options.program_directory = dir_;
    options.prompt = &prompt_;
    options.post_driver_check = false;
    options.services = [this] { return services_; };
    options.timing.thread_start_pause = std::chrono::milliseconds(1);
    options.timing.worker_start_pause = std::chrono::milliseconds(1);
    options.timing.after_start_pause = std::chrono::milliseconds(1);
    options.timing.between_passes = std::chrono::milliseconds(50);
    window_ = std::make_unique<MainController>(std::move(options));
    // The window starts on the log; these tests watch the task list, which refreshes while shown.
    window_->output_tabs()->set_current_tab(MainController::kTaskListTab);
    browser_ = install_browser(*window_);
    browser_->now = [] { return std::int64_t{1300000000}; };
    browser_->set_dbms_name(DbSide::Source, "MySQL[8.0.36]");
    browser_->set_dbms_name(DbSide::Target, "Microsoft SQL Server[16.00.1000]");
    source_.catalog_listing = {true, {"a", "b", "c", "d", "e"}, {}};
    target_.catalog_listing = {true, {"master", "warehouse"}, {}};
    attach(DbSide::Source, source_, "a");
    attach(DbSide::Target, target_, "warehouse");
  }
  void TearDown() override {
    // The window's end waits for the running task.
    services_->let_all_go();
    remove_directory();
  }

  /// Migrate with the source database dropped on "warehouse", as the user confirms it.
  void migrate(const std::string& database) {
    tree(DbSide::Source).select_node(find(tree(DbSide::Source), database, NodeKind::Database));
    tree(DbSide::Target).select_node(find(tree(DbSide::Target), "warehouse", NodeKind::Database));
    prompt_.answers = {true};
    window().dispatch(command::kMigrate);
    ASSERT_EQ(prompt_.shown.back(), "Convert database [" + database + "] into Target database [warehouse]?");
  }
  void press(int button) { window().task_list()->toolbar()->button(button)->click(); }
  /// Selects the row and presses the button, as the user does.
  void press_on_row(int button, int row) {
    window().task_list()->select_row(row);
    press(button);
  }

  std::string state_of(const std::string& database) {
    for (const TaskSnapshot& t : window().task_queue().snapshot())
      if (t.source_database == database) return t.state_text;
    return "gone";
  }
  std::vector<std::string> queued() {
    std::vector<std::string> out;
    for (const TaskSnapshot& t : window().task_queue().snapshot()) out.push_back(t.source_database);
    return out;
  }
  /// The rows of the task list: "database:state".
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    TaskListView* list = window().task_list();
    for (int r = 0; r < list->row_count(); ++r)
      out.push_back(list->text(r, 5).toStdString() + ":" + list->text(r, 3).toStdString());
    return out;
  }
  std::vector<std::string> listed_after_refresh() {
    window().refresh_task_list_now();
    testing::drain_events();
    return rows();
  }
  /// Whether the output window shows a line with this text (after its time).
  bool shown_in_output(const std::string& text) {
    const OutputLogModel* model = window().output_window()->log_model();
    for (int r = 0; r < model->rowCount(); ++r) {
      const std::string line = model->data(model->index(r), Qt::DisplayRole).toString().toStdString();
      if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) return true;
    }
    return false;
  }
  QString status_text() { return window().status()->pane_text(1); }

  std::shared_ptr<HeldServices> services_ = std::make_shared<HeldServices>();
  RecordingConnection source_, target_;
};

constexpr char kStoppedNotice[] = "The task list is stopped: the new task waits until Start Tasks is pressed.";
constexpr char kStoppedStatus[] = "Tasks stopped: Start Tasks runs the waiting ones";

// After the user's stop, the running task ends STOPPED and a task added meanwhile is kept, not
// started; the output window and the status bar say so, and Start Tasks runs it.
TEST_F(TaskListWhileRunning, ATaskAddedAfterAStopWaitsIsAnnouncedAndStartRunsIt) {
  migrate("a");
  ASSERT_TRUE(testing::wait_until([&] { return services_->began("a"); }));
  prompt_.answers = {true};
  press(command::kStopTasks);
  ASSERT_EQ(prompt_.shown.back(), "Some Tasks is Processing, STOP ALL?");
  ASSERT_EQ(window().scheduler_state(), SchedulerState::StopRequested);

  migrate("b");
  EXPECT_TRUE(testing::wait_until([&] { return shown_in_output(kStoppedNotice); }));
  EXPECT_TRUE(testing::wait_until([&] { return status_text() == kStoppedStatus; })) << status_text().toStdString();

  services_->let_go("a");
  ASSERT_TRUE(testing::wait_until([&] { return window().scheduler_state() == SchedulerState::Idle; }));
  EXPECT_EQ(state_of("a"), "STOPPED");
  EXPECT_FALSE(services_->began("b")) << "nothing starts after the user's stop";
  EXPECT_EQ(listed_after_refresh(), (std::vector<std::string>{"a:STOPPED", "b:Waiting"}));
  // The end of the stopped run says it again: the list waits for Start.
  EXPECT_TRUE(testing::wait_until([&] { return status_text() == kStoppedStatus; })) << status_text().toStdString();

  services_->let_go("b");
  press(command::kStopTasks);  // idle: Start Tasks
  ASSERT_TRUE(testing::wait_until([&] { return state_of("b") == "SUCCESS"; })) << state_of("b");
  EXPECT_TRUE(services_->began("b"));
  EXPECT_EQ(state_of("a"), "STOPPED") << "a stopped task is not run again";
  ASSERT_TRUE(testing::wait_until([&] { return window().scheduler_state() == SchedulerState::Idle; }));
  EXPECT_EQ(listed_after_refresh(), (std::vector<std::string>{"a:STOPPED", "b:SUCCESS"}));
}

// The running task "a" is deleted; its removal waits for its end. Once it has ended, the rows
// still show it until the next refresh, so each row stands one below its task's place in the
// queue: the buttons must reach the task of the row chosen, not the one at its position.
TEST_F(TaskListWhileRunning, ButtonsRightAfterADeferredRemovalReachTheChosenTask) {
  struct Case {
    const char* what;
    int button;
    int row;  // a row of the list as it was before "a" ended: a, b, c, d, e
    std::vector<std::string> queue;
  };
  const Case cases[] = {
      {"Delete on d", command::kDeleteTask, 3, {"b", "c", "e"}},
      {"Item Up on d", command::kItemUp, 3, {"b", "d", "c", "e"}},
      {"Item Down on c", command::kItemDown, 2, {"b", "d", "c", "e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    migrate("a");
    ASSERT_TRUE(testing::wait_until([&] { return services_->began("a"); }));
    for (const char* more : {"b", "c", "d", "e"}) migrate(more);
    ASSERT_EQ(listed_after_refresh(),
              (std::vector<std::string>{"a:Working", "b:Waiting", "c:Waiting", "d:Waiting", "e:Waiting"}));

    press_on_row(command::kDeleteTask, 0);
    EXPECT_TRUE(
        testing::wait_until([&] { return shown_in_output("The task is running: it is removed when it ends."); }));
    // The refresh shows "a" again: it stays listed while it runs.
    ASSERT_EQ(listed_after_refresh(),
              (std::vector<std::string>{"a:Working", "b:Waiting", "c:Waiting", "d:Waiting", "e:Waiting"}));

    // "a" ends and leaves the queue; the window has not yet handled anything since.
    services_->let_go("a");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(services_->began("b") && queued().front() == "b") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(queued(), (std::vector<std::string>{"b", "c", "d", "e"}));
    ASSERT_EQ(rows().size(), 5u) << "the rows are those of before the end";

    press_on_row(c.button, c.row);
    EXPECT_EQ(queued(), c.queue);
    std::vector<std::string> listed;
    for (const std::string& r : listed_after_refresh()) listed.push_back(r.substr(0, r.find(':')));
    EXPECT_EQ(listed, c.queue) << "the rows follow the queue";

    // The next case starts from an empty list and an idle scheduler.
    services_->let_all_go();
    ASSERT_TRUE(testing::wait_until([&] { return window().scheduler_state() == SchedulerState::Idle; }));
    press(command::kClearAllTasks);
    testing::drain_events();
    ASSERT_EQ(window().task_queue().count(), 0u);
    services_ = std::make_shared<HeldServices>();
  }
}

}  // namespace
}  // namespace tabulon
