#include "data/odbc_connection.h"

#include <netinet/in.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "data/statement_watch.h"

namespace tabulon {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the wide ODBC calls take UTF-16 here");

namespace {

constexpr const char* kUnknownError = "Unknown Error!";
constexpr const char* kNotConnected = "No Connection!";
// A first read's slot; longer values are read on in further pieces of the same size.
constexpr SQLLEN kPieceBytes = 65'536;

// ---- UTF-8 <-> UTF-16 ----

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_utf8_from_utf16(std::string& out, const char16_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = p[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
}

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

SQLWCHAR* wide(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

struct Diagnostic {
  std::string state;
  std::string message;
};

std::vector<Diagnostic> diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<Diagnostic> out;
  if (handle == SQL_NULL_HANDLE) return out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLWCHAR> text(1024);
    SQLSMALLINT length = 0;
    SQLRETURN rc =
        SQLGetDiagRecW(type, handle, i, state, &native, text.data(), static_cast<SQLSMALLINT>(text.size()), &length);
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
      text.resize(static_cast<std::size_t>(length) + 1);
      rc = SQLGetDiagRecW(type, handle, i, state, &native, text.data(), static_cast<SQLSMALLINT>(text.size()), &length);
    }
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    Diagnostic d;
    append_utf8_from_utf16(d.state, reinterpret_cast<const char16_t*>(state), 5);
    append_utf8_from_utf16(
        d.message, reinterpret_cast<const char16_t*>(text.data()),
        std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), text.size() - 1));
    out.push_back(std::move(d));
  }
  return out;
}

// Plain success: SQL_SUCCESS, or a success-with-information whose records are all SQLSTATE
// 01000 (informational server messages such as "Changed database context to ...").
bool plain_success(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
  if (rc != SQL_SUCCESS_WITH_INFO) return execution_succeeded(rc, {});
  std::vector<std::string> states;
  for (Diagnostic& d : diagnostics(type, handle)) states.push_back(std::move(d.state));
  return execution_succeeded(rc, states);
}

// The first record's text; on a warning that failed the rule, the first record that is not
// merely informational.
std::string error_text(SQLSMALLINT type, SQLHANDLE handle) {
  const std::vector<Diagnostic> records = diagnostics(type, handle);
  if (records.empty()) return kUnknownError;
  for (const Diagnostic& d : records)
    if (d.state != "01000") return d.message;
  return records.front().message;
}

bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Whether a failed call left the session gone: a communication-link SQLSTATE (08S01 link
// failure, 08003 connection not open, 08007 link failed during the transaction), or the driver
// marking the connection dead. FreeTDS answers the first statement on a session the server
// killed with HY000 "Unknown error", or 01000 "Unexpected EOF from the server" when it was killed
// mid-statement, and says 08S01 only from the next one on; it marks the connection dead at once.
// A timeout (HYT00, HYT01) leaves the session usable.
bool session_gone(SQLHDBC dbc, SQLSMALLINT type, SQLHANDLE handle) {
  for (const Diagnostic& d : diagnostics(type, handle))
    if (d.state == "08S01" || d.state == "08003" || d.state == "08007") return true;
  if (dbc == SQL_NULL_HDBC) return false;
  SQLUINTEGER dead = SQL_CD_FALSE;
  return succeeded(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE;
}

}  // namespace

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

namespace {

// ---- waits on the server ----

// The statement's first words for a line: blanks run together, at most about 80 bytes.
std::string first_words(std::string_view statement) {
  std::string out;
  for (char c : statement) {
    const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out.push_back(blank ? ' ' : c);
    if (out.size() > 80) break;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() <= 80) return out;
  out.resize(80);
  // Never inside a UTF-8 character.
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
  if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  return out + " ...";
}

// "the target server NAME" (or "the server NAME" on a connection of neither side).
std::string server_phrase(const DbConnection::Handles& h) {
  const WaitRules* rules = h.watch.rules().get();
  std::string out = rules && !rules->side.empty() ? "the " + rules->side + " server" : "the server";
  if (!h.server.empty()) out += " " + h.server;
  return out;
}

std::string wait_subject(const DbConnection::Handles& h, const std::string& words) {
  return server_phrase(h) + " to answer: " + words;
}

std::string wait_failure(const DbConnection::Handles& h, WaitEnd end, const std::string& words) {
  if (end == WaitEnd::Stopped) return "The wait for " + server_phrase(h) + " was ended by the stop request: " + words;
  std::string phrase = server_phrase(h);
  phrase[0] = 'T';
  const int limit = h.watch.rules() ? h.watch.rules()->limit_seconds : 0;
  return phrase + " did not answer within " + std::to_string(limit) + " s (the statement time limit): " + words;
}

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

bool allocate_statement(DbConnection::Handles& h, StmtHandle& stmt, std::string& error) {
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &stmt.h))) {
    stmt.h = SQL_NULL_HSTMT;
    error = error_text(SQL_HANDLE_DBC, h.dbc);
    return false;
  }
  // The driver's own limit where it has one (FreeTDS); the watch bounds the wait either way.
  if (const WaitRules* rules = h.watch.rules().get(); rules && rules->limit_seconds > 0)
    SQLSetStmtAttr(stmt.h, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rules->limit_seconds)), 0);
  return true;
}

// ---- the connection's socket ----

int local_port_of(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}

// Calls found(fd, peer bytes) for every TCP socket of the process whose local port is port.
template <class Found>
void sockets_on_port(int port, Found found) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int fd = std::atoi(name.c_str());
    sockaddr_storage local{}, peer{};
    socklen_t local_length = sizeof local, peer_length = sizeof peer;
    int type = 0;
    socklen_t type_length = sizeof type;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 || local_port_of(local) != port)
      continue;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_length) != 0 || type != SOCK_STREAM) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) continue;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&peer);
    found(fd, std::vector<unsigned char>(bytes, bytes + peer_length));
  }
}

}  // namespace

namespace {

// Statements are run with the wide calls: the text goes over as UTF-16 and comes back the same
// way, whatever character set the driver's narrow calls would assume.
struct Executed {
  bool ok = false;
  SQLSMALLINT columns = 0;
  std::string error;
  bool columns_failed = false;
  bool lost = false;  // see session_gone
};

Executed execute(DbConnection::Handles& h, StmtHandle& stmt, std::string_view statement) {
  Executed out;
  if (!h.given_up.empty()) {
    out.error = h.given_up;
    return out;
  }
  if (!allocate_statement(h, stmt, out.error)) {
    out.lost = session_gone(h.dbc, SQL_HANDLE_DBC, h.dbc);
    return out;
  }
  std::u16string text = utf16_of(statement);
  const std::string words = first_words(statement);
  const std::string what = wait_subject(h, words);
  std::string failure;
  const SQLRETURN rc = watched(h, stmt.h, what, words, failure, [&] {
    return SQLExecDirectW(stmt.h, wide(text), static_cast<SQLINTEGER>(text.size()));
  });
  if (!failure.empty()) {
    out.error = std::move(failure);
    return out;
  }
  if (!plain_success(rc, SQL_HANDLE_STMT, stmt.h)) {
    out.error = error_text(SQL_HANDLE_STMT, stmt.h);
    out.lost = session_gone(h.dbc, SQL_HANDLE_STMT, stmt.h);
    return out;
  }
  out.ok = true;
  if (rc == SQL_NO_DATA) return out;
  if (!succeeded(SQLNumResultCols(stmt.h, &out.columns))) {
    out.columns_failed = true;
    out.error = error_text(SQL_HANDLE_STMT, stmt.h);
  }
  return out;
}

// Bound columns of one block of rows: fixed-size values are fetched many rows per call into
// buffers of their largest size, which avoids a driver call and a conversion per value; long
// values (wider than kBoundBytes) are left unbound and read whole, in pieces, row by row.
constexpr SQLULEN kBoundBytes = 65'536;
constexpr std::size_t kBlockBytes = 4u << 20;
constexpr SQLULEN kMaxBlockRows = 256;

struct BoundColumn {
  SQLSMALLINT c_type = SQL_C_CHAR;
  SQLLEN width = 0;  // bytes per row, terminator included for text
  bool bound = false;
  bool raw_text = false;  // text as the server's UTF-8 bytes (SQL_C_BINARY, no conversion)
  std::unique_ptr<char[]> data;
  std::vector<SQLLEN> indicators;
};

class OdbcRowReader : public RowReader {
 public:
  OdbcRowReader(std::unique_lock<std::recursive_mutex> lock, DbConnection::Handles& handles, SQLHSTMT stmt,
                std::vector<ColumnInfo> columns, std::vector<SQLULEN> sizes, bool raw_utf8_text, std::string words)
      : lock_(std::move(lock)),
        generation_(handles.generation),
        handles_(handles),
        words_(std::move(words)),
        what_(wait_subject(handles, words_)),
        columns_(std::move(columns)) {
    stmt_.h = stmt;
    values_.resize(columns_.size());
    views_.resize(columns_.size());
    nulls_.resize(columns_.size(), true);
    if (raw_utf8_text) bind_columns(sizes);
  }
  ~OdbcRowReader() override {
    if (generation_.expired()) stmt_.forget();
  }

  int column_count() const override { return static_cast<int>(columns_.size()); }
  const ColumnInfo& column(int i) const override { return columns_.at(static_cast<std::size_t>(i)); }
  bool is_null(int i) const override { return nulls_.at(static_cast<std::size_t>(i)); }
  std::string_view value(int i) const override { return views_.at(static_cast<std::size_t>(i)); }
  const std::string& error() const override { return error_; }

  bool next() override {
    if (done_) return false;
    if (generation_.expired()) return finish(kNotConnected);
    if (!bound_.empty()) return next_bound();
    std::string failure;
    const SQLRETURN rc = fetch(failure);
    if (!failure.empty()) return finish(std::move(failure));
    if (rc == SQL_NO_DATA) return finish({});
    if (!succeeded(rc)) return finish(error_text(SQL_HANDLE_STMT, stmt_.h));
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (!read_column(i)) return false;
      views_[i] = values_[i];
    }
    return true;
  }

 private:
  // Each fetch is a wait of its own: rows that keep coming never run out of time.
  SQLRETURN fetch(std::string& failure) {
    return watched(handles_, stmt_.h, what_, words_, failure, [this] { return SQLFetch(stmt_.h); });
  }

  bool finish(std::string error) {
    done_ = true;
    error_ = std::move(error);
    return false;
  }

  // Chooses the C type and buffer of each column; leaves bound_ empty (the piecewise path) when
  // binding brings nothing or the driver refuses it.
  void bind_columns(const std::vector<SQLULEN>& sizes) {
    std::vector<BoundColumn> bound(columns_.size());
    std::size_t row_bytes = 0;
    bool any_long = false;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      BoundColumn& b = bound[i];
      const ColumnInfo& c = columns_[i];
      const SQLULEN size = i < sizes.size() ? sizes[i] : 0;
      SQLULEN width = 0;
      if (c.sql_type == SQL_BIT) {
        b.c_type = SQL_C_BIT;
        width = 1;
      } else if (c.category == TypeCategory::Binary) {
        b.c_type = SQL_C_BINARY;
        width = size;
      } else if (c.category == TypeCategory::TextLike && !is_date_time(c.sql_type)) {
        // UTF-8 takes at most four bytes a character, whatever unit the driver counts in.
        b.c_type = SQL_C_BINARY;
        b.raw_text = true;
        width = size > kBoundBytes ? kBoundBytes + 1 : size * 4;
      } else {
        // Numbers, dates and times: short ASCII texts.
        b.c_type = SQL_C_CHAR;
        width = std::max<SQLULEN>(size, 64) + 4;
      }
      b.bound = size > 0 && width <= kBoundBytes;
      if (b.c_type == SQL_C_CHAR && b.bound) ++width;  // the terminator
      any_long = any_long || !b.bound;
      if (b.bound) {
        b.width = static_cast<SQLLEN>(std::max<SQLULEN>(width, 1));
        row_bytes += static_cast<std::size_t>(b.width);
      }
    }
    // Long columns are read with SQLGetData on the current row: one row per fetch then.
    const SQLULEN rows =
        any_long ? 1
                 : std::clamp<SQLULEN>(static_cast<SQLULEN>(kBlockBytes / std::max<std::size_t>(row_bytes, 1)), 1,
                                       kMaxBlockRows);
    if (!succeeded(
            SQLSetStmtAttr(stmt_.h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0)) ||
        !succeeded(SQLSetStmtAttr(stmt_.h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0)) ||
        !succeeded(SQLSetStmtAttr(stmt_.h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0))) {
      unbind();
      return;
    }
    row_status_.resize(rows);
    SQLSetStmtAttr(stmt_.h, SQL_ATTR_ROW_STATUS_PTR, row_status_.data(), 0);
    for (std::size_t i = 0; i < bound.size(); ++i) {
      BoundColumn& b = bound[i];
      if (!b.bound) continue;
      b.data = std::make_unique<char[]>(static_cast<std::size_t>(b.width) * rows);
      b.indicators.resize(rows);
      if (!succeeded(SQLBindCol(stmt_.h, static_cast<SQLUSMALLINT>(i + 1), b.c_type, b.data.get(), b.width,
                                b.indicators.data()))) {
        unbind();
        return;
      }
    }
    block_rows_ = rows;
    bound_ = std::move(bound);
  }

  void unbind() {
    SQLFreeStmt(stmt_.h, SQL_UNBIND);
    SQLSetStmtAttr(stmt_.h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
    SQLSetStmtAttr(stmt_.h, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_.h, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    bound_.clear();
  }

  static bool is_date_time(int sql_type) {
    return sql_type == SQL_TYPE_DATE || sql_type == SQL_TYPE_TIME || sql_type == SQL_TYPE_TIMESTAMP ||
           sql_type == SQL_DATE || sql_type == SQL_TIME || sql_type == SQL_TIMESTAMP;
  }

  bool next_bound() {
    if (++row_ >= fetched_) {
      fetched_ = 0;
      row_ = 0;
      mark_unwritten();
      std::string failure;
      const SQLRETURN rc = fetch(failure);
      if (!failure.empty()) return finish(std::move(failure));
      if (rc == SQL_NO_DATA) return finish({});
      // A truncated value gives success with information; it is read again whole below.
      if (!succeeded(rc)) return finish(error_text(SQL_HANDLE_STMT, stmt_.h));
      if (fetched_ == 0) return finish({});
    }
    if (row_status_[row_] == SQL_ROW_ERROR) return finish(error_text(SQL_HANDLE_STMT, stmt_.h));
    positioned_ = block_rows_ == 1;
    for (std::size_t i = 0; i < columns_.size(); ++i)
      if (!take_bound(i)) return false;
    return true;
  }

  // The MariaDB driver leaves the indicator of a bound bit column unwritten for a non-NULL value,
  // so a block would keep whatever the last one left there. Every indicator starts each fetch as
  // a length no driver writes, and bit bytes as a value no bit has.
  static constexpr SQLLEN kUnwritten = -1000;
  static constexpr char kNoBit = '\x7f';
  void mark_unwritten() {
    for (BoundColumn& b : bound_) {
      if (!b.bound) continue;
      std::fill(b.indicators.begin(), b.indicators.end(), kUnwritten);
      if (b.c_type == SQL_C_BIT) std::fill_n(b.data.get(), b.indicators.size(), kNoBit);
    }
  }

  // The row's value of column i: from its buffer, or read whole when it is long or did not fit.
  bool take_bound(std::size_t i) {
    const BoundColumn& b = bound_[i];
    if (!b.bound) return read_unbound(i);
    SQLLEN indicator = b.indicators[row_];
    if (indicator == kUnwritten) {
      // A bit the driver wrote without its indicator is one byte; anything else is asked again.
      const char* p = b.data.get() + static_cast<std::size_t>(b.width) * row_;
      if (b.c_type != SQL_C_BIT || *p == kNoBit) return read_unbound(i);
      indicator = 1;
    }
    if (indicator == SQL_NULL_DATA) {
      nulls_[i] = true;
      views_[i] = {};
      return true;
    }
    nulls_[i] = false;
    const SQLLEN room = b.c_type == SQL_C_CHAR ? b.width - 1 : b.width;
    if (indicator == SQL_NO_TOTAL || indicator > room) return read_unbound(i);
    const char* p = b.data.get() + static_cast<std::size_t>(b.width) * row_;
    const auto n = static_cast<std::size_t>(indicator);
    if (b.c_type == SQL_C_BIT) {
      views_[i] = *p ? "1" : "0";
    } else if (columns_[i].category == TypeCategory::Binary) {
      hex_into(values_[i], std::string_view(p, n));
      views_[i] = values_[i];
    } else {
      views_[i] = std::string_view(p, n);
    }
    return true;
  }

  bool read_unbound(std::size_t i) {
    if (!positioned_) {
      // SQLGetData reads the current row of the block: make it the row being delivered.
      if (!succeeded(SQLSetPos(stmt_.h, static_cast<SQLSETPOSIROW>(row_ + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE)))
        return finish(error_text(SQL_HANDLE_STMT, stmt_.h));
      positioned_ = true;
    }
    if (bound_[i].raw_text) {
      nulls_[i] = false;
      if (!read_pieces(static_cast<SQLUSMALLINT>(i + 1), SQL_C_BINARY, 0)) return false;
      if (nulls_[i]) {
        views_[i] = {};
        return true;
      }
      values_[i].assign(bytes_);
    } else if (!read_column(i)) {
      return false;
    }
    views_[i] = values_[i];
    return true;
  }

  static void hex_into(std::string& out, std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.resize(bytes.size() * 2);
    char* o = out.data();
    for (unsigned char c : bytes) {
      *o++ = kDigits[c >> 4];
      *o++ = kDigits[c & 0x0F];
    }
  }

  bool read_column(std::size_t i) {
    const auto column = static_cast<SQLUSMALLINT>(i + 1);
    std::string& out = values_[i];
    out.clear();
    nulls_[i] = false;
    if (columns_[i].sql_type == SQL_BIT) {
      // Asked for text, the MariaDB driver hands over bit(1) as one raw byte.
      unsigned char bit = 0;
      SQLLEN indicator = 0;
      const SQLRETURN rc = SQLGetData(stmt_.h, column, SQL_C_BIT, &bit, sizeof bit, &indicator);
      if (!succeeded(rc)) return finish(error_text(SQL_HANDLE_STMT, stmt_.h));
      if (indicator == SQL_NULL_DATA)
        nulls_[i] = true;
      else
        out = bit ? "1" : "0";
      return true;
    }
    const bool binary = columns_[i].category == TypeCategory::Binary;
    // Binary values as their bytes, everything else as UTF-16 text; both whole, in pieces.
    if (!read_pieces(column, binary ? SQL_C_BINARY : SQL_C_WCHAR, binary ? 0 : sizeof(SQLWCHAR))) return false;
    if (nulls_[i]) return true;
    if (binary) {
      hex_into(out, bytes_);
    } else {
      append_utf8_from_utf16(out, reinterpret_cast<const char16_t*>(bytes_.data()), bytes_.size() / 2);
    }
    return true;
  }

  // Reads one value whole into bytes_. The indicator gives the bytes still to come (or
  // SQL_NO_TOTAL); a piece may end inside a character, so pieces are joined before decoding.
  bool read_pieces(SQLUSMALLINT column, SQLSMALLINT c_type, SQLLEN terminator) {
    bytes_.clear();
    piece_.resize(static_cast<std::size_t>(kPieceBytes));
    const std::size_t i = column - 1u;
    for (;;) {
      SQLLEN indicator = 0;
      std::string failure;
      // A long value streams in: each piece may wait on the server.
      const SQLRETURN rc = watched(handles_, stmt_.h, what_, words_, failure, [&] {
        return SQLGetData(stmt_.h, column, c_type, piece_.data(), kPieceBytes, &indicator);
      });
      if (!failure.empty()) return finish(std::move(failure));
      if (rc == SQL_NO_DATA) return true;  // the previous piece was the last
      if (!succeeded(rc)) return finish(error_text(SQL_HANDLE_STMT, stmt_.h));
      if (indicator == SQL_NULL_DATA) {
        nulls_[i] = true;
        return true;
      }
      const SQLLEN room = kPieceBytes - terminator;
      const bool whole = indicator != SQL_NO_TOTAL && indicator <= room;
      SQLLEN take = whole ? indicator : room;
      if (terminator == 2) take &= ~SQLLEN{1};
      bytes_.append(piece_.data(), static_cast<std::size_t>(take));
      if (whole || rc == SQL_SUCCESS) return true;
    }
  }

  // Declared first: released last, after the statement handle.
  std::unique_lock<std::recursive_mutex> lock_;
  std::weak_ptr<int> generation_;
  DbConnection::Handles& handles_;
  std::string words_;  // the statement's first words
  std::string what_;   // the wait's description
  StmtHandle stmt_;
  std::vector<ColumnInfo> columns_;
  std::vector<std::string> values_;
  std::vector<std::string_view> views_;
  std::vector<bool> nulls_;
  std::string bytes_;
  std::vector<char> piece_;
  std::string error_;
  bool done_ = false;
  // The block of bound rows; empty bound_ reads every value with SQLGetData.
  std::vector<BoundColumn> bound_;
  std::vector<SQLUSMALLINT> row_status_;
  SQLULEN block_rows_ = 1;
  SQLULEN fetched_ = 0;
  SQLULEN row_ = 0;
  bool positioned_ = false;
};

std::optional<std::vector<ColumnInfo>> describe_columns(SQLHSTMT stmt, SQLSMALLINT count,
                                                        std::vector<SQLULEN>* sizes = nullptr) {
  std::vector<ColumnInfo> out;
  for (SQLSMALLINT c = 1; c <= count; ++c) {
    std::vector<SQLWCHAR> name(256);
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLRETURN rc =
        SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(c), name.data(), static_cast<SQLSMALLINT>(name.size()),
                        &name_length, &type, &size, &digits, &nullable);
    if (rc == SQL_SUCCESS_WITH_INFO && name_length >= static_cast<SQLSMALLINT>(name.size())) {
      name.resize(static_cast<std::size_t>(name_length) + 1);
      rc = SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(c), name.data(), static_cast<SQLSMALLINT>(name.size()),
                           &name_length, &type, &size, &digits, &nullable);
    }
    if (!succeeded(rc)) return std::nullopt;
    if (sizes) sizes->push_back(size);
    ColumnInfo info;
    append_utf8_from_utf16(
        info.name, reinterpret_cast<const char16_t*>(name.data()),
        std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(name_length, 0)), name.size() - 1));
    info.sql_type = type;
    info.category = category_of_sql_type(type);
    // The MariaDB driver reports bit(n) wider than one bit as SQL_BINARY; only the type name
    // tells it from binary(n). Not every driver knows the attribute: then the name stays empty.
    SQLWCHAR type_name[64] = {};
    SQLSMALLINT type_name_bytes = 0;
    if (succeeded(SQLColAttributeW(stmt, static_cast<SQLUSMALLINT>(c), SQL_DESC_TYPE_NAME, type_name, sizeof type_name,
                                   &type_name_bytes, nullptr)))
      append_utf8_from_utf16(
          info.type_name, reinterpret_cast<const char16_t*>(type_name),
          std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(type_name_bytes, 0)) / sizeof(SQLWCHAR),
                                std::size(type_name) - 1));
    out.push_back(std::move(info));
  }
  return out;
}

std::optional<std::string> info_text(SQLHDBC dbc, SQLUSMALLINT what) {
  std::vector<SQLWCHAR> buffer(512);
  SQLSMALLINT length = 0;
  SQLRETURN rc =
      SQLGetInfoW(dbc, what, buffer.data(), static_cast<SQLSMALLINT>(buffer.size() * sizeof(SQLWCHAR)), &length);
  if (succeeded(rc) && static_cast<std::size_t>(length) >= buffer.size() * sizeof(SQLWCHAR)) {
    buffer.resize(static_cast<std::size_t>(length) / sizeof(SQLWCHAR) + 1);
    rc = SQLGetInfoW(dbc, what, buffer.data(), static_cast<SQLSMALLINT>(buffer.size() * sizeof(SQLWCHAR)), &length);
  }
  if (!succeeded(rc)) return std::nullopt;
  std::string out;
  append_utf8_from_utf16(
      out, reinterpret_cast<const char16_t*>(buffer.data()),
      std::min(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)) / sizeof(SQLWCHAR), buffer.size() - 1));
  return out;
}

// A name as a search-pattern argument: "_" and "%" (and the escape itself) escaped.
std::string pattern_of(std::string_view name, const std::string& escape) {
  if (escape.empty()) return std::string(name);
  std::string out;
  for (char c : name) {
    if (c == '_' || c == '%' || std::string_view(&c, 1) == escape) out += escape;
    out.push_back(c);
  }
  return out;
}

bool equal_no_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Keeps the rows of exactly the named object: drivers that take a pattern (or compare without
// case) may answer for more than one. An exact match wins over one that differs only in case.
template <class Row, class NameOf>
void keep_named(std::vector<Row>& rows, std::string_view name, NameOf name_of) {
  const bool exact = std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return name_of(r) == name; });
  std::erase_if(rows, [&](const Row& r) { return exact ? name_of(r) != name : !equal_no_case(name_of(r), name); });
}

// A catalog function's rows, columns counted from 1; NULL reads as empty.
struct CatalogRows {
  bool ok = false;
  std::string error;
  std::vector<std::vector<std::string>> rows;
};

template <class Call>
CatalogRows catalog_rows(DbConnection::Handles& h, std::string_view listing, std::initializer_list<int> wanted,
                         Call call) {
  CatalogRows out;
  StmtHandle stmt;
  if (!h.given_up.empty()) {
    out.error = h.given_up;
    return out;
  }
  if (!allocate_statement(h, stmt, out.error)) return out;
  const std::string words = std::string(listing);
  const std::string what = wait_subject(h, words);
  std::string failure;
  const SQLRETURN rc = watched(h, stmt.h, what, words, failure, [&] { return call(stmt.h); });
  if (!failure.empty()) {
    out.error = std::move(failure);
    return out;
  }
  if (!succeeded(rc)) {
    out.error = error_text(SQL_HANDLE_STMT, stmt.h);
    return out;
  }
  std::vector<SQLWCHAR> buffer(1024);
  for (;;) {
    const SQLRETURN f = watched(h, stmt.h, what, words, failure, [&] { return SQLFetch(stmt.h); });
    if (!failure.empty()) {
      out.error = std::move(failure);
      return out;
    }
    if (f == SQL_NO_DATA) break;
    if (!succeeded(f)) {
      out.error = error_text(SQL_HANDLE_STMT, stmt.h);
      return out;
    }
    std::vector<std::string> row;
    for (int c : wanted) {
      SQLLEN indicator = 0;
      std::string value;
      if (succeeded(SQLGetData(stmt.h, static_cast<SQLUSMALLINT>(c), SQL_C_WCHAR, buffer.data(),
                               static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR)), &indicator)) &&
          indicator != SQL_NULL_DATA) {
        const std::size_t units = indicator == SQL_NO_TOTAL
                                      ? buffer.size() - 1
                                      : std::min(static_cast<std::size_t>(indicator) / 2, buffer.size() - 1);
        append_utf8_from_utf16(value, reinterpret_cast<const char16_t*>(buffer.data()), units);
      }
      row.push_back(std::move(value));
    }
    out.rows.push_back(std::move(row));
  }
  out.ok = true;
  return out;
}

}  // namespace

// ---- DbConnection ----

namespace {

// MariaDB Connector/ODBC bounds the server's greeting by CONN_TIMEOUT of the string alone, not
// by SQL_ATTR_LOGIN_TIMEOUT: a server that accepts and never greets would keep the login. The
// key goes into strings that name a MySQL-family driver and do not set it themselves.
std::string with_handshake_timeout(std::string_view connection_string, int login_timeout_seconds) {
  std::string out(connection_string);
  if (login_timeout_seconds <= 0) return out;
  std::string lower(connection_string);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::size_t driver = lower.find("driver=");
  if (driver == std::string::npos || lower.find("conn_timeout") != std::string::npos) return out;
  const std::string_view name = std::string_view(lower).substr(driver, lower.find(';', driver) - driver);
  if (name.find("mariadb") == std::string_view::npos && name.find("mysql") == std::string_view::npos) return out;
  if (!out.empty() && out.back() != ';') out += ';';
  return out + "CONN_TIMEOUT=" + std::to_string(login_timeout_seconds) + ";";
}

// The local port of the connection's socket, as the server saw it from where it stands.
int client_port(DbConnection::Handles& h) {
  const std::string dbms = info_text(h.dbc, SQL_DBMS_NAME).value_or("");
  const char* query = nullptr;
  if (dbms.find("SQL Server") != std::string::npos)
    query = "select client_tcp_port from sys.dm_exec_connections where session_id = @@spid";
  else if (dbms.find("MySQL") != std::string::npos || dbms.find("MariaDB") != std::string::npos)
    query = "select substring_index(host, ':', -1) from information_schema.processlist where id = connection_id()";
  if (!query) return 0;
  StmtHandle stmt;
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &stmt.h))) {
    stmt.h = SQL_NULL_HSTMT;
    return 0;
  }
  SQLSetStmtAttr(stmt.h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN{15}), 0);
  std::u16string text = utf16_of(query);
  char digits[32] = {};
  SQLLEN indicator = 0;
  if (!succeeded(SQLExecDirectW(stmt.h, wide(text), static_cast<SQLINTEGER>(text.size()))) ||
      !succeeded(SQLFetch(stmt.h)) ||
      !succeeded(SQLGetData(stmt.h, 1, SQL_C_CHAR, digits, sizeof digits, &indicator)) || indicator <= 0)
    return 0;
  return std::atoi(digits);
}

// Finds the connection's socket, which a wait that its driver cannot end is cut off at: the
// one TCP socket of the process on the port the server names (none over a local socket file).
void find_socket(DbConnection::Handles& h) {
  const int port = client_port(h);
  if (port <= 0) return;
  int found = 0;
  std::vector<unsigned char> peer;
  sockets_on_port(port, [&](int, std::vector<unsigned char> p) {
    ++found;
    peer = std::move(p);
  });
  if (found != 1) return;
  h.socket_port = port;
  h.socket_peer = std::move(peer);
}

}  // namespace

DbConnection::DbConnection() : handles_(std::make_unique<Handles>()) {
  handles_->watch.set_rules(std::make_shared<WaitRules>());
  handles_->watch.set_interrupt([h = handles_.get()](void* call, bool hard) {
    if (!hard) {
      // FreeTDS takes a cancel from another thread and sends it at once; the MariaDB driver
      // opens another connection for it, which a server that does not answer keeps waiting.
      if (h->driver_cancels) SQLCancel(static_cast<SQLHSTMT>(call));
      return;
    }
    // Shutting the socket down ends the driver's read at once; the descriptor stays the
    // driver's to close.
    if (h->socket_port == 0) return;
    sockets_on_port(h->socket_port, [&](int fd, const std::vector<unsigned char>& peer) {
      if (peer == h->socket_peer) ::shutdown(fd, SHUT_RDWR);
    });
  });
}

void DbConnection::set_wait_rules(std::shared_ptr<const WaitRules> rules) {
  auto guard = lock();
  handles_->watch.set_rules(std::move(rules));
}

DbConnection::~DbConnection() {
  auto guard = lock();
  handles_.reset();
}

OpenOutcome DbConnection::open(std::string_view connection_string, int login_timeout_seconds) {
  auto guard = lock();
  handles_->release();
  Handles& h = *handles_;
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env))) {
    h.env = SQL_NULL_HENV;
    return {false, "The ODBC driver manager could not be initialised"};
  }
  SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc))) {
    h.dbc = SQL_NULL_HDBC;
    std::string error = error_text(SQL_HANDLE_ENV, h.env);
    h.release();
    return {false, error};
  }
  if (login_timeout_seconds > 0)
    SQLSetConnectAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(login_timeout_seconds)), 0);
  std::u16string text = utf16_of(with_handshake_timeout(connection_string, login_timeout_seconds));
  // The completed output string echoes the password: it is not asked for.
  const SQLRETURN rc = SQLDriverConnectW(h.dbc, nullptr, wide(text), static_cast<SQLSMALLINT>(text.size()), nullptr, 0,
                                         nullptr, SQL_DRIVER_NOPROMPT);
  if (!succeeded(rc)) {
    std::string error = error_text(SQL_HANDLE_DBC, h.dbc);
    h.release();
    return {false, error};
  }
  h.connected = true;
  h.connection_string = std::string(connection_string);
  h.server = info_text(h.dbc, SQL_SERVER_NAME).value_or("");
  h.driver_cancels = info_text(h.dbc, SQL_DRIVER_NAME).value_or("").find("tdsodbc") != std::string::npos;
  if (const WaitRules* rules = h.watch.rules().get(); rules && rules->limit_seconds > 0)
    SQLSetConnectAttr(h.dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rules->limit_seconds)), 0);
  find_socket(h);
  return {true, {}};
}

// A sibling logs in where its connection just did; a server that no longer answers must not keep
// a reading thread waiting for the system's connect timeout.
constexpr int kSiblingLoginSeconds = 15;

std::function<std::unique_ptr<Connection>()> DbConnection::sibling_opener() {
  auto guard = lock();
  if (!is_open()) return {};
  return [text = handles_->connection_string, catalog = current_catalog(),
          rules = handles_->watch.rules()]() -> std::unique_ptr<Connection> {
    auto sibling = std::make_unique<DbConnection>();
    sibling->set_wait_rules(rules);
    if (!sibling->open(text, kSiblingLoginSeconds).ok) return nullptr;
    if (!catalog.empty()) {
      std::u16string name = utf16_of(catalog);
      // The length as SQL_NTS: MariaDB Connector/ODBC 3.1 takes a byte length here for one in
      // characters and reads past the end of the name.
      if (!succeeded(SQLSetConnectAttrW(sibling->handles_->dbc, SQL_ATTR_CURRENT_CATALOG, wide(name), SQL_NTS)) ||
          sibling->current_catalog() != catalog)
        return nullptr;
    }
    return sibling;
  };
}

void DbConnection::close() {
  auto guard = lock();
  handles_->release();
}

bool DbConnection::is_open() const { return handles_ && handles_->connected; }

ExecOutcome DbConnection::run(std::string_view statement) {
  auto guard = lock();
  if (!is_open()) return {false, false, kNotConnected};
  StmtHandle stmt;
  Executed e = execute(*handles_, stmt, statement);
  if (!e.ok) return {false, false, e.error, e.lost};
  ExecOutcome out{true, e.columns > 0, {}};
  // Later results of a batch: an error in any of them fails the whole statement text.
  const std::string words = first_words(statement);
  const std::string what = wait_subject(*handles_, words);
  for (;;) {
    std::string failure;
    const SQLRETURN rc = watched(*handles_, stmt.h, what, words, failure, [&] { return SQLMoreResults(stmt.h); });
    if (!failure.empty()) return {false, out.has_rowset, failure};
    if (rc == SQL_NO_DATA) break;  // no further result
    if (!plain_success(rc, SQL_HANDLE_STMT, stmt.h))
      return {false, out.has_rowset, error_text(SQL_HANDLE_STMT, stmt.h),
              session_gone(handles_->dbc, SQL_HANDLE_STMT, stmt.h)};
  }
  return out;
}

ReaderOutcome DbConnection::open_reader(std::string_view statement) {
  auto guard = lock();
  ReaderOutcome out;
  if (!is_open()) {
    out.status = ReaderOutcome::Status::ExecFailed;
    out.error = kNotConnected;
    return out;
  }
  StmtHandle stmt;
  Executed e = execute(*handles_, stmt, statement);
  if (!e.ok) {
    out.status = ReaderOutcome::Status::ExecFailed;
    out.error = std::move(e.error);
    out.session_lost = e.lost;
    return out;
  }
  if (e.columns_failed) {
    out.status = ReaderOutcome::Status::ColumnsFailed;
    out.error = std::move(e.error);
    return out;
  }
  if (e.columns <= 0) {
    out.status = ReaderOutcome::Status::NoRowset;
    return out;
  }
  std::vector<SQLULEN> sizes;
  auto columns = describe_columns(stmt.h, e.columns, &sizes);
  if (!columns) {
    out.status = ReaderOutcome::Status::ColumnsFailed;
    out.error = error_text(SQL_HANDLE_STMT, stmt.h);
    return out;
  }
  const bool raw_utf8_text = results_in_utf8();
  out.status = ReaderOutcome::Status::Rows;
  out.reader = std::make_unique<OdbcRowReader>(std::move(guard), *handles_, stmt.h, std::move(*columns),
                                               std::move(sizes), raw_utf8_text, first_words(statement));
  stmt.forget();
  return out;
}

bool DbConnection::results_in_utf8() {
  auto guard = lock();
  if (!is_open()) return false;
  Handles& h = *handles_;
  if (h.raw_utf8_text) return *h.raw_utf8_text;
  h.raw_utf8_text = false;
  const std::string dbms = info_text(h.dbc, SQL_DBMS_NAME).value_or("");
  if (dbms.find("MySQL") == std::string::npos && dbms.find("MariaDB") == std::string::npos) return false;
  StmtHandle stmt;
  if (!execute(h, stmt, "select @@character_set_results").ok || !succeeded(SQLFetch(stmt.h))) return false;
  char charset[64] = {};
  SQLLEN indicator = 0;
  if (!succeeded(SQLGetData(stmt.h, 1, SQL_C_CHAR, charset, sizeof charset, &indicator)) || indicator <= 0)
    return false;
  const std::string_view name(charset, std::min<std::size_t>(static_cast<std::size_t>(indicator), sizeof charset - 1));
  h.raw_utf8_text = name == "utf8mb4" || name == "utf8mb3" || name == "utf8";
  return *h.raw_utf8_text;
}

bool DbConnection::is_sql_server() {
  auto guard = lock();
  if (!is_open()) return false;
  Handles& h = *handles_;
  if (!h.sql_server)
    h.sql_server = info_text(h.dbc, SQL_DBMS_NAME).value_or("").find("SQL Server") != std::string::npos;
  return *h.sql_server;
}

std::string DbConnection::listing_catalog() {
  // A SQL Server lists the current database when no catalog is named, and a named one makes
  // FreeTDS call <db>..sp_tables and the like, which not every T-SQL server has. The MariaDB
  // driver lists every database without one.
  return is_sql_server() ? std::string() : current_catalog();
}

Listing<std::string> DbConnection::catalogs() {
  auto guard = lock();
  Listing<std::string> out;
  if (!is_open()) {
    out.error = kNotConnected;
    return out;
  }
  if (is_sql_server()) {
    // Every database of the server, as SQLTables would list them, also where the server's
    // sp_tables refuses a catalog pattern.
    ReaderOutcome r = open_reader("select name from sys.databases order by name");
    if (!r.reader) {
      out.error = r.error.empty() ? kUnknownError : r.error;
      return out;
    }
    while (r.reader->next()) out.rows.emplace_back(r.reader->value(0));
    out.ok = r.reader->error().empty();
    out.error = r.reader->error();
    return out;
  }
  std::u16string all = u"%", empty;
  CatalogRows r = catalog_rows(*handles_, "the list of databases", {1}, [&](SQLHSTMT s) {
    return SQLTablesW(s, wide(all), SQL_NTS, wide(empty), 0, wide(empty), 0, wide(empty), 0);
  });
  out.ok = r.ok;
  out.error = std::move(r.error);
  for (auto& row : r.rows) out.rows.push_back(std::move(row[0]));
  return out;
}

Listing<TableEntry> DbConnection::tables(std::string_view type) {
  auto guard = lock();
  Listing<TableEntry> out;
  if (!is_open()) {
    out.error = kNotConnected;
    return out;
  }
  if (is_sql_server()) return sql_server_tables(type);
  // With no catalog the MariaDB driver lists the tables of every database: always name it.
  const std::string catalog = current_catalog();
  std::u16string cat = utf16_of(catalog), all = u"%", kind = utf16_of(type);
  CatalogRows r =
      catalog_rows(*handles_, "the list of " + std::string(type) + " objects", {1, 2, 3, 4}, [&](SQLHSTMT s) {
        return SQLTablesW(s, catalog.empty() ? nullptr : wide(cat), catalog.empty() ? 0 : SQL_NTS, nullptr, 0,
                          wide(all), SQL_NTS, wide(kind), SQL_NTS);
      });
  out.ok = r.ok;
  out.error = std::move(r.error);
  for (auto& row : r.rows)
    out.rows.push_back({std::move(row[0]), std::move(row[1]), std::move(row[2]), std::move(row[3])});
  if (!catalog.empty()) {
    // The catalog argument may be taken as a pattern: keep the current database's rows only.
    keep_named(out.rows, catalog, [](const TableEntry& t) -> const std::string& { return t.catalog; });
  }
  return out;
}

Listing<TableEntry> DbConnection::sql_server_tables(std::string_view type) {
  // The catalog view keeps names as they were written (a T-SQL engine's SQLTables may give them
  // lower-cased) and lists what SQLTables lists for these two types.
  Listing<TableEntry> out;
  const std::string_view view_type = type == "VIEW" ? "VIEW" : type == "TABLE" ? "BASE TABLE" : "";
  if (view_type.empty()) {
    out.error = "Unknown table type " + std::string(type);
    return out;
  }
  ReaderOutcome r =
      open_reader("select TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME from INFORMATION_SCHEMA.TABLES where TABLE_TYPE = '" +
                  std::string(view_type) + "' order by TABLE_SCHEMA, TABLE_NAME");
  if (!r.reader) {
    out.error = r.error.empty() ? kUnknownError : r.error;
    return out;
  }
  while (r.reader->next())
    out.rows.push_back({std::string(r.reader->value(0)), std::string(r.reader->value(1)),
                        std::string(r.reader->value(2)), std::string(type)});
  out.ok = r.reader->error().empty();
  out.error = r.reader->error();
  return out;
}

Listing<std::string> DbConnection::columns(std::string_view table) {
  auto guard = lock();
  Listing<std::string> out;
  if (!is_open()) {
    out.error = kNotConnected;
    return out;
  }
  const std::string catalog = listing_catalog();
  const std::string escaped = pattern_of(table, search_pattern_escape());
  auto list = [&](const std::string& pattern) {
    std::u16string cat = utf16_of(catalog), name = utf16_of(pattern), all = u"%";
    CatalogRows r = catalog_rows(*handles_, "the columns of " + std::string(table), {3, 4, 17}, [&](SQLHSTMT s) {
      return SQLColumnsW(s, catalog.empty() ? nullptr : wide(cat), catalog.empty() ? 0 : SQL_NTS, nullptr, 0,
                         wide(name), SQL_NTS, wide(all), SQL_NTS);
    });
    keep_named(r.rows, table, [](const std::vector<std::string>& row) -> const std::string& { return row[0]; });
    return r;
  };
  CatalogRows r = list(escaped);
  // A driver that takes the escape literally finds nothing; its plain name then matches itself.
  if (r.ok && r.rows.empty() && escaped != table) r = list(std::string(table));
  out.ok = r.ok;
  out.error = std::move(r.error);
  std::stable_sort(r.rows.begin(), r.rows.end(),
                   [](const auto& a, const auto& b) { return std::atol(a[2].c_str()) < std::atol(b[2].c_str()); });
  for (auto& row : r.rows) out.rows.push_back(std::move(row[1]));
  return out;
}

Listing<IndexEntry> DbConnection::indexes(std::string_view table) {
  auto guard = lock();
  Listing<IndexEntry> out;
  if (!is_open()) {
    out.error = kNotConnected;
    return out;
  }
  const std::string catalog = listing_catalog();
  // The table name is an ordinary argument here (the MariaDB driver finds nothing for an
  // escaped one); rows of other tables that a driver may add are dropped below.
  std::u16string cat = utf16_of(catalog), name = utf16_of(table);
  CatalogRows r = catalog_rows(*handles_, "the indexes of " + std::string(table), {3, 4, 6, 7, 8, 9}, [&](SQLHSTMT s) {
    return SQLStatisticsW(s, catalog.empty() ? nullptr : wide(cat), catalog.empty() ? 0 : SQL_NTS, nullptr, 0,
                          wide(name), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
  });
  out.ok = r.ok;
  out.error = std::move(r.error);
  keep_named(r.rows, table, [](const std::vector<std::string>& row) -> const std::string& { return row[0]; });
  for (auto& row : r.rows) {
    if (row[3] == std::to_string(SQL_TABLE_STAT)) continue;  // the table's statistics row, no index
    IndexEntry e;
    e.non_unique = row[1] != "0";
    e.index_name = std::move(row[2]);
    e.position = std::atoi(row[4].c_str());
    e.column_name = std::move(row[5]);
    out.rows.push_back(std::move(e));
  }
  return out;
}

Listing<TableColumnEntry> DbConnection::database_columns() {
  auto guard = lock();
  Listing<TableColumnEntry> out;
  if (!is_open()) {
    out.error = kNotConnected;
    return out;
  }
  const std::string catalog = listing_catalog();
  std::u16string cat = utf16_of(catalog), all = u"%";
  CatalogRows r = catalog_rows(*handles_, "the columns of every table", {1, 3, 4, 17}, [&](SQLHSTMT s) {
    return SQLColumnsW(s, catalog.empty() ? nullptr : wide(cat), catalog.empty() ? 0 : SQL_NTS, nullptr, 0, wide(all),
                       SQL_NTS, wide(all), SQL_NTS);
  });
  out.ok = r.ok;
  out.error = std::move(r.error);
  if (!catalog.empty())
    keep_named(r.rows, catalog, [](const std::vector<std::string>& row) -> const std::string& { return row[0]; });
  for (auto& row : r.rows) out.rows.push_back({std::move(row[1]), std::move(row[2]), std::atoi(row[3].c_str())});
  std::stable_sort(out.rows.begin(), out.rows.end(), [](const TableColumnEntry& a, const TableColumnEntry& b) {
    return a.table != b.table ? a.table < b.table : a.position < b.position;
  });
  return out;
}

Listing<TableIndexEntry> DbConnection::database_indexes() {
  auto guard = lock();
  Listing<TableIndexEntry> out;
  if (!is_open()) {
    out.error = kNotConnected;
    return out;
  }
  const std::string dbms = dbms_name().value_or("");
  if (dbms.find("MySQL") == std::string::npos && dbms.find("MariaDB") == std::string::npos) {
    out.error = "Listing the indexes of a whole database needs a MySQL or MariaDB server";
    return out;
  }
  ReaderOutcome r = open_reader(
      "select TABLE_NAME, NON_UNIQUE, INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME from information_schema.STATISTICS "
      "where TABLE_SCHEMA = database() order by TABLE_NAME, NON_UNIQUE, INDEX_NAME, SEQ_IN_INDEX");
  if (!r.reader) {
    out.error = r.error.empty() ? kUnknownError : r.error;
    return out;
  }
  while (r.reader->next()) {
    TableIndexEntry e;
    e.table = std::string(r.reader->value(0));
    e.index.non_unique = r.reader->value(1) != "0";
    e.index.index_name = std::string(r.reader->value(2));
    e.index.position = std::atoi(std::string(r.reader->value(3)).c_str());
    e.index.column_name = std::string(r.reader->value(4));
    out.rows.push_back(std::move(e));
  }
  out.ok = r.reader->error().empty();
  out.error = r.reader->error();
  // Tables in the column listing's order, whatever the server's collation makes of their names;
  // inside a table the server's order stays: the one the MariaDB driver's SQLStatistics asks
  // for (unique indexes first, then by name in the server's collation, then by position).
  std::stable_sort(out.rows.begin(), out.rows.end(),
                   [](const TableIndexEntry& a, const TableIndexEntry& b) { return a.table < b.table; });
  return out;
}

std::optional<std::string> DbConnection::dbms_name() {
  auto guard = lock();
  if (!is_open()) return std::nullopt;
  return info_text(handles_->dbc, SQL_DBMS_NAME);
}

std::optional<std::string> DbConnection::dbms_version() {
  auto guard = lock();
  if (!is_open()) return std::nullopt;
  return info_text(handles_->dbc, SQL_DBMS_VER);
}

std::string DbConnection::data_source_name() {
  auto guard = lock();
  if (!is_open()) return {};
  return info_text(handles_->dbc, SQL_DATA_SOURCE_NAME).value_or("");
}

std::string DbConnection::server_name() {
  auto guard = lock();
  if (!is_open()) return {};
  return info_text(handles_->dbc, SQL_SERVER_NAME).value_or("");
}

std::string DbConnection::current_catalog() {
  auto guard = lock();
  if (!is_open()) return {};
  std::vector<SQLWCHAR> buffer(512);
  SQLINTEGER length = 0;
  SQLRETURN rc = SQLGetConnectAttrW(handles_->dbc, SQL_ATTR_CURRENT_CATALOG, buffer.data(),
                                    static_cast<SQLINTEGER>(buffer.size() * sizeof(SQLWCHAR)), &length);
  if (!succeeded(rc)) return info_text(handles_->dbc, SQL_DATABASE_NAME).value_or("");
  std::string out;
  append_utf8_from_utf16(
      out, reinterpret_cast<const char16_t*>(buffer.data()),
      std::min(static_cast<std::size_t>(std::max<SQLINTEGER>(length, 0)) / sizeof(SQLWCHAR), buffer.size() - 1));
  if (out == "null") {
    // The MariaDB driver's word for "no database"; a database may really be called that.
    ReaderOutcome r = open_reader("select database()");
    if (r.reader && r.reader->next() && r.reader->is_null(0)) return {};
  }
  return out;
}

std::string DbConnection::search_pattern_escape() {
  auto guard = lock();
  if (!is_open()) return "\\";
  return info_text(handles_->dbc, SQL_SEARCH_PATTERN_ESCAPE).value_or("\\");
}

OpenOutcome probe_connection(std::string_view connection_string, int login_timeout_seconds) {
  DbConnection probe;
  return probe.open(connection_string, login_timeout_seconds);
}

bool execution_succeeded(int return_code, const std::vector<std::string>& sqlstates) {
  // SQL_NO_DATA: a searched update or delete that touched no row, which ran fine.
  if (return_code == SQL_SUCCESS || return_code == SQL_NO_DATA) return true;
  if (return_code != SQL_SUCCESS_WITH_INFO) return false;
  return std::all_of(sqlstates.begin(), sqlstates.end(), [](const std::string& s) { return s == "01000"; });
}

TypeCategory category_of_sql_type(int sql_type) {
  switch (sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_GUID:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:  // the ODBC 2 codes some drivers still give
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case -154:  // SQL Server time(n)
    case -155:  // SQL Server datetimeoffset
      return TypeCategory::TextLike;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return TypeCategory::Binary;
    default:
      return TypeCategory::Other;
  }
}

std::string hex_digits(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::u16string utf16_of(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    char32_t c = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else {
      std::size_t need = 0;
      char32_t min = 0;
      if ((b & 0xE0) == 0xC0)
        need = 1, c = b & 0x1F, min = 0x80;
      else if ((b & 0xF0) == 0xE0)
        need = 2, c = b & 0x0F, min = 0x800;
      else if ((b & 0xF8) == 0xF0)
        need = 3, c = b & 0x07, min = 0x10000;
      bool valid = need > 0 && i + need < n + 1;
      for (std::size_t k = 1; valid && k <= need; ++k) {
        if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
          valid = false;
        else
          c = (c << 6) | (p[i + k] & 0x3F);
      }
      if (valid && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF))
        len = need + 1;
      else
        c = 0xFFFD;
    }
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string utf8_of(std::u16string_view utf16) {
  std::string out;
  append_utf8_from_utf16(out, utf16.data(), utf16.size());
  return out;
}

}  // namespace tabulon
