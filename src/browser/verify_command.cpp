#include "browser/verify_command.h"

#include <QObject>

#include "browser/browser.h"
#include "data/statements.h"
#include "shell/command_ids.h"
#include "shell/main_controller.h"

namespace tabulon {

namespace {

constexpr char kNoTargetConnection[] = "No Target DataSource Connection!";
constexpr char kNoTargetHint[] = "Please confirm your Target Database Connection is valid!";
constexpr char kNoSourceHint[] = "Please Select a database or a table to verify in Source Databases Tree!";
constexpr char kNoSourceBox[] = "No Selected Source Database Object!";
constexpr char kWrongKindHint[] = "Please select a database or a table in Source Databases Tree to verify!";
constexpr char kWrongKindBox[] = "Only tables are verified: select a database or a table!";
constexpr char kDatabaseQuestion[] = "Verify database [%s] against Target database [%s]?";
constexpr char kTableQuestion[] = "Verify table [%s] against Target database [%s]?";

// The database node at or above a node; null at the root or above any database.
const QTreeWidgetItem* database_of(const QTreeWidgetItem* node) {
  for (; node; node = node->parent())
    if (DatabaseTree::kind_of(node) == NodeKind::Database) return node;
  return nullptr;
}

}  // namespace

VerifyDecision decide_verify(const QTreeWidgetItem* source, const QTreeWidgetItem* target) {
  VerifyDecision d;
  const NodeKind kind = DatabaseTree::kind_of(source);
  const QTreeWidgetItem* database = database_of(source);
  const bool verifiable = kind == NodeKind::Database || kind == NodeKind::TablesFolder || kind == NodeKind::Table;
  if (!verifiable || !database) {
    d.hint = kWrongKindHint;
    d.box = kWrongKindBox;
    return d;
  }
  d.source_database = DatabaseTree::text_of(database);
  if (kind == NodeKind::Table) d.source_table = DatabaseTree::text_of(source);
  const QTreeWidgetItem* target_database = database_of(target);
  d.target_database = target_database ? DatabaseTree::text_of(target_database) : d.source_database;
  d.question = d.source_table.empty()
                   ? strprintf(kDatabaseQuestion, d.source_database.c_str(), d.target_database.c_str())
                   : strprintf(kTableQuestion, d.source_table.c_str(), d.target_database.c_str());
  return d;
}

namespace {

void verify_selected(MainController& window, Browser& browser) {
  UserPrompt& prompt = window.prompt();
  if (!connected(browser.tree(DbSide::Target).connection())) {
    prompt.show_hint(kNoTargetHint);
    prompt.message_box(kNoTargetConnection);
    return;
  }
  const QTreeWidgetItem* source = browser.tree(DbSide::Source).selected_node();
  if (!source) {
    prompt.show_hint(kNoSourceHint);
    prompt.message_box(kNoSourceBox);
    return;
  }
  const VerifyDecision d = decide_verify(source, browser.tree(DbSide::Target).selected_node());
  if (!d.hint.empty()) {
    prompt.show_hint(d.hint);
    prompt.message_box(d.box);
    return;
  }
  const std::int64_t stamp = browser.now();
  if (!prompt.ok_cancel(d.question)) return;
  auto task = std::make_unique<Task>();
  task->stamp = stamp;
  task->kind = TaskKind::Verify;
  task->category = category_of(TaskKind::Verify);
  task->source_dbms = browser.dbms_name(DbSide::Source);
  task->target_dbms = browser.dbms_name(DbSide::Target);
  task->source_database = d.source_database;
  task->source_object = d.source_table;
  task->target_database = d.target_database;
  window.task_queue().append(std::move(task));
  window.scheduler().start_from_command();
}

}  // namespace

void install_verify_commands(MainController& window, Browser& browser) {
  using namespace command;
  for (int id : {kVerify, kVerifyDatabase, kVerifyTable})
    window.set_command_handler(id, [&window, &browser] { verify_selected(window, browser); });
  QObject::connect(&browser.tree(DbSide::Source), &DatabaseTree::context_command, &browser,
                   [&window, &browser](DatabaseTree*, int id) {
                     if (id == kVerifyDatabase || id == kVerifyTable) verify_selected(window, browser);
                   });
}

}  // namespace tabulon
