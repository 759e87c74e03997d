#pragma once
// Menus whose items are found, read, renamed, enabled and shown by their command id.

#include <QIcon>
#include <QMap>
#include <QMenuBar>

class QAction;
class QMenu;

namespace tabulon {

/// The menu bar. Choosing an item emits command(id).
class CommandMenuBar : public QMenuBar {
  Q_OBJECT
 public:
  explicit CommandMenuBar(QWidget* parent = nullptr) : QMenuBar(parent) {}

  /// Appends a top-level menu; returns its position.
  int add_menu(const QString& title);
  /// Appends an item with its command id (and an icon) to the menu at position.
  QAction* add_item(int menu, const QString& text, int command_id, const QIcon& icon = {});
  void add_separator(int menu);
  int menu_count() const { return static_cast<int>(menus_.size()); }
  /// The top-level menu at position, or null.
  QMenu* sub_menu(int position) const;
  /// The title of the top-level menu at position.
  QString menu_title(int position) const;
  /// Renames the top-level menu at position.
  void set_menu_title(int position, const QString& title);
  /// Shows or hides the top-level menu at position.
  void set_menu_visible(int position, bool visible);
  bool menu_visible(int position) const;

  /// The item of the command, or null.
  QAction* find_menu_item(int command_id) const;
  /// The item's text; empty when there is no such item.
  QString menu_text(int command_id) const;
  /// Renames the item; false when there is no such item.
  bool set_menu_text(int command_id, const QString& text);
  /// Enables or grays the item; false when there is no such item.
  bool set_item_enabled(int command_id, bool enabled);
  /// The command ids of the menu's items, in order.
  QList<int> item_ids(int menu) const;

 signals:
  void command(int command_id);

 private:
  QList<QMenu*> menus_;
  QMap<int, QAction*> items_;
};

}  // namespace tabulon
