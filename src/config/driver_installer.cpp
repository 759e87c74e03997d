#include "config/driver_installer.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "data/config_file.h"
#include "config/config_settings.h"
#include "task/user_prompt.h"

namespace tabulon {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderTitle = "Please choise install directory:";
constexpr const char* kInstalled = "MySQL ODBC 3.51 Driver installed successfully!";
constexpr const char* kNothing = "No MySQL ODBC driver library was found to register: nothing was installed.";
constexpr const char* kCopyError = "Copy Driver Files Error!";
constexpr const char* kRegisterError = "Write Register Error!";
constexpr const char* kDriverError = "Registering, Driver Error!";
constexpr const char* kSetupError = "Registering, Setup Error!";
constexpr const char* kUsageCountError = "Registering, UsageCount Error!";
constexpr const char* kDriverFile = "libmyodbc3.so";
constexpr const char* kSetupFile = "libmyodbc3S.so";

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::string attribute(const OdbcDriver& d, std::string_view key) {
  for (const auto& [k, v] : d.attributes)
    if (lower_ascii(k) == lower_ascii(key)) return v;
  return {};
}

}  // namespace

fs::path user_driver_list_path() {
  // unixODBC's rule for the user's files: $HOME, else the password database's home directory.
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw && pw->pw_dir ? pw->pw_dir : "/home";
  }
  return fs::path(home) / ".odbcinst.ini";
}

std::optional<DriverLibraries> shipped_driver_files(const fs::path& program_directory) {
  const fs::path dir = program_directory / "MyODBC3.51";
  if (!regular_file(dir / kDriverFile) || !regular_file(dir / kSetupFile)) return std::nullopt;
  return DriverLibraries{(dir / kDriverFile).string(), (dir / kSetupFile).string()};
}

std::vector<fs::path> default_mysql_libraries() {
  return {"/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libmaodbc.so",
          "/usr/lib/odbc/libmaodbc.so", "/usr/lib64/libmaodbc.so", "/usr/local/lib/libmaodbc.so"};
}

std::optional<DriverLibraries> installed_mysql_capable_driver(const std::vector<OdbcDriver>& drivers,
                                                              const std::vector<fs::path>& libraries) {
  for (const OdbcDriver& d : drivers) {
    const std::string name = lower_ascii(d.name);
    if (name == lower_ascii(kInstalledDriverName)) continue;
    if (name.find("mariadb") == std::string::npos && name.find("mysql") == std::string::npos) continue;
    if (!driver_usable(d)) continue;
    return DriverLibraries{attribute(d, "Driver"), attribute(d, "Setup")};
  }
  for (const fs::path& lib : libraries)
    if (regular_file(lib)) return DriverLibraries{lib.string(), {}};
  return std::nullopt;
}

InstallResult install_mysql_driver(DriverInstallContext& context) {
  DriverLibraries libraries;
  if (const auto shipped = shipped_driver_files(context.program_directory)) {
    const auto folder = context.choose_folder ? context.choose_folder(kFolderTitle) : std::nullopt;
    if (!folder) return InstallResult::Cancelled;
    const fs::path driver = *folder / kDriverFile;
    const fs::path setup = *folder / kSetupFile;
    std::error_code ec;
    fs::copy_file(shipped->driver, driver, fs::copy_options::skip_existing, ec);
    fs::copy_file(shipped->setup, setup, fs::copy_options::skip_existing, ec);
    if (!regular_file(driver) || !regular_file(setup)) {
      context.prompt.message_box(kCopyError);
      return InstallResult::Failed;
    }
    libraries = {driver.string(), setup.string()};
  } else if (const auto installed = installed_mysql_capable_driver(context.drivers(), context.libraries)) {
    libraries = *installed;
  } else {
    context.prompt.message_box(kNothing);
    return InstallResult::NothingToRegister;
  }

  const ConfigFile list(context.driver_list);
  if (!list.exists()) {
    std::error_code ec;
    fs::create_directories(context.driver_list.parent_path(), ec);
    std::ofstream(context.driver_list, std::ios::app);
  }
  if (!list.exists()) {
    context.prompt.message_box(kRegisterError);
    return InstallResult::Failed;
  }
  const std::string section(kInstalledDriverName);
  if (!list.write_value(section, "Driver", libraries.driver)) {
    context.prompt.message_box(kDriverError);
    return InstallResult::Failed;
  }
  // A setup library left from an earlier entry would make the new one unusable.
  const bool setup_written = libraries.setup.empty() ? list.remove_value(section, "Setup")
                                                     : list.write_value(section, "Setup", libraries.setup);
  if (!setup_written) {
    context.prompt.message_box(kSetupError);
    return InstallResult::Failed;
  }
  if (!list.write_value(section, "UsageCount", "2")) {
    context.prompt.message_box(kUsageCountError);
    return InstallResult::Failed;
  }
  context.prompt.message_box(kInstalled);
  return InstallResult::Installed;
}

}  // namespace tabulon
