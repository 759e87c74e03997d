/*
 * Opens the config dialog on a file in a scratch directory, works its controls as a user would,
 * and checks what comes out: the controls' state, the file read back, the messages shown and the
 * calls made on the host. The fixture owns the prompt, keyring, messenger and host that the dialog
 * is given, and fixed lists take the place of the machine's drivers, data sources and aliases.
 * Within a test the file and these recorders carry state from one dialog to the next, so the order
 * of steps matters. Tests that need other drivers change the services before they build the
 * dialog.
 */
#include "config/config_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "config_test_support.h"
#include "support/collecting.h"
#include "task/messages.h"

namespace tabulon {
namespace {

using testing::MemoryKeyring;
using testing::RecordingHost;
using testing::ScratchDir;
using testing::ScriptedPrompt;
using testing::write_file;

class ConfigDialogTest : public ::testing::Test {
 protected:
  // Nothing exists at this path until a test or a dialog writes it, so a test that opens the
  // dialog straight away sees a first start.
  std::filesystem::path path() const { return dir_ / "migrator.MySQL.MSSQL.cfg"; }

  // Returned by value, so a test can replace one entry, as the driver tests do with drivers, and
  // leave the rest. The pointers refer to fixture members, which live until the test ends.
  ConfigDialogServices services() {
    ConfigDialogServices s;
    s.prompt = &prompt_;
    s.passwords = &keyring_;
    s.messenger = &messenger_;
    s.drivers = [] { return std::vector<OdbcDriver>{}; };
    // Each probe fails, so no test reaches a database through it.
    s.probe = [](std::string_view, int) { return OpenOutcome{false, "no probe in this test"}; };
    s.data_sources = [] {
      // Two data sources for each side, in mixed order, so that a list filtered by the driver's
      // name differs from the whole: shop and local_maria belong to MySQL, crm and tds to SQL
      // Server.
      return std::vector<DataSourceEntry>{{"shop", "MySQL ODBC 3.51 Driver"},
                                          {"crm", "SQL Server"},
                                          {"local_maria", "MariaDB Unicode"},
                                          {"tds", "FreeTDS"}};
    };
    // The alias of this computer is neither first nor last, so choosing it cannot be mistaken for
    // taking an end of the list. It is in capitals and host_name is not, so the match has to
    // ignore case.
    s.sql_server_aliases = [] { return std::vector<std::string>{"OTHER", "BUILDHOST\\SQLEXPRESS", "THIRD"}; };
    s.host_name = "buildhost";
    return s;
  }

  // Each call builds a new dialog, which loads the file as it is at that moment. Calling it again
  // after a save is how the tests check what the next start would show.
  std::unique_ptr<ConfigDialog> open() { return std::make_unique<ConfigDialog>(path(), host_, services()); }

  // T must be the control's class or a base of it. For another class, or an id without a control,
  // the cast gives null and the failure prints the id.
  template <typename T>
  static T* get(const ConfigDialog& d, int id) {
    auto* w = qobject_cast<T*>(d.control(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }

  // Keeps the box's order, so comparisons with this list check the order of the entries as well.
  static QStringList items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
  }

  ScratchDir dir_;
  MemoryKeyring keyring_;
  ScriptedPrompt prompt_;
  testing::CollectingSink sink_;
  // Takes the address of sink_, so it is declared after it: members are built in this order and
  // destroyed in reverse, and the sink outlives the messenger.
  Messenger messenger_{&sink_, {}};
  RecordingHost host_;
};

TEST_F(ConfigDialogTest, WithoutAFileTheDialogOpensWithDefaultsAndNoMessage) {
  auto d = open();
  EXPECT_EQ(d->windowTitle(), "Config");
  EXPECT_TRUE(prompt_.shown.empty());
  EXPECT_TRUE(host_.calls.empty());  // the "Tips" tab is left as it is
  auto* source_dbms = get<QComboBox>(*d, ConfigDialog::kSourceDbms);
  EXPECT_EQ(items(source_dbms),
            (QStringList{"Text Data File", "MSSQL", "MySQL", "Sybase", "Access", "Excel", "Oracle", "SybaseIQ"}));
  EXPECT_EQ(source_dbms->currentText(), "MySQL");
  // The DBMS is shown but cannot be changed here.
  EXPECT_FALSE(source_dbms->isEnabled());
  EXPECT_EQ(get<QComboBox>(*d, ConfigDialog::kTargetDbms)->currentText(), "MSSQL");
  EXPECT_EQ(get<QGroupBox>(*d, ConfigDialog::kSourceGroup)->title(), "MySQL");
  EXPECT_EQ(get<QGroupBox>(*d, ConfigDialog::kTargetGroup)->title(), "MSSQL");
  EXPECT_EQ(get<QPushButton>(*d, ConfigDialog::kTestButton)->text(), "&Test Connections");
  // The choices say what they mean on this machine, host and port first; no OLE DB names.
  EXPECT_EQ(items(get<QComboBox>(*d, ConfigDialog::kSourceProvider)),
            (QStringList{"Host and port", "ODBC data source (DSN)"}));
  EXPECT_EQ(items(get<QComboBox>(*d, ConfigDialog::kTargetProvider)),
            (QStringList{"Host and port", "ODBC data source (DSN)", "FreeTDS server (freetds.conf)"}));
  EXPECT_EQ(get<QComboBox>(*d, ConfigDialog::kSourceName)->currentText(), "127.0.0.1");
  // The default ports are placeholders only. The fields stay empty, and an empty port adds nothing
  // to the source name.
  EXPECT_EQ(get<QLineEdit>(*d, ConfigDialog::kSourcePort)->placeholderText(), "3306");
  EXPECT_EQ(get<QLineEdit>(*d, ConfigDialog::kTargetPort)->placeholderText(), "1433");
  // The data sources of each side's DBMS.
  get<QComboBox>(*d, ConfigDialog::kSourceProvider)->setCurrentText("ODBC data source (DSN)");
  // Changing the provider refills the name list, so both providers are set before the lists are
  // read.
  get<QComboBox>(*d, ConfigDialog::kTargetProvider)->setCurrentText("ODBC data source (DSN)");
  EXPECT_EQ(items(get<QComboBox>(*d, ConfigDialog::kSourceName)), (QStringList{"shop", "local_maria"}));
  EXPECT_EQ(items(get<QComboBox>(*d, ConfigDialog::kTargetName)), (QStringList{"crm", "tds"}));
  EXPECT_TRUE(get<QCheckBox>(*d, ConfigDialog::kSourceConnect)->isChecked());
  EXPECT_TRUE(get<QCheckBox>(*d, ConfigDialog::kTargetConnect)->isChecked());
  // No file yet: what a new user types is kept by Save and Connect.
  EXPECT_TRUE(get<QCheckBox>(*d, ConfigDialog::kConfigFlag)->isChecked());
  EXPECT_EQ(get<QLineEdit>(*d, ConfigDialog::kSourcePassword)->echoMode(), QLineEdit::Password);
}

TEST_F(ConfigDialogTest, TheFileFillsTheDialogAndAnUnknownProviderFallsBackToTheFirst) {
  // Set before the dialog opens, because loading replaces the file's "{keyring}" with the secret
  // stored under this key. A password written out in the file, like the target's, is shown as it
  // stands.
  keyring_.secrets[password_key(path(), "SourceDB")] = "from-keyring";
  // The values are untidy on purpose of the checks below: "xtruex" still ticks the config box, and
  // "tcp/ip:port" in small letters still selects "Host and port".
  write_file(path(),
             "[Public]\nConfig=xtruex\nTips=true\nAutoBackup=true\n"
             "[SourceDB]\nProvider=tcp/ip:port\nSourceName=127.0.0.1:3307\nUserID=admin\n"
             "PassWord={keyring}\nCatalogName=Shop\n"
             "[TargetDB]\nProvider=Some Provider\nSourceName=\nUserID=sa\nPassWord=clear-old\n");
  auto d = open();
  // Tips=true reaches the host while the dialog opens, without a click. With no file, no call is
  // made.
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"tips on"}));
  EXPECT_TRUE(get<QCheckBox>(*d, ConfigDialog::kConfigFlag)->isChecked());
  EXPECT_TRUE(get<QCheckBox>(*d, ConfigDialog::kAutoBackup)->isChecked());
  EXPECT_TRUE(get<QCheckBox>(*d, ConfigDialog::kDisplayTips)->isChecked());
  EXPECT_EQ(get<QComboBox>(*d, ConfigDialog::kSourceProvider)->currentText(), "Host and port");
  EXPECT_EQ(get<QLabel>(*d, ConfigDialog::kSourceNameLabel)->text(), "Host:");
  // The file's one value shows as host and port apart, and goes back as it was.
  EXPECT_EQ(get<QComboBox>(*d, ConfigDialog::kSourceName)->currentText(), "127.0.0.1");
  EXPECT_EQ(get<QLineEdit>(*d, ConfigDialog::kSourcePort)->text(), "3307");
  EXPECT_EQ(d->values().source.source_name, "127.0.0.1:3307");
  EXPECT_EQ(get<QLineEdit>(*d, ConfigDialog::kSourcePassword)->text(), "from-keyring");
  EXPECT_EQ(get<QLineEdit>(*d, ConfigDialog::kSourceCatalog)->text(), "Shop");
  EXPECT_EQ(get<QComboBox>(*d, ConfigDialog::kTargetProvider)->currentIndex(), 0);
  EXPECT_EQ(get<QLineEdit>(*d, ConfigDialog::kTargetPassword)->text(), "clear-old");
}

TEST_F(ConfigDialogTest, ProviderChangesSetListsLabelsAndTheTcpDefault) {
  auto d = open();
  auto* provider = get<QComboBox>(*d, ConfigDialog::kTargetProvider);
  auto* name = get<QComboBox>(*d, ConfigDialog::kTargetName);
  auto* label = get<QLabel>(*d, ConfigDialog::kTargetNameLabel);
  auto* catalog_label = get<QLabel>(*d, ConfigDialog::kTargetCatalogLabel);
  provider->setCurrentText("Host and port");
  EXPECT_EQ(label->text(), "Host:");
  EXPECT_EQ(name->currentText(), "127.0.0.1");
  // The default address is only text in the edit field. The list itself is empty, since there is
  // nothing to choose from for a host.
  EXPECT_EQ(name->count(), 0);
  EXPECT_FALSE(get<QLineEdit>(*d, ConfigDialog::kTargetPort)->isHidden());
  provider->setCurrentText("FreeTDS server (freetds.conf)");
  EXPECT_EQ(label->text(), "Server:");
  EXPECT_TRUE(get<QLineEdit>(*d, ConfigDialog::kTargetPort)->isHidden());
  EXPECT_EQ(items(name), (QStringList{"OTHER", "BUILDHOST\\SQLEXPRESS", "THIRD"}));
  EXPECT_EQ(name->currentText(), "BUILDHOST\\SQLEXPRESS");  // begins with this computer's name
  EXPECT_EQ(catalog_label->text(), "Catalog Name:");

  auto* source = get<QComboBox>(*d, ConfigDialog::kSourceProvider);
  source->setCurrentText("Host and port");
  EXPECT_EQ(get<QLabel>(*d, ConfigDialog::kSourceNameLabel)->text(), "Host:");
  source->setCurrentText("ODBC data source (DSN)");
  EXPECT_EQ(get<QLabel>(*d, ConfigDialog::kSourceNameLabel)->text(), "Data source:");
  // The address of the previous provider is cleared, and neither of the two matching data sources
  // is chosen for the user.
  EXPECT_EQ(get<QComboBox>(*d, ConfigDialog::kSourceName)->currentText(), "");
}

TEST_F(ConfigDialogTest, DisplayTipsClicksShowAndHideTheTab) {
  auto d = open();
  auto* tips = get<QCheckBox>(*d, ConfigDialog::kDisplayTips);
  // click() and not setChecked(): Qt emits clicked only for the former. The box starts unticked,
  // so the first click shows the tab and the second hides it.
  tips->click();
  tips->click();
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"tips on", "tips off"}));
}

TEST_F(ConfigDialogTest, SaveConfigWritesTheFileAsTypedAndSaysSo) {
  auto d = open();
  get<QCheckBox>(*d, ConfigDialog::kConfigFlag)->setChecked(true);
  get<QComboBox>(*d, ConfigDialog::kSourceProvider)->setCurrentText("Host and port");
  // Host and port typed together into the host field are accepted and kept whole. The capitals
  // stay in the file; only Connect lowers them.
  get<QComboBox>(*d, ConfigDialog::kSourceName)->setEditText("DbHost:3307");
  get<QLineEdit>(*d, ConfigDialog::kSourceUser)->setText("Admin");
  get<QLineEdit>(*d, ConfigDialog::kSourcePassword)->setText("pw-1");
  get<QLineEdit>(*d, ConfigDialog::kSourceCatalog)->setText("Shop");
  get<QPushButton>(*d, ConfigDialog::kSaveButton)->click();
  ASSERT_EQ(prompt_.shown.size(), 1u);
  // Compared letter for letter, so the spelling here must stay that of the dialog.
  EXPECT_EQ(prompt_.shown[0], "The Config Infomation saved successfully!\nKept in " + path().string() +
                                  ": the source and target connection properties (user ids, names, catalogs) and "
                                  "the options.\nThe passwords are kept in the keyring.");
  // Used again after the second save below, where it has to give the new value: value() must
  // follow the file, not a copy taken here.
  const ConfigFile file(path());
  EXPECT_EQ(*file.value("Public", "Config"), "true");
  EXPECT_EQ(*file.value("SourceDB", "Provider"), "TCP/IP:Port");
  EXPECT_EQ(*file.value("SourceDB", "SourceName"), "DbHost:3307");
  EXPECT_EQ(*file.value("SourceDB", "CatalogName"), "Shop");
  // Only the marker goes into the file; the password itself went to the keyring.
  EXPECT_EQ(*file.value("SourceDB", "PassWord"), "{keyring}");
  // Untouched, the target is reached by host and port too; the file keeps its names.
  EXPECT_EQ(*file.value("TargetDB", "Provider"), "TCP/IP:Port");
  EXPECT_EQ(d->note(), "");

  // The second save has nowhere to keep the password. The marker in the file gives way to an empty
  // value, the note and the message say so, and the password is not written in the clear.
  keyring_.reachable = false;
  get<QPushButton>(*d, ConfigDialog::kSaveButton)->click();
  EXPECT_EQ(d->note(), "The password was not saved: no keyring is available.");
  EXPECT_EQ(*file.value("SourceDB", "PassWord"), "");
  EXPECT_NE(prompt_.shown.back().find("The passwords are not kept (no keyring): Connect asks for them."),
            std::string::npos)
      << prompt_.shown.back();
}

TEST_F(ConfigDialogTest, TheSourcePicksItsDriverFromTheInstalledMySqlDriversByTheirNamesHere) {
  {
    // This test's driver libraries do not exist: none is usable, none is chosen.
    auto d = open();
    QComboBox* driver = get<QComboBox>(*d, ConfigDialog::kSourceDriver);
    EXPECT_EQ(driver->count(), 0);
    EXPECT_EQ(driver->placeholderText(), "none usable (see Connect > Driver Check)");
    EXPECT_EQ(d->values().source.odbc_driver, "");
  }
  // An empty file is enough to make a driver count as usable here: its library has to exist, and
  // it is not loaded for the list.
  const std::filesystem::path library = dir_ / "libmaodbc.so";
  write_file(library, "");
  const std::vector<OdbcDriver> usable = {{"FreeTDS", {{"Driver", "/nonexistent/libtdsodbc.so"}}},
                                          {"MariaDB Unicode", {{"Driver", library.string()}}},
                                          {"MySQL ODBC 3.51 Driver", {{"Driver", library.string()}}}};
  std::vector<OdbcDriver> broken_first = usable;
  // Goes in at index 2, between MariaDB and 3.51, so the unusable driver comes first among those
  // named "MySQL ODBC". The dialog has to pass over it and choose 3.51.
  broken_first.insert(broken_first.begin() + 2, {"MySQL ODBC 8.0 Driver", {{"Driver", "/nonexistent/libmyodbc8w.so"}}});
  ConfigDialogServices s = services();
  s.drivers = [&broken_first] { return broken_first; };
  // FreeTDS is left out as no MySQL driver, and MariaDB moves behind the two named "MySQL ODBC"
  // although it is installed before them.
  const QStringList listed = {"MySQL ODBC 8.0 Driver (not usable)", "MySQL ODBC 3.51 Driver", "MariaDB Unicode"};
  struct Case {
    const char* what;
    const char* file;  ///< the config file's text; empty: no file
    QStringList entries;
    QString shown;
    // loaded and handed differ when the file names no driver: loading gives an empty name, and the
    // dialog then hands over its own choice, here "MySQL ODBC 3.51 Driver".
    std::string loaded;  ///< the file's driver
    std::string handed;  ///< the dialog's value
  } cases[] = {
      // Those named "MySQL ODBC" first, as connecting tries them; the first usable one is chosen,
      // and handed over by name, since trying in turn would stop at the unusable one.
      {"no file", "", listed, "MySQL ODBC 3.51 Driver", "", "MySQL ODBC 3.51 Driver"},
      {"an older file without the key", "[Public]\nConfig=true\n[SourceDB]\nProvider=TCP/IP:Port\nSourceName=db:3307\n",
       listed, "MySQL ODBC 3.51 Driver", "", "MySQL ODBC 3.51 Driver"},
      {"the file's driver", "[Public]\nConfig=true\n[SourceDB]\nOdbcDriver=MariaDB Unicode\n", listed,
       "MariaDB Unicode", "MariaDB Unicode", "MariaDB Unicode"},
      // Kept as the file names it, and said to be unusable, never replaced by one that is.
      {"a driver that is gone", "[Public]\nConfig=true\n[SourceDB]\nOdbcDriver=MySQL ODBC 5.1 Driver\n",
       listed + QStringList{"MySQL ODBC 5.1 Driver (not usable)"}, "MySQL ODBC 5.1 Driver (not usable)",
       "MySQL ODBC 5.1 Driver", "MySQL ODBC 5.1 Driver"},
  };
  for (const Case& c : cases) {
    // Removes the previous case's file, so that "no file" holds for the first case whatever ran
    // before, and each other case starts from its own text.
    std::filesystem::remove(path());
    if (*c.file) write_file(path(), c.file);
    // Loads without a dialog, to tell what the file says from what the dialog makes of it.
    EXPECT_EQ(load_config(ConfigFile(path()), keyring_).values.source.odbc_driver, c.loaded) << c.what;
    ConfigDialog d(path(), host_, s);
    QComboBox* driver = get<QComboBox>(d, ConfigDialog::kSourceDriver);
    EXPECT_EQ(items(driver), c.entries) << c.what;
    EXPECT_EQ(driver->currentText(), c.shown) << c.what;
    EXPECT_EQ(d.values().source.odbc_driver, c.handed) << c.what;
  }

  // With the first usable: until one is chosen the drivers are tried in turn as before, and the
  // file gets no key; a choice is handed over, kept in the file and read back.
  s.drivers = [&usable] { return usable; };
  std::filesystem::remove(path());
  ConfigDialog d(path(), host_, s);
  QComboBox* driver = get<QComboBox>(d, ConfigDialog::kSourceDriver);
  EXPECT_EQ(driver->currentText(), "MySQL ODBC 3.51 Driver");
  get<QPushButton>(d, ConfigDialog::kConnectButton)->click();
  // The box shows 3.51, but the name handed over is empty: trying the drivers in turn reaches that
  // one first anyway. Only a choice by the user fixes the name.
  EXPECT_EQ(host_.source.mysql_driver, "");
  const std::string text = testing::read_file(path());
  // The first and the last match are at the same place, so the key occurs once at most; the next
  // check finds that one with the target's driver.
  EXPECT_EQ(text.find("OdbcDriver"), text.rfind("OdbcDriver")) << text;  // the target's alone
  EXPECT_NE(text.find("OdbcDriver = FreeTDS"), std::string::npos) << text;
  // Looks up the entry's data, which is the bare driver name, since the text shown may end in
  // "(not usable)".
  driver->setCurrentIndex(driver->findData("MariaDB Unicode"));
  get<QPushButton>(d, ConfigDialog::kConnectButton)->click();
  EXPECT_EQ(host_.source.mysql_driver, "MariaDB Unicode");
  EXPECT_EQ(*ConfigFile(path()).value("SourceDB", "OdbcDriver"), "MariaDB Unicode");
  ConfigDialog again(path(), host_, s);
  EXPECT_EQ(get<QComboBox>(again, ConfigDialog::kSourceDriver)->currentText(), "MariaDB Unicode");
  EXPECT_EQ(again.values().source.odbc_driver, "MariaDB Unicode");
}

TEST_F(ConfigDialogTest, HostAndPortAreTypedApartAndKeptAsTheFilesOneValue) {
  {
    auto d = open();
    get<QComboBox>(*d, ConfigDialog::kTargetName)->setEditText("db.example.org");
    get<QLineEdit>(*d, ConfigDialog::kTargetPort)->setText("14330");
    get<QComboBox>(*d, ConfigDialog::kSourceName)->setEditText("maria.example.org");  // port left empty
    EXPECT_EQ(d->values().target.source_name, "db.example.org:14330");
    // An empty port leaves the host alone: no colon, and not the default 3306 of the placeholder.
    EXPECT_EQ(d->values().source.source_name, "maria.example.org");
    get<QPushButton>(*d, ConfigDialog::kSaveButton)->click();
  }
  EXPECT_EQ(*ConfigFile(path()).value("TargetDB", "SourceName"), "db.example.org:14330");
  EXPECT_EQ(*ConfigFile(path()).value("TargetDB", "Provider"), "TCP/IP:Port");
  // An older file's data source loads under its new label.
  write_file(path(),
             "[Public]\nConfig=true\n[SourceDB]\nProvider=Microsoft OLE DB Provider for ODBC Divers\n"
             "SourceName=shop\n");
  auto d = open();
  EXPECT_EQ(get<QComboBox>(*d, ConfigDialog::kSourceProvider)->currentText(), "ODBC data source (DSN)");
  EXPECT_EQ(get<QComboBox>(*d, ConfigDialog::kSourceName)->currentText(), "shop");
  EXPECT_TRUE(get<QLineEdit>(*d, ConfigDialog::kSourcePort)->isHidden());
  EXPECT_EQ(d->values().source.provider, "Microsoft OLE DB Provider for ODBC Divers");
}

TEST_F(ConfigDialogTest, ANewUsersSaveKeepsTheSettingsAndAnUntickedSaveSaysNothingOfThemWasKept) {
  {
    auto d = open();
    get<QComboBox>(*d, ConfigDialog::kSourceName)->setEditText("127.0.0.1:3307");
    get<QLineEdit>(*d, ConfigDialog::kSourceUser)->setText("migrator");
    get<QLineEdit>(*d, ConfigDialog::kTargetCatalog)->setText("Shop");
    get<QPushButton>(*d, ConfigDialog::kSaveButton)->click();
  }
  // The next start finds them again.
  {
    auto d = open();
    EXPECT_TRUE(get<QCheckBox>(*d, ConfigDialog::kConfigFlag)->isChecked());
    EXPECT_EQ(get<QComboBox>(*d, ConfigDialog::kSourceName)->currentText(), "127.0.0.1");
    EXPECT_EQ(get<QLineEdit>(*d, ConfigDialog::kSourcePort)->text(), "3307");
    EXPECT_EQ(get<QLineEdit>(*d, ConfigDialog::kSourceUser)->text(), "migrator");
    EXPECT_EQ(get<QLineEdit>(*d, ConfigDialog::kTargetCatalog)->text(), "Shop");
    // Unticked by the user: the save keeps no properties and does not claim it did.
    get<QCheckBox>(*d, ConfigDialog::kConfigFlag)->setChecked(false);
    get<QPushButton>(*d, ConfigDialog::kSaveButton)->click();
  }
  ASSERT_EQ(prompt_.shown.size(), 2u);
  // rfind from position 0 can match only at the start, so this checks that the message begins with
  // the text.
  EXPECT_EQ(prompt_.shown[0].rfind("The Config Infomation saved successfully!\n", 0), 0u) << prompt_.shown[0];
  EXPECT_EQ(prompt_.shown[1], "Only \"Config=false\" was written to " + path().string() +
                                  ": the connection properties are not kept while \"Properties from and to config "
                                  "file\" is unticked. Tick it and press Save Config to keep them.");
  EXPECT_FALSE(open()->values().config);
}

TEST_F(ConfigDialogTest, ConnectHandsOverLowerCasedNamesWritesAndPostsConnect) {
  auto d = open();
  get<QCheckBox>(*d, ConfigDialog::kConfigFlag)->setChecked(true);
  get<QCheckBox>(*d, ConfigDialog::kAutoBackup)->click();
  get<QComboBox>(*d, ConfigDialog::kSourceProvider)->setCurrentText("Host and port");
  get<QComboBox>(*d, ConfigDialog::kSourceName)->setEditText("DbHost:3307");
  get<QLineEdit>(*d, ConfigDialog::kSourceUser)->setText("Admin");
  get<QLineEdit>(*d, ConfigDialog::kSourcePassword)->setText("Pw-1");
  get<QLineEdit>(*d, ConfigDialog::kSourceCatalog)->setText("Shop");
  // Choosing this provider selects the alias that begins with the host name. It is not typed
  // anywhere here, yet the host receives it below in small letters.
  get<QComboBox>(*d, ConfigDialog::kTargetProvider)->setCurrentText("FreeTDS server (freetds.conf)");
  // Both sides start ticked, so this click takes the target out. Its settings are handed over all
  // the same, with connect off.
  get<QCheckBox>(*d, ConfigDialog::kTargetConnect)->click();
  get<QPushButton>(*d, ConfigDialog::kConnectButton)->click();

  // The order matters: the settings are applied before the connect is posted, so the connect finds
  // the new ones.
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"apply", "connect", "task list"}));
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_TRUE(host_.auto_backup);
  EXPECT_TRUE(host_.source.connect);
  EXPECT_EQ(host_.source.provider_name, "TCP/IP:Port");
  EXPECT_EQ(host_.source.provider_program_id, "MSDASQL");
  // Source and catalog names are lowered on the way to the host, while user id and password keep
  // their capitals. The file keeps the names as typed: "Shop" there, "shop" here.
  EXPECT_EQ(host_.source.source_name, "dbhost:3307");
  EXPECT_EQ(host_.source.user_id, "Admin");
  EXPECT_EQ(host_.source.password, "Pw-1");
  EXPECT_EQ(host_.source.catalog_name, "shop");
  EXPECT_FALSE(host_.target.connect);
  EXPECT_EQ(host_.target.provider_program_id, "SQLOLEDB");
  EXPECT_EQ(host_.target.source_name, "buildhost\\sqlexpress");
  EXPECT_EQ(*ConfigFile(path()).value("SourceDB", "CatalogName"), "Shop");
  EXPECT_EQ(*ConfigFile(path()).value("Public", "AutoBackup"), "true");
  EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(ConfigDialogTest, WriteSessionsComeFromTheFileAndConnectHandsThemOverAndKeepsThem) {
  // With Config=false the connection properties are not kept, but this option is still read from
  // the file and written back by Connect.
  testing::write_file(path(), "[Public]\nConfig=false\nWriteConnections=6\n");
  auto d = open();
  auto* sessions = get<QSpinBox>(*d, ConfigDialog::kWriteConnections);
  EXPECT_EQ(sessions->value(), 6);
  EXPECT_EQ(sessions->maximum(), 16);
  sessions->setValue(2);
  get<QPushButton>(*d, ConfigDialog::kConnectButton)->click();
  EXPECT_EQ(host_.write_connections, 2);
  EXPECT_EQ(*ConfigFile(path()).value("Public", "WriteConnections"), "2");
  // Back to the measured number: the file no longer fixes one.
  sessions->setValue(sessions->minimum());
  EXPECT_EQ(sessions->text(), "auto");
  get<QPushButton>(*d, ConfigDialog::kConnectButton)->click();
  EXPECT_EQ(host_.write_connections, 0);
  // A missing key and an empty one both pass, since either leaves the number open.
  EXPECT_EQ(ConfigFile(path()).value("Public", "WriteConnections").value_or(""), "");
}

TEST_F(ConfigDialogTest, WriteSessionsAreMeasuredUnlessTheFileFixesThem) {
  auto d = open();
  EXPECT_EQ(get<QSpinBox>(*d, ConfigDialog::kWriteConnections)->text(), "auto");
}

TEST_F(ConfigDialogTest, TheStatementTimeLimitComesFromTheFileAndConnectHandsItOverAndKeepsIt) {
  {
    auto d = open();
    EXPECT_EQ(get<QSpinBox>(*d, ConfigDialog::kStatementTimeout)->value(), 300) << "the program's own";
  }
  testing::write_file(path(), "[Public]\nConfig=false\nStatementTimeout=45\n");
  auto d = open();
  auto* limit = get<QSpinBox>(*d, ConfigDialog::kStatementTimeout);
  EXPECT_EQ(limit->value(), 45);
  // Zero is a value of its own here: it is handed over and written as "0", where the write
  // sessions leave their key empty or out.
  limit->setValue(0);
  get<QPushButton>(*d, ConfigDialog::kConnectButton)->click();
  EXPECT_EQ(host_.statement_timeout, 0);
  EXPECT_EQ(*ConfigFile(path()).value("Public", "StatementTimeout"), "0");
}

TEST_F(ConfigDialogTest, VerifyAfterMigrationIsRememberedAndHandedOverByConnect) {
  // Set in the file: the box shows it; Connect hands it over and keeps it.
  testing::write_file(path(), "[Public]\nConfig=false\nVerifyAfterMigration=true\n");
  {
    auto d = open();
    QCheckBox* box = get<QCheckBox>(*d, ConfigDialog::kVerifyAfterMigration);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Verify after migration (compare every copied row)");
    EXPECT_TRUE(box->isChecked());
    get<QPushButton>(*d, ConfigDialog::kConnectButton)->click();
    EXPECT_EQ(host_.verify_after_migration, true);
    EXPECT_EQ(*ConfigFile(path()).value("Public", "VerifyAfterMigration"), "true");
  }
  // Unticked: handed over as off, and the next opening shows it off.
  {
    // The Connect above kept the option in the file, so the box opens ticked and the click unticks
    // it.
    auto d = open();
    get<QCheckBox>(*d, ConfigDialog::kVerifyAfterMigration)->click();
    get<QPushButton>(*d, ConfigDialog::kConnectButton)->click();
    EXPECT_EQ(host_.verify_after_migration, false);
  }
  auto d = open();
  EXPECT_FALSE(get<QCheckBox>(*d, ConfigDialog::kVerifyAfterMigration)->isChecked());
  // Ticked, then Save Config with the properties kept in the file: saved as well.
  get<QCheckBox>(*d, ConfigDialog::kConfigFlag)->setChecked(true);
  // The box was just seen unticked, so this click ticks it. The dialog opened two lines below
  // reads the result from the file.
  get<QCheckBox>(*d, ConfigDialog::kVerifyAfterMigration)->click();
  get<QPushButton>(*d, ConfigDialog::kSaveButton)->click();
  EXPECT_TRUE(open()->values().verify_after_migration);
}

TEST_F(ConfigDialogTest, TheTargetsOdbcDriverIsChosenFromTheInstalledSqlServerDrivers) {
  // The file names a driver that is gone: it stays choosable, the installed ones are offered.
  testing::write_file(path(), "[Public]\nConfig=true\n[TargetDB]\nOdbcDriver=Old Driver\n");
  ConfigDialogServices s = services();
  s.drivers = [] {
    return std::vector<OdbcDriver>{{"MariaDB Unicode", {{"Driver", "libmaodbc.so"}}},
                                   {"FreeTDS", {{"Driver", "libtdsodbc.so"}, {"Setup", "libtdsS.so"}}},
                                   {"ODBC Driver 18 for SQL Server", {{"Driver", "libmsodbcsql-18.so"}}}};
  };
  ConfigDialog d(path(), host_, s);
  QComboBox* driver = get<QComboBox>(d, ConfigDialog::kTargetDriver);
  // MariaDB is left out as no SQL Server driver. The installed ones keep their order, and the
  // file's missing driver comes last.
  EXPECT_EQ(items(driver), (QStringList{"FreeTDS", "ODBC Driver 18 for SQL Server", "Old Driver"}));
  EXPECT_EQ(driver->currentText(), "Old Driver");
  driver->setCurrentText("ODBC Driver 18 for SQL Server");
  get<QPushButton>(d, ConfigDialog::kConnectButton)->click();
  EXPECT_EQ(host_.target.sql_server_driver, "ODBC Driver 18 for SQL Server");
  EXPECT_EQ(*ConfigFile(path()).value("TargetDB", "OdbcDriver"), "ODBC Driver 18 for SQL Server");
}

TEST_F(ConfigDialogTest, CloseHandsNothingOver) {
  auto d = open();
  get<QPushButton>(*d, ConfigDialog::kCloseButton)->click();
  EXPECT_EQ(d->result(), QDialog::Rejected);
  EXPECT_TRUE(host_.calls.empty());
  // Closing must not create the file either, or the next start would no longer be a first one.
  EXPECT_FALSE(ConfigFile(path()).exists());
}

TEST_F(ConfigDialogTest, TestConnectionsWithNothingCheckedAndWithoutAProvider) {
  auto d = open();
  // Both boxes start ticked, so these clicks leave no side to test.
  get<QCheckBox>(*d, ConfigDialog::kSourceConnect)->click();
  get<QCheckBox>(*d, ConfigDialog::kTargetConnect)->click();
  d->test_connections();
  EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"No TEST Object Selected!"}));

  // "TCP/IP:Port" with no MySQL driver installed: the driver search says so and no error text follows.
  prompt_.shown.clear();
  // Only the source is ticked again, so one message is expected and the target adds none.
  get<QCheckBox>(*d, ConfigDialog::kSourceConnect)->click();
  get<QComboBox>(*d, ConfigDialog::kSourceProvider)->setCurrentText("Host and port");
  d->test_connections();
  EXPECT_EQ(prompt_.shown,
            (std::vector<std::string>{"error: Source DB Connect ERROR!\nNo appropriate Config, Please correct!!!"}));
}

TEST_F(ConfigDialogTest, AFileThatCannotBeReadIsReported) {
  // Permission bits do not stop root, so the file would load and no message would appear.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  write_file(path(), "[Public]\nConfig=true\n");
  std::filesystem::permissions(path(), std::filesystem::perms::none);
  auto d = open();
  ASSERT_EQ(prompt_.shown.size(), 1u);
  // The message is matched as a whole, with the path inside it, and the dialog still opens.
  EXPECT_EQ(prompt_.shown[0], "找不到有效配置文件(" + path().string() + "),检查配置文件路径!");
}

}  // namespace
}  // namespace tabulon

namespace tabulon {
namespace {

// tools/demo/write-demo-config gives a first config that the dialog shows as the demo source.
TEST_F(ConfigDialogTest, TheDemoConfigShowsTheDemoSource) {
  // Finds the script from this source file's own place: the three parent_path calls give
  // tests/config, tests and then the directory above them. The check below catches a build where
  // __FILE__ does not lead there.
  const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                                       "tools" / "demo" / "write-demo-config";
  ASSERT_TRUE(std::filesystem::exists(script)) << script;
  // The quotes keep paths with blanks in one piece. Only standard output is dropped, so the
  // script's errors stay visible in the test log.
  const std::string command = "'" + script.string() + "' '" + path().string() + "' 127.0.0.1:33061 >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_EQ(std::system(command.c_str()), 0);  // a second run keeps the file
  auto d = open();
  EXPECT_EQ(get<QComboBox>(*d, ConfigDialog::kSourceProvider)->currentText(), "Host and port");
  EXPECT_EQ(get<QComboBox>(*d, ConfigDialog::kSourceName)->currentText(), "127.0.0.1");
  EXPECT_EQ(get<QLineEdit>(*d, ConfigDialog::kSourcePort)->text(), "33061");
  EXPECT_EQ(get<QLineEdit>(*d, ConfigDialog::kSourceUser)->text(), "root");
  EXPECT_EQ(get<QLineEdit>(*d, ConfigDialog::kSourceCatalog)->text(), "tabulon_demo");
  EXPECT_EQ(get<QComboBox>(*d, ConfigDialog::kTargetProvider)->currentText(), "FreeTDS server (freetds.conf)");
  // An empty name from the file leaves the alias of this computer selected.
  EXPECT_EQ(get<QComboBox>(*d, ConfigDialog::kTargetName)->currentText(), "BUILDHOST\\SQLEXPRESS");
  // Carries the demo values through to the host, which shows that the script's file can be used
  // for Connect as it is, without a message.
  get<QPushButton>(*d, ConfigDialog::kConnectButton)->click();
  EXPECT_EQ(host_.source.source_name, "127.0.0.1:33061");
  EXPECT_EQ(host_.source.catalog_name, "tabulon_demo");
  EXPECT_TRUE(prompt_.shown.empty());
}

}  // namespace
}  // namespace tabulon
