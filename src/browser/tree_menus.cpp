#include "browser/tree_menus.h"

#include "shell/command_ids.h"

namespace tabulon {

std::string_view object_menu_title(ObjectMenu menu) {
  switch (menu) {
    case ObjectMenu::Databases:
      return "D&atabases";
    case ObjectMenu::Database:
      return "&Database";
    case ObjectMenu::Table:
      return "&Table";
    case ObjectMenu::None:
      break;
  }
  return {};
}

MenuState menu_state(NodeKind kind, bool target_tree, int dbms_kind) {
  using namespace command;
  const bool mysql = dbms_kind == kDbmsMySql;
  switch (kind) {
    case NodeKind::Root:
      return {ObjectMenu::Databases,
              {{kNewDatabase, target_tree}, {kChangeCharset, mysql}, {kChangeStorageEngine, mysql}}};
    case NodeKind::Database:
      return {ObjectMenu::Database,
              {{kDeleteDatabase, target_tree},
               {kClearAllTables, target_tree},
               {kClearAllData, target_tree},
               {kVerifyDatabase, !target_tree}}};
    case NodeKind::Table:
      return {ObjectMenu::Table,
              {{kMigrationCondition, !target_tree},
               {kDropTable, target_tree},
               {kDropView, false},
               {kRenameTable, target_tree},
               {kVerifyTable, !target_tree}}};
    case NodeKind::View:
      return {ObjectMenu::Table,
              {{kMigrationCondition, !target_tree},
               {kDropTable, false},
               {kDropView, target_tree},
               {kRenameTable, false},
               {kVerifyTable, false}}};
    default:
      return {};
  }
}

std::vector<ContextItem> context_menu_items(NodeKind kind, bool target_tree, int dbms_kind, std::string_view text) {
  using namespace command;
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::string name(text);
  std::vector<ContextItem> items;
  switch (kind) {
    case NodeKind::Root:
      if (target_tree) items.push_back({kNewDatabase, "New Database"});
      if (dbms_kind == kDbmsMySql) {
        items.push_back({kChangeCharset, "Change Charset"});
        items.push_back({kChangeStorageEngine, "Storage Engines"});
      }
      break;
    case NodeKind::Database:
      if (target_tree) {
        items.push_back({kDeleteDatabase, "Delete Database"});
        items.push_back({kClearAllTables, "Clear all tables"});
        items.push_back({kClearAllData, "Clear all Data"});
      } else {
        items.push_back({kVerifyDatabase, "Verify Database"});
      }
      break;
    case NodeKind::Table:
      if (target_tree) {
        items.push_back({kDropTable, "Drop Table " + name});
        items.push_back({kRenameTable, "Rename Table " + name});
      } else {
        items.push_back({kMigrationCondition, "Migration Condition"});
        items.push_back({kVerifyTable, "Verify Table " + name});
      }
      break;
    case NodeKind::View:
      if (target_tree)
        items.push_back({kDropView, "Drop View " + name});
      else
        items.push_back({kMigrationCondition, "Migration Condition"});
      break;
    default:
      break;
  }
  return items;
}

}  // namespace tabulon
