// tabulon-cli with the user's type map and the column choices that read the source's rows, from
// the real MariaDB onto the T-SQL engine: a blog schema of BIGINT UNSIGNED AUTO_INCREMENT keys
// migrated as bigint, a value bigint cannot hold refused before its table is made, CHAR values
// in utf8mb4 without blanks of their own, and keys that differ only in case.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "cli_fixture.h"
#include "cli_options.h"
#include "data/odbc_connection.h"
#include "support/mssql_database.h"

namespace tabulon {
namespace {

using testing::CliRun;
using testing::run_cli;

// Parses argument vectors in process, with no tabulon-cli run and no database, so a failure here
// lies in the option parser alone.
TEST(CliTypeMapOption, IsRepeatableAndAWrongEntryIsABadArgument) {
  // Both spellings are given, the value as its own argument and after an equals sign. The second
  // holds two equals signs, and only the first parts option from value, so the entry stays
  // posts.title=nvarchar(200).
  const cli::ParseResult r = cli::parse({"migrate", "--source-db", "s", "--type-map", "bigint unsigned=bigint",
                                         "--type-map=posts.title=nvarchar(200)", "--target-script", "x.sql"});
  // Fatal, since the next line dereferences options, which is empty when parsing failed.
  ASSERT_TRUE(r.options) << r.error;
  // The entries are kept as typed and in command-line order, not split into source and target.
  EXPECT_EQ(r.options->type_maps, (std::vector<std::string>{"bigint unsigned=bigint", "posts.title=nvarchar(200)"}));
  // Each pair is an argument list and a fragment its error must hold: a target type that does not
  // exist, a missing value, two entries for one source type, and a subcommand that takes no type
  // map.
  const std::pair<std::vector<std::string>, const char*> bad[] = {
      {{"migrate", "--source-db", "s", "--type-map", "bigint unsigned=bigintt"}, "'bigintt' is not a SQL Server type"},
      {{"migrate", "--source-db", "s", "--type-map"}, "--type-map needs a value"},
      {{"migrate", "--source-db", "s", "--type-map", "char=nchar(5)", "--type-map", "char=nchar(6)"},
       "map the same type"},
      {{"verify", "--source-db", "s", "--type-map", "char=nchar(5)"},
       "--type-map belongs to migrate, translate and assess"},
  };
  // No options and a fitting message are both needed: a list refused for some other reason fails
  // the second check. The expected fragment is streamed to tell which pair broke.
  for (const auto& [args, error] : bad) {
    const cli::ParseResult p = cli::parse(args);
    EXPECT_FALSE(p.options) << error;
    EXPECT_NE(p.error.find(error), std::string::npos) << p.error;
  }
}

// Runs the real program on a config file holding one good and one bad entry, with no database
// behind it. The bad entry has to be found before any connection is tried.
TEST(CliTypeMapOption, AWrongEntryOfTheConfigFileEndsTheRunBeforeAnySideIsReached) {
  // The process id keeps test processes running at the same time out of each other's directory.
  // This test has no fixture, so it makes and removes the directory itself.
  const auto work = std::filesystem::temp_directory_path() / ("tabulon-cli-typemap-" + std::to_string(::getpid()));
  std::filesystem::create_directories(work);
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before the program reads it. The bad entry is written with blanks around its equals
  // sign, and the message below quotes it without them.
  std::ofstream(work / "migrator.MySQL.MSSQL.cfg") << "[Public]\nConfig=false\n[TypeMap]\nbigint unsigned = bigint\n"
                                                   << "char = nchar\n";
  // Port 1: a run that reached the source would fail there instead.
  const std::string args =
      " --source-odbc 'Driver={MariaDB Unicode};Server=127.0.0.1;Port=1;' --source-db s "
      "--target-script /dev/null --work-dir '" +
      work.string() + "'";
  // The second argument is where the live tests hand over the passwords; this run needs none.
  const CliRun migrate = run_cli("migrate" + args, "");
  // Status 2 marks wrong input. A migration that ran and had to refuse a table ends with 1, as the
  // live tests below check.
  EXPECT_EQ(migrate.status, 2) << migrate.out;
  EXPECT_NE(migrate.out.find("migrator.MySQL.MSSQL.cfg]: type map entry 'char=nchar': 'nchar': give nchar its length"),
            std::string::npos)
      << migrate.out;
  // The right message alone would not prove the order of the steps; no mention of connecting shows
  // that the file was judged first.
  EXPECT_EQ(migrate.out.find("Connect"), std::string::npos) << migrate.out;
  // The file is wrong whatever the command line maps: it is mended, not passed over.
  const CliRun replaced = run_cli("migrate" + args + " --type-map 'char=nchar(10)'", "");
  EXPECT_EQ(replaced.status, 2) << replaced.out;
  EXPECT_NE(replaced.out.find("type map entry 'char=nchar'"), std::string::npos) << replaced.out;
  // verify and export take no type map: the file's does not stop them.
  const CliRun verify = run_cli("verify" +
                                    std::string(" --source-odbc 'Driver={MariaDB Unicode};Server=127.0.0.1;"
                                                "Port=1;' --source-db s --target-odbc 'Driver={FreeTDS};"
                                                "Server=127.0.0.1;Port=1;' --work-dir '") +
                                    work.string() + "'",
                                "");
  // The exit status is left unchecked, as nothing is expected to answer on port 1 and the run may
  // fail for that. What counts is that the type map is not the reason.
  EXPECT_EQ(verify.out.find("type map entry"), std::string::npos) << verify.out;
  // Reached even when a check above failed, since they are all EXPECT and none of them leaves the
  // test early.
  std::filesystem::remove_all(work);
}

// Fixture for runs from the real source to a scratch database on the target. CliFixture supplies
// the source database and the work directory, SetUp adds the target, and the helpers build command
// lines for run_cli and read back what arrived.
class LiveTypeMap : public testing::CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    // A fatal failure inside the base SetUp returns from that function only, so it has to be asked
    // for here, or the target would be set up over a broken source.
    if (!ready || HasFatalFailure()) return;
    TABULON_REQUIRE_MSSQL();
    std::string error;
    copy = scratch.create("copy", error);
    // An empty name is how create reports failure. Stopping here matters because both_args() and
    // target_value() build on the name.
    ASSERT_FALSE(copy.empty()) << error;
  }
  // Enough for translate, which the tests below run without a target. The connection string holds
  // semicolons, so it is quoted to reach the program as one argument.
  std::string source_args() const {
    return "--source-odbc '" + source_odbc() + "' --source-user " + env("TABULON_TEST_MARIADB_USER") + " --work-dir '" +
           work.string() + "' --source-db " + database;
  }
  // For migrate: the source arguments plus the target server, its user and the scratch database.
  std::string both_args() const {
    return source_args() + " --target-odbc '" + env("TABULON_TEST_MSSQL_ODBC") + "' --target-user '" +
           env("TABULON_TEST_MSSQL_USER") + "' --target-db '" + copy + "'";
  }
  // Variable assignments handed to run_cli apart from the arguments, so the passwords do not stand
  // on the program's command line.
  std::string passwords() const {
    return "TABULON_SOURCE_PASSWORD='" + env("TABULON_TEST_MARIADB_PASSWORD") + "' TABULON_TARGET_PASSWORD='" +
           env("TABULON_TEST_MSSQL_PASSWORD") + "'";
  }
  // One value of the target's copy, "NULL" for none, "?" when the query fails.
  std::string target_value(const std::string& query) {
    // Opened anew for each call, so a test can ask between runs without holding a connection open
    // while tabulon-cli works.
    DbConnection target;
    if (!target.open(testing::MssqlServer::connection_string(copy)).ok) return "?";
    ReaderOutcome r = target.open_reader(query);
    // A query that gives no row also ends as "?", which none of the expected literals equals, so a
    // failed lookup cannot pass for one of them.
    if (!r.reader || !r.reader->next()) return "?";
    return r.reader->is_null(0) ? "NULL" : std::string(r.reader->value(0));
  }
  std::string column_type(const std::string& table, const std::string& column) {
    // Character types come with their length, such as nvarchar(6). For bigint the length is null,
    // which makes the whole concatenation null, and isnull turns that into an empty string,
    // leaving plain bigint.
    return target_value(
        "select data_type + isnull('(' + cast(character_maximum_length as varchar(10)) + ')', '') "
        "from information_schema.columns where table_name = '" +
        table + "' and column_name = '" + column + "'");
  }
  // Fills the source with 20 users, 100 posts, 300 comments, 3 tags and 100 post_tags. Tables and
  // rows go in parents first, as the foreign keys demand. The modulo keeps references in range: 1
  // + seq % 20 gives 20 for seq 19 and 1 for seq 20. The tests rely on these counts.
  void blog_schema() {
    exec(
        {"create table users (id bigint unsigned not null auto_increment primary key, name varchar(50) not null) "
         "charset utf8mb4",
         "create table posts (id bigint unsigned not null auto_increment primary key, user_id bigint unsigned not "
         "null, title varchar(200) not null, foreign key (user_id) references users (id)) charset utf8mb4",
         "create table comments (id bigint unsigned not null auto_increment primary key, post_id bigint unsigned "
         "not null, user_id bigint unsigned not null, body text, foreign key (post_id) references posts (id), "
         "foreign key (user_id) references users (id)) charset utf8mb4",
         "create table tags (id bigint unsigned not null auto_increment primary key, name varchar(30) not null "
         "unique) charset utf8mb4",
         "create table post_tags (post_id bigint unsigned not null, tag_id bigint unsigned not null, primary key "
         "(post_id, tag_id), foreign key (post_id) references posts (id), foreign key (tag_id) references tags "
         "(id)) charset utf8mb4",
         "insert into users (name) select concat('user-', seq) from seq_1_to_20",
         "insert into posts (user_id, title) select 1 + seq % 20, concat('post ', seq) from seq_1_to_100",
         "insert into comments (post_id, user_id, body) select 1 + seq % 100, 1 + seq % 20, 'nice' from "
         "seq_1_to_300",
         "insert into tags (name) values ('c++'), ('sql'), ('odbc')",
         "insert into post_tags select seq, 1 + seq % 3 from seq_1_to_100"});
  }
  testing::MssqlScratch scratch;
  // Name of the scratch database, set in SetUp; the runs write to it and target_value() reads from
  // it.
  std::string copy;
};

// One entry maps the type everywhere, so keys and the columns referencing them change together and
// the foreign keys still join equal types.
TEST_F(LiveTypeMap, ABlogSchemaOfBigintUnsignedKeysMigratesAsBigintAndEveryTableIsEqual) {
  blog_schema();
  const CliRun translated =
      run_cli("translate " + source_args() + " --table posts --type-map 'bigint unsigned=bigint'", passwords());
  ASSERT_EQ(translated.status, 0) << translated.out;
  // The identity stays on the key: bigint takes one.
  EXPECT_NE(translated.out.find("[id] bigint  not null identity("), std::string::npos) << translated.out;
  // The referencing column follows the same entry but gets no identity.
  EXPECT_NE(translated.out.find("[user_id] bigint  not null"), std::string::npos) << translated.out;
  // The change is reported along with the entry that caused it. The source gives the type as
  // bigint(20) unsigned, so the entry matches without the display width.
  EXPECT_NE(translated.out.find("column [id] bigint(20) unsigned becomes bigint (type map: bigint unsigned=bigint)"),
            std::string::npos)
      << translated.out;

  const CliRun migrated =
      run_cli("migrate " + both_args() + " --type-map 'bigint unsigned=bigint' --verify", passwords());
  ASSERT_EQ(migrated.status, 0) << migrated.out;
  // The row counts are those blog_schema() inserts.
  for (const char* table : {"[users] 20", "[posts] 100", "[comments] 300", "[tags] 3", "[post_tags] 100"})
    EXPECT_NE(migrated.out.find(std::string(table) + " row(s) on both sides, all equal"), std::string::npos)
        << table << "\n"
        << migrated.out;
  EXPECT_EQ(column_type("users", "id"), "bigint");
  EXPECT_EQ(column_type("post_tags", "tag_id"), "bigint");
  // One foreign key from posts, two from comments and two from post_tags.
  EXPECT_EQ(target_value("select cast(count(*) as varchar(10)) from sys.foreign_keys"), "5");
}

// The largest bigint is 9223372036854775807. The two rows added to tags are one above it and the
// largest BIGINT UNSIGNED, 18446744073709551615.
TEST_F(LiveTypeMap, AValueBigintCannotHoldRefusesItsTableBeforeAnyRowIsWritten) {
  blog_schema();
  exec({"insert into tags (id, name) values (9223372036854775808, 'too big')",
        "insert into tags (id, name) values (18446744073709551615, 'the last')"});
  const CliRun migrated = run_cli("migrate " + both_args() + " --type-map 'bigint unsigned=bigint'", passwords());
  EXPECT_EQ(migrated.status, 1) << migrated.out;
  // The message names the smaller of the two values, along with the column and the entry that
  // chose bigint.
  EXPECT_NE(migrated.out.find("Table [tags]: column [id] holds 9223372036854775808, which bigint (type map: bigint "
                              "unsigned=bigint) cannot hold unchanged: the table is not made"),
            std::string::npos)
      << migrated.out;
  // The case expression turns a null object_id into a word, so a missing table can be told from a
  // failed query, which gives "?".
  EXPECT_EQ(target_value("select case when object_id('tags') is null then 'absent' else 'made' end"), "absent");
  // The tables whose values fit arrive.
  EXPECT_EQ(target_value("select cast(count(*) as varchar(10)) from posts"), "100");

  // No row is too big, but the identity would go on from a value bigint cannot hold.
  exec(
      {"create table counters (id bigint unsigned not null auto_increment primary key) auto_increment = "
       "9223372036854775900"});
  // The table is empty, so only its next AUTO_INCREMENT value, 93 above the bigint limit, can
  // cause the refusal. Translate has to notice it although it moves no rows.
  const CliRun next =
      run_cli("translate " + source_args() + " --table counters --type-map 'bigint unsigned=bigint'", passwords());
  EXPECT_EQ(next.status, 1) << next.out;
  EXPECT_NE(next.out.find("column [id] would go on from the source's next AUTO_INCREMENT value 9223372036854775900, "
                          "which bigint"),
            std::string::npos)
      << next.out;

  // A mapping onto the referencing column alone would join two types: refused, naming both.
  const CliRun mismatch =
      run_cli("translate " + source_args() + " --table posts --type-map 'posts.user_id=bigint'", passwords());
  // Without an entry [users].[id] would stay decimal(20,0), and a foreign key cannot join that to
  // bigint.
  EXPECT_EQ(mismatch.status, 1) << mismatch.out;
  EXPECT_NE(mismatch.out.find("column [user_id] would become bigint and [users].[id], which its foreign key"),
            std::string::npos)
      << mismatch.out;
  // On the referenced column it carries to the referencing one.
  const CliRun carried =
      run_cli("translate " + source_args() + " --table posts --type-map 'users.id=bigint'", passwords());
  EXPECT_EQ(carried.status, 0) << carried.out;
  EXPECT_NE(carried.out.find("[user_id] bigint  not null"), std::string::npos) << carried.out;
  // The entry for users.id leaves the key of posts alone: it keeps decimal(20,0), whose 20 digits
  // are just enough for 18446744073709551615.
  EXPECT_NE(carried.out.find("[id] decimal(20,0)  not null identity("), std::string::npos) << carried.out;
}

// Column widths here depend on the stored values and not just on the declared length, so each
// column holds a value that decides its type.
TEST_F(LiveTypeMap, CharValuesInUtf8mb4ComeBackWithoutBlanksTheSourceNeverHad) {
  exec(
      {"create table codes (id int primary key, code char(5) not null, emoji char(3), uuid char(36)) charset "
       "utf8mb4",
       "insert into codes values (1, 'zzzzz', 'ab', 'a1b2c3d4-0000-4000-8000-000000000001'), (2, 'äöü', "
       "'\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80', 'x')"});
  const CliRun migrated = run_cli("migrate " + both_args() + " --verify", passwords());
  ASSERT_EQ(migrated.status, 0) << migrated.out;
  EXPECT_NE(migrated.out.find("[codes] 2 row(s) on both sides, all equal"), std::string::npos) << migrated.out;
  // Every value fits five UTF-16 units: nchar(5), as CHAR(5) pads; three characters outside the
  // BMP take six, so that column cannot pad and keeps what the source returns.
  EXPECT_EQ(column_type("codes", "code"), "nchar(5)");
  // The second row holds just 'x' here; a short value does not stop the column from being padded.
  EXPECT_EQ(column_type("codes", "uuid"), "nchar(36)");
  EXPECT_EQ(column_type("codes", "emoji"), "nvarchar(6)");
  // The bars make blanks at either end visible. The value fills all five places, so the padded
  // type has nothing to add.
  EXPECT_EQ(target_value("select '|' + code + '|' from codes where id = 1"), "|zzzzz|");
  EXPECT_EQ(target_value("select cast(datalength(uuid) as varchar(10)) from codes where id = 1"),
            target_value("select cast(datalength(cast(N'a1b2c3d4-0000-4000-8000-000000000001' as nchar(36))) as "
                         "varchar(10))"));
  // Padding would show here as blanks after ab, since the column has room for six units.
  EXPECT_EQ(target_value("select '|' + emoji + '|' from codes where id = 1"), "|ab|");
}

// Under a collation that ignores case the six words would fall into two keys, a and ab, and the
// primary key would refuse four rows. The collation therefore has to follow the source's.
TEST_F(LiveTypeMap, KeysThatDifferOnlyInCaseAllArriveAndVerifyIsEqual) {
  // Three cases: a binary collation on the column, a case-sensitive one inherited from the table,
  // and a case-insensitive one for contrast.
  exec({"create table words (w varchar(20) collate utf8mb4_bin primary key, n int) charset utf8mb4",
        "insert into words values ('a', 1), ('A', 2), ('ab', 3), ('aB', 4), ('Ab', 5), ('AB', 6)",
        // The table's default collation counts for a column that names none.
        "create table names (k varchar(10) primary key) charset latin1 collate latin1_general_cs",
        "insert into names values ('x'), ('X')",
        "create table plain (k varchar(10) primary key) charset utf8mb4 collate utf8mb4_general_ci",
        "insert into plain values ('x')"});
  const CliRun migrated = run_cli("migrate " + both_args() + " --verify", passwords());
  ASSERT_EQ(migrated.status, 0) << migrated.out;
  EXPECT_NE(migrated.out.find("[words] 6 row(s) on both sides, all equal"), std::string::npos) << migrated.out;
  EXPECT_NE(migrated.out.find("[names] 2 row(s) on both sides, all equal"), std::string::npos) << migrated.out;
  const auto collation = [&](const char* table) {
    return target_value(std::string("select collation_name from sys.columns where object_id = object_id('") + table +
                        "')");
  };
  // The T-SQL engine names its own collations for SQL Server's (latin1_general_cs_as as
  // bbf_unicode_cp1_cs_as); each tells case apart.
  EXPECT_NE(collation("words").find("bin2"), std::string::npos) << collation("words");
  EXPECT_NE(collation("names").find("cs_as"), std::string::npos) << collation("names");
  // A source that ignores case must stay so; making every key case-sensitive would pass the two
  // checks above but fail here.
  EXPECT_NE(collation("plain").find("_ci_"), std::string::npos) << collation("plain");

  // The type map overrides a column's collation.
  const CliRun translated =
      run_cli("translate " + source_args() + " --table plain --type-map 'plain.k=collate Latin1_General_100_BIN2'",
              passwords());
  EXPECT_EQ(translated.status, 0) << translated.out;
  // The entry replaces the collation and leaves the type to the usual rule: varchar(10) in utf8mb4
  // becomes nvarchar(20), two UTF-16 units for each character.
  EXPECT_NE(translated.out.find("[k] nvarchar(20) collate Latin1_General_100_BIN2 not null"), std::string::npos)
      << translated.out;
}

}  // namespace
}  // namespace tabulon
