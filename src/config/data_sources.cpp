/*
 * Collects the names a user can pick as a data source or server. One path enumerates the driver
 * manager's sources and filters them by driver description, the other reads section names from the
 * FreeTDS configuration files. The two do not share state, and failures such as a missing file or
 * an ODBC environment that cannot be allocated shorten the list instead of raising an error.
 */
#include "config/data_sources.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>

#include "data/config_file.h"
#include "config/config_settings.h"

namespace tabulon {

namespace {

// The size test comes first so that a text shorter than the prefix is rejected. An empty prefix
// matches any text, which callers must rule out themselves.
bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && lower_ascii(text.substr(0, prefix.size())) == lower_ascii(prefix);
}

bool regular_file(const std::filesystem::path& p) {
  std::error_code ec;
  // The error_code overload turns a path that cannot be examined into false instead of an
  // exception.
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

std::vector<DataSourceEntry> odbc_data_sources() {
  std::vector<DataSourceEntry> out;
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return out;
  // ODBC requires the version to be set on the environment before SQLDataSources is called;
  // without it the enumeration fails with a sequence error.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
  SQLCHAR description[1024];
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLSMALLINT name_length = 0, description_length = 0;
    const SQLRETURN rc = SQLDataSources(env, direction, name, sizeof name, &name_length, description,
                                        sizeof description, &description_length);
    // The loop ends both at the end of the list and on an error, keeping what was gathered so far.
    // A truncated description still counts as success and is added in its shortened form.
    if (!SQL_SUCCEEDED(rc)) break;
    direction = SQL_FETCH_NEXT;
    out.emplace_back(reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(description));
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return out;
}

bool serves_dbms(std::string_view driver_description, std::string_view dbms_name) {
  // Data sources here name the installed driver ("MariaDB Unicode", "FreeTDS") or its library.
  struct Serving {
    std::vector<std::string_view> prefixes;
    std::vector<std::string_view> libraries;
  };
  static const Serving kMySql{{"MySQL ODBC", "MariaDB"}, {"maodbc", "myodbc"}};
  // "ODBC Driver 1" is cut short on purpose to cover names such as "ODBC Driver 17 for SQL Server"
  // and "ODBC Driver 18 for SQL Server".
  static const Serving kSqlServer{{"SQL Server", "FreeTDS", "ODBC Driver 1"}, {"tdsodbc", "msodbcsql"}};
  const std::string dbms = lower_ascii(dbms_name);
  if (dbms != "mysql" && dbms != "mssql") return false;
  const Serving& serving = dbms == "mysql" ? kMySql : kSqlServer;
  if (std::any_of(serving.prefixes.begin(), serving.prefixes.end(),
                  [&](std::string_view p) { return starts_with_no_case(driver_description, p); }))
    return true;
  // Only a description with a slash is treated as a library path. "/usr/lib/odbc/libtdsodbc.so",
  // for example, is reduced to "libtdsodbc.so", which contains "tdsodbc" and so serves "mssql".
  if (driver_description.find('/') == std::string_view::npos) return false;
  const std::string library = lower_ascii(std::filesystem::path(driver_description).filename().string());
  return std::any_of(serving.libraries.begin(), serving.libraries.end(),
                     [&](std::string_view l) { return library.find(l) != std::string::npos; });
}

std::vector<std::string> data_source_names(const std::vector<DataSourceEntry>& sources, std::string_view dbms_name) {
  std::vector<std::string> out;
  for (const auto& [name, description] : sources)
    if (serves_dbms(description, dbms_name)) out.push_back(name);
  return out;
}

std::vector<std::filesystem::path> freetds_conf_files() {
  // A FREETDSCONF that is set and not empty replaces both other locations, even when the file it
  // names does not exist.
  if (const char* own = std::getenv("FREETDSCONF"); own && *own) return {own};
  std::vector<std::filesystem::path> out;
  if (const char* home = std::getenv("HOME"); home && *home)
    out.emplace_back(std::filesystem::path(home) / ".freetds.conf");
  out.emplace_back("/etc/freetds/freetds.conf");
  return out;
}

std::vector<std::string> freetds_servers(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> out;
  for (const auto& file : files) {
    if (!regular_file(file)) continue;
    for (std::string& name : ConfigFile(file).sections()) {
      // The "global" section holds FreeTDS defaults, not a server.
      if (lower_ascii(name) == "global") continue;
      // Names are compared without regard to case, and the first spelling wins, so an entry in an
      // earlier file hides its namesake in a later one.
      if (std::none_of(out.begin(), out.end(),
                       [&](const std::string& n) { return lower_ascii(n) == lower_ascii(name); }))
        out.push_back(std::move(name));
    }
  }
  return out;
}

int entry_for_host(const std::vector<std::string>& names, std::string_view host_name) {
  // Without this test an empty host name would match the first entry, since each text starts with
  // the empty prefix.
  if (host_name.empty()) return -1;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (starts_with_no_case(names[i], host_name)) return static_cast<int>(i);
  return -1;
}

}  // namespace tabulon
