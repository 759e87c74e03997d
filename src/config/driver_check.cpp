/*
 * Judges which installed ODBC drivers can serve each side and presents the result as status rows.
 * driver_product and driver_library identify an entry, the list functions pick and order the
 * suitable ones, and the two status functions combine them with the state of the driver manager.
 * Both status functions put the "TCP/IP:Port" row last, and every_side_usable relies on that
 * order. Nothing is cached: each call works from the driver list it is given.
 */
#include "config/driver_check.h"

#include <dlfcn.h>
#include <sql.h>

#include <algorithm>
#include <filesystem>

#include "config/config_settings.h"

namespace tabulon {

namespace {

constexpr const char* kBridge = "Microsoft OLE DB Provider for ODBC Drivers";
constexpr const char* kSqlServerProvider = "Microsoft OLE DB Provider for SQL Server";
constexpr const char* kTcpPort = "TCP/IP:Port";

const char* usable_text(bool usable) { return usable ? "Usable" : "Unusable"; }

constexpr const char* kDriverManager = "unixODBC driver manager";

// Usability is passed apart from the manager's state because the target side also needs a working
// driver: the manager can be installed while its row says "Unusable".
StatusRow bridge_row(DriverManagerState bridge, bool usable) {
  return {kBridge, bridge.installed ? "Installed" : "Not Installed", usable_text(usable),
          bridge.installed ? kDriverManager : ""};
}

// The part must be given in lower case. Only the file name is searched, so a directory that
// happens to contain the text does not match.
bool library_contains(const OdbcDriver& d, std::string_view part) {
  return lower_ascii(std::filesystem::path(driver_library(d)).filename().string()).find(part) != std::string::npos;
}

// The prefix must be in lower case, as just the driver's name is converted.
bool name_starts(const OdbcDriver& d, std::string_view prefix) { return lower_ascii(d.name).rfind(prefix, 0) == 0; }

// "FreeTDS: libtdsodbc.so" or the product alone when the entry names no library.
std::string beside(const OdbcDriver& d) {
  std::string product = driver_product(d);
  if (product.empty()) product = d.name;
  const std::string library = std::filesystem::path(driver_library(d)).filename().string();
  return library.empty() ? product : product + ": " + library;
}

// Takes a range rather than the whole list so that the caller can leave out leading rows.
bool any_usable(std::vector<StatusRow>::const_iterator first, std::vector<StatusRow>::const_iterator last) {
  return std::any_of(first, last, [](const StatusRow& r) { return r.usability == "Usable"; });
}

}  // namespace

// The attribute key is matched in any case, and the first match wins. An entry without one gives
// an empty string, which the library tests then fail to match.
std::string driver_library(const OdbcDriver& driver) {
  for (const auto& [key, value] : driver.attributes)
    if (lower_ascii(key) == "driver") return value;
  return {};
}

std::string driver_product(const OdbcDriver& d) {
  // The entry's name first: it is what the user registered; the library tells the rest.
  const std::string name = lower_ascii(d.name);
  if (name_starts(d, "mariadb")) return "MariaDB Connector/ODBC";
  if (name.find("mysql odbc") != std::string::npos) return "MySQL Connector/ODBC";
  if (name_starts(d, "freetds")) return "FreeTDS";
  // These names must match in full, unlike the prefix tests above, so a renamed entry falls
  // through to the library tests.
  for (const char* version : {"17", "18"})
    if (name == std::string("odbc driver ") + version + " for sql server")
      return std::string("Microsoft ODBC Driver ") + version + " for SQL Server";
  if (library_contains(d, "maodbc")) return "MariaDB Connector/ODBC";
  if (library_contains(d, "myodbc")) return "MySQL Connector/ODBC";
  if (library_contains(d, "tdsodbc")) return "FreeTDS";
  // The versioned names are tried before the plain one, which would match them too and lose the
  // version. "libmsodbcsql-18.3.so.2.1" contains "msodbcsql-18" and gives "Microsoft ODBC Driver
  // 18 for SQL Server".
  for (const char* version : {"17", "18"})
    if (library_contains(d, std::string("msodbcsql-") + version))
      return std::string("Microsoft ODBC Driver ") + version + " for SQL Server";
  if (library_contains(d, "msodbcsql")) return "Microsoft ODBC Driver for SQL Server";
  return {};
}

bool sql_server_capable_driver(const OdbcDriver& d) {
  const std::string product = driver_product(d);
  // An entry named exactly "SQL Server" is accepted by its name alone, even when its product is
  // not recognised.
  return product == "FreeTDS" || product.rfind("Microsoft ODBC Driver", 0) == 0 || lower_ascii(d.name) == "sql server";
}

std::vector<std::string> sql_server_driver_names(const std::vector<OdbcDriver>& drivers) {
  std::vector<std::string> out;
  for (const OdbcDriver& d : drivers)
    if (sql_server_capable_driver(d)) out.push_back(d.name);
  return out;
}

namespace {
// The MySQL-capable entries in the order mysql_driver_name counts them.
std::vector<const OdbcDriver*> mysql_drivers_in_order(const std::vector<OdbcDriver>& drivers) {
  // Two passes over the list: entries with "mysql odbc" in the name come first, then the other
  // capable ones, each group in its installed order. With "MariaDB Unicode" listed before "MySQL
  // ODBC 8.0 Unicode Driver", and both capable, the second is returned first. The pointers refer
  // into the caller's vector, which must outlive the result.
  std::vector<const OdbcDriver*> out;
  for (const bool named : {true, false})
    for (const OdbcDriver& d : drivers)
      if (mysql_capable_driver(d) && (lower_ascii(d.name).find("mysql odbc") != std::string::npos) == named)
        out.push_back(&d);
  return out;
}
}  // namespace

std::vector<std::string> mysql_driver_names(const std::vector<OdbcDriver>& drivers) {
  std::vector<std::string> out;
  for (const OdbcDriver* d : mysql_drivers_in_order(drivers)) out.push_back(d->name);
  return out;
}

// Returns the first usable entry in that same order, or an empty string when none is usable.
std::string default_mysql_driver(const std::vector<OdbcDriver>& drivers) {
  for (const OdbcDriver* d : mysql_drivers_in_order(drivers))
    if (driver_usable(*d)) return d->name;
  return {};
}

bool driver_library_usable(const OdbcDriver& driver) {
  // The check runs on a copy that keeps just the name and the driver library, so other attributes
  // of the entry cannot influence the answer.
  OdbcDriver library_only{driver.name, {}};
  for (const auto& [key, value] : driver.attributes)
    if (lower_ascii(key) == "driver") library_only.attributes.emplace_back(key, value);
  return driver_usable(library_only);
}

std::string default_sql_server_driver(const std::vector<OdbcDriver>& drivers) {
  std::string first_usable;
  for (const OdbcDriver& d : drivers) {
    if (!sql_server_capable_driver(d) || !driver_library_usable(d)) continue;
    // FreeTDS is preferred wherever it stands in the list, so the search returns at once for it
    // and merely remembers the first other usable driver.
    if (lower_ascii(d.name) == "freetds") return d.name;
    if (first_usable.empty()) first_usable = d.name;
  }
  // The fallback name is returned even when no such driver is registered; target_status_rows then
  // finds no entry and reports "Not Installed".
  return first_usable.empty() ? std::string("FreeTDS") : first_usable;
}

std::string status_list_text(const std::vector<StatusRow>& rows) {
  std::string out;
  // Each field is followed by a bar, the last one included, so one row reads
  // "TCP/IP:Port|N/A|Usable|". The row's linux_name is left out.
  for (const StatusRow& r : rows) out += r.name + "|" + r.installation + "|" + r.usability + "|";
  return out;
}

DriverManagerState driver_manager_state() {
  DriverManagerState state;
  Dl_info info{};
  // Asks the dynamic linker which file supplied SQLAllocHandle, so the answer concerns the library
  // this process really uses and not one found by searching directories.
  if (dladdr(reinterpret_cast<void*>(&SQLAllocHandle), &info) == 0 || !info.dli_fname) return state;
  state.installed = true;
  std::error_code ec;
  // The file can be gone although the library is loaded, so its presence on disk is tested
  // separately.
  state.usable = std::filesystem::is_regular_file(info.dli_fname, ec);
  return state;
}

std::vector<StatusRow> source_status_rows(const std::vector<OdbcDriver>& drivers, DriverManagerState bridge) {
  std::vector<StatusRow> rows{bridge_row(bridge, bridge.usable)};
  bool mysql_usable = false;
  for (const OdbcDriver& d : drivers) {
    if (!mysql_capable_driver(d)) continue;
    const bool usable = driver_usable(d);
    // One usable driver is enough for the side, whatever the state of the others.
    mysql_usable = mysql_usable || usable;
    rows.push_back({d.name, "Installed", usable_text(usable), beside(d)});
  }
  // A count of 1 means that only the bridge row is present, so a placeholder row shows that a
  // MySQL driver is absent.
  if (rows.size() == 1) rows.push_back({"MySQL ODBC Driver", "Not installed", "Unusable", ""});
  // "TCP/IP:Port" connects through the bridge with a MySQL driver: without one it cannot.
  const std::string first = mysql_driver_name(drivers, 1);
  rows.push_back(
      {kTcpPort, "N/A", usable_text(bridge.usable && mysql_usable), first.empty() ? "" : "host:port over " + first});
  return rows;
}

std::vector<StatusRow> target_status_rows(const std::vector<OdbcDriver>& drivers, DriverManagerState bridge,
                                          std::string_view sql_server_driver) {
  // The chosen driver is looked up by name without regard to case; every row below depends on
  // whether it was found.
  const auto entry = std::find_if(drivers.begin(), drivers.end(), [&](const OdbcDriver& d) {
    return lower_ascii(d.name) == lower_ascii(sql_server_driver);
  });
  std::vector<StatusRow> rows;
  if (entry == drivers.end()) {
    rows.push_back({kSqlServerProvider, "Not Installed", "Unusable", ""});
    rows.push_back(bridge_row(bridge, false));
  } else {
    // Only the driver's library connects: Debian's FreeTDS entry names a setup library it does
    // not ship, which changes nothing.
    const bool usable = driver_library_usable(*entry);
    rows.push_back({kSqlServerProvider, "Installed", usable_text(usable), entry->name + " (" + beside(*entry) + ")"});
    // The bridge is usable here only together with the chosen driver.
    StatusRow bridge_with_driver = bridge_row(bridge, bridge.usable && usable);
    if (bridge.installed) bridge_with_driver.linux_name += " with " + entry->name;
    rows.push_back(bridge_with_driver);
  }
  // The search skips the first row, so the provider row alone does not count. With a usable driver
  // but an unusable bridge, the rows read "Usable" and "Unusable", and this one becomes
  // "Unusable".
  rows.push_back({kTcpPort, "N/A", usable_text(any_usable(rows.begin() + 1, rows.end())),
                  entry == drivers.end() ? "" : "host:port over " + entry->name});
  return rows;
}

bool every_side_usable(const std::vector<OdbcDriver>& drivers, DriverManagerState bridge,
                       std::string_view sql_server_driver) {
  const std::vector<StatusRow> source = source_status_rows(drivers, bridge);
  const std::vector<StatusRow> target = target_status_rows(drivers, bridge, sql_server_driver);
  // Only the last row of each side is read, because "TCP/IP:Port" already requires both a usable
  // bridge and a usable driver. A row added after it would change the answer.
  return !source.empty() && !target.empty() && source.back().usability == "Usable" &&
         target.back().usability == "Usable";
}

}  // namespace tabulon
