// The views run over a real MariaDB source and a recording target: views are created after the
// views they read, and every view, foreign key and index that does not arrive says why.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "migration/migration_runs.h"
#include "support/collecting.h"
#include "support/mariadb_database.h"
#include "support/recording_connection.h"
#include "task/messages.h"
#include "translate/view_translator.h"

namespace tabulon {
namespace {

class ViewsRun : public testing::MariaDbDatabase {
 protected:
  void SetUp() override {
    MariaDbDatabase::SetUp();
    if (!ready) return;
    cache = std::filesystem::temp_directory_path() / ("tabulon-views-" + database + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);
    context.source = &db;
    context.target = &target;
    context.data_cache = cache;
    context.batch_rows = 1;
    context.table_definition = [](std::string_view, std::string_view t) {
      return QueryResult{true, "create table [" + std::string(t) + "] (x int)"};
    };
    context.view_definition = [this](std::string_view d, std::string_view v) {
      return translate_view(messenger, &db, d, v);
    };
  }
  void TearDown() override {
    std::filesystem::remove_all(cache);
    MariaDbDatabase::TearDown();
  }
  long position(std::string_view prefix) const {
    const auto& s = target.statements;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
    return -1;
  }
  bool said(std::string_view text) const {
    const auto texts = sink.texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  static testing::Canned refused(std::string error) {
    testing::Canned c;
    c.ok = false;
    c.error = std::move(error);
    return c;
  }

  testing::CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
  testing::RecordingConnection target;
  MigrationContext context{messenger};
  MigrationTally tally;
  std::filesystem::path cache;
};

TEST_F(ViewsRun, ComeAfterTheViewsTheyReadAndEveryFailureSaysWhy) {
  // Listed by name, the views come in the reverse of the order they can be created in.
  exec({"create table t (id int primary key, x int)", "create view c_base as select id, x from t",
        "create view b_mid as select id from c_base where x > 0", "create view a_top as select count(*) n from b_mid",
        "create view d_bad as select id from t", "create view e_regexp as select id from t where x regexp '^1'",
        "create view f_on_bad as select id from d_bad"});
  target.on("create view d_bad", refused("Invalid column name 'id'."));
  ASSERT_EQ(views_run(context, database, tally), 0);

  const long base = position("create view c_base"), mid = position("create view b_mid"),
             top = position("create view a_top");
  ASSERT_GE(base, 0) << ::testing::PrintToString(target.statements);
  EXPECT_LT(base, mid);
  EXPECT_LT(mid, top);
  // What has no counterpart, and what reads a view that did not arrive, is never sent.
  EXPECT_EQ(position("create view e_regexp"), -1);
  EXPECT_EQ(position("create view f_on_bad"), -1);
  EXPECT_EQ(tally.views, 6);
  EXPECT_EQ(tally.views_failed, 3);
  for (const char* line :
       {"Create VIEW [d_bad] failure!!!", "VIEW [d_bad] refused by the target: Invalid column name 'id'.",
        "VIEW [e_regexp] not sent, no SQL Server counterpart for REGEXP",
        "VIEW [f_on_bad] not sent, it reads view [d_bad], which was not created",
        "Create VIEW [a_top] SUCCESSFULLY!!!"})
    EXPECT_TRUE(said(line)) << line << "\n" << ::testing::PrintToString(sink.texts());
}

TEST_F(ViewsRun, OrderByWithoutLimitIsLeftOutAndSaid) {
  exec({"create table t (id int primary key, x int)", "create view v as select id from t order by x"});
  ASSERT_EQ(views_run(context, database, tally), 0);
  EXPECT_EQ(position("create view v as select t.id as id from t"), 0) << ::testing::PrintToString(target.statements);
  EXPECT_EQ(tally.views_failed, 0);
  EXPECT_TRUE(said("VIEW [v]: ORDER BY of view v left out: a view keeps no order"))
      << ::testing::PrintToString(sink.texts());
}

TEST_F(ViewsRun, RefusedIndexesAndForeignKeysCarryTheServersText) {
  exec({"create table p (id int primary key, code int, key ix_code (code))",
        "create table c (id int primary key, p_id int, constraint fk_p foreign key (p_id) references p (id))"});
  target.on("CREATE INDEX [ix_code]", refused("Cannot create index: no room."));
  target.on("Alter Table \"c\" ADD CONSTRAINT [fk_p]", refused("Could not create constraint."));
  ASSERT_EQ(tables_run(context, database, tally), 0);
  EXPECT_EQ(tally.keys_failed, 2);  // the index and the foreign key
  bool index_reason = false;
  for (const std::string& t : sink.texts())
    index_reason = index_reason || (t.rfind("CREATE INDEX [ix_code] ON", 0) == 0 &&
                                    t.ends_with("refused by the target: Cannot create index: no room."));
  EXPECT_TRUE(index_reason) << ::testing::PrintToString(sink.texts());
  EXPECT_TRUE(said("Foreign key [fk_p] on [c] refused by the target: Could not create constraint."))
      << ::testing::PrintToString(sink.texts());
}

}  // namespace
}  // namespace tabulon
