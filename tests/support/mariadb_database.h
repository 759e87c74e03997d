#pragma once
// A throwaway database on the real MariaDB of tools/test-servers, named after the running test
// and dropped after it, for test programs outside tests/data.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "data/odbc_connection.h"

namespace tabulon::testing {

/// A fixture with a fresh utf8mb4 database named after the test and a connection using it.
/// Skips without a server, or fails when TABULON_REQUIRE_SERVERS=1.
class MariaDbDatabase : public ::testing::Test {
 protected:
  static std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
  }

  void SetUp() override {
    if (env("TABULON_TEST_ODBC").empty()) {
      if (env("TABULON_REQUIRE_SERVERS") == "1") FAIL() << "TABULON_TEST_ODBC is not set";
      GTEST_SKIP() << "no test server (TABULON_TEST_ODBC unset)";
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("k_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    // Names longer than MariaDB's 64 characters keep a digest of the whole, so that cases of one
    // parameterised test, which differ only at the end, never share a database.
    if (name.size() > 64) {
      char digest[17];
      std::snprintf(digest, sizeof digest, "%016zx", std::hash<std::string>{}(name));
      name = name.substr(0, 47) + "_" + digest;
    }
    database = name;
    DbConnection admin;
    const OpenOutcome o = admin.open(env("TABULON_TEST_ODBC"));
    ASSERT_TRUE(o.ok) << o.error;
    ASSERT_TRUE(admin.run("drop database if exists `" + database + "`").ok);
    const ExecOutcome c = admin.run("create database `" + database + "` character set utf8mb4");
    ASSERT_TRUE(c.ok) << c.error;
    const OpenOutcome opened = db.open(env("TABULON_TEST_ODBC") + "DATABASE=" + database + ";");
    ASSERT_TRUE(opened.ok) << opened.error;
    ready = true;
  }

  void TearDown() override {
    if (!ready) return;
    db.close();
    DbConnection admin;
    if (admin.open(env("TABULON_TEST_ODBC")).ok) admin.run("drop database if exists `" + database + "`");
  }

  /// Runs statements that must succeed.
  void exec(std::initializer_list<std::string> statements) {
    for (const std::string& s : statements) {
      const ExecOutcome o = db.run(s);
      ASSERT_TRUE(o.ok) << s << ": " << o.error;
    }
  }

  /// Loads tools/demo/demo.sql into this test's database with the command-line client.
  void load_demo() {
    const auto demo = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "tools/demo/demo.sql";
    std::ifstream in(demo, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string sql = text.str();
    ASSERT_FALSE(sql.empty()) << demo;
    for (auto at = sql.find("tabulon_demo"); at != std::string::npos;
         at = sql.find("tabulon_demo", at + database.size()))
      sql.replace(at, 12, database);
    run_client(sql, {}, "loading the demo failed");
    exec({"use `" + database + "`"});
  }

  /// Feeds SQL to the command-line client as root, in `in_database` when one is given.
  void run_client(const std::string& sql, const std::string& in_database = {}, const std::string& what = {}) {
    const std::string socket = env("TABULON_TEST_MARIADB_SOCKET");
    ASSERT_FALSE(socket.empty());
    std::string command = "mariadb --no-defaults --default-character-set=utf8mb4 --socket='" + socket + "' -uroot";
    if (!in_database.empty()) command += " '" + in_database + "'";
    FILE* client = ::popen(command.c_str(), "w");
    ASSERT_NE(client, nullptr);
    std::fwrite(sql.data(), 1, sql.size(), client);
    ASSERT_EQ(::pclose(client), 0) << what;
  }

  /// One statement through the command-line client in this test's database: the
  /// prepared-statement protocol has no CREATE TRIGGER or CREATE EVENT, and MariaDB Connector/ODBC
  /// crashes on them.
  void with_client(const std::string& statement) {
    run_client("delimiter //\n" + statement + "//\n", database, statement);
  }

  std::string database;
  DbConnection db;
  bool ready = false;
};

}  // namespace tabulon::testing
