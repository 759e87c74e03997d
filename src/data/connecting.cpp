#include "data/connecting.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "data/regex_facility.h"
#include "data/statements.h"
#include "task/messages.h"
#include "task/user_prompt.h"

namespace tabulon {

namespace {

constexpr const char* kNoDriver = "No appropriate Config, Please correct!!!";
constexpr const char* kVersionQuery = "select @@Version";
// Without both a TDS version and a login timeout FreeTDS waits forever on a peer that accepts
// the connection and never answers.
constexpr const char* kTdsVersion = "7.4";

bool equal_no_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool contains_no_case(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
    if (equal_no_case(text.substr(i, part.size()), part)) return true;
  return false;
}

// Separates the next attribute from a string that may end without ";" ("...;Database=shop").
void append(std::string& s, std::string_view key, std::string_view value) {
  if (!s.empty() && s.back() != ';') s.push_back(';');
  s += odbc_attribute(key, value);
}

// %NAME% replaced by the environment's value (an unset name by nothing).
std::string expand_environment(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t end = path[i] == '%' ? path.find('%', i + 1) : std::string_view::npos;
    if (end == std::string_view::npos) {
      out.push_back(path[i++]);
      continue;
    }
    const std::string name(path.substr(i + 1, end - i - 1));
    if (const char* v = std::getenv(name.c_str())) out += v;
    i = end + 1;
  }
  return out;
}

bool regular_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

// A driver entry may name its library bare; the driver manager then loads it from the library
// path, which includes the multiarch "odbc" directories on Debian.
bool library_exists(std::string_view named) {
  namespace fs = std::filesystem;
  const std::string path = expand_environment(named);
  if (path.empty()) return false;
  if (path.find('/') != std::string::npos) return regular_file(path);
  std::vector<fs::path> dirs;
  if (const char* ld = std::getenv("LD_LIBRARY_PATH")) {
    std::string_view rest(ld);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      if (colon != 0) dirs.emplace_back(std::string(rest.substr(0, colon)));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib", ec))
    if (entry.path().filename().string().find("-linux-") != std::string::npos) {
      dirs.push_back(entry.path() / "odbc");
      dirs.push_back(entry.path());
    }
  for (const char* d : {"/usr/lib/odbc", "/usr/lib64", "/usr/lib", "/usr/local/lib", "/lib"}) dirs.emplace_back(d);
  return std::any_of(dirs.begin(), dirs.end(), [&](const fs::path& d) { return regular_file(d / path); });
}

std::string trim_blanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

const char* side_word(Side side) { return side == Side::Source ? "Source" : "Target"; }

// Step by step as the connect runs; the wait cursor is on until it returns, on every way out.
class BusyGuard {
 public:
  explicit BusyGuard(SideView& view) : view_(view) { view_.set_busy(true); }
  ~BusyGuard() { view_.set_busy(false); }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  SideView& view_;
};

bool connection_failed(Side side, ConnectContext& context) {
  if (side == Side::Source) {
    context.prompt.show_hint("Source Connection error! Please comfirm source database connection properties !");
    context.prompt.message_box("Source Connection error!");
  } else {
    context.prompt.show_hint("Target Connection error! Please comfirm target database connection properties !");
    context.prompt.message_box("Target Connection error!");
  }
  return false;
}

// The connect after the connection string is known: open, report, fill the tree, read the name.
bool finish_connect(Side side, const BuiltConnection& built, const ConnectionSettings& settings, SideSlot slot,
                    ConnectContext& context) {
  if (!built.ok) {
    // A refused login found by a driver try is the reason the user needs, as after the open.
    if (!built.failure.empty()) context.messenger.report("T::%s", built.failure.c_str());
    if (context.failure) *context.failure = built.failure;
    return connection_failed(side, context);
  }
  auto rules = std::make_shared<WaitRules>();
  rules->limit_seconds = settings.statement_timeout_seconds;
  rules->side = side == Side::Source ? "source" : "target";
  slot.connection.set_wait_rules(std::move(rules));
  const OpenOutcome opened = slot.connection.open(built.connection_string, built.login_timeout_seconds);
  if (!opened.ok) {
    // The driver's reason (refused login, unknown host, timeout) is what the user needs to fix it.
    context.messenger.report("T::%s", opened.error.c_str());
    if (context.failure) *context.failure = opened.error;
    return connection_failed(side, context);
  }

  if (side == Side::Source)
    context.messenger.report("Connect Source Database!");
  else
    context.messenger.output_plain("Connect Target Database!");

  SideTreeFill fill;
  fill.connection = &slot.connection;
  fill.current_catalog = settings.catalog_name;
  fill.provider = settings.provider_program_id;
  fill.source_name = settings.source_name;
  fill.user_id = settings.user_id;
  fill.password = settings.password;
  fill.side = side == Side::Source ? 0 : 1;
  fill.dbms_kind = side == Side::Source ? 2 : 1;
  slot.view.on_connected(fill);
  slot.view.reload();

  const std::string name = read_dbms_name(side, slot.connection, context.messenger);
  slot.dbms_name = name;
  slot.view.set_title(name);
  return true;
}

}  // namespace

std::string provider_program_id_of(std::string_view provider_name) {
  if (provider_name == kProviderOdbc || provider_name == kProviderTcpPort) return "MSDASQL";
  if (provider_name == kProviderSqlServer) return "SQLOLEDB";
  return std::string(provider_name);
}

std::vector<OdbcDriver> installed_odbc_drivers() {
  std::vector<OdbcDriver> out;
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return out;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  std::vector<SQLCHAR> name(1024), attributes(16384);
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLSMALLINT name_length = 0, attributes_length = 0;
    const SQLRETURN rc = SQLDrivers(env, direction, name.data(), static_cast<SQLSMALLINT>(name.size()), &name_length,
                                    attributes.data(), static_cast<SQLSMALLINT>(attributes.size()), &attributes_length);
    if (!SQL_SUCCEEDED(rc)) break;
    direction = SQL_FETCH_NEXT;
    OdbcDriver d;
    d.name = reinterpret_cast<const char*>(name.data());
    // "key=value\0key=value\0\0"
    const char* p = reinterpret_cast<const char*>(attributes.data());
    const char* end = p + attributes.size();
    while (p < end && *p) {
      const std::string_view pair(p, strnlen(p, static_cast<std::size_t>(end - p)));
      const auto eq = pair.find('=');
      if (eq != std::string_view::npos) d.attributes.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
      p += pair.size() + 1;
    }
    out.push_back(std::move(d));
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return out;
}

bool driver_usable(const OdbcDriver& driver) {
  const std::string* library = nullptr;
  const std::string* setup = nullptr;
  for (const auto& [key, value] : driver.attributes) {
    if (equal_no_case(key, "Driver")) library = &value;
    if (equal_no_case(key, "Setup")) setup = &value;
  }
  if (!library || !library_exists(*library)) return false;
  // Drivers here seldom name a setup library; one that is named must exist.
  return !setup || setup->empty() || library_exists(*setup);
}

bool mysql_capable_driver(const OdbcDriver& driver) {
  const std::string_view name = driver.name;
  if (contains_no_case(name, "MySQL ODBC") || equal_no_case(name.substr(0, 7), "MariaDB")) return true;
  for (const auto& [key, value] : driver.attributes)
    if (equal_no_case(key, "Driver") && contains_no_case(std::filesystem::path(value).filename().string(), "maodbc"))
      return true;
  return false;
}

std::string mysql_driver_name(const std::vector<OdbcDriver>& drivers, int n) {
  int seen = 0;
  for (const bool named : {true, false}) {
    for (const OdbcDriver& d : drivers) {
      if (!mysql_capable_driver(d) || contains_no_case(d.name, "MySQL ODBC") != named) continue;
      if (++seen == n) return driver_usable(d) ? d.name : std::string();
    }
  }
  return {};
}

std::string odbc_attribute(std::string_view key, std::string_view value) {
  const bool braces = value.find_first_of(";{}") != std::string_view::npos ||
                      (!value.empty() && (std::isspace(static_cast<unsigned char>(value.front())) ||
                                          std::isspace(static_cast<unsigned char>(value.back()))));
  std::string out(key);
  out.push_back('=');
  if (!braces) {
    out += value;
  } else {
    out.push_back('{');
    for (char c : value) {
      out.push_back(c);
      if (c == '}') out.push_back('}');
    }
    out.push_back('}');
  }
  out.push_back(';');
  return out;
}

std::pair<std::string, std::string> server_and_port(std::string_view source_name, Side side) {
  const auto colon = source_name.find(':');
  if (colon == std::string_view::npos) return {std::string(source_name), side == Side::Source ? "3306" : "1433"};
  return {std::string(source_name.substr(0, colon)), std::string(source_name.substr(colon + 1))};
}

namespace {

// A value inside one of the fixed strings: as it is unless it would end or open an attribute.
std::string value_text(std::string_view value) {
  std::string a = odbc_attribute("", value);  // "=value;"
  return a.substr(1, a.size() - 2);
}

std::string driver_text(std::string_view driver) {
  std::string out = "{";
  for (char c : driver) {
    out.push_back(c);
    if (c == '}') out.push_back('}');
  }
  return out + "}";
}

void append_catalog(std::string& s, std::string_view catalog_name) {
  if (!catalog_name.empty()) s += "Database=" + value_text(catalog_name);
}

}  // namespace

std::string target_provider_string(std::string_view driver, std::string_view source_name,
                                   std::string_view catalog_name) {
  const auto [server, port] = server_and_port(source_name, Side::Target);
  std::string s = ";Driver=" + driver_text(driver) + ";Server=" + value_text(server) +
                  ";Address=" + value_text(server + "," + port) + ";Network=DBMSSOCN;";
  append_catalog(s, catalog_name);
  return s;
}

std::string source_provider_string(std::string_view driver, std::string_view source_name, std::string_view user_id,
                                   std::string_view catalog_name) {
  const auto [server, port] = server_and_port(source_name, Side::Source);
  std::string s = ";Driver=" + driver_text(driver) + ";SERVER=" + value_text(server) + ";PORT=" + value_text(port) +
                  ";UID=" + value_text(user_id.empty() ? std::string_view("root") : user_id) + ";";
  append_catalog(s, catalog_name);
  return s;
}

BuiltConnection build_connection(Side side, const ConnectionSettings& settings, bool test_flag,
                                 ConnectContext& context) {
  BuiltConnection out;
  out.login_timeout_seconds = settings.login_timeout_seconds;
  const std::string program_id = settings.provider_program_id.empty() ? provider_program_id_of(settings.provider_name)
                                                                      : settings.provider_program_id;
  // The user id and password log in; left out when empty, so that a data source's own stay.
  auto credentials = [&](std::string& s, bool with_user) {
    if (with_user && !settings.user_id.empty()) append(s, "UID", settings.user_id);
    if (!settings.password.empty()) append(s, "PWD", settings.password);
  };
  auto target_extras = [&](std::string& s) {
    if (side == Side::Target) append(s, "TDS_Version", kTdsVersion);
  };

  if (!equal_no_case(settings.provider_name, kProviderTcpPort)) {
    std::string s;
    if (program_id == "MSDASQL") {
      if (!settings.source_name.empty()) append(s, "DSN", settings.source_name);
    } else if (program_id == "SQLOLEDB") {
      s = "Driver=" + driver_text(settings.sql_server_driver) + ";";
      if (!settings.source_name.empty()) append(s, "Server", settings.source_name);
    } else {
      return out;  // no such provider
    }
    credentials(s, true);
    if (!settings.catalog_name.empty()) append(s, "DATABASE", settings.catalog_name);
    target_extras(s);
    out.ok = true;
    out.connection_string = std::move(s);
    return out;
  }

  if (side == Side::Target) {
    out.provider_string =
        target_provider_string(settings.sql_server_driver, settings.source_name, settings.catalog_name);
    out.connection_string = out.provider_string;
    credentials(out.connection_string, true);
    // FreeTDS takes the host from Server but ignores the port in Address.
    append(out.connection_string, "Port", server_and_port(settings.source_name, Side::Target).second);
    target_extras(out.connection_string);
    out.ok = true;
    return out;
  }

  // The source over a MySQL driver: the chosen one alone, else up to three installed drivers in
  // turn, each with a probe connection; after the last failure its string stays.
  const bool chosen = !settings.mysql_driver.empty();
  const std::vector<OdbcDriver> drivers = chosen ? std::vector<OdbcDriver>{} : context.drivers();
  std::string last_failure;
  for (int n = 1; n <= (chosen ? 1 : 3); ++n) {
    const std::string driver = chosen ? settings.mysql_driver : mysql_driver_name(drivers, n);
    if (driver.empty()) {
      if (test_flag) context.prompt.message_box(kNoDriver);
      out.ok = false;
      out.connection_string.clear();
      out.failure = std::move(last_failure);
      return out;
    }
    out.provider_string = source_provider_string(driver, settings.source_name, settings.user_id, settings.catalog_name);
    out.connection_string = out.provider_string;
    credentials(out.connection_string, false);  // the user is in the provider string
    // The bridge is the only provider that can carry an ODBC driver string.
    const OpenOutcome tried = program_id == "MSDASQL" ? context.probe(out.connection_string, out.login_timeout_seconds)
                                                      : OpenOutcome{false, "Unknown Error!"};
    if (tried.ok) break;
    last_failure = tried.error;
    if (test_flag) context.prompt.message_box(tried.error);
  }
  out.ok = true;
  return out;
}

bool connect_side(Side side, const ConnectionSettings& settings, SideSlot slot, ConnectContext& context) {
  slot.connection.close();
  slot.view.on_released();
  BusyGuard busy(slot.view);
  const BuiltConnection built = build_connection(side, settings, false, context);
  return finish_connect(side, built, settings, slot, context);
}

bool connect_side_with_string(Side side, std::string_view connection_string, const ConnectionSettings& settings,
                              SideSlot slot, ConnectContext& context) {
  slot.connection.close();
  slot.view.on_released();
  BusyGuard busy(slot.view);
  BuiltConnection built;
  built.ok = true;
  built.connection_string = std::string(connection_string);
  built.login_timeout_seconds = settings.login_timeout_seconds;
  return finish_connect(side, built, settings, slot, context);
}

std::string read_dbms_name(Side side, Connection& connection, Messenger& messenger) {
  std::string name;
  if (const auto n = connection.dbms_name()) {
    name = trim_blanks(*n);
  } else {
    messenger.report("Get %s DBMS Name Error!", side_word(side));
  }
  if (!name.empty()) {
    if (const auto v = connection.dbms_version()) {
      name = dbms_name_with_version(name, *v);
    } else {
      messenger.report("Get %s DBMS Version Error!", side_word(side));
    }
  }
  messenger.report_text(kResultSuccess);
  if (name.empty()) name = value_list_query(messenger, &connection, kVersionQuery, 0);
  return name;
}

std::string dbms_name_with_version(std::string_view name, std::string_view version) {
  std::string out = trim_blanks(name);
  if (!out.empty()) out += "[" + std::string(version) + "]";
  return out;
}

std::string database_name_of(std::string_view name) {
  return RegexFacility::replace(std::string(name), ".*(\\\\|/)", "");
}

std::string use_statement(DatabaseForm form, std::string_view name) {
  const char quote = form == DatabaseForm::SqlServer ? '"' : '`';
  std::string out = "use ";
  out.push_back(quote);
  for (char c : name) {
    out.push_back(c);
    if (c == quote) out.push_back(quote);
  }
  out.push_back(quote);
  out.push_back(';');
  return out;
}

bool select_database(DatabaseForm form, std::string_view name, Connection* connection, SideView& view,
                     Messenger& messenger) {
  const std::string database = database_name_of(name);
  const std::string statement = use_statement(form, database);
  view.set_current_catalog(database);
  if (!connected(connection)) {
    messenger.report("E::No Connection!");
    return false;
  }
  // The caller's line says which database; the server's text says why (missing, no access).
  const ExecOutcome outcome = connection->run(statement);
  if (!outcome.ok) {
    messenger.report("E::%s", outcome.error.c_str());
    return false;
  }
  view.reload();
  return true;
}

}  // namespace tabulon
