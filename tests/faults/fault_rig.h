#pragma once
// What the fault tests share: tasks run through the real queue, scheduler, workers and engine
// services in a private program directory, and the small file helpers the checks need.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "migration/engine_services.h"
#include "support/collecting.h"
#include "support/forwarding_connection.h"
#include "task/scheduler.h"
#include "task/task_queue.h"

namespace tabulon::faults {

namespace fs = std::filesystem;

inline std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

/// A directory named after the running test and the process, emptied first: two runs of one
/// test side by side never share it.
inline fs::path test_directory(std::string_view prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      std::string(prefix) + info->test_suite_name() + "-" + info->name() + "-" + std::to_string(::getpid());
  for (char& c : name)
    if (c == '/') c = '_';
  const fs::path dir = fs::temp_directory_path() / name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

/// Every regular file below dir (dir itself included when it is a file), with its bytes.
inline std::vector<std::pair<fs::path, std::string>> files_below(const fs::path& dir) {
  std::vector<std::pair<fs::path, std::string>> out;
  std::error_code ec;
  if (fs::is_regular_file(dir, ec)) return {{dir, file_text(dir)}};
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) out.emplace_back(it->path(), file_text(it->path()));
  return out;
}

/// A connection that records every statement on its way to another one, with the outcome.
class RecordingSource : public tabulon::testing::ForwardingConnection {
 public:
  using ForwardingConnection::ForwardingConnection;
  std::vector<std::string> statements;  ///< "run: ..." / "read: ..." with " -> error" on failure
  ExecOutcome run(std::string_view statement) override {
    ExecOutcome o = inner_.run(statement);
    note("run: ", statement, o.ok ? std::string() : o.error);
    return o;
  }
  ReaderOutcome open_reader(std::string_view statement) override {
    ReaderOutcome o = inner_.open_reader(statement);
    note("read: ", statement, o.status == ReaderOutcome::Status::Rows ? std::string() : o.error);
    return o;
  }

 private:
  void note(const char* how, std::string_view statement, const std::string& error) {
    std::lock_guard g(notes_mutex_);
    statements.push_back(how + std::string(statement) + (error.empty() ? "" : " -> " + error));
  }
  std::mutex notes_mutex_;
};

inline SchedulerTiming fast_timing() {
  return {std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1),
          std::chrono::milliseconds(5)};
}

/// The engine as the window drives it, over two given connections, in a program directory with
/// its log file.
class EngineRig {
 public:
  EngineRig(const fs::path& program_directory, Connection* source, Connection* target)
      : messenger(&sink, program_directory / "QuorvelSoft.log", testing::fixed_time), source_(source), target_(target) {
    EngineEnvironment::lay_out(env, program_directory);
    env.batch_rows = 1;  // one insert per row: the faults are placed on numbered statements
    std::error_code ec;
    fs::create_directories(env.data_cache, ec);
    scheduler = std::make_unique<Scheduler>(
        queue, messenger, observer,
        [this] {
          auto s = std::make_shared<EngineServices>(messenger, prompt, source_, target_, nullptr, nullptr, env);
          s->on_rows = on_rows;
          return s;
        },
        fast_timing());
  }
  ~EngineRig() { scheduler.reset(); }

  /// Queues a task; its category follows from its kind.
  std::uint64_t add(std::unique_ptr<Task> task) {
    task->category = category_of(task->kind);
    return queue.append(std::move(task));
  }

  /// Starts the scheduler and waits until no task is Waiting any more; false on timeout.
  bool run_all(std::chrono::seconds limit = std::chrono::seconds(120)) {
    scheduler->start_from_command();
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      bool waiting = false;
      for (const TaskSnapshot& t : queue.snapshot()) waiting = waiting || t.status == TaskStatus::Waiting;
      if (!waiting) return true;
      if (scheduler->state() == SchedulerState::Idle) scheduler->start_from_command();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  /// The state text of a task ("SUCCESS", "FAILURE", "Working", "Waiting"); "gone" when removed.
  std::string state_of(std::uint64_t id) const {
    for (const TaskSnapshot& t : queue.snapshot())
      if (t.id == id) return t.state_text;
    return "gone";
  }

  /// The output lines so far, as one text for failure messages.
  std::string output() const { return ::testing::PrintToString(sink.texts()); }
  /// The last lines, for failure messages of long runs.
  std::string tail(std::size_t n = 30) const {
    const std::vector<std::string> all = sink.texts();
    return ::testing::PrintToString(
        std::vector<std::string>(all.end() - static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end()));
  }
  bool said(std::string_view text) const {
    for (const std::string& t : sink.texts())
      if (t == text) return true;
    return false;
  }
  bool said_containing(std::string_view part) const {
    for (const std::string& t : sink.texts())
      if (t.find(part) != std::string::npos) return true;
    return false;
  }

  /// An error line ("E::", shown red) holding part.
  bool said_error_containing(std::string_view part) const {
    for (const OutputLine& l : sink.lines())
      if (l.coloured && l.text_colour == kRed && l.text.find(part) != std::string::npos) return true;
    return false;
  }

  testing::CollectingSink sink;
  Messenger messenger;
  testing::ScriptedPrompt prompt;
  EngineEnvironment env;
  TaskQueue queue;
  testing::QuietSchedulerObserver observer;
  std::function<void(std::string_view, const TransferCounts&)> on_rows;
  std::unique_ptr<Scheduler> scheduler;

 private:
  Connection* source_;
  Connection* target_;
};

inline std::unique_ptr<Task> migrate_task(TaskKind kind, std::string source_database, std::string target_database,
                                          std::string object = {}) {
  auto t = std::make_unique<Task>();
  t->kind = kind;
  t->source_database = std::move(source_database);
  t->target_database = std::move(target_database);
  t->source_object = std::move(object);
  return t;
}

inline std::unique_ptr<Task> export_task(std::string target_database, std::string selector = "A") {
  auto t = std::make_unique<Task>();
  t->kind = TaskKind::ExportDatabase;
  t->selector = std::move(selector);
  t->target_database = std::move(target_database);
  return t;
}

inline std::unique_ptr<Task> import_task(TaskKind kind, std::string target_database, std::string path,
                                         std::string table = {}) {
  auto t = std::make_unique<Task>();
  t->kind = kind;
  t->selector = kind == TaskKind::ImportTableData ? "D"
                : kind == TaskKind::ImportTables  ? "T"
                : kind == TaskKind::ImportViews   ? "V"
                                                  : "A";
  t->target_database = std::move(target_database);
  t->target_object = std::move(table);
  t->import_path = std::move(path);
  return t;
}

#ifdef TABULON_CLI_PATH
/// How a tabulon-cli run ended.
struct CliRun {
  bool timed_out = false;
  bool signalled = false;  ///< ended by a signal (an abort is 134 in a shell)
  int status = -1;         ///< the exit status when it exited
  std::string output;      ///< stdout and stderr
  /// How often part occurs in the output.
  std::size_t count(std::string_view part) const {
    std::size_t n = 0;
    for (std::size_t at = output.find(part); at != std::string::npos; at = output.find(part, at + part.size())) ++n;
    return n;
  }
};

/// Runs tabulon-cli with the arguments, ended after the time limit (a run that waits on a FIFO
/// would never end). file_size_limit, when not 0, is the largest file it may write: a full disk
/// without root, each write past it failing with EFBIG.
inline CliRun run_cli(const std::vector<std::string>& args, std::chrono::seconds limit = std::chrono::seconds(60),
                      rlim_t file_size_limit = 0) {
  CliRun r;
  // Made before the fork: the child of a threaded process may only call what is signal-safe.
  std::vector<std::string> all = {TABULON_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const rlimit l{file_size_limit, file_size_limit};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    ::close(0);  // no terminal to ask a password on
    if (file_size_limit) {
      ::signal(SIGXFSZ, SIG_IGN);
      ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ::execv(TABULON_CLI_PATH, argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return r;
  }
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) r.output.append(buffer, static_cast<std::size_t>(n));
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > until) {
      r.timed_out = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  char rest[4096];
  for (ssize_t n; (n = ::read(fds[0], rest, sizeof rest)) > 0;) r.output.append(rest, static_cast<std::size_t>(n));
  ::close(fds[0]);
  r.signalled = WIFSIGNALED(status);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}
#endif

/// The path of a tool of the source tree.
inline fs::path tool(std::string_view name) {
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "tools" / name;
}

/// A MariaDB of the test alone, started and stopped by tools/test-servers, so that killing or
/// freezing it holds up no other test. The suite's driver list (ODBCSYSINI) stays: the private
/// env file is read for the port only.
class PrivateSource : public ::testing::Test {
 protected:
  static std::string env_value(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
  }
  static int shell(const std::string& command) { return std::system(command.c_str()); }
  void SetUp() override {
    if (env_value("TABULON_TEST_ODBC").empty()) {
      if (env_value("TABULON_REQUIRE_SERVERS") == "1") FAIL() << "TABULON_TEST_ODBC is not set";
      GTEST_SKIP() << "no test server (TABULON_TEST_ODBC unset)";
    }
    dir = test_directory("tabulon-faults-");
    // A short path: the server's socket path must stay under 108 bytes.
    char servers_template[] = "/tmp/tabulon-srv.XXXXXX";
    ASSERT_NE(::mkdtemp(servers_template), nullptr);
    servers = servers_template;
    ASSERT_EQ(servers_do("start-source"), 0);
    started = true;
    const std::string env_file = file_text(servers / "env");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(env_file, m, std::regex("TABULON_TEST_MARIADB_PORT='([0-9]+)'"))) << env_file;
    odbc = "Driver={MariaDB Unicode};Server=127.0.0.1;Port=" + m[1].str() + ";";
    login = odbc + "UID=tabulon;PWD=tabulon-test-pw;";
  }
  void TearDown() override {
    if (started) servers_do("stop");
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
    if (!servers.empty()) fs::remove_all(servers, ec);
  }
  /// tools/test-servers WHAT on this test's servers.
  int servers_do(const char* what) const {
    return shell("'" + tool("test-servers").string() + "' " + what + " '" + servers.string() + "'");
  }

  fs::path dir, servers;
  std::string odbc, login;
  bool started = false;
};

}  // namespace tabulon::faults
