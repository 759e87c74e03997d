// tabulon_replay: the target's own ceiling for a migration's statements. Takes a script of
// tabulon-cli migrate --target-script (statements between lines "GO"), runs every statement
// that is not an insert on one session (the tables, keys and indexes), then sends the inserts
// over N sessions side by side, each taking the next statement not yet sent, and nothing
// else: no reading, no formatting. Prints the seconds the inserts took and their count.
// With GROUP > 0 every session wraps each GROUP of its inserts in one explicit transaction
// (BEGIN TRANSACTION ... COMMIT), to measure that against autocommit (GROUP 0, the default).
// The password comes from TABULON_TARGET_PASSWORD.
//   tabulon_replay ODBC-STRING DATABASE SCRIPT SESSIONS [GROUP]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/connecting.h"
#include "data/odbc_connection.h"
#include "dialects/mssql_dialect.h"

namespace {

std::vector<std::string> statements_of(const std::string& script) {
  std::vector<std::string> out;
  std::size_t at = script.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (at < script.size()) {
    std::size_t end = script.find("\nGO\n", at);
    if (end == std::string::npos) end = script.size();
    std::string s = script.substr(at, end - at);
    if (!s.empty() && s.find_first_not_of(" \r\n\t") != std::string::npos) out.push_back(std::move(s));
    at = end + 4;
  }
  return out;
}

bool is_insert(const std::string& s) { return s.rfind("insert into ", 0) == 0; }

}  // namespace

int main(int argc, char** argv) {
  using namespace tabulon;
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s ODBC-STRING DATABASE SCRIPT SESSIONS [GROUP]\n", argv[0]);
    return 2;
  }
  std::string connection = argv[1];
  if (!connection.empty() && connection.back() != ';') connection += ';';
  if (const char* pw = std::getenv("TABULON_TARGET_PASSWORD"); pw && *pw) connection += odbc_attribute("PWD", pw);
  const std::string use = "use " + mssql::bracketed(argv[2]);
  const int sessions = std::max(1, std::atoi(argv[4]));
  const int group = argc > 5 ? std::max(0, std::atoi(argv[5])) : 0;

  std::ifstream in(argv[3], std::ios::binary);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> all = statements_of(script), inserts;
  auto open = [&]() -> std::unique_ptr<DbConnection> {
    auto db = std::make_unique<DbConnection>();
    if (const OpenOutcome o = db->open(connection, 15); !o.ok) {
      std::fprintf(stderr, "connect failed: %s\n", o.error.c_str());
      return nullptr;
    }
    if (const ExecOutcome e = db->run(use); !e.ok) {
      std::fprintf(stderr, "%s: %s\n", use.c_str(), e.error.c_str());
      return nullptr;
    }
    return db;
  };
  {
    auto db = open();
    if (!db) return 1;
    for (std::string& s : all) {
      if (is_insert(s)) {
        inserts.push_back(std::move(s));
      } else if (s.rfind("use ", 0) != 0) {
        if (const ExecOutcome e = db->run(s); !e.ok) std::fprintf(stderr, "(not an insert) %s\n", e.error.c_str());
      }
    }
  }
  std::vector<std::unique_ptr<DbConnection>> conns;
  for (int i = 0; i < sessions; ++i) {
    conns.push_back(open());
    if (!conns.back()) return 1;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<int> failed{0};
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < sessions; ++i)
    threads.emplace_back([&, i] {
      DbConnection& db = *conns[static_cast<std::size_t>(i)];
      int open = 0;  // inserts in the session's open transaction
      for (std::size_t k; (k = next.fetch_add(1)) < inserts.size();) {
        if (group > 0 && open == 0 && !db.run("BEGIN TRANSACTION").ok) ++failed;
        if (!db.run(inserts[k]).ok) ++failed;
        if (group > 0 && ++open == group) {
          if (!db.run("COMMIT").ok) ++failed;
          open = 0;
        }
      }
      if (open > 0 && !db.run("COMMIT").ok) ++failed;
    });
  for (std::thread& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%.3f %zu %d\n", seconds, inserts.size(), failed.load());
  return failed == 0 ? 0 : 1;
}
