#pragma once
// "Verify" from the Operation menu, the source tree's object menus and its context menus: queues
// a task that compares the selected source database or table with its target database.

#include <string>

#include "browser/database_tree.h"

namespace tabulon {

class Browser;
class MainController;

/// What Verify does for the selected source node and the database the target side offers.
struct VerifyDecision {
  std::string hint, box;  ///< shown when the node cannot be verified
  std::string question;   ///< asked with OK and Cancel before the task is queued
  std::string source_database, source_table, target_database;
};

/// A source database, its "Tables" folder or one of its tables is verified; the target database
/// is the one selected on the target tree, else the source database's own name.
VerifyDecision decide_verify(const QTreeWidgetItem* source, const QTreeWidgetItem* target);

/// Takes over the three Verify commands of the window and the source tree's context menu.
void install_verify_commands(MainController& window, Browser& browser);

}  // namespace tabulon
