// Reading a table in key-ordered chunks from the real MariaDB: the rows that arrive are those of
// the one-select read whatever the key (composite, text in a case-blind collation, binary,
// dates), the migration condition holds in every chunk, and tables without a usable key are
// read whole with a warning.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/collecting.h"
#include "support/forwarding_connection.h"
#include "support/mariadb_database.h"
#include "support/recording_connection.h"
#include "task/messages.h"
#include "transfer/data_transfer.h"
#include "transfer/table_reader.h"

namespace tabulon {
namespace {

// The real connection, with the statements sent through it recorded.
class SpySource : public testing::ForwardingConnection {
 public:
  using ForwardingConnection::ForwardingConnection;
  // Filled before the call goes on to the real connection, so a statement that the server refuses
  // is listed too.
  std::vector<std::string> statements;
  ExecOutcome run(std::string_view s) override { return statements.emplace_back(s), inner_.run(s); }
  ReaderOutcome open_reader(std::string_view s) override { return statements.emplace_back(s), inner_.open_reader(s); }
};

// One table and the read expected of it. expected_rows counts the rows that pass the condition,
// not those that setup inserts: the last case fills 20 rows and expects 8 (v 1 to 3 and 16 to 20).
struct KeyCase {
  const char* what;
  std::vector<std::string> setup;  // creates and fills table t
  std::string condition;           // stored for t; empty: every row
  // Compared as a list, so the columns must stand in key order.
  std::vector<std::string> key;    // the read key expected
  std::size_t expected_rows;
};

// GoogleTest finds this through the namespace of KeyCase and prints the case by its words; without
// it a failure would show the bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

class ChunkedRead : public testing::MariaDbDatabase, public ::testing::WithParamInterface<KeyCase> {
 protected:
  struct Read {
    TransferResult result;
    std::vector<std::string> inserts;
    std::vector<std::string> selects;
    std::vector<std::string> messages;
  };

  // Runs one transfer of table t into a recording target and gathers what it left behind. A
  // chunk_rows of 0 asks for the one-select read. The scratch directory is removed at the end, so
  // a second transfer in the same test does not find the condition of the first.
  Read transfer(std::size_t chunk_rows, const std::string& condition) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("tabulon-chunks-" + database + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Without a condition no file is written, though the request still names its path: a missing
    // file reads as an empty condition.
    if (!condition.empty()) {
      // The unnamed stream closes at the end of this statement, so the condition is on disk before
      // transfer_data looks for it.
      std::ofstream(dir / "Condition.cfg") << "[" << database << "]\nt=" << condition << "\n";
    }
    SpySource source(db);
    testing::RecordingConnection target;
    testing::CollectingSink sink;
    Messenger messenger{&sink, {}, testing::fixed_time};
    TransferRequest request;
    request.database = database;
    request.table = "t";
    request.data_cache = dir;
    // One insert per row: each row's statement is what is looked at.
    request.batch_rows = 1;
    request.condition_file = dir / "Condition.cfg";
    request.read_chunk_rows = chunk_rows;
    Read out;
    out.result = transfer_data(messenger, &source, &target, request);
    out.inserts = target.statements;
    // rfind with position 0 tests only the start of the text. Other statements sent through the
    // source must not be counted as chunks.
    for (const auto& s : source.statements)
      if (s.rfind("select * from", 0) == 0) out.selects.push_back(s);
    out.messages = sink.texts();
    std::filesystem::remove_all(dir);
    return out;
  }
};

TEST_P(ChunkedRead, GivesTheRowsOfTheOneSelectRead) {
  const KeyCase& c = GetParam();
  for (const auto& s : c.setup) exec({s});
  std::vector<std::string> key_names;
  for (const KeyColumn& k : find_read_key(db, "t")) key_names.push_back(k.name);
  EXPECT_EQ(key_names, c.key);

  // The one-select read is the yardstick for the read in chunks of three rows.
  const Read whole = transfer(0, c.condition);
  const Read chunks = transfer(3, c.condition);
  ASSERT_EQ(whole.result.text, "TRUE");
  // The last message goes into the failure text; back() on an empty list would be undefined, hence
  // the test before it.
  ASSERT_EQ(chunks.result.text, "TRUE") << (chunks.messages.empty() ? "" : chunks.messages.back());
  EXPECT_FALSE(whole.result.chunked);
  EXPECT_TRUE(chunks.result.chunked);
  // Ties the yardstick to the case's own number. Without this, two reads that lose the same rows
  // would still compare equal below.
  EXPECT_EQ(whole.result.inserted, static_cast<std::int64_t>(c.expected_rows));
  std::vector<std::string> a = whole.inserts, b = chunks.inserts;
  // The order of arrival is not compared. Sorting keeps duplicates, so a row read by two chunks
  // still makes the lists differ.
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(b, a) << "every row once, none lost, none twice";
  // A full chunk does not tell whether more rows follow. 10 rows take four selects (3, 3, 3, 1); 6
  // rows take three, the third finding nothing.
  EXPECT_EQ(chunks.selects.size(), c.expected_rows / 3 + 1) << "chunks of three rows, the last one short";
  if (!c.condition.empty()) {
    // The parentheses matter: AND binds tighter than OR, so a key bound added to a bare "v < 4 or
    // v > 15" would apply to one side only, and rows with v < 4 would come back in later chunks.
    for (const auto& s : chunks.selects) EXPECT_NE(s.find("(" + c.condition + ")"), std::string::npos) << s;
  }
  EXPECT_TRUE(chunks.result.clean());
}

// The key values are picked to be hard to write back as the bound of the next chunk: quotes,
// backslashes, an empty string, characters of several bytes, and binary values such as x'00' and
// x'0000' that differ only in length. The bigint keys run from 18446744073709551001 to
// 18446744073709551020, beyond a signed 64-bit integer. A new case needs a table named t.
INSTANTIATE_TEST_SUITE_P(
    Keys, ChunkedRead,
    ::testing::Values(
        KeyCase{"integer primary key",
                {"create table t (id int primary key, v varchar(20))",
                 "insert into t select seq, concat('v', seq) from seq_1_to_10"},
                "",
                {"id"},
                10},
        KeyCase{"composite key of text in a case-blind collation, a number and a date",
                {"create table t (name varchar(20) collate utf8mb4_general_ci not null, n int not null, "
                 "d date not null, v int, primary key (name, n, d))",
                 "insert into t values ('a',1,'2020-01-01',1),('a',1,'2020-01-02',2),('a',2,'2019-01-01',3),"
                 "('B',1,'2020-01-01',4),('b\\\\x',1,'2020-01-01',5),('O''Brien',1,'2020-01-01',6),"
                 "('Zoë',1,'2020-01-01',7),('東京',1,'2020-01-01',8),('',5,'2020-01-01',9),"
                 "('zz 😀',1,'2020-01-01',10),('a ',3,'2021-01-01',11)"},
                "",
                {"name", "n", "d"},
                11},
        KeyCase{"unique NOT NULL key when there is no primary key",
                {"create table t (code varchar(10) not null, other varchar(5) null, n int, unique key (other), "
                 "unique key (code))",
                 "insert into t select concat('c', seq), if(seq % 2, null, seq), seq from seq_1_to_7"},
                "",
                {"code"},
                7},
        KeyCase{"binary key with zero bytes",
                {"create table t (k varbinary(4) primary key, v int)",
                 "insert into t values (x'00',1),(x'0000',2),(x'00FF',3),(x'FF',4),(x'',5),(x'7F00',6)"},
                "",
                {"k"},
                6},
        KeyCase{"a condition with an or stays whole in every chunk",
                {"create table t (id bigint unsigned primary key, v int)",
                 "insert into t select seq + 18446744073709551000, seq from seq_1_to_20"},
                "v < 4 or v > 15",
                {"id"},
                8}));

// The table must be named t and have a column a that takes the numbers 1 to 5, since the test
// fills it.
struct WholeCase {
  const char* what;
  std::string create;
};

void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.what; }

class ReadWhole : public testing::MariaDbDatabase, public ::testing::WithParamInterface<WholeCase> {};

TEST_P(ReadWhole, WithAWarningNamingTheRows) {
  exec({GetParam().create, "insert into t (a) select seq from seq_1_to_5"});
  EXPECT_TRUE(find_read_key(db, "t").empty());
  testing::RecordingConnection target;
  testing::CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
  const auto dir =
      std::filesystem::temp_directory_path() / ("tabulon-whole-" + database + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TransferRequest request;
  request.table = "t";
  request.data_cache = dir;
  // Fewer than the five rows, so chunks are asked for and it is the missing key that prevents
  // them.
  request.read_chunk_rows = 3;
  // One insert per row: each row's statement is what is looked at.
  request.batch_rows = 1;
  const TransferResult r = transfer_data(messenger, &db, &target, request);
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(r.chunked);
  EXPECT_EQ(r.inserted, 5);
  const auto texts = sink.texts();
  // Stops the test here if messages are missing, because the lines below index up to the third
  // one.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[1], "[t] 5 records converted, convertion completed SUCCESSFULLY!");
  EXPECT_EQ(texts[2],
            "[t] has no primary key or unique NOT NULL key to read it in chunks: its 5 rows were read in one piece, "
            "held in memory whole by the driver");
  // texts() and lines() share their index, so this is the colour of the warning just compared.
  EXPECT_EQ(sink.lines()[2].text_colour, kOrange);
}

// A unique index accepts several NULLs, and no comparison with NULL is true, so a key bound would
// pass those rows by. A prefix index holds just the first two characters and cannot give the order
// of whole values.
INSTANTIATE_TEST_SUITE_P(
    Tables, ReadWhole,
    ::testing::Values(WholeCase{"no index", "create table t (a int)"},
                      WholeCase{"a unique key that allows NULL", "create table t (a int, unique key (a))"},
                      WholeCase{"a float key (its text loses digits)", "create table t (a double primary key)"},
                      WholeCase{"an enum key (it sorts by number)",
                                "create table t (a enum('1','2','3','4','5') primary key)"},
                      WholeCase{"a key on a prefix", "create table t (a varchar(20) not null, primary key (a(2)))"}));

// Uses the fixture without a parameter, so GetParam must not be called here. An order by is no
// part of a WHERE expression and cannot share one with a key bound.
TEST_F(ChunkedRead, AConditionThatNoChunkCanHoldFallsBackToTheOneSelect) {
  exec({"create table t (id int primary key)", "insert into t select seq from seq_1_to_5"});
  const Read r = transfer(2, "id > 1 order by id desc");
  EXPECT_EQ(r.result.text, "TRUE");
  EXPECT_FALSE(r.result.chunked);
  // Row 5 comes first only if the condition's own order by took effect. Four inserts, for 5, 4, 3
  // and 2, also show that no row was sent twice on the way to the fallback.
  EXPECT_EQ(r.inserts.front(), "insert into [t] values (5)\n");
  EXPECT_EQ(r.inserts.size(), 4u);
}

}  // namespace
}  // namespace tabulon
