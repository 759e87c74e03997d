#pragma once
// A live target session that the server kills at a chosen statement, as a DBA's KILL would: its
// own @@SPID is killed through a second login, either right before the statement is sent (the
// statement never arrives) or right after it went through (the server did it, only the answer is
// lost: the statement then fails as the next one on the dead session does). Everything else is
// handed on; further sessions are the inner session's own, so they are not killed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "data/odbc_connection.h"
#include "support/forwarding_connection.h"
#include "support/mssql_database.h"

namespace tabulon::testing {

class KilledSession : public ForwardingConnection {
 public:
  enum class When { BeforeSending, AfterItWentThrough };

  KilledSession(std::unique_ptr<Connection> inner, std::function<bool(std::string_view)> at, When when)
      : ForwardingConnection(*inner), owned_(std::move(inner)), at_(std::move(at)), when_(when) {}

  /// Whether the session was killed.
  bool killed() const { return killed_; }

  ExecOutcome run(std::string_view statement) override {
    if (killed_ || !at_(statement)) return inner_.run(statement);
    if (when_ == When::BeforeSending) {
      kill();
      return inner_.run(statement);
    }
    ExecOutcome done = inner_.run(statement);
    EXPECT_TRUE(done.ok) << statement << ": " << done.error;
    kill();
    return inner_.run("select 1");
  }
  /// Once killed, with reopens false, the server takes no further session like it.
  std::function<std::unique_ptr<Connection>()> sibling_opener() override {
    auto inner = inner_.sibling_opener();
    if (!inner) return inner;
    return [this, inner]() -> std::unique_ptr<Connection> { return killed_ && !reopens ? nullptr : inner(); };
  }
  bool reopens = true;

 private:
  // Kills the session on the server and waits until the server no longer lists it.
  void kill() {
    killed_ = true;
    std::string error;
    const Rows spid = read_rows(inner_, "select @@spid", &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(spid.size(), 1u);
    const std::string id = spid[0][0].value_or("");
    DbConnection admin;
    const OpenOutcome o = admin.open(MssqlServer::connection_string());
    ASSERT_TRUE(o.ok) << o.error;
    const ExecOutcome k = admin.run("kill " + id);
    ASSERT_TRUE(k.ok) << k.error;
    for (int i = 0; i < 500; ++i) {
      const Rows left = read_rows(admin, "select count(*) from sys.sysprocesses where spid = " + id, &error);
      if (!left.empty() && left[0][0] == "0") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "session " << id << " still listed after its KILL";
  }

  std::unique_ptr<Connection> owned_;
  std::function<bool(std::string_view)> at_;
  When when_;
  std::atomic<bool> killed_{false};
};

}  // namespace tabulon::testing
