/*
 * Queues a task that assesses one source database or all of them, once the user agrees. The
 * handler checks the source connection, derives the database and the question from the selected
 * node, asks, and only then fills a task and hands it to the window's queue and scheduler.
 */
#include "browser/assess_command.h"

#include "browser/browser.h"
#include "browser/database_tree.h"
#include "data/statements.h"
#include "shell/command_ids.h"
#include "shell/main_controller.h"

namespace tabulon {

namespace {

constexpr char kNoSourceConnection[] = "No Source DataSource Connection!";
constexpr char kNoSourceHint[] = "Please confirm your Source Database Connection is valid!";
constexpr char kDatabaseQuestion[] =
    "Assess database [%s]?\nIts objects are read and translated; nothing is written to any database.";
constexpr char kAllQuestion[] =
    "Assess every database of the source?\nTheir objects are read and translated; nothing is written to any "
    "database.";

}  // namespace

AssessDecision decide_assess(const QTreeWidgetItem* source) {
  AssessDecision d;
  // Climbs towards the root, so a table finds the database it belongs to; with no selection the
  // loop does not run and the name stays empty.
  for (const QTreeWidgetItem* node = source; node; node = node->parent())
    if (DatabaseTree::kind_of(node) == NodeKind::Database) {
      d.source_database = DatabaseTree::text_of(node);
      break;
    }
  d.question =
      d.source_database.empty() ? std::string(kAllQuestion) : strprintf(kDatabaseQuestion, d.source_database.c_str());
  return d;
}

namespace {

void assess_selected(MainController& window, Browser& browser) {
  UserPrompt& prompt = window.prompt();
  if (!connected(browser.tree(DbSide::Source).connection())) {
    prompt.show_hint(kNoSourceHint);
    prompt.message_box(kNoSourceConnection);
    return;
  }
  const AssessDecision d = decide_assess(browser.tree(DbSide::Source).selected_node());
  // Taken before the question, so the stamp tells when the command was given, not when OK was
  // pressed.
  const std::int64_t stamp = browser.now();
  if (!prompt.ok_cancel(d.question)) return;
  auto task = std::make_unique<Task>();
  task->stamp = stamp;
  task->kind = TaskKind::Assess;
  task->category = category_of(TaskKind::Assess);
  task->source_dbms = browser.dbms_name(DbSide::Source);
  task->target_dbms = browser.dbms_name(DbSide::Target);
  task->source_database = d.source_database;
  // The queue takes ownership here, so the task's fields must be filled before this, and the
  // scheduler is started after it.
  window.task_queue().append(std::move(task));
  // The scheduler's thread runs it, with the task list's progress: the window stays free.
  window.scheduler().start_from_command();
}

}  // namespace

// The handler holds both by reference, so the browser must live as long as the window can issue
// the command.
void install_assess_command(MainController& window, Browser& browser) {
  window.set_command_handler(command::kAssess, [&window, &browser] { assess_selected(window, browser); });
}

}  // namespace tabulon
