#pragma once
// The database browser on the main window: the two trees, the main commands (Connect, Migrate,
// Export, Import), the management of target objects, migration conditions, character sets and
// storage engines. It takes over those commands through the window's command handlers.

#include <QObject>
#include <array>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "browser/database_tree.h"
#include "data/connecting.h"
#include "data/connection_settings.h"

namespace tabulon {

class ConditionDialog;
class MainController;

/// A selected node as the commands read it: its kind and the texts of it and its ancestors.
struct NodeRef {
  NodeKind kind = NodeKind::Root;
  std::string text, parent, grandparent;
};

/// What Migrate does for a pair of selected nodes.
struct MigrateDecision {
  std::string question;  ///< asked with OK and Cancel; empty: none
  std::string hint;      ///< with box, shown when the pair cannot be migrated
  std::string box;
  std::optional<TaskKind> kind;  ///< the task queued on OK
  std::string source_database, source_object, target_database;
  bool start_scheduler = false;  ///< start even without a question or task
};

/// The decision table of Migrate.
MigrateDecision decide_migration(const NodeRef& source, const NodeRef& target);

/// The backup directory of a chosen folder: the folder itself, or "<root>Backup.Script" for a
/// drive root (3 characters or fewer).
std::string backup_directory_of(std::string_view chosen);

/// Window thread only.
class Browser : public QObject {
  Q_OBJECT
 public:
  explicit Browser(MainController& window);
  ~Browser() override;

  DatabaseTree& tree(DbSide side) const { return side == DbSide::Source ? *source_ : *target_; }

  /// The settings Connect uses for a side; the configuration dialog hands them over here
  /// before it issues Connect. A side without settings is not connected.
  void set_settings(DbSide side, const ConnectionSettings& settings);
  const std::optional<ConnectionSettings>& settings(DbSide side) const;
  /// The side's DBMS name with its version, as connecting read it; copied into tasks.
  const std::string& dbms_name(DbSide side) const { return side == DbSide::Source ? source_dbms_ : target_dbms_; }
  void set_dbms_name(DbSide side, std::string name) {
    (side == DbSide::Source ? source_dbms_ : target_dbms_) = std::move(name);
  }
  /// The source session's character set name: after each Connect the one its reads use.
  const std::string& character_set() const { return character_set_; }
  /// The kind of the target node an import source was last chosen for.
  NodeKind import_node_kind() const { return import_node_kind_; }

  // The main commands.
  void connect_sides();
  void migrate();
  void export_selected();
  void import_selected();
  void delete_selected();

  /// A command of an object menu or of a tree's context menu, handled by that tree.
  void tree_command(DatabaseTree& tree, int command_id);
  void new_database(DatabaseTree& tree);
  void delete_database(DatabaseTree& tree);
  void clear_all_tables(DatabaseTree& tree);
  void clear_all_data(DatabaseTree& tree);
  void drop_table(DatabaseTree& tree);
  void drop_view(DatabaseTree& tree);
  void rename_table(DatabaseTree& tree);
  void migration_condition(DatabaseTree& tree);
  void change_charset(DatabaseTree& tree);
  void switch_storage_engine(DatabaseTree& tree);

  /// The source tree's tool tip of a node: its condition for a table, empty otherwise.
  std::string condition_tip(const QTreeWidgetItem* node) const;

  /// Runs the condition dialog; by default modally. Tests drive the dialog instead.
  std::function<void(ConditionDialog&)> run_condition_dialog;
  /// Picks a character set starting from the current one; nullopt on Cancel. By default the dialog.
  std::function<std::optional<std::string>(const std::string& current)> choose_charset;
  /// The connect of one side; by default connect_side over the window's messenger and prompt.
  std::function<bool(Side, const ConnectionSettings&, SideSlot)> connect_one_side;
  /// Called by Connect when no settings were handed over in this run: hands over the saved ones
  /// (set_settings), if any. Empty: none are saved.
  std::function<void()> load_saved_settings;
  /// The clock of the task stamps.
  std::function<std::int64_t()> now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };

 private:
  void on_node_selected(DatabaseTree& tree);
  void on_rename(QTreeWidgetItem* node, const std::string& old_text, const std::string& typed, bool confirmed);
  void menu_command(int command_id);
  bool guard_scheduler();
  std::unique_ptr<Task> new_task(TaskKind kind, std::int64_t stamp) const;
  void queue(std::unique_ptr<Task> task);
  bool confirm_twice(const std::string& first, const std::string& second);
  bool drop_object(NodeKind kind, const std::string& name);
  bool target_database_node(DatabaseTree& tree, QTreeWidgetItem*& node);
  bool run_reported(Connection* target, const std::string& statement, const std::string& failure_format,
                    const std::string& name);
  bool drop_database_reported(DatabaseTree& tree, const std::string& name);
  // The views and tables of a database node; for a database other than the current one the
  // session is switched to it first (switched), and back_to_current returns it.
  struct DatabaseObjects {
    std::vector<std::string> views, tables;
    bool switched = false;
  };
  std::optional<DatabaseObjects> objects_of(DatabaseTree& tree, QTreeWidgetItem* node);
  void back_to_current(DatabaseTree& tree);

  bool connect_with_password(DbSide side, const ConnectionSettings& settings, SideSlot slot);

  MainController& window_;
  // Passwords asked for at Connect, kept for this run only (by side, user and server).
  std::map<std::string, std::string> asked_passwords_;
  // The prompt and reason slot the default connect_one_side uses during Connect.
  UserPrompt* connect_prompt_ = nullptr;
  std::string* connect_failure_ = nullptr;
  DatabaseTree* source_;
  DatabaseTree* target_;
  std::optional<ConnectionSettings> source_settings_, target_settings_;
  std::string source_dbms_, target_dbms_;
  std::string character_set_;
  NodeKind import_node_kind_ = NodeKind::Root;
  DatabaseTree* menu_owner_ = nullptr;
};

/// Puts the browser on the window: its trees in the two folders and its command handlers.
/// The window owns it; returns it.
Browser* install_browser(MainController& window);
/// The browser installed on the window, or null.
Browser* browser_of(MainController& window);

}  // namespace tabulon
