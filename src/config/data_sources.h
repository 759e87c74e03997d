#pragma once
// The names the source-name boxes offer: the driver manager's data sources of a DBMS, and the
// servers of FreeTDS's freetds.conf in place of the SQL Server client aliases.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tabulon {

/// A data source and its driver description, as the driver manager lists it.
using DataSourceEntry = std::pair<std::string, std::string>;

/// Every user and system data source, in the driver manager's order.
std::vector<DataSourceEntry> odbc_data_sources();

/// True when a driver description serves the DBMS ("mssql" or "mysql"): it starts with
/// "SQL Server" or "MySQL ODBC" as on Windows, or names this platform's driver of that DBMS.
bool serves_dbms(std::string_view driver_description, std::string_view dbms_name);

/// The names of the data sources that serve the DBMS, in order.
std::vector<std::string> data_source_names(const std::vector<DataSourceEntry>& sources, std::string_view dbms_name);

/// The freetds.conf files FreeTDS reads: $FREETDSCONF, else ~/.freetds.conf and the system's.
std::vector<std::filesystem::path> freetds_conf_files();

/// The server sections of the files (not "global"), in order, each name once.
std::vector<std::string> freetds_servers(const std::vector<std::filesystem::path>& files);

/// The position of the first name beginning with the host name (without regard to case); -1
/// when none does.
int entry_for_host(const std::vector<std::string>& names, std::string_view host_name);

}  // namespace tabulon
