#pragma once
// The one interface through which everything above the data layer talks to a database side.
// Implementations: the ODBC connection, the script target, and the test stand-ins.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon {

struct WaitRules;

/// How the data transfer treats a column's values.
enum class TypeCategory { TextLike, Binary, Other };

struct ColumnInfo {
  std::string name;
  TypeCategory category = TypeCategory::Other;
  int sql_type = 0;            ///< the driver's SQL type code (ODBC numbering)
  std::string type_name = {};  ///< the driver's name of the source type ("bit", "datetime"), empty when unknown
};

/// Rows of one statement's result, read one at a time. Holds its connection's lock while alive.
class RowReader {
 public:
  virtual ~RowReader() = default;
  virtual int column_count() const = 0;
  /// Column i, counted from 0.
  virtual const ColumnInfo& column(int i) const = 0;
  /// Fetches the next row; false at the end, or on a read failure (then error() is set).
  virtual bool next() = 0;
  virtual bool is_null(int i) const = 0;
  /// The text form of column i of the current row: numbers as digits, dates as the server
  /// writes them, binary values as upper-case hexadecimal digits. Valid until the next fetch.
  virtual std::string_view value(int i) const = 0;
  /// Empty unless reading failed.
  virtual const std::string& error() const = 0;
};

/// The outcome of running a statement.
struct ExecOutcome {
  bool ok = false;
  bool has_rowset = false;  ///< the statement produced a result set
  std::string error;        ///< the provider's text when !ok ("Unknown Error!" when it gave none)
  /// The session is gone (its link broke or the server ended it): nothing more runs on it.
  bool session_lost = false;
};

/// The outcome of opening a reader: rows, no result set, or a failure with its text.
struct ReaderOutcome {
  enum class Status { Rows, NoRowset, ExecFailed, ColumnsFailed };
  Status status = Status::ExecFailed;
  std::unique_ptr<RowReader> reader;  ///< set when status is Rows
  std::string error;
  bool session_lost = false;  ///< as ExecOutcome's
};

struct TableEntry {
  std::string catalog, schema, name, type;
  /// A view of the user's, not one of the server's catalog views (sys, INFORMATION_SCHEMA).
  bool user_view() const { return type == "VIEW" && schema != "sys" && schema != "INFORMATION_SCHEMA"; }
};

struct IndexEntry {
  std::string index_name;
  std::string column_name;
  bool non_unique = true;
  int position = 0;  ///< column position inside the index, from 1
};

/// A catalog listing; on failure ok is false and error holds the provider's text.
template <class T>
struct Listing {
  bool ok = false;
  std::vector<T> rows;
  std::string error;
};

/// One side's open (or closed) connection. Every operation runs under the connection's own
/// recursive lock, so the window thread and the scheduler thread never interleave statements;
/// callers that need several statements to stay together hold lock() around them.
class Connection {
 public:
  virtual ~Connection() = default;

  virtual bool is_open() const = 0;

  /// Runs a statement (several separated by ";" when the server allows); rows are discarded.
  virtual ExecOutcome run(std::string_view statement) = 0;
  /// Runs a statement and opens a reader over its rows.
  virtual ReaderOutcome open_reader(std::string_view statement) = 0;

  /// Database names.
  virtual Listing<std::string> catalogs() = 0;
  /// Tables ("TABLE") or views ("VIEW") of the current database.
  virtual Listing<TableEntry> tables(std::string_view type) = 0;
  /// Column names of a table or view of the current database, in column order.
  virtual Listing<std::string> columns(std::string_view table) = 0;
  /// Index columns of a table of the current database, in the driver's order.
  virtual Listing<IndexEntry> indexes(std::string_view table) = 0;
  /// The first column of the rows of a catalog query (routines, triggers), NULLs left out.
  virtual Listing<std::string> catalog_names(std::string_view query) {
    Listing<std::string> out{true, {}, {}};
    ReaderOutcome r = open_reader(query);
    if (!r.reader) return {false, {}, r.error};
    while (r.reader->next())
      if (r.reader->column_count() > 0 && !r.reader->is_null(0)) out.rows.emplace_back(r.reader->value(0));
    if (!r.reader->error().empty()) return {false, {}, r.reader->error()};
    return out;
  }

  virtual std::optional<std::string> dbms_name() = 0;
  virtual std::optional<std::string> dbms_version() = 0;
  virtual std::string data_source_name() = 0;
  virtual std::string current_catalog() = 0;
  /// The server as its driver names it (a host, "host via TCP/IP"); empty when unknown.
  virtual std::string server_name() { return {}; }

  /// Something that opens another connection like this one, in its current database, on
  /// whichever thread calls it (null when it cannot); asked on a thread that may use this one.
  /// Empty when the connection offers none.
  virtual std::function<std::unique_ptr<Connection>()> sibling_opener() { return {}; }

  /// The time limit and stop of its statements' waits on the server, handed on to the siblings
  /// opened after this (null: no limit). A connection that never waits on a server ignores it.
  virtual void set_wait_rules(std::shared_ptr<const WaitRules> rules) { (void)rules; }

  /// Holds the connection for a sequence of statements.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mutex_); }
  /// The same hold if no other thread has the connection now; otherwise the lock is not owned.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> try_lock() { return std::unique_lock(mutex_, std::try_to_lock); }

 protected:
  std::recursive_mutex mutex_;
};

}  // namespace tabulon
