/*
 * Opens an ODBC session, runs statements on it and answers questions about it, with the Handles
 * object as the one place its state is kept. open() fills that object with the connection string,
 * what the driver can cancel and which socket the session uses; the interrupt installed by the
 * constructor reads the last two to end a wait on a silent server. Calls take the recursive lock,
 * and open_reader() passes its hold on to the reader it returns. Wait rules belong before open(),
 * since the driver is told its limit only while connecting.
 */
#include "data/odbc_connection.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "data/odbc_handles.h"

namespace tabulon {

using namespace odbc;

namespace {

// The driver counts length in bytes. The first buffer holds 512 units, 1024 bytes; a reported
// length of 1024 or more left no room for the terminator, so the buffer grows to length / 2 + 1
// units and the question is repeated. Nullopt means the driver refused, while an empty text is a
// valid answer.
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
  // A negative length counts as 0, and the cap at one unit below the buffer's size keeps the read
  // inside it when the driver reports more than it wrote.
  append_utf8_from_utf16(
      out, reinterpret_cast<const char16_t*>(buffer.data()),
      std::min(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)) / sizeof(SQLWCHAR), buffer.size() - 1));
  return out;
}

// ---- the connection's socket ----

int local_port_of(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  // Other families, such as a local socket file, have no port; 0 matches nothing because callers
  // search for positive ports only.
  return 0;
}

// Calls found(fd, peer bytes) for every TCP socket of the process whose local port is port.
template <class Found>
void sockets_on_port(int port, Found found) {
  // An unreadable directory sets ec and ends the loop without an exception, so found is simply not
  // called.
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int fd = std::atoi(name.c_str());
    sockaddr_storage local{}, peer{};
    socklen_t local_length = sizeof local, peer_length = sizeof peer;
    int type = 0;
    socklen_t type_length = sizeof type;
    // Descriptors that are no sockets, or were closed since the listing, fail getsockname and drop
    // out here.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 || local_port_of(local) != port)
      continue;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_length) != 0 || type != SOCK_STREAM) continue;
    // A listening socket can share the port but has no peer, so it is passed over.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) continue;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&peer);
    found(fd, std::vector<unsigned char>(bytes, bytes + peer_length));
  }
}

}  // namespace

// ---- DbConnection ----

namespace {

// MariaDB Connector/ODBC bounds the server's greeting by CONN_TIMEOUT of the string alone, not
// by SQL_ATTR_LOGIN_TIMEOUT: a server that accepts and never greets would keep the login. The
// key goes into strings that name a MySQL-family driver and do not set it themselves.
std::string with_handshake_timeout(std::string_view connection_string, int login_timeout_seconds) {
  // With a limit of 15, "Driver=MariaDB;Server=db" becomes
  // "Driver=MariaDB;Server=db;CONN_TIMEOUT=15;". A string that names only a data source has no
  // "driver=" and comes back unchanged.
  std::string out(connection_string);
  if (login_timeout_seconds <= 0) return out;
  std::string lower(connection_string);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::size_t driver = lower.find("driver=");
  if (driver == std::string::npos || lower.find("conn_timeout") != std::string::npos) return out;
  // Only the driver's own value is searched, so a server called "mysql-host" does not bring the
  // key in. Without a closing ";" the count is huge and substr stops at the end of the string.
  const std::string_view name = std::string_view(lower).substr(driver, lower.find(';', driver) - driver);
  if (name.find("mariadb") == std::string_view::npos && name.find("mysql") == std::string_view::npos) return out;
  if (!out.empty() && out.back() != ';') out += ';';
  return out + "CONN_TIMEOUT=" + std::to_string(login_timeout_seconds) + ";";
}

// The local port of the connection's socket, as the server saw it from where it stands.
int client_port(DbConnection::Handles& h) {
  const std::string dbms = info_text(h.dbc, SQL_DBMS_NAME).value_or("");
  const char* query = nullptr;
  // The MySQL query takes what follows the last colon: "localhost:51234" gives 51234. Over a local
  // socket file the host has no colon, the whole word comes back, and atoi turns it into 0,
  // meaning no port.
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
  // This query does not go through watched(), so the driver's own limit of 15 seconds is the bound
  // asked for here.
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
  // With several matches the right socket cannot be told, and with none there is nothing to shut
  // down. Nothing is recorded then, and the connection works on without the hard way of ending a
  // wait.
  if (found != 1) return;
  h.socket_port = port;
  h.socket_peer = std::move(peer);
}

}  // namespace

// The watch gets default rules at once, so it has some before set_wait_rules() is called. The
// callback can keep a plain pointer to the Handles because the watch that stores it is part of
// that same object.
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
    // The socket is looked up again by port and peer instead of by a remembered descriptor number,
    // which the system may have given to another file after the driver closed its own.
    sockets_on_port(h->socket_port, [&](int fd, const std::vector<unsigned char>& peer) {
      if (peer == h->socket_peer) ::shutdown(fd, SHUT_RDWR);
    });
  });
}

// On an open connection the new rules reach the watch but not the driver's connection timeout,
// which open() sets.
void DbConnection::set_wait_rules(std::shared_ptr<const WaitRules> rules) {
  auto guard = lock();
  handles_->watch.set_rules(std::move(rules));
}

// Waits until no other thread holds the connection. A reader from open_reader() keeps a lock on
// this object's mutex, so it must be destroyed first.
DbConnection::~DbConnection() {
  auto guard = lock();
  handles_.reset();
}

// The previous session is released before anything is tried, so a failed open leaves the
// connection closed, not on its old session.
OpenOutcome DbConnection::open(std::string_view connection_string, int login_timeout_seconds) {
  auto guard = lock();
  handles_->release();
  Handles& h = *handles_;
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env))) {
    h.env = SQL_NULL_HENV;
    return {false, "The ODBC driver manager could not be initialised"};
  }
  // ODBC demands the version before a connection handle can be allocated from the environment.
  SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc))) {
    h.dbc = SQL_NULL_HDBC;
    std::string error = error_text(SQL_HANDLE_ENV, h.env);
    h.release();
    return {false, error};
  }
  // The login limit has to be set before connecting; 0 or less leaves the driver's default.
  if (login_timeout_seconds > 0)
    SQLSetConnectAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(login_timeout_seconds)), 0);
  std::u16string text = utf16_of(with_handshake_timeout(connection_string, login_timeout_seconds));
  // The completed output string echoes the password: it is not asked for.
  const SQLRETURN rc = SQLDriverConnectW(h.dbc, nullptr, wide(text), static_cast<SQLSMALLINT>(text.size()), nullptr, 0,
                                         nullptr, SQL_DRIVER_NOPROMPT);
  if (!succeeded(rc)) {
    // The text is read before release(), as it belongs to the handle that release() gives up.
    std::string error = error_text(SQL_HANDLE_DBC, h.dbc);
    h.release();
    return {false, error};
  }
  h.connected = true;
  // The string is kept as the caller gave it, without the added CONN_TIMEOUT, since a sibling
  // passes it through open() again with its own limit. It may contain the password.
  h.connection_string = std::string(connection_string);
  h.server = info_text(h.dbc, SQL_SERVER_NAME).value_or("");
  // Decides whether the soft interrupt calls SQLCancel; a name such as "libtdsodbc.so" matches.
  h.driver_cancels = info_text(h.dbc, SQL_DRIVER_NAME).value_or("").find("tdsodbc") != std::string::npos;
  if (const WaitRules* rules = h.watch.rules().get(); rules && rules->limit_seconds > 0)
    SQLSetConnectAttr(h.dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rules->limit_seconds)), 0);
  // Comes last because it queries the server over the finished session. Its failure does not fail
  // the open.
  find_socket(h);
  return {true, {}};
}

// A sibling logs in where its connection just did; a server that no longer answers must not keep
// a reading thread waiting for the system's connect timeout.
constexpr int kSiblingLoginSeconds = 15;

std::function<std::unique_ptr<Connection>()> DbConnection::sibling_opener() {
  auto guard = lock();
  if (!is_open()) return {};
  // The opener copies the string, database and rules and keeps no pointer to this connection, so
  // it still works while this one is busy or after it has closed. Rules set later do not reach it.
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

// Takes no lock itself. The methods here call it with the lock held, so its answer stays true for
// the rest of their work; for other callers it is only a snapshot.
bool DbConnection::is_open() const { return handles_ && handles_->connected; }

ExecOutcome DbConnection::run(std::string_view statement) {
  auto guard = lock();
  if (!is_open()) return {false, false, kNotConnected};
  StmtHandle stmt;
  Executed e = execute(*handles_, stmt, statement);
  if (!e.ok) return {false, false, e.error, e.lost};
  // has_rowset comes from what execute() reported, and the later results do not change it. When a
  // later part fails, the parts before it have already run and nothing here rolls them back.
  ExecOutcome out{true, e.columns > 0, {}};
  // Later results of a batch: an error in any of them fails the whole statement text.
  const std::string words = first_words(statement);
  const std::string what = wait_subject(*handles_, words);
  for (;;) {
    std::string failure;
    const SQLRETURN rc = watched(*handles_, stmt.h, what, words, failure, [&] { return SQLMoreResults(stmt.h); });
    // A text from the watch is checked before rc, because it means the wait itself was ended and
    // the return code no longer tells why.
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
  // The statement did run, so this gets its own status and a caller can tell it from one that
  // failed to execute.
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
  // Moving the guard keeps other threads off the connection until the reader is destroyed; the
  // same thread can still enter, the lock being recursive.
  out.reader = make_row_reader(std::move(guard), *handles_, stmt.h, std::move(*columns), std::move(sizes),
                               raw_utf8_text, first_words(statement));
  // The reader works on this statement handle from here on, so the local owner must let go or it
  // would free the handle on return.
  stmt.forget();
  return out;
}

bool DbConnection::results_in_utf8() {
  auto guard = lock();
  if (!is_open()) return false;
  Handles& h = *handles_;
  if (h.raw_utf8_text) return *h.raw_utf8_text;
  // "No" is stored first, so a refused or failed query below also counts as the answer and is not
  // repeated on the next call.
  h.raw_utf8_text = false;
  const std::string dbms = info_text(h.dbc, SQL_DBMS_NAME).value_or("");
  if (dbms.find("MySQL") == std::string::npos && dbms.find("MariaDB") == std::string::npos) return false;
  StmtHandle stmt;
  if (!execute(h, stmt, "select @@character_set_results").ok || !succeeded(SQLFetch(stmt.h))) return false;
  char charset[64] = {};
  SQLLEN indicator = 0;
  if (!succeeded(SQLGetData(stmt.h, 1, SQL_C_CHAR, charset, sizeof charset, &indicator)) || indicator <= 0)
    return false;
  // The indicator gives the full length even when the text was cut, so it is capped at the 63
  // characters the array can hold.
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
  // Drivers that do not support the attribute are asked for the database name as general
  // information instead.
  if (!succeeded(rc)) return info_text(handles_->dbc, SQL_DATABASE_NAME).value_or("");
  std::string out;
  append_utf8_from_utf16(
      out, reinterpret_cast<const char16_t*>(buffer.data()),
      std::min(static_cast<std::size_t>(std::max<SQLINTEGER>(length, 0)) / sizeof(SQLWCHAR), buffer.size() - 1));
  if (out == "null") {
    // The MariaDB driver's word for "no database"; a database may really be called that.
    ReaderOutcome r = open_reader("select database()");
    // Only a real NULL means no database. If the query fails or returns a name, the text "null" is
    // returned as it stands.
    if (r.reader && r.reader->next() && r.reader->is_null(0)) return {};
  }
  return out;
}

std::string DbConnection::search_pattern_escape() {
  auto guard = lock();
  if (!is_open()) return "\\";
  // A refusal falls back to the backslash, but an empty answer is passed on and makes pattern_of()
  // leave names unescaped.
  return info_text(handles_->dbc, SQL_SEARCH_PATTERN_ESCAPE).value_or("\\");
}

// The session ends with the local object on return; only the outcome and its error text remain.
OpenOutcome probe_connection(std::string_view connection_string, int login_timeout_seconds) {
  DbConnection probe;
  return probe.open(connection_string, login_timeout_seconds);
}

}  // namespace tabulon
