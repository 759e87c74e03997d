#pragma once
// The configuration dialog: how to reach the source (MySQL) and the target (SQL Server), kept
// in the config file on request and handed to the main window by "Connect".

#include <QDialog>
#include <QMap>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/config_settings.h"
#include "config/data_sources.h"
#include "data/connecting.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QPushButton;

namespace tabulon {

class Messenger;
class PasswordStore;
class UserPrompt;

/// What the dialog asks of the main window.
class ConfigDialogHost {
 public:
  virtual ~ConfigDialogHost() = default;
  /// Takes both sides' settings and the Auto Backup flag ("Connect").
  virtual void apply_settings(const ConnectionSettings& source, const ConnectionSettings& target, bool auto_backup) = 0;
  /// Takes the target sessions that write a migration's rows ("Connect").
  virtual void set_write_connections(int /*sessions*/) {}
  /// Takes the statement time limit in seconds, 0 for none ("Connect").
  virtual void set_statement_timeout(int /*seconds*/) {}
  /// Takes the "Verify after migration" flag ("Connect").
  virtual void set_verify_after_migration(bool /*on*/) {}
  /// Posts the Connect command to the main window.
  virtual void post_connect() = 0;
  /// Adds the "Tips" tab holding the hint pane, or removes it and hides the pane.
  virtual void set_tips_shown(bool shown) = 0;
  /// Shows the "Task List" tab of the output area.
  virtual void show_task_list() = 0;
};

/// A host made of callbacks, for a window that wires the dialog with lambdas; unset ones do nothing.
struct ConfigDialogCallbacks : ConfigDialogHost {
  std::function<void(const ConnectionSettings&, const ConnectionSettings&, bool)> apply;
  std::function<void(int)> write_connections;
  std::function<void(int)> statement_timeout;
  std::function<void(bool)> verify_after_migration;
  std::function<void()> connect;
  std::function<void(bool)> tips;
  std::function<void()> task_list;
  void apply_settings(const ConnectionSettings& s, const ConnectionSettings& t, bool backup) override {
    if (apply) apply(s, t, backup);
  }
  void set_write_connections(int sessions) override {
    if (write_connections) write_connections(sessions);
  }
  void set_statement_timeout(int seconds) override {
    if (statement_timeout) statement_timeout(seconds);
  }
  void set_verify_after_migration(bool on) override {
    if (verify_after_migration) verify_after_migration(on);
  }
  void post_connect() override {
    if (connect) connect();
  }
  void set_tips_shown(bool shown) override {
    if (tips) tips(shown);
  }
  void show_task_list() override {
    if (task_list) task_list();
  }
};

/// What the dialog calls outside itself; tests replace the lists, the keyring and the probe.
struct ConfigDialogServices {
  UserPrompt* prompt = nullptr;        ///< message boxes; required
  PasswordStore* passwords = nullptr;  ///< the keyring; required
  Messenger* messenger = nullptr;      ///< the output window's message routine; required
  std::function<std::vector<OdbcDriver>()> drivers = installed_odbc_drivers;
  std::function<OpenOutcome(std::string_view connection_string, int login_timeout_seconds)> probe = probe_connection;
  std::function<std::vector<DataSourceEntry>()> data_sources = odbc_data_sources;
  std::function<std::vector<std::string>()> sql_server_aliases = [] { return freetds_servers(freetds_conf_files()); };
  /// This computer's name; empty: the system's.
  std::string host_name;
};

/// The dialog. Window thread only; modal.
class ConfigDialog : public QDialog {
  Q_OBJECT
 public:
  /// Control ids of the dialog, for tests and for the host to find them.
  enum Id {
    kSourceProvider = 1007,
    kSourceName = 1017,
    kSourceNameLabel = 1047,
    kSourceUser = 1004,
    kSourcePassword = 1005,
    kSourceCatalog = 1006,
    kSourceCatalogLabel = 1061,
    kSourceConnect = 1020,
    kTargetProvider = 1010,
    kTargetName = 1018,
    kTargetNameLabel = 1048,
    kTargetUser = 1011,
    kTargetPassword = 1012,
    kTargetCatalog = 1013,
    kTargetCatalogLabel = 1060,
    kTargetConnect = 1022,
    kTargetDriver = 1070,  ///< the SQL Server ODBC driver the target connects with
    kSourcePort = 1074,    ///< the port beside the host, for "TCP/IP:Port"
    kTargetPort = 1075,
    kSourceDriver = 1076,  ///< the MySQL ODBC driver the source connects with by host and port
    kSourceDbms = 1009,
    kTargetDbms = 1021,
    kSourceGroup = 1043,
    kTargetGroup = 1044,
    kConfigFlag = 1008,
    kAutoBackup = 1016,
    kDisplayTips = 1019,
    kVerifyAfterMigration = 1073,  ///< a migration compares the tables it copied
    kWriteConnections = 1072,      ///< target sessions that write the rows side by side
    kStatementTimeout = 1077,      ///< the statement time limit, seconds
    kTestButton = 3,
    kSaveButton = 4,
    kConnectButton = 1,
    kCloseButton = 2,
  };

  /// Opens over the config file (read when it exists) and fills every list.
  ConfigDialog(std::filesystem::path config_path, ConfigDialogHost& host, ConfigDialogServices services,
               QWidget* parent = nullptr);

  /// The control with the id; null for an unknown id.
  QWidget* control(int id) const { return controls_.value(id, nullptr); }
  /// The one-line note under the buttons (the keyring's answer), empty when there is none.
  QString note() const;
  /// The values as the controls hold them.
  DialogValues values() const;

  /// "&Test Connections".
  void test_connections();
  /// "Save Config".
  void save_config();
  /// "Connect": writes, hands over, closes, posts Connect.
  void connect_sides();

 private:
  struct SideControls {
    Side side;
    QComboBox* dbms;
    QGroupBox* group;
    QComboBox* provider;
    QComboBox* source_name;
    QLabel* name_label;
    QLineEdit* user;
    QLineEdit* password;
    QLineEdit* catalog;
    QLabel* catalog_label;
    QCheckBox* connect;
    QComboBox* driver;  ///< the side's ODBC driver; the source's entries hold the name as data
    QLineEdit* port;    ///< beside the host, shown for "TCP/IP:Port"
    QLabel* port_label;
  };
  /// The provider name behind the chosen entry (the entries show what it means here).
  static std::string provider_of(const SideControls& side);

  SideControls build_side(Side side, const QString& dbms);
  void open_config();
  void initialise();
  void provider_changed(SideControls& side);
  void put(SideControls& side, const SideValues& values);
  SideValues taken(const SideControls& side) const;
  /// One side's outcome as lines: the result first, then the driver's own texts; false on failure.
  bool test_side(const SideControls& side, const char* success, const char* failure, std::string& outcome);
  void show_note(const std::string& note);

  std::filesystem::path config_path_;
  ConfigDialogHost& host_;
  ConfigDialogServices services_;
  QMap<int, QWidget*> controls_;
  SideControls source_{};
  SideControls target_{};
  QCheckBox* config_flag_ = nullptr;
  QCheckBox* auto_backup_ = nullptr;
  QCheckBox* verify_after_ = nullptr;
  QCheckBox* display_tips_ = nullptr;
  QSpinBox* write_connections_ = nullptr;
  QSpinBox* statement_timeout_ = nullptr;
  QLabel* note_ = nullptr;
  DialogValues loaded_;
  bool source_driver_in_turn_ = false;  ///< no source driver chosen: the installed ones are tried in turn
};

/// What the dialog shows for a provider name: "Host and port" for "TCP/IP:Port", "ODBC data
/// source (DSN)" for the ODBC bridge, "FreeTDS server (freetds.conf)" for the SQL Server provider.
QString provider_label(std::string_view provider);

/// Runs the dialog modally over the parent with the desktop's keyring and the driver manager's
/// lists; returns QDialog::Accepted after "Connect".
int exec_config_dialog(const std::filesystem::path& config_path, ConfigDialogHost& host, UserPrompt& prompt,
                       Messenger& messenger, QWidget* parent);

}  // namespace tabulon
