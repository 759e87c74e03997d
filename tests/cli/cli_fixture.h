#pragma once
// tabulon-cli against the real MariaDB source: a fresh source database and a work directory of
// the test's own for the program's files.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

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
