#pragma once
// A real MariaDB source and a fresh database on the live target, with the engine services that
// the window and tabulon-cli hand the scheduler, for migrations whose outcome is read back from
// the target's own catalog and rows.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "migration/engine_services.h"
#include "support/collecting.h"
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

inline std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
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
    dir = std::filesystem::temp_directory_path() / ("tabulon-live-" + database);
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

  // Runs a script on the live target with fisql in `on_database`, after the session statements
  // `session` (each its own batch). Gives fisql's output; a statement the server refused shows
  // as "Msg ..." in it.
  std::string run_with_fisql(const std::filesystem::path& script, const std::string& on_database,
                             const std::vector<std::string>& session = {}) {
    const auto conf = dir / "freetds.conf";
    std::ofstream(conf) << "[tabulon_fisql]\n\thost = " << fisql_host() << "\n\tport = " << fisql_port()
                        << "\n\ttds version = 7.4\n\tclient charset = UTF-8\n";
    std::string text = file_text(script);
    EXPECT_TRUE(text.starts_with(kByteOrderMark));
    std::string head(kByteOrderMark);
    for (const std::string& s : session) head += s + "\nGO\n";
    const auto input = dir / "fisql-input.sql";
    std::ofstream(input, std::ios::binary) << head << text.substr(kByteOrderMark.size());
    const auto output = dir / "fisql-output.txt";
    // The login comes from the environment inside the shell, never from this command's text.
    const std::string command = "FREETDSCONF='" + conf.string() +
                                "' fisql -S tabulon_fisql -U \"$TABULON_TEST_MSSQL_USER\" "
                                "-P \"$TABULON_TEST_MSSQL_PASSWORD\" -D '" +
                                on_database + "' -i '" + input.string() + "' > '" + output.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string out = file_text(output);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("Msg "), std::string::npos) << out;
    return out;
  }

  // Server= and Port= of the target's connection string, for a client that reads freetds.conf.
  static std::string odbc_attribute_of(const std::string& key) {
    const std::string odbc = MssqlServer::env("TABULON_TEST_MSSQL_ODBC");
    std::size_t at = 0;
    while (at < odbc.size()) {
      const std::size_t end = std::min(odbc.find(';', at), odbc.size());
      const std::string part = odbc.substr(at, end - at);
      const std::size_t eq = part.find('=');
      if (eq != std::string::npos && equal_words(part.substr(0, eq), key)) return part.substr(eq + 1);
      at = end + 1;
    }
    return {};
  }
  static bool equal_words(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  }
  static std::string fisql_host() {
    const std::string server = odbc_attribute_of("Server");
    return server.empty() ? "127.0.0.1" : server.substr(0, server.find(','));
  }
  static std::string fisql_port() {
    const std::string port = MssqlServer::env("TABULON_TEST_MSSQL_PORT");
    if (!port.empty()) return port;
    const std::string server = odbc_attribute_of("Server"), given = odbc_attribute_of("Port");
    if (server.find(',') != std::string::npos) return server.substr(server.find(',') + 1);
    return given.empty() ? "1433" : given;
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
