/*
 * Keeps buttons by command id and lets them show images of one shared list by index. Clicks on the
 * buttons come out as a single signal carrying the id, so an owner needs only one connection. The
 * image list must be set before buttons are given images, since an index outside the current list
 * is refused and leaves the button as it was.
 */
#include "widgets/mini_tool.h"

#include <QLabel>
#include <QToolButton>

namespace tabulon {

MiniToolBar::MiniToolBar(QWidget* parent) : QToolBar(parent) {
  setMovable(false);
  setFloatable(false);
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
}

void MiniToolBar::set_image_list(const QList<QIcon>& images, QSize size) {
  images_ = images;
  setIconSize(size);
}

QIcon MiniToolBar::image_icon(int index) const {
  return index >= 0 && index < images_.size() ? images_[index] : QIcon();
}

QToolButton* MiniToolBar::add_button(int command_id, const QString& tool_tip, int image, const QString& caption) {
  auto* b = new QToolButton(this);
  b->setAutoRaise(true);
  b->setToolTip(tool_tip);
  b->setText(caption);
  b->setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : toolButtonStyle());
  b->setIconSize(iconSize());
  b->setProperty("commandId", command_id);
  connect(b, &QToolButton::clicked, this, [this, command_id] { emit command(command_id); });
  addWidget(b);
  buttons_.insert(command_id, b);
  // Must follow the insert into buttons_, because set_button_image finds the button through that
  // map.
  if (image >= 0) set_button_image(command_id, image);
  return b;
}

QToolButton* MiniToolBar::button(int command_id) const { return buttons_.value(command_id, nullptr); }

bool MiniToolBar::set_button_image(int command_id, int index) {
  QToolButton* b = button(command_id);
  if (!b || index < 0 || index >= images_.size()) return false;
  b->setIcon(images_[index]);
  button_images_.insert(command_id, index);
  return true;
}

int MiniToolBar::button_image(int command_id) const { return button_images_.value(command_id, -1); }

void MiniToolBar::set_caption(const QString& caption) {
  // The first call creates the label and puts it before any existing action; later calls find it
  // through its action and change only the text.
  if (!caption_) {
    auto* label = new QLabel(caption, this);
    caption_ = actions().isEmpty() ? addWidget(label) : insertWidget(actions().first(), label);
  } else if (auto* label = qobject_cast<QLabel*>(widgetForAction(caption_))) {
    label->setText(caption);
  }
}

void MiniToolBar::set_border(int style) {
  setStyleSheet(style == 0 ? QStringLiteral("QToolBar { border: none; }") : QString());
}

}  // namespace tabulon
