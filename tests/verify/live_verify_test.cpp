// Verify after a migration from the real MariaDB into the live target: a table of every type
// migrated as it is compares equal, and each planted change on the target (a value, a deleted
// row, an extra row, a NULL, a trailing blank) is found and named by its key and column. The
// fixtures cross a chunk boundary of the source read and put a NULL before a value.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/live_fixture.h"
#include "transfer/conditions.h"
#include "verify/verify.h"

namespace tabulon {
namespace {

using testing::MssqlServer;

class LiveVerify : public testing::LiveSourceAndTarget {
 protected:
  // Chunks of 7 rows by default: several chunks even for small tables.
  VerifyResult verify(std::string table = {}, std::size_t max_chunk_rows = 7) {
    VerifyRequest r;
    r.database = database;
    r.table = std::move(table);
    r.condition_file = env.condition_file;
    r.max_chunk_rows = max_chunk_rows;
    return verify_tables(messenger, db, target, r);
  }
  void exec_target(const std::string& statement) {
    const ExecOutcome o = target.run(statement);
    ASSERT_TRUE(o.ok) << statement << ": " << o.error;
  }
  static const TableVerification& only(const VerifyResult& r, const std::string& table) {
    for (const TableVerification& t : r.tables)
      if (t.table == table) return t;
    static TableVerification none;
    ADD_FAILURE() << "no verification of " << table;
    return none;
  }

  // Every type the migration maps, each column with a NULL row before its values; 20 rows, so
  // the source is read in three chunks.
  void make_typed_table() {
    exec(
        {"create table typed (id int primary key, ti tinyint, tu tinyint unsigned, su smallint unsigned, "
         "iu int unsigned, bu bigint unsigned, de decimal(12,4), db double, fl float, b1 bit(1), b8 bit(8), "
         "ch char(10) character set latin1, cu char(8), vl varchar(40) character set latin1, vu varchar(40), "
         "lt longtext, bn binary(4), vb varbinary(8), lb longblob, d date, t time, dt datetime, dt6 datetime(6), "
         "ts timestamp(3) null, y year, e enum('small','large'), st set('red','green','blue'), j json) "
         "character set utf8mb4"});
    for (int i = 1; i <= 20; ++i) {
      const std::string n = std::to_string(i);
      if (i % 5 == 1) {  // a NULL row, then values
        exec({"insert into typed (id) values (" + n + ")"});
        continue;
      }
      exec({"insert into typed values (" + n + ", -" + n + ", 255, 65535, 4294967295, 18446744073709551615, " + n +
            ".5000, 0.1, 3.4e38, b'1', b'10100101', 'lat" + n + "', 'ü" + n + "', 'Müller " + n + "', 'O''Brien 😀 " +
            n + "', repeat('x😀\\r\\n', 3000), 0x00FF0000, 0x00, repeat(0x00AB, " + n +
            "), '1000-01-01', '23:59:59', '9999-12-31 23:59:59', '2011-03-05 14:03:07.1234" + n.substr(0, 1) +
            "', '2038-01-19 03:14:07.999', 2011, 'large', 'red,blue', '{\"a\": [1, null]}')"});
    }
  }
};

TEST_F(LiveVerify, CorrectMigrationOfEveryTypeVerifiesEqual) {
  make_typed_table();
  // A table keyed by text, one by two columns, one with no key at all.
  exec({"create table words (w varchar(20) primary key, n int) character set utf8mb4",
        "insert into words values ('b', 1), ('B2', 2), ('_x', 3), ('a b', 4), ('Zz', 5), ('é', 6), ('ö', 7), "
        "('a', 8), ('A1', 9)",
        "create table pairs (a int, b char(3), v int null, primary key (a, b))",
        "insert into pairs values (1, 'x', null), (1, 'y', 2), (2, 'a', 3), (0, 'z', 4)",
        "create table loose (a int null, b varchar(10) null)",
        "insert into loose values (null, 'x'), (1, null), (1, null), (2, 'y ')"});
  ASSERT_EQ(run_task(TaskKind::MigrateDatabase), "SUCCESS") << ::testing::PrintToString(sink.texts());

  const VerifyResult r = verify();
  EXPECT_TRUE(r.all_equal()) << ::testing::PrintToString(sink.texts());
  ASSERT_EQ(r.tables.size(), 4u);
  const TableVerification& typed = only(r, "typed");
  EXPECT_TRUE(typed.equal()) << ::testing::PrintToString(sink.texts());
  EXPECT_EQ(typed.source_rows, 20);
  EXPECT_EQ(typed.target_rows, 20);
  EXPECT_TRUE(typed.keyed);
  EXPECT_TRUE(only(r, "words").keyed) << only(r, "words").note;
  EXPECT_EQ(only(r, "pairs").key, "a, b");
  const TableVerification& loose = only(r, "loose");
  EXPECT_FALSE(loose.keyed);
  EXPECT_TRUE(loose.equal());
  EXPECT_EQ(loose.source_rows, 4);
}

TEST_F(LiveVerify, ChangeInEachTypePathIsFound) {
  // The forms that make equal values read equal must not make different ones equal too.
  make_typed_table();
  ASSERT_EQ(run_task(TaskKind::MigrateTable, "typed"), "SUCCESS") << ::testing::PrintToString(sink.texts());
  for (const char* change : {
           "update typed set dt6 = '2011-03-05T14:03:07.123401' where id = 2",  // one microsecond
           "update typed set fl = 3.3e38 where id = 3",
           "update typed set db = 0.1000000000000001 where id = 4",
           "update typed set b8 = 0x00000000000000A4 where id = 5",
           "update typed set lb = 0x00AB00 where id = 7",
           "update typed set cu = N'Ü8' where id = 8",  // the collation calls them equal
           "update typed set lt = left(lt, len(lt) - 1) where id = 10",
           "update typed set bu = 18446744073709551614 where id = 12",
           "update typed set d = null where id = 13",
           "update typed set ti = null where id = 14",
       })
    exec_target(change);
  const VerifyResult r = verify("typed");
  ASSERT_EQ(r.tables.size(), 1u);
  std::string named;
  for (const auto& d : r.tables[0].differences) {
    named += d.key;
    for (const auto& col : d.columns) named += " " + col;
    named += "\n";
  }
  EXPECT_EQ(r.tables[0].different, 10);
  // The first five are named.
  EXPECT_EQ(named, "id=2 dt6\nid=3 fl\nid=4 db\nid=5 b8\nid=7 lb\n") << ::testing::PrintToString(sink.texts());
}

// One planted change on the target, and what the verify must say about it.
struct Change {
  const char* name;
  std::string statement;  // on the target
  std::int64_t missing, extra, different;
  std::string named;  // the key (and column) it names
};

class LiveVerifyChange : public LiveVerify, public ::testing::WithParamInterface<Change> {};

TEST_P(LiveVerifyChange, IsFoundAndNamed) {
  const Change& c = GetParam();
  exec({"create table t (id int primary key, name varchar(20) null, code char(6) null, amount decimal(8,2) null)"});
  for (int i = 1; i <= 30; ++i) {
    const std::string n = std::to_string(i);
    // Row 9 holds NULLs followed by values in row 10.
    exec({i == 9 ? std::string("insert into t values (9, null, null, null)")
                 : "insert into t values (" + n + ", 'name" + n + "', 'c" + n + "', " + n + ".25)"});
  }
  ASSERT_EQ(run_task(TaskKind::MigrateTable, "t"), "SUCCESS") << ::testing::PrintToString(sink.texts());
  ASSERT_TRUE(verify("t").all_equal()) << ::testing::PrintToString(sink.texts());

  exec_target(c.statement);
  sink.clear();
  const VerifyResult r = verify("t");
  ASSERT_EQ(r.tables.size(), 1u);
  const TableVerification& v = r.tables[0];
  EXPECT_FALSE(r.all_equal());
  EXPECT_EQ(v.error, "");
  EXPECT_EQ(v.missing, c.missing);
  EXPECT_EQ(v.extra, c.extra);
  EXPECT_EQ(v.different, c.different);
  std::string named;
  for (const auto& k : v.missing_keys) named += "missing " + k + "\n";
  for (const auto& k : v.extra_keys) named += "extra " + k + "\n";
  for (const auto& d : v.differences) {
    named += "differs " + d.key;
    for (const auto& col : d.columns) named += " " + col;
    named += "\n";
  }
  EXPECT_EQ(named, c.named) << ::testing::PrintToString(sink.texts());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LiveVerifyChange,
    ::testing::Values(
        // After the first chunk of seven rows, so the chunk boundary is crossed first.
        Change{"ChangedValue", "update t set amount = 11.26 where id = 11", 0, 0, 1, "differs id=11 amount\n"},
        Change{"DeletedRow", "delete from t where id = 8", 1, 0, 0, "missing id=8\n"},
        Change{"ExtraRow", "insert into t values (31, 'new', null, null)", 0, 1, 0, "extra id=31\n"},
        Change{"ExtraRowInside", "insert into t values (0, 'new', null, null)", 0, 1, 0, "extra id=0\n"},
        Change{"ValueBecameNull", "update t set name = null where id = 10", 0, 0, 1, "differs id=10 name\n"},
        Change{"NullBecameValue", "update t set code = 'c9' where id = 9", 0, 0, 1, "differs id=9 code\n"},
        // SQL Server compares 'name12 ' = 'name12' as equal: the verify compares the values read.
        Change{"TrailingBlankInCharacterColumn", "update t set name = 'name12 ' where id = 12", 0, 0, 1,
               "differs id=12 name\n"},
        Change{"TrailingBlankInsideCharValue", "update t set code = 'c1 3' where id = 13", 0, 0, 1,
               "differs id=13 code\n"},
        Change{"SeveralAtOnce",
               "delete from t where id in (2, 29); update t set name = 'x', amount = 0 where id = 20; "
               "insert into t values (40, null, null, null)",
               2, 1, 1, "missing id=2\nmissing id=29\nextra id=40\ndiffers id=20 name amount\n"}),
    [](const ::testing::TestParamInfo<Change>& i) { return std::string(i.param.name); });

TEST_F(LiveVerify, KeylessTableDifferenceIsFoundByItsDigest) {
  exec({"create table loose (a int null, b varchar(10) null)",
        "insert into loose values (null, 'x'), (1, null), (1, null), (2, 'y')"});
  ASSERT_EQ(run_task(TaskKind::MigrateTable, "loose"), "SUCCESS") << ::testing::PrintToString(sink.texts());
  // The same number of rows, one duplicate moved onto another: only a digest of all rows sees it.
  exec_target("update loose set a = 2, b = 'y' where a = 1 and b is null and 1 = (select 1)");
  const VerifyResult r = verify("loose");
  ASSERT_EQ(r.tables.size(), 1u);
  EXPECT_FALSE(r.tables[0].keyed);
  EXPECT_EQ(r.tables[0].source_rows, 4);
  EXPECT_EQ(r.tables[0].target_rows, 4);
  EXPECT_TRUE(r.tables[0].digest_differs);
  EXPECT_FALSE(r.all_equal());
}

TEST_F(LiveVerify, TableMissingOnTheTargetIsNamed) {
  exec({"create table here (id int primary key)", "insert into here values (1)"});
  const VerifyResult r = verify();
  ASSERT_EQ(r.tables.size(), 1u);
  EXPECT_EQ(r.tables[0].error, "the table is missing on the target");
  EXPECT_FALSE(r.all_equal());
}

TEST_F(LiveVerify, MigrationConditionLimitsTheSourceRowsCompared) {
  exec({"create table t (id int primary key)", "insert into t values (1), (2), (3), (4)"});
  ASSERT_TRUE(ConditionFile(env.condition_file).write(database, "t", "id > 2"));
  ASSERT_EQ(run_task(TaskKind::MigrateTable, "t"), "SUCCESS") << ::testing::PrintToString(sink.texts());
  const VerifyResult r = verify("t");
  EXPECT_TRUE(r.all_equal()) << ::testing::PrintToString(sink.texts());
  EXPECT_EQ(r.tables[0].source_rows, 2);
  // A chunk limit of 0 reads one row a chunk rather than none for ever.
  EXPECT_TRUE(verify("t", 0).all_equal());

  // A condition holding a statement separator is never sent, as the migration refuses it.
  ASSERT_TRUE(ConditionFile(env.condition_file).write(database, "t", "id > 2; drop table t"));
  const VerifyResult refused = verify("t");
  ASSERT_EQ(refused.tables.size(), 1u);
  EXPECT_EQ(refused.tables[0].error, "the condition holds a statement separator and is not run");
  EXPECT_FALSE(refused.all_equal());
  EXPECT_EQ(testing::list(on_source("select count(*) from t")), "4\n");
}

// What the comparison answers where the two sides hold a value differently: a target column
// that keeps less than the source's precision, a UUID printed in another case, keys below zero,
// and a keyless table whose changed rows must be named.
TEST_F(LiveVerify, AnswersFollowTheSourcesValuesWhateverTheTargetPrints) {
  exec({"create table dr (id int primary key, v double)", "insert into dr values (1, 0.1), (2, 0.5), (3, null)",
        "create table u (id int primary key, g uuid)",
        "insert into u values (1, '6ccd780c-baba-1026-9564-5b8c656024db'), (2, null)",
        "create table neg (id int primary key, v int)", "insert into neg select -seq, seq from seq_1_to_20",
        "insert into neg values (0, 0), (7, 7)", "create table negb (id bigint primary key, v int)",
        "insert into negb select -seq * 1000000000000, seq from seq_1_to_20",
        "create table negd (id decimal(8, 2) primary key, v int)",
        "insert into negd select -seq - 0.25, seq from seq_1_to_20",
        "create table negt (id tinyint primary key, v int)", "insert into negt select -seq, seq from seq_1_to_20", "create table kl (a int null, b varchar(10) null, c int null)",
        "insert into kl values (1, 'x', 10), (2, 'y', 20), (2, 'y', 20), (3, null, 30)"});
  ASSERT_EQ(run_task(TaskKind::MigrateDatabase), "SUCCESS") << ::testing::PrintToString(sink.texts());
  const VerifyResult same = verify();
  EXPECT_TRUE(only(same, "u").equal()) << ::testing::PrintToString(sink.texts());
  EXPECT_TRUE(only(same, "neg").equal()) << ::testing::PrintToString(sink.texts());
  EXPECT_TRUE(only(same, "neg").keyed) << only(same, "neg").note;

  // The target keeps a double in a real: 0.1 is no longer 0.1, 0.5 still is.
  exec_target("alter table dr alter column v real");
  exec_target("update neg set v = 9 where id = -10");
  exec_target("update negb set v = 9 where id = -10000000000000");
  exec_target("update negd set v = 9 where id = -10.25");
  exec_target("update negt set v = 9 where id = -10");
  exec_target("update kl set c = 21 where a = 2 and 1 = (select 1)");
  const VerifyResult r = verify();
  const TableVerification& dr = only(r, "dr");
  EXPECT_EQ(dr.different, 1) << ::testing::PrintToString(sink.texts());
  ASSERT_EQ(dr.differences.size(), 1u);
  EXPECT_EQ(dr.differences[0].key, "id=1");
  const TableVerification& neg = only(r, "neg");
  EXPECT_TRUE(neg.keyed) << neg.note;
  ASSERT_EQ(neg.differences.size(), 1u) << ::testing::PrintToString(sink.texts());
  EXPECT_EQ(neg.differences[0].key, "id=-10");
  EXPECT_EQ(neg.differences[0].columns, std::vector<std::string>{"v"});
  for (const auto& [table, key] : std::vector<std::pair<std::string, std::string>>{
           {"negb", "id=-10000000000000"}, {"negd", "id=-10.25"}, {"negt", "id=-10"}}) {
    const TableVerification& v = only(r, table);
    EXPECT_TRUE(v.keyed) << table << ": " << v.note;
    ASSERT_EQ(v.differences.size(), 1u) << table << ::testing::PrintToString(sink.texts());
    EXPECT_EQ(v.differences[0].key, key);
  }
  // Without a key the rows that differ are named by their values, the column found whichever it is.
  const TableVerification& kl = only(r, "kl");
  EXPECT_FALSE(kl.keyed);
  EXPECT_FALSE(kl.equal());
  EXPECT_EQ(kl.missing, 2) << ::testing::PrintToString(sink.texts());
  EXPECT_EQ(kl.extra, 2);
  ASSERT_FALSE(kl.missing_keys.empty());
  EXPECT_EQ(kl.missing_keys[0], "(a=2, b='y', c=20)");
  ASSERT_FALSE(kl.extra_keys.empty());
  EXPECT_EQ(kl.extra_keys[0], "(a=2, b='y', c=21)");
}

TEST_F(LiveVerify, ANamedObjectIsLookedForOnTheSourceAndAViewComparedByItsRows) {
  exec({"create table here (id int primary key, v int)", "insert into here values (1, 10), (2, 20), (3, 30)",
        "create view big_ones as select id, v from here where v > 10"});
  ASSERT_EQ(run_task(TaskKind::MigrateDatabase), "SUCCESS") << ::testing::PrintToString(sink.texts());
  const VerifyResult gone = verify("gone");
  ASSERT_EQ(gone.tables.size(), 1u);
  EXPECT_EQ(gone.tables[0].error, "the table is missing on the source");
  EXPECT_FALSE(gone.all_equal());

  const VerifyResult view = verify("big_ones");
  ASSERT_EQ(view.tables.size(), 1u);
  EXPECT_TRUE(view.all_equal()) << ::testing::PrintToString(sink.texts());
  EXPECT_EQ(view.tables[0].source_rows, 2);
  exec_target("update here set v = 5 where id = 3");
  const VerifyResult changed = verify("big_ones");
  EXPECT_EQ(changed.tables[0].missing, 1) << ::testing::PrintToString(sink.texts());
  ASSERT_FALSE(changed.tables[0].missing_keys.empty());
  EXPECT_EQ(changed.tables[0].missing_keys[0], "(id=3, v=30)");

  // A whole-database verify says the views are left alone.
  const VerifyResult all = verify();
  EXPECT_EQ(all.views_not_verified, 1u);
  EXPECT_EQ(all.tables.size(), 1u);
}

// A verify the user stops is neither equal nor different: the table it was on and those after
// it are said not to be compared.
TEST_F(LiveVerify, AStoppedVerifyCountsNoTableAsDifferent) {
  exec({"create table a1 (id int primary key)", "insert into a1 select seq from seq_1_to_50",
        "create table a2 (id int primary key)", "insert into a2 values (1)"});
  ASSERT_EQ(run_task(TaskKind::MigrateDatabase), "SUCCESS") << ::testing::PrintToString(sink.texts());
  VerifyRequest request;
  request.database = database;
  request.max_chunk_rows = 7;
  int asked = 0;
  request.stop_requested = [&asked] { return ++asked > 10; };
  const VerifyResult r = verify_tables(messenger, db, target, request);
  EXPECT_TRUE(r.stopped);
  ASSERT_EQ(r.tables.size(), 1u);
  EXPECT_TRUE(r.tables[0].stopped);
  const auto texts = sink.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Verify STOPPED: 0 table(s) equal, 0 different before the stop; 2 table(s) not compared"),
            texts.end())
      << ::testing::PrintToString(texts);
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.rfind("Verify: ", 0) == 0; }),
            0);
}

}  // namespace
}  // namespace tabulon
