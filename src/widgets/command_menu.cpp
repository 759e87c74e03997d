/*
 * Builds top-level menus and their items, and reaches each menu by position and each item by
 * command id. Adding a menu yields the position that adding items and separators then needs. A
 * triggered item emits its id through the bar's own signal, so a listener connects once to the bar
 * rather than to separate actions.
 */
#include "widgets/command_menu.h"

#include <QAction>
#include <QMenu>

namespace tabulon {

int CommandMenuBar::add_menu(const QString& title) {
  menus_.append(addMenu(title));
  return static_cast<int>(menus_.size()) - 1;
}

QAction* CommandMenuBar::add_item(int menu, const QString& text, int command_id, const QIcon& icon) {
  QMenu* m = sub_menu(menu);
  if (!m) return nullptr;
  QAction* a = m->addAction(icon, text);
  a->setData(command_id);
  connect(a, &QAction::triggered, this, [this, command_id] { emit command(command_id); });
  // A repeated id replaces the earlier entry in the map, so lookups by id then find the newer
  // action.
  items_.insert(command_id, a);
  return a;
}

void CommandMenuBar::add_separator(int menu) {
  if (QMenu* m = sub_menu(menu)) m->addSeparator();
}

QMenu* CommandMenuBar::sub_menu(int position) const {
  // Menus are never removed here, so a position stays valid once handed out.
  return position >= 0 && position < menus_.size() ? menus_[position] : nullptr;
}

QString CommandMenuBar::menu_title(int position) const {
  QMenu* m = sub_menu(position);
  return m ? m->title() : QString();
}

void CommandMenuBar::set_menu_title(int position, const QString& title) {
  if (QMenu* m = sub_menu(position)) m->setTitle(title);
}

void CommandMenuBar::set_menu_visible(int position, bool visible) {
  // The menu's entry in the bar is its action, so visibility is set there and not on the popup
  // itself.
  if (QMenu* m = sub_menu(position)) m->menuAction()->setVisible(visible);
}

bool CommandMenuBar::menu_visible(int position) const {
  QMenu* m = sub_menu(position);
  return m && m->menuAction()->isVisible();
}

QAction* CommandMenuBar::find_menu_item(int command_id) const { return items_.value(command_id, nullptr); }

QString CommandMenuBar::menu_text(int command_id) const {
  QAction* a = find_menu_item(command_id);
  return a ? a->text() : QString();
}

bool CommandMenuBar::set_menu_text(int command_id, const QString& text) {
  QAction* a = find_menu_item(command_id);
  if (!a) return false;
  a->setText(text);
  return true;
}

bool CommandMenuBar::set_item_enabled(int command_id, bool enabled) {
  QAction* a = find_menu_item(command_id);
  if (!a) return false;
  a->setEnabled(enabled);
  return true;
}

QList<int> CommandMenuBar::item_ids(int menu) const {
  QList<int> ids;
  if (QMenu* m = sub_menu(menu))
    for (QAction* a : m->actions())
      if (!a->isSeparator()) ids.append(a->data().toInt());
  return ids;
}

}  // namespace tabulon
