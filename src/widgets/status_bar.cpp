#include "widgets/status_bar.h"

#include <QLabel>

namespace tabulon {

void StatusBar::set_indicators(const QList<StatusPane>& panes) {
  for (QLabel* l : panes_) {
    removeWidget(l);
    delete l;
  }
  panes_.clear();
  for (const StatusPane& p : panes) {
    auto* l = new QLabel(this);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setContentsMargins(4, 0, 4, 0);
    if (p.share > 0) {
      l->setMinimumWidth(1);
      addPermanentWidget(l, p.share);
    } else {
      // The pixel width is a floor: a wider font must not cut the clock.
      l->setMinimumWidth(std::max(p.fixed_width, l->fontMetrics().horizontalAdvance("00:00:00") + 12));
      l->setAlignment(Qt::AlignCenter);
      addPermanentWidget(l, 0);
    }
    panes_.append(l);
  }
}

bool StatusBar::set_pane_text(int pane, const QString& text) {
  if (pane < 0 || pane >= panes_.size()) return false;
  panes_[pane]->setText(text);
  return true;
}

QString StatusBar::pane_text(int pane) const {
  return pane >= 0 && pane < panes_.size() ? panes_[pane]->text() : QString();
}

}  // namespace tabulon
