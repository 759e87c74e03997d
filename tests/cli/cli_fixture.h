#pragma once
// tabulon-cli against the real MariaDB source: a fresh source database and a work directory of
// the test's own for the program's files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/mariadb_database.h"

namespace tabulon::testing {

struct CliRun {
  int status = -1;
  std::string out;  // stdout and stderr, unless stderr was sent elsewhere
};

/// tabulon-cli with `args` (shell words) under the environment assignments `env`.
inline CliRun run_cli(const std::string& args, const std::string& env = {}, const char* stderr_to = "&1") {
  const std::string command = env + " '" TABULON_CLI_PATH "' " + args + " 2>" + stderr_to;
  CliRun r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

struct Interrupted {
  bool signalled = false;
  int status = -1;  // as waitpid gives it
  std::string out;  // stderr: the messages
};

/// tabulon-cli with `args` and the environment entries `env` ("NAME=value") added, its stderr
/// read line by line: once a line holds `when`, `before` runs and the signal is sent.
inline Interrupted interrupt_cli(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                 const std::string& when, int signal_number, const std::function<void()>& before = {}) {
  Interrupted r;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return r;
  std::vector<char*> argv{const_cast<char*>(TABULON_CLI_PATH)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return r;
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[0]);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    ::execv(TABULON_CLI_PATH, argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  FILE* err = ::fdopen(pipe_fds[0], "r");
  char line[4096];
  while (std::fgets(line, sizeof line, err)) {
    r.out += line;
    if (!r.signalled && std::string(line).find(when) != std::string::npos) {
      if (before) before();
      ::kill(pid, signal_number);
      r.signalled = true;
    }
  }
  std::fclose(err);
  if (::waitpid(pid, &r.status, 0) != pid) r.status = -1;
  return r;
}

class CliFixture : public MariaDbDatabase {
 protected:
  void SetUp() override {
    MariaDbDatabase::SetUp();
    if (!ready) return;
    // The process in the name: runs of the same test from other checkouts share /tmp.
    work = std::filesystem::temp_directory_path() / ("tabulon-cli-" + database + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
  }
  void TearDown() override {
    if (!work.empty()) std::filesystem::remove_all(work);
    MariaDbDatabase::TearDown();
  }

  /// The source's ODBC connection string, without the login.
  static std::string source_odbc() {
    return "Driver={MariaDB Unicode};Server=127.0.0.1;Port=" + env("TABULON_TEST_MARIADB_PORT") + ";";
  }

  std::filesystem::path work;
};

}  // namespace tabulon::testing
