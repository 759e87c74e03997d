#pragma once
// A real MariaDB source and a fresh database on the live target, with the engine services that
// the window and tabulon-cli hand the scheduler, for migrations whose outcome is read back from
// the target's own catalog and rows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "migration/engine_services.h"
#include "support/collecting.h"
#include "support/file_text.h"
#include "support/fisql.h"
#include "support/mariadb_database.h"
#include "support/mssql_database.h"
#include "task/messages.h"
#include "task/scheduler.h"
#include "task/task_queue.h"

namespace tabulon::testing {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// The pattern with every "{}" replaced by the quoted column name.
inline std::string form(const char* pattern, const std::string& quoted) {
  std::string out = pattern;
  for (auto at = out.find("{}"); at != std::string::npos; at = out.find("{}", at + quoted.size()))
    out.replace(at, 2, quoted);
  return out;
}

class LiveSourceAndTarget : public MariaDbDatabase {
 protected:
  void SetUp() override {
    MariaDbDatabase::SetUp();
    if (!ready || HasFatalFailure()) return;
    TABULON_REQUIRE_MSSQL();
    std::string error;
    target_database = scratch.create("", error);
    ASSERT_FALSE(target_database.empty()) << error;
    const OpenOutcome o = target.open(MssqlServer::connection_string(target_database));
    ASSERT_TRUE(o.ok) << o.error;
    dir = std::filesystem::temp_directory_path() / ("tabulon-live-" + database + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "data_cache");
    EngineEnvironment::lay_out(env, dir);
  }
  void TearDown() override {
    target.close();
    scratch.drop_all();
    if (!dir.empty()) std::filesystem::remove_all(dir);
    MariaDbDatabase::TearDown();
  }

  /// Runs one task through the queue, the scheduler and the engine services, as tabulon-cli
  /// does, and gives its end state ("SUCCESS" or "FAILURE").
  std::string run_task(TaskKind kind, const std::string& object = {}) {
    return run_into(&target, target_database, kind, object);
  }
  /// The same into any target connection (a script target, another database).
  std::string run_into(Connection* to, const std::string& to_database, TaskKind kind = TaskKind::MigrateDatabase,
                       const std::string& object = {}) {
    auto task = std::make_unique<Task>();
    task->kind = kind;
    task->category = category_of(kind);
    task->source_database = database;
    task->target_database = to_database;
    task->source_object = object;
    TaskQueue queue;
    QuietSchedulerObserver observer;
    SchedulerTiming fast{std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                         std::chrono::milliseconds(20)};
    Scheduler scheduler(
        queue, messenger, observer,
        [&] { return std::make_shared<EngineServices>(messenger, prompt, &db, to, nullptr, nullptr, env); }, fast);
    const auto id = queue.append(std::move(task));
    scheduler.start_from_command();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const TaskSnapshot& t : queue.snapshot())
        if (t.id == id && t.status != TaskStatus::Waiting) return t.state_text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "still running";
  }

  // Runs a script the script target wrote (it starts with a byte order mark) on the live target
  // with fisql in `on_database`, after the session statements `session` (each its own batch).
  std::string run_with_fisql(const std::filesystem::path& script, const std::string& on_database,
                             const std::vector<std::string>& session = {}) {
    EXPECT_TRUE(file_text(script).starts_with(kByteOrderMark));
    return run_script_with_fisql(script, on_database, dir, session);
  }

  /// The migration context of the same services, for runs whose tally a test reads.
  MigrationContext context() {
    services = std::make_unique<EngineServices>(messenger, prompt, &db, &target, nullptr, nullptr, env);
    return services->migration_context(&state);
  }

  Rows on_target(const std::string& query) {
    std::string error;
    Rows r = read_rows(target, query, &error);
    EXPECT_EQ(error, "") << query;
    return r;
  }
  Rows on_source(const std::string& query) {
    std::string error;
    Rows r = read_rows(db, query, &error);
    EXPECT_EQ(error, "") << query;
    return r;
  }

  bool said(std::string_view text) const {
    for (const std::string& t : sink.texts())
      if (t == text) return true;
    return false;
  }

  MssqlScratch scratch;
  std::string target_database;
  DbConnection target;
  std::filesystem::path dir;
  EngineEnvironment env;
  CollectingSink sink;
  Messenger messenger{&sink, {}, fixed_time};
  ScriptedPrompt prompt;
  SchedulerStateCell state{SchedulerState::Processing};
  std::unique_ptr<EngineServices> services;
};

}  // namespace tabulon::testing
