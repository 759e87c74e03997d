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

StatusRow bridge_row(DriverManagerState bridge, bool usable) {
  return {kBridge, bridge.installed ? "Installed" : "Not Installed", usable_text(usable)};
}

bool any_usable(std::vector<StatusRow>::const_iterator first, std::vector<StatusRow>::const_iterator last) {
  return std::any_of(first, last, [](const StatusRow& r) { return r.usability == "Usable"; });
}

}  // namespace

std::string status_list_text(const std::vector<StatusRow>& rows) {
  std::string out;
  for (const StatusRow& r : rows) out += r.name + "|" + r.installation + "|" + r.usability + "|";
  return out;
}

DriverManagerState driver_manager_state() {
  DriverManagerState state;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&SQLAllocHandle), &info) == 0 || !info.dli_fname) return state;
  state.installed = true;
  std::error_code ec;
  state.usable = std::filesystem::is_regular_file(info.dli_fname, ec);
  return state;
}

std::vector<StatusRow> source_status_rows(const std::vector<OdbcDriver>& drivers, DriverManagerState bridge) {
  std::vector<StatusRow> rows{bridge_row(bridge, bridge.usable)};
  bool mysql_usable = false;
  for (const OdbcDriver& d : drivers) {
    if (lower_ascii(d.name).find("mysql odbc") == std::string::npos) continue;
    const bool usable = driver_usable(d);
    mysql_usable = mysql_usable || usable;
    rows.push_back({d.name, "Installed", usable_text(usable)});
  }
  if (rows.size() == 1) rows.push_back({"MySQL ODBC Driver", "Not installed", "Unusable"});
  // "TCP/IP:Port" connects through the bridge with a MySQL driver: without one it cannot.
  rows.push_back({kTcpPort, "N/A", usable_text(bridge.usable && mysql_usable)});
  return rows;
}

std::vector<StatusRow> target_status_rows(const std::vector<OdbcDriver>& drivers, DriverManagerState bridge,
                                          std::string_view sql_server_driver) {
  const auto entry = std::find_if(drivers.begin(), drivers.end(), [&](const OdbcDriver& d) {
    return lower_ascii(d.name) == lower_ascii(sql_server_driver);
  });
  std::vector<StatusRow> rows;
  if (entry == drivers.end()) {
    rows.push_back({kSqlServerProvider, "Not Installed", "Unusable"});
    rows.push_back(bridge_row(bridge, false));
  } else {
    rows.push_back({kSqlServerProvider, "Installed", usable_text(driver_usable(*entry))});
    // The bridge row asks only for the driver's library.
    OdbcDriver library_only{entry->name, {}};
    for (const auto& [key, value] : entry->attributes)
      if (lower_ascii(key) == "driver") library_only.attributes.emplace_back(key, value);
    rows.push_back(bridge_row(bridge, bridge.usable && driver_usable(library_only)));
  }
  rows.push_back({kTcpPort, "N/A", usable_text(any_usable(rows.begin() + 1, rows.end()))});
  return rows;
}

}  // namespace tabulon
