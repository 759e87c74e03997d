#pragma once
// Tabs addressed by position: the callers count on 0 "Log", 1 "Task List", 2 "Tips".

#include <QTabWidget>

namespace tabulon {

/// The tab window.
class TabWindow : public QTabWidget {
  Q_OBJECT
 public:
  explicit TabWindow(QWidget* parent = nullptr) : QTabWidget(parent) { setDocumentMode(false); }

  /// Appends a tab; returns its position.
  int add_tab(QWidget* page, const QString& caption, const QIcon& image = {}) { return addTab(page, image, caption); }
  /// Removes the tab at position (its page is kept and hidden); false when there is none.
  bool delete_tab(int position) {
    if (position < 0 || position >= count()) return false;
    QWidget* page = widget(position);
    removeTab(position);
    page->hide();
    return true;
  }
  /// Shows the tab at position; false when there is none.
  bool set_current_tab(int position) {
    if (position < 0 || position >= count()) return false;
    setCurrentIndex(position);
    return true;
  }
  /// The position shown, -1 with no tabs.
  int current_tab() const { return currentIndex(); }
  /// Renames the tab shown.
  void set_actual_title(const QString& title) {
    if (currentIndex() >= 0) setTabText(currentIndex(), title);
  }
};

}  // namespace tabulon
