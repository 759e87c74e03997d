#pragma once
// One side's database tree: the databases of its connection and, for the current database, its
// tables and views with their fields and indexes, read through the catalog listings.

#include <QTreeWidget>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser/tree_menus.h"
#include "shell/engine.h"

namespace tabulon {

/// The tree of one side (CDBTreeView). Window thread only, except reload and
/// set_current_catalog, which the scheduler thread may call: the reload is then handed to the
/// window thread, where it runs under the connection's lock.
class DatabaseTree : public QTreeWidget, public SideView {
  Q_OBJECT
 public:
  /// 0 source tree, 1 target tree.
  DatabaseTree(int side, Messenger& messenger, QWidget* parent = nullptr);

  // SideView
  void on_released() override;
  void on_connected(const SideTreeFill& fill) override;
  void set_current_catalog(std::string_view catalog) override;
  void reload() override;
  void set_title(std::string_view title) override;
  void set_busy(bool busy) override;

  /// Rebuilds the tree now, or shortly when another thread holds the connection; window
  /// thread only.
  void reload_now();

  /// The side given at creation (0 source, 1 target), whatever the connection does.
  int home_side() const { return home_side_; }
  bool is_target() const { return home_side_ == 1; }
  /// The side now: -1 while the connection is released.
  int side() const { return side_; }
  int dbms_kind() const { return dbms_kind_; }
  /// The side's connection; null until the side is connected.
  Connection* connection() const { return connection_; }
  bool is_connected() const { return connection_ != nullptr; }
  std::string current_catalog() const;
  /// Set while a reload runs: selection changes are not taken as the user's then.
  bool loading() const { return loading_; }

  /// The node with the selection; null when none is selected.
  QTreeWidgetItem* selected_node() const;
  /// The first top-level node, or null.
  QTreeWidgetItem* root_node() const { return topLevelItem(0); }
  /// Gives the node the selection and makes it the current node.
  void select_node(QTreeWidgetItem* node);
  /// Removes the node and everything below it.
  void delete_node(QTreeWidgetItem* node);
  /// Opens the in-place editor on the node's label; target tree only.
  void begin_edit(QTreeWidgetItem* node);

  static NodeKind kind_of(const QTreeWidgetItem* node);
  static std::string text_of(const QTreeWidgetItem* node);
  /// The text of the node one level up; empty when there is none.
  static std::string parent_text(const QTreeWidgetItem* node);
  /// The text of the node two levels up; empty when there is none.
  static std::string grandparent_text(const QTreeWidgetItem* node);
  /// The first child of the node with this kind, or null.
  static QTreeWidgetItem* child_of_kind(const QTreeWidgetItem* node, NodeKind kind);

  /// The storage engine chosen for this tree ("MyISAM" at first).
  const std::string& storage_engine() const { return storage_engine_; }
  void set_storage_engine(std::string engine) { storage_engine_ = std::move(engine); }

  /// Selects the node under the position (the root where there is none) and gives its context
  /// menu's items, empty when it has none.
  std::vector<ContextItem> prepare_context_menu(const QPoint& viewport_position);
  /// A double-click on a database node other than the current one: switches the side's current
  /// database and reloads. True when it switched.
  bool switch_database(QTreeWidgetItem* node);

  /// The tool tip of a node; empty for none. Only the source tree gets one.
  void set_tip_provider(std::function<std::string(const QTreeWidgetItem*)> provider) { tip_ = std::move(provider); }
  /// The pane title handler (the DBMS name after a connect).
  void set_title_handler(std::function<void(std::string_view)> handler) { title_ = std::move(handler); }
  /// Called when an in-place edit ends: confirmed only when it ended with Enter.
  using RenameHandler =
      std::function<void(QTreeWidgetItem* node, const std::string& old_text, const std::string& typed, bool confirmed)>;
  void set_rename_handler(RenameHandler handler) { rename_ = std::move(handler); }

 signals:
  /// The user selected a node (not sent while loading).
  void node_selected(DatabaseTree* tree);
  /// A context-menu item was chosen.
  void context_command(DatabaseTree* tree, int command_id);
  /// A node was dropped onto this tree; the node under the mouse is now selected.
  void dropped(DatabaseTree* tree);

 public:
  /// The line an empty tree shows, so a first start says what to do; empty once it holds nodes.
  QString empty_hint() const;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
  bool viewportEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void commitData(QWidget* editor) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  QTreeWidgetItem* add_node(QTreeWidgetItem* parent, NodeKind kind, const std::string& text);
  // A node by the kinds and texts from below the root down to it (the root's own text may change).
  using NodePath = std::vector<std::pair<int, QString>>;
  struct TreeState {
    std::set<NodePath> expanded;
    bool selected = false;
    NodePath selected_path;
  };
  static NodePath path_of(const QTreeWidgetItem* node);
  TreeState state() const;
  // What the tree showed when its connection was released: a reconnect opens it again.
  std::optional<TreeState> released_state_;
  void restore(const TreeState& before);
  void rebuild();
  void add_named(QTreeWidgetItem* folder, NodeKind kind, const std::string& query);
  // The columns and indexes of every object of the current database, by exact name, each in
  // the order its per-object listing gives.
  struct DatabaseListings {
    using Columns = std::map<std::string, std::vector<std::string>>;
    Columns columns;
    std::map<std::string, std::vector<IndexEntry>> indexes;
    bool indexes_ok = false;  // else each table's indexes are asked for by themselves
  };
  // Null when the connection has no whole-database listings or the column listing failed.
  std::optional<DatabaseListings> database_listings();
  // Without listings, or for an object they do not hold, asks the connection for this object.
  void add_object(QTreeWidgetItem* tables, QTreeWidgetItem* views, NodeKind kind, const std::string& name,
                  const DatabaseListings* listings);

  const int home_side_;
  Messenger& messenger_;
  int side_;
  int dbms_kind_ = 0;
  Connection* connection_ = nullptr;
  std::string provider_, source_name_, user_id_;
  mutable std::mutex catalog_mutex_;  // the scheduler thread sets the catalog too
  std::string current_catalog_;
  std::string storage_engine_ = "MyISAM";
  bool loading_ = false;
  bool retry_pending_ = false;
  QTreeWidgetItem* editing_ = nullptr;
  std::function<std::string(const QTreeWidgetItem*)> tip_;
  std::function<void(std::string_view)> title_;
  RenameHandler rename_;
  QList<QIcon> images_;
};

}  // namespace tabulon
