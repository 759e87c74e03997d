#include "config/config_commands.h"

#include <QMetaObject>

#include "browser/browser.h"
#include "config/config_dialog.h"
#include "config/config_settings.h"
#include "config/driver_check.h"
#include "config/driver_check_dialog.h"
#include "config/password_store.h"
#include "data/config_file.h"
#include "shell/command_ids.h"
#include "shell/main_controller.h"
#include "translate/type_map.h"
#include "widgets/tab_window.h"

namespace tabulon {

namespace {

// The config file's [TypeMap] for the migrations; a wrong entry is said, and no migration starts
// until it is mended.
void load_type_map(MainController& window, const std::filesystem::path& config_path) {
  const auto stored = ConfigFile(config_path).read();
  TypeMap map;
  std::string error;
  if (stored && !build_type_map(stored->type_map, {}, map, &error)) {
    error = "The config file [" + config_path.string() + "]: " + error;
    window.messenger().report("E::%s", error.c_str());
    map = {};
  }
  std::lock_guard g(window.environment().mutex);
  window.environment().type_map = std::move(map);
  window.environment().type_map_error = std::move(error);
}

// Commands a dialog issues run once it has closed, as posted window messages do.
void post(MainController& window, int command_id) {
  QMetaObject::invokeMethod(
      &window, [&window, command_id] { window.dispatch(command_id); }, Qt::QueuedConnection);
}

}  // namespace

void install_config_commands(MainController& window, Browser& browser) {
  const auto config_path = window.program_directory() / std::string(kConfigFileName);
  window.set_command_handler(command::kConfig, [&window, &browser, config_path] {
    ConfigDialogCallbacks host;
    host.apply = [&window, &browser, config_path](const ConnectionSettings& source, const ConnectionSettings& target,
                                                  bool auto_backup) {
      browser.set_settings(DbSide::Source, source);
      browser.set_settings(DbSide::Target, target);
      load_type_map(window, config_path);
      std::lock_guard g(window.environment().mutex);
      window.environment().auto_backup = auto_backup;
    };
    host.write_connections = [&window](int sessions) {
      std::lock_guard g(window.environment().mutex);
      window.environment().write_connections = sessions > 0 ? sessions : kAutoWriteConnections;
    };
    host.statement_timeout = [&window](int seconds) {
      std::lock_guard g(window.environment().mutex);
      window.environment().statement_timeout_seconds = seconds;
    };
    host.verify_after_migration = [&window](bool on) {
      std::lock_guard g(window.environment().mutex);
      window.environment().verify_after_migration = on;
    };
    host.connect = [&window] { post(window, command::kConnect); };
    host.tips = [&window](bool shown) { window.set_tips_shown(shown); };
    host.task_list = [&window] { window.output_tabs()->set_current_tab(MainController::kTaskListTab); };
    exec_config_dialog(config_path, host, window.prompt(), window.messenger(), &window);
  });
  // Connect before Config in a run: the settings saved in the file, as Config would hand them over.
  browser.load_saved_settings = [&window, &browser, config_path] {
    KeychainPasswordStore keyring;
    const LoadedConfig loaded = load_config(ConfigFile(config_path), keyring);
    if (!loaded.warning.empty()) window.messenger().report("T::%s", loaded.warning.c_str());
    load_type_map(window, config_path);
    if (!loaded.readable || !loaded.values.config) return;
    if (!loaded.note.empty()) window.messenger().report("T::%s", loaded.note.c_str());
    const int limit = loaded.values.statement_timeout_seconds;
    browser.set_settings(DbSide::Source, settings_of(loaded.values.source, limit));
    browser.set_settings(DbSide::Target, settings_of(loaded.values.target, limit));
    std::lock_guard g(window.environment().mutex);
    window.environment().auto_backup = loaded.values.auto_backup;
    window.environment().verify_after_migration = loaded.values.verify_after_migration;
    if (loaded.values.write_connections > 0) window.environment().write_connections = loaded.values.write_connections;
    if (loaded.values.statement_timeout_seconds >= 0)
      window.environment().statement_timeout_seconds = loaded.values.statement_timeout_seconds;
  };
  // At start the check opens only when a side has nothing usable; the menu item always opens it.
  window.set_command_handler(command::kDriverCheckAtStart, [&window, config_path] {
    const std::vector<OdbcDriver> drivers = installed_odbc_drivers();
    std::string sql_server_driver = default_sql_server_driver(drivers);
    const ConfigFile file(config_path);
    if (file.exists())
      if (const auto v = file.value("TargetDB", kOdbcDriverKey); v && !v->empty()) sql_server_driver = *v;
    if (every_side_usable(drivers, driver_manager_state(), sql_server_driver)) {
      window.messenger().output_plain("Driver Check: the MySQL and SQL Server ODBC drivers are usable.");
      return;
    }
    window.dispatch(command::kDriverCheck);
  });
  window.set_command_handler(command::kDriverCheck, [&window, config_path] {
    DriverCheckCallbacks host;
    host.config = [&window] { post(window, command::kConfig); };
    host.driver_check = [&window] { post(window, command::kDriverCheck); };
    exec_driver_check(host, window.prompt(), window.program_directory(), config_path, &window);
  });
}

}  // namespace tabulon
