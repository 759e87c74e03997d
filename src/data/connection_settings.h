#pragma once
// How to reach one side, as the configuration dialog hands it over.

#include <string>
#include <string_view>

#include "data/statement_watch.h"

namespace tabulon {

/// The provider names as the configuration dialog lists them.
inline constexpr std::string_view kProviderOdbc = "Microsoft OLE DB Provider for ODBC Divers";
inline constexpr std::string_view kProviderSqlServer = "Microsoft OLE DB Provider for SQL Server";
inline constexpr std::string_view kProviderTcpPort = "TCP/IP:Port";

/// One side's connection settings. The password lives in memory only; never log or show it.
struct ConnectionSettings {
  bool connect = true;              ///< the side's "Conn" check box
  std::string provider_name;        ///< as listed, e.g. "TCP/IP:Port"
  std::string provider_program_id;  ///< "MSDASQL" or "SQLOLEDB"; anything else is unknown
  std::string source_name;          ///< data source name, SQL Server name, or host[:port]
  std::string user_id;
  std::string password;
  std::string catalog_name;
  /// Bounds the login, so a peer that accepts and never answers cannot hang the connect.
  int login_timeout_seconds = 15;
  /// Bounds each wait for the server's answer once connected (0: no limit).
  int statement_timeout_seconds = kDefaultStatementTimeoutSeconds;
  /// The ODBC driver that serves SQL Server targets (the "SQL Server" driver of Windows).
  std::string sql_server_driver = "FreeTDS";
  /// The ODBC driver a source reached by host and port connects with; empty: the installed
  /// MySQL drivers are tried in turn.
  std::string mysql_driver;
};

/// The provider program id of a listed provider name ("MSDASQL", "SQLOLEDB", or the name itself).
std::string provider_program_id_of(std::string_view provider_name);

}  // namespace tabulon
