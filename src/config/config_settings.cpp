/*
 * Carries one set of dialog values through three stores: the config file, the password store and
 * the connection settings. load_config reads the file once and lets side_of fetch each marked
 * password from the store. save_config runs the other way, putting each password in the store
 * first so that the file can receive just the marker. Both build the store key with password_key
 * from the file's path and the section name, so a password is found again only under the same path
 * and section. settings_of is independent of the file and turns one side into what a connection
 * needs.
 */
#include "config/config_settings.h"

#include <algorithm>
#include <cctype>

#include "config/password_store.h"
#include "data/statement_watch.h"

namespace tabulon {

namespace {

constexpr const char* kPasswordNotSaved = "The password was not saved: no keyring is available.";
constexpr const char* kPasswordNotRead = "The stored password could not be read from the keyring.";

bool equal_no_case(std::string_view a, std::string_view b) { return lower_ascii(a) == lower_ascii(b); }

// Builds one side from its stored form. Whether to connect is not read from the file, so that flag
// keeps its default of true. The note is written only on failure, so a message from the source
// side survives a target side that loads without trouble.
SideValues side_of(const SideConfig& stored, const std::string& key, PasswordStore& store, std::string& note) {
  SideValues v;
  v.provider = stored.provider;
  v.source_name = stored.source_name;
  v.user_id = stored.user_id;
  v.catalog_name = stored.catalog_name;
  v.odbc_driver = stored.odbc_driver;
  if (password_in_keyring(stored.password_value)) {
    if (auto p = store.load(key)) {
      v.password = std::move(*p);
    } else {
      // The password stays empty here, and the other fields of the side are still returned.
      note = kPasswordNotRead;
    }
  } else {
    v.password = stored.password_value;  // a file written before the keyring: taken as it is
  }
  return v;
}

// The "PassWord" value for a side: the marker when the store keeps the password, else empty.
std::string stored_password(const SideValues& side, const std::string& key, PasswordStore& store, std::string& note) {
  // An empty password also drops the entry in the store, so an earlier password does not linger
  // under this key once the file no longer refers to it.
  if (side.password.empty()) {
    store.remove(key);
    return {};
  }
  if (store.store(key, side.password)) return std::string(kKeyringMarker);
  note = kPasswordNotSaved;
  return {};
}

}  // namespace

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The order matters because provider_index returns positions in this list: kProviderTcpPort is at
// 2 for "mssql" but at 1 for "mysql". A DBMS of another name gets an empty list.
std::vector<std::string> providers_for(std::string_view dbms_name) {
  if (equal_no_case(dbms_name, "mssql"))
    return {std::string(kProviderOdbc), std::string(kProviderSqlServer), std::string(kProviderTcpPort)};
  if (equal_no_case(dbms_name, "mysql")) return {std::string(kProviderOdbc), std::string(kProviderTcpPort)};
  return {};
}

// A result of 0 can mean the first entry, an unknown name or an empty list, so check that the list
// has entries before indexing with it.
int provider_index(const std::vector<std::string>& providers, std::string_view name) {
  const auto it =
      std::find_if(providers.begin(), providers.end(), [&](const std::string& p) { return equal_no_case(p, name); });
  return it == providers.end() ? 0 : static_cast<int>(it - providers.begin());
}

std::string password_key(const std::filesystem::path& config_path, std::string_view section) {
  std::error_code ec;
  // The error_code form does not throw when the current directory cannot be determined; the path
  // is then used as given. Normalising gives different spellings one key: "/home/a/../b/app.ini"
  // with "SourceDB" becomes "/home/b/app.ini/SourceDB". Changing this format would orphan
  // passwords already stored.
  const auto absolute = std::filesystem::absolute(config_path, ec);
  return (ec ? config_path : absolute).lexically_normal().string() + "/" + std::string(section);
}

LoadedConfig load_config(const ConfigFile& file, PasswordStore& store) {
  LoadedConfig out;
  out.exists = file.exists();
  // A missing file and an unreadable one both return default values; the exists and readable flags
  // tell them apart.
  if (!out.exists) return out;
  const auto stored = file.read(nullptr, &out.warning);
  if (!stored) return out;
  out.readable = true;
  out.values.config = stored->config;
  out.values.tips = stored->tips;
  out.values.auto_backup = stored->auto_backup;
  out.values.verify_after_migration = stored->verify_after_migration;
  out.values.write_connections = stored->write_connections;
  out.values.statement_timeout_seconds = stored->statement_timeout_seconds;
  // With the flag off the store is not asked for anything, and both sides keep their defaults.
  if (stored->config) {
    out.values.source = side_of(stored->source, password_key(file.path(), "SourceDB"), store, out.note);
    out.values.target = side_of(stored->target, password_key(file.path(), "TargetDB"), store, out.note);
  }
  return out;
}

SaveOutcome save_config(const ConfigFile& file, const DialogValues& values, PasswordStore& store, SaveKind kind) {
  SaveOutcome out;
  // Once a write has failed, ok stays false and later calls do nothing, so the error text remains
  // that of the first failure.
  auto write = [&](std::string_view section, std::string_view key, std::string_view value) {
    if (out.ok && !file.write_value(section, key, value, &out.error)) out.ok = false;
  };
  auto flag = [](bool set) { return set ? "true" : "false"; };
  write("Public", "Config", flag(values.config));
  // Section values already in the file are left as they are on this path.
  if (!values.config && kind == SaveKind::SaveConfig) return out;
  write("Public", "Tips", flag(values.tips));
  write("Public", "AutoBackup", flag(values.auto_backup));
  // Kept only while set, so a file without the setting stays as it was.
  if (values.verify_after_migration)
    write("Public", "VerifyAfterMigration", "true");
  else if (out.ok && !file.remove_value("Public", "VerifyAfterMigration", &out.error))
    out.ok = false;
  // Kept only while fixed: without it the number is measured.
  if (values.write_connections > 0)
    write("Public", "WriteConnections", std::to_string(values.write_connections));
  else if (out.ok && !file.remove_value("Public", "WriteConnections", &out.error))
    out.ok = false;
  // Kept only while it differs from the program's own, as VerifyAfterMigration is.
  if (values.statement_timeout_seconds >= 0 && values.statement_timeout_seconds != kDefaultStatementTimeoutSeconds)
    write("Public", "StatementTimeout", std::to_string(values.statement_timeout_seconds));
  else if (out.ok && !file.remove_value("Public", "StatementTimeout", &out.error))
    out.ok = false;
  // Connect with the flag off ends here, after the general settings, so neither the side sections
  // nor the stored passwords change.
  if (!values.config) return out;
  for (const auto& [section, side] : {std::pair{"SourceDB", &values.source}, std::pair{"TargetDB", &values.target}}) {
    SideConfig stored;
    stored.provider = side->provider;
    stored.source_name = side->source_name;
    stored.user_id = side->user_id;
    stored.password_value = stored_password(*side, password_key(file.path(), section), store, out.note);
    stored.catalog_name = side->catalog_name;
    stored.odbc_driver = side->odbc_driver;
    if (out.ok && !file.write_side(section, stored, &out.error)) out.ok = false;
  }
  return out;
}

ConnectionSettings settings_of(const SideValues& side, int statement_timeout_seconds) {
  // Starts from the plain overload. A limit of 0 is passed on as a real value, and just a negative
  // one leaves the default in place.
  ConnectionSettings out = settings_of(side);
  if (statement_timeout_seconds >= 0) out.statement_timeout_seconds = statement_timeout_seconds;
  return out;
}

ConnectionSettings settings_of(const SideValues& side) {
  ConnectionSettings s;
  s.connect = side.connect;
  s.provider_name = side.provider;
  s.provider_program_id = provider_program_id_of(side.provider);
  s.source_name = lower_ascii(side.source_name);
  s.user_id = side.user_id;
  s.password = side.password;
  s.catalog_name = lower_ascii(side.catalog_name);
  // Each side reads the driver of its own kind.
  if (!side.odbc_driver.empty()) s.sql_server_driver = s.mysql_driver = side.odbc_driver;
  return s;
}

}  // namespace tabulon
