#pragma once
// Registers a MySQL-capable ODBC driver library as the user's driver entry
// "MySQL ODBC 3.51 Driver", so the "MySQL ODBC" driver search finds it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/connecting.h"

namespace tabulon {

class UserPrompt;

/// The driver entry the installation writes.
inline constexpr std::string_view kInstalledDriverName = "MySQL ODBC 3.51 Driver";

/// The user's own driver list, which unixODBC reads besides the system's: ~/.odbcinst.ini.
std::filesystem::path user_driver_list_path();

/// A driver library and its setup library (empty when it has none).
struct DriverLibraries {
  std::string driver;
  std::string setup;
};

/// The driver files shipped next to the program, "MyODBC3.51/libmyodbc3.so" and
/// "MyODBC3.51/libmyodbc3S.so", when both exist as files.
std::optional<DriverLibraries> shipped_driver_files(const std::filesystem::path& program_directory);

/// Where MariaDB Connector/ODBC's library lies when no driver entry names it.
std::vector<std::filesystem::path> default_mysql_libraries();

/// An installed MySQL-capable driver: a usable entry of the driver list naming MariaDB or MySQL
/// (not the entry the installation writes), else the first of the libraries that exists.
std::optional<DriverLibraries> installed_mysql_capable_driver(const std::vector<OdbcDriver>& drivers,
                                                              const std::vector<std::filesystem::path>& libraries);

/// What the installation needs outside itself.
struct DriverInstallContext {
  std::filesystem::path program_directory;
  std::filesystem::path driver_list = user_driver_list_path();
  UserPrompt& prompt;
  /// Asks for a folder with the title; nullopt when the user cancels.
  std::function<std::optional<std::filesystem::path>(const std::string& title)> choose_folder;
  std::function<std::vector<OdbcDriver>()> drivers = installed_odbc_drivers;
  std::vector<std::filesystem::path> libraries = default_mysql_libraries();
};

enum class InstallResult { Installed, Cancelled, NothingToRegister, Failed };

/// The "Install Mysql ODBC 3.51 Driver" button (not offered on Linux): copies the shipped files into a chosen folder
/// (keeping files already there) or takes the installed driver, writes the entry's "Driver",
/// "Setup" (when there is one) and "UsageCount", and shows the outcome.
InstallResult install_mysql_driver(DriverInstallContext& context);

}  // namespace tabulon
