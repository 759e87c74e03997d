#pragma once
// The configuration dialog's values and how they travel: from the config file (with the
// password from the keyring), back into it, and into the settings MainController connects with.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/config_file.h"
#include "data/connection_settings.h"

namespace tabulon {

class PasswordStore;

/// The DBMS kinds in the order of the dialog's two DBMS lists.
inline constexpr std::string_view kDbmsKinds[] = {"Text Data File", "MSSQL", "MySQL",  "Sybase",
                                                  "Access",         "Excel", "Oracle", "SybaseIQ"};

/// The providers offered for a DBMS ("mssql" or "mysql", any case), in list order.
std::vector<std::string> providers_for(std::string_view dbms_name);

/// The list position of the provider name (compared without regard to case); 0 when absent.
int provider_index(const std::vector<std::string>& providers, std::string_view name);

/// One side as the dialog shows it; texts as typed.
struct SideValues {
  bool connect = true;  ///< the "Conn" box
  std::string provider;
  std::string source_name;
  std::string user_id;
  std::string password;  ///< in clear, in memory only
  std::string catalog_name;
  std::string odbc_driver;  ///< the side's ODBC driver (MySQL or SQL Server); empty: the default
};

/// Everything the dialog edits.
struct DialogValues {
  bool config = false;
  bool tips = false;
  bool auto_backup = false;
  bool verify_after_migration = false;  ///< a migration compares the tables it copied
  int write_connections = 0;            ///< target sessions writing the rows; 0: the program's default
  int statement_timeout_seconds = -1;   ///< the statement time limit (0: none); -1: the program's default
  SideValues source;
  SideValues target;
};

/// What opening the dialog found in the config file.
struct LoadedConfig {
  bool exists = false;    ///< the file was there
  bool readable = false;  ///< and could be read
  DialogValues values;    ///< the side texts are taken only when its Config flag is set
  std::string note;       ///< one line about a password the keyring could not give, else empty
  std::string warning;    ///< one line when other users can read a password the file holds
};

/// The keyring key of a side's password: the config file's absolute path and the section.
std::string password_key(const std::filesystem::path& config_path, std::string_view section);

/// Reads the flags always and the ten side keys when "Config" is set; a "PassWord" marked as kept
/// in the keyring is fetched from the store, any other value is the password itself.
LoadedConfig load_config(const ConfigFile& file, PasswordStore& store);

/// What writing the file did.
struct SaveOutcome {
  bool ok = true;
  std::string error;  ///< why the file could not be written
  std::string note;   ///< one line when a password could not be kept, else empty
};

/// Which write: "Save Config" writes "Config"="false" alone when the flag is off; "Connect" also
/// writes "Tips" and "AutoBackup" then.
enum class SaveKind { SaveConfig, Connect };

/// Writes the file as Save Config or Connect does. Passwords go to the store and the file gets
/// the keyring marker; when the store refuses, the file gets an empty value, never the password.
SaveOutcome save_config(const ConfigFile& file, const DialogValues& values, PasswordStore& store, SaveKind kind);

/// The settings MainController takes from a side: source and catalog names lower-cased, the
/// program id mapped from the provider name.
ConnectionSettings settings_of(const SideValues& side);
/// The same with the statement time limit the dialog's values give (-1 keeps the program's).
ConnectionSettings settings_of(const SideValues& side, int statement_timeout_seconds);

/// ASCII letters lower-cased, other bytes kept.
std::string lower_ascii(std::string_view text);

}  // namespace tabulon
