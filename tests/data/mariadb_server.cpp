#include "mariadb_server.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tabulon::testing {

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void MariaDbTest::SetUp() {
  TABULON_REQUIRE_MARIADB();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("t_") + info->test_suite_name() + "_" + info->name();
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
  database = name.substr(0, 64);
  DbConnection admin;
  const OpenOutcome o = admin.open(base_string());
  ASSERT_TRUE(o.ok) << o.error;
  ASSERT_TRUE(admin.run("drop database if exists `" + database + "`").ok);
  const ExecOutcome c = admin.run("create database `" + database + "` character set utf8mb4");
  ASSERT_TRUE(c.ok) << c.error;
  const OpenOutcome opened = db.open(base_string() + "DATABASE=" + database + ";");
  ASSERT_TRUE(opened.ok) << opened.error;
  ready = true;
}

void MariaDbTest::TearDown() {
  if (!ready) return;
  db.close();
  DbConnection admin;
  if (admin.open(base_string()).ok) admin.run("drop database if exists `" + database + "`");
}

void MariaDbTest::exec(const std::string& statement) {
  const ExecOutcome o = db.run(statement);
  ASSERT_TRUE(o.ok) << statement << ": " << o.error;
}

}  // namespace tabulon::testing
