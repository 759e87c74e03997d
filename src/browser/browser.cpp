#include "browser/browser.h"

#include <QAction>

#include "browser/charset_dialog.h"
#include "browser/condition_dialog.h"
#include "browser/assess_command.h"
#include "browser/verify_command.h"
#include "data/statements.h"
#include "shell/command_ids.h"
#include "shell/main_controller.h"
#include "transfer/conditions.h"
#include "widgets/command_menu.h"
#include "widgets/folder_bar.h"
#include "widgets/text.h"

namespace tabulon {

namespace {

constexpr char kStopQuestion[] = "Some Tasks is Processing, STOP ALL?";
constexpr char kStoppingNotice[] = "Some Tasks is Stopping, Please try again later!!!";
constexpr char kTargetRootOnly[] =
    "Can only create database in TARGET!!!\nPlease Select Target ROOT to create new database!";
constexpr char kDefaultCharset[] = "LATIN1";
constexpr char kNoSettingsHint[] = "Press Config button, fill out connection properties and press Connect!";
constexpr char kNoSettings[] =
    "No connection properties: none were given in Config in this run and none are saved in the config file.";
constexpr char kPasswordTitle[] = "Password";
constexpr char kPasswordLabel[] = "Password of %s on the %s %s:";
constexpr char kSideConnected[] = "%s: connected (%s).";
constexpr char kConnectedStatus[] = "Connected: %s";
constexpr char kEngineInnoDb[] = "Change Storage Engine(InnoDB)";
constexpr char kEngineMyIsam[] = "Change Storage Engine(MyISAM)";
constexpr char kNowInnoDb[] = "Now Storage Engine of MySQL is InnoDB!";
constexpr char kNowMyIsam[] = "Now Storage Engine of MySQL is MyISAM!";

// The character set the session's reads come back in; the old fixed name when it cannot be read.
std::string charset_in_use(Connection* source) {
  if (!connected(source)) return kDefaultCharset;
  ReaderOutcome r = source->open_reader(kCharsetInUseQuery);
  if (!r.reader || !r.reader->next() || r.reader->is_null(0)) return kDefaultCharset;
  const std::string name(r.reader->value(0));
  return name.empty() ? std::string(kDefaultCharset) : name;
}

int menu_position(CommandMenuBar& bar, ObjectMenu menu) {
  const QString title = qs(object_menu_title(menu));
  for (int i = 0; i < bar.menu_count(); ++i)
    if (bar.menu_title(i) == title) return i;
  return -1;
}

}  // namespace

Browser::Browser(MainController& window) : QObject(&window), window_(window) {
  setObjectName("browser");
  source_ = new DatabaseTree(0, window.messenger());
  target_ = new DatabaseTree(1, window.messenger());
  for (DatabaseTree* tree : {source_, target_}) {
    const DbSide side = tree->is_target() ? DbSide::Target : DbSide::Source;
    window.set_tree(side, tree);
    window.set_side_view(side, tree);
    tree->set_title_handler([this, side](std::string_view title) {
      if (FolderBar* folder = window_.folder(side)) folder->set_current_folder_title(qs(title));
    });
    connect(tree, &DatabaseTree::node_selected, this, [this](DatabaseTree* t) { on_node_selected(*t); });
    connect(tree, &DatabaseTree::context_command, this, [this](DatabaseTree* t, int id) { tree_command(*t, id); });
    connect(tree, &DatabaseTree::dropped, this, [this](DatabaseTree*) { migrate(); });
  }
  source_->set_tip_provider([this](const QTreeWidgetItem* node) { return condition_tip(node); });
  target_->set_rename_handler([this](QTreeWidgetItem* node, const std::string& old_text, const std::string& typed,
                                     bool confirmed) { on_rename(node, old_text, typed, confirmed); });

  run_condition_dialog = [](ConditionDialog& dialog) { dialog.exec(); };
  choose_charset = [this](const std::string& current) -> std::optional<std::string> {
    CharsetDialog dialog(current, &window_);
    if (dialog.exec() != QDialog::Accepted || dialog.choice().empty()) return std::nullopt;
    return dialog.choice();
  };
  connect_one_side = [this](Side side, const ConnectionSettings& settings, SideSlot slot) {
    ConnectContext context{window_.messenger(), connect_prompt_ ? *connect_prompt_ : window_.prompt()};
    context.failure = connect_failure_;
    return connect_side(side, settings, slot, context);
  };

  using namespace command;
  window.set_command_handler(kConnect, [this] { connect_sides(); });
  window.set_command_handler(kMigrate, [this] { migrate(); });
  window.set_command_handler(kExport, [this] { export_selected(); });
  window.set_command_handler(kImport, [this] { import_selected(); });
  window.set_command_handler(kDeleteSelected, [this] { delete_selected(); });
  for (int id : {kNewDatabase, kChangeCharset, kChangeStorageEngine, kDeleteDatabase, kClearAllTables, kClearAllData,
                 kMigrationCondition, kDropTable, kDropView, kRenameTable})
    window.set_command_handler(id, [this, id] { menu_command(id); });
}

Browser::~Browser() = default;

void Browser::set_settings(DbSide side, const ConnectionSettings& settings) {
  (side == DbSide::Source ? source_settings_ : target_settings_) = settings;
}

const std::optional<ConnectionSettings>& Browser::settings(DbSide side) const {
  return side == DbSide::Source ? source_settings_ : target_settings_;
}

// ---- the object menus follow the selection ----------------------------------------------------

void Browser::on_node_selected(DatabaseTree& tree) {
  QTreeWidgetItem* node = tree.selected_node();
  CommandMenuBar* bar = window_.command_menu();
  if (!node || !bar) return;
  const MenuState state = menu_state(DatabaseTree::kind_of(node), tree.is_target(), tree.dbms_kind());
  // The menus stay where they are, so their positions and Alt keys do not move: the items of
  // the menus that do not serve the node are grayed instead of their menus being hidden.
  for (ObjectMenu menu : {ObjectMenu::Databases, ObjectMenu::Database, ObjectMenu::Table})
    if (const int position = menu_position(*bar, menu); position >= 0 && menu != state.shown)
      for (int id : bar->item_ids(position)) bar->set_item_enabled(id, false);
  for (const auto& [id, enabled] : state.items) bar->set_item_enabled(id, enabled);
  menu_owner_ = &tree;
}

void Browser::menu_command(int command_id) {
  using namespace command;
  switch (command_id) {
    case kNewDatabase: {
      QTreeWidgetItem* node = target_->selected_node();
      if (!node || node != target_->root_node()) {
        window_.prompt().message_box(kTargetRootOnly);
        return;
      }
      new_database(*target_);
      return;
    }
    case kChangeCharset:
      change_charset(*source_);
      return;
    // The condition belongs to a source table: the item is enabled only for the source tree's.
    case kMigrationCondition:
      migration_condition(*source_);
      return;
    default:
      tree_command(*target_, command_id);
      return;
  }
}

void Browser::tree_command(DatabaseTree& tree, int command_id) {
  using namespace command;
  switch (command_id) {
    case kNewDatabase:
      new_database(tree);
      return;
    case kDeleteDatabase:
      delete_database(tree);
      return;
    case kClearAllTables:
      clear_all_tables(tree);
      return;
    case kClearAllData:
      clear_all_data(tree);
      return;
    case kDropTable:
      drop_table(tree);
      return;
    case kDropView:
      drop_view(tree);
      return;
    case kRenameTable:
      rename_table(tree);
      return;
    case kMigrationCondition:
      migration_condition(tree);
      return;
    case kChangeCharset:
      change_charset(tree);
      return;
    case kChangeStorageEngine:
      switch_storage_engine(tree);
      return;
    default:
      return;
  }
}

// ---- Connect ----------------------------------------------------------------------------------

bool Browser::guard_scheduler() {
  switch (window_.scheduler_state()) {
    case SchedulerState::Processing:
      if (window_.prompt().ok_cancel(kStopQuestion)) window_.scheduler().request_stop();
      return false;
    case SchedulerState::StopRequested:
      window_.prompt().message_box(kStoppingNotice);
      return false;
    case SchedulerState::Idle:
      return true;
  }
  return false;
}

void Browser::connect_sides() {
  if (!guard_scheduler()) return;
  // Without settings from the dialog in this run, the saved ones serve.
  if (!source_settings_ && !target_settings_ && load_saved_settings) load_saved_settings();
  if (!source_settings_ && !target_settings_) {
    window_.prompt().show_hint(kNoSettingsHint);
    window_.prompt().message_box(kNoSettings);
    return;
  }
  std::vector<std::string> outcomes;
  std::vector<std::string> connected_names;
  bool failed = false;
  std::string failed_headline;
  for (DbSide side : {DbSide::Source, DbSide::Target}) {
    const std::optional<ConnectionSettings>& s = settings(side);
    if (!s || !s->connect) continue;
    // The window keeps one connection per side for the whole run; the trees and the workers'
    // services point at it, so it is reopened in place rather than replaced.
    auto* connection = dynamic_cast<DbConnection*>(window_.connection(side));
    if (!connection) {
      auto fresh = std::make_unique<DbConnection>();
      connection = fresh.get();
      window_.set_connection(side, std::move(fresh));
    }
    std::string& dbms = side == DbSide::Source ? source_dbms_ : target_dbms_;
    GatheringPrompt gathered(window_.prompt());
    std::string reason;
    connect_prompt_ = &gathered;
    connect_failure_ = &reason;
    const bool ok = connect_with_password(side, *s, SideSlot{*connection, tree(side), dbms});
    connect_prompt_ = nullptr;
    connect_failure_ = nullptr;
    const char* word = side == DbSide::Source ? "Source" : "Target";
    std::string outcome;
    for (const std::string& box : gathered.boxes) outcome += (outcome.empty() ? "" : "\n") + box;
    if (ok) {
      connected_names.push_back(dbms);
      if (outcome.empty()) outcome = strprintf(kSideConnected, word, dbms.c_str());
    } else {
      if (!failed) failed_headline = outcome.empty() ? std::string(word) : outcome.substr(0, outcome.find('\n'));
      failed = true;
      if (!reason.empty() && outcome.find(reason) == std::string::npos) outcome += "\n" + reason;
    }
    outcomes.push_back(outcome);
  }
  if (failed) {
    std::string text;
    for (const std::string& o : outcomes) text += (text.empty() ? "" : "\n\n") + o;
    window_.show_outcome(failed_headline, false);
    window_.prompt().error_box(text);
  } else if (!connected_names.empty()) {
    std::string names;
    for (const std::string& n : connected_names) names += (names.empty() ? "" : ", ") + n;
    window_.show_outcome(strprintf(kConnectedStatus, names.c_str()), true);
  }
  // What the dialog preselects: the session's own, never a name the session does not use.
  character_set_ = charset_in_use(source_->connection());
}

// A named login without a password is asked for it, as the command line does; the answer is
// kept for this run and forgotten when the server refuses it.
bool Browser::connect_with_password(DbSide side, const ConnectionSettings& settings, SideSlot slot) {
  ConnectionSettings use = settings;
  const bool source = side == DbSide::Source;
  std::string key;
  if (!use.user_id.empty() && use.password.empty()) {
    key = std::string(source ? "source\n" : "target\n") + use.user_id + "\n" + use.source_name;
    if (const auto it = asked_passwords_.find(key); it != asked_passwords_.end()) {
      use.password = it->second;
    } else {
      const std::string where = use.source_name.empty() ? std::string("server") : "server " + use.source_name;
      const std::string label =
          strprintf(kPasswordLabel, use.user_id.c_str(), source ? "source" : "target", where.c_str());
      if (const auto typed = window_.prompt().ask_password(kPasswordTitle, label)) {
        use.password = *typed;
        asked_passwords_[key] = *typed;
      } else {
        key.clear();  // cancelled: tried as it is, nothing kept
      }
    }
  }
  const bool ok = connect_one_side(source ? Side::Source : Side::Target, use, slot);
  if (!ok && !key.empty()) asked_passwords_.erase(key);
  return ok;
}

// ---- Migration condition, character sets, storage engines ---------------------------------------

std::string Browser::condition_tip(const QTreeWidgetItem* node) const {
  if (!node || DatabaseTree::kind_of(node) != NodeKind::Table) return {};
  const ConditionFile file(window_.condition_file_path());
  return condition_tip_text(file.read(DatabaseTree::grandparent_text(node), DatabaseTree::text_of(node)));
}

void Browser::migration_condition(DatabaseTree& tree) {
  if (tree.is_target()) return;
  QTreeWidgetItem* node = tree.selected_node();
  const NodeKind kind = DatabaseTree::kind_of(node);
  if (!node || (kind != NodeKind::Table && kind != NodeKind::View)) return;
  ConditionDialog dialog(ConditionFile(window_.condition_file_path()), DatabaseTree::grandparent_text(node),
                         DatabaseTree::text_of(node), tree.connection(), window_.messenger(), &window_);
  run_condition_dialog(dialog);
}

void Browser::change_charset(DatabaseTree& tree) {
  if (tree.is_target() || tree.dbms_kind() != kDbmsMySql) return;
  const std::optional<std::string> chosen = choose_charset(character_set_);
  if (!chosen) return;
  character_set_ = *chosen;
  // Each statement stands alone: a failure is reported and the others still go.
  for (const std::string& statement : charset_statements(character_set_))
    execute_statement(window_.messenger(), tree.connection(), statement, 1);
  tree.reload();
}

void Browser::switch_storage_engine(DatabaseTree& tree) {
  CommandMenuBar* bar = window_.command_menu();
  const QString text = bar ? bar->menu_text(command::kChangeStorageEngine) : QString();
  if (text.indexOf("MyISAM") > 0) {
    if (bar) bar->set_menu_text(command::kChangeStorageEngine, kEngineInnoDb);
    window_.prompt().message_box(kNowInnoDb);
    tree.set_storage_engine("InnoDB");
  } else {
    if (bar) bar->set_menu_text(command::kChangeStorageEngine, kEngineMyIsam);
    window_.prompt().message_box(kNowMyIsam);
    tree.set_storage_engine("MyISAM");
  }
}

// ---- installing -----------------------------------------------------------------------------------

Browser* install_browser(MainController& window) {
  if (Browser* existing = browser_of(window)) return existing;
  auto* browser = new Browser(window);
  install_verify_commands(window, *browser);
  install_assess_command(window, *browser);
  return browser;
}

Browser* browser_of(MainController& window) {
  return window.findChild<Browser*>("browser", Qt::FindDirectChildrenOnly);
}

}  // namespace tabulon
