#pragma once
// Opening a side from its settings: the settings become an ODBC connection string (a data
// source name, the SQL Server driver, or the "TCP/IP:Port" strings with the MySQL driver
// search), the connect reports its progress, fills the side's tree and reads the server's name;
// and switching a side's current database.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/connection_settings.h"
#include "data/odbc_connection.h"
#include "data/side_view.h"

namespace tabulon {

class Messenger;
class UserPrompt;

enum class Side { Source = 0, Target = 1 };

/// One entry of the driver manager's driver list.
struct OdbcDriver {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  ///< e.g. {"Driver", "/usr/lib/.../libmaodbc.so"}
};

/// The installed ODBC drivers, in the driver manager's order.
std::vector<OdbcDriver> installed_odbc_drivers();

/// Usable: its "Driver" library exists and is no directory, and so does its "Setup" library when
/// it names one (%NAME% replaced from the environment; a bare file name is looked up where the
/// driver manager loads libraries from).
bool driver_usable(const OdbcDriver& driver);

/// A driver that serves MySQL servers: its name contains "MySQL ODBC" (Oracle's Connector/ODBC),
/// or it is MariaDB Connector/ODBC (a name starting "MariaDB", or the libmaodbc library).
bool mysql_capable_driver(const OdbcDriver& driver);

/// The n-th (from 1) MySQL-capable driver, when it is usable; else empty. Those whose name
/// contains "MySQL ODBC" come first, in list order, then the other MySQL-capable ones.
std::string mysql_driver_name(const std::vector<OdbcDriver>& drivers, int n);

/// "KEY=value;" with the value braced (and "}" doubled) when it holds ";", "{", "}" or edge
/// blanks, so that no value can add keywords of its own.
std::string odbc_attribute(std::string_view key, std::string_view value);

/// The server before the first ":" and the port after it; without ":", the side's default port.
std::pair<std::string, std::string> server_and_port(std::string_view source_name, Side side);

/// ";Driver={driver};Server=s;Address=s,port;Network=DBMSSOCN;" and "Database=catalog".
std::string target_provider_string(std::string_view driver, std::string_view source_name,
                                   std::string_view catalog_name);

/// ";Driver={driver};SERVER=s;PORT=p;UID=user;" and "Database=catalog"; "root" without a user.
std::string source_provider_string(std::string_view driver, std::string_view source_name, std::string_view user_id,
                                   std::string_view catalog_name);

/// What connecting calls outside itself; tests replace the driver list and the probe.
struct ConnectContext {
  Messenger& messenger;
  UserPrompt& prompt;
  std::function<std::vector<OdbcDriver>()> drivers = installed_odbc_drivers;
  std::function<OpenOutcome(std::string_view connection_string, int login_timeout_seconds)> probe = probe_connection;
  /// When set, a failed connect leaves the driver's reason here for the caller to show.
  std::string* failure = nullptr;
};

/// The settings as an ODBC connection: ok false only when a "TCP/IP:Port" source finds no usable
/// MySQL driver, or the provider program id is unknown.
struct BuiltConnection {
  bool ok = false;
  std::string provider_string;    ///< the "TCP/IP:Port" string, empty otherwise
  std::string connection_string;  ///< holds the password: never log or show it
  int login_timeout_seconds = 0;
  std::string failure;  ///< the driver's text of the last failed try, when building failed after one
};

/// Builds the connection of a side; the test flag adds the message boxes of the driver tries.
BuiltConnection build_connection(Side side, const ConnectionSettings& settings, bool test_flag,
                                 ConnectContext& context);

/// What one side keeps: its connection, its tree and pane, and its DBMS name.
struct SideSlot {
  DbConnection& connection;
  SideView& view;
  std::string& dbms_name;
};

/// Connects a side from its settings, with every report, message box and hint; true when the
/// side is connected.
bool connect_side(Side side, const ConnectionSettings& settings, SideSlot slot, ConnectContext& context);

/// Connects a side with a ready ODBC connection string in place of the settings' own (the
/// settings still give the tree its catalog, provider and copies, and the login timeout).
bool connect_side_with_string(Side side, std::string_view connection_string, const ConnectionSettings& settings,
                              SideSlot slot, ConnectContext& context);

/// Reads the connected side's DBMS name with its version (reporting what is missing), reports the
/// success line, and falls back on the version query when the name is empty.
std::string read_dbms_name(Side side, Connection& connection, Messenger& messenger);

/// The trimmed DBMS name followed by "[version]" when the name is not empty.
std::string dbms_name_with_version(std::string_view name, std::string_view version);

/// Which statement switches the database.
enum class DatabaseForm { SqlServer, MySql };

/// The name after its last "\" or "/".
std::string database_name_of(std::string_view name);

/// "use \"name\";" (SQL Server form) or "use `name`;" (MySQL form), the quote doubled in the name.
std::string use_statement(DatabaseForm form, std::string_view name);

/// Switches the side's current database: the view's catalog changes first; on success the view
/// reloads. Without a connection reports "E::No Connection!".
bool select_database(DatabaseForm form, std::string_view name, Connection* connection, SideView& view,
                     Messenger& messenger);

}  // namespace tabulon
