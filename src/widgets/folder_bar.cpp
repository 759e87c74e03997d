/*
 * Stacks content widgets under one shared caption label and shows one of them at a time. The
 * titles are kept in a list parallel to the stack, so the stack's current index also selects the
 * title. Changes to the shown folder must keep both in step.
 */
#include "widgets/folder_bar.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tabulon {

FolderBar::FolderBar(QWidget* parent) : QWidget(parent), caption_(new QLabel(this)), stack_(new QStackedWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  caption_->setObjectName("folderCaption");
  caption_->setContentsMargins(6, 3, 6, 3);
  caption_->setAutoFillBackground(true);
  QFont bold = caption_->font();
  bold.setBold(true);
  caption_->setFont(bold);
  QPalette p = caption_->palette();
  p.setColor(QPalette::Window, QColor(0xDD, 0xE4, 0xEE));
  p.setColor(QPalette::WindowText, QColor(0x1F, 0x3A, 0x5F));
  caption_->setPalette(p);
  caption_->setFrameShape(QFrame::StyledPanel);
  layout->addWidget(caption_);
  layout->addWidget(stack_, 1);
}

int FolderBar::add_folder(QWidget* content, const QString& caption) {
  const int position = stack_->addWidget(content);
  titles_.append(caption);
  // A stack does not switch to a later page by itself, so the new folder is selected to match the
  // caption set next.
  stack_->setCurrentIndex(position);
  caption_->setText(caption);
  return position;
}

void FolderBar::set_current_folder_title(const QString& title) {
  const int current = stack_->currentIndex();
  if (current < 0) return;
  titles_[current] = title;
  caption_->setText(title);
}

QString FolderBar::current_folder_title() const {
  const int current = stack_->currentIndex();
  return current < 0 ? QString() : titles_[current];
}

void FolderBar::replace_current_content(QWidget* content) {
  const int current = stack_->currentIndex();
  // With no folder yet, the content becomes the first one, with an empty caption.
  if (current < 0) {
    add_folder(content, QString());
    return;
  }
  QWidget* old = stack_->widget(current);
  // Inserting first keeps the position occupied: with current 1, the new widget takes 1 and the
  // old moves to 2. Removing the old one then leaves the count and the titles' indexes as they
  // were.
  stack_->insertWidget(current, content);
  stack_->setCurrentIndex(current);
  stack_->removeWidget(old);
  // removeWidget() does not delete, and deferring the deletion lets pending events of the old
  // widget finish.
  old->deleteLater();
}

QWidget* FolderBar::current_content() const { return stack_->currentWidget(); }

}  // namespace tabulon
