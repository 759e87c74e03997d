/*
 * Builds the configuration dialog, fills it from the config file and the keyring, and tests, saves
 * or hands over what the user entered. The constructor creates the controls, then open_config()
 * reads the file into loaded_, then initialise() fills the two sides from it, and only then are
 * the buttons and provider lists connected. Every action reads the form afresh through taken(), so
 * a test or a save works on what is shown and not on what was loaded. Connect saves first, passes
 * the settings to the host, closes the dialog and then asks the host to connect. File, keyring,
 * prompt and driver list are reached through services_, the main window through host_.
 */
#include "config/config_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSysInfo>
#include <QVBoxLayout>
#include <algorithm>

#include "config/driver_check.h"
#include "config/password_store.h"
#include "data/statement_watch.h"
#include "task/messages.h"
#include "task/user_prompt.h"
#include "transfer/write_sessions.h"

namespace tabulon {

namespace {

// Shown when the config file exists but cannot be read; a missing file is a first start and gives
// no message.
constexpr const char* kNoValidFile = "找不到有效配置文件(%s),检查配置文件路径!";
constexpr const char* kNoTestObject = "No TEST Object Selected!";
constexpr const char* kSaved = "The Config Infomation saved successfully!";
constexpr const char* kNotSaved = "The Config Infomation could not be saved: %s";
constexpr const char* kSavedWhat =
    "Kept in %s: the source and target connection properties (user ids, names, catalogs) and the options.";
// save_config() picks between this text and the next by whether the save returned a note, and uses
// neither when both passwords are empty.
constexpr const char* kPasswordsKept = "The passwords are kept in the keyring.";
constexpr const char* kPasswordsAsked = "The passwords are not kept (no keyring): Connect asks for them.";
constexpr const char* kOnlyFlagSaved =
    "Only \"Config=false\" was written to %s: the connection properties are not kept while \"Properties "
    "from and to config file\" is unticked. Tick it and press Save Config to keep them.";
// This host is filled in as real text, while the two ports below are only placeholders and
// tooltips and are not written into the port field.
constexpr const char* kDefaultTcpHost = "127.0.0.1";
constexpr const char* kDefaultSourcePort = "3306";
constexpr const char* kDefaultTargetPort = "1433";

// Texts cross between Qt and the rest of the program as UTF-8. The length is passed along because
// a string_view need not end in a zero byte.
QString qt(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string text_of(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace

// Only the label is made readable; the provider's own name stays behind the entry as item data. A
// provider without a label here is shown under its own name.
QString provider_label(std::string_view provider) {
  if (provider == kProviderTcpPort) return "Host and port";
  if (provider == kProviderOdbc) return "ODBC data source (DSN)";
  if (provider == kProviderSqlServer) return "FreeTDS server (freetds.conf)";
  return qt(provider);
}

// Reads the item data, not the visible label, so labels can be reworded without changing what is
// compared or saved. With no entry selected the result is empty.
std::string ConfigDialog::provider_of(const SideControls& side) {
  return text_of(side.provider->currentData().toString());
}

// The order of the steps matters: the controls must exist before open_config() sets them, and
// loaded_ must be filled before initialise() reads it. The host is kept by reference and has to
// outlive the dialog.
ConfigDialog::ConfigDialog(std::filesystem::path config_path, ConfigDialogHost& host, ConfigDialogServices services,
                           QWidget* parent)
    : QDialog(parent), config_path_(std::move(config_path)), host_(host), services_(std::move(services)) {
  setModal(true);
  setFont(QFont("Arial", 8));

  auto* top = new QGridLayout;
  // Each control gets its id twice, as object name and as key in controls_, so it can be found
  // either way. The later helpers do the same.
  auto add_dbms = [&](int column, const char* label, int id) {
    auto* box = new QComboBox;
    box->setObjectName(QString::number(id));
    controls_.insert(id, box);
    top->addWidget(new QLabel(label), 0, column);
    top->addWidget(box, 0, column + 1);
    return box;
  };
  QComboBox* source_dbms = add_dbms(0, "    Source DB:", kSourceDbms);
  QComboBox* target_dbms = add_dbms(2, "    Target DB:", kTargetDbms);

  source_ = build_side(Side::Source, "MySQL");
  target_ = build_side(Side::Target, "MSSQL");
  // build_side() leaves dbms null. It has to be set before initialise(), which fills these lists
  // and reads the kind of DBMS back from them.
  source_.dbms = source_dbms;
  target_.dbms = target_dbms;

  auto make_check = [&](const char* text, int id) {
    auto* box = new QCheckBox(text);
    box->setObjectName(QString::number(id));
    controls_.insert(id, box);
    return box;
  };
  config_flag_ = make_check("Properties from and to config file", kConfigFlag);
  auto_backup_ = make_check("Auto Backup (need more time and disk space)", kAutoBackup);
  display_tips_ = make_check("Display Tips", kDisplayTips);
  config_flag_->setToolTip("Keep the connection properties in " + QString::fromStdString(config_path_.string()) +
                           " (passwords in the keyring) and read them back at the next start");
  verify_after_ = make_check("Verify after migration (compare every copied row)", kVerifyAfterMigration);
  write_connections_ = new QSpinBox;
  write_connections_->setObjectName(QString::number(kWriteConnections));
  // 0 shows "auto": as many sessions as measurement finds the target can take.
  write_connections_->setRange(0, kMaxWriteConnections);
  write_connections_->setSpecialValueText("auto");
  // The field starts at 0, so a default below that is shown as "auto".
  write_connections_->setValue(std::max(0, kDefaultWriteConnections));
  write_connections_->setToolTip(
      "Target sessions that write the rows of a migration side by side; auto adds sessions while the rows per "
      "second grow");
  controls_.insert(kWriteConnections, write_connections_);
  statement_timeout_ = new QSpinBox;
  statement_timeout_->setObjectName(QString::number(kStatementTimeout));
  // The special text replaces the lowest value, so 0 seconds reads "no limit" and 30 reads "30 s".
  statement_timeout_->setRange(0, kMaxStatementTimeoutSeconds);
  statement_timeout_->setValue(kDefaultStatementTimeoutSeconds);
  statement_timeout_->setSuffix(" s");
  statement_timeout_->setSpecialValueText("no limit");
  statement_timeout_->setToolTip(
      "The longest a statement waits for an answer of its server; rows that keep coming are no wait");
  controls_.insert(kStatementTimeout, statement_timeout_);

  auto make_button = [&](const char* text, int id) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::number(id));
    // Without this a focused button would take over the Enter key; so Enter in a field presses
    // Connect, the one default button.
    b->setAutoDefault(false);
    controls_.insert(id, b);
    return b;
  };
  QPushButton* test = make_button("&Test Connections", kTestButton);
  QPushButton* save = make_button("Save Config", kSaveButton);
  QPushButton* connect_button = make_button("Connect", kConnectButton);
  QPushButton* close = make_button("Close", kCloseButton);
  connect_button->setDefault(true);

  note_ = new QLabel;
  note_->setObjectName("note");
  note_->setVisible(false);

  auto* sides = new QHBoxLayout;
  sides->addWidget(source_.group);
  sides->addWidget(target_.group);
  auto* checks = new QVBoxLayout;
  checks->addWidget(config_flag_);
  checks->addWidget(auto_backup_);
  checks->addWidget(verify_after_);
  checks->addWidget(display_tips_);
  auto* writers = new QHBoxLayout;
  auto* writers_label = new QLabel("Target write sessions:");
  writers_label->setBuddy(write_connections_);
  writers->addWidget(writers_label);
  writers->addWidget(write_connections_);
  auto* timeout_label = new QLabel("Statement time limit:");
  timeout_label->setBuddy(statement_timeout_);
  writers->addWidget(timeout_label);
  writers->addWidget(statement_timeout_);
  writers->addStretch();
  checks->addLayout(writers);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(test);
  buttons->addWidget(save);
  buttons->addStretch();
  buttons->addWidget(connect_button);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(sides);
  layout->addLayout(checks);
  layout->addLayout(buttons);
  layout->addWidget(note_);

  // Both calls come before the signals are connected, so filling the form does not run the
  // handlers; initialise() calls provider_changed() itself where it is needed.
  open_config();
  initialise();

  QObject::connect(test, &QPushButton::clicked, this, [this] { test_connections(); });
  QObject::connect(save, &QPushButton::clicked, this, [this] { save_config(); });
  QObject::connect(connect_button, &QPushButton::clicked, this, [this] { connect_sides(); });
  QObject::connect(close, &QPushButton::clicked, this, &QDialog::reject);
  // Takes effect at once, without saving or connecting. The signal is clicked, which a
  // setChecked() from code does not send, so open_config() tells the host separately.
  QObject::connect(display_tips_, &QCheckBox::clicked, this, [this](bool on) { host_.set_tips_shown(on); });
  // The lambda copies the pointer to the side, not the loop variable's address; source_ and
  // target_ are members and live as long as the dialog.
  for (SideControls* side : {&source_, &target_})
    QObject::connect(side->provider, &QComboBox::currentIndexChanged, this, [this, side] { provider_changed(*side); });
}

// Creates one side's controls and lays them out in its group box; the two sides differ in ids,
// hints and driver list. The lists stay empty here and are filled by initialise() and
// provider_changed().
ConfigDialog::SideControls ConfigDialog::build_side(Side side, const QString& dbms) {
  const bool source = side == Side::Source;
  SideControls c{};
  c.side = side;
  c.group = new QGroupBox(dbms);
  c.provider = new QComboBox;
  c.source_name = new QComboBox;
  c.source_name->setEditable(true);
  // Typed names are used but not added to the list, which holds only what the provider offers.
  c.source_name->setInsertPolicy(QComboBox::NoInsert);
  c.source_name->setMinimumContentsLength(20);  // a host name beside the port stays readable
  c.name_label = new QLabel("Source Name:");
  c.user = new QLineEdit;
  c.password = new QLineEdit;
  c.password->setEchoMode(QLineEdit::Password);
  c.catalog = new QLineEdit;
  c.catalog_label = new QLabel("Catalog Name:");
  c.connect = new QCheckBox("Conn");
  c.port = new QLineEdit;
  // The default port is only a hint. A field left empty stays empty, and taken() then passes the
  // host without a port.
  c.port->setPlaceholderText(source ? kDefaultSourcePort : kDefaultTargetPort);
  // Five characters hold the highest port, 65535; the width is measured for six digits to leave
  // some room.
  c.port->setMaxLength(5);
  c.port->setFixedWidth(QFontMetrics(c.port->font()).horizontalAdvance("000000") + 12);
  c.port_label = new QLabel("Port:");
  c.port_label->setBuddy(c.port);

  // The same kind of control has a different id on each side, so this table picks the id by side.
  // The driver list is registered separately further down.
  const std::pair<int, QWidget*> ids[] = {
      {source ? kSourceGroup : kTargetGroup, c.group},
      {source ? kSourceProvider : kTargetProvider, c.provider},
      {source ? kSourceName : kTargetName, c.source_name},
      {source ? kSourceNameLabel : kTargetNameLabel, c.name_label},
      {source ? kSourceUser : kTargetUser, c.user},
      {source ? kSourcePassword : kTargetPassword, c.password},
      {source ? kSourceCatalog : kTargetCatalog, c.catalog},
      {source ? kSourceCatalogLabel : kTargetCatalogLabel, c.catalog_label},
      {source ? kSourceConnect : kTargetConnect, c.connect},
      {source ? kSourcePort : kTargetPort, c.port},
  };
  for (const auto& [id, w] : ids) {
    w->setObjectName(QString::number(id));
    controls_.insert(id, w);
  }

  // What each field wants, in this machine's terms.
  c.provider->setToolTip(source ? "How the source is reached: by host and port through the installed MySQL ODBC "
                                  "driver (MariaDB Connector/ODBC), or by an ODBC data source (DSN) of odbc.ini"
                                : "How the target is reached: by host and port through the SQL Server ODBC driver "
                                  "below (FreeTDS), by an ODBC data source (DSN) of odbc.ini, or by a server of "
                                  "freetds.conf");
  c.source_name->setToolTip("The server's host name or address, the data source, or the freetds.conf server");
  c.port->setToolTip(QString("The server's TCP port; ") + (source ? kDefaultSourcePort : kDefaultTargetPort) +
                     " when left empty");
  c.user->setToolTip(source ? "The MySQL or MariaDB login; root when left empty" : "The SQL Server login");
  c.password->setToolTip(
      "Kept in the desktop's keyring, never in the config file; without a keyring Connect asks "
      "for it");
  c.catalog->setToolTip(source ? "The database the source tree opens" : "The database the target tree opens");
  c.connect->setToolTip(source ? "Conn: test and connect the source side (untick to leave it as it is)"
                               : "Conn: test and connect the target side (untick to leave it as it is)");

  auto* grid = new QGridLayout(c.group);
  grid->addWidget(new QLabel("Connect by:"), 0, 0);
  grid->addWidget(c.provider, 0, 1);
  grid->addWidget(c.name_label, 1, 0);
  auto* where = new QHBoxLayout;
  where->setContentsMargins(0, 0, 0, 0);
  where->addWidget(c.source_name, 1);
  where->addWidget(c.port_label);
  where->addWidget(c.port);
  grid->addLayout(where, 1, 1);
  grid->addWidget(new QLabel("User ID:"), 2, 0);
  grid->addWidget(c.user, 2, 1);
  grid->addWidget(new QLabel("Password:"), 3, 0);
  grid->addWidget(c.password, 3, 1);
  grid->addWidget(c.catalog_label, 4, 0);
  grid->addWidget(c.catalog, 4, 1);
  grid->addWidget(c.connect, 5, 1);
  c.driver = new QComboBox;
  c.driver->setObjectName(QString::number(source ? kSourceDriver : kTargetDriver));
  controls_.insert(source ? kSourceDriver : kTargetDriver, c.driver);
  // The source's list is closed and its entries carry the driver name as data, while the target's
  // can be typed into. That is why taken() reads item data for one and the text for the other.
  if (source) {
    // Seen only while no entry is selected, which initialise() brings about when there is neither
    // a stored nor a default driver.
    c.driver->setPlaceholderText("none usable (see Connect > Driver Check)");
    c.driver->setToolTip(
        "The installed MySQL or MariaDB ODBC driver the source connects with by host and port, by its "
        "name in the driver list (odbcinst -q -d lists them); until one is chosen they are tried in this order");
  } else {
    c.driver->setEditable(true);
    c.driver->setInsertPolicy(QComboBox::NoInsert);
    c.driver->setToolTip("The installed ODBC driver that serves SQL Server (odbcinst -q -d lists them)");
  }
  grid->addWidget(new QLabel("ODBC Driver:"), 6, 0);
  grid->addWidget(c.driver, 6, 1);
  return c;
}

// Copies the file's values into loaded_ and sets the options shared by both sides; the sides
// themselves wait for initialise(), which fills their lists first. Without a file loaded_ keeps
// its defaults.
void ConfigDialog::open_config() {
  const ConfigFile file(config_path_);
  const LoadedConfig loaded = load_config(file, *services_.passwords);
  if (!loaded.exists) {
    // A first start: what the user types is meant to be kept.
    config_flag_->setChecked(true);
    return;  // defaults, no message
  }
  // An unreadable file does not end the loading: after the message the form is filled from
  // whatever values load_config() returned.
  if (!loaded.readable) services_.prompt->message_box(strprintf(kNoValidFile, config_path_.string().c_str()));
  loaded_ = loaded.values;
  config_flag_->setChecked(loaded_.config);
  auto_backup_->setChecked(loaded_.auto_backup);
  verify_after_->setChecked(loaded_.verify_after_migration);
  display_tips_->setChecked(loaded_.tips);
  // 0 or less leaves the spin box at the default set in the constructor. For the time limit below,
  // 0 is a real choice, "no limit", and only a negative value keeps the default.
  if (loaded_.write_connections > 0) write_connections_->setValue(loaded_.write_connections);
  if (loaded_.statement_timeout_seconds >= 0) statement_timeout_->setValue(loaded_.statement_timeout_seconds);
  host_.set_tips_shown(loaded_.tips);
  // There is one line for remarks, so the note goes first and the warning is shown only when there
  // is no note.
  show_note(loaded.note.empty() ? loaded.warning : loaded.note);
}

// Fills the lists and selects in them what loaded_ holds. It is meant to run once, since it adds
// entries without clearing the lists and connects a signal.
void ConfigDialog::initialise() {
  setWindowTitle("Config");
  for (QComboBox* box : {source_.dbms, target_.dbms}) {
    for (std::string_view kind : kDbmsKinds) box->addItem(qt(kind));
    // The kind of DBMS on each side is fixed; the lists only show it.
    box->setEnabled(false);
  }
  source_.dbms->setCurrentText("MySQL");
  target_.dbms->setCurrentText("MSSQL");
  source_.group->setTitle(source_.dbms->currentText());
  target_.group->setTitle(target_.dbms->currentText());

  for (auto [side, values] : {std::pair{&source_, &loaded_.source}, std::pair{&target_, &loaded_.target}}) {
    // Host and port first, the usual way here; the names behind the entries are the file's.
    std::vector<std::string> providers = providers_for(text_of(side->dbms->currentText()));
    // Moves host and port to the front and keeps the others in their order: DSN, host and port,
    // FreeTDS would become host and port, DSN, FreeTDS.
    std::stable_partition(providers.begin(), providers.end(),
                          [](const std::string& p) { return p == kProviderTcpPort; });
    for (const std::string& p : providers) side->provider->addItem(provider_label(p), qt(p));
    // The index is looked up in the reordered list, the same one the entries were added from, so
    // position and entry agree.
    side->provider->setCurrentIndex(provider_index(providers, values->provider));
    // Has to come before put(), because it clears the server name and sets the provider's default,
    // which would wipe out the name from the file.
    provider_changed(*side);
    put(*side, *values);
    // Both sides start ticked, whatever the loaded values say.
    side->connect->setChecked(true);
  }
  const std::vector<OdbcDriver> drivers = services_.drivers();
  // The source's drivers in the order they are tried; one that cannot connect says so, and the
  // one in the file stays chosen even when it is gone.
  auto add_source_driver = [&](const std::string& name, bool usable) {
    // The visible text may end in " (not usable)", so the plain name is stored as data, and the
    // searches and taken() go by that.
    source_.driver->addItem(usable ? qt(name) : qt(name) + " (not usable)", qt(name));
  };
  for (const std::string& name : mysql_driver_names(drivers)) {
    // The result is used without a check, which relies on mysql_driver_names() returning only
    // names that are in this same list.
    const auto entry =
        std::find_if(drivers.begin(), drivers.end(), [&](const OdbcDriver& d) { return d.name == name; });
    add_source_driver(name, driver_usable(*entry));
  }
  const std::string source_choice =
      loaded_.source.odbc_driver.empty() ? default_mysql_driver(drivers) : loaded_.source.odbc_driver;
  if (!source_choice.empty() && source_.driver->findData(qt(source_choice)) < 0)
    add_source_driver(source_choice, false);
  // Index -1 selects nothing and lets the placeholder text show.
  source_.driver->setCurrentIndex(source_choice.empty() ? -1 : source_.driver->findData(qt(source_choice)));
  // Until a driver is chosen the source tries the installed ones in turn, as files without the
  // key always did, when that starts with the one shown.
  source_driver_in_turn_ = loaded_.source.odbc_driver.empty() && source_choice == mysql_driver_name(drivers, 1);
  // Connected only after the selection above, so the signal now stands for a choice made in the
  // list. Picking the entry already shown changes no index and keeps the flag.
  QObject::connect(source_.driver, &QComboBox::currentIndexChanged, this, [this] { source_driver_in_turn_ = false; });
  // The SQL Server drivers installed; the one in the file stays choosable even when it is gone.
  for (const std::string& name : sql_server_driver_names(drivers)) target_.driver->addItem(qt(name));
  const std::string chosen =
      loaded_.target.odbc_driver.empty() ? default_sql_server_driver(drivers) : loaded_.target.odbc_driver;
  // A driver missing from the installed ones is added under its stored name, so opening and saving
  // the dialog does not replace it.
  if (target_.driver->findText(qt(chosen)) < 0) target_.driver->addItem(qt(chosen));
  target_.driver->setCurrentIndex(target_.driver->findText(qt(chosen)));
}

// Refills the server list and shows the port only for host and port. Called by initialise() for
// each side and later whenever another provider is selected; user, password, catalog and the
// port's text are left alone.
void ConfigDialog::provider_changed(SideControls& side) {
  const bool source = side.side == Side::Source;
  const std::string provider = provider_of(side);
  // Also empties the editable text, since a name that fits one provider, such as a DSN, means
  // nothing to the next.
  side.source_name->clear();
  const bool by_host = provider == kProviderTcpPort;
  side.port->setVisible(by_host);
  side.port_label->setVisible(by_host);
  auto set_labels = [&] {
    side.name_label->setText(provider == kProviderOdbc ? "Data source:" : "Server:");
    if (source) side.catalog_label->setText("Catalog Name:");
  };
  if (provider == kProviderSqlServer) {
    const std::vector<std::string> aliases = services_.sql_server_aliases();
    for (const std::string& a : aliases) side.source_name->addItem(qt(a));
    // A host name given in the services takes the place of this machine's own name, which is asked
    // for only when none was given.
    const std::string host = services_.host_name.empty() ? text_of(QSysInfo::machineHostName()) : services_.host_name;
    side.source_name->setCurrentIndex(entry_for_host(aliases, host));
    set_labels();
  } else if (provider == kProviderOdbc) {
    const std::string dbms = text_of(side.dbms->currentText());
    for (const std::string& n : data_source_names(services_.data_sources(), dbms)) side.source_name->addItem(qt(n));
    // Adding entries to an empty list can select the first one; -1 undoes that, so the user has to
    // choose the data source.
    side.source_name->setCurrentIndex(-1);
    set_labels();
  } else if (by_host) {
    side.name_label->setText("Host:");
    side.source_name->setEditText(kDefaultTcpHost);
  }
}

// Writes loaded values into the controls; the provider must be selected already, because it
// decides whether the name is split. taken() joins the parts again.
void ConfigDialog::put(SideControls& side, const SideValues& values) {
  // A name read from the file is shown in place of the provider's default.
  if (!values.source_name.empty()) {
    // The file keeps "host:port" in one value; the form shows the two apart.
    const std::size_t colon = values.source_name.rfind(':');
    // Splits only at a single colon: "db1:3307" becomes host "db1" and port "3307", while a name
    // with several colons stays whole in the host field.
    if (provider_of(side) == kProviderTcpPort && colon != std::string::npos && values.source_name.find(':') == colon) {
      side.source_name->setEditText(qt(values.source_name.substr(0, colon)));
      side.port->setText(qt(values.source_name.substr(colon + 1)));
    } else {
      side.source_name->setEditText(qt(values.source_name));
    }
  }
  side.user->setText(qt(values.user_id));
  side.password->setText(qt(values.password));
  side.catalog->setText(qt(values.catalog_name));
}

// The counterpart of put(): reads one side of the form into values that can be saved or turned
// into settings. Nothing is checked here, so empty fields come back as empty strings.
SideValues ConfigDialog::taken(const SideControls& side) const {
  SideValues v;
  v.connect = side.connect->isChecked();
  v.provider = provider_of(side);
  v.source_name = text_of(side.source_name->currentText());
  // A host typed as host:port keeps its own port.
  const std::string port = text_of(side.port->text().trimmed());
  // Host "db1" with port "3307" gives "db1:3307"; with the port left empty it stays "db1". Other
  // providers ignore the port field, which may still hold text while hidden.
  if (v.provider == kProviderTcpPort && !port.empty() && v.source_name.find(':') == std::string::npos)
    v.source_name += ":" + port;
  v.user_id = text_of(side.user->text());
  v.password = text_of(side.password->text());
  v.catalog_name = text_of(side.catalog->text());
  if (side.side == Side::Target)
    v.odbc_driver = text_of(side.driver->currentText().trimmed());
  else if (!source_driver_in_turn_)
    v.odbc_driver = text_of(side.driver->currentData().toString());
  return v;
}

DialogValues ConfigDialog::values() const {
  DialogValues v;
  v.config = config_flag_->isChecked();
  v.auto_backup = auto_backup_->isChecked();
  v.verify_after_migration = verify_after_->isChecked();
  v.tips = display_tips_->isChecked();
  v.write_connections = write_connections_->value();
  v.statement_timeout_seconds = statement_timeout_->value();
  v.source = taken(source_);
  v.target = taken(target_);
  return v;
}

QString ConfigDialog::note() const { return note_->text(); }

// An empty note leaves the label as it is, hidden until the first note comes.
void ConfigDialog::show_note(const std::string& note) {
  if (note.empty()) return;
  note_->setText(qt(note));
  note_->setVisible(true);
}

// Builds the connection string from the form and tries it, without saving. The outcome starts with
// the success or failure text, followed by the messages gathered on the way and, if an opening was
// tried and failed, its error.
bool ConfigDialog::test_side(const SideControls& side, const char* success, const char* failure, std::string& outcome) {
  const ConnectionSettings settings = settings_of(taken(side));
  // The driver tries' texts are gathered, so both sides' outcomes show in one box.
  GatheringPrompt tries(*services_.prompt);
  ConnectContext context{*services_.messenger, tries, services_.drivers, services_.probe};
  const BuiltConnection built = build_connection(side.side, settings, true, context);
  // With no connection string there is nothing to try, so an empty outcome is used in place of a
  // probe.
  const OpenOutcome opened =
      built.ok ? services_.probe(built.connection_string, built.login_timeout_seconds) : OpenOutcome{};
  outcome = opened.ok ? success : failure;
  for (const std::string& text : tries.boxes) outcome += "\n" + text;
  // Without a connection string there was no provider to give an error text.
  if (!opened.ok && built.ok) outcome += "\n" + opened.error;
  return opened.ok;
}

// Tests the ticked sides, source first, and shows one box for both: an error box as soon as one of
// them failed, with the other's result still in it.
void ConfigDialog::test_connections() {
  if (!source_.connect->isChecked() && !target_.connect->isChecked()) {
    services_.prompt->message_box(kNoTestObject);
    return;
  }
  std::string text;
  bool all_ok = true;
  const auto test = [&](const SideControls& side, const char* success, const char* failure) {
    std::string outcome;
    // test_side() stands on the left of && so that it runs even when the other side has already
    // failed; the other way round the target would be skipped.
    all_ok = test_side(side, success, failure, outcome) && all_ok;
    text += (text.empty() ? "" : "\n\n") + outcome;
  };
  if (source_.connect->isChecked()) test(source_, "Source Connection Successful!", "Source DB Connect ERROR!");
  if (target_.connect->isChecked()) test(target_, "Target Connection Successful!", "Target DB Connect ERROR!");
  if (all_ok)
    services_.prompt->message_box(text);
  else
    services_.prompt->error_box(text);
}

// Saves the form and keeps the dialog open. The note is shown before the result is looked at, so
// it appears even when the save failed.
void ConfigDialog::save_config() {
  const SaveOutcome saved =
      tabulon::save_config(ConfigFile(config_path_), values(), *services_.passwords, SaveKind::SaveConfig);
  show_note(saved.note);
  if (!saved.ok) {
    services_.prompt->message_box(strprintf(kNotSaved, saved.error.c_str()));
    return;
  }
  const std::string path = config_path_.string();
  // With the flag unticked the user is told that only the flag was written, and the text about
  // kept properties and passwords is skipped.
  if (!config_flag_->isChecked()) {
    services_.prompt->message_box(strprintf(kOnlyFlagSaved, path.c_str()));
    return;
  }
  const DialogValues v = values();
  const bool any_password = !v.source.password.empty() || !v.target.password.empty();
  std::string text = std::string(kSaved) + "\n" + strprintf(kSavedWhat, path.c_str());
  // An empty note is taken to mean that the keyring kept the passwords; any note means that
  // Connect will ask for them.
  if (any_password) text += std::string("\n") + (saved.note.empty() ? kPasswordsKept : kPasswordsAsked);
  services_.prompt->message_box(text);
}

// Hands the form to the host and closes. A failed save is only reported and does not stop the
// connecting, because the host gets its settings from the form and not from the file.
void ConfigDialog::connect_sides() {
  const DialogValues v = values();
  const SaveOutcome saved = tabulon::save_config(ConfigFile(config_path_), v, *services_.passwords, SaveKind::Connect);
  // The dialog closes: what the file could not keep goes to the output window.
  if (!saved.ok) services_.messenger->report("E::The Config Infomation could not be saved: %s", saved.error.c_str());
  if (!saved.note.empty()) services_.messenger->report("T::%s", saved.note.c_str());
  // The settings and options must reach the host before post_connect(), since the connecting that
  // it asks for uses them. The one time limit in the form goes to both sides.
  host_.apply_settings(settings_of(v.source, v.statement_timeout_seconds),
                       settings_of(v.target, v.statement_timeout_seconds), v.auto_backup);
  host_.set_write_connections(v.write_connections);
  host_.set_statement_timeout(v.statement_timeout_seconds);
  host_.set_verify_after_migration(v.verify_after_migration);
  accept();
  host_.post_connect();
  host_.show_task_list();
}

// Runs the dialog until it is closed and returns its result: accepted after Connect, rejected
// after Close. The services not set here keep their defaults.
int exec_config_dialog(const std::filesystem::path& config_path, ConfigDialogHost& host, UserPrompt& prompt,
                       Messenger& messenger, QWidget* parent) {
  // The dialog holds only a pointer to this store, so it is declared first and lives until exec()
  // has returned.
  KeychainPasswordStore keyring;
  ConfigDialogServices services;
  services.prompt = &prompt;
  services.passwords = &keyring;
  services.messenger = &messenger;
  ConfigDialog dialog(config_path, host, std::move(services), parent);
  return dialog.exec();
}

}  // namespace tabulon
