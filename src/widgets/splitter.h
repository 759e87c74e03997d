#pragma once
// Two panes side by side with a movable separator.

#include <QList>
#include <QShowEvent>
#include <QSplitter>

namespace tabulon {

/// The splitter: a left and a right control, each with its share of the width.
class Splitter : public QSplitter {
  Q_OBJECT
 public:
  explicit Splitter(QWidget* parent = nullptr) : QSplitter(Qt::Horizontal, parent) { setChildrenCollapsible(false); }

  /// Puts the widget on the left with the given share of the width.
  void add_left_ctrl(QWidget* widget, int share) { add(0, widget, share); }
  /// Puts the widget on the right with the given share of the width.
  void add_right_ctrl(QWidget* widget, int share) { add(count(), widget, share); }
  /// A thin, flat separator handle.
  void set_style_separator(int width = 5) { setHandleWidth(width); }

 protected:
  // Size hints of the panes differ; the shares, not the hints, decide the first layout.
  void showEvent(QShowEvent* event) override {
    QSplitter::showEvent(event);
    if (shared_ || shares_.isEmpty()) return;
    shared_ = true;
    int total = 0;
    for (int s : shares_) total += s;
    QList<int> sizes;
    for (int s : shares_) sizes.append(total > 0 ? width() * s / total : 1);
    setSizes(sizes);
  }

 private:
  void add(int position, QWidget* widget, int share) {
    insertWidget(position, widget);
    shares_.insert(indexOf(widget), share);
    setStretchFactor(indexOf(widget), share);
  }
  QList<int> shares_;
  bool shared_ = false;
};

}  // namespace tabulon
