#pragma once
// tabulon-cli against the real MariaDB source: a fresh source database and a work directory of
// the test's own for the program's files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/file_text.h"
#include "support/mariadb_database.h"

namespace tabulon::testing {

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
