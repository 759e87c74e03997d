#pragma once
// A side's connection over ODBC (unixODBC): the MariaDB driver on the source side, FreeTDS (or
// another SQL Server driver) on the target side. Nothing above src/data calls the ODBC API.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/connection.h"
#include "data/text_encoding.h"

namespace tabulon {

/// The outcome of opening a connection; error holds the driver's text on failure.
struct OpenOutcome {
  bool ok = false;
  std::string error;
};

/// One column of a table, from a listing of the whole database.
struct TableColumnEntry {
  std::string table;
  std::string name;
  int position = 0;  ///< from 1
};

/// One index column of a table, from a listing of the whole database.
struct TableIndexEntry {
  std::string table;
  IndexEntry index;
};

/// Implements Connection over one ODBC connection handle. Thread contract: any thread may call
/// any member; each call (and each RowReader while it lives) holds the connection's lock, so a
/// reader must be destroyed on the thread that opened it.
class DbConnection : public Connection {
 public:
  DbConnection();
  ~DbConnection() override;
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  /// Closes any earlier connection and connects with an ODBC connection string, never prompting;
  /// a login timeout above 0 bounds the login (seconds).
  OpenOutcome open(std::string_view connection_string, int login_timeout_seconds = 0);
  /// Releases the connection; statements fail as "not connected" until the next open.
  void close();

  bool is_open() const override;
  ExecOutcome run(std::string_view statement) override;
  ReaderOutcome open_reader(std::string_view statement) override;
  Listing<std::string> catalogs() override;
  Listing<TableEntry> tables(std::string_view type) override;
  Listing<std::string> columns(std::string_view table) override;
  Listing<IndexEntry> indexes(std::string_view table) override;
  std::optional<std::string> dbms_name() override;
  std::optional<std::string> dbms_version() override;
  std::string data_source_name() override;
  std::string server_name() override;
  std::string current_catalog() override;

  /// The driver's escape character for search patterns (empty when it has none).
  std::string search_pattern_escape();
  /// True when the server is MySQL or MariaDB and sends its results in UTF-8: readers then take
  /// text values as the bytes sent and fetch fixed-size columns in blocks. Asked once per open.
  bool results_in_utf8();

  /// Every column of every table and view of the current database in one catalog call,
  /// ordered by table and position: a tree reload without a call per table.
  Listing<TableColumnEntry> database_columns();
  /// Every index column of every table of the current database in one statement (MySQL and
  /// MariaDB only; elsewhere ok is false and indexes() per table serves), ordered by table and
  /// inside a table as indexes() gives them: unique indexes first, then by name, then position.
  Listing<TableIndexEntry> database_indexes();

  /// Opens another connection with this one's connection string; the string, which holds the
  /// password, stays inside the opener.
  std::function<std::unique_ptr<Connection>()> sibling_opener() override;
  void set_wait_rules(std::shared_ptr<const WaitRules> rules) override;

  /// True when the server is a Microsoft SQL Server (or speaks as one).
  bool is_sql_server();

  struct Handles;  ///< the ODBC handles; defined where ODBC is included

 private:
  std::string listing_catalog();
  Listing<TableEntry> sql_server_tables(std::string_view type);

  std::unique_ptr<Handles> handles_;
};

/// Opens a connection with the string and releases it at once: the probe of a connection try.
OpenOutcome probe_connection(std::string_view connection_string, int login_timeout_seconds = 0);

/// The success rule of an execution (ODBC return code, SQLSTATEs of its records): SQL_SUCCESS,
/// SQL_NO_DATA (ran, touched no row), or success with information that is only SQLSTATE 01000
/// server messages ("Changed database context to ..."); any other warning is a failure.
bool execution_succeeded(int return_code, const std::vector<std::string>& sqlstates);

/// The ODBC SQL type's category: text-like, binary or other.
TypeCategory category_of_sql_type(int sql_type);

}  // namespace tabulon
