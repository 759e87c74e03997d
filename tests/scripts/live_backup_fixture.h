#pragma once
// A backup's two ends on the live target: a source database to export and an empty one to
// import into, each with a session of its own, and the directory the backup goes to.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "script_fixture.h"
#include "support/mssql_database.h"

namespace tabulon::testing {

class LiveBackupFixture : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    TABULON_REQUIRE_MSSQL();
    std::string error;
    source_db = scratch.create("src", error);
    ASSERT_FALSE(source_db.empty()) << error;
    restored_db = scratch.create("dst", error);
    ASSERT_FALSE(restored_db.empty()) << error;
    ASSERT_TRUE(source.open(MssqlServer::connection_string(source_db)).ok);
    ASSERT_TRUE(restored.open(MssqlServer::connection_string(restored_db)).ok);
    root = temp / "backup";
    std::filesystem::create_directory(root);
  }
  void TearDown() override {
    source.close();
    restored.close();
    ScriptFixture::TearDown();
  }

  Rows rows(DbConnection& c, const std::string& query) {
    std::string error;
    Rows r = read_rows(c, query, &error);
    EXPECT_EQ(error, "") << query;
    return r;
  }

  // Whether a message after the first `from` of the sink holds text.
  bool shown_holding(const std::string& text, std::size_t from = 0) const {
    const auto texts = sink.texts();
    for (std::size_t i = from; i < texts.size(); ++i)
      if (texts[i].find(text) != std::string::npos) return true;
    return false;
  }

  MssqlScratch scratch;
  std::string source_db, restored_db;
  DbConnection source, restored;
  std::filesystem::path root;
};

}  // namespace tabulon::testing
