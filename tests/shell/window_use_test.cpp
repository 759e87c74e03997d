// The main window in use: its size, the hint pane, the marked output line, the task list's
// failure rows and row progress, the status panes, and what F1 and Export to TXT say when
// nothing can be started.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTextEdit>
#include <QUrl>
#include <filesystem>

#include "shell/engine.h"
#include "shell/main_controller.h"
#include "shell/output_window.h"
#include "shell/qt_environment.h"
#include "shell/task_list_view.h"
#include "support/collecting.h"
#include "support/window_fixture.h"
#include "widgets/status_bar.h"
#include "widgets/tab_window.h"

namespace tabulon {
namespace {

using testing::ScriptedPrompt;
using testing::wait_until;

class WindowUseTest : public testing::WindowTest {
 protected:
  MainController& window() {
    if (!window_) window_ = std::make_unique<MainController>(window_options(true));
    return *window_;
  }
  void reopen() {
    window_.reset();
    window();
  }
  std::uint64_t append_task(const char* database) {
    auto task = std::make_unique<Task>();
    task->kind = TaskKind::MigrateDatabase;
    task->category = TaskCategory::Migration;
    task->source_database = database;
    task->target_database = database;
    return window().task_queue().append(std::move(task));
  }
  QLabel* pane(int position) {
    const QList<QLabel*> labels = window().status()->findChildren<QLabel*>();
    return position < labels.size() ? labels[position] : nullptr;
  }
};

TEST_F(WindowUseTest, StartsAtItsSmallestSizeGrowsIntoTheTreesAndOutputAndKeepsItsSize) {
  window().show();
  const QSize start = window().size();
  EXPECT_EQ(window().minimumSize(), start);
  EXPECT_GT(window().maximumWidth(), 1280);  // it can be maximized
  QWidget* source = window().tree(DbSide::Source);
  QWidget* output = window().output_tabs();
  ASSERT_TRUE(wait_until([&] { return source->height() > 0; }));
  const int tree_height = source->height(), tree_width = source->width(), output_height = output->height();

  window().resize(1280, 800);
  ASSERT_TRUE(wait_until([&] { return window().size() == QSize(1280, 800) && source->width() > tree_width; }));
  EXPECT_GT(source->height(), tree_height + 80);
  EXPECT_GT(output->height(), output_height + 40);
  EXPECT_GT(window().task_list()->list()->height(), 0);

  // Smaller than the start it does not go.
  window().resize(300, 200);
  EXPECT_EQ(window().size(), start);

  window().resize(1000, 760);
  ASSERT_TRUE(wait_until([&] { return window().size() == QSize(1000, 760); }));
  window().close();
  reopen();
  EXPECT_EQ(window().size(), QSize(1000, 760));
}

TEST_F(WindowUseTest, TheHintPaneShowsOnlyOnItsOwnTab) {
  window().show();
  window().output_tabs()->set_current_tab(MainController::kTaskListTab);
  window().set_tips_shown(true);
  ASSERT_EQ(window().output_tabs()->count(), 3);
  // Nothing red lies over the task list and its toolbar.
  EXPECT_FALSE(window().hint_pane()->isVisible());
  EXPECT_TRUE(window().task_list()->isVisible());
  window().show_hint("Please select a database in Target Database Tree!");
  EXPECT_TRUE(window().hint_pane()->isVisible());
  EXPECT_FALSE(window().task_list()->isVisible());
  window().output_tabs()->set_current_tab(MainController::kTaskListTab);
  EXPECT_FALSE(window().hint_pane()->isVisible());
  window().set_tips_shown(false);
  EXPECT_EQ(window().output_tabs()->count(), 2);
  EXPECT_FALSE(window().hint_pane()->isVisible());
}

TEST_F(WindowUseTest, OnePlainLineIsMarkedHoweverManyArriveTogether) {
  window().show();
  OutputWindow* out = window().output_window();
  const auto marked = [out] {
    std::vector<int> rows;
    for (const QModelIndex& i : out->selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  // Three at once, then a coloured line, then two more at once.
  for (const char* text : {"one", "two", "three"}) window().messenger().output_plain(text);
  testing::drain_events();
  EXPECT_EQ(marked(), std::vector<int>{2});
  window().messenger().report("E::a coloured line");
  testing::drain_events();
  EXPECT_EQ(marked(), std::vector<int>{2});
  window().messenger().output_plain("four");
  window().messenger().output_plain("five");
  testing::drain_events();
  EXPECT_EQ(marked(), std::vector<int>{5});
}

TEST_F(WindowUseTest, AFailedTaskIsRedAndAWaitingOneIsNot) {
  window().show();
  window().output_tabs()->set_current_tab(MainController::kTaskListTab);
  // Without connections every step of a migration fails.
  append_task("fails");
  window().scheduler().start_from_command();
  ASSERT_TRUE(wait_until([&] { return window().task_queue().snapshot()[0].status == TaskStatus::Failed; }));
  window().scheduler().request_stop();
  ASSERT_TRUE(wait_until([&] { return window().scheduler_state() == SchedulerState::Idle; }));
  append_task("waits");
  window().task_list()->refresh(window().task_queue().snapshot());
  TaskListView* list = window().task_list();
  int failed_row = -1;
  for (int r = 0; r < list->row_count(); ++r)
    if (list->text(r, 3) == "FAILURE") failed_row = r;
  ASSERT_GE(failed_row, 0);
  QTableWidgetItem* state = list->list()->item(failed_row, 3);
  EXPECT_EQ(state->foreground().color(), QColor(200, 30, 30));
  EXPECT_TRUE(state->font().bold());
  EXPECT_TRUE(list->progress_bar(failed_row)->styleSheet().contains("#c81e1e"));
  for (int r = 0; r < list->row_count(); ++r) {
    if (r == failed_row) continue;
    EXPECT_FALSE(list->progress_bar(r)->styleSheet().contains("#c81e1e")) << r;
    EXPECT_NE(list->list()->item(r, 3)->foreground().color(), QColor(200, 30, 30)) << r;
  }
}

// A finished task's bar is blue, a failed one's red, a stopped one's amber with STOPPED on it:
// a stop never looks like a finished task, however far its bar went.
TEST_F(WindowUseTest, EachOutcomeHasABarOfItsOwn) {
  window().show();
  TaskListView* list = window().task_list();
  std::vector<TaskSnapshot> tasks;
  for (const auto& [status, text] : std::vector<std::pair<TaskStatus, const char*>>{
           {TaskStatus::Succeeded, "SUCCESS"}, {TaskStatus::Failed, "FAILURE"}, {TaskStatus::Stopped, "STOPPED"}}) {
    TaskSnapshot t;
    t.id = tasks.size() + 1;
    t.status = status;
    t.state_text = text;
    t.progress = 100;
    tasks.push_back(t);
  }
  list->refresh(tasks);
  ASSERT_EQ(list->row_count(), 3);
  EXPECT_TRUE(list->progress_bar(0)->styleSheet().contains("rgb(27, 156, 213)"));
  EXPECT_TRUE(list->progress_bar(1)->styleSheet().contains("#c81e1e"));
  QProgressBar* stopped = list->progress_bar(2);
  EXPECT_FALSE(stopped->styleSheet().contains("rgb(27, 156, 213)"));
  EXPECT_FALSE(stopped->styleSheet().contains("#c81e1e"));
  EXPECT_TRUE(stopped->isTextVisible());
  EXPECT_EQ(stopped->format(), "STOPPED");
  EXPECT_FALSE(list->progress_bar(0)->isTextVisible());
  EXPECT_EQ(list->list()->item(2, 3)->foreground().color(), QColor(178, 106, 0));
  EXPECT_TRUE(list->list()->item(2, 3)->font().bold());
}

TEST_F(WindowUseTest, StatusPanesShowTheirTextsWhole) {
  window().show();
  window().set_status_text("Some Tasks are WORKING!!!");
  testing::drain_events();
  QLabel* one = pane(1);
  ASSERT_NE(one, nullptr);
  ASSERT_TRUE(wait_until([&] { return one->text() == "Some Tasks are WORKING!!!"; }));
  ASSERT_TRUE(wait_until([&] { return one->width() >= one->fontMetrics().horizontalAdvance(one->text()); }));
  EXPECT_EQ(window().size(), window().minimumSize());
}

TEST_F(WindowUseTest, RowsOfTheRunningTableStandInTheStatusBar) {
  struct Case {
    std::int64_t rows;
    double seconds;
    const char* text;
  } cases[] = {
      {0, 0.0, "[orders] 0 rows copied, 0 rows/s"},
      {1, 0.0, "[orders] 1 rows copied, 0 rows/s"},
      {1234567, 2.0, "[orders] 1,234,567 rows copied, 617,284 rows/s"},
      {999, 0.5, "[orders] 999 rows copied, 1,998 rows/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows_progress_text("orders", c.rows, c.seconds), c.text);

  window().show();
  window().note_rows("order items", 50);
  ASSERT_TRUE(wait_until([&] { return pane(0)->text().startsWith("[order items] 50 rows copied, "); }));
  // Nothing runs: the next tick gives the pane back to the product name.
  ASSERT_TRUE(wait_until([&] { return !pane(0)->text().startsWith("["); }, 3000));
}

TEST_F(WindowUseTest, TaskListCellsShowTheirTextsWhole) {
  window().show();
  window().output_tabs()->set_current_tab(MainController::kTaskListTab);
  TaskListView* list = window().task_list();
  // A bold FAILURE first, then a waiting task whose names are longer than their headings.
  TaskSnapshot failed;
  failed.id = 1;
  failed.status = TaskStatus::Failed;
  failed.state_text = "FAILURE";
  failed.source_dbms = "MariaDB[10.11.000019]";
  failed.source_database = "tabulon_demo";
  failed.source_object = "customers";
  failed.target_dbms = "Microsoft SQL Server[12.00.2000]";
  failed.target_database = "tabulon_demo";
  TaskSnapshot waiting = failed;
  waiting.id = 2;
  waiting.status = TaskStatus::Waiting;
  waiting.state_text = "Waiting";
  waiting.source_database = "warehouse_history_2024";
  waiting.target_object = "order_lines_archive";
  list->refresh({failed, waiting});
  QTableWidget* table = list->list();
  for (int r = 0; r < table->rowCount(); ++r)
    for (int c = 0; c < table->columnCount(); ++c) {
      if (c == 1) continue;  // the bar's column
      const QTableWidgetItem* item = table->item(r, c);
      ASSERT_NE(item, nullptr);
      // The cell draws its text 3 pixels in from each side.
      EXPECT_GE(table->columnWidth(c), QFontMetrics(item->font()).horizontalAdvance(item->text()) + 6)
          << r << "," << c << ": " << item->text().toStdString();
    }
  // A later refresh with shorter texts keeps the widths: the columns do not jump.
  const int state_width = table->columnWidth(3);
  list->refresh({});
  EXPECT_EQ(table->columnWidth(3), state_width);
}

TEST_F(WindowUseTest, RowsOnTheRunningBarStandWholeAndTheColumnGoesBackAfterwards) {
  window().show();
  window().output_tabs()->set_current_tab(MainController::kTaskListTab);
  TaskListView* list = window().task_list();
  TaskSnapshot running;
  running.id = 7;
  running.running = true;
  running.state_text = "Working";
  list->refresh({running});
  QTableWidget* table = list->list();
  const int heading_width = table->columnWidth(1);
  const QFontMetrics fm(table->font());
  // Longer, then shorter again as the next table starts: the bar never clips and never shrinks
  // while the task runs.
  int widest = 0;
  for (const char* text : {"[readings] 861,169 rows copied, 69,253 rows/s",
                           "[readings] 2,861,169 rows copied, 69,253 rows/s", "[t] 5 rows copied, 0 rows/s"}) {
    list->set_running_rows(QString::fromLatin1(text));
    testing::drain_events();
    QProgressBar* bar = list->progress_bar(0);
    ASSERT_NE(bar, nullptr);
    EXPECT_GE(bar->width(), fm.horizontalAdvance(QString::fromLatin1(text))) << text;
    EXPECT_GE(table->columnWidth(1), widest) << text;
    widest = table->columnWidth(1);
  }
  list->set_running_rows({});
  EXPECT_EQ(table->columnWidth(1), heading_width);

  // A width the user chose while rows were shown stays.
  list->set_running_rows("[readings] 1 rows copied, 0 rows/s");
  table->setColumnWidth(1, 400);
  list->set_running_rows({});
  EXPECT_EQ(table->columnWidth(1), 400);
}

TEST_F(WindowUseTest, F1AndExportToTxtSayWhereTheFileIsWhenNothingCanShowIt) {
  window().set_manual_opener([](const QUrl&) { return false; });
  EXPECT_FALSE(window().open_manual());
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0],
            "No web browser could be started to show the manual. It is the file " + window().manual_path().string());
  EXPECT_TRUE(std::filesystem::exists(window().manual_path()));

  prompt_.shown.clear();
  OutputWindow* out = window().output_window();
  out->set_export_directory(dir_);
  out->set_editor_launcher([](const QString&) { return false; });
  window().messenger().output_plain("a line");
  testing::drain_events();
  out->select_all_lines();
  EXPECT_FALSE(out->export_to_txt());
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0], "No text editor could be started (set VISUAL or EDITOR). The lines are in the file " +
                                  (dir_ / "tmp.tmp").string());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "tmp.tmp"));
}

}  // namespace
}  // namespace tabulon
