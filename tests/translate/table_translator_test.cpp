// The table definition translator: definition texts in, SQL Server texts out.

#include "translate/table_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialects/mysql_dialect.h"
#include "support/collecting.h"
#include "support/mariadb_database.h"
#include "support/recording_connection.h"
#include "support/tsql_table_check.h"
#include "task/messages.h"
#include "translate/type_table.h"

namespace tabulon {
namespace {

// The orders table as MySQL 5.7 prints it; the options line is appended per case.
const std::string kOrdersColumns =
    "CREATE TABLE `orders` (\n"
    "  `id` int(10) unsigned NOT NULL AUTO_INCREMENT,\n"
    "  `customer_id` int(11) NOT NULL,\n"
    "  `code` varchar(20) COLLATE utf8_bin NOT NULL,\n"
    "  `note` varchar(1000) DEFAULT NULL,\n"
    "  `body` text,\n"
    "  `amount` double(10,2) DEFAULT '0.00',\n"
    "  `flag` bit(1) DEFAULT b'0',\n"
    "  `status` enum('new','paid') DEFAULT 'new',\n"
    "  `changed` timestamp NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,\n"
    "  `photo` longblob,\n"
    "  PRIMARY KEY (`id`),\n"
    "  UNIQUE KEY `code` (`code`),\n"
    "  KEY `fk_customer` (`customer_id`),\n"
    "  CONSTRAINT `fk_customer` FOREIGN KEY (`customer_id`) REFERENCES `customers` (`id`)\n";

// Calling the translator with the definition alone gives just the SQL Server text; the form with a
// table name, used further down, also gives notes and rules. The key, index and constraint lines
// vanish, and the comma before them goes too, so `photo` ends the list without one. The
// AUTO_INCREMENT=12 of the options line moves into the column as identity(12,1), since SQL Server
// keeps the seed with the column.
TEST(TableDefinition, TheOrdersExampleUtf8) {
  // The comparison is exact down to the blanks. A removed clause leaves the blanks around it:
  // int(11) NOT NULL becomes "int", two blanks and "not null", while int(10) unsigned loses two
  // pieces and leaves three. A change in how the translator cuts clauses shows up here even when
  // the SQL still means the same.
  EXPECT_EQ(translate_table_definition(kOrdersColumns + ") ENGINE=InnoDB AUTO_INCREMENT=12 DEFAULT CHARSET=utf8"),
            "create table [orders] (\n"
            "  [id] bigint   not null identity(12,1),\n"
            "  [customer_id] int  not null,\n"
            "  [code] nvarchar(20)  not null,\n"
            "  [note] nvarchar(1000) default null,\n"
            "  [body] nvarchar(max),\n"
            "  [amount] float(53)  default '0.00',\n"
            "  [flag] binary(8) default 0x00,\n"
            "  [status]  nvarchar(255) default 'new',\n"
            "  [changed] datetime2(0) not null default current_timestamp,\n"
            "  [photo] varbinary(max)\n"
            ")\n");
}

// Same columns, other table character set: `note` and `body` stay varchar instead of becoming
// nvarchar. A COLLATE clause by itself does not switch the type, so `code` remains varchar(20)
// here although its collation is utf8_bin. The enum does not follow the table's character set and
// is nvarchar(255) in both cases.
TEST(TableDefinition, TheOrdersExampleLatin1KeepsCharacterTypes) {
  EXPECT_EQ(translate_table_definition(kOrdersColumns + ") ENGINE=InnoDB AUTO_INCREMENT=12 DEFAULT CHARSET=latin1"),
            "create table [orders] (\n"
            "  [id] bigint   not null identity(12,1),\n"
            "  [customer_id] int  not null,\n"
            "  [code] varchar(20)  not null,\n"
            "  [note] varchar(1000) default null,\n"
            "  [body] varchar(max),\n"
            "  [amount] float(53)  default '0.00',\n"
            "  [flag] binary(8) default 0x00,\n"
            "  [status]  nvarchar(255) default 'new',\n"
            "  [changed] datetime2(0) not null default current_timestamp,\n"
            "  [photo] varbinary(max)\n"
            ")\n");
}

// The default stays; ON UPDATE becomes a trigger that pairs the rows by the primary key and moves
// the column only where another column's value changed (text by its bytes, NULL against a value
// too) and the statement did not set it.
TEST(TableDefinition, OnUpdateBecomesATriggerAndTheDefaultStays) {
  // The key has two columns, a number and a text, so that the trigger must join on both and must
  // show both kinds of comparison: a plain one for `id` and a binary-collated one for `shop`.
  const std::string text =
      "CREATE TABLE `orders` (\n"
      "  `id` int(11) NOT NULL,\n"
      "  `shop` varchar(5) NOT NULL,\n"
      "  `changed` timestamp NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,\n"
      "  PRIMARY KEY (`id`,`shop`)\n"
      ") ENGINE=InnoDB DEFAULT CHARSET=latin1";
  // The second argument names the table for everything outside the definition itself, such as the
  // trigger name and the statements that follow the rows. The result then holds the text, the
  // notes about what could not be carried, and the rules with their statements.
  const TableTranslation t = translate_table_definition(text, "orders");
  // SQL Server has no ON UPDATE clause for a column, so it must leave no trace in the table text;
  // the default before it is a separate rule and stays. The primary key line is dropped as well,
  // although the translator still reads it to build the trigger's joins.
  EXPECT_EQ(t.text,
            "create table [orders] (\n"
            "  [id] int  not null,\n"
            "  [shop] varchar(5) not null,\n"
            "  [changed] datetime2(0) not null default current_timestamp\n"
            ")\n");
  // A rule that becomes a statement is not a loss, so it produces no note. Notes are kept for what
  // the target does not get.
  EXPECT_TRUE(t.notes.empty());
  // ASSERT rather than EXPECT, because element 0 is read below and an empty vector would make that
  // read undefined behaviour.
  ASSERT_EQ(t.rules.after_rows.size(), 1u);
  EXPECT_EQ(t.rules.trigger_name, "orders_on_update");
  // UPDATE(column) is true when the statement assigns that column, so an explicit value wins, and
  // the trigger's own update could not start a second round. The left join keeps rows whose key
  // changed: if id 1 becomes 2, no deleted row has id 2, d.[id] is NULL and the row counts as
  // changed. The two IS NULL tests beside each <> are needed because <> with a NULL gives unknown.
  // The binary collation makes 'a' and 'A' differ where the column's own collation may call them
  // equal.
  EXPECT_EQ(
      t.rules.after_rows[0].statement,
      "create trigger [orders_on_update] on [orders] after update\nas\nbegin\n  set nocount on;\n"
      "  if not update([changed])\n"
      "    update tabulon_t set [changed] = sysdatetime()\n"
      "    from [orders] tabulon_t join inserted i on tabulon_t.[id] = i.[id] and tabulon_t.[shop] = i.[shop]\n"
      "    left join deleted d on d.[id] = i.[id] and d.[shop] = i.[shop]\n"
      "    where d.[id] is null\n"
      "      or i.[id] <> d.[id] or (i.[id] is null and d.[id] is not null) or (i.[id] is not null and d.[id] is "
      "null)\n"
      "      or i.[shop] collate Latin1_General_BIN2 <> d.[shop] collate Latin1_General_BIN2 or (i.[shop] is null "
      "and d.[shop] is not null) or (i.[shop] is not null and d.[shop] is null);\n"
      "end");
}

// One pair of texts for the exact comparison. The label is for whoever reads the list: the suite
// is instantiated without a name generator, so GoogleTest numbers the cases by position, and a
// case inserted in the middle renumbers those after it.
struct Case {
  const char* what;
  std::string mysql;     // the server's text
  std::string expected;  // the translation, byte-exact
};

class TableRewrites : public ::testing::TestWithParam<Case> {};

// The case goes through the one-argument form, so rules and notes are not looked at here. A CHECK
// or an ON UPDATE in a case shows just that it left the table text; what becomes of it is verified
// by the tests that pass a table name.
TEST_P(TableRewrites, GiveTheSqlServerText) {
  EXPECT_EQ(translate_table_definition(GetParam().mysql), GetParam().expected);
}

// Wraps column lines into a definition of table `t`. The options must begin with the closing
// parenthesis, because this function adds none, and the columns come without a final comma or line
// break. The default options are single-byte latin1, so lengths and character types stay as
// written unless a case chooses another character set.
std::string table(const std::string& columns, const std::string& options = ") ENGINE=InnoDB DEFAULT CHARSET=latin1") {
  return "CREATE TABLE `t` (\n" + columns + "\n" + options;
}

// Some values worked out: b'100000001' is 257, hence 0x0101 at the end of eight bytes; it is
// written at full width because binary(8) pads on the right, which would turn a short 0x0101 into
// another number, while 0x00 pads to zero anyway. varchar(2500) in utf16 needs up to 5000 UTF-16
// units, above the 4000 of nvarchar(n), so it becomes nvarchar(max). The CASE around CONCAT keeps
// MySQL's result: there one NULL argument makes the whole NULL, while SQL Server's CONCAT takes it
// as an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableRewrites,
    ::testing::Values(
        // T1: unsigned is an attribute only; the names that hold the word stay.
        Case{"unsigned_total",
             table("  `unsigned_total` decimal(10,2) unsigned NOT NULL,\n  `n_unsigned` int(11) DEFAULT NULL"),
             "create table [t] (\n  [unsigned_total] decimal(10,2)  not null,\n  [n_unsigned] int  default null\n)\n"},
        // T2: only key, index and constraint lines go.
        Case{"turkey_id and key",
             table("  `turkey_id` int(11) NOT NULL,\n  `key` varchar(10) DEFAULT NULL,\n  `monkey` int(11) DEFAULT "
                   "NULL,\n  PRIMARY KEY (`turkey_id`),\n  UNIQUE KEY `key` (`key`),\n  KEY `m` (`monkey`),\n"
                   "  FULLTEXT KEY `f` (`key`),\n  CONSTRAINT `c` FOREIGN KEY (`monkey`) REFERENCES `x` (`id`)"),
             "create table [t] (\n  [turkey_id] int  not null,\n  [key] varchar(10) default null,\n"
             "  [monkey] int  default null\n)\n"},
        // T5: every name is bracketed, "]" doubled; quotes inside names open nothing; the enum
        // of such a column is converted.
        Case{"odd names",
             table("  `a'b` int(11) DEFAULT NULL,\n  `c\"d` varchar(5) DEFAULT 'x''y',\n  `e]f` "
                   "enum('p','q') DEFAULT NULL,\n  `g``h` int(11) DEFAULT NULL,\n  `My Col` int(11) DEFAULT NULL"),
             "create table [t] (\n  [a'b] int  default null,\n  [c\"d] varchar(5) default 'x''y',\n"
             "  [e]]f]  nvarchar(255) default null,\n  [g`h] int  default null,\n  [My Col] int  default null\n)\n"},
        // T6: a ")" in the table comment does not move the cut.
        Case{"comment with a parenthesis", table("  `id` int(11) NOT NULL", ") ENGINE=InnoDB COMMENT='a (b)'"),
             "create table [t] (\n  [id] int  not null\n)\n"},
        Case{"partitions", table("  `id` int(11) NOT NULL", ") ENGINE=InnoDB\n PARTITION BY HASH (`id`)\nPARTITIONS 4"),
             "create table [t] (\n  [id] int  not null\n)\n"},
        // T7: literals keep their case; MySQL's backslash escapes become the characters.
        Case{"literal case and escapes",
             table("  `s` enum('New','Old') DEFAULT 'New',\n  `v` varchar(10) DEFAULT 'It''s A\\\\B\\nC'"),
             "create table [t] (\n  [s]  nvarchar(255) default 'New',\n  [v] varchar(10) default 'It''s A\\B\nC'\n)\n"},
        // T8: a bit default keeps its value.
        Case{"bit defaults",
             table("  `a` bit(1) DEFAULT b'1',\n  `b` bit(12) NOT NULL DEFAULT b'100000001',\n  `c` bit(1) DEFAULT "
                   "b'0'"),
             "create table [t] (\n  [a] binary(8) default 0x0000000000000001,\n  [b] binary(8) not null default "
             "0x0000000000000101,\n"
             "  [c] binary(8) default 0x00\n)\n"},
        // T11: zero dates lose their default and not null.
        Case{"zero dates",
             table("  `a` datetime NOT NULL DEFAULT '0000-00-00 00:00:00',\n  `b` date DEFAULT '0000-00-00',\n"
                   "  `c` timestamp(6) NOT NULL DEFAULT '0000-00-00 00:00:00.000000',\n"
                   "  `d` datetime NOT NULL DEFAULT '2000-01-01 00:00:00'"),
             "create table [t] (\n  [a] datetime2(0),\n  [b] date,\n  [c] datetime2(6),\n"
             "  [d] datetime2(0) not null default '2000-01-01 00:00:00'\n)\n"},
        // T3 with MariaDB's and MySQL 8's spellings of the current time.
        Case{"current time",
             table("  `a` timestamp NOT NULL DEFAULT current_timestamp(),\n"
                   "  `b` datetime(3) DEFAULT CURRENT_TIMESTAMP(3) ON UPDATE CURRENT_TIMESTAMP(3),\n"
                   "  `c` datetime DEFAULT NULL ON UPDATE current_timestamp(),\n"
                   "  `timestamp` time(2) NOT NULL"),
             "create table [t] (\n  [a] datetime2(0) not null default current_timestamp,\n"
             "  [b] datetime2(3) default current_timestamp,\n"
             "  [c] datetime2(0) default null,\n  [timestamp] time(2) not null\n)\n"},
        // Clauses SQL Server rejects: comments, checks, generated columns, zerofill, invisible, SRID.
        Case{"rejected clauses",
             table("  `a` int(10) unsigned zerofill DEFAULT NULL COMMENT 'the (a), key',\n"
                   "  `b` int(11) GENERATED ALWAYS AS ((`a` + 1)) VIRTUAL,\n"
                   "  `c` varchar(9) GENERATED ALWAYS AS (concat(`a`,')')) STORED NOT NULL,\n"
                   "  `d` int(11) DEFAULT NULL CHECK (`d` > 0),\n"
                   "  `e` int DEFAULT NULL /*!80023 INVISIBLE */,\n"
                   "  `f` point NOT NULL /*!80003 SRID 4326 */,\n"
                   "  `g` int(11) INVISIBLE DEFAULT NULL,\n"
                   "  CONSTRAINT `t_chk_1` CHECK ((`a` < 10))"),
             "create table [t] (\n  [a] bigint   default null,\n  [b] as cast(((a + 1)) as int),\n"
             "  [c] as cast((case when a is null then NULL else CONCAT(a,')') end) as varchar(9)) persisted,\n"
             "  [d] int  default null,\n  [e] int default null,\n  [f] varbinary(max) not null,\n"
             "  [g] int  default null\n)\n"},
        Case{"system versioning and the older generated form",
             "CREATE TABLE `sv` (\n  `x` int(11) DEFAULT NULL,\n  `y` int(11) AS (`x` * 2) PERSISTENT,\n"
             "  `rs` timestamp(6) GENERATED ALWAYS AS ROW START INVISIBLE,\n"
             "  `re` timestamp(6) GENERATED ALWAYS AS ROW END INVISIBLE,\n  PERIOD FOR SYSTEM_TIME (`rs`, `re`)\n"
             ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci WITH SYSTEM VERSIONING",
             "create table [sv] (\n  [x] int  default null,\n  [y] as cast((x * 2) as int) persisted,\n  [rs] "
             "datetime2(6),\n"
             "  [re] datetime2(6)\n)\n"},
        // T4: every character-set and collation clause of a column goes; T10 reads them first.
        Case{"column character sets",
             table("  `a` varchar(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,\n"
                   "  `b` char(3) CHARACTER SET utf8mb3 DEFAULT NULL,\n"
                   "  `c` varchar(10) COLLATE latin1_bin DEFAULT NULL,\n"
                   "  `d` text CHARACTER SET utf8mb4,\n"
                   "  `e` varchar(2500) CHARACTER SET utf16 DEFAULT NULL,\n"
                   "  `f` enum('x') CHARACTER SET utf8mb4 DEFAULT NULL"),
             "create table [t] (\n  [a] nvarchar(20)  not null,\n  [b] nchar(3)  default null,\n"
             "  [c] varchar(10)  default null,\n  [d] nvarchar(max) ,\n  [e] nvarchar(max)  default null,\n"
             "  [f]  nvarchar(255)  default null\n)\n"},
        // Every length boundary: 255/256 (the old text limit), 4000/4001 UTF-16 units, 8000/8001
        // bytes; a column's own character set before the table's.
        Case{"length boundaries, single-byte",
             table("  `a` varchar(255) DEFAULT NULL,\n  `b` varchar(256) DEFAULT NULL,\n"
                   "  `c` varchar(8000) DEFAULT NULL,\n  `d` varchar(8001) DEFAULT NULL,\n"
                   "  `e` varbinary(8000) DEFAULT NULL,\n  `f` varbinary(8001) DEFAULT NULL,\n"
                   "  `g` varbinary(8010) DEFAULT NULL,\n  `h` varbinary(65000) DEFAULT NULL,\n"
                   "  `i` binary(8000) DEFAULT NULL,\n  `j` binary(8001) DEFAULT NULL,\n"
                   "  `k` char(255) DEFAULT NULL,\n  `l` varchar(16383) COLLATE latin1_bin NOT NULL"),
             "create table [t] (\n  [a] varchar(255) default null,\n  [b] varchar(256) default null,\n"
             "  [c] varchar(8000) default null,\n  [d] varchar(max) default null,\n"
             "  [e] varbinary(8000) default null,\n  [f] varbinary(max) default null,\n"
             "  [g] varbinary(max) default null,\n  [h] varbinary(max) default null,\n"
             "  [i] binary(8000) default null,\n  [j] varbinary(max) default null,\n"
             "  [k] char(255) default null,\n  [l] varchar(max)  not null\n)\n"},
        Case{"length boundaries, utf8mb3",
             table("  `a` varchar(255) DEFAULT NULL,\n  `b` varchar(256) DEFAULT NULL,\n"
                   "  `c` varchar(4000) DEFAULT NULL,\n  `d` varchar(4001) DEFAULT NULL,\n"
                   "  `e` char(255) DEFAULT NULL,\n  `f` varchar(21844) NOT NULL",
                   ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb3"),
             "create table [t] (\n  [a] nvarchar(255) default null,\n  [b] nvarchar(256) default null,\n"
             "  [c] nvarchar(4000) default null,\n  [d] nvarchar(max) default null,\n"
             "  [e] nchar(255) default null,\n  [f] nvarchar(max) not null\n)\n"},
        Case{"length boundaries, utf8mb4 counted in UTF-16 units",
             table("  `a` varchar(255) DEFAULT NULL,\n  `b` varchar(256) DEFAULT NULL,\n"
                   "  `c` varchar(2000) DEFAULT NULL,\n  `d` varchar(2001) DEFAULT NULL,\n"
                   "  `e` char(255) DEFAULT NULL,\n  `f` varchar(16383) NOT NULL",
                   ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_0900_ai_ci"),
             "create table [t] (\n  [a] nvarchar(510) default null,\n  [b] nvarchar(512) default null,\n"
             "  [c] nvarchar(4000) default null,\n  [d] nvarchar(max) default null,\n"
             "  [e] nvarchar(510) default null,\n  [f] nvarchar(max) not null\n)\n"},
        Case{"text types and blobs by their character set",
             table("  `a` tinytext,\n  `b` text CHARACTER SET utf8mb4 NOT NULL,\n  `c` mediumtext COLLATE latin1_bin,\n"
                   "  `d` longtext CHARACTER SET utf8mb3 DEFAULT 'x',\n  `e` tinyblob,\n  `f` blob NOT NULL,\n"
                   "  `g` mediumblob,\n  `h` longblob DEFAULT NULL,\n  `text` text,\n  `blob` blob",
                   ") ENGINE=InnoDB DEFAULT CHARSET=latin1"),
             "create table [t] (\n  [a] varchar(max),\n  [b] nvarchar(max)  not null,\n  [c] varchar(max) ,\n"
             "  [d] nvarchar(max)  default 'x',\n  [e] varbinary(max),\n  [f] varbinary(max) not null,\n"
             "  [g] varbinary(max),\n  [h] varbinary(max) default null,\n  [text] varchar(max),\n"
             "  [blob] varbinary(max)\n)\n"},
        Case{"a table named order with a blank name beside it",
             "CREATE TABLE `order items` (\n  `order` int(11) NOT NULL,\n  `select` varchar(3) DEFAULT NULL,\n"
             "  PRIMARY KEY (`order`)\n) ENGINE=InnoDB DEFAULT CHARSET=latin1",
             "create table [order items] (\n  [order] int  not null,\n  [select] varchar(3) default null\n)\n"}));

// One table per row of the type table: the texts MySQL 5.7 and MySQL 8.0 print (MariaDB's come
// from the real server in table_translator_mariadb_test.cpp). Blanks are compared collapsed.
struct TypeRow {
  // Becomes the last part of the test's name through the generators below, so it must be unique in
  // the list and consist of letters, digits and underscores, as GoogleTest demands of parameter
  // names.
  const char* label;
  const char* charset;  // the table's
  // What the server prints after the column name, without a comma. MySQL 5.7 gives integers a
  // display width, as in int(11), which MySQL 8.0 leaves out except for tinyint(1); both spellings
  // must end in the same type.
  const char* mysql57;
  const char* mysql80;
  // Everything after "[c] " in the translated column line, with single blanks. It serves both
  // MySQL texts and, when mariadb_expected is null, MariaDB's as well.
  const char* expected;
  const char* ddl;               // the column as created on MariaDB
  // A null pointer means that the shared expectation holds. An example of a difference: for bool
  // with default 0, MySQL prints the default as '0' and MariaDB as a bare 0, and the translation
  // keeps whichever form it read.
  const char* mariadb_expected;  // when MariaDB's text differs (DEFAULT NULL on text, unquoted numbers)
};

// Brings a definition to single blanks so that two texts can be compared by meaning instead of by
// what removed clauses left behind. For example "  [c] int  default null ,\n" ends as " [c] int
// default null,\n" at the start of a string, and without the leading blank after a line break. It
// does not look at quotes, which is fine as long as both sides of a comparison pass through it.
std::string collapsed(std::string s) {
  std::string out;
  for (char c : s) {
    // Drops a blank that follows another blank or a line break, so runs shrink to one and the
    // indentation of column lines disappears. A blank at the very start of the text has nothing
    // before it and stays.
    if (c == ' ' && !out.empty() && (out.back() == ' ' || out.back() == '\n')) continue;
    // Takes back a blank already written before a comma or a line break, as in "[a] int \n" after
    // a trailing clause was removed. One pop_back is enough, since the line above never lets two
    // blanks stand together in the output.
    if ((c == ',' || c == '\n') && !out.empty() && out.back() == ' ') out.pop_back();
    out += c;
  }
  return out;
}

// The options line in the 5.7 style: the character set name goes in as the row gives it, so "utf8"
// stays "utf8" here, while the 8.0 style below spells the same set utf8mb3.
std::string options57(const std::string& charset) { return ") ENGINE=InnoDB DEFAULT CHARSET=" + charset; }

// MySQL 8.0 prints the collation along with utf8mb4 and calls the old three-byte set utf8mb3. A
// row with "utf8" is therefore translated from both spellings, and both must count one UTF-16 unit
// per character: varchar(4000) has to give nvarchar(4000) either way. Other sets, such as latin1,
// are passed through.
std::string options80(const std::string& charset) {
  if (charset == "utf8mb4") return ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_0900_ai_ci";
  if (charset == "utf8") return ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb3";
  return ") ENGINE=InnoDB DEFAULT CHARSET=" + charset;
}

class TypeTable : public ::testing::TestWithParam<TypeRow> {};

// Each row is translated twice, once per server version, against one expectation. A row passes
// when the width, collation and version-comment differences between the two texts leave no effect
// on the type, the null clause, the default and the identity.
TEST_P(TypeTable, EachServersTextMapsToTheSqlServerType) {
  const TypeRow& r = GetParam();
  const std::string expected = "create table [t] (\n  [c] " + std::string(r.expected) + "\n)\n";
  // Both pairs have the type pair<const char*, std::string>, which lets the braced list be
  // deduced; a pair of another type beside them would not compile. The server name is there to
  // tell in a failure message which of the two texts went wrong.
  for (const auto& [server, text] :
       {std::pair{"MySQL 5.7", table(std::string("  `c` ") + r.mysql57, options57(r.charset))},
        std::pair{"MySQL 8.0", table(std::string("  `c` ") + r.mysql80, options80(r.charset))}}) {
    const std::string out = translate_table_definition(text);
    // Both sides are collapsed because the two texts leave different gaps: tinyint(4) DEFAULT NULL
    // loses its width and keeps an extra blank, tinyint DEFAULT NULL does not.
    EXPECT_EQ(collapsed(out), collapsed(expected)) << server << ": " << text;
    // A second judgement that does not depend on the expected text: the helper returns a
    // description of what it objects to, or an empty string. It gets the output as produced, not
    // the collapsed form, since that is what a server would be sent.
    EXPECT_EQ(testing::tsql_table_problem(out), "") << server;
  }
}

// The rows are built at the first call and live until the program ends, so the returned reference
// stays valid. Two suites draw on them, the one for the MySQL texts and the one that creates the
// columns on a real MariaDB, so a row added here runs in both and needs its ddl filled in.
const std::vector<TypeRow>& type_rows() {
  // How some expectations come about: signed tinyint goes to smallint because SQL Server's tinyint
  // holds 0 to 255. bigint unsigned reaches 18446744073709551615, twenty digits, hence
  // decimal(20,0). decimal(65,30) is held to SQL Server's highest precision, 38, and keeps its
  // scale. The SET is as long as all members joined: 8 + 12 + 14 + 17 characters and 3 commas make
  // 54. b'101' is 5, written as eight bytes. varchar(2001) in utf8mb4 could need 4002 units, two
  // more than nvarchar(n) takes, and becomes nvarchar(max).
  static const std::vector<TypeRow> rows{
      TypeRow{"tinyint", "latin1", "tinyint(4) DEFAULT NULL", "tinyint DEFAULT NULL", "smallint default null",
              "tinyint", nullptr},
      TypeRow{"tinyint_unsigned", "latin1", "tinyint(3) unsigned NOT NULL", "tinyint unsigned NOT NULL",
              "tinyint not null", "tinyint unsigned not null", nullptr},
      TypeRow{"bool", "latin1", "tinyint(1) NOT NULL DEFAULT '0'", "tinyint(1) NOT NULL DEFAULT '0'",
              "smallint not null default '0'", "bool not null default 0", "smallint not null default 0"},
      TypeRow{"smallint", "latin1", "smallint(6) DEFAULT NULL", "smallint DEFAULT NULL", "smallint default null",
              "smallint", nullptr},
      TypeRow{"smallint_unsigned", "latin1", "smallint(5) unsigned DEFAULT NULL", "smallint unsigned DEFAULT NULL",
              "int default null", "smallint unsigned", nullptr},
      TypeRow{"mediumint", "latin1", "mediumint(9) DEFAULT NULL", "mediumint DEFAULT NULL", "int default null",
              "mediumint", nullptr},
      TypeRow{"mediumint_unsigned", "latin1", "mediumint(8) unsigned DEFAULT NULL", "mediumint unsigned DEFAULT NULL",
              "int default null", "mediumint unsigned", nullptr},
      TypeRow{"int", "latin1", "int(11) NOT NULL", "int NOT NULL", "int not null", "integer not null", nullptr},
      TypeRow{"int_unsigned", "latin1", "int(10) unsigned NOT NULL AUTO_INCREMENT",
              "int unsigned NOT NULL AUTO_INCREMENT", "bigint not null identity(1,1)",
              "int unsigned not null auto_increment primary key", nullptr},
      TypeRow{"bigint", "latin1", "bigint(20) DEFAULT NULL", "bigint DEFAULT NULL", "bigint default null", "bigint",
              nullptr},
      TypeRow{"bigint_unsigned", "latin1", "bigint(20) unsigned NOT NULL DEFAULT '0'",
              "bigint unsigned NOT NULL DEFAULT '0'", "decimal(20,0) not null default '0'",
              "bigint unsigned not null default 0", "decimal(20,0) not null default 0"},
      TypeRow{"decimal", "latin1", "decimal(10,2) NOT NULL DEFAULT '4.99'", "decimal(10,2) NOT NULL DEFAULT '4.99'",
              "decimal(10,2) not null default '4.99'", "numeric(10,2) not null default 4.99",
              "decimal(10,2) not null default 4.99"},
      TypeRow{"decimal_wide_unsigned", "latin1", "decimal(65,30) unsigned DEFAULT NULL",
              "decimal(65,30) unsigned DEFAULT NULL", "decimal(38,30) default null", "decimal(65,30) unsigned",
              nullptr},
      TypeRow{"float", "latin1", "float DEFAULT NULL", "float DEFAULT NULL", "float(24) default null", "float(10)",
              nullptr},
      TypeRow{"float_ps", "latin1", "float(7,3) DEFAULT NULL", "float(7,3) DEFAULT NULL", "float(24) default null",
              "float(7,3)", nullptr},
      TypeRow{"double", "latin1", "double DEFAULT NULL", "double DEFAULT NULL", "float(53) default null",
              "double precision", nullptr},
      TypeRow{"double_ps", "latin1", "double(10,2) DEFAULT '0.00'", "double(10,2) DEFAULT '0.00'",
              "float(53) default '0.00'", "real(10,2) default 0", "float(53) default 0.00"},
      TypeRow{"bit", "latin1", "bit(5) DEFAULT b'101'", "bit(5) DEFAULT b'101'", "binary(8) default 0x0000000000000005",
              "bit(5) default b'101'", nullptr},
      TypeRow{"char", "latin1", "char(10) DEFAULT NULL", "char(10) DEFAULT NULL", "char(10) default null", "char(10)",
              nullptr},
      TypeRow{"varchar", "latin1", "varchar(255) NOT NULL DEFAULT ''", "varchar(255) NOT NULL DEFAULT ''",
              "varchar(255) not null default ''", "varchar(255) not null default ''", nullptr},
      TypeRow{"varchar_long", "latin1", "varchar(300) DEFAULT NULL", "varchar(300) DEFAULT NULL",
              "varchar(300) default null", "varchar(300)", nullptr},
      TypeRow{"varchar_8000", "latin1", "varchar(8000) NOT NULL", "varchar(8000) NOT NULL", "varchar(8000) not null",
              "varchar(8000) not null", nullptr},
      TypeRow{"varchar_8001", "latin1", "varchar(8001) NOT NULL", "varchar(8001) NOT NULL", "varchar(max) not null",
              "varchar(8001) not null", nullptr},
      TypeRow{"nvarchar_utf8mb3_4000", "utf8", "varchar(4000) NOT NULL", "varchar(4000) NOT NULL",
              "nvarchar(4000) not null", "varchar(4000) not null", nullptr},
      TypeRow{"nvarchar_utf8mb3_4001", "utf8", "varchar(4001) NOT NULL", "varchar(4001) NOT NULL",
              "nvarchar(max) not null", "varchar(4001) not null", nullptr},
      TypeRow{"nvarchar_utf8mb4_2000", "utf8mb4", "varchar(2000) NOT NULL", "varchar(2000) NOT NULL",
              "nvarchar(4000) not null", "varchar(2000) not null", nullptr},
      TypeRow{"nvarchar_utf8mb4_2001", "utf8mb4", "varchar(2001) NOT NULL", "varchar(2001) NOT NULL",
              "nvarchar(max) not null", "varchar(2001) not null", nullptr},
      TypeRow{"nvarchar_utf8mb4_256", "utf8mb4", "varchar(256) NOT NULL", "varchar(256) NOT NULL",
              "nvarchar(512) not null", "varchar(256) not null", nullptr},
      TypeRow{"varbinary_8001", "latin1", "varbinary(8001) DEFAULT NULL", "varbinary(8001) DEFAULT NULL",
              "varbinary(max) default null", "varbinary(8001)", nullptr},
      TypeRow{"nchar_utf8", "utf8", "char(10) DEFAULT NULL", "char(10) DEFAULT NULL", "nchar(10) default null",
              "char(10)", nullptr},
      TypeRow{"nvarchar_utf8mb4", "utf8mb4", "varchar(200) NOT NULL DEFAULT ''", "varchar(200) NOT NULL DEFAULT ''",
              "nvarchar(400) not null default ''", "varchar(200) not null default ''", nullptr},
      TypeRow{"nvarchar_long", "utf8mb4", "varchar(300) DEFAULT NULL", "varchar(300) DEFAULT NULL",
              "nvarchar(600) default null", "varchar(300)", nullptr},
      TypeRow{"nvarchar_column_charset", "latin1", "varchar(100) CHARACTER SET utf8mb4 DEFAULT NULL",
              "varchar(100) CHARACTER SET utf8mb4 COLLATE utf8mb4_0900_ai_ci DEFAULT NULL",
              "nvarchar(200) default null", "varchar(100) character set utf8mb4", nullptr},
      TypeRow{"nchar_utf16", "latin1", "char(10) CHARACTER SET utf16 DEFAULT NULL",
              "char(10) CHARACTER SET utf16 COLLATE utf16_general_ci DEFAULT NULL", "nvarchar(20) default null",
              "char(10) character set utf16", nullptr},
      TypeRow{"binary", "latin1", "binary(4) DEFAULT NULL", "binary(4) DEFAULT NULL", "binary(4) default null",
              "binary(4)", nullptr},
      TypeRow{"varbinary", "latin1", "varbinary(8000) DEFAULT NULL", "varbinary(8000) DEFAULT NULL",
              "varbinary(8000) default null", "varbinary(8000)", nullptr},
      TypeRow{"varbinary_long", "latin1", "varbinary(8010) DEFAULT NULL", "varbinary(8010) DEFAULT NULL",
              "varbinary(max) default null", "varbinary(8010)", nullptr},
      TypeRow{"tinytext", "latin1", "tinytext", "tinytext", "varchar(max)", "tinytext", "varchar(max) default null"},
      TypeRow{"tinytext_utf8mb4", "utf8mb4", "tinytext", "tinytext", "nvarchar(max)", "tinytext",
              "nvarchar(max) default null"},
      TypeRow{"text", "utf8mb4", "text NOT NULL", "text NOT NULL", "nvarchar(max) not null", "text not null", nullptr},
      TypeRow{"mediumtext", "latin1", "mediumtext", "mediumtext", "varchar(max)", "mediumtext",
              "varchar(max) default null"},
      TypeRow{"longtext", "utf8", "longtext", "longtext", "nvarchar(max)", "longtext", "nvarchar(max) default null"},
      TypeRow{"tinyblob", "latin1", "tinyblob", "tinyblob", "varbinary(max)", "tinyblob",
              "varbinary(max) default null"},
      TypeRow{"blob", "latin1", "blob", "blob", "varbinary(max)", "blob", "varbinary(max) default null"},
      TypeRow{"mediumblob", "latin1", "mediumblob", "mediumblob", "varbinary(max)", "mediumblob",
              "varbinary(max) default null"},
      TypeRow{"longblob", "latin1", "longblob NOT NULL", "longblob NOT NULL", "varbinary(max) not null",
              "longblob not null", nullptr},
      TypeRow{"enum", "latin1", "enum('G','PG','PG-13','it''s') DEFAULT 'G'",
              "enum('G','PG','PG-13','it''s') DEFAULT 'G'", "nvarchar(255) default 'G'",
              "enum('G','PG','PG-13','it''s') default 'G'", nullptr},
      TypeRow{"set", "utf8", "set('Trailers','Commentaries','Deleted Scenes','Behind the Scenes') DEFAULT NULL",
              "set('Trailers','Commentaries','Deleted Scenes','Behind the Scenes') DEFAULT NULL",
              "nvarchar(54) default null", "set('Trailers','Commentaries','Deleted Scenes','Behind the Scenes')",
              nullptr},
      TypeRow{"json", "utf8mb4", "json DEFAULT NULL", "json DEFAULT NULL", "nvarchar(max) default null", "json",
              nullptr},
      TypeRow{"date", "latin1", "date NOT NULL", "date NOT NULL", "date not null", "date not null", nullptr},
      TypeRow{"time", "latin1", "time DEFAULT NULL", "time DEFAULT NULL", "time default null", "time", nullptr},
      TypeRow{"time_fraction", "latin1", "time(3) DEFAULT NULL", "time(3) DEFAULT NULL", "time(3) default null",
              "time(3)", nullptr},
      TypeRow{"datetime", "latin1", "datetime DEFAULT NULL", "datetime DEFAULT NULL", "datetime2(0) default null",
              "datetime", nullptr},
      TypeRow{"datetime_fraction", "latin1", "datetime(6) DEFAULT NULL", "datetime(6) DEFAULT NULL",
              "datetime2(6) default null", "datetime(6)", nullptr},
      TypeRow{"timestamp", "latin1", "timestamp NULL DEFAULT NULL", "timestamp NULL DEFAULT NULL",
              "datetime2(0) null default null", "timestamp null default null", nullptr},
      TypeRow{"timestamp_fraction", "latin1", "timestamp(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3)",
              "timestamp(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3)", "datetime2(3) not null default current_timestamp",
              "timestamp(3) not null default current_timestamp(3)", nullptr},
      TypeRow{"year", "latin1", "year(4) DEFAULT NULL", "year DEFAULT NULL", "char(4) default null", "year", nullptr},
      TypeRow{"geometry", "latin1", "geometry DEFAULT NULL", "geometry DEFAULT NULL", "varbinary(max) default null",
              "geometry", nullptr},
      TypeRow{"point", "latin1", "point NOT NULL", "point NOT NULL /*!80003 SRID 0 */", "varbinary(max) not null",
              "point not null", nullptr},
      TypeRow{"linestring", "latin1", "linestring DEFAULT NULL", "linestring DEFAULT NULL",
              "varbinary(max) default null", "linestring", nullptr},
      TypeRow{"polygon", "latin1", "polygon DEFAULT NULL", "polygon DEFAULT NULL", "varbinary(max) default null",
              "polygon", nullptr},
      TypeRow{"multipoint", "latin1", "multipoint DEFAULT NULL", "multipoint DEFAULT NULL",
              "varbinary(max) default null", "multipoint", nullptr},
      TypeRow{"multilinestring", "latin1", "multilinestring DEFAULT NULL", "multilinestring DEFAULT NULL",
              "varbinary(max) default null", "multilinestring", nullptr},
      TypeRow{"multipolygon", "latin1", "multipolygon DEFAULT NULL", "multipolygon DEFAULT NULL",
              "varbinary(max) default null", "multipolygon", nullptr},
      TypeRow{"geometrycollection", "latin1", "geometrycollection DEFAULT NULL", "geomcollection DEFAULT NULL",
              "varbinary(max) default null", "geometrycollection", nullptr},
      // char(0) and binary(0) hold '' or NULL only: the target types hold '' without padding.
      TypeRow{"char0", "latin1", "char(0) DEFAULT NULL", "char(0) DEFAULT NULL", "varchar(1) default null", "char(0)",
              nullptr},
      TypeRow{"char0_utf8mb4", "utf8mb4", "char(0) NOT NULL DEFAULT ''", "char(0) NOT NULL DEFAULT ''",
              "nvarchar(1) not null default ''", "char(0) not null default ''", nullptr},
      TypeRow{"binary0", "latin1", "binary(0) DEFAULT NULL", "binary(0) DEFAULT NULL", "varbinary(1) default null",
              "binary(0)", nullptr},
      TypeRow{"varbinary0", "latin1", "varbinary(0) DEFAULT NULL", "varbinary(0) DEFAULT NULL",
              "varbinary(1) default null", "varbinary(0)", nullptr},
      // A zero date is a value of a text column, which keeps its default and not null.
      TypeRow{"zero_date_text", "latin1", "varchar(10) NOT NULL DEFAULT '0000-00-00'",
              "varchar(10) NOT NULL DEFAULT '0000-00-00'", "varchar(10) not null default '0000-00-00'",
              "varchar(10) not null default '0000-00-00'", nullptr},
      // Identities follow the integer types, bigint unsigned's decimal(20,0) included.
      TypeRow{"bigint_unsigned_identity", "latin1", "bigint(20) unsigned NOT NULL AUTO_INCREMENT",
              "bigint unsigned NOT NULL AUTO_INCREMENT", "decimal(20,0) not null identity(1,1)",
              "bigint unsigned not null auto_increment primary key", nullptr},
      TypeRow{"tinyint_identity", "latin1", "tinyint(4) NOT NULL AUTO_INCREMENT", "tinyint NOT NULL AUTO_INCREMENT",
              "smallint not null identity(1,1)", "tinyint not null auto_increment primary key", nullptr},
      // Defaults that MySQL 5.7 writes as literals and MySQL 8 as expressions.
      TypeRow{"default_current_timestamp6", "latin1", "datetime(6) DEFAULT CURRENT_TIMESTAMP(6)",
              "datetime(6) DEFAULT CURRENT_TIMESTAMP(6)", "datetime2(6) default current_timestamp",
              "datetime(6) default current_timestamp(6)", nullptr},
      TypeRow{"default_literal", "utf8mb4", "varchar(5) DEFAULT 'abc'", "varchar(5) DEFAULT (_utf8mb4'abc')",
              "nvarchar(10) default 'abc'", "varchar(5) default ('abc')", nullptr},
      TypeRow{"default_binary_literal", "latin1", "varbinary(4) DEFAULT 'ab'", "varbinary(4) DEFAULT (_binary'ab')",
              "varbinary(4) default 0x6162", "varbinary(4) default (0x6162)", nullptr},
  };
  return rows;
}

// The generator names each test after its row's label, so a single type can be picked with a
// filter and a failure names the type instead of an index. ValuesIn copies the rows.
INSTANTIATE_TEST_SUITE_P(Rows, TypeTable, ::testing::ValuesIn(type_rows()),
                         [](const ::testing::TestParamInfo<TypeRow>& info) { return std::string(info.param.label); });

// Tables of two widely used applications (a blog's posts and options, a rental shop's films and
// payments) as MySQL 5.7 prints them: zero-date defaults, current_timestamp with its on-update
// clause on the last column, utf8mb4 collations, a set type, prefix keys.
const std::string kPosts =
    "CREATE TABLE `wp_posts` (\n"
    "  `ID` bigint(20) unsigned NOT NULL AUTO_INCREMENT,\n"
    "  `post_author` bigint(20) unsigned NOT NULL DEFAULT '0',\n"
    "  `post_date` datetime NOT NULL DEFAULT '0000-00-00 00:00:00',\n"
    "  `post_content` longtext COLLATE utf8mb4_unicode_520_ci NOT NULL,\n"
    "  `post_title` text COLLATE utf8mb4_unicode_520_ci NOT NULL,\n"
    "  `post_status` varchar(20) COLLATE utf8mb4_unicode_520_ci NOT NULL DEFAULT 'publish',\n"
    "  `post_password` varchar(255) COLLATE utf8mb4_unicode_520_ci NOT NULL DEFAULT '',\n"
    "  `post_name` varchar(200) COLLATE utf8mb4_unicode_520_ci NOT NULL DEFAULT '',\n"
    "  `to_ping` text COLLATE utf8mb4_unicode_520_ci NOT NULL,\n"
    "  `post_modified_gmt` datetime NOT NULL DEFAULT '0000-00-00 00:00:00',\n"
    "  `post_parent` bigint(20) unsigned NOT NULL DEFAULT '0',\n"
    "  `menu_order` int(11) NOT NULL DEFAULT '0',\n"
    "  `post_type` varchar(20) COLLATE utf8mb4_unicode_520_ci NOT NULL DEFAULT 'post',\n"
    "  `comment_count` bigint(20) NOT NULL DEFAULT '0',\n"
    "  PRIMARY KEY (`ID`),\n"
    "  KEY `post_name` (`post_name`(191)),\n"
    "  KEY `type_status_date` (`post_type`,`post_status`,`post_date`,`ID`),\n"
    "  KEY `post_parent` (`post_parent`),\n"
    "  KEY `post_author` (`post_author`)\n"
    ") ENGINE=InnoDB AUTO_INCREMENT=5 DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_520_ci";

// Shows the doubling for utf8mb4 on a length chosen for a key: varchar(191) becomes nvarchar(382),
// as one character outside the basic plane takes two UTF-16 units. The option name is the unique
// key here, but the key line itself leaves no trace in the table text.
const std::string kOptions =
    "CREATE TABLE `wp_options` (\n"
    "  `option_id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,\n"
    "  `option_name` varchar(191) COLLATE utf8mb4_unicode_520_ci NOT NULL DEFAULT '',\n"
    "  `option_value` longtext COLLATE utf8mb4_unicode_520_ci NOT NULL,\n"
    "  `autoload` varchar(20) COLLATE utf8mb4_unicode_520_ci NOT NULL DEFAULT 'yes',\n"
    "  PRIMARY KEY (`option_id`),\n"
    "  UNIQUE KEY `option_name` (`option_name`),\n"
    "  KEY `autoload` (`autoload`)\n"
    ") ENGINE=InnoDB AUTO_INCREMENT=123 DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_520_ci";

// Has a SET and an ENUM side by side, and two clauses that begin with ON UPDATE: the one of
// `last_update` belongs to the column, the one in the constraint line belongs to the foreign key
// and must go with that line. The table is utf8, so text lengths are not doubled and title stays
// at 255.
const std::string kFilm =
    "CREATE TABLE `film` (\n"
    "  `film_id` smallint(5) unsigned NOT NULL AUTO_INCREMENT,\n"
    "  `title` varchar(255) NOT NULL,\n"
    "  `description` text,\n"
    "  `release_year` year(4) DEFAULT NULL,\n"
    "  `language_id` tinyint(3) unsigned NOT NULL,\n"
    "  `rental_duration` tinyint(3) unsigned NOT NULL DEFAULT '3',\n"
    "  `rental_rate` decimal(4,2) NOT NULL DEFAULT '4.99',\n"
    "  `length` smallint(5) unsigned DEFAULT NULL,\n"
    "  `rating` enum('G','PG','PG-13','R','NC-17') DEFAULT 'G',\n"
    "  `special_features` set('Trailers','Commentaries','Deleted Scenes','Behind the Scenes') DEFAULT NULL,\n"
    "  `last_update` timestamp NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,\n"
    "  PRIMARY KEY (`film_id`),\n"
    "  KEY `idx_title` (`title`),\n"
    "  KEY `idx_fk_language_id` (`language_id`),\n"
    "  CONSTRAINT `fk_film_language` FOREIGN KEY (`language_id`) REFERENCES `language` (`language_id`) ON UPDATE "
    "CASCADE\n"
    ") ENGINE=InnoDB AUTO_INCREMENT=1001 DEFAULT CHARSET=utf8";

// Differs from the film table in its explicit NULL on a timestamp, which must survive beside the
// default, and in a foreign key line that holds both SET NULL and CASCADE. Neither word pair may
// be taken for a clause of a column.
const std::string kPayment =
    "CREATE TABLE `payment` (\n"
    "  `payment_id` smallint(5) unsigned NOT NULL AUTO_INCREMENT,\n"
    "  `customer_id` smallint(5) unsigned NOT NULL,\n"
    "  `staff_id` tinyint(3) unsigned NOT NULL,\n"
    "  `rental_id` int(11) DEFAULT NULL,\n"
    "  `amount` decimal(5,2) NOT NULL,\n"
    "  `payment_date` datetime NOT NULL,\n"
    "  `last_update` timestamp NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,\n"
    "  PRIMARY KEY (`payment_id`),\n"
    "  KEY `idx_fk_staff_id` (`staff_id`),\n"
    "  KEY `fk_payment_rental` (`rental_id`),\n"
    "  CONSTRAINT `fk_payment_rental` FOREIGN KEY (`rental_id`) REFERENCES `rental` (`rental_id`) ON DELETE SET "
    "NULL ON UPDATE CASCADE\n"
    ") ENGINE=InnoDB AUTO_INCREMENT=16050 DEFAULT CHARSET=utf8";

TEST(ApplicationSchemas, TranslateToDefinitionsSqlServerAccepts) {
  // Both zero-date columns lose NOT NULL along with their default: a date type in SQL Server
  // starts at year 1, so the zero dates among the rows can arrive just as NULL. The other NOT NULL
  // columns keep theirs. The prefix length in `post_name`(191) sits in a key line and has no
  // influence on the column, which is 200 * 2 = 400 wide.
  EXPECT_EQ(translate_table_definition(kPosts),
            "create table [wp_posts] (\n"
            "  [ID] decimal(20,0)  not null identity(5,1),\n"
            "  [post_author] decimal(20,0)  not null default '0',\n"
            "  [post_date] datetime2(0),\n"
            "  [post_content] nvarchar(max)  not null,\n"
            "  [post_title] nvarchar(max)  not null,\n"
            "  [post_status] nvarchar(40)  not null default 'publish',\n"
            "  [post_password] nvarchar(510)  not null default '',\n"
            "  [post_name] nvarchar(400)  not null default '',\n"
            "  [to_ping] nvarchar(max)  not null,\n"
            "  [post_modified_gmt] datetime2(0),\n"
            "  [post_parent] decimal(20,0)  not null default '0',\n"
            "  [menu_order] int  not null default '0',\n"
            "  [post_type] nvarchar(40)  not null default 'post',\n"
            "  [comment_count] bigint  not null default '0'\n"
            ")\n");
  // The seed comes from the options line of this table, 123, and the key column is decimal(20,0),
  // a type that SQL Server accepts for an identity because its scale is 0.
  EXPECT_EQ(translate_table_definition(kOptions),
            "create table [wp_options] (\n"
            "  [option_id] decimal(20,0)  not null identity(123,1),\n"
            "  [option_name] nvarchar(382)  not null default '',\n"
            "  [option_value] nvarchar(max)  not null,\n"
            "  [autoload] nvarchar(40)  not null default 'yes'\n"
            ")\n");
  // smallint unsigned goes up to 65535, beyond SQL Server's smallint, so `film_id` and `length`
  // become int; tinyint unsigned fits tinyint exactly. A year is stored as its four digits in
  // char(4).
  EXPECT_EQ(translate_table_definition(kFilm),
            "create table [film] (\n"
            "  [film_id] int   not null identity(1001,1),\n"
            "  [title] nvarchar(255) not null,\n"
            "  [description] nvarchar(max),\n"
            "  [release_year] char(4) default null,\n"
            "  [language_id] tinyint   not null,\n"
            "  [rental_duration] tinyint   not null default '3',\n"
            "  [rental_rate] decimal(4,2) not null default '4.99',\n"
            "  [length] int   default null,\n"
            "  [rating]  nvarchar(255) default 'G',\n"
            "  [special_features]  nvarchar(54) default null,\n"
            "  [last_update] datetime2(0) not null default current_timestamp\n"
            ")\n");
  // The expected "null default current_timestamp" keeps the source's explicit NULL. The other
  // nullable column, `rental_id`, shows its nullability through default null alone, as the source
  // does.
  EXPECT_EQ(translate_table_definition(kPayment),
            "create table [payment] (\n"
            "  [payment_id] int   not null identity(16050,1),\n"
            "  [customer_id] int   not null,\n"
            "  [staff_id] tinyint   not null,\n"
            "  [rental_id] int  default null,\n"
            "  [amount] decimal(5,2) not null,\n"
            "  [payment_date] datetime2(0) not null,\n"
            "  [last_update] datetime2(0) null default current_timestamp\n"
            ")\n");
  // The exact texts above pin the wording; this pass asks separately whether each result is
  // acceptable as a T-SQL table. The loop runs over pointers so that the long strings are not
  // copied into the list.
  for (const std::string* t : {&kPosts, &kOptions, &kFilm, &kPayment})
    EXPECT_EQ(testing::tsql_table_problem(translate_table_definition(*t)), "") << *t;
}

// MariaDB 10.11's own text for its own types and for default expressions: the hard cases first
// (an expression with no counterpart beside ones that have one), every name as the source spells it.
const std::string kMariaDbOwn =
    "CREATE TABLE `Mixed` (\n"
    "  `ID` int(10) unsigned NOT NULL AUTO_INCREMENT,\n"
    "  `e` datetime DEFAULT (current_timestamp() + interval 1 day),\n"
    "  `d` date DEFAULT curdate(),\n"
    "  `u` uuid DEFAULT uuid(),\n"
    "  `i4` inet4 DEFAULT NULL,\n"
    "  `i6` inet6 DEFAULT NULL,\n"
    "  `ts` datetime(6) DEFAULT current_timestamp(6),\n"
    "  `c0` char(0) DEFAULT NULL,\n"
    "  `b0` binary(0) DEFAULT NULL,\n"
    "  `vb0` varbinary(0) DEFAULT NULL,\n"
    "  `s` varchar(10) DEFAULT concat('a','b'),\n"
    "  `n` int(11) DEFAULT (1 + 2),\n"
    "  `t` time DEFAULT curtime(),\n"
    "  `x` varchar(10) NOT NULL DEFAULT '0000-00-00',\n"
    "  `Word` varchar(30) DEFAULT 'x default (1)',\n"
    "  `utc` datetime DEFAULT utc_timestamp(),\n"
    "  `jd` longtext CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT json_array() CHECK (json_valid(`jd`)),\n"
    "  `b` binary(3) DEFAULT 'a\\0\\0',\n"
    "  `c` blob DEFAULT 'xy',\n"
    "  PRIMARY KEY (`ID`)\n"
    ") ENGINE=InnoDB AUTO_INCREMENT=43 DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci";

// All kinds of default stand in one table, so that a dropped default is seen not to disturb the
// columns after it. `e`, the second column, loses its expression, and everything that follows must
// still come out complete.
TEST(TableDefinition, MariaDbTypesAndDefaultExpressions) {
  const TableTranslation t = translate_table_definition(kMariaDbOwn, "Mixed");
  EXPECT_EQ(t.text,
            "create table [Mixed] (\n"
            "  [ID] bigint   not null identity(43,1),\n"
            "  [e] datetime2(0),\n"
            "  [d] date default (cast(sysdatetime() as date)),\n"
            "  [u] uniqueidentifier default (newid()),\n"
            "  [i4] varchar(15) default null,\n"
            "  [i6] varchar(39) default null,\n"
            "  [ts] datetime2(6) default current_timestamp,\n"
            "  [c0] nvarchar(1) default null,\n"
            "  [b0] varbinary(1) default null,\n"
            "  [vb0] varbinary(1) default null,\n"
            "  [s] nvarchar(20),\n"
            "  [n] int ,\n"
            "  [t] time default (cast(sysdatetime() as time)),\n"
            "  [x] nvarchar(20) not null default '0000-00-00',\n"
            "  [Word] nvarchar(60) default 'x default (1)',\n"
            "  [utc] datetime2(0) default (sysutcdatetime()),\n"
            "  [jd] nvarchar(max)  default '[]',\n"
            "  [b] binary(3) default 0x610000,\n"
            "  [c] varbinary(max) default 0x7879\n"
            ")\n");
  EXPECT_EQ(testing::tsql_table_problem(t.text), "");
  // One note per lost default, in column order. The note quotes the expression as it stands after
  // the current-time spelling was unified, so current_timestamp() appears without its parentheses.
  // The T:: prefix belongs to the notes in this form; the texts that reach the sink in the MariaDB
  // tests below do not have it.
  EXPECT_EQ(t.notes, (std::vector<std::string>{
                         "T::Table [Mixed]: column [e] loses its default (current_timestamp + interval 1 day) (no "
                         "T-SQL counterpart)",
                         "T::Table [Mixed]: column [s] loses its default concat('a','b') (no T-SQL counterpart)",
                         "T::Table [Mixed]: column [n] loses its default (1 + 2) (no T-SQL counterpart)"}));
}

// MySQL 8's parenthesised defaults, and an AUTO_INCREMENT that SQL Server's identity cannot take.
TEST(TableDefinition, MySql8DefaultsAndAFloatAutoIncrement) {
  // The columns mix what can and cannot be carried. MySQL 8 puts expression defaults in
  // parentheses and marks literals with a character set such as _utf8mb4 or _binary; both
  // wrappings must be taken off before it can be seen that the default is a plain literal or a
  // known function.
  const TableTranslation t = translate_table_definition(
      table("  `k` double NOT NULL AUTO_INCREMENT,\n  `Later` datetime DEFAULT ((now() + interval 1 day)),\n"
            "  `g` char(36) DEFAULT (uuid()),\n  `j` json DEFAULT (json_object()),\n"
            "  `l` varchar(5) DEFAULT (_utf8mb4'It''s'),\n  `h` varbinary(8) DEFAULT (_binary'\\n'),\n"
            "  `q` date DEFAULT (curdate() + 1),\n  PRIMARY KEY (`k`)",
            ") ENGINE=InnoDB AUTO_INCREMENT=7 DEFAULT CHARSET=latin1"),
      "t");
  // `k` stays a NOT NULL float but gets no identity, and the AUTO_INCREMENT=7 of the options line
  // is dropped with it. The C++ literal '\\n' reaches the translator as a backslash and an n, is
  // decoded to one line feed, and is written as 0x0A because the column is binary. A JSON object
  // default becomes the text '{}'.
  EXPECT_EQ(t.text,
            "create table [t] (\n  [k] float(53) not null,\n  [Later] datetime2(0),\n"
            "  [g] char(36) default (newid()),\n  [j] nvarchar(max) default '{}',\n  [l] varchar(5) default 'It''s',\n"
            "  [h] varbinary(8) default 0x0A,\n  [q] date\n)\n");
  EXPECT_EQ(testing::tsql_table_problem(t.text), "");
  // The lost AUTO_INCREMENT is reported like a lost default, and the notes again follow the order
  // of the columns. Unlike the definition's own words, the column name `Later` keeps its capital,
  // so the user can find it in the source.
  EXPECT_EQ(t.notes, (std::vector<std::string>{
                         "T::Table [t]: column [k] keeps no AUTO_INCREMENT (SQL Server's identity takes integer types "
                         "only)",
                         "T::Table [t]: column [Later] loses its default ((now() + interval 1 day)) (no T-SQL "
                         "counterpart)",
                         "T::Table [t]: column [q] loses its default (curdate() + 1) (no T-SQL counterpart)"}));
}

// Each rule the target cannot carry is named with its column; the others are written, not noted.
TEST(TableDefinition, NotesNameEachRuleThatIsNotCarriedOver) {
  // The definition calls the table `t`, the argument calls it "shop items". Notes, constraint
  // names and statements take the argument, and its blank shows that such a name is handled inside
  // brackets. `a` and `b` are rules that can be carried and must therefore be absent from the
  // notes.
  const TableTranslation t = translate_table_definition(
      table("  `a` int(11) GENERATED ALWAYS AS (1) VIRTUAL,\n  `b` int(11) CHECK (`b` > 0),\n"
            "  `r` varchar(9) GENERATED ALWAYS AS (`b` regexp '^1') STORED,\n"
            "  `q` varchar(9) DEFAULT NULL CHECK (`q` regexp '^x'),\n"
            "  `m` set('1','2','3','4','5','6','7','8','9') DEFAULT NULL,\n"
            "  `u` timestamp NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp(),\n"
            "  `c` date NOT NULL DEFAULT '0000-00-00',\n  `d` date DEFAULT '0000-00-00'"),
      "shop items");
  // The order is fixed: first a single note for all zero dates of the table, here `c` and `d`
  // together, then the rules one by one. The SET of nine members has 2^9 = 512 possible
  // combinations, so no CHECK is made for it, while a SET of three, as in the products table
  // below, has its 8 listed.
  EXPECT_EQ(t.notes,
            (std::vector<std::string>{
                "T::Table [shop items]: zero-date defaults dropped, their columns allow NULL",
                "T::Table [shop items]: generated column [r] arrives as an ordinary column with the source's values, "
                "its expression (`b` regexp '^1') is not carried over: no SQL Server counterpart for REGEXP",
                "T::Table [shop items]: CHECK constraint [CK_shop items_q] (`q` regexp '^x') is not carried over: no "
                "SQL Server counterpart for REGEXP",
                "T::Table [shop items]: the members of SET column [m] are not checked: its 9 members make more "
                "combinations than a CHECK constraint should list",
                "T::Table [shop items]: ON UPDATE CURRENT_TIMESTAMP of column [u] is not carried over: without a "
                "primary key a trigger cannot tell which rows an UPDATE changed (its default is kept)"}));
  // The table text is checked in pieces, since just these lines matter here. A generated column
  // without any source column in its expression still becomes a computed one, with a cast to the
  // declared type so that the type does not depend on what SQL Server would infer from the
  // expression.
  EXPECT_NE(t.text.find("  [a] as cast((1) as int),\n"), std::string::npos) << t.text;
  // The column whose expression has no counterpart falls back to its plain declared type. It must
  // exist as an ordinary column, because a computed one could not receive the values copied from
  // the source.
  EXPECT_NE(t.text.find("  [r] varchar(9),\n"), std::string::npos) << t.text;
  // Default and ON UPDATE are handled apart: without a primary key the trigger is not made, but a
  // newly inserted row still gets its time.
  EXPECT_NE(t.text.find("  [u] datetime2(0) not null default current_timestamp,\n"), std::string::npos) << t.text;
  // Of all the rules in this table, just the CHECK on `b` becomes a statement. The two regular
  // expressions, the large SET and the trigger must not leave half-made statements behind.
  ASSERT_EQ(t.rules.after_rows.size(), 1u);
  EXPECT_EQ(t.rules.after_rows[0].statement, "alter table [shop items] add constraint [CK_shop items_b] check (b > 0)");
  // An empty name is how the result says that no trigger was made.
  EXPECT_TRUE(t.rules.trigger_name.empty());
  // A definition that ends with its closing parenthesis and has no options line is accepted too.
  // The orders table has an enum and an ON UPDATE, but also a primary key, so both can be carried
  // and there is nothing to report.
  EXPECT_TRUE(translate_table_definition(kOrdersColumns + ")", "orders").notes.empty());
}

// The translator as the runs call it: the source query's failures come back as failures (never
// as a statement to execute), a definition as the translated text.
class TranslateTable : public ::testing::Test {
 protected:
  // Declared before the messenger, which is given its address. Members are destroyed in reverse
  // order, so the sink is still alive when the messenger goes away.
  testing::CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
  // Stands in for the source server: it answers statements from canned results and records what it
  // was sent, so a test can check the query text as well as the outcome.
  testing::RecordingConnection source;
};

// The table is called order, a reserved word. Unquoted it would make the source query a syntax
// error, so the name has to be put in backquotes before it is sent.
TEST_F(TranslateTable, ReadsTheDefinitionWithTheNameQuoted) {
  // The answer has the shape of SHOW CREATE TABLE, one row with the table name and then the
  // definition, so the translator must take the second cell. The canned text is matched against
  // part of the statement and does not need the table name.
  source.on("show create table", testing::rows_of({{"order",
                                                    "CREATE TABLE `order` (\n  `a` int(11) CHECK (`a` > "
                                                    "0)\n) ENGINE=InnoDB DEFAULT CHARSET=latin1"}}));
  // The caller passes the bare name; quoting is done inside. The database name "shop" does not
  // appear in the statement, which therefore relies on the connection's current database.
  const QueryResult r = translate_table(messenger, &source, "shop", "order");
  EXPECT_TRUE(r.ok);
  // The blank before the line break is what the removed CHECK clause left. QueryResult carries the
  // table text alone, without the statement that adds the constraint afterwards.
  EXPECT_EQ(r.text, "create table [order] (\n  [a] int \n)\n");
  // The whole list of statements is compared, so an additional query would fail the test as much
  // as a wrongly quoted one.
  EXPECT_EQ(source.statements, std::vector<std::string>{"show create table `order`"});
  EXPECT_EQ(sink.texts(), std::vector<std::string>{});
}

// The caller executes the text of a successful result on the target. A failure also has a text, so
// what protects the target is the flag: each way the source query can go wrong must come back with
// ok set to false.
TEST_F(TranslateTable, FailuresAreNeverStatements) {
  // An empty rowset still has its two columns, as a real server would describe them. Without the
  // resize the canned answer would have none and would not represent a query that succeeded and
  // found no row.
  testing::Canned no_rows = testing::rows_of({});
  no_rows.columns.resize(2);
  // Pairs an answer of the source with the text the result must carry, so that one loop can go
  // through all the ways to fail.
  struct Failure {
    testing::Canned answer;
    std::string text;
  };
  // The server refuses the statement. The expected text is "FALSE" and not the server's message.
  testing::Canned rejected;
  rejected.ok = false;
  rejected.error = "Table 'shop.t' doesn't exist";
  // The statement succeeds but returns no result set at all, which is different from a result set
  // without rows.
  testing::Canned no_rowset;
  no_rowset.no_rowset = true;
  // Here the statement is accepted and the failure comes when the column information is read. In
  // this case the error text itself is handed back.
  testing::Canned columns;
  columns.columns_fail = true;
  columns.error = "column information unreadable";
  // The text for the answer without a rowset reads like a success, and the one for the empty
  // rowset is an empty string. Neither can be told from a good result by its wording, which is why
  // ok is checked beside the text.
  for (const Failure& f :
       {Failure{rejected, "FALSE"}, Failure{no_rowset, "RESULT: The operation completed SUCCESSFULLY"},
        Failure{columns, "column information unreadable"}, Failure{no_rows, ""}}) {
    // A new connection for each case, so that an answer registered for one failure cannot reply in
    // the next.
    testing::RecordingConnection c;
    c.on("show create table", f.answer);
    const QueryResult r = translate_table(messenger, &c, "shop", "t");
    EXPECT_FALSE(r.ok) << f.text;
    EXPECT_EQ(r.text, f.text);
  }
  // A closed connection and a null one are both refused with a result instead of a crash. For the
  // closed one the text is checked too; for the null one just the flag is.
  source.open = false;
  const QueryResult r = translate_table(messenger, &source, "shop", "t");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "No Connection!");
  EXPECT_FALSE(translate_table(messenger, nullptr, "shop", "t").ok);
}

// Against the real MariaDB: its own texts, read through the real driver.
class TablesOnMariaDb : public testing::MariaDbDatabase {
 protected:
  // Runs the production path against the real server and returns the text. It uses EXPECT because
  // GoogleTest's ASSERT macros need a function that returns void. After a failed read the caller
  // gets the failure text, and its own comparison then fails as well.
  std::string translated(const std::string& table) {
    const QueryResult r = translate_table(messenger, &db, database, table);
    EXPECT_TRUE(r.ok) << r.text;
    return r.text;
  }
  testing::CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
};

// WithParamInterface is used in place of TestWithParam because the base fixture is already a
// GoogleTest fixture; TestWithParam would bring in a second Test base and make the class
// ambiguous.
class TypeTableOnMariaDb : public TablesOnMariaDb, public ::testing::WithParamInterface<TypeRow> {};

// The row's column is created on the server, so the text being translated is what MariaDB prints
// today and not a copy kept in the source. The type is then derived a second time from the
// catalog, and both results have to agree.
TEST_P(TypeTableOnMariaDb, MapsToTheSqlServerType) {
  const TypeRow& r = GetParam();
  exec({std::string("create table t (c ") + r.ddl + ") default charset=" + r.charset});
  const std::string out = translated("t");
  // MariaDB's own expectation is taken where a row has one. For tinytext, for instance, MySQL
  // prints nothing after the type, while MariaDB adds DEFAULT NULL, and the translation keeps it.
  const std::string expected =
      "create table [t] (\n  [c] " + std::string(r.mariadb_expected ? r.mariadb_expected : r.expected) + "\n)\n";
  EXPECT_EQ(collapsed(out), collapsed(expected));
  EXPECT_EQ(testing::tsql_table_problem(out), "");

  // The catalog's road (the key translator's) gives the type the definition's text got.
  ReaderOutcome read = db.open_reader(mysql::column_types_query("t"));
  // These are ASSERTs because the reader is used straight afterwards: without a rowset, or without
  // a first row, there would be nothing to read. The table has a single column, so one call to
  // next() is enough.
  ASSERT_EQ(read.status, ReaderOutcome::Status::Rows) << read.error;
  ASSERT_TRUE(read.reader->next());
  // NULL becomes an empty string here, which suits the three text fields. The length cannot be
  // treated that way and is tested for NULL separately below.
  const auto cell = [&](int i) { return read.reader->is_null(i) ? std::string() : std::string(read.reader->value(i)); };
  // The length starts out unset and is filled in just when the catalog gives one, so that a type
  // without a length is not mistaken for one of length 0, which char(0) really has. It is read as
  // a 64-bit number, since the length of a longtext, 4294967295, does not fit in 32 signed bits.
  SourceColumnType column{cell(1), cell(2), cell(3), {}};
  if (!read.reader->is_null(4)) column.max_length = std::stoll(cell(4));
  // Cuts the bare type out of the expected line. After collapsing, exactly one blank follows
  // "[c]", so the type begins four characters after the find position and ends at the next blank
  // or line break: "[c] decimal(20,0) not null" gives "decimal(20,0)". This works because none of
  // the expected types contains a blank.
  const std::string collapsed_expected = collapsed(expected);
  const std::string expected_type = collapsed_expected.substr(collapsed_expected.find("[c] ") + 4);
  // If the two ways disagreed, a column could be created with one type from the definition and be
  // treated as another by the code that goes by the catalog. The source type and character set are
  // added to the message, as they are what the decision rests on.
  EXPECT_EQ(target_type(column), expected_type.substr(0, expected_type.find_first_of(" \n")))
      << column.column_type << " " << column.charset;
}

// Uses the same rows as the suite for the MySQL texts; the suite name keeps the two sets of test
// names apart even though the labels are equal.
INSTANTIATE_TEST_SUITE_P(Rows, TypeTableOnMariaDb, ::testing::ValuesIn(type_rows()),
                         [](const ::testing::TestParamInfo<TypeRow>& info) { return std::string(info.param.label); });

// Names such as turkey_id, monkey, unsigned_total and auto_increment_no contain words that the
// translator looks for. They must be recognised as parts of quoted names, and the lines that hold
// them must neither be dropped as keys nor lose a part.
TEST_F(TablesOnMariaDb, NamesThatHoldKeywordsAndReservedWords) {
  exec(
      {"create table `order` (`id` int unsigned not null auto_increment, `turkey_id` int not null, "
       "`unsigned_total` decimal(10,2) unsigned not null default 0, `key` varchar(20) default 'Key', "
       "`auto_increment_no` int, `monkey` int, primary key (`id`), unique key `key` (`key`), key (`monkey`))",
       "create table `order items` (`order` int not null, `a'b` varchar(5) character set utf8mb4, "
       "`text` text, primary key (`order`))"});
  // No row was ever inserted and no start value given, so the identity starts at 1. MariaDB prints
  // the default of the decimal with its scale, hence 0.00 for the 0 in the statement. The table
  // names no character set and takes the database's, under which varchar(20) doubles to
  // nvarchar(40).
  EXPECT_EQ(translated("order"),
            "create table [order] (\n"
            "  [id] bigint   not null identity(1,1),\n"
            "  [turkey_id] int  not null,\n"
            "  [unsigned_total] decimal(10,2)  not null default 0.00,\n"
            "  [key] nvarchar(40) default 'Key',\n"
            "  [auto_increment_no] int  default null,\n"
            "  [monkey] int  default null\n"
            ")\n");
  // The column with the quote in its name was created with an explicit utf8mb4, yet a single blank
  // follows its type: the server printed no character set clause, so there was none to remove. The
  // quote must not open a string that would swallow the next column.
  EXPECT_EQ(translated("order items"),
            "create table [order items] (\n"
            "  [order] int  not null,\n"
            "  [a'b] nvarchar(10) default null,\n"
            "  [text] nvarchar(max) default null\n"
            ")\n");
  EXPECT_TRUE(sink.texts().empty());
}

// The same four tables that were given as MySQL 5.7 texts above, now created from those texts and
// read back in MariaDB's wording. This shows that both the definitions and their translation hold
// on a live server.
TEST_F(TablesOnMariaDb, ApplicationSchemasAsMariaDbPrintsThem) {
  // The film and payment tables refer to `language` and `rental`, which are not created here. With
  // the foreign key checks on, the server would refuse the two CREATE statements, so they are
  // switched off first on the same connection.
  exec({"set foreign_key_checks=0", kPosts, kOptions, kFilm, kPayment});
  // Compared with the translation of the 5.7 text, numeric defaults come without quotes and
  // `description` has an explicit default null. Types, seed and the other columns are the same.
  EXPECT_EQ(translated("film"),
            "create table [film] (\n"
            "  [film_id] int   not null identity(1001,1),\n"
            "  [title] nvarchar(255) not null,\n"
            "  [description] nvarchar(max) default null,\n"
            "  [release_year] char(4) default null,\n"
            "  [language_id] tinyint   not null,\n"
            "  [rental_duration] tinyint   not null default 3,\n"
            "  [rental_rate] decimal(4,2) not null default 4.99,\n"
            "  [length] int   default null,\n"
            "  [rating]  nvarchar(255) default 'G',\n"
            "  [special_features]  nvarchar(54) default null,\n"
            "  [last_update] datetime2(0) not null default current_timestamp\n"
            ")\n");
  EXPECT_EQ(translated("payment"),
            "create table [payment] (\n"
            "  [payment_id] int   not null identity(16050,1),\n"
            "  [customer_id] int   not null,\n"
            "  [staff_id] tinyint   not null,\n"
            "  [rental_id] int  default null,\n"
            "  [amount] decimal(5,2) not null,\n"
            "  [payment_date] datetime2(0) not null,\n"
            "  [last_update] datetime2(0) null default current_timestamp\n"
            ")\n");
  for (const char* t : {"wp_posts", "wp_options", "film", "payment"})
    EXPECT_EQ(testing::tsql_table_problem(translated(t)), "") << t;
  // For this table two telling lines are enough: a zero-date column that lost its default and NOT
  // NULL, and a text column with one blank after the type where the 5.7 text leaves two, because
  // there a COLLATE clause had to be removed.
  const std::string posts = translated("wp_posts");
  EXPECT_NE(posts.find("  [post_date] datetime2(0),\n"), std::string::npos) << posts;
  EXPECT_NE(posts.find("  [post_name] nvarchar(400) not null default '',\n"), std::string::npos) << posts;
}

// Puts the clauses into one table to see them beside each other. The parentheses in the comment of
// `n` and in the table comment are there to mislead a translator that looks for the end of the
// column list without regard to quotes.
TEST_F(TablesOnMariaDb, EveryClauseMariaDbWritesIsAccepted) {
  exec(
      {"create table t (id int unsigned zerofill not null primary key, js json, "
       "g int as (id + 1) virtual, s int generated always as (id * 2) stored, "
       "h int invisible, n varchar(10) comment 'the (name)', chk int check (chk > 0), "
       "u char(36) character set ascii default 'x', ts timestamp(6) not null default current_timestamp(6) on update "
       "current_timestamp(6), z datetime not null default '0000-00-00 00:00:00', b bit(3) default b'11', "
       "constraint chk_id check (id < 1000000)) default charset=utf8mb4 comment='a (b)'"});
  const std::string out = translated("t");
  // b'11' is 3 and is written as eight bytes. `u` is ascii inside a utf8mb4 table, so it stays
  // char(36) and is not doubled. The stored generated column becomes persisted, the virtual one
  // does not. Checks, comments and the ON UPDATE are absent from the table text because they are
  // carried by separate statements.
  EXPECT_EQ(out,
            "create table [t] (\n"
            "  [id] bigint   not null,\n"
            "  [js] nvarchar(max)  default null,\n"
            "  [g] as cast((id + 1) as int),\n"
            "  [s] as cast((id * 2) as int) persisted,\n"
            "  [h] int  default null,\n"
            "  [n] nvarchar(20) default null,\n"
            "  [chk] int  default null,\n"
            "  [u] char(36)  default 'x',\n"
            "  [ts] datetime2(6) not null default current_timestamp,\n"
            "  [z] datetime2(0),\n"
            "  [b] binary(8) default 0x0000000000000003\n"
            ")\n");
  EXPECT_EQ(testing::tsql_table_problem(out), "");
  // A single message: the table has a primary key and its CHECK expressions can be translated, so
  // everything except the zero date is carried over and gives no cause for a note.
  EXPECT_EQ(sink.texts(),
            (std::vector<std::string>{"Table [t]: zero-date defaults dropped, their columns allow NULL"}));
}

// The server's own text of the table above, created from its clauses.
TEST_F(TablesOnMariaDb, MariaDbTypesAndDefaultExpressions) {
  // The spellings differ on purpose from what the server prints: now() comes back as
  // current_timestamp(), 1+2 with blanks, and 'a' in the binary(3) column padded with two zero
  // bytes.
  exec(
      {"create table `Mixed` (`ID` int unsigned not null auto_increment primary key, "
       "e datetime default (now() + interval 1 day), d date default curdate(), u uuid default uuid(), i4 inet4, "
       "i6 inet6, ts datetime(6) default current_timestamp(6), c0 char(0), b0 binary(0), vb0 varbinary(0), "
       "s varchar(10) default concat('a','b'), n int default (1+2), t time default curtime(), "
       "x varchar(10) not null default '0000-00-00', `Word` varchar(30) default 'x default (1)', "
       "utc datetime default utc_timestamp(), jd json default (json_array()), b binary(3) default 'a', "
       "c blob default 'xy') auto_increment=43 default charset=utf8mb4"});
  // Ties the constant text used above to the real server. Should MariaDB print one of these
  // columns differently, the two translations would part here, and the test that works without a
  // server would be known to rest on an outdated text.
  EXPECT_EQ(translated("Mixed"), translate_table_definition(kMariaDbOwn));
  // The same three losses as in the test on the constant, here as the sink receives them, without
  // the T:: prefix.
  EXPECT_EQ(sink.texts(), (std::vector<std::string>{
                              "Table [Mixed]: column [e] loses its default (current_timestamp + interval 1 day) (no "
                              "T-SQL counterpart)",
                              "Table [Mixed]: column [s] loses its default concat('a','b') (no T-SQL counterpart)",
                              "Table [Mixed]: column [n] loses its default (1 + 2) (no T-SQL counterpart)"}));
}

TEST_F(TablesOnMariaDb, MissingTableIsAFailureNotAStatement) {
  // A name with a blank that does not exist on the server. The real driver's error must lead to
  // the same result as the canned rejection above: ok is false and the text is "FALSE".
  const QueryResult r = translate_table(messenger, &db, database, "nothing here");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "FALSE");
}

// Every rule of a table and the statements that carry it, as the server prints it: MySQL 8's text
// as its reference manual shows SHOW CREATE TABLE (expressions in double parentheses, version
// comments, named checks, NOT ENFORCED), beside MariaDB's.
std::string rules_of(const std::string& text, const char* table) {
  // Joins the table text, each rule with its label and statement, and the notes into one string. A
  // single comparison then covers not just the content but also the order of the statements and
  // the absence of anything extra: a note that should not be there would appear at the end.
  const TableTranslation t = translate_table_definition(text, table);
  // EXPECT lets the function go on and return the text after a failure, so the caller's comparison
  // still shows the full difference. Just the table definition goes through this check, not the
  // rule statements.
  EXPECT_EQ(testing::tsql_table_problem(t.text), "") << text;
  std::string all = t.text;
  for (const RuleStatement& r : t.rules.after_rows) all += r.what + ":\n" + r.statement + "\n";
  for (const std::string& n : t.notes) all += n + "\n";
  return all;
}

// The order of the statements is part of the expectation: named checks as they stand in the text,
// then those made for enum and set, then the comments, and the trigger last. The NOT ENFORCED
// check needs two statements: WITH NOCHECK skips the rows already present, and NOCHECK CONSTRAINT
// switches it off for later ones. The schema goes through a variable because an argument of EXEC
// cannot be a function call.
TEST(TableRules, MySql8TextCarriesEveryRule) {
  // The set of two members allows 2^2 = 4 values, the empty one included, and its longest, 'x,y',
  // gives nvarchar(3). The trigger compares the stored columns but not `updated`, which it sets,
  // nor the computed `c2` and `c3`, which follow from `c1`. Here int keeps a single blank, since
  // MySQL 8 prints no width that would have to be removed. The SRID, the invisibility and the
  // encryption option leave nothing behind and cause no note.
  EXPECT_EQ(rules_of("CREATE TABLE `t1` (\n"
                     "  `id` int NOT NULL AUTO_INCREMENT,\n"
                     "  `c1` int DEFAULT NULL,\n"
                     "  `c2` int GENERATED ALWAYS AS ((`c1` + 1)) VIRTUAL,\n"
                     "  `c3` int GENERATED ALWAYS AS ((`c1` * 2)) STORED NOT NULL,\n"
                     "  `status` enum('active','inactive') COLLATE utf8mb4_0900_ai_ci NOT NULL DEFAULT 'active',\n"
                     "  `flags` set('x','y') DEFAULT NULL,\n"
                     "  `uid` char(36) DEFAULT (uuid()),\n"
                     "  `updated` timestamp(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3) ON UPDATE CURRENT_TIMESTAMP(3),\n"
                     "  `secret` varchar(10) DEFAULT NULL /*!80023 INVISIBLE */,\n"
                     "  `loc` point NOT NULL /*!80003 SRID 4326 */,\n"
                     "  `j` json DEFAULT NULL,\n"
                     "  `note` varchar(50) DEFAULT NULL COMMENT 'it''s a note',\n"
                     "  PRIMARY KEY (`id`),\n"
                     "  KEY `idx_expr` (((`c1` + 1))),\n"
                     "  KEY `idx_inv` (`c1`) /*!80000 INVISIBLE */,\n"
                     "  CONSTRAINT `t1_chk_1` CHECK ((`c1` > 0)),\n"
                     "  CONSTRAINT `t1_chk_2` CHECK ((`c1` < 100)) /*!80016 NOT ENFORCED */,\n"
                     "  CONSTRAINT `j_valid` CHECK (json_valid(`j`))\n"
                     ") ENGINE=InnoDB AUTO_INCREMENT=5 DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_0900_ai_ci "
                     "COMMENT='MySQL 8''s table' /*!80016 DEFAULT ENCRYPTION='N' */",
                     "t1"),
            "create table [t1] (\n"
            "  [id] int not null identity(5,1),\n"
            "  [c1] int default null,\n"
            "  [c2] as cast(((c1 + 1)) as int),\n"
            "  [c3] as cast(((c1 * 2)) as int) persisted,\n"
            "  [status]  nvarchar(255)  not null default 'active',\n"
            "  [flags]  nvarchar(3) default null,\n"
            "  [uid] nvarchar(72) default (newid()),\n"
            "  [updated] datetime2(3) not null default current_timestamp,\n"
            "  [secret] nvarchar(20) default null,\n"
            "  [loc] varbinary(max) not null,\n"
            "  [j] nvarchar(max) default null,\n"
            "  [note] nvarchar(100) default null\n"
            ")\n"
            "CHECK constraint [t1_chk_1]:\n"
            "alter table [t1] add constraint [t1_chk_1] check ((c1 > 0))\n"
            "CHECK constraint [t1_chk_2]:\n"
            "alter table [t1] with nocheck add constraint [t1_chk_2] check ((c1 < 100));\n"
            "alter table [t1] nocheck constraint [t1_chk_2]\n"
            "CHECK constraint [j_valid]:\n"
            "alter table [t1] add constraint [j_valid] check (isjson(j) = 1)\n"
            "CHECK constraint [CK_t1_status_enum]:\n"
            "alter table [t1] add constraint [CK_t1_status_enum] check ([status] in (N'active', N'inactive'))\n"
            "CHECK constraint [CK_t1_flags_set]:\n"
            "alter table [t1] add constraint [CK_t1_flags_set] check ([flags] in (N'', N'x', N'y', N'x,y'))\n"
            "the comment of column [note]:\n"
            "declare @tabulon_schema sysname = schema_name();\n"
            "exec sys.sp_addextendedproperty @name = N'MS_Description', @value = N'it''s a note', @level0type = "
            "N'SCHEMA', @level0name = @tabulon_schema, @level1type = N'TABLE', @level1name = N't1', @level2type = "
            "N'COLUMN', @level2name = N'note'\n"
            "the table's comment:\n"
            "declare @tabulon_schema sysname = schema_name();\n"
            "exec sys.sp_addextendedproperty @name = N'MS_Description', @value = N'MySQL 8''s table', @level0type = "
            "N'SCHEMA', @level0name = @tabulon_schema, @level1type = N'TABLE', @level1name = N't1'\n"
            "the ON UPDATE CURRENT_TIMESTAMP trigger [t1_on_update]:\n"
            "create trigger [t1_on_update] on [t1] after update\n"
            "as\n"
            "begin\n"
            "  set nocount on;\n"
            "  if not update([updated])\n"
            "    update tabulon_t set [updated] = sysdatetime()\n"
            "    from [t1] tabulon_t join inserted i on tabulon_t.[id] = i.[id]\n"
            "    left join deleted d on d.[id] = i.[id]\n"
            "    where d.[id] is null\n"
            "      or i.[id] <> d.[id] or (i.[id] is null and d.[id] is not null) or (i.[id] is not null and d.[id] is "
            "null)\n"
            "      or i.[c1] <> d.[c1] or (i.[c1] is null and d.[c1] is not null) or (i.[c1] is not null and d.[c1] is "
            "null)\n"
            "      or i.[status] collate Latin1_General_BIN2 <> d.[status] collate Latin1_General_BIN2 or (i.[status] "
            "is null and d.[status] is not null) or (i.[status] is not null and d.[status] is null)\n"
            "      or i.[flags] collate Latin1_General_BIN2 <> d.[flags] collate Latin1_General_BIN2 or (i.[flags] is "
            "null and d.[flags] is not null) or (i.[flags] is not null and d.[flags] is null)\n"
            "      or i.[uid] collate Latin1_General_BIN2 <> d.[uid] collate Latin1_General_BIN2 or (i.[uid] is null "
            "and d.[uid] is not null) or (i.[uid] is not null and d.[uid] is null)\n"
            "      or i.[secret] collate Latin1_General_BIN2 <> d.[secret] collate Latin1_General_BIN2 or (i.[secret] "
            "is null and d.[secret] is not null) or (i.[secret] is not null and d.[secret] is null)\n"
            "      or i.[loc] <> d.[loc] or (i.[loc] is null and d.[loc] is not null) or (i.[loc] is not null and "
            "d.[loc] is null)\n"
            "      or i.[j] collate Latin1_General_BIN2 <> d.[j] collate Latin1_General_BIN2 or (i.[j] is null and "
            "d.[j] is not null) or (i.[j] is not null and d.[j] is null)\n"
            "      or i.[note] collate Latin1_General_BIN2 <> d.[note] collate Latin1_General_BIN2 or (i.[note] is "
            "null and d.[note] is not null) or (i.[note] is not null and d.[note] is null);\n"
            "end\n");
}

TEST(TableRules, MariaDbTextCarriesEveryRule) {
  // MariaDB numbers unnamed checks within each table, so CONSTRAINT_1 can occur in many; SQL
  // Server wants such names unique in a schema, hence CK_products_1. Checks written in a column
  // line are named after the column. The eight values of the set count up like binary numbers with
  // 'a' as the lowest bit: 3 is 'a,b', 5 is 'a,c'. json_valid becomes isjson(doc) = 1, because a
  // T-SQL CHECK needs a comparison. The table has no ON UPDATE, so no trigger follows.
  EXPECT_EQ(rules_of("CREATE TABLE `products` (\n"
                     "  `id` int(11) NOT NULL,\n"
                     "  `price` decimal(8,2) NOT NULL,\n"
                     "  `qty` int(11) NOT NULL CHECK (`qty` >= 0),\n"
                     "  `total` decimal(10,2) GENERATED ALWAYS AS (`price` * `qty`) STORED,\n"
                     "  `label` varchar(30) GENERATED ALWAYS AS (concat('p-',`id`)) VIRTUAL,\n"
                     "  `size` enum('S','M','L') NOT NULL DEFAULT 'M',\n"
                     "  `tags` set('a','b','c') DEFAULT NULL,\n"
                     "  `doc` longtext CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT NULL CHECK "
                     "(json_valid(`doc`)),\n"
                     "  `note` varchar(20) DEFAULT NULL COMMENT 'free text',\n"
                     "  PRIMARY KEY (`id`),\n"
                     "  CONSTRAINT `CONSTRAINT_1` CHECK (`price` > 0)\n"
                     ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci COMMENT='the products'",
                     "products"),
            "create table [products] (\n"
            "  [id] int  not null,\n"
            "  [price] decimal(8,2) not null,\n"
            "  [qty] int  not null,\n"
            "  [total] as cast((price * qty) as decimal(10,2)) persisted,\n"
            "  [label] as cast((case when id is null then NULL else CONCAT('p-',id) end) as nvarchar(60)),\n"
            "  [size]  nvarchar(255) not null default 'M',\n"
            "  [tags]  nvarchar(5) default null,\n"
            "  [doc] nvarchar(max)  default null,\n"
            "  [note] nvarchar(40) default null\n"
            ")\n"
            "CHECK constraint [CK_products_qty]:\n"
            "alter table [products] add constraint [CK_products_qty] check (qty >= 0)\n"
            "CHECK constraint [CK_products_doc]:\n"
            "alter table [products] add constraint [CK_products_doc] check (isjson(doc) = 1)\n"
            "CHECK constraint [CK_products_1]:\n"
            "alter table [products] add constraint [CK_products_1] check (price > 0)\n"
            "CHECK constraint [CK_products_size_enum]:\n"
            "alter table [products] add constraint [CK_products_size_enum] check ([size] in (N'S', N'M', N'L'))\n"
            "CHECK constraint [CK_products_tags_set]:\n"
            "alter table [products] add constraint [CK_products_tags_set] check ([tags] in (N'', N'a', N'b', N'a,b', "
            "N'c', N'a,c', N'b,c', N'a,b,c'))\n"
            "the comment of column [note]:\n"
            "declare @tabulon_schema sysname = schema_name();\n"
            "exec sys.sp_addextendedproperty @name = N'MS_Description', @value = N'free text', @level0type = "
            "N'SCHEMA', @level0name = @tabulon_schema, @level1type = N'TABLE', @level1name = N'products', @level2type "
            "= N'COLUMN', @level2name = N'note'\n"
            "the table's comment:\n"
            "declare @tabulon_schema sysname = schema_name();\n"
            "exec sys.sp_addextendedproperty @name = N'MS_Description', @value = N'the products', @level0type = "
            "N'SCHEMA', @level0name = @tabulon_schema, @level1type = N'TABLE', @level1name = N'products'\n");
}

// The table's comment is its own option's, not a partition's (MySQL prints those after it).
TEST(TableRules, APartitionsCommentIsNotTheTables) {
  // Two COMMENT options stand behind the column list, and the second lies inside a version comment
  // and has blanks around its equals sign. A search that took the last one, or gathered all, would
  // give the table the text 'first'.
  const TableTranslation t = translate_table_definition(
      "CREATE TABLE `p` (\n  `id` int NOT NULL,\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB COMMENT='the table'\n"
      "/*!50100 PARTITION BY RANGE (`id`)\n(PARTITION p0 VALUES LESS THAN (10) COMMENT = 'first' ENGINE = InnoDB) */",
      "p");
  // Exactly one statement: the partition's comment must not add another, and the primary key does
  // not count as a rule here.
  ASSERT_EQ(t.rules.after_rows.size(), 1u);
  EXPECT_NE(t.rules.after_rows[0].statement.find("@value = N'the table'"), std::string::npos);
}

// The names Tabulon makes stay within SQL Server's 128 characters.
TEST(TableRules, MadeUpNamesAreCutToWhatSqlServerHolds) {
  // 64 characters is the longest name MySQL allows for a table or a column, so this is the worst
  // case. "CK_", the table, an underscore and the column make 3 + 64 + 1 + 64 = 132 characters
  // even before the ending that enum checks get.
  const std::string table(64, 't'), column(64, 'c');
  const TableTranslation t =
      translate_table_definition("CREATE TABLE `" + table + "` (\n  `" + column + "` enum('a') DEFAULT NULL\n)", table);
  ASSERT_EQ(t.rules.after_rows.size(), 1u);
  // Of the 128 characters kept, 68 go to the prefix, the table name and the underscore, and 60 are
  // left for the column name. The ending _enum falls away completely, which is why the expected
  // name can be cut from a string that does not contain it.
  EXPECT_EQ(t.rules.after_rows[0].what, "CHECK constraint [" + ("CK_" + table + "_" + column).substr(0, 128) + "]");
}

}  // namespace
}  // namespace tabulon
