#pragma once
// The driver check's status lists: for each side, which ODBC pieces are installed and usable,
// read from the driver manager and its driver list.

#include <string>
#include <string_view>
#include <vector>

#include "data/connecting.h"

namespace tabulon {

/// One row of a status list.
struct StatusRow {
  std::string name;
  std::string installation;  ///< "Installed", "Not Installed", "Not installed" or "N/A"
  std::string usability;     ///< "Usable" or "Unusable"
};

/// The rows as stored: each field followed by "|".
std::string status_list_text(const std::vector<StatusRow>& rows);

/// The driver manager, which stands where the ODBC bridge provider stood.
struct DriverManagerState {
  bool installed = false;  ///< the driver manager's library is loaded
  bool usable = false;     ///< and its file exists
};

/// The state of the driver manager this program runs on.
DriverManagerState driver_manager_state();

/// The source rows: the bridge, each "MySQL ODBC" driver (or the "Not installed" row), and
/// "TCP/IP:Port", which is usable only when the bridge and a MySQL driver are.
std::vector<StatusRow> source_status_rows(const std::vector<OdbcDriver>& drivers, DriverManagerState bridge);

/// The target rows: the SQL Server provider (its ODBC driver's entry), the bridge with the SQL
/// Server driver's library, and "TCP/IP:Port", usable when the bridge row is.
std::vector<StatusRow> target_status_rows(const std::vector<OdbcDriver>& drivers, DriverManagerState bridge,
                                          std::string_view sql_server_driver);

}  // namespace tabulon
