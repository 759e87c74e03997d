// The data transfer and the condition test with the real MariaDB as the source, through the
// ODBC connection, into the script target.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/script_target.h"
#include "transfer/conditions.h"
#include "transfer/data_transfer.h"
#include "support/collecting.h"
#include "support/mariadb_database.h"
#include "task/messages.h"

namespace tabulon {
namespace {

// Copies tables from a live MariaDB into a SQL script file and compares that file, statement by
// statement, with literal expectations. The fixture's SetUp opens the script in a temporary
// directory, tests fill tables through exec() or load_demo(), and transfer() appends one table's
// rows to the script and leaves its messages in sink. written() then closes the script and splits
// its text at the GO lines, so a test runs its transfers before the first call. Several transfers
// in one test share the script, so their statements follow one another and are addressed by index.
std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every statement of a script, without the head and the GO lines.
std::vector<std::string> statements_of(const std::string& script) {
  // Text up to the first GO is dropped as the head, and text after the last GO is dropped too. The
  // lines "h", "GO", "insert a", "GO" give the single entry "insert a\n": the newline taken by
  // getline is put back, so expected statements end in one. A value with a line that is just GO
  // would be cut in two.
  std::vector<std::string> out;
  std::string current;
  std::istringstream in(script);
  std::string line;
  bool head = true;
  while (std::getline(in, line)) {
    if (line == "GO") {
      if (!head) out.push_back(current);
      head = false;
      current.clear();
    } else {
      current += line + "\n";
    }
  }
  return out;
}

class TransferFromMariaDb : public testing::MariaDbDatabase {
 protected:
  void SetUp() override {
    MariaDbDatabase::SetUp();
    // Without a ready database dir stays empty, which TearDown reads as nothing to delete.
    if (!ready) return;
    dir = std::filesystem::temp_directory_path() / ("tabulon_" + database + "_" + std::to_string(::getpid()));
    // A directory left by an earlier process with the same id would bring in its old backup and
    // condition files.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    script = std::make_unique<ScriptTarget>(dir / "out.sql");
    ASSERT_TRUE(script->is_open()) << script->error();
  }
  void TearDown() override {
    // The script is destroyed before the directory that holds its file is removed.
    script.reset();
    if (!dir.empty()) std::filesystem::remove_all(dir);
    MariaDbDatabase::TearDown();
  }

  // The demo database, loaded under this test's database name by the command-line client.
  void load_demo() {
    // Three parent_path() steps lead from this source file to the directory above tests, so
    // __FILE__ must still be a reachable path when the test runs.
    const std::filesystem::path demo =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "tools/demo/demo.sql";
    std::string sql = file_text(demo);
    ASSERT_FALSE(sql.empty()) << demo;
    // The 12 is the length of tabulon_demo. The search resumes at the replaced place, not behind
    // it, so the loop ends only if the new name does not itself contain tabulon_demo.
    for (std::size_t at = sql.find("tabulon_demo"); at != std::string::npos; at = sql.find("tabulon_demo", at))
      sql.replace(at, 12, database);
    const std::string socket = env("TABULON_TEST_MARIADB_SOCKET");
    ASSERT_FALSE(socket.empty());
    const std::string command =
        "mariadb --no-defaults --default-character-set=utf8mb4 --socket='" + socket + "' -uroot";
    FILE* client = ::popen(command.c_str(), "w");
    ASSERT_NE(client, nullptr);
    std::fwrite(sql.data(), 1, sql.size(), client);
    // pclose waits for the client and returns its exit status, so the load has ended before the
    // test reads a table.
    ASSERT_EQ(::pclose(client), 0) << "loading the demo failed";
    // The client worked in a session of its own, so db still has to select the database for
    // unqualified table names.
    exec({"use `" + database + "`"});
  }

  TransferResult transfer(const std::string& table) {
    // Clearing here lets a test index the messages of the latest transfer from 0.
    sink.clear();
    TransferRequest request;
    request.database = database;
    request.table = table;
    request.data_cache = dir;
    // One insert per row: each row's statement is what is looked at.
    request.batch_rows = 1;
    request.condition_file = dir / "Condition.cfg";
    request.auto_backup = true;
    return transfer_data(messenger, &db, script.get(), request);
  }

  std::vector<std::string> written() {
    script->close();
    return statements_of(file_text(dir / "out.sql"));
  }

  std::filesystem::path dir;
  std::unique_ptr<ScriptTarget> script;
  testing::CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
};

TEST_F(TransferFromMariaDb, ValuesOfEveryKindReachTheScriptExactly) {
  // This sql_mode leaves out NO_ZERO_DATE and the strict modes, under which the server could
  // refuse the zero datetime that the test needs stored.
  exec({"set session sql_mode = 'NO_ENGINE_SUBSTITUTION'",
        "create table rt (id int primary key, tiny tinyint, big bigint unsigned, bin varbinary(8), bits bit(8), "
        "bit1 bit(1), txt varchar(50), dt datetime(3), d date, t time, zero datetime, amount decimal(10,2), "
        "dbl double, yr year, js json, en enum('a','b'), pt point) character set utf8mb4",
        "insert into rt values (1, -128, 18446744073709551615, 0x00FF00, b'10100101', b'1', 'O''Brien 😀', "
        "'2011-03-05 14:03:07.045', '2011-03-05', '14:03:07', '0000-00-00 00:00:00', -0.01, 2.5, 2011, "
        "'{\"a\": 1}', 'b', ST_GeomFromText('POINT(1 2)'))",
        "insert into rt (id) values (2)"});
  const TransferResult r = transfer("rt");
  ASSERT_EQ(r.text, "TRUE");
  EXPECT_EQ(r.inserted, 2);
  EXPECT_EQ(r.zero_dates_nulled, 1);
  // The bit(8) value b'10100101' is A5, padded to eight bytes, while bit(1) goes as a plain 1. The
  // double 2.5 gains E0, the decimal -0.01 does not. The point comes in the server's storage form:
  // four bytes of SRID 0, byte order 01, type 1, then the doubles 1 and 2, little-endian.
  EXPECT_EQ(written(),
            (std::vector<std::string>{
                "insert into [rt] values (1,-128,18446744073709551615,0x00FF00,0x00000000000000A5,1,N'O''Brien 😀',"
                "'2011-03-05T14:03:07.045','20110305','14:03:07',NULL,-0.01,2.5E0,2011,N'{\"a\": 1}',N'b',"
                "0x000000000101000000000000000000F03F0000000000000040)\n",
                "insert into [rt] values (2,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,"
                "NULL,NULL)\n"}));
  EXPECT_EQ(file_text(dir / "rt.data"), written()[0] + written()[1]) << "the auto-backup file holds the same";
}

// MySQL writes a FLOAT with six significant digits (16777216 as 16777200); the value itself must
// travel, read whole, in chunks and in ranges on further connections alike.
TEST_F(TransferFromMariaDb, FloatValuesKeepEveryDigitOnEveryReadPath) {
  exec({"create table fl (id int primary key, f float, g float unsigned, d double)",
        "insert into fl values (1, null, 0.1234567, 1), (2, 16777216, null, 0.1234567)"});
  // Blocks start at 3, 103 and so on up to 2503, so the ids run to 2602 and need several chunks of
  // 500. Odd ids get NULL in g, even ones a value near the top of the float range.
  for (int i = 3; i <= 2600; i += 100) {
    std::string values;
    for (int j = i; j < i + 100; ++j)
      values += (j > i ? "," : "") + std::string("(") + std::to_string(j) + ", " + std::to_string(j) + ".1234567, " +
                (j % 2 ? "null" : "3.4e38") + ", " + std::to_string(j) + ".25)";
    exec({"insert into fl values " + values});
  }
  std::vector<std::string> expected;
  // Adding 0e0 makes the server calculate in double, which yields the digits that a plain select
  // of a FLOAT rounds away. The column d is a double already.
  ReaderOutcome exact = db.open_reader("select id, f + 0e0, g + 0e0, d from fl order by id");
  ASSERT_TRUE(exact.reader);
  while (exact.reader->next()) {
    std::string row = "insert into [fl] values (" + std::string(exact.reader->value(0));
    for (int c = 1; c < 4; ++c) {
      const std::string v(exact.reader->is_null(c) ? "NULL" : exact.reader->value(c));
      // Mirrors the float rule of the transfer: 16777216 becomes 16777216E0, while a value that
      // already has an exponent, or NULL, stays as it is.
      row += "," + v + (v == "NULL" || v.find('e') != std::string::npos ? "" : "E0");
    }
    expected.push_back(row + ")\n");
  }
  // The reader is released before the transfers below use the same connection.
  exact.reader.reset();
  // Pins one row to fixed digits, so that the expectation does not rest on the server's answer
  // alone.
  ASSERT_EQ(expected[1], "insert into [fl] values (2,16777216E0,NULL,0.1234567E0)\n");

  struct Path {
    const char* what;
    std::size_t chunk_rows;
    int connections;
  };
  for (const Path& p : {Path{"one select", 0, 0}, Path{"chunks", 500, 0}, Path{"ranges side by side", 500, 3}}) {
    SCOPED_TRACE(p.what);
    const auto out = dir / (std::string("fl") + std::to_string(p.chunk_rows) + std::to_string(p.connections) + ".sql");
    ScriptTarget script_of_path(out);
    TransferRequest request;
    request.table = "fl";
    request.data_cache = dir;
    request.batch_rows = 1;
    request.read_chunk_rows = p.chunk_rows;
    request.read_connections = p.connections;
    const TransferResult r = transfer_data(messenger, &db, &script_of_path, request);
    EXPECT_TRUE(r.clean()) << r.first_failure << r.read_error;
    EXPECT_EQ(r.chunked, p.chunk_rows > 0);
    ASSERT_TRUE(script_of_path.close());
    // Comparing vectors checks the order too: rows read over several connections must still reach
    // the script by ascending id.
    EXPECT_EQ(statements_of(file_text(out)), expected);
  }
}

TEST_F(TransferFromMariaDb, DemoDatabaseTablesWithProgressAndZeroDates) {
  load_demo();
  const TransferResult audit = transfer("audit_log");
  EXPECT_TRUE(audit.clean()) << audit.first_failure;
  EXPECT_EQ(audit.inserted, 4500);
  EXPECT_EQ(
      sink.texts(),
      (std::vector<std::string>{
          "Enter TABULON_Convert_Data", "[audit_log] 2000 records converted!", "[audit_log] 4000 records converted!",
          "[audit_log] 4500 records converted, convertion completed SUCCESSFULLY!", "Leave TABULON_Convert_Data"}));

  const TransferResult legacy = transfer("legacy_events");
  EXPECT_EQ(legacy.inserted, 3);
  EXPECT_EQ(legacy.zero_dates_nulled, 3);
  EXPECT_EQ(sink.texts()[2], "[legacy_events] 3 zero date value(s) converted to NULL!");

  const TransferResult all = transfer("all_types");
  EXPECT_TRUE(all.clean());
  EXPECT_EQ(all.inserted, 3);

  const std::vector<std::string> statements = written();
  // The three transfers lie one behind the other: audit_log at 0 to 4499, legacy_events at 4500 to
  // 4502, all_types at 4503 to 4505.
  ASSERT_EQ(statements.size(), 4500u + 3u + 3u);
  EXPECT_EQ(statements[0], "insert into [audit_log] values (1,2,N'view','2021-01-01T00:01:00',0x00000001)\n");
  EXPECT_EQ(statements[10], "insert into [audit_log] values (11,2,N'logout','2021-01-01T00:11:00',NULL)\n");
  EXPECT_EQ(statements[4501], "insert into [legacy_events] values (2,NULL,NULL,N'never happened')\n");
  const std::string& edges = statements[4504];
  ASSERT_TRUE(edges.starts_with("insert into [all_types] values (2,-128,255,0,32767,")) << edges;
  // The commas on both sides make each match a whole value, not a part of a longer one.
  for (const char* expected :
       {",18446744073709551615,", ",N'O''Brien 😀',", ",0x00FF00,", ",0x0000000000000001,", ",0x,",
        ",N'Ærø “quoted” 🌊',", ",N'line one'+NCHAR(10)+N'line two',", ",'9999-12-31T23:59:59',"})
    EXPECT_NE(edges.find(expected), std::string::npos) << expected << " in " << edges;
  EXPECT_NE(statements[4503].find(",0x00000000000000A5,"), std::string::npos) << statements[4503];
  std::string nulls = "insert into [all_types] values (3";
  for (int i = 0; i < 55; ++i) nulls += ",NULL";
  EXPECT_EQ(statements[4505], nulls + ")\n");
}

TEST_F(TransferFromMariaDb, ConditionLimitsTheRowsAndIsTestedFirst) {
  load_demo();
  const ConditionTest bad = test_condition(messenger, &db, "audit_log", "idd > 100");
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.result_text.starts_with("Test failed!\r\n  Because:  ")) << bad.result_text;
  EXPECT_NE(bad.result_text.find("idd"), std::string::npos) << bad.result_text;

  const ConditionTest good = test_condition(messenger, &db, "audit_log", "id > 100");
  EXPECT_TRUE(good.ok);
  EXPECT_EQ(good.result_text, "Test successfully!\r\n  4400 Records can be converted.");
  // The entry is stored under the same database, table and file that transfer() passes in its
  // request; otherwise the condition would not be found.
  ASSERT_TRUE(ConditionFile(dir / "Condition.cfg").write(database, "audit_log", "id > 100"));

  const TransferResult r = transfer("audit_log");
  EXPECT_EQ(r.inserted, 4400);
  // Of 4500 rows the condition leaves out the first 100, so 4400 remain and the script begins with
  // id 101, whose binary column holds 0x65, the same number.
  EXPECT_EQ(written().front(), "insert into [audit_log] values (101,2,N'logout','2021-01-01T01:41:00',0x00000065)\n");
}

}  // namespace
}  // namespace tabulon
