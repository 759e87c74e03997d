#pragma once
// The real MariaDB server of tools/test-servers: each test gets its own database, dropped after.

#include <gtest/gtest.h>

#include <string>

#include "data/odbc_connection.h"

namespace tabulon::testing {

/// The environment's value, or empty.
std::string env_or_empty(const char* name);

/// Skips the test (or fails it when TABULON_REQUIRE_SERVERS=1) when no server is configured.
#define TABULON_REQUIRE_MARIADB()                                                    \
  do {                                                                               \
    if (::tabulon::testing::env_or_empty("TABULON_TEST_ODBC").empty()) {             \
      if (::tabulon::testing::env_or_empty("TABULON_REQUIRE_SERVERS") == "1")        \
        FAIL() << "TABULON_TEST_ODBC is not set (run tools/test-servers start DIR)"; \
      GTEST_SKIP() << "no test server (TABULON_TEST_ODBC unset)";                    \
    }                                                                                \
  } while (0)

/// A fixture with a fresh database named after the test, and a connection whose current
/// database it is.
class MariaDbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Runs a statement that must succeed.
  void exec(const std::string& statement);
  /// The server's connection string without a database.
  static std::string base_string() { return env_or_empty("TABULON_TEST_ODBC"); }

  std::string database;  ///< this test's database
  DbConnection db;       ///< connected to it
  bool ready = false;
};

}  // namespace tabulon::testing
