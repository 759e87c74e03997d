// The main window: menus, toolbar, status panes, closing, keys, start-up files, task list.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QKeySequence>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/engine.h"
#include "shell/main_controller.h"
#include "shell/output_window.h"
#include "shell/qt_environment.h"
#include "shell/task_list_view.h"
#include "support/collecting.h"
#include "support/window_fixture.h"
#include "widgets/command_menu.h"
#include "widgets/folder_bar.h"
#include "widgets/mini_tool.h"
#include "widgets/status_bar.h"
#include "widgets/tab_window.h"

namespace tabulon {
namespace {

using testing::ScriptedPrompt;
using testing::wait_until;

// Drives a real MainController through its menus, buttons, keys and mouse, then checks what its
// panes, tabs, rows and queue hold. The fixture owns one window per test and builds it on demand,
// so whatever start-up should find must be in place before the first call to window(). Rows come
// from the task queue: a test appends tasks, asks for a refresh, lets queued events run and only
// then reads the list. Tests that start the scheduler poll with wait_until, because its texts and
// state change while the event loop runs. Answers for a question go into prompt_ before the click
// or close that asks it.
class MainWindowTest : public testing::WindowTest {
 protected:
  // Later calls return the same window, so tabs, rows and scheduler state carry over from one step
  // of a test to the next. Even a first call made only to reach a child widget runs the whole
  // constructor.
  MainController& window() {
    if (!window_) {
      window_ = std::make_unique<MainController>(window_options(true, std::chrono::milliseconds(200)));
      // The window starts on the log; these tests watch the task list, which refreshes while shown.
      window_->output_tabs()->set_current_tab(MainController::kTaskListTab);
    }
    return *window_;
  }

  // Hands the task over to the queue and returns what the queue's append gives back. Nothing shows
  // in the list until a refresh. The source and target objects are left unset, which is why those
  // two columns are expected to be empty.
  std::uint64_t append_task(const char* source_db, const char* target_db) {
    auto task = std::make_unique<Task>();
    task->kind = TaskKind::MigrateDatabase;
    task->category = TaskCategory::Migration;
    task->source_dbms = "MySQL(8.0.36)";
    task->target_dbms = "Microsoft SQL Server(16.00)";
    task->source_database = source_db;
    task->target_database = target_db;
    return window().task_queue().append(std::move(task));
  }

  // Reads the column top to bottom as it is displayed, so comparing the result with a whole vector
  // checks the number of rows and their order as well as the texts.
  std::vector<QString> column(int col) {
    std::vector<QString> out;
    TaskListView* list = window().task_list();
    for (int r = 0; r < list->row_count(); ++r) out.push_back(list->text(r, col));
    return out;
  }

  // Clicks the real button, so the test takes the same signal path as a user. The id must exist on
  // the task list's toolbar, since the pointer is used unchecked.
  void press_task_button(int id) { window().task_list()->toolbar()->button(id)->click(); }
};

// ---- menus and toolbar ----------------------------------------------------------------------

struct MenuCase {
  // Zero-based place in the menu bar, used to look up both the title and the list of ids.
  int position;
  const char* title;
  // Text with its ampersand mnemonic, paired with the command id; the order of the pairs is the
  // order expected in the menu.
  std::vector<std::pair<const char*, int>> items;
  // Holds for the whole menu: either all of its items are disabled or all are enabled.
  bool grayed;
};

class MenuTest : public MainWindowTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuTest, HasItsItemsWithTheirIdsInOrder) {
  const MenuCase& c = GetParam();
  CommandMenuBar* menu = window().command_menu();
  // Stops the test when the count is off, as the lookups by position below count on it. The number
  // equals the number of cases listed further down, so a new menu needs both changed.
  ASSERT_EQ(menu->menu_count(), 7);
  EXPECT_EQ(menu->menu_title(c.position), QString::fromUtf8(c.title));
  QList<int> expected_ids;
  for (const auto& [text, id] : c.items) {
    expected_ids << id;
    EXPECT_EQ(menu->menu_text(id), QString::fromUtf8(text)) << id;
    // Guards the next line, which would otherwise dereference null for an id that is missing.
    ASSERT_NE(menu->find_menu_item(id), nullptr);
    EXPECT_EQ(menu->find_menu_item(id)->isEnabled(), !c.grayed) << text;
  }
  // The loop only proves that each listed item exists somewhere. Comparing the complete id list
  // also catches an extra item, a changed order or an item placed in another menu.
  EXPECT_EQ(menu->item_ids(c.position), expected_ids);
}

// Items are looked up by id alone, so ids may not repeat across menus even where texts do: "&About
// Tabulon..." is 32798 under "&Help" and 32784 under "&About". The ids do not rise with the order,
// as "&Export" (32782) stands before "&Import" (32781).
INSTANTIATE_TEST_SUITE_P(
    MainMenus, MenuTest,
    ::testing::Values(
        MenuCase{
            0, "&Connect", {{"&Config", 32777}, {"Co&nnect", 32780}, {"Driver Check", 32793}, {"E&xit", 2}}, false},
        MenuCase{1,
                 "&Operation",
                 {{"Migrate", 32778},
                  {"Delete Selected", 32779},
                  {"&Export", 32782},
                  {"&Import", 32781},
                  {"&Verify", 32795},
                  {"&Assess", 32800}},
                 false},
        MenuCase{2,
                 "D&atabases",
                 {{"New Database", 32775}, {"Change Charset", 32774}, {"Change Storage Engine(MyISAM)", 32794}},
                 true},
        MenuCase{3,
                 "&Database",
                 {{"Delete Database", 32772},
                  {"Clear all tables", 32773},
                  {"Clear all Data", 32790},
                  {"Verify Database", 32796}},
                 true},
        MenuCase{4,
                 "&Table",
                 {{"Migration Condition", 32776},
                  {"Drop Table", 32787},
                  {"Drop View", 32788},
                  {"Rename Table", 32789},
                  {"Verify Table", 32797}},
                 true},
        MenuCase{5, "&Help", {{"&Manual", 32783}, {"&About Tabulon...", 32798}}, false},
        MenuCase{6, "&About", {{"&About Tabulon...", 32784}, {"Quorvel website", 32785}}, false}));

TEST_F(MainWindowTest, CtrlQQuitsAndTheMenusShowTheirKeys) {
  MainController& w = window();
  CommandMenuBar* menu = w.command_menu();
  EXPECT_EQ(menu->find_menu_item(2)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(menu->find_menu_item(32783)->shortcut(), QKeySequence(Qt::Key_F1));
  // Qt can hide shortcuts in menus depending on platform and style, so having a shortcut does not
  // yet mean that the menu displays it.
  EXPECT_TRUE(menu->find_menu_item(2)->isShortcutVisibleInContextMenu());
  w.show();
  w.activateWindow();
  // Qt delivers a window's shortcuts only while that window is active, so sending the key earlier
  // could do nothing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
  // Polls instead of checking at once, so the close may also finish in a later turn of the event
  // loop.
  EXPECT_TRUE(wait_until([&] { return !w.isVisible(); }));
}

TEST_F(MainWindowTest, ToolbarButtonsHaveTheirCaptionsToolTipsAndOrder) {
  struct Button {
    int id;
    const char* caption;
    const char* tip;
  };
  const Button buttons[] = {
      {1026, " Configure ", "Database Connections Config"},
      {1028, " Connect ", "Connect the DataSources"},
      {1038, " Migrate ", "Convert from source into target"},
      {1030, " Delete ", "Delete the selected object"},
      {1034, " Export ", "Export the selected object"},
      {1036, " Import ", "Import the selected object"},
      {1032, " About ", ""},
  };
  MiniToolBar* bar = window().main_toolbar();
  // Starts below zero so that a first button standing at x = 0 still counts as further right.
  int previous_x = -1;
  // Button positions mean something only once the toolbar has been laid out, which showing the
  // window brings about.
  window().show();
  for (const Button& b : buttons) {
    QToolButton* button = bar->button(b.id);
    ASSERT_NE(button, nullptr) << b.id;
    EXPECT_EQ(button->text(), b.caption);
    EXPECT_EQ(button->toolTip(), b.tip);
    EXPECT_FALSE(button->icon().isNull()) << b.caption;
    EXPECT_EQ(bar->iconSize(), QSize(24, 24));
    // The table is in order of appearance, not of id: 1038 comes third, before 1030. Each x must
    // exceed the one before, so swapping two buttons fails here.
    EXPECT_GT(button->x(), previous_x) << b.caption;
    previous_x = button->x();
  }
}

TEST_F(MainWindowTest, ToolbarButtonsAndMenuItemsReachTheSameCommand) {
  std::vector<int> reached;
  window().set_command_handler(32777, [&] { reached.push_back(32777); });
  // What is pushed names the handler that ran, not the id it was registered under. Menu item 32778
  // must therefore find a handler stored under the button's id 1038.
  window().set_command_handler(1038, [&] { reached.push_back(32778); });  // registered by the button's id
  window().main_toolbar()->button(1026)->click();
  window().command_menu()->find_menu_item(32777)->trigger();
  window().command_menu()->find_menu_item(32778)->trigger();
  // The first entry comes from button 1026, the second from menu item 32777, the third from menu
  // item 32778. A command that ran twice would add a fourth.
  EXPECT_EQ(reached, (std::vector<int>{32777, 32777, 32778}));
}

TEST_F(MainWindowTest, CommandsOfLaterVersionsSayNotYetAvailableAndNothingElse) {
  // No handler is set for this button here, so the click takes the window's default path.
  window().main_toolbar()->button(1028)->click();  // " Connect "
  testing::drain_events();
  const std::vector<OutputLine> lines = window().output_log().snapshot();
  // Exactly one line may appear, and the assertion also protects the lines[0] accesses that
  // follow.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find("Connect: not yet available"), std::string::npos) << lines[0].text;
  EXPECT_FALSE(lines[0].coloured);
  EXPECT_EQ(lines[0].text.find("SUCCESS"), std::string::npos);
  // The notice goes to the log alone; no message box may interrupt the user.
  EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(MainWindowTest, MenuItemTextIsReadAndReplacedByItsId) {
  CommandMenuBar* menu = window().command_menu();
  EXPECT_TRUE(menu->set_menu_text(32774, "Change Charset(utf8mb4)"));
  EXPECT_EQ(menu->menu_text(32774), "Change Charset(utf8mb4)");
  // An unknown id is reported by false and, when read, by an empty text; neither call may fail
  // harder than that.
  EXPECT_FALSE(menu->set_menu_text(99999, "x"));
  EXPECT_EQ(menu->menu_text(99999), "");
}

// ---- layout and start-up --------------------------------------------------------------------

TEST_F(MainWindowTest, StartsWithItsTitleFoldersTabsAndHint) {
  MainController& w = window();
  EXPECT_EQ(w.windowTitle(), "Tabulon 0.1");
  EXPECT_EQ(w.folder(DbSide::Source)->current_folder_title(), "MySQL");
  EXPECT_EQ(w.folder(DbSide::Target)->current_folder_title(), "MSSQL");
  ASSERT_EQ(w.output_tabs()->count(), 2);
  EXPECT_EQ(w.output_tabs()->tabText(0), "Log");
  EXPECT_EQ(w.output_tabs()->tabText(1), "Task List");
  // A window as it starts shows the log, where the reasons go (the fixture then shows the list).
  EXPECT_EQ(MainController(window_options(true)).output_tabs()->current_tab(), MainController::kLogTab);
  EXPECT_EQ(w.hint_pane()->toPlainText(),
            "F1 to Help:\nBefore you fill out connection properties, Please confirm that your ODBC/OLEDB config is "
            "true !");
  EXPECT_EQ(w.tree(DbSide::Source)->toolTip(), "Tree Tool Tip");
}

TEST_F(MainWindowTest, ConditionFileIsCreatedInTheProgramDirectoryWhereverTheProgramStarts) {
  const std::filesystem::path elsewhere = dir_ / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  // Must come before the window is built: a file created by relative path in the constructor would
  // then land in this directory and be noticed below.
  std::filesystem::current_path(elsewhere);
  // Called for its side effect, since building the window is what creates the file.
  window();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "Condition.cfg"));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "Condition.cfg"), 0u);
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "Condition.cfg"));
}

TEST_F(MainWindowTest, ExistingConditionFileIsKept) {
  { std::ofstream(dir_ / "Condition.cfg") << "[shop]\norders=id > 10\n"; }
  // The block above has already closed its stream, so the text is on disk before the constructor
  // looks at the file.
  window();
  std::ifstream in(dir_ / "Condition.cfg");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "[shop]\norders=id > 10\n");
}

TEST_F(MainWindowTest, EveryPictureTheManualShowsLiesBesideIt) {
  // A manual already there (an older copy) still gets the pictures it may show.
  { std::ofstream(dir_ / "manual.html") << "old"; }
  // Returns the path of the manual on disk. Since "old" mentions no picture, whatever gets placed
  // cannot have been derived from that file's text.
  const std::filesystem::path manual = window().ensure_manual();
  ASSERT_EQ(manual, dir_ / "manual.html");
  // The list of pictures is read from the manual built into the program as a Qt resource, because
  // the copy on disk is the old one.
  QFile own(":/manual/manual.html");
  ASSERT_TRUE(own.open(QIODevice::ReadOnly));
  const std::string text = own.readAll().toStdString();
  int pictures = 0;
  // Walks through each src attribute. With src="a.png" found at 10, start is 15, the closing quote
  // is at 20, and substr(15, 5) gives a.png. Searching on from at + 1 keeps the loop from finding
  // the same place again.
  for (std::size_t at = text.find("src=\""); at != std::string::npos; at = text.find("src=\"", at + 1)) {
    const std::size_t start = at + 5;
    const std::string source = text.substr(start, text.find('"', start) - start);
    ++pictures;
    // This overload of file_size throws when the file is missing, which fails the test too. The
    // lower bound rules out empty or token files.
    EXPECT_GT(std::filesystem::file_size(dir_ / source), 1000u) << source;
  }
  // Without this the test would pass when the search finds no picture at all.
  EXPECT_GE(pictures, 3);
  // A picture the user replaced is kept.
  { std::ofstream(dir_ / "screenshots" / "task-failure.png", std::ios::trunc) << "mine"; }
  window().ensure_manual();
  // Four bytes is the length of "mine", so a picture written again from the program's copy would
  // show by its size.
  EXPECT_EQ(std::filesystem::file_size(dir_ / "screenshots" / "task-failure.png"), 4u);
}

TEST_F(MainWindowTest, ManualIsPlacedBesideTheProgramFromItsOwnCopy) {
  const std::filesystem::path manual = window().ensure_manual();
  ASSERT_EQ(manual, dir_ / "manual.html");
  std::ifstream in(manual);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The directory held no manual before, so this title can only have come from the copy the
  // program carries.
  EXPECT_NE(content.find("<title>Tabulon manual</title>"), std::string::npos);
  // A manual already there (an installed or edited one) is the one opened.
  { std::ofstream(manual, std::ios::trunc) << "mine"; }
  // The second call must return the same path and leave the contents alone; the text is read again
  // below to prove it.
  EXPECT_EQ(window().ensure_manual(), manual);
  std::ifstream again(manual);
  std::string kept((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "mine");
}

TEST_F(MainWindowTest, TipsTabComesAndGoesAndTakesTheHint) {
  MainController& w = window();
  w.set_tips_shown(true);
  ASSERT_EQ(w.output_tabs()->count(), 3);
  EXPECT_EQ(w.output_tabs()->tabText(2), "Tips");
  // Showing a hint also brings its tab, the third, to the front, and puts the hint beneath the
  // fixed first line "F1 to Help:".
  w.show_hint("Please select a database in Target Database Tree!");
  EXPECT_EQ(w.output_tabs()->current_tab(), 2);
  EXPECT_EQ(w.hint_pane()->toPlainText(), "F1 to Help:\nPlease select a database in Target Database Tree!");
  w.set_tips_shown(false);
  EXPECT_EQ(w.output_tabs()->count(), 2);
  EXPECT_FALSE(w.hint_pane()->isVisible());
}

TEST_F(MainWindowTest, EnterAndEscapeLeaveTheWindowOpen) {
  MainController& w = window();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // Each widget takes the keys on its own, so a dialog-like close on Return or Escape could come
  // from any of them. A braced list in a range-for needs elements of one type, hence the casts.
  for (QWidget* target : {static_cast<QWidget*>(&w), w.tree(DbSide::Target), w.tree(DbSide::Source),
                          static_cast<QWidget*>(w.output_window())}) {
    QTest::keyClick(target, Qt::Key_Return);
    // Return sets the flag and Escape clears it. Pressing Return first in each round makes sure
    // that Escape has something to change.
    EXPECT_TRUE(w.rename_confirmed());
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_FALSE(w.rename_confirmed());
    // Key_Enter is the one on the keypad, which Qt reports apart from Key_Return.
    QTest::keyClick(target, Qt::Key_Enter);
    // Lets a close that was merely queued take effect before visibility is checked.
    testing::drain_events();
    EXPECT_TRUE(w.isVisible()) << target->objectName().toStdString();
  }
}

TEST_F(MainWindowTest, PressingTheBareBackgroundDragsTheWindow) {
  MainController& w = window();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QWidget* background = w.centralWidget();
  const QPoint bare(1, 1);  // in the layout's margin, on no control
  // Confirms the premise: were a control ever placed at this point, the press would go to it and
  // the rest of the test would prove nothing.
  ASSERT_EQ(background->childAt(bare), nullptr);
  const QPoint before = w.pos();
  QTest::mousePress(background, Qt::LeftButton, {}, bare);
  QTest::mouseMove(background, bare + QPoint(40, 25));
  QTest::mouseRelease(background, Qt::LeftButton, {}, bare + QPoint(40, 25));
  // The pointer goes from (1, 1) to (41, 26) in the background's coordinates, so the window must
  // move by that same difference, (40, 25).
  EXPECT_EQ(w.pos(), before + QPoint(40, 25));

  // On a control the press is the control's.
  const QPoint at = w.pos();
  QWidget* tree = w.tree(DbSide::Source);
  // Repeats the distance of the first drag, from (5, 5) to (45, 30), so the only difference is
  // that the press lands on a control.
  QTest::mousePress(tree, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(tree, QPoint(45, 30));
  QTest::mouseRelease(tree, Qt::LeftButton, {}, QPoint(45, 30));
  EXPECT_EQ(w.pos(), at);
}

// ---- status panes, the stop button and closing ----------------------------------------------

TEST_F(MainWindowTest, StatusPanesFollowTheSchedulerThroughItsStates) {
  MainController& w = window();
  StatusBar* status = w.status();
  ASSERT_EQ(status->pane_count(), 3);
  EXPECT_EQ(status->pane_text(0), "Tabulon 0.1");
  EXPECT_EQ(status->pane_text(1), "Main Controller:IDLE");
  // Checks only the shape of the time, two digits three times, because the clock moves on while
  // the test runs.
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(status->pane_text(2)).hasMatch())
      << status->pane_text(2).toStdString();
  MiniToolBar* bar = w.task_list()->toolbar();
  EXPECT_EQ(bar->button_image(5560), 5);  // play

  press_task_button(5560);                // idle: starts
  EXPECT_EQ(bar->button_image(5560), 0);  // pause
  // The button's picture changes within the click, but the text is waited for, as it may need
  // turns of the event loop to arrive.
  ASSERT_TRUE(wait_until([&] { return status->pane_text(1) == "Some Tasks are WORKING!!!"; }));
  EXPECT_EQ(bar->button(5560)->toolTip(), "Stop tasks");
  EXPECT_EQ(w.scheduler_state(), SchedulerState::Processing);

  // Has to be set before the click, which consults the prompt while it is being handled.
  prompt_.answers = {true};
  press_task_button(5560);  // processing: asks, then requests the stop
  EXPECT_EQ(prompt_.shown.back(), "Some Tasks is Processing, STOP ALL?");
  // The play picture returns as soon as the stop is requested, without waiting for the scheduler
  // to become idle.
  EXPECT_EQ(bar->button_image(5560), 5);
  // The scheduler may already have finished stopping by now, so the second question is checked
  // only if the intermediate state is still seen.
  if (w.scheduler_state() == SchedulerState::StopRequested) {
    EXPECT_EQ(status->pane_text(1), "Some Tasks are WORKING!!!");  // unchanged while stopping
    press_task_button(5560);
    EXPECT_EQ(prompt_.shown.back(), "Some Tasks is Stopping, Please Wait!!!");
  }
  ASSERT_TRUE(wait_until([&] { return status->pane_text(1) == "NO PROCESSING!!!"; }));
  EXPECT_EQ(bar->button(5560)->toolTip(), "Start tasks");
  // Waited for separately from the text, so the test does not depend on which of the two changes
  // first.
  EXPECT_TRUE(wait_until([&] { return w.scheduler_state() == SchedulerState::Idle; }));
}

TEST_F(MainWindowTest, StopTasksCancelledKeepsTheSchedulerRunning) {
  MainController& w = window();
  press_task_button(5560);
  ASSERT_EQ(w.scheduler_state(), SchedulerState::Processing);
  prompt_.answers = {false};
  press_task_button(5560);
  // A refused question must leave no trace: no stop is requested, and the button keeps its pause
  // picture.
  EXPECT_EQ(w.scheduler_state(), SchedulerState::Processing);
  EXPECT_EQ(w.task_list()->toolbar()->button_image(5560), 0);
}

TEST_F(MainWindowTest, ClosingWhileTasksRunAsksAndCancelKeepsThemRunning) {
  MainController& w = window();
  w.show();
  press_task_button(5560);
  ASSERT_EQ(w.scheduler_state(), SchedulerState::Processing);

  prompt_.answers = {false};
  // QWidget::close returns false when the close event is ignored, which is how the refusal reaches
  // the caller.
  EXPECT_FALSE(w.close());
  EXPECT_EQ(prompt_.shown.back(), "Some Tasks is Processing, STOP ALL and EXIT?");
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.scheduler_state(), SchedulerState::Processing);

  prompt_.answers = {true};
  EXPECT_TRUE(w.close());
  // Only asks that processing has ended, since the scheduler may be stopping or already idle when
  // close returns.
  EXPECT_NE(w.scheduler_state(), SchedulerState::Processing);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(MainWindowTest, ClosingWhileIdleAsksNothing) {
  MainController& w = window();
  w.show();
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(MainWindowTest, ObserverCallsFromTheSchedulerThreadArriveInOrder) {
  MainController& w = window();
  std::thread t([&] {
    for (int i = 0; i < 200; ++i) w.set_status_text("step " + std::to_string(i));
    // Sent last as an end mark: once it is seen, every status text sent before it must have been
    // applied, provided order is kept.
    w.set_stop_button_tooltip("Start tasks");
  });
  // Joins before any event is processed here. The calls must therefore queue their work and
  // return; one that waited for the window thread would hang the test.
  t.join();
  std::vector<QString> seen;
  ASSERT_TRUE(wait_until([&] {
    const QString now = w.status()->pane_text(1);
    if (seen.empty() || seen.back() != now) seen.push_back(now);
    return w.task_list()->toolbar()->button(5560)->toolTip() == "Start tasks";
  }));
  // The loop counts from 0 to 199, so this is the last text sent; a different one would mean that
  // a late call was lost or overtaken.
  EXPECT_EQ(w.status()->pane_text(1), "step 199");
}

// ---- the task list --------------------------------------------------------------------------

TEST_F(MainWindowTest, TaskAppendedWhileTheTaskListIsShownIsListedAtOnceWithItsBarAtFive) {
  MainController& w = window();
  // Rows are rebuilt only while this tab is current, so the test selects it itself instead of
  // leaning on the fixture.
  w.output_tabs()->set_current_tab(MainController::kTaskListTab);
  ASSERT_EQ(w.output_tabs()->current_tab(), 1);
  append_task("shop", "shop_copy");
  w.refresh_task_list_now();
  testing::drain_events();
  TaskListView* list = w.task_list();
  ASSERT_EQ(list->row_count(), 1);
  // One entry per column. The second is a single space because the progress bar lies over that
  // cell, and the two empty ones are the objects that append_task leaves unset.
  const QStringList expected = {
      "01", " ", "MIGRATION", "Waiting", "MySQL(8.0.36)", "shop", "", "Microsoft SQL Server(16.00)", "shop_copy", ""};
  for (int c = 0; c < expected.size(); ++c) EXPECT_EQ(list->text(0, c), expected[c]) << c;
  QProgressBar* bar = list->progress_bar(0);
  ASSERT_NE(bar, nullptr);
  // A task that has not begun already shows a short piece of bar instead of an empty one.
  EXPECT_EQ(bar->value(), 5);
  // Being a child of the viewport, the bar is clipped to the area of the cells and cannot cover
  // the headings.
  EXPECT_EQ(bar->parentWidget(), list->list()->viewport());
}

TEST_F(MainWindowTest, TaskListHasItsColumnsInOrder) {
  QTableWidget* table = window().task_list()->list();
  const QStringList headings = {"NO.",       "Progress",    "Type",         "State",     "Source DBMS",
                                "Source DB", "Source T(V)", "Targert DBMS", "Target DB", "Target T(V)"};
  ASSERT_EQ(table->columnCount(), headings.size());
  for (int c = 0; c < headings.size(); ++c) EXPECT_EQ(table->horizontalHeaderItem(c)->text(), headings[c]);
  // Pairs of column index and width in pixels, for the columns whose width does not depend on the
  // font.
  const int fixed[][2] = {{0, 32}, {3, 60}, {4, 200}, {7, 200}};
  for (const auto& [c, width] : fixed) EXPECT_EQ(table->columnWidth(c), width) << c;
  const QFontMetrics fm(table->font());
  // "MIGRATION" is shown whole, not "MIGRA...".
  EXPECT_EQ(table->columnWidth(2), std::max(62, fm.horizontalAdvance("MIGRATION") + 16));
  EXPECT_EQ(table->columnWidth(1), fm.horizontalAdvance("Progress") + 15);
  EXPECT_EQ(table->columnWidth(9), fm.horizontalAdvance("Target T(V)") + 15);
}

TEST_F(MainWindowTest, TaskListButtonsHaveTheirImagesAndToolTips) {
  MiniToolBar* bar = window().task_list()->toolbar();
  // Each entry is id, tool tip and image index. The buttons carry no caption, so the tool tip is
  // the only wording the user gets.
  const std::tuple<int, const char*, int> buttons[] = {{5561, "Clear All Tasks", 4},
                                                       {5550, "Delete", 3},
                                                       {5580, "Item Down", 2},
                                                       {5579, "Item Up", 1},
                                                       {5560, "Stop Tasks", 5}};
  for (const auto& [id, tip, image] : buttons) {
    ASSERT_NE(bar->button(id), nullptr) << id;
    EXPECT_EQ(bar->button(id)->toolTip(), tip);
    EXPECT_EQ(bar->button(id)->text(), "");
    EXPECT_EQ(bar->button_image(id), image) << tip;
  }
}

TEST_F(MainWindowTest, RowsAreNotRebuiltWhileTheLogTabIsShown) {
  MainController& w = window();
  w.output_tabs()->set_current_tab(0);
  append_task("shop", "shop");
  w.refresh_task_list_now();
  testing::drain_events();
  EXPECT_EQ(w.task_list()->row_count(), 0);
  // The pending refresh is not used up by an attempt made on the wrong tab, so the list catches up
  // once it is shown.
  EXPECT_EQ(w.refresh_counter(), 5);  // kept for the first tick on the "Task List" tab
  w.output_tabs()->set_current_tab(1);
  w.refresh_task_list_now();
  testing::drain_events();
  EXPECT_EQ(w.task_list()->row_count(), 1);
}

TEST_F(MainWindowTest, ItemUpOnTheFirstRowOrWithoutSelectionChangesNothing) {
  MainController& w = window();
  append_task("a", "a");
  append_task("b", "b");
  w.refresh_task_list_now();
  testing::drain_events();
  // -1 clears the selection and 0 is the top row. Both rounds share one window, which works
  // because neither may change anything.
  for (int selected : {-1, 0}) {
    w.task_list()->select_row(selected);
    press_task_button(5579);
    EXPECT_EQ(column(5), (std::vector<QString>{"a", "b"})) << selected;
    // The queue is compared as well as the rows, since moving only one of them would make later
    // commands act on the wrong task.
    const std::vector<TaskSnapshot> tasks = w.task_queue().snapshot();
    EXPECT_EQ(tasks[0].source_database, "a");
    EXPECT_EQ(tasks[1].source_database, "b");
  }
}

TEST_F(MainWindowTest, ItemUpAndDownMoveTheRowAndTheTaskTogether) {
  MainController& w = window();
  append_task("a", "a");
  append_task("b", "b");
  append_task("c", "c");
  w.refresh_task_list_now();
  testing::drain_events();
  // Remembered before the move, to show later that the same widget travels with its row instead of
  // being replaced.
  QProgressBar* bar_of_c = w.task_list()->progress_bar(2);
  w.task_list()->select_row(2);
  press_task_button(5579);  // c up
  // Read straight after the click without draining events, so the move must be complete when the
  // click returns.
  EXPECT_EQ(column(5), (std::vector<QString>{"a", "c", "b"}));
  EXPECT_EQ(w.task_list()->progress_bar(1), bar_of_c);
  w.task_list()->select_row(0);
  press_task_button(5580);  // a down
  EXPECT_EQ(column(5), (std::vector<QString>{"c", "a", "b"}));
  std::vector<std::string> queued;
  for (const TaskSnapshot& t : w.task_queue().snapshot()) queued.push_back(t.source_database);
  // The order went from a, b, c to a, c, b and then to c, a, b; the queue must have followed both
  // moves.
  EXPECT_EQ(queued, (std::vector<std::string>{"c", "a", "b"}));
  w.task_list()->select_row(2);
  press_task_button(5580);  // last row down: nothing
  EXPECT_EQ(column(5), (std::vector<QString>{"c", "a", "b"}));
}

TEST_F(MainWindowTest, DeleteRemovesTheTaskAndTheRowsAreRenumbered) {
  MainController& w = window();
  append_task("a", "a");
  append_task("b", "b");
  append_task("c", "c");
  w.refresh_task_list_now();
  testing::drain_events();
  w.task_list()->select_row(0);
  press_task_button(5550);
  testing::drain_events();
  // Numbers follow the position in the list and not the task, so b, which was 02, becomes 01.
  EXPECT_EQ(column(0), (std::vector<QString>{"01", "02"}));
  EXPECT_EQ(column(5), (std::vector<QString>{"b", "c"}));
  EXPECT_EQ(w.task_queue().count(), 2u);
  w.task_list()->select_row(-1);
  press_task_button(5550);  // nothing selected: nothing removed
  EXPECT_EQ(w.task_queue().count(), 2u);
}

TEST_F(MainWindowTest, ClearAllTasksEmptiesTheListAndTheQueue) {
  MainController& w = window();
  append_task("a", "a");
  append_task("b", "b");
  w.refresh_task_list_now();
  testing::drain_events();
  // No events are drained afterwards: rows, queue and bars must all be gone by the time the click
  // returns.
  press_task_button(5561);
  EXPECT_EQ(w.task_list()->row_count(), 0);
  EXPECT_EQ(w.task_queue().count(), 0u);
  // Asking for the bar of a row that no longer exists gives null, not a pointer to a deleted
  // widget.
  EXPECT_EQ(w.task_list()->progress_bar(0), nullptr);
}

TEST_F(MainWindowTest, ProgressBarsFollowTheListWhenItScrolls) {
  MainController& w = window();
  w.show();
  // There must be more rows than fit, because a scroll bar limits setValue to its range and would
  // otherwise not move.
  for (int i = 0; i < 30; ++i) append_task("db", "db");
  w.refresh_task_list_now();
  testing::drain_events();
  QTableWidget* table = w.task_list()->list();
  QProgressBar* bar = w.task_list()->progress_bar(10);
  ASSERT_NE(bar, nullptr);
  const int before = bar->y();
  table->verticalScrollBar()->setValue(table->verticalScrollBar()->value() + 5);
  EXPECT_LT(bar->y(), before);
  // Moving is not enough: the bar's centre must still match that of its own cell, row 10 in the
  // progress column.
  EXPECT_EQ(bar->geometry().center().y(), w.task_list()->cell_rect(10, 1).center().y());
}

}  // namespace
}  // namespace tabulon
