// The management commands of the target tree: create, delete and clear databases, drop and
// rename tables and views, and Delete Selected. The source side is never changed by them.
#include <algorithm>
#include <cstdlib>
#include <functional>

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
constexpr char kCreated[] = "S::Database [%s] created!";
constexpr char kNotCreated[] = "T::Database [%s] was not created: %s";
constexpr char kDropped[] = "S::Database [%s] removed!";
constexpr char kNotDropped[] = "T::Database [%s] was not removed: %s";
constexpr char kCreatedStatus[] = "Database [%s] created";
constexpr char kNotCreatedStatus[] = "Database [%s] was not created: see the Log tab";
constexpr char kDroppedDatabaseStatus[] = "Database [%s] removed";
constexpr char kDatabaseNotDroppedStatus[] = "Database [%s] was not removed: see the Log tab";
constexpr char kNotOpened[] = "T::Database [%s] cannot be opened: %s";
constexpr char kNotListed[] = "T::The tables of [%s] cannot be listed: %s";
constexpr char kObjectsDropped[] = "[%d] views and [%d] tables of [%s] removed, [%d] refused!";
constexpr char kNotDroppedObject[] = "T::[%s] was not removed: %s";
constexpr char kNotRenamed[] = "T::Table [%s] was not renamed to [%s]: %s";
constexpr char kRenamed[] = "Table [%s] renamed to [%s].";
constexpr char kNotRenamedStatus[] = "Table [%s] was not renamed to [%s]: see the Log tab";
constexpr char kNotEmptied[] = "T::The rows of [%s] were not deleted: %s";

constexpr char kTablesNotEmptied[] = "E::[%d] tables not emptied: %s";
constexpr char kKeyDroppedForRows[] =
    "Foreign key [%s] of [%s] dropped: its tables refer to each other, so neither can be emptied first. It is "
    "made again once they are empty.";
constexpr char kKeyDroppedForTables[] =
    "Foreign key [%s] of [%s] dropped first: its tables refer to each other, so neither can be removed first.";
constexpr char kKeyNotDropped[] = "T::Foreign key [%s] of [%s] was not dropped: %s";
constexpr char kKeyNotMade[] = "E::Foreign key [%s] of [%s] could not be made again: %s";
constexpr char kKeysNotRead[] = "T::The foreign keys of [%s] cannot be read: %s";
constexpr char kEmptiedStatus[] = "[%d] tables of [%s] emptied";
constexpr char kNotEmptiedStatus[] = "[%d] tables of [%s] emptied, [%d] not: see the Log tab";
constexpr char kDroppedStatus[] = "[%d] views and [%d] tables of [%s] removed";
constexpr char kNotDroppedStatus[] = "[%d] views and [%d] tables of [%s] removed, [%d] refused: see the Log tab";

// Every foreign key of the session's database, with its columns in key order.
constexpr char kForeignKeysQuery[] =
    "select fk.name, object_name(fk.parent_object_id), object_name(fk.referenced_object_id), "
    "fk.delete_referential_action, fk.update_referential_action, col_name(c.parent_object_id, c.parent_column_id), "
    "col_name(c.referenced_object_id, c.referenced_column_id) from sys.foreign_keys fk join sys.foreign_key_columns c "
    "on c.constraint_object_id = fk.object_id order by object_name(fk.parent_object_id), fk.name, "
    "c.constraint_column_id";

struct ForeignKey {
  std::string name, table, referenced;
  int on_delete = 0, on_update = 0;
  std::vector<std::string> columns, referenced_columns;
};

std::optional<std::vector<ForeignKey>> foreign_keys(Connection& target, std::string& error) {
  ReaderOutcome r = target.open_reader(kForeignKeysQuery);
  if (!r.reader) {
    error = r.error;
    return std::nullopt;
  }
  std::vector<ForeignKey> out;
  while (r.reader->next()) {
    const auto text = [&](int i) {
      return std::string(r.reader->is_null(i) ? std::string_view() : r.reader->value(i));
    };
    if (out.empty() || out.back().name != text(0) || out.back().table != text(1)) {
      ForeignKey k;
      k.name = text(0);
      k.table = text(1);
      k.referenced = text(2);
      k.on_delete = std::atoi(text(3).c_str());
      k.on_update = std::atoi(text(4).c_str());
      out.push_back(std::move(k));
    }
    out.back().columns.push_back(text(5));
    out.back().referenced_columns.push_back(text(6));
  }
  if (!r.reader->error().empty()) {
    error = r.reader->error();
    return std::nullopt;
  }
  return out;
}

const char* referential_action(int code) {
  switch (code) {
    case 1:
      return "cascade";
    case 2:
      return "set null";
    case 3:
      return "set default";
    default:
      return "no action";
  }
}

std::string column_list(const std::vector<std::string>& columns) {
  std::string out;
  for (const std::string& c : columns) out += (out.empty() ? "" : ", ") + mssql::bracketed(c);
  return out;
}

std::string drop_key_statement(const ForeignKey& k) {
  return "alter table " + mssql::bracketed(k.table) + " drop constraint " + mssql::bracketed(k.name);
}

std::string add_key_statement(const ForeignKey& k) {
  return "alter table " + mssql::bracketed(k.table) + " add constraint " + mssql::bracketed(k.name) + " foreign key (" +
         column_list(k.columns) + ") references " + mssql::bracketed(k.referenced) + " (" +
         column_list(k.referenced_columns) + ") on delete " + referential_action(k.on_delete) + " on update " +
         referential_action(k.on_update);
}

bool holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The foreign keys that hold the remaining tables to each other: a key from a table outside the
// set no longer stands in the way.
std::vector<ForeignKey> keys_among(const std::vector<ForeignKey>& keys, const std::vector<std::string>& tables) {
  std::vector<ForeignKey> out;
  for (const ForeignKey& k : keys)
    if (holds(tables, k.table) && holds(tables, k.referenced)) out.push_back(k);
  return out;
}

std::string names_of(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "[" : ", [") + n + "]";
  return out;
}

std::string delete_rows_statement(std::string_view table) { return "delete from " + mssql::bracketed(table); }

bool drop_key_reported(Messenger& messenger, Connection& target, const ForeignKey& k) {
  const ExecOutcome outcome = target.run(drop_key_statement(k));
  if (!outcome.ok) messenger.report(kKeyNotDropped, k.name.c_str(), k.table.c_str(), outcome.error.c_str());
  return outcome.ok;
}

// Runs the statement for each name in passes, each pass taking those the last one could not,
// until all went or a pass moves none: what one table's foreign key holds back goes once the
// table that refers to it is done, so the order of the list does not matter. Returns those left.
std::vector<std::string> in_passes(Connection* target, std::vector<std::string> names,
                                   const std::function<std::string(const std::string&)>& statement) {
  while (!names.empty()) {
    std::vector<std::string> refused;
    for (const std::string& n : names)
      if (!connected(target) || !target->run(statement(n)).ok) refused.push_back(n);
    if (refused.size() == names.size()) break;
    names = std::move(refused);
  }
  return names;
}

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

// Runs a statement on the target; a refusal is reported with the server's text.
bool Browser::run_reported(Connection* target, const std::string& statement, const std::string& failure_format,
                           const std::string& name) {
  Messenger& messenger = window_.messenger();
  if (!connected(target)) {
    messenger.report("E::No Connection!");
    return false;
  }
  const ExecOutcome outcome = target->run(statement);
  if (!outcome.ok) messenger.report(failure_format.c_str(), name.c_str(), outcome.error.c_str());
  return outcome.ok;
}

void Browser::new_database(DatabaseTree& tree) {
  if (!tree.is_target()) return;
  const std::optional<std::string> typed = window_.prompt().ask_text(kNewDatabaseTitle, kNewDatabaseLabel);
  if (!typed) return;
  if (!run_reported(tree.connection(), mssql::create_database_statement(*typed), kNotCreated, *typed)) {
    window_.show_outcome(strprintf(kNotCreatedStatus, typed->c_str()), false);
    return;
  }
  window_.messenger().report(kCreated, typed->c_str());
  window_.show_outcome(strprintf(kCreatedStatus, typed->c_str()), true);
  tree.reload();
}

bool Browser::drop_database_reported(DatabaseTree& tree, const std::string& name) {
  Connection* target = tree.connection();
  auto guard = target ? std::optional(target->lock()) : std::nullopt;
  // The session cannot drop the database it is in.
  if (connected(target)) target->run(mssql::use_master_statement());
  tree.set_current_catalog("");
  if (!run_reported(target, mssql::drop_database_statement(name), kNotDropped, name)) {
    window_.show_outcome(strprintf(kDatabaseNotDroppedStatus, name.c_str()), false);
    return false;
  }
  window_.messenger().report(kDropped, name.c_str());
  window_.show_outcome(strprintf(kDroppedDatabaseStatus, name.c_str()), true);
  return true;
}

void Browser::delete_database(DatabaseTree& tree) {
  if (!tree.is_target()) return;
  QTreeWidgetItem* node = nullptr;
  if (!target_database_node(tree, node)) return;
  const std::string name = DatabaseTree::text_of(node);
  if (!confirm_twice(strprintf(kRemoveDatabase, name.c_str()), strprintf(kRemovalWarning, name.c_str()))) return;
  drop_database_reported(tree, name);
  tree.reload();
}

std::optional<Browser::DatabaseObjects> Browser::objects_of(DatabaseTree& tree, QTreeWidgetItem* node) {
  DatabaseObjects out;
  const std::string name = DatabaseTree::text_of(node);
  // The current database's objects are in the tree; another's are asked for in that database.
  if (QTreeWidgetItem* tables = DatabaseTree::child_of_kind(node, NodeKind::TablesFolder)) {
    for (QTreeWidgetItem* view : children_of(DatabaseTree::child_of_kind(node, NodeKind::ViewsFolder)))
      out.views.push_back(DatabaseTree::text_of(view));
    for (QTreeWidgetItem* table : children_of(tables)) out.tables.push_back(DatabaseTree::text_of(table));
    return out;
  }
  Connection* target = tree.connection();
  const DatabaseForm form = DatabaseForm::SqlServer;
  if (!run_reported(target, use_statement(form, name), kNotOpened, name)) return std::nullopt;
  out.switched = true;
  const Listing<TableEntry> tables = target->tables("TABLE");
  const Listing<TableEntry> views = target->tables("VIEW");
  if (!tables.ok || !views.ok) {
    window_.messenger().report(kNotListed, name.c_str(), (tables.ok ? views.error : tables.error).c_str());
    return out;
  }
  for (const TableEntry& v : views.rows)
    if (v.user_view()) out.views.push_back(v.name);
  for (const TableEntry& t : tables.rows)
    if (t.type != "VIEW") out.tables.push_back(t.name);
  return out;
}

void Browser::back_to_current(DatabaseTree& tree) {
  const std::string current = tree.current_catalog();
  Connection* target = tree.connection();
  if (!current.empty() && connected(target))
    run_reported(target, use_statement(DatabaseForm::SqlServer, current), kNotOpened, current);
}

void Browser::clear_all_tables(DatabaseTree& tree) {
  if (!tree.is_target()) return;
  QTreeWidgetItem* node = nullptr;
  if (!target_database_node(tree, node)) return;
  const std::string name = DatabaseTree::text_of(node);
  if (!confirm_twice(strprintf(kRemoveAllTables, name.c_str()), strprintf(kRemovalWarning, name.c_str()))) return;
  Messenger& messenger = window_.messenger();
  Connection* target = tree.connection();
  {
    auto guard = target ? std::optional(target->lock()) : std::nullopt;
    const std::optional<DatabaseObjects> objects = objects_of(tree, node);
    if (objects) {
      int views = 0, refused = 0;
      for (const std::string& v : objects->views)
        (run_reported(target, mssql::drop_view_statement(v), kNotDroppedObject, v) ? views : refused)++;
      // A table that another still refers to goes once that one has gone; tables that refer to
      // each other lose those foreign keys first, as dropping them would anyway.
      std::vector<std::string> left =
          in_passes(target, objects->tables, [](const std::string& t) { return mssql::drop_table_statement(t); });
      if (!left.empty() && connected(target)) {
        std::string error;
        if (const auto keys = foreign_keys(*target, error)) {
          for (const ForeignKey& k : keys_among(*keys, left))
            if (drop_key_reported(messenger, *target, k))
              messenger.report(kKeyDroppedForTables, k.name.c_str(), k.table.c_str());
          left = in_passes(target, left, [](const std::string& t) { return mssql::drop_table_statement(t); });
        } else {
          messenger.report(kKeysNotRead, name.c_str(), error.c_str());
        }
      }
      // The refusals of the last try, with the server's text.
      for (const std::string& t : left) run_reported(target, mssql::drop_table_statement(t), kNotDroppedObject, t);
      refused += static_cast<int>(left.size());
      const int tables = static_cast<int>(objects->tables.size() - left.size());
      messenger.report(kObjectsDropped, views, tables, name.c_str(), refused);
      if (refused)
        window_.show_outcome(strprintf(kNotDroppedStatus, views, tables, name.c_str(), refused), false);
      else
        window_.show_outcome(strprintf(kDroppedStatus, views, tables, name.c_str()), true);
      if (objects->switched) back_to_current(tree);
    }
  }
  tree.reload();
}

void Browser::clear_all_data(DatabaseTree& tree) {
  if (!tree.is_target()) return;
  QTreeWidgetItem* node = nullptr;
  if (!target_database_node(tree, node)) return;
  const std::string name = DatabaseTree::text_of(node);
  if (!confirm_twice(strprintf(kDeleteAllData, name.c_str()), strprintf(kRemovalWarning, name.c_str()))) return;
  Messenger& messenger = window_.messenger();
  Connection* target = tree.connection();
  auto guard = target ? std::optional(target->lock()) : std::nullopt;
  std::optional<DatabaseObjects> objects = objects_of(tree, node);
  if (!objects) return;
  const std::vector<std::string> tables = std::move(objects->tables);
  // The tables, their keys and the tree stay. Constraints are never switched off (a delete that
  // failed then would leave rows pointing at rows that are gone): the referencing tables are
  // emptied before the ones they refer to. Tables that refer to each other (a store and its
  // manager among its staff) can never be emptied one before the other: the foreign keys between
  // them are dropped, said so, and made again once the tables are empty.
  std::vector<std::string> left = in_passes(target, tables, delete_rows_statement);
  if (!left.empty() && connected(target)) {
    std::string error;
    if (const auto keys = foreign_keys(*target, error)) {
      std::vector<ForeignKey> dropped;
      for (const ForeignKey& k : keys_among(*keys, left)) {
        if (!drop_key_reported(messenger, *target, k)) continue;
        messenger.report(kKeyDroppedForRows, k.name.c_str(), k.table.c_str());
        dropped.push_back(k);
      }
      if (!dropped.empty()) left = in_passes(target, left, delete_rows_statement);
      for (const ForeignKey& k : dropped) {
        const ExecOutcome made = target->run(add_key_statement(k));
        if (!made.ok) messenger.report(kKeyNotMade, k.name.c_str(), k.table.c_str(), made.error.c_str());
      }
    } else {
      messenger.report(kKeysNotRead, name.c_str(), error.c_str());
    }
  }
  // The refusals of the last try, with the server's text.
  for (const std::string& t : left) run_reported(target, delete_rows_statement(t), kNotEmptied, t);
  const int emptied = static_cast<int>(tables.size() - left.size());
  messenger.report(kTablesEmptied, emptied);
  if (!left.empty()) {
    messenger.report(kTablesNotEmptied, static_cast<int>(left.size()), names_of(left).c_str());
    window_.show_outcome(strprintf(kNotEmptiedStatus, emptied, name.c_str(), static_cast<int>(left.size())), false);
  } else {
    window_.show_outcome(strprintf(kEmptiedStatus, emptied, name.c_str()), true);
  }
  if (objects->switched) back_to_current(tree);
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
  Connection* target = target_->connection();
  Messenger& messenger = window_.messenger();
  if (!connected(target)) {
    messenger.report("E::No Connection!");
    window_.show_outcome(strprintf(kNotRenamedStatus, old_text.c_str(), typed.c_str()), false);
    return;
  }
  const ExecOutcome outcome = target->run(mssql::rename_statement(old_text, typed));
  if (!outcome.ok) {
    // The server's text alone does not say which table or what was tried.
    messenger.report(kNotRenamed, old_text.c_str(), typed.c_str(), outcome.error.c_str());
    window_.show_outcome(strprintf(kNotRenamedStatus, old_text.c_str(), typed.c_str()), false);
    return;
  }
  messenger.report_text(kResultSuccess);
  node->setText(0, QString::fromStdString(typed));
  window_.show_outcome(strprintf(kRenamed, old_text.c_str(), typed.c_str()), true);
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
      if (drop_database_reported(*target_, name)) {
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
