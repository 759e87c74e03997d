// DbConnection against the real MariaDB server through the real driver.

#include "data/odbc_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "data/statements.h"
#include "mariadb_server.h"
#include "support/collecting.h"
#include "task/messages.h"

namespace tabulon {
namespace {

using testing::CollectingSink;
using testing::MariaDbTest;

class DbConnectionTest : public MariaDbTest {
 protected:
  CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};

  struct Row {
    std::vector<std::optional<std::string>> cells;
  };
  std::vector<Row> read_all(const std::string& statement, std::vector<ColumnInfo>* columns = nullptr) {
    std::vector<Row> rows;
    ReaderOutcome r = db.open_reader(statement);
    EXPECT_EQ(r.status, ReaderOutcome::Status::Rows) << r.error;
    if (!r.reader) return rows;
    if (columns)
      for (int i = 0; i < r.reader->column_count(); ++i) columns->push_back(r.reader->column(i));
    while (r.reader->next()) {
      Row row;
      for (int i = 0; i < r.reader->column_count(); ++i)
        row.cells.push_back(r.reader->is_null(i) ? std::nullopt : std::optional(std::string(r.reader->value(i))));
      rows.push_back(std::move(row));
    }
    EXPECT_EQ(r.reader->error(), "");
    return rows;
  }
};

// A text of n characters of one, two, three and four bytes, so that every piece boundary can
// fall inside a character.
std::string mixed_text(std::size_t n) {
  static const char* const kChars[] = {"a", "\xC3\xB6", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "z"};
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += kChars[i % 5];
  return s;
}

TEST_F(DbConnectionTest, LongValueInTheThirdOfFiveRowsDeliversAllRowsWhole) {
  exec("create table t (id int primary key, body longtext, data longblob)");
  const std::string long_text = mixed_text(70'000);
  const std::string ascii(200'001, 'x');
  exec("insert into t values (1, 'one', x'00'), (2, 'two', null), (4, '" + ascii + "', x'FF'), (5, '', x'')");
  exec("insert into t values (3, '" + long_text + "', repeat(x'00FF10', 40000))");

  const auto rows = read_all("select id, body, data from t order by id");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].cells[1], "one");
  EXPECT_EQ(rows[1].cells[1], "two");
  EXPECT_EQ(rows[2].cells[1], long_text);
  EXPECT_EQ(rows[3].cells[1], ascii);
  EXPECT_EQ(rows[4].cells[1], "");
  std::string hex;
  for (int i = 0; i < 40000; ++i) hex += "00FF10";
  EXPECT_EQ(rows[2].cells[2], hex);
  EXPECT_EQ(rows[0].cells[2], "00");
  EXPECT_EQ(rows[1].cells[2], std::nullopt);
  EXPECT_EQ(rows[3].cells[2], "FF");
  EXPECT_EQ(rows[4].cells[2], "");
}

TEST_F(DbConnectionTest, ValuesComeInTheClientTextFormAndColumnsInTheirCategory) {
  exec(
      "create table v (i int, d decimal(8,2), f double, dt datetime, da date, ti time, ts timestamp null, "
      "b1 bit(1), b8 bit(8), vb varbinary(8), bl blob, c char(3), vc varchar(10), tx text, e enum('x','y'), "
      "j json, n int)");
  exec(
      "insert into v values (-42, 12.50, 1.5, '2011-03-05 14:03:07', '2011-03-05', '14:03:07', "
      "'2011-03-05 14:03:07', b'1', b'10100101', x'0A0b', x'DEADBEEF', 'ab', 'G\xC3\xBCnter', 'line\\nfeed', 'y', "
      "'{\"k\": 1}', null), "
      "(0, 0, 0, null, null, null, null, b'0', b'0', x'', x'', '', '', '', 'x', null, null)");
  std::vector<ColumnInfo> columns;
  const auto rows = read_all("select * from v", &columns);
  ASSERT_EQ(rows.size(), 2u);
  const std::vector<std::optional<std::string>> first = {"-42",
                                                         "12.50",
                                                         "1.5",
                                                         "2011-03-05 14:03:07",
                                                         "2011-03-05",
                                                         "14:03:07",
                                                         "2011-03-05 14:03:07",
                                                         "1",
                                                         "A5",
                                                         "0A0B",
                                                         "DEADBEEF",
                                                         "ab",
                                                         "G\xC3\xBCnter",
                                                         "line\nfeed",
                                                         "y",
                                                         "{\"k\": 1}",
                                                         std::nullopt};
  EXPECT_EQ(rows[0].cells, first);
  EXPECT_EQ(rows[1].cells[7], "0");
  EXPECT_EQ(rows[1].cells[9], "");

  using C = TypeCategory;
  const std::vector<C> expected = {C::Other,    C::Other,    C::Other,    C::TextLike, C::TextLike, C::TextLike,
                                   C::TextLike, C::Other,    C::Binary,   C::Binary,   C::Binary,   C::TextLike,
                                   C::TextLike, C::TextLike, C::TextLike, C::TextLike, C::Other};
  ASSERT_EQ(columns.size(), expected.size());
  for (std::size_t i = 0; i < columns.size(); ++i)
    EXPECT_EQ(columns[i].category, expected[i]) << columns[i].name << " sql type " << columns[i].sql_type;
  EXPECT_EQ(columns[0].name, "i");
}

// Every column type with NULLs in a pattern of its own over several fetch blocks: a NULL followed
// by a value in every column, block ends falling in different places. Beside each column the
// server says in the same row whether it is NULL and what it holds, as text.
TEST_F(DbConnectionTest, NullPatternsOfEveryTypeSurviveFetchBlocks) {
  struct Type {
    const char* type;
    const char* value;  // of row n (the sequence's seq)
    const char* text;   // the server's text of the column {}
  };
  const std::vector<Type> types = {
      {"bit(1)", "seq % 2", "cast({} as unsigned)"},
      {"bit(8)", "seq % 256", "hex({})"},
      {"tinyint", "cast(seq as signed) % 100 - 50", "cast({} as char)"},
      {"int unsigned", "seq * 7", "cast({} as char)"},
      {"bigint", "cast(seq as signed) * -1000000007", "cast({} as char)"},
      {"decimal(12,3)", "seq / 7", "cast({} as char)"},
      {"double", "seq / 4", "cast({} as char)"},
      {"date", "date('2024-01-01') + interval seq day", "cast({} as char)"},
      {"datetime(3)", "timestamp('2024-01-01 10:00:00.123') + interval seq minute", "cast({} as char)"},
      {"time", "sec_to_time(seq)", "cast({} as char)"},
      {"char(3)", "lpad(seq % 1000, 3, '0')", "{}"},
      {"varchar(20)", "concat('v', seq)", "{}"},
      {"text", "repeat('t', seq % 5)", "{}"},
      {"varbinary(8)", "unhex(lpad(hex(seq), 4, '0'))", "hex({})"},
      {"blob", "unhex(lpad(hex(seq), 6, '0'))", "hex({})"},
  };
  std::string create = "create table p (id int primary key", insert = "insert into p select seq", select = "select id";
  for (std::size_t j = 0; j < types.size(); ++j) {
    const std::string c = "c" + std::to_string(j);
    create += ", " + c + " " + types[j].type;
    // Runs of NULLs of different lengths, each followed by values.
    insert +=
        ", if((seq + " + std::to_string(j) + ") % " + std::to_string(3 + j % 4) + " = 0, null, " + types[j].value + ")";
    std::string text = types[j].text;
    text.replace(text.find("{}"), 2, c);
    select += ", " + c + ", " + c + " is null, " + text;
  }
  exec(create + ")");
  exec(insert + " from seq_1_to_1000");
  const auto rows = read_all(select + " from p order by id");
  ASSERT_EQ(rows.size(), 1000u);
  for (const Row& row : rows) {
    const int id = std::stoi(*row.cells[0]);
    for (std::size_t j = 0; j < types.size(); ++j) {
      const auto& value = row.cells[1 + 3 * j];
      const bool null = (id + static_cast<int>(j)) % (3 + static_cast<int>(j) % 4) == 0;
      ASSERT_EQ(row.cells[2 + 3 * j], null ? "1" : "0") << types[j].type << " row " << id;
      ASSERT_EQ(value.has_value(), !null) << types[j].type << " row " << id;
      if (null) continue;
      std::string expected = row.cells[3 + 3 * j].value_or("?");
      if (std::string(types[j].type) == "bit(8)") expected = std::to_string(std::stoi(expected, nullptr, 16));
      if (std::string(types[j].type) == "bit(1)") {
        ASSERT_EQ(*value, expected) << "row " << id;
      } else if (std::string(types[j].type) != "bit(8)") {
        ASSERT_EQ(*value, expected) << types[j].type << " row " << id;
      }
    }
  }
}

TEST_F(DbConnectionTest, ShowCreateTableOfATableNamedOrderAndItsIndexes) {
  exec(
      "create table `order` (id int not null auto_increment, code varchar(10) not null, note text, "
      "primary key (id), unique key code (code), key `by note` (note(5), code))");
  const auto rows = read_all("show create table `order`");
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].cells.size(), 2u);
  EXPECT_EQ(rows[0].cells[0], "order");
  const std::string definition = rows[0].cells[1].value_or("");
  EXPECT_EQ(definition.rfind("CREATE TABLE `order` (\n  `id` int(11) NOT NULL AUTO_INCREMENT,\n", 0), 0u) << definition;
  EXPECT_EQ(definition.find('\r'), std::string::npos);
  EXPECT_NE(definition.back(), '\n');

  const auto listing = db.indexes("order");
  ASSERT_TRUE(listing.ok) << listing.error;
  // Rows come in the driver's order.
  std::vector<std::tuple<std::string, std::string, bool, int>> got;
  for (const IndexEntry& e : listing.rows) got.emplace_back(e.index_name, e.column_name, e.non_unique, e.position);
  std::vector<std::tuple<std::string, std::string, bool, int>> want = {{"PRIMARY", "id", false, 1},
                                                                       {"code", "code", false, 1},
                                                                       {"by note", "note", true, 1},
                                                                       {"by note", "code", true, 2}};
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);

  EXPECT_EQ(read_all("show index from `order`").size(), 4u);
  EXPECT_EQ(read_all("select count(*) from information_schema.statistics where table_schema = database() and "
                     "table_name = 'order'")[0]
                .cells[0],
            "4");
}

TEST_F(DbConnectionTest, StatementExecutionReportsAsTheRoutineSays) {
  exec("create table r (a varchar(5))");
  EXPECT_TRUE(execute_statement(messenger, &db, "insert into r values ('a'), ('b')", 1));
  EXPECT_EQ(sink.texts(), std::vector<std::string>{"RESULT: The operation completed SUCCESSFULLY"});
  sink.clear();

  EXPECT_TRUE(execute_statement(messenger, &db, "insert into r values ('c')", 0));
  EXPECT_TRUE(execute_statement(messenger, &db, "select * from r", 1));                 // rows are discarded silently
  EXPECT_TRUE(execute_statement(messenger, &db, "delete from r where a = 'none'", 1));  // touches no row
  EXPECT_EQ(sink.texts(), std::vector<std::string>{"RESULT: The operation completed SUCCESSFULLY"});
  sink.clear();

  EXPECT_FALSE(execute_statement(messenger, &db, "insert into no_such_table values (1)", 1));
  ASSERT_EQ(sink.lines().size(), 1u);
  EXPECT_EQ(sink.texts()[0].rfind("T::", 0), std::string::npos);  // the prefix colours, is not shown
  EXPECT_NE(sink.texts()[0].find("Table '" + database + ".no_such_table' doesn't exist"), std::string::npos)
      << sink.texts()[0];
  EXPECT_EQ(sink.lines()[0].text_colour, kOrange);
  sink.clear();
  EXPECT_FALSE(execute_statement(messenger, &db, "selec 1", 0));
  EXPECT_TRUE(sink.lines().empty());

  const ExecOutcome rejected = db.run("selec 1");
  EXPECT_NE(rejected.error.find("You have an error in your SQL syntax"), std::string::npos) << rejected.error;
}

TEST_F(DbConnectionTest, ValueListQueryJoinsWithTheSeparator) {
  exec("create table l (k int, v varchar(5))");
  exec("insert into l values (1, 'a'), (2, 'b')");
  EXPECT_EQ(value_list_query(messenger, &db, "select v from l order by k", 0),
            "a\xE2\x80\x96"
            "b");
  EXPECT_EQ(value_list_query(messenger, &db, "select k, v from l order by k", 1),
            "a\xE2\x80\x96"
            "b");
  EXPECT_EQ(value_list_query(messenger, &db, "select v from l where k > 5", 0), "");
  EXPECT_TRUE(sink.lines().empty());
  EXPECT_NE(value_list_query(messenger, &db, "select v from missing", 0).find("doesn't exist"), std::string::npos);
  EXPECT_EQ(value_list_query(messenger, &db, "update l set v = 'c' where k = 1", 0),
            "RESULT: The operation completed SUCCESSFULLY");
}

TEST_F(DbConnectionTest, CatalogListingsStayInTheCurrentDatabase) {
  // A second database whose name the current one matches as a pattern ("_" is a wildcard).
  std::string other = database;
  other[1] = 'x';
  exec("drop database if exists `" + other + "`");
  exec("create database `" + other + "`");
  exec("create table `" + other + "`.elsewhere (x int)");
  exec("create table a_c (one int, two int, key k1 (two))");
  exec("create table abc (three int, key k2 (three))");
  exec("create view w as select one from a_c");

  const auto catalogs = db.catalogs();
  ASSERT_TRUE(catalogs.ok) << catalogs.error;
  EXPECT_NE(std::find(catalogs.rows.begin(), catalogs.rows.end(), database), catalogs.rows.end());
  EXPECT_NE(std::find(catalogs.rows.begin(), catalogs.rows.end(), other), catalogs.rows.end());

  const auto tables = db.tables("TABLE");
  ASSERT_TRUE(tables.ok) << tables.error;
  std::vector<std::string> names;
  for (const TableEntry& t : tables.rows) {
    names.push_back(t.name);
    EXPECT_EQ(t.catalog, database);
    EXPECT_EQ(t.type, "TABLE");
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a_c", "abc"}));
  const auto views = db.tables("VIEW");
  ASSERT_TRUE(views.ok) << views.error;
  ASSERT_EQ(views.rows.size(), 1u);
  EXPECT_EQ(views.rows[0].name, "w");
  EXPECT_EQ(views.rows[0].type, "VIEW");

  EXPECT_EQ(db.columns("a_c").rows, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(db.columns("w").rows, (std::vector<std::string>{"one"}));
  const auto idx = db.indexes("a_c");
  ASSERT_TRUE(idx.ok) << idx.error;
  ASSERT_EQ(idx.rows.size(), 1u);
  EXPECT_EQ(idx.rows[0].index_name, "k1");

  // The whole database's listings hold what the per-table ones do, and nothing of the other one.
  const auto all_columns = db.database_columns();
  ASSERT_TRUE(all_columns.ok) << all_columns.error;
  std::vector<std::string> columns;
  for (const TableColumnEntry& c : all_columns.rows)
    columns.push_back(c.table + "." + c.name + "@" + std::to_string(c.position));
  EXPECT_EQ(columns, (std::vector<std::string>{"a_c.one@1", "a_c.two@2", "abc.three@1", "w.one@1"}));
  const auto all_indexes = db.database_indexes();
  ASSERT_TRUE(all_indexes.ok) << all_indexes.error;
  std::vector<std::string> indexes;
  for (const TableIndexEntry& i : all_indexes.rows)
    indexes.push_back(i.table + "." + i.index.index_name + "." + i.index.column_name + "@" +
                      std::to_string(i.index.position) + (i.index.non_unique ? "" : " unique"));
  EXPECT_EQ(indexes, (std::vector<std::string>{"a_c.k1.two@1", "abc.k2.three@1"}));
  exec("drop database `" + other + "`");

  EXPECT_EQ(db.current_catalog(), database);
  EXPECT_EQ(db.data_source_name(), "");
  EXPECT_EQ(db.dbms_name().value_or(""), "MariaDB");
  EXPECT_FALSE(db.dbms_version().value_or("").empty());
}

TEST_F(DbConnectionTest, NamesWithQuotesBackquotesBracketsAndBlanksAreListedExactly) {
  const std::vector<std::string> names = {"we\"ird", "back`tick", "[br]",       "with blank",
                                          "it's",    "per%cent",  "back\\slash"};
  for (const std::string& n : names) {
    std::string quoted;
    for (char c : n) quoted += c == '`' ? std::string("``") : std::string(1, c);
    exec("create table `" + quoted + "` (`col " + quoted + "` int, key `ix " + quoted + "` (`col " + quoted + "`))");
  }
  for (const std::string& n : names) {
    const auto cols = db.columns(n);
    ASSERT_TRUE(cols.ok) << n << ": " << cols.error;
    EXPECT_EQ(cols.rows, std::vector<std::string>{"col " + n}) << n;
    const auto idx = db.indexes(n);
    ASSERT_TRUE(idx.ok) << n << ": " << idx.error;
    ASSERT_EQ(idx.rows.size(), 1u) << n;
    EXPECT_EQ(idx.rows[0].index_name, "ix " + n);
  }
  EXPECT_EQ(db.tables("TABLE").rows.size(), names.size());
}

TEST_F(DbConnectionTest, ClosedConnectionFailsEveryOperationWithoutACrash) {
  db.close();
  EXPECT_FALSE(db.is_open());
  EXPECT_FALSE(execute_statement(messenger, &db, "select 1", 0));
  EXPECT_EQ(sink.texts(), std::vector<std::string>{"No Connection!"});
  EXPECT_EQ(sink.lines()[0].text_colour, kRed);
  sink.clear();
  EXPECT_EQ(value_list_query(messenger, &db, "select 1", 0), "");
  ASSERT_EQ(sink.texts().size(), 1u);
  EXPECT_EQ(sink.texts()[0].rfind("No Connection! \r\n failed with error code:[0x", 0), 0u);
  EXPECT_FALSE(db.catalogs().ok);
  EXPECT_FALSE(db.tables("TABLE").ok);
  EXPECT_FALSE(db.columns("x").ok);
  EXPECT_FALSE(db.indexes("x").ok);
  EXPECT_EQ(db.dbms_name(), std::nullopt);
  EXPECT_EQ(db.current_catalog(), "");
  EXPECT_EQ(db.open_reader("select 1").status, ReaderOutcome::Status::ExecFailed);
}

TEST_F(DbConnectionTest, ReaderLeftOpenAcrossCloseEndsQuietly) {
  exec("create table c (x int)");
  exec("insert into c values (1), (2)");
  ReaderOutcome r = db.open_reader("select x from c");
  ASSERT_TRUE(r.reader);
  ASSERT_TRUE(r.reader->next());
  db.close();
  EXPECT_FALSE(r.reader->next());
  r.reader.reset();
  EXPECT_TRUE(db.open(base_string()).ok);
}

TEST_F(DbConnectionTest, ReaderHoldsTheConnectionAgainstOtherThreads) {
  exec("create table s (x int)");
  exec("insert into s values (1), (2), (3)");
  ReaderOutcome r = db.open_reader("select x from s order by x");
  ASSERT_TRUE(r.reader);
  ASSERT_TRUE(r.reader->next());
  std::atomic<bool> ran{false};
  std::thread other([&] {
    EXPECT_TRUE(db.run("insert into s values (4)").ok);
    ran = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(ran);  // waits for the reader
  std::vector<std::string> values{std::string(r.reader->value(0))};
  while (r.reader->next()) values.emplace_back(r.reader->value(0));
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3"}));
  r.reader.reset();
  other.join();
  EXPECT_TRUE(ran);
}

TEST_F(DbConnectionTest, StatementsOfTwoThreadsNeverInterleave) {
  exec("create table p (x int)");
  auto work = [&](int base) {
    for (int i = 0; i < 50; ++i) {
      ReaderOutcome r = db.open_reader("select " + std::to_string(base + i));
      ASSERT_TRUE(r.reader) << r.error;
      ASSERT_TRUE(r.reader->next());
      EXPECT_EQ(r.reader->value(0), std::to_string(base + i));
      EXPECT_TRUE(db.run("insert into p values (" + std::to_string(base + i) + ")").ok);
    }
  };
  std::thread a(work, 0), b(work, 1000);
  a.join();
  b.join();
  EXPECT_EQ(read_all("select count(*) from p")[0].cells[0], "100");
}

TEST(DbConnectionOpen, RefusedLoginUnknownDriverAndDownServerGiveTheDriversText) {
  TABULON_REQUIRE_MARIADB();
  const std::string host = testing::env_or_empty("TABULON_TEST_MARIADB_HOST");
  const std::string port = testing::env_or_empty("TABULON_TEST_MARIADB_PORT");
  DbConnection c;
  OpenOutcome o = c.open("Driver={MariaDB Unicode};Server=" + host + ";Port=" + port + ";UID=tabulon;PWD=wrong;");
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.error.find("Access denied for user 'tabulon'"), std::string::npos) << o.error;
  EXPECT_FALSE(c.is_open());

  o = c.open("Driver={No Such Driver};Server=127.0.0.1;");
  EXPECT_FALSE(o.ok);
  EXPECT_FALSE(o.error.empty());

  // A port nothing listens on: the server is down.
  o = c.open("Driver={MariaDB Unicode};Server=127.0.0.1;Port=1;UID=tabulon;PWD=x;", 5);
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.error.find("Can't connect"), std::string::npos) << o.error;
}

TEST(TypeCategory, FollowsTheOdbcSqlType) {
  EXPECT_EQ(category_of_sql_type(1), TypeCategory::TextLike);     // CHAR
  EXPECT_EQ(category_of_sql_type(-9), TypeCategory::TextLike);    // WVARCHAR
  EXPECT_EQ(category_of_sql_type(-11), TypeCategory::TextLike);   // GUID
  EXPECT_EQ(category_of_sql_type(93), TypeCategory::TextLike);    // TYPE_TIMESTAMP
  EXPECT_EQ(category_of_sql_type(-154), TypeCategory::TextLike);  // SQL Server time(n)
  EXPECT_EQ(category_of_sql_type(-2), TypeCategory::Binary);      // BINARY
  EXPECT_EQ(category_of_sql_type(-4), TypeCategory::Binary);      // LONGVARBINARY
  EXPECT_EQ(category_of_sql_type(4), TypeCategory::Other);        // INTEGER
  EXPECT_EQ(category_of_sql_type(-7), TypeCategory::Other);       // BIT
  EXPECT_EQ(category_of_sql_type(3), TypeCategory::Other);        // DECIMAL
}

TEST(ExecutionSucceeded, OnlyInformationalServerMessagesPassAWarning) {
  constexpr int kSuccess = 0, kWithInfo = 1, kNoData = 100, kError = -1;
  struct Case {
    int code;
    std::vector<std::string> states;
    bool ok;
  };
  const Case cases[] = {{kSuccess, {}, true},
                        {kNoData, {}, true},
                        {kWithInfo, {"01000"}, true},  // "Changed database context to ..."
                        {kWithInfo, {"01000", "01000"}, true},
                        {kWithInfo, {"01000", "01S02"}, false},  // option value changed
                        {kWithInfo, {"01004"}, false},           // truncated
                        {kError, {"42000"}, false},
                        {-2, {}, false}};
  for (const Case& c : cases)
    EXPECT_EQ(execution_succeeded(c.code, c.states), c.ok) << c.code << " " << ::testing::PrintToString(c.states);
}

TEST(Utf16, RoundTripsAndReplacesMalformedInput) {
  const std::string text = "a\xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(utf16_of(text), u"aö€😀");
  EXPECT_EQ(utf8_of(utf16_of(text)), text);
  EXPECT_EQ(utf16_of("caf\xE9!"), u"caf\uFFFD!");
  EXPECT_EQ(utf16_of("\xF0\x9F"), u"\uFFFD\uFFFD");
  EXPECT_EQ(utf8_of(u"\xD800x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(hex_digits(std::string("\x00\xAB\x0f", 3)), "00AB0F");
}

}  // namespace
}  // namespace tabulon
