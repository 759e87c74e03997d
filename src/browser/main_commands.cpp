// Migrate, Export and Import: check the selections, ask, and queue one task for the scheduler.
#include <filesystem>

#include "browser/browser.h"
#include "data/statements.h"
#include "scripts/backup_directories.h"
#include "shell/main_controller.h"

namespace tabulon {

namespace {

constexpr char kNoTargetConnection[] = "No Target DataSource Connection!";
constexpr char kMigrateNoTargetHint[] = "Please confirm your Target Database Connection is valid!";
constexpr char kNoSourceHint[] = "Please Select a Object to Convert in Source Databases Tree!";
constexpr char kNoSourceBox[] = "No Selected Source Database Object!";
constexpr char kNoTargetNodeHint[] = "Please Select a object in Target Tree!";
constexpr char kNoTargetNodeBox[] = "No Selected Target Objects!";
constexpr char kTargetDatabaseHint[] = "Please select a database in Target Database Tree!";
constexpr char kTargetDatabaseBox[] = "Please select a target Database!";
constexpr char kCloneQuestion[] = "Clone database [%s] of source tree?";
constexpr char kDatabaseQuestion[] = "Convert database [%s] into Target database [%s]?";
constexpr char kTableQuestion[] = "Convert table [%s] into Target database [%s]?";
constexpr char kTablesQuestion[] = "Convert tables of [%s] into Target database [%s]?";
constexpr char kViewQuestion[] = "Convert view [%s] into Target database [%s]?";
constexpr char kViewsQuestion[] = "Convert views of [%s] into Target database [%s]?";
constexpr char kRoutineQuestion[] = "Convert routine [%s] into Target database [%s]?";
constexpr char kRoutinesQuestion[] = "Convert routines and triggers of [%s] into Target database [%s]?";
constexpr char kTriggerQuestion[] = "Convert trigger [%s] into Target database [%s]?";

constexpr char kScriptNoTargetHint[] = "Please confirm your target Database connected SUCCESSFULLY!";
constexpr char kExportNoNodeHint[] = "Please select a Object in Target Databases Tree to Export!";
constexpr char kImportNoNodeHint[] = "Please select a Object in Target Databases Tree to Import!";
// Shown by both export_selected and import_selected when the target tree has no selection; the
// hint shown before it is what tells the two commands apart.
constexpr char kNoNodeBox[] = "No selected Objects of Target DB to Export!";
constexpr char kBackupChooser[] = "Please choise your backup directory:";
constexpr char kImportChooser[] = "Please choise your import directory:";
constexpr char kImportFileTitle[] = "Import Database From";
constexpr char kImportFileFilter[] = "Data from SQL Script (*.data)";
// No separator stands before the name, so the path put in must bring its own: "D:\" gives
// "D:\Backup.Script".
constexpr char kDriveRootBackup[] = "%sBackup.Script";

constexpr char kDataCache[] = "data_cache";
constexpr char kBackup[] = "backup";

// Copies a node into plain values, so the decisions below need no widget. For the table orders in
// shop it gives text "orders", parent "Tables" and grandparent "shop".
NodeRef ref_of(const QTreeWidgetItem* node) {
  return {DatabaseTree::kind_of(node), DatabaseTree::text_of(node), DatabaseTree::parent_text(node),
          DatabaseTree::grandparent_text(node)};
}

// The directory preparation under the program directory, on the path the runs carry.
void prepare_under(MainController& window, const char* relative) {
  EngineEnvironment& env = window.environment();
  std::filesystem::path program, current;
  {
    // The mutex covers just the two copies and is free again while the directory is prepared; the
    // resulting path is stored under a second, equally short lock.
    std::lock_guard g(env.mutex);
    program = env.program_directory;
    current = env.current_directory;
  }
  prepare_directory_under(window.messenger(), program, relative, current);
  std::lock_guard g(env.mutex);
  env.current_directory = current;
}

// The same copy, prepare and store steps as prepare_under, for a path the user chose; the program
// directory plays no part.
void prepare_full(MainController& window, const std::string& path) {
  EngineEnvironment& env = window.environment();
  std::filesystem::path current;
  {
    std::lock_guard g(env.mutex);
    current = env.current_directory;
  }
  prepare_full_path(window.messenger(), path, current);
  std::lock_guard g(env.mutex);
  env.current_directory = current;
}

}  // namespace

// Works on values alone and has three outcomes, which migrate() tests in this order: a hint with
// its box text means refused, a kind means one task to queue after the question, and
// start_scheduler alone means no task but a scheduler start.
MigrateDecision decide_migration(const NodeRef& s, const NodeRef& t) {
  MigrateDecision d;
  const auto refuse = [&d] {
    d.hint = kTargetDatabaseHint;
    d.box = kTargetDatabaseBox;
  };
  // Dropping on the target's root names no database, so the copy takes the source's name: shop
  // becomes shop. Only a whole source database can be cloned this way; a table or folder is
  // refused.
  if (t.kind == NodeKind::Root) {
    if (s.kind != NodeKind::Database) {
      refuse();
      return d;
    }
    d.question = strprintf(kCloneQuestion, s.text.c_str());
    d.kind = TaskKind::CloneDatabase;
    d.source_database = s.text;
    d.target_database = s.text;
    return d;
  }
  // Past the root, a database node is the one accepted target. Its folders, tables and fields are
  // refused, even though they lie inside a database.
  if (t.kind != NodeKind::Database) {
    refuse();
    return d;
  }
  // Set ahead of the switch for all source kinds; the default branch has to clear it again.
  d.target_database = t.text;
  switch (s.kind) {
    case NodeKind::Database:
      d.question = strprintf(kDatabaseQuestion, s.text.c_str(), t.text.c_str());
      d.kind = TaskKind::MigrateDatabase;
      d.source_database = s.text;
      break;
    case NodeKind::Table:
      d.question = strprintf(kTableQuestion, s.text.c_str(), t.text.c_str());
      d.kind = TaskKind::MigrateTable;
      // An object hangs below a folder, which hangs below its database, so the database is two
      // levels up. For the folder itself, as in the next case, it is one level up.
      d.source_database = s.grandparent;
      d.source_object = s.text;
      break;
    case NodeKind::TablesFolder:
      d.question = strprintf(kTablesQuestion, s.parent.c_str(), t.text.c_str());
      d.kind = TaskKind::MigrateTables;
      d.source_database = s.parent;
      break;
    case NodeKind::View:
      d.question = strprintf(kViewQuestion, s.text.c_str(), t.text.c_str());
      d.kind = TaskKind::MigrateView;
      d.source_database = s.grandparent;
      d.source_object = s.text;
      break;
    case NodeKind::ViewsFolder:
      d.question = strprintf(kViewsQuestion, s.parent.c_str(), t.text.c_str());
      d.kind = TaskKind::MigrateViews;
      d.source_database = s.parent;
      break;
    case NodeKind::Routine:
    case NodeKind::Trigger:
      // Routines and triggers share one task kind and the same fields; the wording of the question
      // is all that differs here.
      d.question =
          strprintf(s.kind == NodeKind::Routine ? kRoutineQuestion : kTriggerQuestion, s.text.c_str(), t.text.c_str());
      d.kind = TaskKind::MigrateRoutine;
      d.source_database = s.grandparent;
      d.source_object = s.text;
      break;
    case NodeKind::RoutinesFolder:
    case NodeKind::TriggersFolder:
      // Either folder migrates both: the procedures and triggers run after the functions they call.
      d.question = strprintf(kRoutinesQuestion, s.parent.c_str(), t.text.c_str());
      d.kind = TaskKind::MigrateRoutines;
      d.source_database = s.parent;
      break;
    // Reached by a source root, a field, an index or their folders. No question and no kind are
    // set, so migrate() asks nothing and queues nothing, yet still starts the scheduler.
    default:
      d.target_database.clear();
      d.start_scheduler = true;
      break;
  }
  return d;
}

// Length alone tells a drive root from a folder: "D:\" has 3 characters and gets a subfolder,
// while "D:\dumps" has 8 and is returned as it is. Callers rule out an empty choice first.
std::string backup_directory_of(std::string_view chosen) {
  if (chosen.size() > 3) return std::string(chosen);
  return strprintf(kDriveRootBackup, std::string(chosen).c_str());
}

// Fills what all commands have in common; databases, object, selector and import path are left to
// the caller. The category must be set before the last test, because the source DBMS is recorded
// for migrations alone.
std::unique_ptr<Task> Browser::new_task(TaskKind kind, std::int64_t stamp) const {
  auto task = std::make_unique<Task>();
  task->status = TaskStatus::Waiting;
  task->stamp = stamp;
  task->kind = kind;
  task->category = category_of(kind);
  task->state_text = "Waiting";
  task->target_dbms = target_dbms_;
  if (task->category == TaskCategory::Migration) task->source_dbms = source_dbms_;
  return task;
}

// Ownership passes to the task queue here, so a caller completes all fields of the task first and
// cannot touch it afterwards.
void Browser::queue(std::unique_ptr<Task> task) { window_.task_queue().append(std::move(task)); }

void Browser::migrate() {
  UserPrompt& prompt = window_.prompt();
  if (!connected(target_->connection())) {
    prompt.show_hint(kMigrateNoTargetHint);
    prompt.message_box(kNoTargetConnection);
    return;
  }
  prepare_under(window_, kDataCache);
  QTreeWidgetItem* s = source_->selected_node();
  // A source that is not connected ends here too: its tree is empty, so nothing can be selected.
  // That is why only the target's connection is tested above.
  if (!s) {
    prompt.show_hint(kNoSourceHint);
    prompt.message_box(kNoSourceBox);
    return;
  }
  QTreeWidgetItem* t = target_->selected_node();
  if (!t) {
    prompt.show_hint(kNoTargetNodeHint);
    prompt.message_box(kNoTargetNodeBox);
    return;
  }
  // Taken before the question opens, so the time the user needs to answer does not shift the
  // stamp.
  const std::int64_t stamp = now();
  const MigrateDecision d = decide_migration(ref_of(s), ref_of(t));
  if (!d.hint.empty()) {
    prompt.show_hint(d.hint);
    prompt.message_box(d.box);
    return;
  }
  // Cancel leaves at once, with no task queued and the scheduler not started. An empty question
  // skips the prompt.
  if (!d.question.empty() && !prompt.ok_cancel(d.question)) return;
  if (d.kind) {
    auto task = new_task(*d.kind, stamp);
    task->source_database = d.source_database;
    task->source_object = d.source_object;
    task->target_database = d.target_database;
    queue(std::move(task));
  }
  if (d.kind || d.start_scheduler) window_.scheduler().start_from_command();
}

void Browser::export_selected() {
  UserPrompt& prompt = window_.prompt();
  if (!connected(target_->connection())) {
    prompt.show_hint(kScriptNoTargetHint);
    prompt.message_box(kNoTargetConnection);
    return;
  }
  prepare_under(window_, kBackup);
  const std::int64_t stamp = now();
  QTreeWidgetItem* t = target_->selected_node();
  if (!t) {
    prompt.show_hint(kExportNoNodeHint);
    prompt.message_box(kNoNodeBox);
    // Unlike migrate(), a missing selection still starts the scheduler, so tasks already waiting
    // in the queue get their turn.
    window_.scheduler().start_from_command();
    return;
  }
  const std::optional<std::string> chosen = prompt.choose_folder(kBackupChooser);
  // A cancelled chooser changes nothing: the former backup directory stays and the scheduler is
  // not started.
  if (!chosen || chosen->empty()) return;
  const std::string directory = backup_directory_of(*chosen);
  {
    // Path and flag change under one lock, so a reader holding the mutex sees them together. The
    // block ends before prepare_full, which locks the same mutex itself.
    EngineEnvironment& env = window_.environment();
    std::lock_guard g(env.mutex);
    env.backup_directory = directory;
    env.backup_directory_chosen = true;
  }
  prepare_full(window_, directory);

  const NodeRef node = ref_of(t);
  std::unique_ptr<Task> task;
  // For other kinds, such as a field or the routines folder, the task stays null: nothing is
  // queued, but the scheduler start and the list refresh below still happen.
  switch (node.kind) {
    case NodeKind::Database:
    case NodeKind::TablesFolder:
    case NodeKind::ViewsFolder:
      task = new_task(TaskKind::ExportDatabase, stamp);
      // One task kind serves three nodes, told apart by the selector: "A" for the database node,
      // "T" for its Tables folder, "V" for its Views folder.
      task->selector = node.kind == NodeKind::Database ? "A" : node.kind == NodeKind::TablesFolder ? "T" : "V";
      task->target_database = node.kind == NodeKind::Database ? node.text : node.parent;
      break;
    case NodeKind::Table:
    case NodeKind::View:
      task = new_task(TaskKind::ExportObject, stamp);
      task->selector = node.kind == NodeKind::Table ? "T" : "V";
      task->target_database = node.grandparent;
      task->target_object = node.text;
      break;
    default:
      break;
  }
  if (task) queue(std::move(task));
  window_.scheduler().start_from_command();
  window_.refresh_task_list_now();
}

void Browser::import_selected() {
  UserPrompt& prompt = window_.prompt();
  if (!connected(target_->connection())) {
    prompt.show_hint(kScriptNoTargetHint);
    prompt.message_box(kNoTargetConnection);
    return;
  }
  prepare_under(window_, kBackup);
  const std::int64_t stamp = now();
  QTreeWidgetItem* t = target_->selected_node();
  if (!t) {
    prompt.show_hint(kImportNoNodeHint);
    prompt.message_box(kNoNodeBox);
    window_.scheduler().start_from_command();
    return;
  }
  const NodeRef node = ref_of(t);
  std::optional<std::string> chosen;
  // The node decides what is asked for: a folder for a database or one of its two folders, a
  // single file for a table. Only a chosen folder is prepared as a directory.
  switch (node.kind) {
    case NodeKind::Database:
    case NodeKind::TablesFolder:
    case NodeKind::ViewsFolder:
      chosen = prompt.choose_folder(kImportChooser);
      if (chosen && !chosen->empty()) prepare_full(window_, *chosen);
      break;
    case NodeKind::Table: {
      std::string start;
      {
        EngineEnvironment& env = window_.environment();
        std::lock_guard g(env.mutex);
        // Copied under the lock so that the file dialog opens without holding it. The path is the
        // one prepare_under stored a moment ago.
        start = env.current_directory.string();
      }
      chosen = prompt.choose_file(kImportFileTitle, kImportFileFilter, start);
      break;
    }
    // Unsupported kinds leave before any chooser opens. The second switch relies on this: its
    // default branch can then only mean the Views folder.
    default:
      return;
  }
  if (!chosen || chosen->empty()) return;
  // Remembered only once a path is chosen, so a cancelled import keeps the previous kind.
  import_node_kind_ = node.kind;
  {
    EngineEnvironment& env = window_.environment();
    std::lock_guard g(env.mutex);
    // Export also stores the directory; here just the flag is set, and the chosen path travels in
    // the task's import_path.
    env.backup_directory_chosen = true;
  }

  std::unique_ptr<Task> task;
  switch (node.kind) {
    case NodeKind::Database:
      task = new_task(TaskKind::ImportDatabase, stamp);
      task->selector = "A";
      task->target_database = node.text;
      break;
    case NodeKind::Table:
      task = new_task(TaskKind::ImportTableData, stamp);
      task->selector = "D";
      task->target_database = node.grandparent;
      task->target_object = node.text;
      break;
    case NodeKind::TablesFolder:
      task = new_task(TaskKind::ImportTables, stamp);
      task->selector = "T";
      task->target_database = node.parent;
      break;
    default:
      task = new_task(TaskKind::ImportViews, stamp);
      task->selector = "V";
      task->target_database = node.parent;
      break;
  }
  // Holds a file path for a table and a folder path for the other three kinds, matching the
  // chooser used above.
  task->import_path = *chosen;
  queue(std::move(task));
  window_.scheduler().start_from_command();
  window_.refresh_task_list_now();
}

}  // namespace tabulon
