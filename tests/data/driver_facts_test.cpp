// Facts of MariaDB Connector/ODBC that DbConnection is built on, pinned through the raw ODBC
// calls: if a driver update changes one of them, this says which.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mariadb_server.h"

namespace tabulon {
namespace {

// Gives each test its own environment, connection and a single statement, opened in the test's
// database with plain ODBC calls. Because that one statement is shared by all steps of a test,
// every result has to be closed before the next call uses it.
class DriverFacts : public testing::MariaDbTest {
 protected:
  void SetUp() override {
    MariaDbTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before any handle is allocated.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    // ODBC wants the version set on the environment before a connection handle is allocated from
    // it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    const std::string s = base_string() + "DATABASE=" + database + ";";
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLDriverConnect(dbc, nullptr, (SQLCHAR*)s.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  }
  void TearDown() override {
    // Handles go in reverse order of creation, and a connection has to be disconnected before it
    // can be freed. The null checks cover a SetUp that stopped partway.
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (dbc) SQLDisconnect(dbc), SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    MariaDbTest::TearDown();
  }

  // Column `column` (from 1) of every row of the current result, then the cursor is closed.
  std::vector<std::string> column_values(SQLUSMALLINT column) {
    std::vector<std::string> out;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      char buf[512] = {};
      SQLLEN ind = 0;
      SQLGetData(stmt, column, SQL_C_CHAR, buf, sizeof buf, &ind);
      // For a NULL the driver reports it through the indicator and not in the buffer, so the
      // indicator decides. Values longer than 511 bytes would be cut here.
      out.emplace_back(ind == SQL_NULL_DATA ? "<null>" : buf);
    }
    SQLCloseCursor(stmt);
    return out;
  }
  // For statements whose rows are not needed. Closing the cursor reports an error when the
  // statement produced no result, and that is ignored. A failing ASSERT leaves only this helper,
  // so the calling test carries on.
  void direct(const std::string& sql) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS))) << sql;
    SQLCloseCursor(stmt);
  }
  // ODBC declares its input text as non-const, hence the cast. The pointer lives only as long as
  // the string, which for a literal argument is until the end of the full call expression.
  SQLCHAR* text(const std::string& s) { return (SQLCHAR*)s.c_str(); }

  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

// A null catalog does not mean the current database: rows from other databases come back as well.
// Code that wants one database's tables has to name it, and then only the two created here are
// listed.
TEST_F(DriverFacts, TablesWithoutACatalogListEveryDatabase) {
  exec("create table mine (x int)");
  exec("create table mysql_elsewhere_probe (x int)");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLTables(stmt, nullptr, 0, nullptr, 0, text("%"), SQL_NTS, text("TABLE"), SQL_NTS)));
  const auto catalogs = column_values(1);
  EXPECT_GT(std::count_if(catalogs.begin(), catalogs.end(), [&](const std::string& c) { return c != database; }), 0);

  const std::string cat = database;
  ASSERT_TRUE(
      SQL_SUCCEEDED(SQLTables(stmt, text(cat), SQL_NTS, nullptr, 0, text("%"), SQL_NTS, text("TABLE"), SQL_NTS)));
  const auto named = column_values(1);
  EXPECT_EQ(named, std::vector<std::string>(2, database));
}

TEST_F(DriverFacts, ColumnsTakeAPatternAndStatisticsAPlainName) {
  exec("create table a_c (one int, key k1 (one))");
  exec("create table abc (two int, key k2 (two))");
  // SQLColumns: "_" is a wildcard unless escaped with the driver's escape, a backslash.
  char escape[8] = {};
  SQLSMALLINT len = 0;
  SQLGetInfo(dbc, SQL_SEARCH_PATTERN_ESCAPE, escape, sizeof escape, &len);
  EXPECT_STREQ(escape, "\\");
  // Unescaped, the underscore in a_c stands for any one character, so abc matches too and its
  // column two appears. The driver gets a\_c in the next call and returns only the column of the
  // table meant.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLColumns(stmt, text(database), SQL_NTS, nullptr, 0, text("a_c"), SQL_NTS, nullptr, 0)));
  auto names = column_values(4);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLColumns(stmt, text(database), SQL_NTS, nullptr, 0, text("a\\_c"), SQL_NTS, nullptr, 0)));
  EXPECT_EQ(column_values(4), std::vector<std::string>{"one"});

  // SQLStatistics: the name is taken as it is; an escaped one names no table.
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLStatistics(stmt, text(database), SQL_NTS, nullptr, 0, text("a_c"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK)));
  EXPECT_EQ(column_values(6), std::vector<std::string>{"k1"});
  // The escape that SQLColumns needs does harm here, so the same table name has to be passed
  // differently to the two calls.
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLStatistics(stmt, text(database), SQL_NTS, nullptr, 0, text("a\\_c"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK)));
  EXPECT_TRUE(column_values(6).empty());
}

// A reader has to join all pieces as bytes before treating them as text, and must not loop with a
// one-byte buffer, because such a loop would never reach the end.
TEST_F(DriverFacts, GetDataInPiecesSplitsCharactersAndATinyBufferNeverAdvances) {
  direct("create table p (t text)");
  direct("insert into p values ('\xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80')");  // 2 + 3 + 4 bytes
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, text("select t from p"), SQL_NTS)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
  char buf[4] = {};
  SQLLEN ind = 0;
  // One byte: room for the terminator only; the indicator says 9 bytes and nothing moves on.
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buf, 1, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(ind, 9);
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buf, 1, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(ind, 9);
  std::string joined;
  std::vector<SQLLEN> remaining;
  SQLRETURN rc;
  // Each call brings three bytes and a terminator. The indicator tells how much was left before
  // the call, so 9, 6 and 3 are seen and the smaller of indicator and 3 is appended. SQL_NO_DATA
  // comes only on the call after the last piece.
  while ((rc = SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind)) != SQL_NO_DATA) {
    ASSERT_TRUE(SQL_SUCCEEDED(rc));
    remaining.push_back(ind);
    joined.append(buf, static_cast<std::size_t>(std::min<SQLLEN>(ind, sizeof buf - 1)));
  }
  EXPECT_EQ(remaining, (std::vector<SQLLEN>{9, 6, 3}));  // the first piece ends inside the euro sign
  EXPECT_EQ(joined, "\xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80");
  SQLCloseCursor(stmt);
}

TEST_F(DriverFacts, AskedForTextBlobsAndBitsComeRaw) {
  direct("create table r (b blob, f bit(1))");
  direct("insert into r values (x'00FF41', b'1')");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, text("select b, f from r"), SQL_NTS)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
  char buf[16] = {};
  SQLLEN ind = 0;
  SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind);
  // The length has to come from the indicator because the first byte is zero and would end a C
  // string. The value arrives as three bytes and not as the hex text 00FF41; the bit column
  // likewise gives byte 1, not the digit.
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(ind)), std::string("\x00\xFF\x41", 3));
  SQLGetData(stmt, 2, SQL_C_CHAR, buf, sizeof buf, &ind);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(ind)), "\x01");
  SQLCloseCursor(stmt);
}

// All three columns are declared not null, yet only v is reported that way. The flag from
// SQLDescribeCol therefore cannot tell whether an auto-increment or timestamp column accepts NULL.
TEST_F(DriverFacts, DescribeColCallsAutoIncrementAndTimestampColumnsNullable) {
  direct(
      "create table n (id int not null auto_increment primary key, ts timestamp not null default "
      "current_timestamp, v int not null)");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, text("select id, ts, v from n"), SQL_NTS)));
  std::vector<SQLSMALLINT> nullable;
  for (SQLUSMALLINT c = 1; c <= 3; ++c) {
    SQLCHAR name[64];
    SQLSMALLINT nl, type, digits, null_flag;
    SQLULEN size;
    SQLDescribeCol(stmt, c, name, sizeof name, &nl, &type, &size, &digits, &null_flag);
    nullable.push_back(null_flag);
  }
  EXPECT_EQ(nullable, (std::vector<SQLSMALLINT>{SQL_NULLABLE, SQL_NULLABLE, SQL_NO_NULLS}));
  SQLCloseCursor(stmt);
}

TEST_F(DriverFacts, LastUidWinsAndTheOutputStringEchoesThePassword) {
  // A second connection handle is needed because the fixture's own is already connected.
  SQLHDBC other = SQL_NULL_HDBC;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &other), SQL_SUCCESS);
  const std::string s = "Driver={MariaDB Unicode};Server=" + testing::env_or_empty("TABULON_TEST_MARIADB_HOST") +
                        ";Port=" + testing::env_or_empty("TABULON_TEST_MARIADB_PORT") +
                        ";UID=root;UID=tabulon;PWD=" + testing::env_or_empty("TABULON_TEST_MARIADB_PASSWORD") + ";";
  SQLCHAR out[1024] = {};
  SQLSMALLINT out_len = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLDriverConnect(other, nullptr, text(s), SQL_NTS, out, sizeof out, &out_len, SQL_DRIVER_NOPROMPT)));
  // The completed string holds the password in clear, so it must not reach a log or a message.
  EXPECT_NE(std::string(reinterpret_cast<char*>(out)).find(testing::env_or_empty("TABULON_TEST_MARIADB_PASSWORD")),
            std::string::npos);
  SQLHSTMT st = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, other, &st);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, text("select current_user()"), SQL_NTS)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(st)));
  char user[128] = {};
  SQLLEN ind = 0;
  SQLGetData(st, 1, SQL_C_CHAR, user, sizeof user, &ind);
  // The string names root first and tabulon second, and the server sees tabulon. A UID smuggled in
  // behind the intended one would therefore win, which is why values have to be braced.
  EXPECT_EQ(std::string(user), "tabulon@%");
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  SQLDisconnect(other);
  SQLFreeHandle(SQL_HANDLE_DBC, other);
}

}  // namespace
}  // namespace tabulon
