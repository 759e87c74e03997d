// The migration runs over a real MariaDB source and a recording target: the order of the
// statements, the scratch files, stops, and what counts as a failure.

#include "migration/migration_runs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "report/report.h"
#include "support/collecting.h"
#include "support/mariadb_database.h"
#include "support/recording_connection.h"
#include "task/messages.h"

namespace tabulon {
namespace {

using testing::CollectingSink;
using testing::RecordingConnection;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Index of the first statement that starts with prefix, or -1.
long find(const std::vector<std::string>& statements, std::string_view prefix) {
  for (std::size_t i = 0; i < statements.size(); ++i)
    if (statements[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
  return -1;
}

long count(const std::vector<std::string>& statements, std::string_view prefix) {
  long n = 0;
  for (const auto& s : statements) n += s.rfind(prefix, 0) == 0;
  return n;
}

bool has_text(const std::vector<std::string>& texts, std::string_view text) {
  for (const auto& t : texts)
    if (t == text) return true;
  return false;
}

class MigrationRuns : public testing::MariaDbDatabase {
 protected:
  void SetUp() override {
    MariaDbDatabase::SetUp();
    if (!ready) return;
    cache = std::filesystem::temp_directory_path() / ("tabulon-runs-" + database + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);
    context.source = &db;
    context.target = &target;
    context.data_cache = cache;
    context.state = &state;
    // One insert per row: the recording target takes or refuses each row's statement.
    context.batch_rows = 1;
    // Stand-in translators: the runs only order and execute what they are given.
    context.table_definition = [](std::string_view, std::string_view t) {
      return QueryResult{true, "create table [" + std::string(t) + "] (x int)"};
    };
    context.view_definition = [](std::string_view, std::string_view v) {
      return QueryResult{true, "create view [" + std::string(v) + "] as select 1 as x"};
    };
  }
  void TearDown() override {
    std::filesystem::remove_all(cache);
    MariaDbDatabase::TearDown();
  }

  CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
  RecordingConnection target;
  SchedulerStateCell state{SchedulerState::Processing};
  MigrationContext context{messenger};
  MigrationTally tally;
  std::filesystem::path cache;
};

TEST_F(MigrationRuns, TablesThenAllForeignKeysInOrder) {
  exec({"create table a (id int primary key, code varchar(10), key ix_code (code))",
        "create table `b c` (id int primary key, a_id int, constraint fk_b foreign key (a_id) references a (id))",
        "insert into a values (1, 'x'), (2, 'y')", "insert into `b c` values (10, 1)",
        "create view v as select id from a"});
  ASSERT_EQ(tables_run(context, database, tally), 0);
  ASSERT_EQ(views_run(context, database, tally), 0);
  const auto& s = target.statements;
  const long create_a = find(s, "create table [a]");
  const long pk_a = find(s, "ALTER TABLE \"a\"");
  const long index_a = find(s, "CREATE INDEX [ix_code] ON \"a\"");
  const long rows_a = find(s, "insert into [a]");
  const long create_b = find(s, "create table [b c]");  // a name with a blank migrates too
  const long rows_b = find(s, "insert into [b c]");
  const long fk = find(s, "Alter Table \"b c\" ADD CONSTRAINT [fk_b]");
  const long view = find(s, "create view [v]");
  ASSERT_GE(create_a, 0);
  ASSERT_GE(pk_a, 0) << ::testing::PrintToString(s);
  ASSERT_GE(index_a, 0) << ::testing::PrintToString(s);
  ASSERT_GE(rows_a, 0) << ::testing::PrintToString(s);
  ASSERT_GE(create_b, 0);
  ASSERT_GE(fk, 0) << ::testing::PrintToString(s);
  EXPECT_LT(create_a, pk_a);
  EXPECT_LT(pk_a, index_a);
  EXPECT_LT(index_a, rows_a);
  EXPECT_LT(rows_a, create_b);
  EXPECT_LT(create_b, rows_b);
  EXPECT_LT(rows_b, fk);  // foreign keys come after every table's rows
  EXPECT_LT(fk, view);
  EXPECT_EQ(count(s, "insert into [a]"), 2);
  EXPECT_FALSE(tally.any_failure());

  // The scratch file: definition, then the key statements, then the appended foreign keys.
  const std::string scratch = read_file(cache / "b c");
  EXPECT_EQ(scratch.rfind("create table [b c] (x int)", 0), 0u) << scratch;
  EXPECT_NE(scratch.find("FOREIGN KEY"), std::string::npos) << scratch;
  EXPECT_EQ(read_file(cache / "v.vw"), "create view [v] as select 1 as x");

  const auto texts = sink.texts();
  for (const char* expected :
       {"Convert Tables of database [k_migrationruns_tablesthenallforeignkeysinorder]",
        "TABLE: [k_migrationruns_tablesthenallforeignkeysinorder].[a] Migrating..... ",
        "Create table [a] SUCCESSFULLY!!!", "Primary Keys Migrating..... ", "Create PRIMARY KEY SUCCESSFULLY!!!",
        "Unique Keys Migrating..... ", "Create Index SUCCESSFULLY!!!",
        "Convert Relationships of database [k_migrationruns_tablesthenallforeignkeysinorder]",
        "No Relationship(s) on Table [a]!", "Find Relationship of [b c]!", "Create FOREIGN KEY SUCCESSFULLY!!!",
        "Create VIEW [v] SUCCESSFULLY!!!"})
    EXPECT_TRUE(has_text(texts, expected)) << expected << "\n" << ::testing::PrintToString(texts);
}

TEST_F(MigrationRuns, StopDuringTheThirdOfTenTablesSendsNothingMoreAndNamesWhatIsLeft) {
  for (int i = 0; i < 10; ++i)
    exec({"create table t" + std::to_string(i) + " (id int primary key)",
          "insert into t" + std::to_string(i) + " values (1), (2)"});
  exec({"create table r (id int primary key, t int, foreign key (t) references t0 (id))"});
  RunRecorder recorder;
  context.recorder = &recorder;
  int created = 0;
  context.table_definition = [&](std::string_view, std::string_view t) {
    if (++created == 3) state.store(SchedulerState::StopRequested);
    return QueryResult{true, "create table [" + std::string(t) + "] (x int)"};
  };
  ASSERT_EQ(tables_run(context, database, tally), 0);
  // The third table's definition was the statement under way: it finishes, then nothing more
  // reaches the target, no key, no row, no foreign key.
  EXPECT_EQ(count(target.statements, "create table"), 3);
  EXPECT_EQ(target.statements.back().rfind("create table [", 0), 0u) << ::testing::PrintToString(target.statements);
  EXPECT_EQ(count(target.statements, "Alter Table"), 0);
  EXPECT_TRUE(tally.stopped);
  EXPECT_FALSE(tally.any_failure());  // a stop is not a failure
  const auto texts = sink.texts();
  EXPECT_TRUE(has_text(texts, "Tables Converting Terminaled!"));
  EXPECT_TRUE(has_text(texts, "Stopped: 8 table(s) not started; no foreign keys created"));
  for (const auto& t : texts) EXPECT_EQ(t.rfind("Convert Relationships", 0), std::string::npos) << t;

  const std::vector<ObjectReport> objects = recorder.objects();
  ASSERT_EQ(objects.size(), 12u);  // three reached, eight not, and the foreign keys
  EXPECT_EQ(objects[1].progress, ObjectReport::Progress::Finished);
  EXPECT_EQ(objects[2].progress, ObjectReport::Progress::Stopped);
  EXPECT_EQ(objects[2].progress_text(), "stopped after 0 of 2 rows");
  for (std::size_t i = 3; i < 11; ++i) EXPECT_EQ(objects[i].progress_text(), "not started") << objects[i].name;
  EXPECT_EQ(objects[11].name, "foreign keys");
  EXPECT_EQ(objects[11].progress, ObjectReport::Progress::NotStarted);
}

// A run that begins once a stop is asked (a task the scheduler starts in the same pass) sends
// nothing to the target and names what it did not do.
TEST_F(MigrationRuns, ARunBegunAfterAStopSendsNothing) {
  exec({"create table a (id int primary key)", "insert into a values (1)", "create view v as select id from a"});
  struct Case {
    const char* run;
    std::function<void()> go;
    ObjectReport::Kind kind;
  };
  const std::vector<Case> cases = {
      {"tables run", [&] { tables_run(context, database, tally); }, ObjectReport::Kind::Table},
      {"table run", [&] { table_run(context, database, "a", tally); }, ObjectReport::Kind::Table},
      {"views run", [&] { views_run(context, database, tally); }, ObjectReport::Kind::View},
      {"view run", [&] { view_run(context, database, "v", tally); }, ObjectReport::Kind::View},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    RunRecorder recorder;
    context.recorder = &recorder;
    tally = {};
    target.statements.clear();
    state.store(SchedulerState::StopRequested);
    c.go();
    EXPECT_TRUE(target.statements.empty()) << ::testing::PrintToString(target.statements);
    EXPECT_TRUE(tally.stopped);
    EXPECT_FALSE(tally.any_failure());
    const std::vector<ObjectReport> objects = recorder.objects();
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(objects[0].kind, c.kind);
    for (const ObjectReport& o : objects) EXPECT_EQ(o.progress, ObjectReport::Progress::NotStarted) << o.name;
  }
}

// A target that asks for a stop when it is sent its first foreign key.
class StoppingAtForeignKeys : public RecordingConnection {
 public:
  explicit StoppingAtForeignKeys(SchedulerStateCell& state) : state_(state) {}
  ExecOutcome run(std::string_view statement) override {
    if (statement.find("FOREIGN KEY") != std::string_view::npos) state_.store(SchedulerState::StopRequested);
    return RecordingConnection::run(statement);
  }

 private:
  SchedulerStateCell& state_;
};

TEST_F(MigrationRuns, StopDuringTheForeignKeysSendsNoFurtherKey) {
  exec({"create table p (id int primary key)",
        "create table r1 (id int primary key, a int, b int, constraint fa foreign key (a) references p (id), "
        "constraint fb foreign key (b) references p (id))",
        "create table r2 (id int primary key, a int, foreign key (a) references p (id))"});
  StoppingAtForeignKeys stopping(state);
  context.target = &stopping;
  RunRecorder recorder;
  context.recorder = &recorder;
  ASSERT_EQ(relationships_run(context, database, tally), 0);
  // The key under way finishes; the second of r1 and the one of r2 are never sent.
  const auto keys_sent = std::count_if(stopping.statements.begin(), stopping.statements.end(),
                                       [](const std::string& s) { return s.find("FOREIGN KEY") != std::string::npos; });
  EXPECT_EQ(keys_sent, 1) << ::testing::PrintToString(stopping.statements);
  EXPECT_TRUE(tally.stopped);
  EXPECT_TRUE(has_text(sink.texts(), "Relationships Converting Terminaled!"));
  const std::vector<ObjectReport> objects = recorder.objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].name, "foreign keys from [fb] of table [r1] on");
  EXPECT_EQ(objects[0].progress, ObjectReport::Progress::NotStarted);
}

TEST_F(MigrationRuns, RejectedTableGetsNoKeysIndexesOrRowsAndCountsAsFailure) {
  exec({"create table a (id int primary key, code int, key ix (code))", "insert into a values (1, 1)"});
  testing::Canned rejected;
  rejected.ok = false;
  rejected.error = "There is already an object named 'a' in the database.";
  target.on("create table [a]", rejected);
  EXPECT_EQ(table_run(context, database, "a", tally), -1);
  EXPECT_EQ(target.statements.size(), 1u);
  EXPECT_TRUE(tally.any_failure());
  const auto texts = sink.texts();
  EXPECT_TRUE(has_text(texts, "There is already an object named 'a' in the database."));
  EXPECT_TRUE(has_text(texts, "TABLE: Create [" + database + "].[a] ERROR !"));
  EXPECT_EQ(sink.lines().back().text_colour, kRed);
}

TEST_F(MigrationRuns, FailedRowsAndFailedTranslationsAreFailuresNeverExecuted) {
  exec({"create table a (id int primary key)", "insert into a values (1), (2), (3)"});
  testing::Canned rejected;
  rejected.ok = false;
  rejected.error = "Violation of PRIMARY KEY constraint";
  target.on("insert into [a] values (2)", rejected);
  EXPECT_EQ(table_run(context, database, "a", tally), 1);
  EXPECT_EQ(tally.rows, 2);
  EXPECT_EQ(tally.rows_failed, 1);
  EXPECT_TRUE(tally.any_failure());

  // A definition that could not be read is reported, and nothing reaches the target.
  MigrationTally second;
  target.statements.clear();
  context.table_definition = [](std::string_view, std::string_view) { return QueryResult{false, "FALSE"}; };
  EXPECT_EQ(table_run(context, database, "a", second), -1);
  EXPECT_TRUE(target.statements.empty());
  EXPECT_TRUE(second.any_failure());
}

TEST(MigrationScratchFiles, StayInsideTheDataCache) {
  EXPECT_EQ(scratch_file("/c", "a/../../etc/x"), std::filesystem::path("/c/a%2F..%2F..%2Fetc%2Fx"));
  EXPECT_EQ(scratch_file("/c", ".."), std::filesystem::path("/c/%2E%2E"));
  EXPECT_EQ(scratch_file("/c", "v", ".vw"), std::filesystem::path("/c/v.vw"));
  EXPECT_EQ(scratch_file("/c", "plain name"), std::filesystem::path("/c/plain name"));
}

}  // namespace
}  // namespace tabulon
