// The management commands of the target tree: create, delete and clear databases, drop and
// rename tables and views, and Delete Selected. The source side is never changed by them.
#include "browser/browser.h"
#include "browser/text_compare.h"
#include "data/statements.h"
#include "dialects/mssql_dialect.h"
#include "shell/main_controller.h"

namespace tabulon {

namespace {

constexpr char kNewDatabaseTitle[] = "New Database";
constexpr char kNewDatabaseLabel[] = "DB Name:";
constexpr char kNoDatabaseSelected[] = "No Database in TARGET Side be Selected!";
constexpr char kRemoveDatabase[] = "Remove database [%s]?";
constexpr char kRemoveAllTables[] = "Remove all the tables of [%s]?";
constexpr char kDeleteAllData[] = "Delete all the data of [%s]?";
constexpr char kRemovalWarning[] =
    "After remove, you can not restore [%s] again! Continue?\nPress YES to Continue Removing!";

constexpr char kDeleteNoTargetHint[] = "Press Config button, and get a successful target Connection!";
constexpr char kNoTargetConnection[] = "No Target DataSource Connection!";
constexpr char kDeleteNoNodeHint[] = "Please select a table, tables, views or database on target Database Tree!";
constexpr char kDeleteNoNodeBox[] = "No selected Object of Target DB to delete!";
constexpr char kDeleteDatabase[] = "Delete database [%s]?";
constexpr char kRemoveDatabaseReport[] = "Remove Database [%s]!";
constexpr char kDeleteTable[] = "Delete the table [%s.%s]?";
constexpr char kTableWarning[] =
    "After remove, you can not restore the table [%s.%s]! Continue?\nPress YES to Continue Removing!";
constexpr char kDeleteTables[] = "Delete all the tables of [%s]?";
constexpr char kTablesRemoved[] = "[%d] tables removed!";
constexpr char kDeleteView[] = "Delete the view [%s.%s]?";
constexpr char kViewWarning[] =
    "After remove, you can not restore the view [%s.%s] again! Continue?\nPress YES to Continue Removing!";
constexpr char kDeleteViews[] = "Delete all the views of [%s]?";
constexpr char kViewsWarning[] =
    "After remove, you can not restore the views of [%s] again! Continue?\nPress YES to Continue Removing!";
constexpr char kViewsRemoved[] = "[%d] views removed!";
constexpr char kTablesEmptied[] = "[%d] tables emptied!";

std::string delete_rows_statement(std::string_view table) { return "delete from " + mssql::bracketed(table); }

std::vector<QTreeWidgetItem*> children_of(QTreeWidgetItem* folder) {
  std::vector<QTreeWidgetItem*> out;
  if (!folder) return out;
  for (int i = 0; i < folder->childCount(); ++i) out.push_back(folder->child(i));
  return out;
}

}  // namespace

bool Browser::confirm_twice(const std::string& first, const std::string& second) {
  UserPrompt& prompt = window_.prompt();
  return prompt.ok_cancel(first) && prompt.yes_no(second);
}

bool Browser::drop_object(NodeKind kind, const std::string& name) {
  // Reported: the user sees why an object stayed.
  const std::string statement =
      kind == NodeKind::View ? mssql::drop_view_statement(name) : mssql::drop_table_statement(name);
  return execute_statement(window_.messenger(), target_->connection(), statement, 1);
}

bool Browser::target_database_node(DatabaseTree& tree, QTreeWidgetItem*& node) {
  node = tree.selected_node();
  if (!node || trim_trailing_blanks(DatabaseTree::text_of(node)).empty() ||
      DatabaseTree::kind_of(node) != NodeKind::Database) {
    window_.prompt().message_box(kNoDatabaseSelected);
    return false;
  }
  return true;
}

void Browser::new_database(DatabaseTree& tree) {
  if (!tree.is_target()) return;
  UserPrompt& prompt = window_.prompt();
  const bool created = mssql::create_database(window_.messenger(), tree.connection(), {}, false, [&prompt] {
    return prompt.ask_text(kNewDatabaseTitle, kNewDatabaseLabel);
  });
  if (created) tree.reload();
}

void Browser::delete_database(DatabaseTree& tree) {
  if (!tree.is_target()) return;
  QTreeWidgetItem* node = nullptr;
  if (!target_database_node(tree, node)) return;
  const std::string name = DatabaseTree::text_of(node);
  if (!confirm_twice(strprintf(kRemoveDatabase, name.c_str()), strprintf(kRemovalWarning, name.c_str()))) return;
  mssql::drop_database(window_.messenger(), tree.connection(), name, [&tree] { tree.set_current_catalog(""); });
  tree.reload();
}

void Browser::clear_all_tables(DatabaseTree& tree) {
  if (!tree.is_target()) return;
  QTreeWidgetItem* node = nullptr;
  if (!target_database_node(tree, node)) return;
  const std::string name = DatabaseTree::text_of(node);
  if (!confirm_twice(strprintf(kRemoveAllTables, name.c_str()), strprintf(kRemovalWarning, name.c_str()))) return;
  for (QTreeWidgetItem* view : children_of(DatabaseTree::child_of_kind(node, NodeKind::ViewsFolder)))
    drop_object(NodeKind::View, DatabaseTree::text_of(view));
  for (QTreeWidgetItem* table : children_of(DatabaseTree::child_of_kind(node, NodeKind::TablesFolder)))
    drop_object(NodeKind::Table, DatabaseTree::text_of(table));
  tree.reload();
}

void Browser::clear_all_data(DatabaseTree& tree) {
  if (!tree.is_target()) return;
  QTreeWidgetItem* node = nullptr;
  if (!target_database_node(tree, node)) return;
  const std::string name = DatabaseTree::text_of(node);
  if (!confirm_twice(strprintf(kDeleteAllData, name.c_str()), strprintf(kRemovalWarning, name.c_str()))) return;
  std::vector<std::string> tables;
  for (QTreeWidgetItem* table : children_of(DatabaseTree::child_of_kind(node, NodeKind::TablesFolder)))
    tables.push_back(DatabaseTree::text_of(table));
  Messenger& messenger = window_.messenger();
  Connection* target = tree.connection();
  // The tables, their keys and the tree stay. Constraints are never switched off (a delete that
  // failed then would leave rows pointing at rows that are gone): a table whose rows are still
  // referenced refuses until the referencing table is empty, so the tables are emptied in
  // passes, each taking those the last one could not, until a pass empties none. Only the
  // refusals of that last pass are reported.
  std::size_t emptied = 0;
  while (!tables.empty()) {
    std::vector<std::string> refused;
    for (const std::string& t : tables)
      if (!execute_statement(messenger, target, delete_rows_statement(t), 0)) refused.push_back(t);
    emptied += tables.size() - refused.size();
    if (refused.size() == tables.size()) {
      for (const std::string& t : refused) execute_statement(messenger, target, delete_rows_statement(t), 1);
      break;
    }
    tables = std::move(refused);
  }
  messenger.report(kTablesEmptied, static_cast<int>(emptied));
}

void Browser::drop_table(DatabaseTree& tree) {
  if (!tree.is_target()) return;
  QTreeWidgetItem* node = tree.selected_node();
  if (!node || DatabaseTree::kind_of(node) != NodeKind::Table) return;
  if (drop_object(NodeKind::Table, DatabaseTree::text_of(node))) tree.delete_node(node);
}

void Browser::drop_view(DatabaseTree& tree) {
  if (!tree.is_target()) return;
  QTreeWidgetItem* node = tree.selected_node();
  if (!node || DatabaseTree::kind_of(node) != NodeKind::View) return;
  if (drop_object(NodeKind::View, DatabaseTree::text_of(node))) tree.delete_node(node);
}

void Browser::rename_table(DatabaseTree& tree) {
  if (!tree.is_target()) return;
  tree.begin_edit(tree.selected_node());
}

void Browser::on_rename(QTreeWidgetItem* node, const std::string& old_text, const std::string& typed, bool confirmed) {
  window_.set_rename_confirmed(false);
  if (!confirmed || typed == old_text) return;
  if (mssql::rename_object(window_.messenger(), target_->connection(), old_text, typed))
    node->setText(0, QString::fromStdString(typed));
}

void Browser::delete_selected() {
  if (!guard_scheduler()) return;
  UserPrompt& prompt = window_.prompt();
  if (!connected(target_->connection())) {
    prompt.show_hint(kDeleteNoTargetHint);
    prompt.message_box(kNoTargetConnection);
    return;
  }
  QTreeWidgetItem* node = target_->selected_node();
  if (!node) {
    prompt.show_hint(kDeleteNoNodeHint);
    prompt.message_box(kDeleteNoNodeBox);
    return;
  }
  Messenger& messenger = window_.messenger();
  const std::string name = DatabaseTree::text_of(node);
  const std::string parent = DatabaseTree::parent_text(node);
  const std::string database = DatabaseTree::grandparent_text(node);
  switch (DatabaseTree::kind_of(node)) {
    case NodeKind::Database:
      if (!confirm_twice(strprintf(kDeleteDatabase, name.c_str()), strprintf(kRemovalWarning, name.c_str()))) return;
      messenger.report(kRemoveDatabaseReport, name.c_str());
      if (mssql::drop_database(messenger, target_->connection(), name, [this] { target_->set_current_catalog(""); })) {
        target_->delete_node(node);
        target_->set_current_catalog("");
      }
      return;
    case NodeKind::Table: {
      const std::string first = strprintf(kDeleteTable, database.c_str(), name.c_str());
      if (!confirm_twice(first, strprintf(kTableWarning, database.c_str(), name.c_str()))) return;
      messenger.output_plain(first);
      if (drop_object(NodeKind::Table, name)) target_->delete_node(node);
      return;
    }
    case NodeKind::View: {
      const std::string first = strprintf(kDeleteView, database.c_str(), name.c_str());
      if (!confirm_twice(first, strprintf(kViewWarning, database.c_str(), name.c_str()))) return;
      messenger.output_plain(first);
      if (drop_object(NodeKind::View, name)) target_->delete_node(node);
      return;
    }
    case NodeKind::TablesFolder:
    case NodeKind::ViewsFolder: {
      const bool tables = DatabaseTree::kind_of(node) == NodeKind::TablesFolder;
      const std::string first = strprintf(tables ? kDeleteTables : kDeleteViews, parent.c_str());
      if (!confirm_twice(first, strprintf(tables ? kRemovalWarning : kViewsWarning, parent.c_str()))) return;
      messenger.output_plain(first);
      int removed = 0;
      for (QTreeWidgetItem* object : children_of(node)) {
        if (!drop_object(tables ? NodeKind::Table : NodeKind::View, DatabaseTree::text_of(object))) continue;
        target_->delete_node(object);
        ++removed;
      }
      messenger.report(tables ? kTablesRemoved : kViewsRemoved, removed);
      return;
    }
    default:
      return;
  }
}

}  // namespace tabulon
