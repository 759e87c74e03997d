#include "data/odbc_connection.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <vector>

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

}  // namespace

// ---- the connection's handles ----

struct DbConnection::Handles {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;
  // Readers hold a weak reference: a reader left open across close() must not free its
  // statement handle, which the disconnect already released.
  std::shared_ptr<int> generation = std::make_shared<int>(0);

  ~Handles() { release(); }

  void release() {
    if (connected) SQLDisconnect(dbc);
    connected = false;
    generation = std::make_shared<int>(0);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    dbc = SQL_NULL_HDBC;
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
    env = SQL_NULL_HENV;
  }
};

namespace {

// Statements are run with the wide calls: the text goes over as UTF-16 and comes back the same
// way, whatever character set the driver's narrow calls would assume.
struct Executed {
  bool ok = false;
  SQLSMALLINT columns = 0;
  std::string error;
  bool columns_failed = false;
};

Executed execute(SQLHDBC dbc, StmtHandle& stmt, std::string_view statement) {
  Executed out;
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt.h))) {
    stmt.h = SQL_NULL_HSTMT;
    out.error = error_text(SQL_HANDLE_DBC, dbc);
    return out;
  }
  std::u16string text = utf16_of(statement);
  const SQLRETURN rc = SQLExecDirectW(stmt.h, wide(text), static_cast<SQLINTEGER>(text.size()));
  if (!plain_success(rc, SQL_HANDLE_STMT, stmt.h)) {
    out.error = error_text(SQL_HANDLE_STMT, stmt.h);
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

class OdbcRowReader : public RowReader {
 public:
  OdbcRowReader(std::unique_lock<std::recursive_mutex> lock, std::weak_ptr<int> generation, SQLHSTMT stmt,
                std::vector<ColumnInfo> columns)
      : lock_(std::move(lock)), generation_(std::move(generation)), columns_(std::move(columns)) {
    stmt_.h = stmt;
    values_.resize(columns_.size());
    nulls_.resize(columns_.size(), true);
  }
  ~OdbcRowReader() override {
    if (generation_.expired()) stmt_.forget();
  }

  int column_count() const override { return static_cast<int>(columns_.size()); }
  const ColumnInfo& column(int i) const override { return columns_.at(static_cast<std::size_t>(i)); }
  bool is_null(int i) const override { return nulls_.at(static_cast<std::size_t>(i)); }
  std::string_view value(int i) const override { return values_.at(static_cast<std::size_t>(i)); }
  const std::string& error() const override { return error_; }

  bool next() override {
    if (done_) return false;
    if (generation_.expired()) return finish(kNotConnected);
    const SQLRETURN rc = SQLFetch(stmt_.h);
    if (rc == SQL_NO_DATA) return finish({});
    if (!succeeded(rc)) return finish(error_text(SQL_HANDLE_STMT, stmt_.h));
    for (std::size_t i = 0; i < columns_.size(); ++i)
      if (!read_column(i)) return false;
    return true;
  }

 private:
  bool finish(std::string error) {
    done_ = true;
    error_ = std::move(error);
    return false;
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
      out = hex_digits(bytes_);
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
      const SQLRETURN rc = SQLGetData(stmt_.h, column, c_type, piece_.data(), kPieceBytes, &indicator);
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
  StmtHandle stmt_;
  std::vector<ColumnInfo> columns_;
  std::vector<std::string> values_;
  std::vector<bool> nulls_;
  std::string bytes_;
  std::vector<char> piece_;
  std::string error_;
  bool done_ = false;
};

std::optional<std::vector<ColumnInfo>> describe_columns(SQLHSTMT stmt, SQLSMALLINT count) {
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
CatalogRows catalog_rows(SQLHDBC dbc, std::initializer_list<int> wanted, Call call) {
  CatalogRows out;
  StmtHandle stmt;
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt.h))) {
    stmt.h = SQL_NULL_HSTMT;
    out.error = error_text(SQL_HANDLE_DBC, dbc);
    return out;
  }
  const SQLRETURN rc = call(stmt.h);
  if (!succeeded(rc)) {
    out.error = error_text(SQL_HANDLE_STMT, stmt.h);
    return out;
  }
  std::vector<SQLWCHAR> buffer(1024);
  for (;;) {
    const SQLRETURN f = SQLFetch(stmt.h);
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

DbConnection::DbConnection() : handles_(std::make_unique<Handles>()) {}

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
  std::u16string text = utf16_of(connection_string);
  // The completed output string echoes the password: it is not asked for.
  const SQLRETURN rc = SQLDriverConnectW(h.dbc, nullptr, wide(text), static_cast<SQLSMALLINT>(text.size()), nullptr, 0,
                                         nullptr, SQL_DRIVER_NOPROMPT);
  if (!succeeded(rc)) {
    std::string error = error_text(SQL_HANDLE_DBC, h.dbc);
    h.release();
    return {false, error};
  }
  h.connected = true;
  return {true, {}};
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
  Executed e = execute(handles_->dbc, stmt, statement);
  if (!e.ok) return {false, false, e.error};
  ExecOutcome out{true, e.columns > 0, {}};
  // Later results of a batch: an error in any of them fails the whole statement text.
  for (;;) {
    const SQLRETURN rc = SQLMoreResults(stmt.h);
    if (rc == SQL_NO_DATA) break;  // no further result
    if (!plain_success(rc, SQL_HANDLE_STMT, stmt.h))
      return {false, out.has_rowset, error_text(SQL_HANDLE_STMT, stmt.h)};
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
  Executed e = execute(handles_->dbc, stmt, statement);
  if (!e.ok) {
    out.status = ReaderOutcome::Status::ExecFailed;
    out.error = std::move(e.error);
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
  auto columns = describe_columns(stmt.h, e.columns);
  if (!columns) {
    out.status = ReaderOutcome::Status::ColumnsFailed;
    out.error = error_text(SQL_HANDLE_STMT, stmt.h);
    return out;
  }
  out.status = ReaderOutcome::Status::Rows;
  out.reader = std::make_unique<OdbcRowReader>(std::move(guard), handles_->generation, stmt.h, std::move(*columns));
  stmt.forget();
  return out;
}

Listing<std::string> DbConnection::catalogs() {
  auto guard = lock();
  Listing<std::string> out;
  if (!is_open()) {
    out.error = kNotConnected;
    return out;
  }
  std::u16string all = u"%", empty;
  CatalogRows r = catalog_rows(handles_->dbc, {1}, [&](SQLHSTMT s) {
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
  // With no catalog the MariaDB driver lists the tables of every database: always name it.
  const std::string catalog = current_catalog();
  std::u16string cat = utf16_of(catalog), all = u"%", kind = utf16_of(type);
  CatalogRows r = catalog_rows(handles_->dbc, {1, 2, 3, 4}, [&](SQLHSTMT s) {
    return SQLTablesW(s, catalog.empty() ? nullptr : wide(cat), catalog.empty() ? 0 : SQL_NTS, nullptr, 0, wide(all),
                      SQL_NTS, wide(kind), SQL_NTS);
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

Listing<std::string> DbConnection::columns(std::string_view table) {
  auto guard = lock();
  Listing<std::string> out;
  if (!is_open()) {
    out.error = kNotConnected;
    return out;
  }
  const std::string catalog = current_catalog();
  const std::string escaped = pattern_of(table, search_pattern_escape());
  auto list = [&](const std::string& pattern) {
    std::u16string cat = utf16_of(catalog), name = utf16_of(pattern), all = u"%";
    CatalogRows r = catalog_rows(handles_->dbc, {3, 4, 17}, [&](SQLHSTMT s) {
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
  const std::string catalog = current_catalog();
  // The table name is an ordinary argument here (the MariaDB driver finds nothing for an
  // escaped one); rows of other tables that a driver may add are dropped below.
  std::u16string cat = utf16_of(catalog), name = utf16_of(table);
  CatalogRows r = catalog_rows(handles_->dbc, {3, 4, 6, 7, 8, 9}, [&](SQLHSTMT s) {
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
