#include "widgets/status_bar.h"

#include <QLabel>
#include <QVariant>
#include <algorithm>

namespace tabulon {

namespace {
constexpr int kMostTextWidth = 320;
}  // namespace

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
    l->setProperty("share", p.share);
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
  QLabel* label = panes_[pane];
  label->setText(text);
  // A share pane is not narrower than its text (up to a bound, so a long name cannot widen the
  // window): the scheduler's states must be read whole.
  if (label->property("share").toInt() > 0) {
    const QMargins m = label->contentsMargins();
    const int needed =
        label->fontMetrics().horizontalAdvance(text) + m.left() + m.right() + 2 * label->frameWidth() + 2;
    label->setMinimumWidth(std::clamp(needed, 1, kMostTextWidth));
  }
  label->setToolTip(text);
  return true;
}

QString StatusBar::pane_text(int pane) const {
  return pane >= 0 && pane < panes_.size() ? panes_[pane]->text() : QString();
}

}  // namespace tabulon
