// Verify from the window, against the real MariaDB and the live target: a table migrated by the
// window compares equal through the Operation menu's Verify and differs through the source
// tree's context menu once a value is changed on the target; the "Verify after migration" box of
// the configuration dialog makes a migration verify what it copied; every finished task offers
// its report, and a report that cannot be opened is named by its path.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <fstream>
#include <iterator>

#include "browser_fixture.h"
#include "config/config_commands.h"
#include "config/config_dialog.h"
#include "data/config_file.h"
#include "shell/command_ids.h"
#include "shell/report_offer.h"
#include "shell/window_prompt.h"
#include "support/mariadb_database.h"
#include "support/mssql_database.h"
#include "support/recording_connection.h"

namespace tabulon {
namespace {

using testing::MssqlServer;

class LiveWindowVerify : public testing::MariaDbDatabase, public testing::BrowserFixture {
 protected:
  void SetUp() override {
    MariaDbDatabase::SetUp();
    if (IsSkipped() || HasFatalFailure() || !ready) return;
    TABULON_REQUIRE_MSSQL();
    std::string error;
    target_database_ = scratch_.create("", error);
    ASSERT_FALSE(target_database_.empty()) << error;
    make_directory();
    run_tasks_ = true;
    // A NULL before a value, and a char column whose padding must not count.
    exec({"create table items (id int primary key, name varchar(20), qty int null, code char(4))",
          "insert into items values (1, 'one', null, 'a'), (2, 'two', 5, 'bb'), (3, null, 7, ''), (4, 'four', 0, "
          "'dddd')"});
    auto source = std::make_unique<DbConnection>();
    ASSERT_TRUE(source->open(env("TABULON_TEST_ODBC") + "DATABASE=" + database + ";").ok);
    auto target = std::make_unique<DbConnection>();
    const OpenOutcome o = target->open(MssqlServer::connection_string(target_database_));
    ASSERT_TRUE(o.ok) << o.error;
    attach(DbSide::Source, *source, database);
    attach(DbSide::Target, *target, target_database_);
    window().set_connection(DbSide::Source, std::move(source));
    window().set_connection(DbSide::Target, std::move(target));
    browser().set_dbms_name(DbSide::Source, "MariaDB");
    browser().set_dbms_name(DbSide::Target, "Microsoft SQL Server");
    report_offer_of(window()).set_opener([this](const QUrl& url) {
      opened_.push_back(url);
      return opener_works_;
    });
  }
  void TearDown() override {
    if (!dir_.empty()) remove_directory();
    scratch_.drop_all();
    MariaDbDatabase::TearDown();
  }

  // Waits for the task at position to end; its state text.
  std::string finished(std::size_t position) {
    const bool ended = testing::wait_until(
        [&] {
          const auto tasks = window().task_queue().snapshot();
          return tasks.size() > position && !tasks[position].running && tasks[position].status != TaskStatus::Waiting;
        },
        120000);
    if (!ended) return "(still running)";
    return window().task_queue().snapshot()[position].state_text;
  }
  bool logged_containing(const std::string& part) {
    for (const std::string& t : log_texts())
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
  // The offer of the last finished task's report, once it is shown.
  std::filesystem::path offered_report(const std::filesystem::path& after = {}) {
    ReportOffer& offer = report_offer_of(window());
    testing::wait_until([&] { return offer.box() && !offer.offered().empty() && offer.offered() != after; });
    return offer.offered();
  }
  void migrate_items() {
    select(DbSide::Source, "items", NodeKind::Table);
    select(DbSide::Target, target_database_, NodeKind::Database);
    prompt_.answers = {true};
    window().dispatch(command::kMigrate);
  }

  testing::MssqlScratch scratch_;
  std::string target_database_;
  std::vector<QUrl> opened_;
  bool opener_works_ = true;
};

TEST_F(LiveWindowVerify, TheMenuCommandVerifiesAMigrationAndFindsAChangedValue) {
  migrate_items();
  ASSERT_EQ(finished(0), "SUCCESS") << ::testing::PrintToString(log_texts());
  EXPECT_FALSE(logged_containing("Comparing")) << "the box is off: the migration does not verify";
  const std::filesystem::path migration_report = offered_report();

  // Operation > Verify with the source database selected: every table, against the target
  // database selected on the target tree.
  select(DbSide::Source, database, NodeKind::Database);
  prompt_.shown.clear();
  prompt_.answers = {true};
  window().dispatch(command::kVerify);
  EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"Verify database [" + database + "] against Target database [" +
                                                     target_database_ + "]?"}));
  ASSERT_EQ(finished(1), "SUCCESS") << ::testing::PrintToString(log_texts());
  TaskSnapshot verify = window().task_queue().snapshot()[1];
  EXPECT_EQ(verify.kind, TaskKind::Verify);
  EXPECT_EQ(verify.source_database, database);
  EXPECT_EQ(verify.target_database, target_database_);
  EXPECT_TRUE(logged_containing("[items] 4 row(s) on both sides, all equal")) << ::testing::PrintToString(log_texts());

  // Its report is offered; Open Report hands the file to the browser.
  const std::filesystem::path report = offered_report(migration_report);
  ASSERT_TRUE(std::filesystem::exists(report)) << report;
  EXPECT_EQ(report.parent_path(), dir_);
  EXPECT_EQ(report.filename().string().rfind("report-", 0), 0u) << report;
  QMessageBox* box = report_offer_of(window()).box();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal());
  EXPECT_NE(box->text().indexOf(QString::fromStdString(report.string())), -1) << box->text().toStdString();
  QPushButton* open_button = nullptr;
  for (QAbstractButton* b : box->buttons())
    if (b->text() == "Open Report") open_button = qobject_cast<QPushButton*>(b);
  ASSERT_NE(open_button, nullptr);
  open_button->click();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], QUrl::fromLocalFile(QString::fromStdString(report.string())));

  // One value changed on the target: the table's context menu on the source tree finds it.
  {
    DbConnection t;
    ASSERT_TRUE(t.open(MssqlServer::connection_string(target_database_)).ok);
    ASSERT_TRUE(t.run("update items set qty = 6 where id = 2").ok);
  }
  select(DbSide::Source, "items", NodeKind::Table);
  prompt_.shown.clear();
  prompt_.answers = {true};
  emit tree(DbSide::Source).context_command(&tree(DbSide::Source), command::kVerifyTable);
  EXPECT_EQ(prompt_.shown,
            (std::vector<std::string>{"Verify table [items] against Target database [" + target_database_ + "]?"}));
  ASSERT_EQ(finished(2), "FAILURE") << ::testing::PrintToString(log_texts());
  EXPECT_EQ(window().task_queue().snapshot()[2].source_object, "items");
  EXPECT_TRUE(logged_containing("[items] 1 row(s) differ: id=2 (qty)")) << ::testing::PrintToString(log_texts());

  // A report that no browser can show is named by its path.
  const std::filesystem::path failed_report = offered_report(report);
  opener_works_ = false;
  prompt_.shown.clear();
  EXPECT_FALSE(report_offer_of(window()).open(failed_report));
  EXPECT_EQ(prompt_.shown,
            (std::vector<std::string>{"No web browser could be started to show the report. It is the file " +
                                      failed_report.string()}));
}

TEST_F(LiveWindowVerify, AReportArrivingWhileAQuestionIsOpenWaitsUntilItIsAnswered) {
  migrate_items();
  ASSERT_EQ(finished(0), "SUCCESS") << ::testing::PrintToString(log_texts());
  const std::filesystem::path first = offered_report();
  ReportOffer& offer = report_offer_of(window());
  ASSERT_TRUE(offer.box() && offer.box()->isVisible());

  // The next migration runs while the user reads the stop question in a real message box.
  migrate_items();
  WindowPrompt questions(&window(), {});
  bool box_hidden_while_asked = false, box_hidden_at_second_report = false, second_arrived = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!question || question == offer.box()) return;
    if (!offer.box() || !offer.box()->isVisible()) box_hidden_while_asked = true;
    if (offer.offered() == first) return;  // the second report has not come yet
    second_arrived = true;
    box_hidden_at_second_report = !offer.box()->isVisible() && offer.held();
    question->button(QMessageBox::Cancel)->click();
  });
  watch.start(20);
  QTimer::singleShot(120000, [&] {
    if (auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) question->reject();
  });
  EXPECT_FALSE(questions.ok_cancel("Some Tasks is Processing, STOP ALL?"));
  watch.stop();
  ASSERT_TRUE(second_arrived);
  EXPECT_TRUE(box_hidden_while_asked) << "the open report box stepped back for the question";
  EXPECT_TRUE(box_hidden_at_second_report) << "the new report waited behind the question";
  // Answered: the box comes back with the new report; Escape closes it.
  ASSERT_TRUE(testing::wait_until([&] { return offer.box() && offer.box()->isVisible(); }));
  EXPECT_NE(offer.box()->text().indexOf(QString::fromStdString(offer.offered().string())), -1);
  EXPECT_EQ(offer.box()->escapeButton(), offer.box()->button(QMessageBox::Close));
}

TEST_F(LiveWindowVerify, TheCheckBoxOfTheConfigDialogMakesAMigrationVerify) {
  install_config_commands(window(), browser());
  // Connect is posted by the dialog; the test's connections stay as they are.
  browser().connect_one_side = [](Side, const ConnectionSettings&, SideSlot) { return true; };
  bool ticked = false;
  auto* poll = new QTimer(&window());
  QObject::connect(poll, &QTimer::timeout, &window(), [&] {
    auto* dialog = qobject_cast<ConfigDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    poll->stop();
    auto* box = qobject_cast<QCheckBox*>(dialog->control(ConfigDialog::kVerifyAfterMigration));
    if (box && !box->isChecked()) box->click();
    ticked = box && box->isChecked();
    qobject_cast<QPushButton*>(dialog->control(ConfigDialog::kConnectButton))->click();
  });
  poll->start(20);
  window().dispatch(command::kConfig);
  ASSERT_TRUE(ticked);
  {
    std::lock_guard g(window().environment().mutex);
    EXPECT_TRUE(window().environment().verify_after_migration);
  }
  EXPECT_EQ(*ConfigFile(dir_ / std::string(kConfigFileName)).value("Public", "VerifyAfterMigration"), "true");

  migrate_items();
  ASSERT_EQ(finished(0), "SUCCESS") << ::testing::PrintToString(log_texts());
  EXPECT_TRUE(logged_containing("VERIFY: [items] Comparing")) << ::testing::PrintToString(log_texts());
  EXPECT_TRUE(logged_containing("[items] 4 row(s) on both sides, all equal")) << ::testing::PrintToString(log_texts());
  std::ifstream in(offered_report(), std::ios::binary);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(html.find("tables verified equal"), std::string::npos);
}

}  // namespace
}  // namespace tabulon
