#pragma once
// The test server of a benchmark program (TABULON_TEST_ODBC, from tools/test-servers): one
// connection, set up once by the given statements, shared by every benchmark of the program.

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/odbc_connection.h"

namespace tabulon::bench {

/// The connection of one benchmark file, after its setup statements ran once; null with the
/// reason in why. Each name gets a connection of its own, since the benchmarks of several files
/// share one program and each sets its own current database.
inline DbConnection* server_with(const std::string& name, const std::vector<std::string>& setup, std::string& why) {
  struct Made {
    std::unique_ptr<DbConnection> db;
    std::string failure;
  };
  static std::map<std::string, Made> made;
  auto [it, first] = made.try_emplace(name);
  Made& m = it->second;
  if (first) {
    const char* odbc = std::getenv("TABULON_TEST_ODBC");
    if (!odbc || !*odbc) {
      m.failure = "TABULON_TEST_ODBC is not set (start a server with tools/test-servers)";
    } else {
      m.db = std::make_unique<DbConnection>();
      if (const OpenOutcome o = m.db->open(odbc); !o.ok) m.failure = "cannot connect: " + o.error;
      for (const std::string& s : setup) {
        if (!m.failure.empty()) break;
        if (const ExecOutcome e = m.db->run(s); !e.ok) m.failure = s.substr(0, 80) + ": " + e.error;
      }
      if (!m.failure.empty()) m.db.reset();
    }
  }
  why = m.failure;
  return m.db.get();
}

/// A fresh database of this name holding `tables` tables of five columns with a primary key, a
/// unique and a plain index each, made current.
inline std::vector<std::string> database_of_tables(const std::string& database, int tables) {
  std::vector<std::string> setup = {"drop database if exists " + database,
                                    "create database " + database + " character set utf8mb4", "use " + database};
  for (int i = 0; i < tables; ++i)
    setup.push_back("create table t" + std::to_string(i) +
                    " (id int primary key, code varchar(20) not null, name varchar(100), "
                    "amount decimal(10,2), created datetime, unique key u_code (code), key k_name (name))");
  return setup;
}

}  // namespace tabulon::bench
