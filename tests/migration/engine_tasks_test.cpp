// Tasks through the whole engine: queue, scheduler, workers, engine services and the runs,
// against recording targets. What the window and tabulon-cli do, without either.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "migration/engine_services.h"
#include "support/collecting.h"
#include "support/recording_connection.h"
#include "task/scheduler.h"
#include "task/task_queue.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using testing::Canned;
using testing::rows_of;

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class EngineTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("tabulon-engine-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data_cache");
    EngineEnvironment::lay_out(env, dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs one task to its end and gives its state text.
  std::string run(std::unique_ptr<Task> task, Connection* source, Connection* target) {
    TaskQueue queue;
    testing::QuietSchedulerObserver observer;
    SchedulerTiming fast{std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                         std::chrono::milliseconds(20)};
    Scheduler scheduler(
        queue, messenger, observer,
        [&] {
          services = std::make_shared<EngineServices>(messenger, prompt, source, target, nullptr, nullptr, env);
          return services;
        },
        fast);
    task->category = category_of(task->kind);
    const auto id = queue.append(std::move(task));
    scheduler.start_from_command();
    for (int i = 0; i < 500; ++i) {
      for (const TaskSnapshot& t : queue.snapshot())
        if (t.id == id && t.status != TaskStatus::Waiting) return t.state_text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "still running";
  }

  // The last task's report: one line per object, a table's definition and rows on one.
  std::vector<std::string> report_lines() const {
    std::vector<std::string> lines;
    const auto finished = services ? services->last_report() : std::nullopt;
    if (!finished) return lines;
    for (const ObjectReport& o : finished->report.objects)
      lines.push_back(o.name + " " + std::to_string(o.rows) + (o.created ? "" : " not created"));
    return lines;
  }

  fs::path dir;
  EngineEnvironment env;
  std::shared_ptr<EngineServices> services;
  testing::CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
  testing::ScriptedPrompt prompt;
};

TEST_F(EngineTasks, ExportThenImportADatabaseThroughTheScheduler) {
  testing::RecordingConnection sql_server;
  sql_server.table_listing = {true, {{"shop", "dbo", "people", "TABLE"}}, {}};
  Canned people;
  people.columns = {{"id", TypeCategory::Other, 4}, {"name", TypeCategory::TextLike, -9}};
  people.rows = {{"1", "O'Neil"}, {"2", std::nullopt}};
  sql_server.on("select * from [people]", people);
  sql_server.on("object_id(N'[people]')", rows_of({{"id", "int", " ", "NOT NULL", ""}}));
  sql_server.on("from sys.sql_modules", rows_of({{"twice", "FN", "create function twice(@n int) returns int"}}));
  {
    std::lock_guard g(env.mutex);
    env.backup_directory = dir / "backups";
    env.backup_directory_chosen = true;
  }
  fs::create_directories(dir / "backups");

  auto exporting = std::make_unique<Task>();
  exporting->kind = TaskKind::ExportDatabase;
  exporting->selector = "A";
  exporting->target_database = "shop";
  ASSERT_EQ(run(std::move(exporting), nullptr, &sql_server), "SUCCESS") << ::testing::PrintToString(sink.texts());
  EXPECT_EQ(sql_server.statements.front(), "use \"shop\";");
  const std::string data = file_text(dir / "backups" / "shop" / "DATA" / "people.data");
  EXPECT_NE(data.find("N'O''Neil'"), std::string::npos) << data;
  EXPECT_NE(data.find("NULL"), std::string::npos) << data;
  EXPECT_TRUE(fs::exists(dir / "backups" / "shop" / "TABLES" / "people.tbl"));
  EXPECT_TRUE(fs::exists(dir / "backups" / "shop" / "ROUTINES" / "0001_twice.fn"));
  EXPECT_EQ(report_lines(), (std::vector<std::string>{"people 2", "twice 0"}));

  testing::RecordingConnection other_server;
  auto importing = std::make_unique<Task>();
  importing->kind = TaskKind::ImportDatabase;
  importing->selector = "A";
  importing->target_database = "restore";
  importing->import_path = (dir / "backups" / "shop").string();
  ASSERT_EQ(run(std::move(importing), nullptr, &other_server), "SUCCESS") << ::testing::PrintToString(sink.texts());
  const auto& s = other_server.statements;
  ASSERT_GE(s.size(), 4u) << ::testing::PrintToString(s);
  EXPECT_EQ(s[0], "use \"restore\";");
  EXPECT_EQ(s[1].rfind("create table [people]", 0), 0u) << s[1];
  // Both rows in one statement.
  EXPECT_NE(s[2].find("N'O''Neil'"), std::string::npos) << s[2];
  EXPECT_NE(s[2].find("NULL"), std::string::npos) << s[2];
  // The routines go in last, after the rows.
  EXPECT_EQ(s.back(), "create function twice(@n int) returns int\n");
  EXPECT_EQ(report_lines(), (std::vector<std::string>{"people 2", "twice 0"}));
}

TEST_F(EngineTasks, AFailedObjectMakesTheTaskFailureAndANotConnectedSideFailsCleanly) {
  // The source is not connected: the selection fails, the task ends FAILURE, nothing is sent.
  testing::RecordingConnection target;
  auto task = std::make_unique<Task>();
  task->kind = TaskKind::MigrateTable;
  task->source_database = "shop";
  task->source_object = "orders";
  task->target_database = "copy";
  EXPECT_EQ(run(std::move(task), nullptr, &target), "FAILURE");
  const auto texts = sink.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Operation FAILURE!"), texts.end());

  // The import of a data file whose lines the target rejects ends FAILURE too.
  sink.clear();
  fs::create_directories(dir / "in");
  std::ofstream(dir / "in" / "t.data", std::ios::binary) << "insert into [t] values (N'1');\r\n";
  testing::RecordingConnection rejecting;
  Canned no;
  no.ok = false;
  no.error = "Invalid object name 't'.";
  rejecting.on("insert into", no);
  auto import = std::make_unique<Task>();
  import->kind = TaskKind::ImportTableData;
  import->selector = "D";
  import->target_database = "copy";
  import->target_object = "t";
  import->import_path = (dir / "in" / "t.data").string();
  EXPECT_EQ(run(std::move(import), nullptr, &rejecting), "FAILURE") << ::testing::PrintToString(sink.texts());
}

TEST_F(EngineTasks, AConfigFilesTypeMapThatWasRefusedStopsAMigrationBeforeAnythingIsSent) {
  testing::RecordingConnection source, target;
  env.type_map_error =
      "The config file [x.cfg]: type map entry 'bigint unsigned=bigintt': 'bigintt' is not a SQL "
      "Server type Tabulon maps to";
  auto task = std::make_unique<Task>();
  task->kind = TaskKind::MigrateTable;
  task->source_database = "shop";
  task->source_object = "orders";
  task->target_database = "copy";
  EXPECT_EQ(run(std::move(task), &source, &target), "FAILURE");
  const auto texts = sink.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), env.type_map_error), texts.end()) << ::testing::PrintToString(texts);
  EXPECT_TRUE(target.statements.empty()) << ::testing::PrintToString(target.statements);
  EXPECT_TRUE(source.statements.empty()) << ::testing::PrintToString(source.statements);
}

}  // namespace
}  // namespace tabulon
