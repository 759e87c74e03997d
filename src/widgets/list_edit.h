#pragma once
// A report list with its own mini toolbar and row commands that keep the rows and their
// owner's data in step: each command says which row it changed, or that it changed nothing.

#include <QStringList>
#include <QWidget>

class QTableWidget;

namespace tabulon {

class MiniToolBar;

/// One column: heading and width in pixels.
struct ListColumn {
  QString heading;
  int width = 0;
};

/// The list-edit control. Row positions count from 0.
class ListEdit : public QWidget {
  Q_OBJECT
 public:
  explicit ListEdit(QWidget* parent = nullptr);

  /// Sets the columns, removing every row.
  void init_data(const QList<ListColumn>& columns);
  /// Appends a row from its texts; returns its position.
  int add_item(const QStringList& texts);
  int row_count() const;
  QString text(int row, int column) const;
  /// The rectangle of a cell in the list's viewport coordinates (scroll position applied).
  QRect cell_rect(int row, int column) const;
  /// Redraws the whole row.
  void invalidate_full_item(int row);
  /// Removes every row without reporting.
  void delete_all_items();

  /// The selected row, -1 when none.
  int selected_row() const;
  void select_row(int row);

  /// Moves the selected row up; its position before the move, or -1 (none selected, first row).
  int up();
  /// Moves the selected row down; its position before the move, or -1 (none selected, last row).
  int down();
  /// Removes the selected row; its position, or -1 when none is selected.
  int delete_selected();
  /// Removes every row; 0, or -1 when there was none.
  int clear();

  QTableWidget* list() const { return list_; }
  MiniToolBar* toolbar() const { return toolbar_; }

 private:
  void swap_rows(int a, int b);

  MiniToolBar* toolbar_;
  QTableWidget* list_;
};

}  // namespace tabulon
