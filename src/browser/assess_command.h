#pragma once
// "Assess" from the Operation menu: queues a task that reads the selected source database (or,
// with the root or nothing selected, every database of the source but the server's own) and
// writes the assessment report, which the window then offers to open. Nothing is created on
// either side.

#include <string>

class QTreeWidgetItem;

namespace tabulon {

class Browser;
class MainController;

struct AssessDecision {
  std::string question;         ///< asked with OK and Cancel before the task is queued
  std::string source_database;  ///< empty: every database
};

/// The database at or above the selected source node, else every database.
AssessDecision decide_assess(const QTreeWidgetItem* source);

/// Takes over the Assess command of the window.
void install_assess_command(MainController& window, Browser& browser);

}  // namespace tabulon
