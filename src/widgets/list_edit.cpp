/*
 * Builds a read-only, single-selection table under a small toolbar and edits it by whole rows. The
 * row commands take their target from the current selection and return the position they acted on,
 * or -1 when nothing changed, so an owner can repeat the same change on its own data. A move swaps
 * the cell items and then moves the selection too, so repeated moves carry the same row along.
 */
#include "widgets/list_edit.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "widgets/mini_tool.h"

namespace tabulon {

ListEdit::ListEdit(QWidget* parent) : QWidget(parent), toolbar_(new MiniToolBar(this)), list_(new QTableWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolbar_->setLayoutDirection(Qt::RightToLeft);  // the strip grows from the right edge
  layout->addWidget(toolbar_);
  layout->addWidget(list_, 1);

  list_->setShowGrid(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->verticalHeader()->setVisible(false);
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
  list_->horizontalHeader()->setHighlightSections(false);
  list_->horizontalHeader()->setStretchLastSection(false);
}

void ListEdit::init_data(const QList<ListColumn>& columns) {
  // The column count has to be set before the headings and widths, because the table ignores both
  // for columns it does not have yet.
  list_->setRowCount(0);
  list_->setColumnCount(static_cast<int>(columns.size()));
  QStringList headings;
  for (const ListColumn& c : columns) headings << c.heading;
  list_->setHorizontalHeaderLabels(headings);
  for (int i = 0; i < columns.size(); ++i) list_->setColumnWidth(i, columns[i].width);
}

// Each column gets an item even when texts is too short: with three columns and two texts the
// third cell is empty. Surplus texts are ignored.
int ListEdit::add_item(const QStringList& texts) {
  const int row = list_->rowCount();
  list_->insertRow(row);
  for (int c = 0; c < list_->columnCount(); ++c)
    list_->setItem(row, c, new QTableWidgetItem(c < texts.size() ? texts[c] : QString()));
  return row;
}

int ListEdit::row_count() const { return list_->rowCount(); }

QString ListEdit::text(int row, int column) const {
  const QTableWidgetItem* item = list_->item(row, column);
  return item ? item->text() : QString();
}

QRect ListEdit::cell_rect(int row, int column) const { return list_->visualRect(list_->model()->index(row, column)); }

void ListEdit::invalidate_full_item(int row) {
  for (int c = 0; c < list_->columnCount(); ++c) list_->update(list_->model()->index(row, c));
}

void ListEdit::delete_all_items() { list_->setRowCount(0); }

// Single selection of whole rows leaves at most one selected row, so the top of the first range is
// that row.
int ListEdit::selected_row() const {
  const QList<QTableWidgetSelectionRange> ranges = list_->selectedRanges();
  return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

void ListEdit::select_row(int row) {
  if (row < 0 || row >= list_->rowCount()) {
    list_->clearSelection();
    return;
  }
  list_->selectRow(row);
}

// Both items are taken out before either is put back, because setItem deletes an item still
// sitting in the cell.
void ListEdit::swap_rows(int a, int b) {
  for (int c = 0; c < list_->columnCount(); ++c) {
    QTableWidgetItem* ia = list_->takeItem(a, c);
    QTableWidgetItem* ib = list_->takeItem(b, c);
    list_->setItem(a, c, ib);
    list_->setItem(b, c, ia);
  }
}

int ListEdit::up() {
  const int row = selected_row();
  // Covers two cases at once: -1 for no selection and 0 for a row that is already first.
  if (row <= 0) return -1;
  swap_rows(row, row - 1);
  select_row(row - 1);
  return row;
}

int ListEdit::down() {
  const int row = selected_row();
  if (row < 0 || row + 1 >= list_->rowCount()) return -1;
  swap_rows(row, row + 1);
  select_row(row + 1);
  return row;
}

int ListEdit::delete_selected() {
  const int row = selected_row();
  if (row < 0) return -1;
  list_->removeRow(row);
  // The selection does not pass to the next row: a second Delete must not remove another one.
  list_->clearSelection();
  return row;
}

int ListEdit::clear() {
  if (list_->rowCount() == 0) return -1;
  list_->setRowCount(0);
  return 0;
}

}  // namespace tabulon
