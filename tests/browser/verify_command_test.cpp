// Verify's checks before it queues a task: what can be verified, against which target database,
// and what is said when the selection or the connection does not allow it. No task runs here.
#include <gtest/gtest.h>

#include "browser_fixture.h"
#include "shell/command_ids.h"
#include "support/recording_connection.h"

namespace tabulon {
namespace {

using testing::RecordingConnection;

void fill(RecordingConnection& c, const std::string& database) {
  c.catalog_listing = {true, {"master", database, "archive"}, {}};
  c.table_listing = {true, {{database, "dbo", "orders", "TABLE"}}, {}};
  c.view_listing = {true, {{database, "dbo", "v_totals", "VIEW"}}, {}};
  c.column_listing = [](std::string_view) -> Listing<std::string> { return {true, {"id"}, {}}; };
  c.index_listing = [](std::string_view) -> Listing<IndexEntry> { return {true, {}, {}}; };
}

class VerifyCommandTest : public testing::BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    fill(source_, "shop");
    fill(target_, "shop");
    target_.catalog_listing = {true, {"master", "shop", "archive"}, {}};
    attach(DbSide::Source, source_, "shop");
    attach(DbSide::Target, target_, "shop");
  }
  RecordingConnection source_, target_;
};

TEST_F(VerifyCommandTest, WhatIsVerifiedAndAgainstWhichTargetDatabase) {
  struct Case {
    const char* what;
    std::string source;
    NodeKind source_kind;
    std::string target;  // empty: the target root
    NodeKind target_kind;
    std::string question;
    std::string table, target_database;
  };
  const Case cases[] = {
      // Below a target database, its database is the one verified against.
      {"source table, a target table", "orders", NodeKind::Table, "orders", NodeKind::Table,
       "Verify table [orders] against Target database [shop]?", "orders", "shop"},
      {"source database, target root", "shop", NodeKind::Database, "", NodeKind::Root,
       "Verify database [shop] against Target database [shop]?", "", "shop"},
      {"source database, other target database", "shop", NodeKind::Database, "archive", NodeKind::Database,
       "Verify database [shop] against Target database [archive]?", "", "archive"},
      {"Tables folder", "Tables", NodeKind::TablesFolder, "archive", NodeKind::Database,
       "Verify database [shop] against Target database [archive]?", "", "archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window().task_queue().clear();
    select(DbSide::Source, c.source, c.source_kind);
    if (c.target.empty())
      tree(DbSide::Target).select_node(tree(DbSide::Target).root_node());
    else
      select(DbSide::Target, c.target, c.target_kind);
    prompt_.shown.clear();
    prompt_.answers = {true};
    window().dispatch(command::kVerify);
    EXPECT_EQ(prompt_.shown, std::vector<std::string>{c.question});
    const auto tasks = window().task_queue().snapshot();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].kind, TaskKind::Verify);
    EXPECT_EQ(tasks[0].category, TaskCategory::Verify);
    EXPECT_EQ(tasks[0].source_database, "shop");
    EXPECT_EQ(tasks[0].source_object, c.table);
    EXPECT_EQ(tasks[0].target_database, c.target_database);
  }
}

TEST_F(VerifyCommandTest, NothingIsQueuedWhenTheSelectionOrTheConnectionDoesNotAllowIt) {
  struct Case {
    const char* what;
    int command;
    std::string source;  // empty: no source node selected
    NodeKind kind;
    bool cancel;
    std::vector<std::string> shown;
  };
  const std::vector<std::string> wrong_kind = {
      "hint: Please select a database or a table in Source Databases Tree to verify!",
      "Only tables are verified: select a database or a table!"};
  const Case cases[] = {
      {"a view", command::kVerifyTable, "v_totals", NodeKind::View, false, wrong_kind},
      {"the Views folder", command::kVerify, "Views", NodeKind::ViewsFolder, false, wrong_kind},
      {"the root", command::kVerify, "DATABASES", NodeKind::Root, false, wrong_kind},
      {"a field", command::kVerify, "id", NodeKind::Field, false, wrong_kind},
      {"Cancel",
       command::kVerifyDatabase,
       "shop",
       NodeKind::Database,
       true,
       {"Verify database [shop] against Target database [shop]?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    select(DbSide::Source, c.source, c.kind);
    select(DbSide::Target, "shop", NodeKind::Database);
    prompt_.shown.clear();
    prompt_.answers = {!c.cancel};
    window().dispatch(c.command);
    EXPECT_EQ(prompt_.shown, c.shown);
    EXPECT_TRUE(window().task_queue().snapshot().empty());
  }
  target_.open = false;
  prompt_.shown.clear();
  window().dispatch(command::kVerify);
  EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"hint: Please confirm your Target Database Connection is valid!",
                                                     "No Target DataSource Connection!"}));
  EXPECT_TRUE(window().task_queue().snapshot().empty());
}

}  // namespace
}  // namespace tabulon
