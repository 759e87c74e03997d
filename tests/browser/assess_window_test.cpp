// Operation > Assess: which database it reads, what it says when it cannot, and (against the real
// MariaDB) the task it queues running on the scheduler with nothing on any target, ending in the
// offer to open its report.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "browser/assess_command.h"
#include "browser_fixture.h"
#include "shell/command_ids.h"
#include "shell/report_offer.h"
#include "support/mariadb_database.h"
#include "support/recording_connection.h"

namespace tabulon {
namespace {

using testing::RecordingConnection;

// Drives the Assess command through the main window and checks what it asks, queues and reports.
// The first fixture fills the source tree from a recording connection with fixed listings and
// leaves the queued tasks unrun, so a test can read the task as the command made it. The live
// fixture uses a real MariaDB database and lets the scheduler run: its test goes from the selected
// node through the queued task and the finished report to the button that opens the page. Answers
// to questions come from the scripted prompt.
class AssessCommandTest : public testing::BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    // The listings have to be set before attach(), which ends by reloading the tree from this
    // connection.
    source_.catalog_listing = {true, {"shop", "archive"}, {}};
    source_.table_listing = {true, {{"shop", "", "orders", "TABLE"}}, {}};
    source_.view_listing = {true, {}, {}};
    source_.column_listing = [](std::string_view) -> Listing<std::string> { return {true, {"id"}, {}}; };
    source_.index_listing = [](std::string_view) -> Listing<IndexEntry> { return {true, {}, {}}; };
    attach(DbSide::Source, source_, "shop");
  }
  RecordingConnection source_;
};

TEST_F(AssessCommandTest, ReadsTheSelectedDatabaseOrEveryOne) {
  struct Case {
    const char* what;
    std::string node;  // empty: the root
    NodeKind kind;
    std::string database;
  };
  // A table leads to the database it belongs to, so selecting orders still queues shop. The root
  // gives an empty source database, which stands for every one, and the question must then say so.
  const Case cases[] = {
      {"a database", "shop", NodeKind::Database, "shop"},
      {"a table of it", "orders", NodeKind::Table, "shop"},
      {"the root", "", NodeKind::Root, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The window and its queue live on from case to case, so both the queue and the shown prompts
    // are emptied for the counts of 1 to hold.
    window().task_queue().clear();
    if (c.node.empty())
      tree(DbSide::Source).select_node(tree(DbSide::Source).root_node());
    else
      select(DbSide::Source, c.node, c.kind);
    prompt_.shown.clear();
    prompt_.answers = {true};
    window().dispatch(command::kAssess);
    ASSERT_EQ(prompt_.shown.size(), 1u);
    // The expected question is worked out from the node selected now, by the function that also
    // decides for the command.
    EXPECT_EQ(prompt_.shown[0], decide_assess(tree(DbSide::Source).selected_node()).question);
    EXPECT_NE(prompt_.shown[0].find(c.database.empty() ? "every database" : "[" + c.database + "]"), std::string::npos);
    const auto tasks = window().task_queue().snapshot();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].kind, TaskKind::Assess);
    EXPECT_EQ(tasks[0].category, TaskCategory::Assess);
    EXPECT_EQ(tasks[0].source_database, c.database);
  }
  // Cancelled: nothing is queued.
  window().task_queue().clear();
  // The root is still selected from the last case, so the refusal is the only thing that keeps the
  // queue empty.
  prompt_.answers = {false};
  window().dispatch(command::kAssess);
  EXPECT_TRUE(window().task_queue().snapshot().empty());
}

TEST_F(AssessCommandTest, WithoutASourceNothingIsQueued) {
  source_.open = false;
  prompt_.shown.clear();
  window().dispatch(command::kAssess);
  // The order is part of the check: the hint comes first, then the message. No answer is scripted,
  // as no question is expected.
  EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"hint: Please confirm your Source Database Connection is valid!",
                                                     "No Source DataSource Connection!"}));
  EXPECT_TRUE(window().task_queue().snapshot().empty());
}

// Combines a real source database with the window fixture. Each base sets up and cleans up its own
// part, and SetUp and TearDown here call them in turn.
class LiveWindowAssess : public testing::MariaDbDatabase, public testing::BrowserFixture {
 protected:
  void SetUp() override {
    MariaDbDatabase::SetUp();
    // A skip or a fatal failure in the base's SetUp only returns from that function, so it has to
    // be tested here before the database is used.
    if (IsSkipped() || HasFatalFailure() || !ready) return;
    make_directory();
    // Must come before the first use of window(), which makes the window on demand and reads the
    // flag just then. attach() below is that first use.
    run_tasks_ = true;
    // The view uses regexp, which has no SQL Server counterpart. The task must still end in
    // SUCCESS: finding work to do is a result of the assessment, not a failure of it.
    exec({"create table items (id int unsigned primary key, name varchar(20))",
          "create view v_items as select id, name from items where name regexp '^a'"});
    auto source = std::make_unique<DbConnection>();
    ASSERT_TRUE(source->open(env("TABULON_TEST_ODBC") + "DATABASE=" + database + ";").ok);
    // The tree keeps a plain pointer to the connection. Moving the unique_ptr into the window
    // afterwards changes the owner but not the address, so the pointer stays good.
    attach(DbSide::Source, *source, database);
    window().set_connection(DbSide::Source, std::move(source));
    browser().set_dbms_name(DbSide::Source, "MariaDB");
    // Stands in for the desktop's opener: it records the URL and reports success, so no real
    // browser starts during the test.
    report_offer_of(window()).set_opener([this](const QUrl& url) {
      opened_.push_back(url);
      return true;
    });
  }
  void TearDown() override {
    // dir_ is empty when SetUp returned early, and then there is no directory to remove.
    if (!dir_.empty()) remove_directory();
    MariaDbDatabase::TearDown();
  }
  std::vector<QUrl> opened_;
};

TEST_F(LiveWindowAssess, RunsInTheBackgroundAndOffersItsReport) {
  select(DbSide::Source, database, NodeKind::Database);
  prompt_.answers = {true};
  window().dispatch(command::kAssess);
  // The command only queued it: the scheduler's thread does the work.
  ASSERT_EQ(window().task_queue().snapshot().size(), 1u);
  // Both conditions are needed, because a task still waiting in the queue is not running either.
  // The limit is 60000 milliseconds.
  ASSERT_TRUE(testing::wait_until(
      [&] {
        const auto tasks = window().task_queue().snapshot();
        return !tasks.empty() && !tasks[0].running && tasks[0].status != TaskStatus::Waiting;
      },
      60000));
  const TaskSnapshot task = window().task_queue().snapshot()[0];
  EXPECT_EQ(task.state_text, "SUCCESS") << ::testing::PrintToString(log_texts());
  EXPECT_EQ(task.progress, 100);
  ReportOffer& offer = report_offer_of(window());
  // The offer is waited for separately, as the task can be finished before the box is shown.
  ASSERT_TRUE(testing::wait_until([&] { return offer.box() && !offer.offered().empty(); }));
  const std::filesystem::path page = offer.offered();
  EXPECT_EQ(page.parent_path(), dir_);
  // rfind with position 0 matches only at the start of the name, so 0 means that it begins with
  // this prefix.
  EXPECT_EQ(page.filename().string().rfind("assessment-", 0), 0u) << page;
  ASSERT_TRUE(std::filesystem::exists(page));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(page).replace_extension(".json")));
  // No task report beside it: the page is the report.
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_NE(entry.path().filename().string().rfind("report-", 0), 0u) << entry.path();
  // The button is found by its text; without a match the pointer stays null and the test stops
  // before the click.
  QPushButton* open_button = nullptr;
  for (QAbstractButton* b : offer.box()->buttons())
    if (b->text() == "Open Report") open_button = qobject_cast<QPushButton*>(b);
  ASSERT_NE(open_button, nullptr);
  open_button->click();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], QUrl::fromLocalFile(QString::fromStdString(page.string())));
}

}  // namespace
}  // namespace tabulon
