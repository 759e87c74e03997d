#include "browser/database_tree.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <optional>

#include "browser/text_compare.h"
#include "data/connecting.h"
#include "data/odbc_connection.h"
#include "data/statements.h"
#include "dialects/mssql_dialect.h"
#include "dialects/mysql_dialect.h"
#include "widgets/icons.h"
#include "widgets/text.h"

namespace tabulon {

namespace {

constexpr char kNoSourceName[] = "DATABASES";
constexpr char kTablesFolder[] = "Tables";
constexpr char kViewsFolder[] = "Views";
constexpr char kRoutinesFolder[] = "Routines";
constexpr char kTriggersFolder[] = "Triggers";
constexpr char kFieldsFolder[] = "Fields";
constexpr char kIndexesFolder[] = "Indexes";
constexpr char kSelectDatabase[] = "Select Database [%s]";

constexpr int kKindRole = Qt::UserRole;
constexpr int kRetryMs = 200;  // a reload waiting for a busy connection tries again after this

}  // namespace

DatabaseTree::DatabaseTree(int side, Messenger& messenger, QWidget* parent)
    : QTreeWidget(parent), home_side_(side), messenger_(messenger), side_(side), images_(tree_images()) {
  setObjectName(side == 0 ? "sourceTree" : "targetTree");
  setHeaderHidden(true);
  setColumnCount(1);
  setIconSize(QSize(16, 16));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setExpandsOnDoubleClick(false);
  // Nodes are dragged onto the other tree (or this one) to issue Migrate; nothing moves.
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  setAutoScroll(true);
  setAutoScrollMargin(10);
  setEditTriggers(is_target() ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                              : QAbstractItemView::NoEditTriggers);
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (!loading_) emit node_selected(this);
  });
  // A click on the node that is already selected makes it the menus' node again (after the
  // other tree's).
  connect(this, &QTreeWidget::itemClicked, this, [this] {
    if (!loading_) emit node_selected(this);
  });
}

// ---- what connecting tells the tree ---------------------------------------------------------

void DatabaseTree::on_released() {
  if (topLevelItemCount()) released_state_ = state();
  side_ = -1;
  connection_ = nullptr;
  // A released side shows nothing, so no command acts on a tree of a connection that is gone.
  loading_ = true;
  clear();
  loading_ = false;
}

void DatabaseTree::on_connected(const SideTreeFill& fill) {
  connection_ = fill.connection;
  side_ = fill.side;
  dbms_kind_ = fill.dbms_kind;
  provider_ = fill.provider;
  source_name_ = fill.source_name;
  user_id_ = fill.user_id;
  // The password is not kept: no command of the tree reconnects.
  set_current_catalog(fill.current_catalog);
}

void DatabaseTree::set_current_catalog(std::string_view catalog) {
  std::lock_guard g(catalog_mutex_);
  current_catalog_ = std::string(catalog);
}

std::string DatabaseTree::current_catalog() const {
  std::lock_guard g(catalog_mutex_);
  return current_catalog_;
}

void DatabaseTree::set_title(std::string_view title) {
  if (title_) title_(title);
}

void DatabaseTree::set_busy(bool busy) {
  if (busy)
    setCursor(Qt::WaitCursor);
  else
    unsetCursor();
}

void DatabaseTree::reload() {
  if (QThread::currentThread() == thread()) {
    reload_now();
    return;
  }
  // Asked by a worker: the widgets belong to the window thread.
  QMetaObject::invokeMethod(
      this, [this] { reload_now(); }, Qt::QueuedConnection);
}

// ---- the reload -----------------------------------------------------------------------------

QTreeWidgetItem* DatabaseTree::add_node(QTreeWidgetItem* parent, NodeKind kind, const std::string& text) {
  auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  node->setText(0, qs(text));
  node->setData(0, kKindRole, static_cast<int>(kind));
  // Routines and triggers show the view images: objects made of a definition.
  int image = static_cast<int>(kind);
  if (kind == NodeKind::Routine || kind == NodeKind::Trigger) image = static_cast<int>(NodeKind::View);
  if (kind == NodeKind::RoutinesFolder || kind == NodeKind::TriggersFolder)
    image = static_cast<int>(NodeKind::ViewsFolder);
  if (image < images_.size()) node->setIcon(0, images_[image]);
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  if (is_target()) flags |= Qt::ItemIsEditable;
  node->setFlags(flags);
  return node;
}

void DatabaseTree::add_object(QTreeWidgetItem* tables, QTreeWidgetItem* views, NodeKind kind, const std::string& name,
                              const DatabaseListings* listings) {
  QTreeWidgetItem* object = add_node(kind == NodeKind::View ? views : tables, kind, name);
  QTreeWidgetItem* fields = add_node(object, NodeKind::FieldsFolder, kFieldsFolder);
  QTreeWidgetItem* indexes =
      kind == NodeKind::Table ? add_node(object, NodeKind::IndexesFolder, kIndexesFolder) : nullptr;
  // An object the whole-database listing did not hold (made since, or a broken view) is asked
  // for by itself, as every object is without those listings.
  const auto listed = listings ? listings->columns.find(name) : DatabaseListings::Columns::const_iterator{};
  if (!listings || listed == listings->columns.end()) listings = nullptr;
  Listing<std::string> asked_columns;
  if (!listings) {
    asked_columns = connection_->columns(name);
    if (!asked_columns.ok) return;
  }
  for (const std::string& column : listings ? listed->second : asked_columns.rows)
    add_node(fields, NodeKind::Field, column);
  if (!indexes) return;
  static const std::vector<IndexEntry> kNone;  // a table without indexes has no rows in the listing
  Listing<IndexEntry> asked_entries;
  const std::vector<IndexEntry>* entries = &kNone;
  if (listings && listings->indexes_ok) {
    if (const auto found = listings->indexes.find(name); found != listings->indexes.end()) entries = &found->second;
  } else {
    asked_entries = connection_->indexes(name);
    entries = &asked_entries.rows;
  }
  for (const IndexEntry& e : *entries) {
    if (e.index_name.empty()) continue;
    add_node(indexes, NodeKind::IndexEntry, e.index_name + ":" + e.column_name);
  }
}

std::optional<DatabaseTree::DatabaseListings> DatabaseTree::database_listings() {
  auto* db = dynamic_cast<DbConnection*>(connection_);
  if (!db) return std::nullopt;
  Listing<TableColumnEntry> columns = db->database_columns();
  if (!columns.ok) return std::nullopt;
  DatabaseListings out;
  for (TableColumnEntry& c : columns.rows) out.columns[c.table].push_back(std::move(c.name));
  Listing<TableIndexEntry> indexes = db->database_indexes();
  out.indexes_ok = indexes.ok;
  if (indexes.ok)
    for (TableIndexEntry& i : indexes.rows) out.indexes[i.table].push_back(std::move(i.index));
  return out;
}

void DatabaseTree::reload_now() {
  std::unique_lock<std::recursive_mutex> guard;
  if (connection_) {
    // A task may hold the connection for a whole table's rows: the window does not wait for
    // it, it keeps the tree it has and tries again. Once begun, the scheduler's statements
    // wait until the whole tree is read.
    guard = connection_->try_lock();
    if (!guard.owns_lock()) {
      if (!retry_pending_) {
        retry_pending_ = true;
        QTimer::singleShot(kRetryMs, this, [this] {
          retry_pending_ = false;
          reload_now();
        });
      }
      return;
    }
  }
  // What the user opened and chose survives the reload wherever the same nodes come back.
  const TreeState before = topLevelItemCount() || !released_state_ ? state() : *released_state_;
  released_state_.reset();
  rebuild();
  restore(before);
}

DatabaseTree::NodePath DatabaseTree::path_of(const QTreeWidgetItem* node) {
  NodePath path;
  for (; node && node->parent(); node = node->parent())
    path.insert(path.begin(), {static_cast<int>(kind_of(node)), node->text(0)});
  return path;
}

DatabaseTree::TreeState DatabaseTree::state() const {
  TreeState out;
  out.selected = selected_node() != nullptr;
  if (out.selected) out.selected_path = path_of(selected_node());
  std::function<void(const QTreeWidgetItem*)> walk = [&](const QTreeWidgetItem* n) {
    if (n->isExpanded()) out.expanded.insert(path_of(n));
    for (int i = 0; i < n->childCount(); ++i) walk(n->child(i));
  };
  for (int i = 0; i < topLevelItemCount(); ++i) walk(topLevelItem(i));
  return out;
}

void DatabaseTree::restore(const TreeState& before) {
  if (!topLevelItemCount()) return;
  const bool was_loading = loading_;
  loading_ = true;
  QTreeWidgetItem* selected = nullptr;
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* n) {
    const NodePath path = path_of(n);
    if (n->parent() && before.expanded.count(path)) expandItem(n);
    if (before.selected && !selected && path == before.selected_path) selected = n;
    for (int i = 0; i < n->childCount(); ++i) walk(n->child(i));
  };
  for (int i = 0; i < topLevelItemCount(); ++i) walk(topLevelItem(i));
  if (selected) {
    select_node(selected);
    scrollToItem(selected);
  }
  loading_ = was_loading;
  if (selected && !loading_) emit node_selected(this);
}

// The first column of each row, one node each. A catalog that cannot list them (an old
// server) leaves the folder empty, as a failed view listing leaves Views.
void DatabaseTree::add_named(QTreeWidgetItem* folder, NodeKind kind, const std::string& query) {
  const Listing<std::string> names = connection_->catalog_names(query);
  if (!names.ok) return;
  for (const std::string& name : names.rows) add_node(folder, kind, name);
}

void DatabaseTree::rebuild() {
  loading_ = true;
  clear();
  if (!connection_) return;  // stays empty; loading stays set until the next reload

  const std::string source_name = trim_blanks_both(connection_->data_source_name());
  QTreeWidgetItem* root = add_node(nullptr, NodeKind::Root, source_name.empty() ? kNoSourceName : source_name);

  const Listing<std::string> catalogs = connection_->catalogs();
  if (!catalogs.ok) {
    messenger_.report_text(catalogs.error);
  } else {
    for (const std::string& name : catalogs.rows) add_node(root, NodeKind::Database, name);
  }

  std::string catalog = current_catalog();
  if (catalog.empty()) {
    catalog = connection_->current_catalog();
    set_current_catalog(catalog);
  }
  if (catalog.empty() || equal_ignoring_case(catalog, "null")) {
    expandItem(root);
    loading_ = false;
    return;
  }

  QTreeWidgetItem* database = nullptr;
  for (int i = 0; i < root->childCount() && !database; ++i)
    if (equal_ignoring_case(text_of(root->child(i)), catalog)) database = root->child(i);
  if (!database) {
    // Folders need a database above them: every command finds an object's database that way.
    expandItem(root);
    loading_ = false;
    return;
  }

  QTreeWidgetItem* tables = add_node(database, NodeKind::TablesFolder, kTablesFolder);
  QTreeWidgetItem* views = add_node(database, NodeKind::ViewsFolder, kViewsFolder);
  QTreeWidgetItem* routines = add_node(database, NodeKind::RoutinesFolder, kRoutinesFolder);
  QTreeWidgetItem* triggers = add_node(database, NodeKind::TriggersFolder, kTriggersFolder);
  const Listing<TableEntry> table_rows = connection_->tables("TABLE");
  if (!table_rows.ok) {
    loading_ = false;
    return;
  }
  // Two listings of the whole database instead of two per object where the connection has
  // them: a reload of 1,000 tables in a tenth of the time.
  const std::optional<DatabaseListings> listings = database_listings();
  const DatabaseListings* whole = listings ? &*listings : nullptr;
  // Names holding blanks are shown like any other: they are migrated and exported, quoted.
  for (const TableEntry& t : table_rows.rows)
    add_object(tables, views, t.type == "VIEW" ? NodeKind::View : NodeKind::Table, t.name, whole);
  expandItem(tables);

  const Listing<TableEntry> view_rows = connection_->tables("VIEW");
  if (view_rows.ok) {
    for (const TableEntry& v : view_rows.rows) {
      if (!v.user_view()) continue;
      add_object(tables, views, NodeKind::View, v.name, whole);
    }
  }
  const bool target = dbms_kind_ == kDbmsSqlServer;
  add_named(routines, NodeKind::Routine, target ? mssql::routines_list_query() : mysql::routines_query());
  add_named(triggers, NodeKind::Trigger, target ? mssql::triggers_list_query() : mysql::triggers_query());
  expandItem(root);
  loading_ = false;
}

// ---- nodes ------------------------------------------------------------------------------------

QTreeWidgetItem* DatabaseTree::selected_node() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? nullptr : selected.front();
}

void DatabaseTree::select_node(QTreeWidgetItem* node) {
  if (!node) return;
  setCurrentItem(node, 0, QItemSelectionModel::ClearAndSelect);
}

void DatabaseTree::delete_node(QTreeWidgetItem* node) { delete node; }

void DatabaseTree::begin_edit(QTreeWidgetItem* node) {
  if (!is_target() || !node) return;
  editItem(node, 0);
}

NodeKind DatabaseTree::kind_of(const QTreeWidgetItem* node) {
  return node ? static_cast<NodeKind>(node->data(0, kKindRole).toInt()) : NodeKind::Root;
}

std::string DatabaseTree::text_of(const QTreeWidgetItem* node) {
  return node ? node->text(0).toStdString() : std::string();
}

std::string DatabaseTree::parent_text(const QTreeWidgetItem* node) {
  return node && node->parent() ? text_of(node->parent()) : std::string();
}

std::string DatabaseTree::grandparent_text(const QTreeWidgetItem* node) {
  return node && node->parent() ? parent_text(node->parent()) : std::string();
}

QTreeWidgetItem* DatabaseTree::child_of_kind(const QTreeWidgetItem* node, NodeKind kind) {
  if (!node) return nullptr;
  for (int i = 0; i < node->childCount(); ++i)
    if (kind_of(node->child(i)) == kind) return node->child(i);
  return nullptr;
}

// ---- mouse ------------------------------------------------------------------------------------

std::vector<ContextItem> DatabaseTree::prepare_context_menu(const QPoint& viewport_position) {
  QTreeWidgetItem* node = itemAt(viewport_position);
  if (!node) node = root_node();
  if (!node) return {};
  select_node(node);
  return context_menu_items(kind_of(node), is_target(), dbms_kind_, text_of(node));
}

void DatabaseTree::contextMenuEvent(QContextMenuEvent* event) {
  const std::vector<ContextItem> items = prepare_context_menu(event->pos());
  if (items.empty()) return;
  QMenu menu(this);
  for (const ContextItem& item : items) menu.addAction(qs(item.text))->setData(item.command_id);
  if (QAction* chosen = menu.exec(event->globalPos())) emit context_command(this, chosen->data().toInt());
}

bool DatabaseTree::switch_database(QTreeWidgetItem* node) {
  if (!node || kind_of(node) != NodeKind::Database) return false;
  const std::string name = text_of(node);
  if (equal_ignoring_case(name, current_catalog())) return false;
  set_current_catalog(name);
  messenger_.report(kSelectDatabase, name.c_str());
  const DatabaseForm form = dbms_kind_ == kDbmsSqlServer ? DatabaseForm::SqlServer : DatabaseForm::MySql;
  execute_statement(messenger_, connection_, use_statement(form, name), 0);
  reload_now();
  return true;
}

void DatabaseTree::mouseDoubleClickEvent(QMouseEvent* event) {
  // Replaces the control's own handling: a double-click switches databases, nothing else.
  switch_database(itemAt(event->position().toPoint()));
}

QString DatabaseTree::empty_hint() const {
  if (topLevelItemCount()) return {};
  return connection_ ? QStringLiteral("Nothing to show: see the Log tab")
                     : QStringLiteral("Not connected: Configure, then Connect");
}

void DatabaseTree::paintEvent(QPaintEvent* event) {
  QTreeWidget::paintEvent(event);
  const QString hint = empty_hint();
  if (hint.isEmpty()) return;
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::PlaceholderText));
  painter.drawText(viewport()->rect().adjusted(6, 6, -6, -6), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, hint);
}

bool DatabaseTree::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip && tip_) {
    auto* help = static_cast<QHelpEvent*>(event);
    const std::string tip = tip_(itemAt(help->pos()));
    if (tip.empty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), qs(tip), viewport());
    return true;
  }
  return QTreeWidget::viewportEvent(event);
}

// ---- drag and drop ------------------------------------------------------------------------------

void DatabaseTree::dragEnterEvent(QDragEnterEvent* event) {
  if (!qobject_cast<DatabaseTree*>(event->source())) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void DatabaseTree::dragMoveEvent(QDragMoveEvent* event) {
  if (!qobject_cast<DatabaseTree*>(event->source())) {
    event->ignore();
    return;
  }
  QTreeWidget::dragMoveEvent(event);  // scrolling near the edges and the drop highlight
  if (is_target()) {
    QTreeWidgetItem* node = itemAt(event->position().toPoint());
    if (node && (kind_of(node) == NodeKind::Root || kind_of(node) == NodeKind::Database)) expandItem(node);
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void DatabaseTree::dropEvent(QDropEvent* event) {
  if (!qobject_cast<DatabaseTree*>(event->source())) {
    event->ignore();
    return;
  }
  // Nothing is moved: the drop only chooses this tree's node and issues Migrate.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  QTreeWidgetItem* node = itemAt(event->position().toPoint());
  if (!node) node = root_node();
  select_node(node);
  emit dropped(this);
}

// ---- in-place label editing ---------------------------------------------------------------------

bool DatabaseTree::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (!is_target()) return false;
  const bool started = QTreeWidget::edit(index, trigger, event);
  if (started) editing_ = itemFromIndex(index);
  return started;
}

void DatabaseTree::commitData(QWidget* editor) {
  // The label changes only when the server has renamed the object (closeEditor).
  (void)editor;
}

void DatabaseTree::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTreeWidgetItem* node = editing_;
  editing_ = nullptr;
  const auto* line = qobject_cast<QLineEdit*>(editor);
  const std::string typed = line ? line->text().toStdString() : std::string();
  QTreeWidget::closeEditor(editor, hint);
  if (!node || !rename_) return;
  // Enter submits; Escape reverts; losing the focus ends without a hint.
  rename_(node, text_of(node), typed, hint == QAbstractItemDelegate::SubmitModelCache);
}

}  // namespace tabulon
