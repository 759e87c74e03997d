#pragma once
// The driver check dialog: each side's status rows, the vendors' download links, how to install
// a driver (the system's packages on Linux, else the local MySQL ODBC 3.51 driver), and the way
// on to the configuration dialog.

#include <QDialog>
#include <QList>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "config/driver_check.h"
#include "config/driver_installer.h"

class QLabel;
class QPushButton;

namespace tabulon {

class ConfigFile;
class UserPrompt;

/// What the driver check asks of the main window.
class DriverCheckHost {
 public:
  virtual ~DriverCheckHost() = default;
  /// Issues the Configure command (the configuration dialog).
  virtual void open_config() = 0;
  /// Issues the Driver Check command again, so the dialog reopens with fresh rows.
  virtual void reopen_driver_check() = 0;
};

/// A host made of callbacks; unset ones do nothing.
struct DriverCheckCallbacks : DriverCheckHost {
  std::function<void()> config;
  std::function<void()> driver_check;
  void open_config() override {
    if (config) config();
  }
  void reopen_driver_check() override {
    if (driver_check) driver_check();
  }
};

/// What the dialog reads and calls outside itself; tests replace the lists and the choosers.
struct DriverCheckServices {
  UserPrompt* prompt = nullptr;  ///< message boxes; required
  std::filesystem::path program_directory;
  std::filesystem::path user_driver_list = user_driver_list_path();
  std::function<std::vector<OdbcDriver>()> drivers = installed_odbc_drivers;
  std::function<DriverManagerState()> driver_manager = driver_manager_state;
  /// Where an installed MySQL-capable library may lie when no driver entry names one.
  std::vector<std::filesystem::path> mysql_libraries = default_mysql_libraries();
  /// The SQL Server ODBC driver the target connects with; empty: the default among those installed.
  std::string sql_server_driver;
  /// Asks for a folder; null: the desktop's folder chooser.
  std::function<std::optional<std::filesystem::path>(const std::string& title)> choose_folder;
  /// Opens an address in the browser; null: the desktop's opener.
  std::function<void(const QString& url)> open_url;
  std::string mysql_setup_url = "https://dev.mysql.com/downloads/connector/odbc/";
  std::string microsoft_setup_url = "https://learn.microsoft.com/sql/connect/odbc/download-odbc-driver-for-sql-server";
};

/// The download addresses from the config file's "DriverCheck" section ("MySqlSetupUrl",
/// "MicrosoftSetupUrl"), where the file sets them, and the SQL Server driver chosen in Config.
void read_setup_addresses(const ConfigFile& file, DriverCheckServices& services);

/// The dialog. Window thread only; modal.
class DriverCheckDialog : public QDialog {
  Q_OBJECT
 public:
  /// The install button's command id.
  static constexpr int kInstallCommand = 2215;

  DriverCheckDialog(DriverCheckHost& host, DriverCheckServices services, QWidget* parent = nullptr);

  const std::vector<StatusRow>& source_rows() const { return source_rows_; }
  const std::vector<StatusRow>& target_rows() const { return target_rows_; }
  /// The three texts of each row, source block first, as shown.
  const QList<QLabel*>& row_labels() const { return row_labels_; }
  /// What serves each row on this machine, beside it, in row order.
  const QList<QLabel*>& linux_labels() const { return linux_labels_; }
  QPushButton* button(const QString& text) const;

  /// "Open Config": closes and opens the configuration dialog.
  void open_config();
  /// "Install Mysql ODBC 3.51 Driver"; the button is not offered on Linux, where the notes name
  /// the system's packages instead.
  void install_driver();

 private:
  QWidget* block(const char* caption, const std::vector<StatusRow>& rows, const char* link_text, const std::string& url,
                 bool with_install, const char* note);

  DriverCheckHost& host_;
  DriverCheckServices services_;
  std::vector<StatusRow> source_rows_;
  std::vector<StatusRow> target_rows_;
  QList<QLabel*> row_labels_;
  QList<QLabel*> linux_labels_;
};

/// Runs the dialog modally over the parent with the driver manager's lists, the desktop's choosers
/// and the download addresses of the config file (when it sets them).
int exec_driver_check(DriverCheckHost& host, UserPrompt& prompt, const std::filesystem::path& program_directory,
                      const std::filesystem::path& config_path, QWidget* parent);

}  // namespace tabulon
