/*
 * Tests the translation of MySQL primary keys, indexes and foreign keys into SQL Server statements
 * without a database. Each database test cans the source's answers in a RecordingConnection, keyed
 * by a fragment of the query, then calls a translator and compares the returned KeyStatements.
 * Those results separate statements to run from skips, warnings, notes and failures. Foreign keys
 * go one step further: the translated result is handed to create_foreign_key with a second
 * recording connection as the target. Canned answers must be in place before the call that queries
 * for them.
 */
#include "translate/key_translator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/collecting.h"
#include "support/recording_connection.h"
#include "task/messages.h"

namespace tabulon {
namespace {

using testing::Canned;
using testing::CollectingSink;
using testing::RecordingConnection;
using testing::rows_of;

using Row = std::vector<std::optional<std::string>>;

// One row of "show indexes": Table, Non_unique, Key_name, Seq_in_index, Column_name, Collation,
// Cardinality, Sub_part, Packed, Null, Index_type, Comment, Index_comment.
Row index_row(std::string name, int non_unique, std::optional<std::string> column, bool nullable = false,
              std::string type = "BTREE", std::optional<std::string> sub_part = std::nullopt) {
  // Seq_in_index is "1" in each row, even for the second column of a key, so the expected column
  // order in these tests comes from the order of the rows alone.
  return {"t",          std::to_string(non_unique), name, "1", column, "A", "0", sub_part,
          std::nullopt, nullable ? "YES" : "",      type, "",  ""};
}

// One row of the column types query: name, DATA_TYPE, COLUMN_TYPE, CHARACTER_SET_NAME,
// CHARACTER_MAXIMUM_LENGTH.
Row type_row(std::string name, std::string type, std::optional<std::string> charset = std::nullopt,
             std::optional<std::string> length = std::nullopt) {
  // The type fills both DATA_TYPE and COLUMN_TYPE. A column whose full type says more, such as
  // "int(10) unsigned", has to be written out as a row by hand, as the 1705-byte primary key case
  // does.
  return {name, type, type, charset, length};
}

// These fragments select the canned answer, so each must occur in one kind of query only. The "!"
// keeps this one from matching the query for the other indexes, although both end in the same
// text.
constexpr const char* kPrimaryQuery = "Key_name='PRIMARY'";
constexpr const char* kIndexQuery = "Key_name!='PRIMARY'";
constexpr const char* kTypesQuery = "INFORMATION_SCHEMA.COLUMNS";
// The foreign key query also reads INFORMATION_SCHEMA, but not its COLUMNS table, so kTypesQuery
// does not match it and the two answers stay apart.
constexpr const char* kForeignKeyQuery = "KEY_COLUMN_USAGE";

// Shared by the tests that look at one situation each. GoogleTest builds a new fixture per test,
// so canned answers and recorded statements do not carry over.
class KeyTranslator : public ::testing::Test {
 protected:
  CollectingSink sink;
  // Holds the address of sink, so sink has to be declared first: members are built in declaration
  // order and destroyed in reverse.
  Messenger messenger{&sink, {}, testing::fixed_time};
  RecordingConnection source;
};

// Runs the three translators over one table with a composite primary key, a unique and a plain
// index, and a single-column and a two-column foreign key, and pins both the output and the
// queries sent.
TEST_F(KeyTranslator, OrdersExampleWithQuotedNamesAndSourceUniqueness) {
  source.on(kPrimaryQuery, rows_of({index_row("PRIMARY", 0, "id"), index_row("PRIMARY", 0, "line")}));
  source.on(kIndexQuery, rows_of({index_row("uq_code", 0, "code"), index_row("ab", 1, "a"), index_row("ab", 1, "b")}));
  // Lists the columns of the whole table, as the real query does, not just those in a key. The
  // translator has to look its key columns up by name.
  source.on(kTypesQuery,
            rows_of({type_row("id", "int"), type_row("line", "int"), type_row("code", "varchar", "utf8mb4", "20"),
                     type_row("a", "int"), type_row("b", "int"), type_row("a_id", "int"), type_row("x", "int"),
                     type_row("y", "int")}));
  // These rows stop after six cells although the query selects eight. The two missing ones are the
  // update and delete rules, and the keys come out without ON DELETE or ON UPDATE.
  source.on(kForeignKeyQuery, rows_of({{"fk_a", "orders", "a_id", "a", "id", "1"},
                                       {"fk_xy", "orders", "x", "p", "px", "1"},
                                       {"fk_xy", "orders", "y", "p", "py", "2"}}));

  const KeyStatements pk = translate_primary_key(messenger, &source, "shop", "orders");
  const KeyStatements ix = translate_indexes(messenger, &source, "shop", "orders");
  const KeyStatements fk = translate_relationships(messenger, &source, "shop", "orders");

  EXPECT_EQ(pk.text(), "ALTER TABLE \"orders\" add PRIMARY KEY ([id], [line])\n");
  // text() joins statements with ";" and a line break, and ends the last one with a line break
  // only. One statement therefore has no semicolon at all, as the primary key above shows.
  EXPECT_EQ(ix.text(),
            "CREATE UNIQUE INDEX [uq_code] ON \"orders\" ([code]);\n"
            "CREATE INDEX [ab] ON \"orders\" ([a], [b])\n");
  EXPECT_EQ(fk.text(),
            "Alter Table \"orders\" ADD CONSTRAINT [fk_a] FOREIGN KEY ([a_id])\n"
            " REFERENCES [a]([id]);\n"
            "Alter Table \"orders\" ADD CONSTRAINT [fk_xy] FOREIGN KEY ([x], [y])\n"
            " REFERENCES [p]([px], [py])\n");
  // The separate statements carry neither the semicolon nor the final line break that text() adds.
  // The line break inside each one, before REFERENCES, belongs to the statement.
  EXPECT_EQ(fk.statements,
            (std::vector<std::string>{
                "Alter Table \"orders\" ADD CONSTRAINT [fk_a] FOREIGN KEY ([a_id])\n REFERENCES [a]([id])",
                "Alter Table \"orders\" ADD CONSTRAINT [fk_xy] FOREIGN KEY ([x], [y])\n REFERENCES "
                "[p]([px], [py])"}));
  for (const KeyStatements* k : {&pk, &ix, &fk}) {
    EXPECT_TRUE(k->ok);
    EXPECT_TRUE(k->skipped.empty());
  }
  // Pins the exact query text and order, so a change to a query must be made here too. The types
  // query appears twice because the primary key and the indexes each read it anew; the
  // relationships send a single query.
  EXPECT_EQ(source.statements,
            (std::vector<std::string>{
                "show indexes from `orders` where Key_name='PRIMARY'",
                "select COLUMN_NAME,DATA_TYPE,COLUMN_TYPE,CHARACTER_SET_NAME,CHARACTER_MAXIMUM_LENGTH,EXTRA from "
                "INFORMATION_SCHEMA.COLUMNS where TABLE_SCHEMA=database() and TABLE_NAME='orders' order by "
                "ORDINAL_POSITION",
                "show indexes from `orders` where Key_name!='PRIMARY'",
                "select COLUMN_NAME,DATA_TYPE,COLUMN_TYPE,CHARACTER_SET_NAME,CHARACTER_MAXIMUM_LENGTH,EXTRA from "
                "INFORMATION_SCHEMA.COLUMNS where TABLE_SCHEMA=database() and TABLE_NAME='orders' order by "
                "ORDINAL_POSITION",
                "SELECT k.CONSTRAINT_NAME,k.TABLE_NAME,k.COLUMN_NAME,k.REFERENCED_TABLE_NAME,k.REFERENCED_COLUMN_NAME,"
                "k.ORDINAL_POSITION,(SELECT r.UPDATE_RULE FROM INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS r WHERE "
                "r.CONSTRAINT_SCHEMA = 'shop' AND r.TABLE_NAME = 'orders' AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME),"
                "(SELECT r.DELETE_RULE FROM INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS r WHERE r.CONSTRAINT_SCHEMA = "
                "'shop' AND r.TABLE_NAME = 'orders' AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME) FROM "
                "INFORMATION_SCHEMA.KEY_COLUMN_USAGE k WHERE k.REFERENCED_TABLE_SCHEMA = 'shop' and k.TABLE_SCHEMA = "
                "'shop' and k.TABLE_NAME='orders' AND k.REFERENCED_TABLE_NAME IS NOT NULL ORDER BY k.CONSTRAINT_NAME, "
                "k.ORDINAL_POSITION"}));
  EXPECT_TRUE(sink.texts().empty());
}

TEST_F(KeyTranslator, TableWithoutKeysGivesThreeEmptyResultsAndNoTypeQuery) {
  // With no answer registered by fragment, every query of this test gets an empty but successful
  // result.
  source.fallback = rows_of({});
  // The braced list compiles only because the three functions have the same signature; a parameter
  // added to one of them breaks this loop and the one in KeyTranslationFailure.
  for (auto translate : {translate_primary_key, translate_indexes, translate_relationships}) {
    const KeyStatements k = translate(messenger, &source, "shop", "t");
    EXPECT_TRUE(k.ok);
    EXPECT_TRUE(k.statements.empty());
    EXPECT_EQ(k.text(), "");
  }
  // One query per translator: the column types are read only once key rows have been found, so a
  // table without keys costs three queries instead of five.
  EXPECT_EQ(source.statements.size(), 3u);
}

// "FK" and "fk" are merged into one two-column key that keeps the spelling of its first row, while
// "g" starts a new one. The names also check escaping: a double quote is doubled inside quotes
// (t"x gives "t""x") and a closing bracket inside brackets (q]r gives [q]]r]).
TEST_F(KeyTranslator, ConstraintNamesDifferingInCaseAreOneConstraint) {
  source.on(
      kForeignKeyQuery,
      rows_of({{"FK", "t", "a", "p", "x", "1"}, {"fk", "t", "b", "p", "y", "2"}, {"g", "t", "c", "q]r", "z", "1"}}));
  EXPECT_EQ(translate_relationships(messenger, &source, "shop", "t\"x").statements,
            (std::vector<std::string>{
                "Alter Table \"t\"\"x\" ADD CONSTRAINT [FK] FOREIGN KEY ([a], [b])\n REFERENCES [p]([x], [y])",
                "Alter Table \"t\"\"x\" ADD CONSTRAINT [g] FOREIGN KEY ([c])\n REFERENCES [q]]r]([z])"}));
}

// One table's index and type rows with what translate_indexes must make of them. The lists are
// compared whole, so order and number count as well as the texts.
struct IndexCase {
  const char* what;
  std::vector<Row> indexes;
  std::vector<Row> types;
  std::vector<std::string> statements;
  std::vector<std::string> skipped;
  // The default lets the cases without warnings leave this member out of their braces.
  std::vector<std::string> warnings = {};  // left out by design: not failures
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// IndexCase. It makes a failing case show its description in place of a dump of the struct.
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.what; }

class IndexTranslation : public ::testing::TestWithParam<IndexCase> {};

// Runs one case against its own connection and sink. The notes are not compared here, so a case
// says nothing about them.
TEST_P(IndexTranslation, GivesTheStatementsAndSkips) {
  const IndexCase& c = GetParam();
  CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
  RecordingConnection source;
  Canned indexes = rows_of(c.indexes);
  source.on(kIndexQuery, indexes);
  source.on(kTypesQuery, rows_of(c.types));
  const KeyStatements k = translate_indexes(messenger, &source, "shop", "t");
  // Holds for the skipping cases too: an index that cannot be carried over is reported in skipped
  // or warnings, and the translation as a whole still succeeds.
  EXPECT_TRUE(k.ok);
  EXPECT_EQ(k.statements, c.statements);
  EXPECT_EQ(k.skipped, c.skipped);
  EXPECT_EQ(k.warnings, c.warnings);
}

// MySQL lets a unique index hold many rows with NULL, while SQL Server counts NULLs as equal,
// hence the filter on the nullable columns [a] and [c] but not on [b]. One bad column drops its
// whole index and leaves the others alone. When a column is both a prefix and of a (max) type, the
// type is the reason given. In the blob case "Data" finds the type row "data", so the lookup
// ignores case, and the message keeps the index's spelling.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexTranslation,
    ::testing::Values(
        IndexCase{"non-unique index over duplicates stays non-unique",
                  {index_row("fk_customer", 1, "customer_id")},
                  {type_row("customer_id", "int")},
                  {"CREATE INDEX [fk_customer] ON \"t\" ([customer_id])"},
                  {}},
        IndexCase{"unique key named like its column is kept",
                  {index_row("code", 0, "code")},
                  {type_row("code", "char", "latin1", "8")},
                  {"CREATE UNIQUE INDEX [code] ON \"t\" ([code])"},
                  {}},
        IndexCase{"unique over nullable columns leaves NULL rows out",
                  {index_row("u", 0, "a", true), index_row("u", 0, "b"), index_row("u", 0, "c", true)},
                  {type_row("a", "int"), type_row("b", "int"), type_row("c", "int")},
                  {"CREATE UNIQUE INDEX [u] ON \"t\" ([a], [b], [c]) WHERE [a] IS NOT NULL AND [c] IS NOT NULL"},
                  {}},
        IndexCase{"non-unique over a nullable column has no filter",
                  {index_row("n", 1, "a", true)},
                  {type_row("a", "int")},
                  {"CREATE INDEX [n] ON \"t\" ([a])"},
                  {}},
        IndexCase{"names differing in case are one index",
                  {index_row("IDX", 1, "a"), index_row("idx", 1, "b"), index_row("other", 1, "a")},
                  {type_row("a", "int"), type_row("b", "int")},
                  {"CREATE INDEX [IDX] ON \"t\" ([a], [b])", "CREATE INDEX [other] ON \"t\" ([a])"},
                  {}},
        IndexCase{"odd names are bracketed",
                  {index_row("my]key", 0, "key"), index_row("my]key", 0, "a b")},
                  {type_row("key", "int"), type_row("a b", "int")},
                  {"CREATE UNIQUE INDEX [my]]key] ON \"t\" ([key], [a b])"},
                  {}},
        // A prefix indexes less than the column: the whole column would be another key (a weaker
        // unique one) and may exceed SQL Server's key width where the prefix did not.
        IndexCase{"prefix index is skipped, the whole-column one beside it kept",
                  {index_row("name", 0, "name", false, "BTREE", "10"), index_row("whole", 0, "name")},
                  {type_row("name", "varchar", "utf8mb4", "191")},
                  {"CREATE UNIQUE INDEX [whole] ON \"t\" ([name])"},
                  {"Index [name] on [t] skipped: it indexes a prefix (10) of column [name], and SQL Server indexes "
                   "whole columns only"}},
        IndexCase{"prefix on the second column",
                  {index_row("ab", 1, "a"), index_row("ab", 1, "b", false, "BTREE", "4")},
                  {type_row("a", "int"), type_row("b", "varbinary", std::nullopt, "300")},
                  {},
                  {"Index [ab] on [t] skipped: it indexes a prefix (4) of column [b], and SQL Server indexes "
                   "whole columns only"}},
        IndexCase{"long varchar columns are indexed whole",
                  {index_row("u", 0, "url"), index_row("v", 1, "path"), index_row("v", 1, "code")},
                  {type_row("url", "varchar", "utf8mb4", "300"), type_row("path", "varchar", "latin1", "8000"),
                   type_row("code", "char", "utf8mb3", "255")},
                  {"CREATE UNIQUE INDEX [u] ON \"t\" ([url])", "CREATE INDEX [v] ON \"t\" ([path], [code])"},
                  {}},
        IndexCase{"FULLTEXT and SPATIAL are skipped as warnings, the rest sent",
                  {index_row("ft", 1, "body", false, "FULLTEXT"), index_row("geo", 1, "g", false, "SPATIAL"),
                   index_row("ok", 1, "a")},
                  {type_row("body", "text", "utf8mb4", "65535"), type_row("g", "point"), type_row("a", "int")},
                  {"CREATE INDEX [ok] ON \"t\" ([a])"},
                  {},
                  {"Index [ft] on [t] skipped: FULLTEXT indexes are not migrated",
                   "Index [geo] on [t] skipped: SPATIAL indexes are not migrated"}},
        IndexCase{"prefix index over a text column names its (max) type",
                  {index_row("body", 1, "body", false, "BTREE", "191")},
                  {type_row("body", "text", "utf8mb4", "65535")},
                  {},
                  {"Index [body] on [t] skipped: column [body] becomes nvarchar(max), which cannot be an index key"}},
        IndexCase{"index over a varchar beyond 4000 units",
                  {index_row("d", 1, "d")},
                  {type_row("d", "varchar", "utf8mb4", "2001")},
                  {},
                  {"Index [d] on [t] skipped: column [d] becomes nvarchar(max), which cannot be an index key"}},
        IndexCase{"index over a blob",
                  {index_row("b", 0, "a"), index_row("b", 0, "Data")},
                  {type_row("a", "int"), type_row("data", "mediumblob")},
                  {},
                  {"Index [b] on [t] skipped: column [Data] becomes varbinary(max), which cannot be an index key"}},
        IndexCase{"expression key part",
                  {index_row("fx", 1, std::nullopt)},
                  {type_row("a", "int")},
                  {},
                  {"Index [fx] on [t] skipped: it indexes an expression"}}));

// A primary key by its width: SQL Server's clustered keys take 900 bytes, nonclustered 1700.
struct PrimaryKeyCase {
  const char* what;
  std::vector<Row> columns;
  std::vector<Row> types;
  std::vector<std::string> statements;
  // Remarks on a key that is created all the same, in contrast to skipped, where no statement
  // results.
  std::vector<std::string> notes;
  std::vector<std::string> skipped;
};

void PrintTo(const PrimaryKeyCase& c, std::ostream* os) { *os << c.what; }

class PrimaryKeyWidth : public ::testing::TestWithParam<PrimaryKeyCase> {};

// Feeds the key's columns and their types to translate_primary_key and checks the choice between a
// clustered and a nonclustered key together with the remarks that explain it.
TEST_P(PrimaryKeyWidth, DecidesClusteredOrNotAndSaysIt) {
  const PrimaryKeyCase& c = GetParam();
  CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
  RecordingConnection source;
  source.on(kPrimaryQuery, rows_of(c.columns));
  source.on(kTypesQuery, rows_of(c.types));
  const KeyStatements k = translate_primary_key(messenger, &source, "shop", "t");
  EXPECT_TRUE(k.ok);
  EXPECT_EQ(k.statements, c.statements);
  EXPECT_EQ(k.notes, c.notes);
  EXPECT_EQ(k.skipped, c.skipped);
  // Each note is also sent to the messenger as it arises, but a skip is only returned: the prefix
  // case has one skip, no notes and expects an empty sink.
  EXPECT_EQ(sink.texts().size(), c.notes.size());
}

// Widths are sums of the largest target sizes. latin1 takes one byte a character, so 897 + 4 for
// the int is 901, one over the limit. utf8mb4 needs up to two UTF-16 units of two bytes each, so
// 225 * 4 is 900, which still fits. In the third case 1697 + 8 is 1705: the unsigned int becomes
// an eight-byte bigint, which only COLUMN_TYPE reveals, and both limits are passed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrimaryKeyWidth,
    ::testing::Values(
        PrimaryKeyCase{"901 bytes: nonclustered",
                       {index_row("PRIMARY", 0, "a"), index_row("PRIMARY", 0, "n")},
                       {type_row("a", "varchar", "latin1", "897"), type_row("n", "int")},
                       {"ALTER TABLE \"t\" add PRIMARY KEY NONCLUSTERED ([a], [n])"},
                       {"T::Table [t]: primary key created NONCLUSTERED: its key takes up to 901 bytes, more than "
                        "the 900 bytes of a clustered index key"},
                       {}},
        PrimaryKeyCase{"900 bytes: clustered",
                       {index_row("PRIMARY", 0, "a")},
                       {type_row("a", "varchar", "utf8mb4", "225")},
                       {"ALTER TABLE \"t\" add PRIMARY KEY ([a])"},
                       {},
                       {}},
        PrimaryKeyCase{"1705 bytes (int unsigned is bigint): the rows it refuses said too",
                       {index_row("PRIMARY", 0, "a"), index_row("PRIMARY", 0, "b")},
                       {type_row("a", "varchar", "latin1", "1697"), {"b", "int", "int(10) unsigned", {}, {}}},
                       {"ALTER TABLE \"t\" add PRIMARY KEY NONCLUSTERED ([a], [b])"},
                       {"T::Table [t]: primary key created NONCLUSTERED: its key takes up to 1705 bytes, more than "
                        "the 900 bytes of a clustered index key",
                        "T::Index [PRIMARY] on [t]: its key takes up to 1705 bytes; SQL Server refuses a row whose "
                        "key is longer than 1700 bytes"},
                       {}},
        PrimaryKeyCase{"a prefix key part",
                       {index_row("PRIMARY", 0, "a", false, "BTREE", "20")},
                       {type_row("a", "varchar", "utf8mb4", "300")},
                       {},
                       {},
                       {"Index [PRIMARY] on [t] skipped: it indexes a prefix (20) of column [a], and SQL Server "
                        "indexes whole columns only"}}));

struct TypeCase {
  SourceColumnType column;
  // The (max) type the column would get on the target, or empty if its target type can be an index
  // key.
  std::string expected;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.column.column_type << " " << c.column.charset; }

class UnindexableType : public ::testing::TestWithParam<TypeCase> {};

// Needs no connection: the function decides from the column description alone.
TEST_P(UnindexableType, FollowsTheTypeTable) {
  EXPECT_EQ(unindexable_target_type(GetParam().column), GetParam().expected);
}

// The pairs around a limit matter most. nvarchar holds 4000 UTF-16 units: utf8mb3 needs one per
// character, so 4000 fits and 4001 does not, while utf8mb4 may need two, so 2000 fits and 2001
// does not. latin1 goes to varchar with its 8000 bytes. The text and blob types are (max) whatever
// their length, even tinytext with 255, and the upper-case MEDIUMTEXT shows that case is ignored.
INSTANTIATE_TEST_SUITE_P(Types, UnindexableType,
                         ::testing::Values(TypeCase{{"int", "int(11)", "", {}}, ""},
                                           TypeCase{{"tinytext", "tinytext", "utf8mb4", 255}, "nvarchar(max)"},
                                           TypeCase{{"text", "text", "latin1", 65535}, "varchar(max)"},
                                           TypeCase{{"MEDIUMTEXT", "mediumtext", "utf8mb4", 16777215}, "nvarchar(max)"},
                                           TypeCase{{"longtext", "longtext", "utf8mb4", 4294967295LL}, "nvarchar(max)"},
                                           TypeCase{{"tinyblob", "tinyblob", "", 255}, "varbinary(max)"},
                                           TypeCase{{"blob", "blob", "", 65535}, "varbinary(max)"},
                                           TypeCase{{"longblob", "longblob", "", 4294967295LL}, "varbinary(max)"},
                                           TypeCase{{"json", "json", "", {}}, "nvarchar(max)"},
                                           TypeCase{{"geometry", "geometry", "", {}}, "varbinary(max)"},
                                           TypeCase{{"multipolygon", "multipolygon", "", {}}, "varbinary(max)"},
                                           TypeCase{{"varchar", "varchar(255)", "utf8mb4", 255}, ""},
                                           TypeCase{{"varchar", "varchar(256)", "latin1", 256}, ""},
                                           TypeCase{{"varchar", "varchar(8000)", "latin1", 8000}, ""},
                                           TypeCase{{"varchar", "varchar(8001)", "latin1", 8001}, "varchar(max)"},
                                           TypeCase{{"varchar", "varchar(4000)", "utf8mb3", 4000}, ""},
                                           TypeCase{{"varchar", "varchar(4001)", "utf8mb3", 4001}, "nvarchar(max)"},
                                           TypeCase{{"varchar", "varchar(2000)", "utf8mb4", 2000}, ""},
                                           TypeCase{{"varchar", "varchar(2001)", "utf8mb4", 2001}, "nvarchar(max)"},
                                           TypeCase{{"char", "char(255)", "utf32", 255}, ""},
                                           TypeCase{{"varbinary", "varbinary(8000)", "", 8000}, ""},
                                           TypeCase{{"varbinary", "varbinary(8001)", "", 8001}, "varbinary(max)"},
                                           TypeCase{{"binary", "binary(255)", "", 255}, ""},
                                           TypeCase{{"enum", "enum('a','b')", "utf8mb4", 1}, ""},
                                           TypeCase{{"set", "set('a','b')", "utf8mb4", 3}, ""},
                                           TypeCase{{"set", "set(...)", "utf8mb4", 5000}, "nvarchar(max)"},
                                           TypeCase{{"datetime", "datetime(3)", "", {}}, ""},
                                           TypeCase{{"bit", "bit(1)", "", {}}, ""},
                                           TypeCase{{"year", "year", "", {}}, ""}));

// Source rules (UPDATE_RULE, DELETE_RULE) and what follows the REFERENCES part.
struct ActionCase {
  // In the order of the query's columns, update before delete, whereas the generated clauses put
  // ON DELETE first. An empty optional stands for a NULL cell.
  std::optional<std::string> update_rule, delete_rule;
  // Starts with a space when not empty, so that it can be appended directly to the plain
  // statement.
  std::string actions;
};

void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.actions; }

class ForeignKeyActions : public ::testing::TestWithParam<ActionCase> {};

// The source repeats the rules on every row of a two-column key; the clauses must still appear
// once, after the complete column list.
TEST_P(ForeignKeyActions, FollowTheKeyOfSeveralColumns) {
  const ActionCase& c = GetParam();
  CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
  RecordingConnection source;
  source.on(kForeignKeyQuery, rows_of({{"fk", "t", "a", "p", "x", "1", c.update_rule, c.delete_rule},
                                       {"fk", "t", "b", "p", "y", "2", c.update_rule, c.delete_rule}}));
  const KeyStatements k = translate_relationships(messenger, &source, "shop", "t");
  const std::string plain = "Alter Table \"t\" ADD CONSTRAINT [fk] FOREIGN KEY ([a], [b])\n REFERENCES [p]([x], [y])";
  EXPECT_EQ(k.statements, (std::vector<std::string>{plain + c.actions}));
  // What the target gets when it refuses the actions; nothing to fall back to without them.
  EXPECT_EQ(k.without_actions, (std::vector<std::string>{c.actions.empty() ? "" : plain}));
  // Has one entry per statement, as without_actions does, so the same index fits all three lists.
  // The leading space is cut off because this text is used inside messages.
  EXPECT_EQ(k.actions, (std::vector<std::string>{c.actions.empty() ? "" : c.actions.substr(1)}));
}

// RESTRICT and NO ACTION produce no clause, since NO ACTION is what SQL Server does by default.
// "CASCADE" with "RESTRICT" therefore leaves only ON UPDATE CASCADE.
INSTANTIATE_TEST_SUITE_P(
    Rules, ForeignKeyActions,
    ::testing::Values(ActionCase{"SET NULL", "CASCADE", " ON DELETE CASCADE ON UPDATE SET NULL"},
                      ActionCase{"CASCADE", "RESTRICT", " ON UPDATE CASCADE"},
                      ActionCase{"NO ACTION", "SET NULL", " ON DELETE SET NULL"},
                      ActionCase{"SET DEFAULT", "SET DEFAULT", " ON DELETE SET DEFAULT ON UPDATE SET DEFAULT"},
                      ActionCase{"RESTRICT", "NO ACTION", ""}, ActionCase{std::nullopt, std::nullopt, ""}));

// Inherits the sink, messenger and source of KeyTranslator, and adds a target on which the
// translated keys are created.
class ForeignKeyCreation : public KeyTranslator {
 protected:
  // Gives two keys in row order: index 0 is fk_tree, which cascades on delete, and index 1 is
  // fk_kind, whose RESTRICT rules leave it without actions. The tests below pass these indexes to
  // create_foreign_key.
  KeyStatements keys() {
    source.on(kForeignKeyQuery, rows_of({{"fk_tree", "node", "parent", "node", "id", "1", "NO ACTION", "CASCADE"},
                                         {"fk_kind", "node", "kind", "kind", "id", "1", "RESTRICT", "RESTRICT"}}));
    return translate_relationships(messenger, &source, "shop", "node");
  }
  // Kept apart from source so that its statements list holds the creation attempts only, not the
  // catalog query.
  RecordingConnection target;
};

TEST_F(ForeignKeyCreation, RefusedActionsAreLeftOutAndSaid) {
  const KeyStatements k = keys();
  const std::string refusal =
      "[FreeTDS][SQL Server]Introducing FOREIGN KEY constraint 'fk_tree' on table 'node' may cause cycles or "
      "multiple cascade paths.";
  // Only the first attempt contains this fragment. The second, without the actions, does not match
  // and succeeds, which is why the call returns true.
  target.on(" ON DELETE CASCADE", Canned{false, false, refusal, {}, {}, false});
  ASSERT_TRUE(create_foreign_key(messenger, &target, "node", k, 0));
  EXPECT_EQ(target.statements,
            (std::vector<std::string>{
                "Alter Table \"node\" ADD CONSTRAINT [fk_tree] FOREIGN KEY ([parent])\n REFERENCES [node]([id]) "
                "ON DELETE CASCADE",
                "Alter Table \"node\" ADD CONSTRAINT [fk_tree] FOREIGN KEY ([parent])\n REFERENCES [node]([id])"}));
  // The lost action is reported once, together with the target's own error text, because the key
  // now behaves differently from the source's.
  ASSERT_EQ(sink.lines().size(), 1u);
  EXPECT_EQ(sink.texts().front(),
            "Foreign key [fk_tree] on [node] created without ON DELETE CASCADE, which the target refused: " + refusal);
  EXPECT_EQ(sink.lines().front().text_colour, kOrange);
}

// Covers a target that rejects every attempt, then one that is closed. A failure is returned as
// false in both, but only the closed connection puts a message in the sink.
TEST_F(ForeignKeyCreation, OtherFailuresAreNotRetriedWithoutActions) {
  const KeyStatements k = keys();
  target.fallback = Canned{false, false, "Foreign key references invalid table 'kind'.", {}, {}, false};
  // Without actions there is nothing to leave out; with them the plain key fails as well.
  EXPECT_FALSE(create_foreign_key(messenger, &target, "node", k, 1));
  EXPECT_EQ(target.statements.size(), 1u);
  EXPECT_FALSE(create_foreign_key(messenger, &target, "node", k, 0));
  // Two more than before: fk_tree is tried with its actions and then without them, where fk_kind
  // had only the one form to try.
  EXPECT_EQ(target.statements.size(), 3u);
  EXPECT_TRUE(sink.texts().empty());
  // Closed only now, so the empty sink checked above belongs to the rejected statements alone.
  target.open = false;
  EXPECT_FALSE(create_foreign_key(messenger, &target, "node", k, 0));
  EXPECT_EQ(sink.texts(), (std::vector<std::string>{"No Connection!"}));
}

struct FailureCase {
  const char* what;
  bool connected;
  const char* failing;  // the statement that fails, or nullptr for all
  std::string failure;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class KeyTranslationFailure : public ::testing::TestWithParam<FailureCase> {};

// A failed translation must differ from a table without keys: both have no statements and an empty
// text(), so ok and failure are what a caller has to look at.
TEST_P(KeyTranslationFailure, IsNeverAStatement) {
  const FailureCase& c = GetParam();
  CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
  RecordingConnection source;
  source.open = c.connected;
  // Answers the index queries with one key row. Without a row the translators would stop before
  // the types query, and the case in which that query fails would test nothing.
  source.fallback = rows_of({index_row("PRIMARY", 0, "id")});
  source.on(kForeignKeyQuery, rows_of({{"fk", "t", "a", "p", "b", "1"}}));
  if (c.failing) source.on(c.failing, Canned{false, false, "Table 'shop.order' doesn't exist", {}, {}, false});
  for (auto translate : {translate_primary_key, translate_indexes, translate_relationships}) {
    const KeyStatements k = translate(messenger, &source, "shop", "t");
    // The null check comes first because building a std::string from a null pointer is undefined.
    // The comparison is by text, not by address.
    if (c.failing && std::string(c.failing) == kTypesQuery && translate == translate_relationships) {
      EXPECT_TRUE(k.ok);  // the relationships need no column types
      continue;
    }
    EXPECT_FALSE(k.ok);
    // Holds a fixed word, "FALSE" for a rejected query or "No Connection!" for a closed source,
    // and not the server's error text canned above.
    EXPECT_EQ(k.failure, c.failure);
    EXPECT_TRUE(k.statements.empty());
    EXPECT_EQ(k.text(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyTranslationFailure,
                         ::testing::Values(FailureCase{"not connected", false, nullptr, "No Connection!"},
                                           FailureCase{"rejected", true, "", "FALSE"},
                                           FailureCase{"types unreadable", true, kTypesQuery, "FALSE"}));

}  // namespace
}  // namespace tabulon
