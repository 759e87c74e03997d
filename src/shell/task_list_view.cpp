#include "shell/task_list_view.h"

#include <QHeaderView>
#include <QProgressBar>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>

#include "shell/command_ids.h"
#include "widgets/icons.h"
#include "widgets/mini_tool.h"
#include "widgets/text.h"

namespace tabulon {

namespace {
constexpr int kProgressColumn = 1;
constexpr int kStateColumn = 3;
const QColor kFailureColour(200, 30, 30);
const QColor kStoppedColour(178, 106, 0);

// Blue bars as the list has always drawn them; a failed task's bar is red, a stopped one's
// amber, so neither looks finished.
QString bar_style(bool failed, bool stopped = false) {
  return QStringLiteral(
             "QProgressBar { border: none; background: white; color: black; }"
             "QProgressBar::chunk { background-color: %1; }")
      .arg(failed    ? kFailureColour.name()
           : stopped ? QStringLiteral("rgb(240, 173, 78)")
                     : QStringLiteral("rgb(27, 156, 213)"));
}
}  // namespace

TaskListView::TaskListView(QWidget* parent) : ListEdit(parent) {
  setObjectName("TasksViewer");
  setWindowTitle("TasksViewer");
  const QFontMetrics fm(list()->font());
  const auto heading = [&](const char* text) {
    return ListColumn{text, fm.horizontalAdvance(QString::fromLatin1(text)) + 15};
  };
  init_data({
      {"NO.", 32},
      heading("Progress"),
      // "MIGRATION" whole: the narrowest the column may be is its longest text.
      {"Type", std::max(62, fm.horizontalAdvance(QStringLiteral("MIGRATION")) + 16)},
      {"State", 60},
      {"Source DBMS", 200},
      heading("Source DB"),
      heading("Source T(V)"),
      {"Targert DBMS", 200},
      heading("Target DB"),
      heading("Target T(V)"),
  });

  MiniToolBar* bar = toolbar();
  bar->set_image_list(task_list_images(), QSize(16, 16));
  bar->add_button(command::kClearAllTasks, "Clear All Tasks", kCircling);
  bar->add_button(command::kDeleteTask, "Delete", kMinus);
  bar->add_button(command::kItemDown, "Item Down", kArrowDown);
  bar->add_button(command::kItemUp, "Item Up", kArrowUp);
  bar->add_button(command::kStopTasks, "Stop Tasks", kPlay);

  // The bars are children of the viewport, not cells: they follow the list when it scrolls.
  connect(list()->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TaskListView::place_bars);
  connect(list()->verticalScrollBar(), &QScrollBar::valueChanged, this, &TaskListView::place_bars);
  connect(list()->horizontalHeader(), &QHeaderView::sectionResized, this, &TaskListView::place_bars);
}

void TaskListView::refresh(const std::vector<TaskSnapshot>& tasks) {
  QTableWidget* l = list();
  const int h_scroll = l->horizontalScrollBar()->value();
  const int v_scroll = l->verticalScrollBar()->value();
  const int selected = selected_row();

  delete_all_items();
  row_tasks_.clear();
  running_task_ = 0;
  QMap<std::uint64_t, Bar> kept;
  int number = 0;
  for (const TaskSnapshot& t : tasks) {
    ++number;
    add_item({QString::asprintf("%02d", number), QStringLiteral(" "), category_text(t.category), qs(t.state_text),
              qs(t.source_dbms), qs(t.source_database), qs(t.source_object), qs(t.target_dbms), qs(t.target_database),
              qs(t.target_object)});
    row_tasks_.push_back(t.id);
    if (t.running) running_task_ = t.id;
    Bar b = bars_.take(t.id);
    if (!b.bar) {
      b.bar = new QProgressBar(l->viewport());
      b.bar->setRange(0, 100);
      b.bar->setTextVisible(false);
      b.bar->setAlignment(Qt::AlignCenter);
      b.bar->setStyleSheet(bar_style(false));
      b.shows_floor = t.progress == 0;
    }
    const bool failed = t.status == TaskStatus::Failed;
    const bool stopped = t.status == TaskStatus::Stopped;
    if (failed != b.failed || stopped != b.stopped) {
      b.failed = failed;
      b.stopped = stopped;
      b.bar->setStyleSheet(bar_style(failed, stopped));
    }
    if (failed || stopped) {
      // A failure or a stop never looks like a success: its own bar colour, a bold state.
      if (QTableWidgetItem* state = l->item(l->rowCount() - 1, kStateColumn)) {
        state->setForeground(failed ? kFailureColour : kStoppedColour);
        QFont bold = state->font();
        bold.setBold(true);
        state->setFont(bold);
      }
    }
    // The rows of the running table stand on its bar; other bars show no text.
    b.bar->setTextVisible((t.running && !rows_text_.isEmpty()) || stopped);
    if (t.running) b.bar->setFormat(rows_text_);
    if (stopped) b.bar->setFormat(QStringLiteral("STOPPED"));
    // A task gets 5 when its bar appears before any progress, until its worker starts it.
    if (t.running || t.status != TaskStatus::Waiting || t.progress != 0) b.shows_floor = false;
    b.bar->setValue(b.shows_floor ? 5 : t.progress);
    b.bar->show();
    kept.insert(t.id, b);
  }
  for (Bar& gone : bars_)
    if (gone.bar) gone.bar->deleteLater();
  bars_ = kept;

  if (selected >= 0 && selected < row_count()) {
    select_row(selected);
    invalidate_full_item(selected);
  }
  fit_text_columns();
  l->horizontalScrollBar()->setValue(h_scroll);
  l->verticalScrollBar()->setValue(v_scroll);
  place_bars();
}

void TaskListView::fit_text_columns() {
  // A cell's text stands whole (a bold FAILURE, a server's full name): a column grows to its
  // widest cell, up to a limit, and never shrinks below what it or the user had.
  constexpr int kPadding = 16;
  constexpr int kWidest = 400;
  QTableWidget* l = list();
  for (int c = 0; c < l->columnCount(); ++c) {
    if (c == kProgressColumn) continue;
    int wanted = 0;
    for (int r = 0; r < l->rowCount(); ++r)
      if (const QTableWidgetItem* item = l->item(r, c))
        wanted = std::max(wanted, QFontMetrics(item->font()).horizontalAdvance(item->text()) + kPadding);
    wanted = std::min(wanted, kWidest);
    if (l->columnWidth(c) < wanted) l->setColumnWidth(c, wanted);
  }
}

void TaskListView::set_running_rows(const QString& text) {
  rows_text_ = text;
  if (QProgressBar* bar = bars_.value(running_task_).bar) {
    bar->setFormat(text);
    bar->setTextVisible(!text.isEmpty());
  }
  fit_progress_column(text);
}

void TaskListView::fit_progress_column(const QString& text) {
  QTableWidget* l = list();
  if (heading_progress_width_ == 0) heading_progress_width_ = l->columnWidth(kProgressColumn);
  const int width = l->columnWidth(kProgressColumn);
  if (text.isEmpty()) {
    // Back to the heading's width, unless the user has set another since.
    if (fitted_progress_width_ != 0 && width == fitted_progress_width_)
      l->setColumnWidth(kProgressColumn, heading_progress_width_);
    fitted_progress_width_ = 0;
    return;
  }
  // The rows stand whole on the bar; the column only grows while they count up, so it does not
  // jump with every figure.
  const int wanted = l->fontMetrics().horizontalAdvance(text) + 16;
  if (width < wanted) {
    l->setColumnWidth(kProgressColumn, wanted);
    fitted_progress_width_ = wanted;
  }
}

void TaskListView::place_bars() {
  for (int row = 0; row < static_cast<int>(row_tasks_.size()); ++row) {
    const Bar b = bars_.value(row_tasks_[static_cast<std::size_t>(row)]);
    if (b.bar) b.bar->setGeometry(cell_rect(row, kProgressColumn).adjusted(1, 1, -1, -1));
  }
}

void TaskListView::showEvent(QShowEvent* event) {
  ListEdit::showEvent(event);
  place_bars();
}

int TaskListView::item_up() {
  const int row = up();
  if (row > 0) std::swap(row_tasks_[static_cast<std::size_t>(row)], row_tasks_[static_cast<std::size_t>(row) - 1]);
  place_bars();
  return row;
}

int TaskListView::item_down() {
  const int row = down();
  if (row >= 0) std::swap(row_tasks_[static_cast<std::size_t>(row)], row_tasks_[static_cast<std::size_t>(row) + 1]);
  place_bars();
  return row;
}

int TaskListView::delete_item() {
  const int row = delete_selected();
  if (row >= 0) {
    const std::uint64_t id = row_tasks_[static_cast<std::size_t>(row)];
    row_tasks_.erase(row_tasks_.begin() + row);
    Bar b = bars_.take(id);
    if (b.bar) b.bar->deleteLater();
  }
  place_bars();
  return row;
}

int TaskListView::clear_items() {
  const int result = clear();
  row_tasks_.clear();
  for (Bar& b : bars_)
    if (b.bar) b.bar->deleteLater();
  bars_.clear();
  return result;
}

QProgressBar* TaskListView::progress_bar(int row) const {
  const std::uint64_t id = task_at(row);
  return id ? bars_.value(id).bar.data() : nullptr;
}

std::uint64_t TaskListView::task_at(int row) const {
  return row >= 0 && row < static_cast<int>(row_tasks_.size()) ? row_tasks_[static_cast<std::size_t>(row)] : 0;
}

void TaskListView::set_stop_button_running(bool running) {
  toolbar()->set_button_image(command::kStopTasks, running ? kPause : kPlay);
}

void TaskListView::set_stop_button_tooltip(const QString& text) {
  if (QToolButton* b = toolbar()->button(command::kStopTasks)) b->setToolTip(text);
}

}  // namespace tabulon
