#pragma once
// The node kinds of the database trees, and which object menus and context-menu items a
// selected node of each kind offers.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tabulon {

/// A node's kind; it is also the node's image in the tree's image list.
enum class NodeKind : int {
  Root = 0,
  Database = 1,
  Table = 2,
  TablesFolder = 3,
  Field = 4,
  FieldsFolder = 5,
  IndexEntry = 6,
  IndexesFolder = 7,
  View = 8,
  ViewsFolder = 9,
  Routine = 10,  ///< a stored function or procedure
  RoutinesFolder = 11,
  Trigger = 12,
  TriggersFolder = 13,
};

/// DBMS kinds a tree knows: 1 SQL Server (target), 2 MySQL (source).
inline constexpr int kDbmsSqlServer = 1;
inline constexpr int kDbmsMySql = 2;

/// The three object menus of the menu bar, by their titles.
enum class ObjectMenu { None, Databases, Database, Table };

/// The title of an object menu ("D&atabases", "&Database", "&Table"); empty for None.
std::string_view object_menu_title(ObjectMenu menu);

/// What the menu bar shows for a selected node: one object menu and its items enabled or grayed.
struct MenuState {
  ObjectMenu shown = ObjectMenu::None;
  std::vector<std::pair<int, bool>> items;  ///< command id, enabled
};

/// The menu bar's object menus for a node selected on the source or the target tree.
MenuState menu_state(NodeKind kind, bool target_tree, int dbms_kind);

/// One item of a node's context menu.
struct ContextItem {
  int command_id = 0;
  std::string text;
  friend bool operator==(const ContextItem&, const ContextItem&) = default;
};

/// The context menu of a node; empty for kinds without one and for a node whose text is blank.
std::vector<ContextItem> context_menu_items(NodeKind kind, bool target_tree, int dbms_kind, std::string_view text);

}  // namespace tabulon
