// The key translators against the real MariaDB server through the real ODBC driver.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "translate/key_translator.h"
#include "support/collecting.h"
#include "support/mariadb_database.h"
#include "task/messages.h"

namespace tabulon {
namespace {

// Creates tables in a MariaDB database, lets the translators read their keys back over db, and
// compares the SQL Server statements they produce as exact text; the tests do not run those
// statements. The three translators are called separately for one table at a time, and each
// returns a KeyStatements: ok and failure say whether the keys could be read, statements hold the
// SQL, and skipped, warnings and notes hold what has to be said about a key. The fixture's
// messenger passes messages on to sink, so a test can also check what was reported while
// translating.
class KeysOnMariaDb : public testing::MariaDbDatabase {
 protected:
  // GoogleTest builds a new fixture for each test, so the sink starts empty and its texts belong
  // to the running test alone.
  testing::CollectingSink sink;
  // Holds the address of sink, which is declared before it and therefore outlives it.
  Messenger messenger{&sink, {}, testing::fixed_time};
};

// The column pairs must follow the order of the constraint and not that of the table, where z is
// declared before x: x goes with px and z with py. Swapping one side alone would still be valid
// SQL, as all the columns are int, but would reference the wrong values.
TEST_F(KeysOnMariaDb, CompositeForeignKeyWhoseColumnsSortApartIsOneStatement) {
  exec({"create table p (px int, py int, primary key (px, py))", "create table q (id int primary key)",
        // Ordered by column name the rows would be x, y, z: fk_xz would split around fk_y.
        "create table c (z int, x int, y int, "
        "constraint fk_xz foreign key (x, z) references p (px, py), "
        "constraint fk_y foreign key (y) references q (id))"});
  const KeyStatements fk = translate_relationships(messenger, &db, database, "c");
  ASSERT_TRUE(fk.ok) << fk.failure;
  EXPECT_EQ(fk.statements,
            (std::vector<std::string>{
                "Alter Table \"c\" ADD CONSTRAINT [fk_xz] FOREIGN KEY ([x], [z])\n REFERENCES [p]([px], [py])",
                "Alter Table \"c\" ADD CONSTRAINT [fk_y] FOREIGN KEY ([y])\n REFERENCES [q]([id])"}));
  // The indexes MariaDB made for the foreign keys are migrated too (K2), not unique.
  const KeyStatements ix = translate_indexes(messenger, &db, database, "c");
  ASSERT_TRUE(ix.ok) << ix.failure;
  EXPECT_EQ(ix.statements, (std::vector<std::string>{"CREATE INDEX [fk_xz] ON \"c\" ([x], [z])",
                                                     "CREATE INDEX [fk_y] ON \"c\" ([y])"}));
  // A composite primary key keeps its column order too. Here text() is compared, which ends the
  // statement with a newline that the entries of statements do not have.
  const KeyStatements pk = translate_primary_key(messenger, &db, database, "p");
  EXPECT_EQ(pk.text(), "ALTER TABLE \"p\" add PRIMARY KEY ([px], [py])\n");
}

// CASCADE and SET NULL are written out, while RESTRICT and NO ACTION leave no clause: fk_n, with
// delete restrict and update cascade, yields only ON UPDATE CASCADE. fk_r shares w with fk_o and y
// with fk_n, so rules looked up by column instead of by constraint would show up on it.
TEST_F(KeysOnMariaDb, ForeignKeyActionsAreReadPerConstraint) {
  exec({"create table p (px int, py int, primary key (px, py))", "create table q (id int primary key)",
        // fk_m's columns sort apart around fk_n's; each key keeps its own rules.
        "create table c (z int, x int, y int, w int, "
        "constraint fk_m foreign key (x, z) references p (px, py) on delete cascade on update set null, "
        "constraint fk_n foreign key (y) references q (id) on delete restrict on update cascade, "
        "constraint fk_o foreign key (w) references q (id) on delete set null on update no action, "
        "constraint fk_r foreign key (w, y) references p (px, py))",
        // A key of the same name in another database must not lend it its rules.
        "create database if not exists `" + database + "_other`",
        "create table `" + database + "_other`.q (id int primary key)",
        "create table `" + database + "_other`.c (y int, constraint fk_r foreign key (y) references `" + database +
            "_other`.q (id) on delete cascade)"});
  const KeyStatements fk = translate_relationships(messenger, &db, database, "c");
  // Dropped before the first ASSERT, because a failing ASSERT leaves the test at once and the
  // second database would stay on the server. The translation above has to come first, while both
  // keys named fk_r still exist.
  exec({"drop database `" + database + "_other`"});
  ASSERT_TRUE(fk.ok) << fk.failure;
  // fk_r comes out without any action. Matched by name alone, it would have picked up ON DELETE
  // CASCADE from the other database.
  EXPECT_EQ(fk.statements,
            (std::vector<std::string>{
                "Alter Table \"c\" ADD CONSTRAINT [fk_m] FOREIGN KEY ([x], [z])\n REFERENCES [p]([px], [py]) "
                "ON DELETE CASCADE ON UPDATE SET NULL",
                "Alter Table \"c\" ADD CONSTRAINT [fk_n] FOREIGN KEY ([y])\n REFERENCES [q]([id]) ON UPDATE CASCADE",
                "Alter Table \"c\" ADD CONSTRAINT [fk_o] FOREIGN KEY ([w])\n REFERENCES [q]([id]) ON DELETE SET NULL",
                "Alter Table \"c\" ADD CONSTRAINT [fk_r] FOREIGN KEY ([w], [y])\n REFERENCES [p]([px], [py])"}));
  EXPECT_EQ(fk.names, (std::vector<std::string>{"fk_m", "fk_n", "fk_o", "fk_r"}));
}

// The rows show why the kind of each index matters: customer_id holds 7 twice, so a unique index
// there could not be built, and email is null twice, which a MariaDB unique key allows.
TEST_F(KeysOnMariaDb, NonUniqueIndexOverDuplicatesAndUniqueKeyNamedLikeItsColumn) {
  exec(
      {"create table t (id int primary key, code varchar(20) not null, customer_id int, email varchar(100), "
       "unique key code (code), key fk_customer (customer_id), unique key email (email))",
       "insert into t values (1, 'a', 7, null), (2, 'b', 7, null), (3, 'c', 8, 'x@y')"});
  const KeyStatements ix = translate_indexes(messenger, &db, database, "t");
  ASSERT_TRUE(ix.ok) << ix.failure;
  // A unique index in SQL Server counts two NULLs as duplicates, so the nullable email gets a
  // filter that leaves NULLs out. code is declared not null and needs none.
  EXPECT_EQ(ix.statements,
            (std::vector<std::string>{"CREATE UNIQUE INDEX [code] ON \"t\" ([code])",
                                      "CREATE UNIQUE INDEX [email] ON \"t\" ([email]) WHERE [email] IS NOT NULL",
                                      "CREATE INDEX [fk_customer] ON \"t\" ([customer_id])"}));
  EXPECT_TRUE(ix.skipped.empty());
  EXPECT_TRUE(sink.texts().empty());
}

TEST_F(KeysOnMariaDb, ReservedAndBlankTableNames) {
  exec(
      {"create table `order` (`key` int, `group` int, `a b` int, primary key (`key`), "
       "unique key `select` (`group`, `a b`))",
       "create table `my table` (id int primary key, o int, "
       "constraint `fk o` foreign key (o) references `order` (`key`))"});
  EXPECT_EQ(translate_primary_key(messenger, &db, database, "order").text(),
            "ALTER TABLE \"order\" add PRIMARY KEY ([key])\n");
  // With several nullable columns the filter joins them with AND, so a row with a NULL in either
  // column stays outside the index. This matches MariaDB, where a NULL in any column of a unique
  // key keeps the row from being a duplicate.
  EXPECT_EQ(
      translate_indexes(messenger, &db, database, "order").text(),
      "CREATE UNIQUE INDEX [select] ON \"order\" ([group], [a b]) WHERE [group] IS NOT NULL AND [a b] IS NOT NULL\n");
  EXPECT_EQ(translate_primary_key(messenger, &db, database, "my table").text(),
            "ALTER TABLE \"my table\" add PRIMARY KEY ([id])\n");
  EXPECT_EQ(translate_relationships(messenger, &db, database, "my table").text(),
            "Alter Table \"my table\" ADD CONSTRAINT [fk o] FOREIGN KEY ([o])\n REFERENCES [order]([key])\n");
  EXPECT_EQ(translate_indexes(messenger, &db, database, "my table").text(),
            "CREATE INDEX [fk o] ON \"my table\" ([o])\n");
  EXPECT_TRUE(sink.texts().empty());
}

// An index that cannot be carried over does not fail the table: ok stays true and the remaining
// indexes are still returned. The reasons are split, with prefix and column type problems in
// skipped, and the SPATIAL and FULLTEXT kinds in warnings.
TEST_F(KeysOnMariaDb, IndexesSqlServerCannotBuildAreSkippedWithTheirReason) {
  exec(
      {"create table posts (id int primary key, title varchar(300), slug varchar(200), body text, "
       "g point not null, key title (title), key slug (slug(50)), key body (body(20)), fulltext key ft (body), "
       "spatial key geo (g)) character set utf8mb4"});
  const KeyStatements ix = translate_indexes(messenger, &db, database, "posts");
  ASSERT_TRUE(ix.ok) << ix.failure;
  EXPECT_EQ(ix.statements, (std::vector<std::string>{"CREATE INDEX [title] ON \"posts\" ([title])"}));
  // body is indexed by a prefix as well, but the reason given is its type: the nvarchar(max) check
  // takes precedence over the prefix one.
  EXPECT_EQ(ix.skipped,
            (std::vector<std::string>{
                "Index [slug] on [posts] skipped: it indexes a prefix (50) of column [slug], and SQL Server indexes "
                "whole columns only",
                "Index [body] on [posts] skipped: column [body] becomes nvarchar(max), which cannot be an index key"}));
  EXPECT_EQ(ix.warnings, (std::vector<std::string>{"Index [geo] on [posts] skipped: SPATIAL indexes are not migrated",
                                                    "Index [ft] on [posts] skipped: FULLTEXT indexes are not migrated"}));
  // title takes up to 300 * 4 = 1200 bytes, below the 1700 at which a width note starts.
  EXPECT_TRUE(ix.notes.empty());
}

// A primary key wider than a clustered key may be is created nonclustered and said; one beyond
// 1700 bytes also says which rows SQL Server refuses. MariaDB keeps a unique key beyond its own
// key limit as a hash (Index_type HASH), which SQL Server's index still covers.
TEST_F(KeysOnMariaDb, WideKeysAreCreatedAndTheirWidthSaid) {
  // The widths count 4 bytes for a utf8mb4 character and 2 for a utf8mb3 one. In wide, the primary
  // key is 300 * 4 + 4 = 1204 bytes and mail 1000 * 4 = 4000. In narrow, code is 450 * 2 = 900 and
  // bc is 1696 + 4 = 1700, so both limits are met exactly and must still count as within bounds.
  exec(
      {"create table wide (url varchar(300) character set utf8mb4 not null, n int not null, "
       "mail varchar(1000) character set utf8mb4 not null, "
       "primary key (url, n), unique key mail (mail))",
       "create table narrow (code varchar(450) character set utf8mb3 not null primary key, "
       "b varbinary(1696) not null, c int not null, unique key bc (b, c))"});
  const KeyStatements pk = translate_primary_key(messenger, &db, database, "wide");
  ASSERT_TRUE(pk.ok) << pk.failure;
  EXPECT_EQ(pk.statements,
            (std::vector<std::string>{"ALTER TABLE \"wide\" add PRIMARY KEY NONCLUSTERED ([url], [n])"}));
  EXPECT_EQ(pk.notes, (std::vector<std::string>{"T::Table [wide]: primary key created NONCLUSTERED: its key takes up "
                                                "to 1204 bytes, more than the 900 bytes of a clustered index key"}));
  const KeyStatements ix = translate_indexes(messenger, &db, database, "wide");
  ASSERT_TRUE(ix.ok) << ix.failure;
  EXPECT_EQ(ix.statements, (std::vector<std::string>{"CREATE UNIQUE INDEX [mail] ON \"wide\" ([mail])"}));
  EXPECT_EQ(ix.notes, (std::vector<std::string>{"T::Index [mail] on [wide]: its key takes up to 4000 bytes; SQL "
                                                "Server refuses a row whose key is longer than 1700 bytes"}));
  // 900 and 1700 bytes exactly: clustered, and nothing to say.
  const KeyStatements narrow_pk = translate_primary_key(messenger, &db, database, "narrow");
  EXPECT_EQ(narrow_pk.statements, (std::vector<std::string>{"ALTER TABLE \"narrow\" add PRIMARY KEY ([code])"}));
  const KeyStatements narrow_ix = translate_indexes(messenger, &db, database, "narrow");
  EXPECT_EQ(narrow_ix.statements, (std::vector<std::string>{"CREATE UNIQUE INDEX [bc] ON \"narrow\" ([b], [c])"}));
  EXPECT_TRUE(narrow_pk.notes.empty());
  EXPECT_TRUE(narrow_ix.notes.empty());
  // Each note is also sent as a message, in the order of the calls, without its leading three
  // characters "T::". The narrow table adds no message.
  EXPECT_EQ(sink.texts(), (std::vector<std::string>{pk.notes[0].substr(3), ix.notes[0].substr(3)}));
}

// The translators differ on a missing table: reading its indexes fails and sends one message
// naming the table, whereas reading its foreign keys succeeds with an empty result. An ok from
// translate_relationships is therefore no proof that the table exists.
TEST_F(KeysOnMariaDb, MissingTableIsAFailureNotAStatement) {
  const KeyStatements ix = translate_indexes(messenger, &db, database, "nowhere");
  EXPECT_FALSE(ix.ok);
  EXPECT_EQ(ix.failure, "FALSE");
  EXPECT_TRUE(ix.statements.empty());
  // Must be an ASSERT, since the next line reads the first element.
  ASSERT_EQ(sink.texts().size(), 1u);
  EXPECT_NE(sink.texts()[0].find("nowhere"), std::string::npos);
  // Foreign keys of a table that does not exist: no rows, nothing to do.
  const KeyStatements fk = translate_relationships(messenger, &db, database, "nowhere");
  EXPECT_TRUE(fk.ok);
  EXPECT_TRUE(fk.statements.empty());
}

}  // namespace
}  // namespace tabulon
