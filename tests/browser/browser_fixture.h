#pragma once
// A main window with the browser installed, a scripted prompt, and trees filled from any
// connection. The scheduler never gets to run a task: queued tasks stay as the commands made them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "shell/main_controller.h"
#include "shell/qt_environment.h"
#include "support/collecting.h"
#include "support/window_fixture.h"

namespace tabulon::testing {

class BrowserFixture : public WindowFixture {
 protected:
  MainController& window() {
    if (!window_) {
      window_ = std::make_unique<MainController>(window_options(run_tasks_));
      browser_ = install_browser(*window_);
      browser_->now = [] { return std::int64_t{1300000000}; };
    }
    return *window_;
  }
  Browser& browser() {
    window();
    return *browser_;
  }
  DatabaseTree& tree(DbSide side) { return browser().tree(side); }

  /// Fills a side's tree from the connection, as connecting does.
  void attach(DbSide side, Connection& connection, const std::string& catalog) {
    SideTreeFill fill;
    fill.connection = &connection;
    fill.current_catalog = catalog;
    fill.side = side == DbSide::Source ? 0 : 1;
    fill.dbms_kind = side == DbSide::Source ? 2 : 1;
    tree(side).on_connected(fill);
    tree(side).reload();
  }

  /// The output lines without their timestamps.
  std::vector<std::string> log_texts() {
    std::vector<std::string> out;
    for (const OutputLine& l : window().output_log().snapshot()) {
      const auto first = l.text.find(' ');
      const auto second = first == std::string::npos ? first : l.text.find(' ', first + 1);
      out.push_back(second == std::string::npos ? l.text : l.text.substr(second + 1));
    }
    return out;
  }
  bool logged(const std::string& text) {
    for (const std::string& t : log_texts())
      if (t == text) return true;
    return false;
  }

  /// The tree as "kind:text" lines indented by depth, in tree order; with a database named, that
  /// database's branch alone (a shared server's other databases come and go while tests run).
  static std::vector<std::string> outline(const DatabaseTree& t, const std::string& only_database = {}) {
    std::vector<std::string> out;
    std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* n, int depth) {
      if (!only_database.empty() && DatabaseTree::kind_of(n) == NodeKind::Database &&
          DatabaseTree::text_of(n) != only_database)
        return;
      out.push_back(std::string(depth * 2, ' ') + std::to_string(static_cast<int>(DatabaseTree::kind_of(n))) + ":" +
                    DatabaseTree::text_of(n));
      for (int i = 0; i < n->childCount(); ++i) walk(n->child(i), depth + 1);
    };
    for (int i = 0; i < t.topLevelItemCount(); ++i) walk(t.topLevelItem(i), 0);
    return out;
  }

  /// The first node with this text (depth-first), or null.
  static QTreeWidgetItem* find(const DatabaseTree& t, const std::string& text, NodeKind kind) {
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* n) -> QTreeWidgetItem* {
      if (DatabaseTree::text_of(n) == text && DatabaseTree::kind_of(n) == kind) return n;
      for (int i = 0; i < n->childCount(); ++i)
        if (QTreeWidgetItem* f = walk(n->child(i))) return f;
      return nullptr;
    };
    for (int i = 0; i < t.topLevelItemCount(); ++i)
      if (QTreeWidgetItem* f = walk(t.topLevelItem(i))) return f;
    return nullptr;
  }

  /// Selects the first node of this text and kind in a side's tree; fails the test without one.
  void select(DbSide side, const std::string& text, NodeKind kind) {
    QTreeWidgetItem* n = find(tree(side), text, kind);
    ASSERT_NE(n, nullptr) << text;
    tree(side).select_node(n);
  }

  /// Set before the window is made: its scheduler runs the queued tasks.
  bool run_tasks_ = false;
  Browser* browser_ = nullptr;
};

/// The fixture as a plain test.
class BrowserTest : public ::testing::Test, public BrowserFixture {
 protected:
  void SetUp() override { make_directory(); }
  void TearDown() override { remove_directory(); }
};

}  // namespace tabulon::testing
