#include <algorithm>
#include <cstring>

#include "data/odbc_handles.h"

namespace tabulon {

namespace odbc {

namespace {

// A first read's slot; longer values are read on in further pieces of the same size.
constexpr SQLLEN kPieceBytes = 65'536;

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

}  // namespace

std::optional<std::vector<ColumnInfo>> describe_columns(SQLHSTMT stmt, SQLSMALLINT count, std::vector<SQLULEN>* sizes) {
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

std::unique_ptr<RowReader> make_row_reader(std::unique_lock<std::recursive_mutex> lock, DbConnection::Handles& handles,
                                           SQLHSTMT stmt, std::vector<ColumnInfo> columns, std::vector<SQLULEN> sizes,
                                           bool raw_utf8_text, std::string words) {
  return std::make_unique<OdbcRowReader>(std::move(lock), handles, stmt, std::move(columns), std::move(sizes),
                                         raw_utf8_text, std::move(words));
}

}  // namespace odbc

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

}  // namespace tabulon
