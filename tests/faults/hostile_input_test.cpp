// Hostile names and extreme values from a real MariaDB source: every name is quoted so that it
// changes nothing of what a statement does, files stay in the data cache, the source is left
// as it was, and every value arrives unchanged in the statements sent to the target. Hostile
// input: a data line of a backup and a migration condition that would run a second statement
// are refused, naming where they stand, and the table they aim at is still there.

#include <gtest/gtest.h>

#include "data/odbc_connection.h"
#include "dialects/mssql_dialect.h"
#include "fault_rig.h"
#include "scripts/data_line.h"
#include "scripts/script_import.h"
#include "support/mariadb_database.h"
#include "support/mssql_database.h"
#include "support/recording_connection.h"
#include "transfer/conditions.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// What is left of a T-SQL statement outside bracketed and double-quoted names and literals.
std::string bare_text(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const char close = c == '[' ? ']' : c == '"' ? '"' : c == '\'' ? '\'' : '\0';
    if (!close) {
      out += c;
      continue;
    }
    for (++i; i < s.size(); ++i) {
      if (s[i] != close) continue;
      if (i + 1 < s.size() && s[i + 1] == close) ++i;
      else break;
    }
    out += '_';
  }
  return out;
}

std::int64_t count_of(DbConnection& db, const std::string& query) {
  ReaderOutcome r = db.open_reader(query);
  if (r.status != ReaderOutcome::Status::Rows || !r.reader->next()) return -1;
  return std::stoll(std::string(r.reader->value(0)));
}

class HostileNames : public testing::MariaDbDatabase {};

TEST_F(HostileNames, EveryNameIsQuotedAndChangesNothingOfWhatAStatementDoes) {
  const std::string long_name(64, 'n');
  const std::vector<std::string> tables = {
      "x]; drop table y; --", "it's \"q\"", "back`tick", "[br]", "a;b", "my table", "Größe_表", "1st",
      "order", "select", "key", "../../escape", "a/b", long_name};
  auto q = [](const std::string& n) {
    std::string out = "`";
    for (char c : n) out += c == '`' ? std::string("``") : std::string(1, c);
    return out + "`";
  };
  exec({"create table y (id int)", "insert into y values (1)"});
  for (const std::string& t : tables)
    exec({"create table " + q(t) + " (" + q("id") + " int primary key, " + q("gro`up; --") + " varchar(20), " +
              q(long_name.substr(0, 63) + "c") + " int, unique key " + q("ix ]; drop") + " (" + q("gro`up; --") + "))",
          "insert into " + q(t) + " values (1, 'v''1;', 2)"});
  exec({"create view " + q("v ]; drop view w; --") + " as select " + q("id") + " as " + q("select") + " from " +
        q("x]; drop table y; --")});

  const fs::path dir = faults::test_directory("tabulon-faults-");
  testing::RecordingConnection target;
  faults::EngineRig rig(dir / "program", &db, &target);
  const auto id = rig.add(faults::migrate_task(TaskKind::MigrateDatabase, database, "copy ]\"; --"));
  ASSERT_TRUE(rig.run_all()) << rig.output();
  EXPECT_EQ(rig.state_of(id), "SUCCESS") << rig.tail(60);

  // No statement ends early or gains a comment: outside its quoted names and literals there is
  // no separator, and every hostile name arrives bracketed.
  for (const std::string& s : target.statements) {
    const std::string bare = bare_text(s);
    const std::size_t last = bare.find_last_not_of(" \r\n;");
    EXPECT_EQ(bare.substr(0, last + 1).find(';'), std::string::npos) << s;
    EXPECT_EQ(bare.find("--"), std::string::npos) << s;
    EXPECT_EQ(bare.find("/*"), std::string::npos) << s;
    EXPECT_EQ(bare.find("drop"), std::string::npos) << s;
  }
  auto sent_starting = [&](const std::string& head) {
    for (const std::string& s : target.statements)
      if (s.rfind(head, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(sent_starting("use \"copy ]\"\"; --\";")) << ::testing::PrintToString(target.statements);
  EXPECT_TRUE(sent_starting("create table [x]]; drop table y; --] (")) << ::testing::PrintToString(target.statements);
  EXPECT_TRUE(sent_starting("insert into [x]]; drop table y; --] values (1,N'v''1;',2)"));
  EXPECT_TRUE(sent_starting("insert into [" + long_name + "] values (1,N'v''1;',2)"));
  EXPECT_TRUE(sent_starting("insert into [Größe_表] values ("));
  for (const std::string& t : tables) EXPECT_TRUE(rig.said("Create table [" + t + "] SUCCESSFULLY!!!")) << t;

  // The scratch files stay inside the data cache; nothing went to the directories above it.
  EXPECT_FALSE(fs::exists(dir / "escape"));
  EXPECT_FALSE(fs::exists(dir / "program" / "escape"));
  EXPECT_TRUE(fs::exists(dir / "program" / "data_cache" / "..%2F..%2Fescape"));
  EXPECT_TRUE(fs::exists(dir / "program" / "data_cache" / "x]; drop table y; --"));

  // The source is as it was.
  EXPECT_EQ(count_of(db, "select count(*) from y"), 1);
  EXPECT_EQ(count_of(db, "select count(*) from information_schema.TABLES where TABLE_SCHEMA = database()"),
            static_cast<std::int64_t>(tables.size()) + 2);

  // Each table's data file imports under its own name and only there.
  for (const std::string& t : tables) {
    SCOPED_TRACE(t);
    const std::string line = "insert into " + mssql::bracketed(t) + " values (1,N'v''1;',2);";
    EXPECT_TRUE(data_line_passes(line + "\n", t));
    EXPECT_FALSE(data_line_passes(line + "\n", t + "x"));
    EXPECT_FALSE(data_line_passes(line + "\n", "y"));
  }
  fs::remove_all(dir);
}

class ExtremeValues : public testing::MariaDbDatabase {};

TEST_F(ExtremeValues, EveryValueArrivesUnchangedInTheInserts) {
  exec({"set session sql_mode = ''",
        "create table n (id int primary key, ti tinyint, tu tinyint unsigned, si smallint, su smallint unsigned,"
        " mi mediumint, mu mediumint unsigned, i int, iu int unsigned, bi bigint, bu bigint unsigned,"
        " de decimal(65,30), fl float, db double, b1 bit(1), b64 bit(64))",
        "insert into n values (1, -128, 255, -32768, 65535, -8388608, 16777215, -2147483648, 4294967295,"
        " -9223372036854775808, 18446744073709551615, -99999999999999999999999999999999999.999999999999999999999999999999,"
        " -3.40282e38, -1.7976931348623157e308, b'1', b'1111111111111111111111111111111111111111111111111111111111111111')",
        "insert into n values (2, 127, 0, 32767, 0, 8388607, 0, 2147483647, 0, 9223372036854775807, 0,"
        " 99999999999999999999999999999999999.999999999999999999999999999999, 1.17549e-38, 2.2250738585072014e-308,"
        " b'0', b'0')",
        "create table d (id int primary key, da date, dt datetime, ts timestamp null default null)",
        "insert into d values (1, '0000-00-00', '0000-00-00 00:00:00', '0000-00-00 00:00:00'),"
        " (2, '1000-01-01', '9999-12-31 23:59:59', '2038-01-19 03:14:07')",
        "create table t (id int primary key, tx longtext, bl longblob)"});
  // Every kind of line break and every control character but NUL, and 4-byte UTF-8.
  std::string text = "a\rb\nc\r\nd\x0b" "e\x0c" "f\xc2\x85g\xe2\x80\xa8h\xe2\x80\xa9i";
  for (char c = 1; c < 32; ++c) text += c;
  text += "\x7f \xf0\x9f\x98\x80 \xf0\x90\x8d\x88 it's";
  auto hex_of = [](std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) out += digits[b >> 4], out += digits[b & 15];
    return out;
  };
  std::string blob(16 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  {
    // The blob goes in as 32 MB of hex digits.
    DbConnection admin;
    ASSERT_TRUE(admin.open(env("TABULON_TEST_ODBC")).ok);
    ASSERT_TRUE(admin.run("set global max_allowed_packet = 67108864").ok);
  }
  db.close();
  ASSERT_TRUE(db.open(env("TABULON_TEST_ODBC") + "DATABASE=" + database + ";").ok);
  exec({"insert into t values (1, x'" + hex_of(text) + "', x'" + hex_of(blob) + "')",
        "insert into t values (2, '', x'')"});

  const fs::path dir = faults::test_directory("tabulon-faults-");
  testing::RecordingConnection target;
  faults::EngineRig rig(dir, &db, &target);
  const auto id = rig.add(faults::migrate_task(TaskKind::MigrateTables, database, "copy"));
  ASSERT_TRUE(rig.run_all()) << rig.output();
  EXPECT_EQ(rig.state_of(id), "SUCCESS") << rig.tail(60);
  auto sent = [&](const std::string& statement) {
    for (const std::string& s : target.statements)
      if (s == statement) return true;
    return false;
  };
  auto inserts_of = [&](const std::string& table) {
    std::vector<std::string> out;
    for (const std::string& s : target.statements)
      if (s.rfind("insert into [" + table + "]", 0) == 0) out.push_back(s.size() > 300 ? s.substr(0, 300) + "..." : s);
    return ::testing::PrintToString(out);
  };
  EXPECT_TRUE(
      sent("insert into [n] values (1,-128,255,-32768,65535,-8388608,16777215,-2147483648,4294967295,"
           "-9223372036854775808,18446744073709551615,"
           "-99999999999999999999999999999999999.999999999999999999999999999999,-3.402820018375656e38,"
           "-1.7976931348623157e308,1,0xFFFFFFFFFFFFFFFF)\n"))
      << inserts_of("n");
  EXPECT_TRUE(
      sent("insert into [n] values (2,127,0,32767,0,8388607,0,2147483647,0,9223372036854775807,0,"
           "99999999999999999999999999999999999.999999999999999999999999999999,1.1754900067970481e-38,"
           "2.2250738585072014e-308,0,0x0000000000000000)\n"))
      << inserts_of("n");
  EXPECT_TRUE(sent("insert into [d] values (1,NULL,NULL,NULL)\n")) << inserts_of("d");
  EXPECT_TRUE(sent("insert into [d] values (2,'10000101','9999-12-31T23:59:59','2038-01-19T03:14:07')\n"))
      << inserts_of("d");
  EXPECT_TRUE(rig.said("[d] 3 zero date value(s) converted to NULL!")) << rig.tail(60);
  // Control characters go as NCHAR(n) between the quoted pieces, so no client reading the
  // statement line by line changes them.
  std::string quoted;
  bool open = false;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32) {
      quoted += open ? "'+" : "+";
      quoted += "NCHAR(" + std::to_string(static_cast<int>(c)) + ")";
      open = false;
    } else {
      if (!open) quoted += "+N'";
      quoted += c == '\'' ? std::string("''") : std::string(1, c);
      open = true;
    }
  }
  if (open) quoted += "'";
  EXPECT_TRUE(sent("insert into [t] values (1," + quoted.substr(1) + ",0x" + hex_of(blob) + ")\n")) << inserts_of("t");
  EXPECT_TRUE(sent("insert into [t] values (2,N'',0x)\n")) << inserts_of("t");
  fs::remove_all(dir);
}

// A backup's data line that closes its insert and adds a statement of its own runs nothing on
// the T-SQL engine: the line is refused by its number, the import ends FAILURE, and the table
// the statement names is still there.
TEST(HostileBackup, ADataLineWithASecondStatementRunsNothing) {
  TABULON_REQUIRE_MSSQL();
  testing::MssqlScratch scratch;
  std::string error;
  const std::string target_database = scratch.create("restore", error);
  ASSERT_FALSE(target_database.empty()) << error;
  DbConnection target;
  ASSERT_TRUE(target.open(testing::MssqlServer::connection_string(target_database)).ok);
  for (const char* s : {"create table [x] ([id] nvarchar(10) null, [v] nvarchar(50) null)",
                        "create table [victim] ([id] int null)", "insert into [victim] values (1)"})
    ASSERT_TRUE(target.run(s).ok) << s;

  const fs::path dir = faults::test_directory("tabulon-faults-");
  const fs::path file = dir / "x.data";
  faults::write_file(file,
                     "insert into [x] values (N'1',N'a');\r\n"
                     "insert into [x] values (N'2',N'a'); DROP TABLE victim; --');\r\n"
                     "insert into [x] values (N'3',N'it''s; DROP TABLE victim; --');\r\n");
  {
    faults::EngineRig rig(dir / "program", nullptr, &target);
    const auto id = rig.add(faults::import_task(TaskKind::ImportTableData, target_database, file.string(), "x"));
    ASSERT_TRUE(rig.run_all()) << rig.output();
    EXPECT_EQ(rig.state_of(id), "FAILURE") << rig.tail();
    EXPECT_TRUE(rig.said("Error Data Line [2].")) << rig.tail();
    EXPECT_TRUE(rig.said_error_containing("Data line [2] of [" + file.string() +
                                          "] is not run: it goes on after a statement separator (;)"))
        << rig.tail();
    EXPECT_TRUE(rig.said("DATA: [2]/[2] Records Imported..... ")) << rig.tail();
  }
  EXPECT_EQ(testing::list(testing::read_rows(target, "select count(*) from [victim]")), "1\n");
  EXPECT_EQ(testing::list(testing::read_rows(target, "select [id], [v] from [x] order by [id]")),
            "1|a\n3|it's; DROP TABLE victim; --\n");
  target.close();
  fs::remove_all(dir);
}

// A migration condition that a MariaDB without backslash escapes reads as two statements never
// reaches it: the table is not copied, the migration ends FAILURE naming the condition and the
// table, and the source table the second statement names is still there.
class HostileCondition : public testing::MariaDbDatabase {};

TEST_F(HostileCondition, ASecondStatementUnderNoBackslashEscapesRunsNothing) {
  // More rows than the first chunk of a keyed read, which a condition out of its parentheses
  // would make start over for ever.
  exec({"create table victim (id int primary key, note varchar(20))",
        "insert into victim select seq, 'v' from seq_1_to_1500"});
  const std::string conditions[] = {
      "id < 0 OR '\\' = '\\' ;DROP TABLE victim; -- '",
      // Out of its parentheses: the chunked read would start again at the first row for ever.
      "1=1) OR (1=1",
  };
  // Every session of the source reads so, the task's own sessions too.
  db.close();
  ASSERT_TRUE(db.open(env("TABULON_TEST_ODBC") + "DATABASE=" + database +
                      ";INITSTMT={set session sql_mode = 'NO_BACKSLASH_ESCAPES'};")
                  .ok);
  ASSERT_EQ(testing::list(testing::read_rows(db, "select @@SESSION.sql_mode")), "NO_BACKSLASH_ESCAPES\n");
  for (const std::string& condition : conditions) {
    SCOPED_TRACE(condition);
    const fs::path dir = faults::test_directory("tabulon-faults-");
    testing::RecordingConnection target;
    faults::RecordingSource source(db);
    faults::EngineRig rig(dir, &source, &target);
    ASSERT_TRUE(ConditionFile(rig.env.condition_file).write(database, "victim", condition));
    const auto id = rig.add(faults::migrate_task(TaskKind::MigrateTable, database, "copy", "victim"));
    ASSERT_TRUE(rig.run_all(std::chrono::seconds(60))) << rig.output();
    EXPECT_EQ(rig.state_of(id), "FAILURE") << rig.tail();
    EXPECT_TRUE(rig.said_error_containing("The migration condition [" + condition + "] of table [victim] "))
        << rig.tail();
    EXPECT_TRUE(rig.said_containing("it must be one WHERE expression, the table is not copied")) << rig.tail();
    for (const std::string& s : target.statements) EXPECT_EQ(s.find("insert into"), std::string::npos) << s;
    for (const std::string& s : source.statements) EXPECT_EQ(s.find(condition), std::string::npos) << s;
    ReaderOutcome left = db.open_reader("select count(*) from victim");
    ASSERT_EQ(left.status, ReaderOutcome::Status::Rows) << left.error;
    ASSERT_TRUE(left.reader->next());
    EXPECT_EQ(left.reader->value(0), "1500");
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace tabulon
