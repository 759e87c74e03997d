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
  std::string linux_name;    ///< what serves the row on this machine, shown beside it; not stored
};

/// The product of a driver this program knows, from its entry name or library: "MariaDB
/// Connector/ODBC", "MySQL Connector/ODBC", "FreeTDS", "Microsoft ODBC Driver 17 for SQL Server"
/// (or 18); empty for others.
std::string driver_product(const OdbcDriver& driver);
/// The driver's "Driver" library as its entry names it; empty when none.
std::string driver_library(const OdbcDriver& driver);
/// A driver that serves SQL Server: FreeTDS or Microsoft's ODBC Driver for SQL Server (by name
/// or library), or an entry named "SQL Server".
bool sql_server_capable_driver(const OdbcDriver& driver);
/// The SQL Server drivers of the list, in list order.
std::vector<std::string> sql_server_driver_names(const std::vector<OdbcDriver>& drivers);
/// The driver the target connects with when none is chosen: "FreeTDS" when it is installed and
/// usable, else the first usable SQL Server driver, else "FreeTDS".
std::string default_sql_server_driver(const std::vector<OdbcDriver>& drivers);
/// The MySQL-capable drivers of the list in the order a source tries them ("MySQL ODBC" names
/// first), usable or not.
std::vector<std::string> mysql_driver_names(const std::vector<OdbcDriver>& drivers);
/// The first usable of those; empty when none is.
std::string default_mysql_driver(const std::vector<OdbcDriver>& drivers);
/// True when the entry's "Driver" library exists (its "Setup" library, a configuration dialog of
/// Windows, plays no part in connecting here).
bool driver_library_usable(const OdbcDriver& driver);

/// The rows as stored: each field followed by "|".
std::string status_list_text(const std::vector<StatusRow>& rows);

/// The driver manager, which stands where the ODBC bridge provider stood.
struct DriverManagerState {
  bool installed = false;  ///< the driver manager's library is loaded
  bool usable = false;     ///< and its file exists
};

/// The state of the driver manager this program runs on.
DriverManagerState driver_manager_state();

/// The source rows: the bridge, each MySQL-capable driver (or the "Not installed" row), and
/// "TCP/IP:Port", which is usable only when the bridge and a MySQL driver are.
std::vector<StatusRow> source_status_rows(const std::vector<OdbcDriver>& drivers, DriverManagerState bridge);

/// The target rows: the SQL Server provider (the entry of the chosen SQL Server driver), the
/// bridge with that driver's library, and "TCP/IP:Port", usable when the bridge row is.
std::vector<StatusRow> target_status_rows(const std::vector<OdbcDriver>& drivers, DriverManagerState bridge,
                                          std::string_view sql_server_driver);

/// True when both sides can be reached: the source's and the target's "TCP/IP:Port" rows, which
/// need the driver manager and a usable driver of their side, are usable. The check opens by
/// itself at start only when this is false.
bool every_side_usable(const std::vector<OdbcDriver>& drivers, DriverManagerState bridge,
                       std::string_view sql_server_driver);

}  // namespace tabulon
