#pragma once
// The status bar with fixed panes.

#include <QList>
#include <QStatusBar>

class QLabel;

namespace tabulon {

/// One pane: a share of the width (stretch), or a fixed width in pixels when share is 0.
struct StatusPane {
  int share = 0;
  int fixed_width = 0;
};

/// The status bar; pane texts are set and read by position.
class StatusBar : public QStatusBar {
  Q_OBJECT
 public:
  explicit StatusBar(QWidget* parent = nullptr) : QStatusBar(parent) { setSizeGripEnabled(false); }

  /// Replaces the panes.
  void set_indicators(const QList<StatusPane>& panes);
  int pane_count() const { return static_cast<int>(panes_.size()); }
  /// False when there is no such pane.
  bool set_pane_text(int pane, const QString& text);
  QString pane_text(int pane) const;

 private:
  QList<QLabel*> panes_;
};

}  // namespace tabulon
