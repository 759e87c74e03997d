#pragma once
// Internal to src/data: only its ODBC files include this header. The connection's ODBC handles,
// the driver's diagnostics, the watched waits on the server and one statement's execution, shared
// by the connection, its row reader and its catalog listings.

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/odbc_connection.h"
#include "data/statement_watch.h"
#include "data/text_encoding.h"

namespace tabulon {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the wide ODBC calls take UTF-16 here");

// ---- the connection's handles ----

struct DbConnection::Handles {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;
  // Readers hold a weak reference: a reader left open across close() must not free its
  // statement handle, which the disconnect already released.
  std::shared_ptr<int> generation = std::make_shared<int>(0);
  // Whether text columns may be read as the bytes the server sends: only for a MySQL-family
  // server whose results come in UTF-8. Unknown until the first reader of a connection.
  std::optional<bool> raw_utf8_text;
  // Whether the server is a SQL Server: its catalog listings take no catalog argument (see
  // listing_catalog). Unknown until first asked.
  std::optional<bool> sql_server;
  // Kept for opening sibling connections only; holds the password, so it is never shown or logged.
  std::string connection_string;

  // What the watch's lines and failures name, and how it interrupts a call.
  std::string server;                      // the driver's SQL_SERVER_NAME
  bool driver_cancels = false;             // its SQLCancel from another thread comes back at once
  int socket_port = 0;                     // the local port of the connection's socket; 0: unknown
  std::vector<unsigned char> socket_peer;  // and its peer address, as getpeername gives it
  // Set once a wait ran out of time or a stop ended it: the session is given up, and every
  // later statement fails with this text instead of waiting again.
  std::string given_up;
  // Last: gone from the watch before anything its interrupt reads.
  WaitWatch watch;

  ~Handles() { release(); }

  void release() {
    if (connected) SQLDisconnect(dbc);
    connected = false;
    server.clear();
    driver_cancels = false;
    socket_port = 0;
    socket_peer.clear();
    given_up.clear();
    raw_utf8_text.reset();
    sql_server.reset();
    connection_string.clear();
    generation = std::make_shared<int>(0);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    dbc = SQL_NULL_HDBC;
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
    env = SQL_NULL_HENV;
  }
};

namespace odbc {

inline constexpr const char* kUnknownError = "Unknown Error!";
inline constexpr const char* kNotConnected = "No Connection!";

// ---- handles ----

struct StmtHandle {
  SQLHSTMT h = SQL_NULL_HSTMT;
  StmtHandle() = default;
  StmtHandle(const StmtHandle&) = delete;
  StmtHandle& operator=(const StmtHandle&) = delete;
  ~StmtHandle() {
    if (h != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
  // The connection was closed under it: its handle went with the connection.
  void forget() { h = SQL_NULL_HSTMT; }
};

inline SQLWCHAR* wide(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

struct Diagnostic {
  std::string state;
  std::string message;
};

std::vector<Diagnostic> diagnostics(SQLSMALLINT type, SQLHANDLE handle);

// Plain success: SQL_SUCCESS, or a success-with-information whose records are all SQLSTATE
// 01000 (informational server messages such as "Changed database context to ...").
bool plain_success(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle);

// The first record's text; on a warning that failed the rule, the first record that is not
// merely informational.
std::string error_text(SQLSMALLINT type, SQLHANDLE handle);

inline bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Whether a failed call left the session gone: a communication-link SQLSTATE (08S01 link
// failure, 08003 connection not open, 08007 link failed during the transaction), or the driver
// marking the connection dead. FreeTDS answers the first statement on a session the server
// killed with HY000 "Unknown error", or 01000 "Unexpected EOF from the server" when it was killed
// mid-statement, and says 08S01 only from the next one on; it marks the connection dead at once.
// A timeout (HYT00, HYT01) leaves the session usable.
bool session_gone(SQLHDBC dbc, SQLSMALLINT type, SQLHANDLE handle);

// ---- waits on the server ----

// The statement's first words for a line: blanks run together, at most about 80 bytes.
std::string first_words(std::string_view statement);

std::string wait_subject(const DbConnection::Handles& h, const std::string& words);
std::string wait_failure(const DbConnection::Handles& h, WaitEnd end, const std::string& words);

// One call that waits on the server, under the watch. On a wait the watch ended (or the
// driver's own query timeout, SQLSTATE HYT00) failure is set, and the session is given up.
template <class Call>
SQLRETURN watched(DbConnection::Handles& h, SQLHSTMT stmt, const std::string& what, const std::string& words,
                  std::string& failure, Call call) {
  if (!h.given_up.empty()) {
    failure = h.given_up;
    return SQL_ERROR;
  }
  h.watch.begin(&what, stmt);
  const SQLRETURN rc = call();
  WaitEnd end = h.watch.end();
  if (end == WaitEnd::Answered && !succeeded(rc) && rc != SQL_NO_DATA && h.watch.rules() &&
      h.watch.rules()->limit_seconds > 0)
    for (const Diagnostic& d : diagnostics(SQL_HANDLE_STMT, stmt))
      if (d.state == "HYT00") end = WaitEnd::TimedOut;
  if (end == WaitEnd::Answered) return rc;
  failure = wait_failure(h, end, words);
  h.given_up = failure;
  return SQL_ERROR;
}

// A new statement handle under the statement time limit; error takes the driver's text.
bool allocate_statement(DbConnection::Handles& h, StmtHandle& stmt, std::string& error);

// ---- statements and their rows ----

// Statements are run with the wide calls: the text goes over as UTF-16 and comes back the same
// way, whatever character set the driver's narrow calls would assume.
struct Executed {
  bool ok = false;
  SQLSMALLINT columns = 0;
  std::string error;
  bool columns_failed = false;
  bool lost = false;  // see session_gone
};

Executed execute(DbConnection::Handles& h, StmtHandle& stmt, std::string_view statement);

// The columns of an executed statement's result; sizes, when given, receives their column sizes.
std::optional<std::vector<ColumnInfo>> describe_columns(SQLHSTMT stmt, SQLSMALLINT count,
                                                        std::vector<SQLULEN>* sizes = nullptr);

// The reader of an executed statement's rows: it holds the lock and owns the statement handle.
std::unique_ptr<RowReader> make_row_reader(std::unique_lock<std::recursive_mutex> lock, DbConnection::Handles& handles,
                                           SQLHSTMT stmt, std::vector<ColumnInfo> columns, std::vector<SQLULEN> sizes,
                                           bool raw_utf8_text, std::string words);

}  // namespace odbc

}  // namespace tabulon
