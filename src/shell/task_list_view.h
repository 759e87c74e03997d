#pragma once
// The "Task List" tab: one row per task with its progress bar, rebuilt from the queue.

#include <QMap>
#include <QPointer>
#include <cstdint>
#include <vector>

#include "shell/engine.h"
#include "widgets/list_edit.h"

class QProgressBar;

namespace tabulon {

/// The list-edit control "TasksViewer" with its five buttons. Window thread only.
class TaskListView : public ListEdit {
  Q_OBJECT
 public:
  /// Image indexes of the mini toolbar's strip.
  enum Image { kPause = 0, kArrowUp = 1, kArrowDown = 2, kMinus = 3, kCircling = 4, kPlay = 5 };

  explicit TaskListView(QWidget* parent = nullptr);

  /// Rebuilds the rows from the tasks (taken from the queue under its lock), keeping the
  /// selected row and the scroll position.
  void refresh(const std::vector<TaskSnapshot>& tasks);

  /// Row commands that keep the progress bars with their rows; results as ListEdit's.
  int item_up();
  int item_down();
  int delete_item();
  int clear_items();

  /// The bar over the row's "Progress" cell, or null.
  QProgressBar* progress_bar(int row) const;
  /// The task shown in a row, 0 when none.
  std::uint64_t task_at(int row) const;

  /// The rows copied and the rate of the running table, shown on the running task's bar; empty:
  /// none.
  void set_running_rows(const QString& text);
  const QString& running_rows() const { return rows_text_; }

  void set_stop_button_running(bool running);
  void set_stop_button_tooltip(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void place_bars();
  void fit_progress_column(const QString& rows_text);
  void fit_text_columns();

  std::vector<std::uint64_t> row_tasks_;
  struct Bar {
    QPointer<QProgressBar> bar;
    bool shows_floor = false;  // created before the task started: shows 5 until the worker writes
    bool failed = false;       // drawn red
    bool stopped = false;      // drawn amber
  };
  QString rows_text_;
  int heading_progress_width_ = 0;  // the Progress column's own width
  int fitted_progress_width_ = 0;   // the width given to the rows text, 0: none
  std::uint64_t running_task_ = 0;
  QMap<std::uint64_t, Bar> bars_;
};

}  // namespace tabulon
