#pragma once
// The live target of tools/test-servers: a SQL Server the user names or the T-SQL engine
// (TABULON_TEST_MSSQL_ODBC, _USER, _PASSWORD; _ENGINE says which). Each test gets databases of its
// own, dropped after it. Test suites that use it are named Live..., so that ctest can run them
// alone (label live_target).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/odbc_connection.h"

namespace tabulon::testing {

struct MssqlServer {
  static std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
  }
  static bool configured() { return !env("TABULON_TEST_MSSQL_ODBC").empty(); }
  /// True on the T-SQL engine, which differs from SQL Server where its README says so.
  static bool is_engine() { return env("TABULON_TEST_MSSQL_ENGINE") == "babelfish"; }
  /// The connection string with the login, in the given database (the login's default when empty).
  static std::string connection_string(const std::string& database = "") {
    std::string s = env("TABULON_TEST_MSSQL_ODBC");
    if (!s.empty() && s.back() != ';') s += ';';
    const std::string user = env("TABULON_TEST_MSSQL_USER");
    s += "UID={" + (user.empty() ? std::string("sa") : user) + "};PWD={" + braced(env("TABULON_TEST_MSSQL_PASSWORD")) +
         "};";
    if (!database.empty()) s += "Database={" + braced(database) + "};";
    return s;
  }
  static std::string braced(std::string v) {
    for (std::size_t at = v.find('}'); at != std::string::npos; at = v.find('}', at + 2)) v.insert(at, "}");
    return v;
  }
  // The tests' own quoting, independent of the code under test.
  /// A double-quoted T-SQL name.
  static std::string double_quoted(const std::string& name) {
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  }
  /// A Unicode T-SQL string literal.
  static std::string text_literal(const std::string& text) {
    std::string q = "N'";
    for (char c : text) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
  }
  /// A bracketed T-SQL name.
  static std::string quoted(const std::string& name) {
    std::string q = "[";
    for (char c : name) q += c == ']' ? std::string("]]") : std::string(1, c);
    return q + "]";
  }
};

/// Skips the test without a live target, or fails it when TABULON_REQUIRE_MSSQL=1.
#define TABULON_REQUIRE_MSSQL()                                                                            \
  do {                                                                                                     \
    if (!::tabulon::testing::MssqlServer::configured()) {                                                  \
      if (::tabulon::testing::MssqlServer::env("TABULON_REQUIRE_MSSQL") == "1")                            \
        FAIL() << "TABULON_TEST_MSSQL_ODBC is not set although a target was started";                      \
      GTEST_SKIP() << "no live target: ../shared/tsql-engine is absent and TABULON_TEST_MSSQL_ODBC unset"; \
    }                                                                                                      \
  } while (0)

/// A result read back as texts, NULL as nullopt, in the reader's text forms.
using Rows = std::vector<std::vector<std::optional<std::string>>>;

inline Rows read_rows(Connection& c, const std::string& query, std::string* error = nullptr) {
  Rows rows;
  ReaderOutcome r = c.open_reader(query);
  if (!r.reader) {
    if (error) *error = r.error.empty() ? "no rows" : r.error;
    return rows;
  }
  while (r.reader->next()) {
    std::vector<std::optional<std::string>> row;
    for (int i = 0; i < r.reader->column_count(); ++i)
      row.push_back(r.reader->is_null(i) ? std::nullopt : std::optional<std::string>(std::string(r.reader->value(i))));
    rows.push_back(std::move(row));
  }
  if (error) *error = r.reader->error();
  return rows;
}

/// The rows as text: values joined by "|", NULL as "NULL", a line each.
inline std::string list(const Rows& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "|" : "") + row[i].value_or("NULL");
    out += "\n";
  }
  return out;
}

/// Databases of one test on the live target, named after it, dropped when it ends.
class MssqlScratch {
 public:
  ~MssqlScratch() { drop_all(); }

  /// Creates a fresh database (one an earlier run left is dropped first); its name, or empty
  /// with the reason in error.
  std::string create(const std::string& suffix, std::string& error) {
    std::string name = "lt_" + test_name();
    if (!suffix.empty()) name += "_" + suffix;
    // Short names: the engine keeps a database as schemas whose names must stay within 63
    // characters. A digest of the whole name and the process keeps the cases of a parameterised
    // test, and two runs of one test, apart.
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016zx", std::hash<std::string>{}(name + "/" + std::to_string(::getpid())));
    name = name.substr(0, 23) + "_" + digest;
    DbConnection admin;
    if (const OpenOutcome o = admin.open(MssqlServer::connection_string()); !o.ok) {
      error = "cannot log in: " + o.error;
      return {};
    }
    const std::string q = MssqlServer::quoted(name);
    run_retried(admin, "if db_id(N'" + name + "') is not null drop database " + q);
    if (const ExecOutcome c = run_retried(admin, "create database " + q); !c.ok) {
      error = "create database " + name + ": " + c.error;
      return {};
    }
    made_.push_back(name);
    return name;
  }

  void drop_all() {
    if (made_.empty()) return;
    DbConnection admin;
    if (!admin.open(MssqlServer::connection_string()).ok) return;
    for (const std::string& name : made_) run_retried(admin, "drop database " + MssqlServer::quoted(name));
    made_.clear();
  }

 private:
  // The T-SQL engine keeps its catalog in PostgreSQL, whose catalog rows two sessions creating or
  // dropping databases at once can collide on ("tuple concurrently updated"): such a statement
  // is tried again after a pause.
  static ExecOutcome run_retried(DbConnection& admin, const std::string& statement) {
    ExecOutcome o;
    for (int attempt = 0; attempt < 40; ++attempt) {
      o = admin.run(statement);
      if (o.ok || o.error.find("concurrently") == std::string::npos) return o;
      std::this_thread::sleep_for(
          std::chrono::milliseconds(50 + (std::hash<std::string>{}(statement) + attempt * 37) % 200));
    }
    return o;
  }
  static std::string test_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "x";
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    return name;
  }
  std::vector<std::string> made_;
};

/// A fixture with one fresh target database and a connection whose current database it is.
class MssqlDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    TABULON_REQUIRE_MSSQL();
    std::string error;
    database = scratch.create("", error);
    ASSERT_FALSE(database.empty()) << error;
    const OpenOutcome o = target.open(MssqlServer::connection_string(database));
    ASSERT_TRUE(o.ok) << o.error;
    ASSERT_EQ(target.current_catalog(), database);
  }
  void TearDown() override { target.close(); }

  /// Runs statements that must succeed.
  void exec_target(std::initializer_list<std::string> statements) {
    for (const std::string& s : statements) {
      const ExecOutcome o = target.run(s);
      ASSERT_TRUE(o.ok) << s << ": " << o.error;
    }
  }
  Rows target_rows(const std::string& query) {
    std::string error;
    Rows r = read_rows(target, query, &error);
    EXPECT_EQ(error, "") << query;
    return r;
  }

  MssqlScratch scratch;
  std::string database;
  DbConnection target;
};

}  // namespace tabulon::testing
