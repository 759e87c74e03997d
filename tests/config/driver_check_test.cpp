/*
 * Checks how the driver manager's lists of ODBC drivers turn into status rows for the MySQL and
 * SQL Server sides, and how the driver check dialog shows those rows and registers a driver. A
 * fixture test writes an odbcinst.ini into the directory the driver manager reads, calls
 * installed_odbc_drivers() afresh and compares the outcome, often as one text of name, installed
 * and usable columns. The dialog tests build on the same lists, with prompt, folder chooser,
 * browser and host replaced by recorders. The lists are shared by the whole test program, so they
 * have to be put back after a test.
 */
#include "config/driver_check.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "config/driver_check_dialog.h"
#include "config/driver_installer.h"
#include "config_test_support.h"
#include "data/config_file.h"
#include "support/collecting.h"

namespace tabulon {
namespace {

using testing::read_file;
using testing::RecordingHost;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::ScriptedPrompt;
using testing::write_file;

// The MariaDB Connector/ODBC library of this machine: a driver file that exists.
std::string maria_library() {
  // The first candidate that exists as a regular file wins; an empty string tells the fixture that
  // there is none.
  for (const auto& p : default_mysql_libraries())
    if (std::filesystem::is_regular_file(p)) return p.string();
  return {};
}

// The driver manager reads a driver list of the test's own; the machine's files are never read.
class DriverListTest : public ::testing::Test {
 protected:
  // GTEST_SKIP leaves SetUp at once and the test body does not run, though TearDown still does.
  // The user's list is removed because an entry left there would be added to the drivers that
  // installed_odbc_drivers() reports.
  void SetUp() override {
    library_ = maria_library();
    if (library_.empty()) GTEST_SKIP() << "MariaDB Connector/ODBC is not installed";
    std::filesystem::remove(user_list());
  }
  void TearDown() override { testing::use_given_drivers(); }
  // Rewritten whole; the driver manager notices the change.
  void drivers(const std::string& text) { write_file(testing::driver_directory() / "odbcinst.ini", text); }
  static std::filesystem::path user_list() { return testing::driver_directory() / "home" / ".odbcinst.ini"; }
  std::string missing() const { return (dir_ / "gone" / "libmissing.so").string(); }

  ScratchDir dir_;
  ScopedEnv env_;
  std::string library_;
};

TEST_F(DriverListTest, SourceRowsFromTheDriverList) {
  const std::string bridge = "Microsoft OLE DB Provider for ODBC Drivers|Installed|Usable|";
  env_.set("TABULON_TEST_LIB_DIR", std::filesystem::path(library_).parent_path().string());
  const std::string lib_name = std::filesystem::path(library_).filename().string();
  const std::string tds = (dir_ / "libtdsodbc.so").string();
  // In the last case this file exists under a driver name and a library name that are not MySQL's,
  // which shows that a driver being present does not by itself give a MySQL row.
  write_file(tds, "a driver library");
  struct Case {
    std::string name;
    std::string odbcinst;
    std::string rows;
  } cases[] = {
      {"one of two lacks its library",
       "[MySQL ODBC 3.51 Driver]\nDriver=" + library_ + "\n[MariaDB Unicode]\nDriver=" + library_ +
           "\n[MySQL ODBC 8.0 Unicode Driver]\nDriver=" + missing() + "\n",
       bridge + "MySQL ODBC 3.51 Driver|Installed|Usable|MariaDB Unicode|Installed|Usable|"
                "MySQL ODBC 8.0 Unicode Driver|Installed|Unusable|TCP/IP:Port|N/A|Usable|"},
      {"one of two names a missing setup library",
       "[MySQL ODBC 5.1 Driver]\nDriver=" + library_ + "\nSetup=" + missing() +
           "\n[MySQL ODBC 3.51 Driver]\nDriver=" + library_ + "\n",
       bridge + "MySQL ODBC 5.1 Driver|Installed|Unusable|MySQL ODBC 3.51 Driver|Installed|Usable|"
                "TCP/IP:Port|N/A|Usable|"},
      {"a path with an environment variable",
       "[MySQL ODBC 3.51 Driver]\nDriver=%TABULON_TEST_LIB_DIR%/" + lib_name + "\n",
       bridge + "MySQL ODBC 3.51 Driver|Installed|Usable|TCP/IP:Port|N/A|Usable|"},
      {"only an unusable one", "[MySQL ODBC 3.51 Driver]\nDriver=" + missing() + "\n",
       bridge + "MySQL ODBC 3.51 Driver|Installed|Unusable|TCP/IP:Port|N/A|Unusable|"},
      // Debian's MariaDB Connector/ODBC entry serves MySQL servers under its own name.
      {"MariaDB under its Debian name", "[MariaDB Unicode]\nDriver=" + library_ + "\n",
       bridge + "MariaDB Unicode|Installed|Usable|TCP/IP:Port|N/A|Usable|"},
      {"MariaDB known by its library", "[Connector]\nDriver=" + library_ + "\n",
       bridge + "Connector|Installed|Usable|TCP/IP:Port|N/A|Usable|"},
      {"none", "[FreeTDS]\nDriver=" + missing() + "\n[PostgreSQL Unicode]\nDriver=" + tds + "\n",
       bridge + "MySQL ODBC Driver|Not installed|Unusable|TCP/IP:Port|N/A|Unusable|"},
  };
  // Driver rows come in list order between the bridge and TCP/IP:Port. TCP/IP:Port is usable once
  // one MySQL driver is, so the first case has it Usable despite the 8.0 driver, while a single
  // broken driver leaves it Unusable. On this side a missing setup library also makes a driver
  // Unusable, and %TABULON_TEST_LIB_DIR% is replaced before the path is looked up. With no MySQL
  // driver at all, one placeholder row named MySQL ODBC Driver stands in.
  for (const Case& c : cases) {
    drivers(c.odbcinst);
    EXPECT_EQ(status_list_text(source_status_rows(installed_odbc_drivers(), driver_manager_state())), c.rows) << c.name;
  }
}

TEST_F(DriverListTest, TargetRowsFollowTheSqlServerDriver) {
  const DriverManagerState manager = driver_manager_state();
  struct Case {
    std::string name;
    std::string odbcinst;
    std::string rows;
  } cases[] = {
      {"usable", "[FreeTDS]\nDriver=" + library_ + "\n",
       "Microsoft OLE DB Provider for SQL Server|Installed|Usable|"
       "Microsoft OLE DB Provider for ODBC Drivers|Installed|Usable|TCP/IP:Port|N/A|Usable|"},
      // Debian's own entry names a setup library it does not ship: only the driver's library
      // connects, so the machine is not broken.
      {"setup missing", "[FreeTDS]\nDriver=" + library_ + "\nSetup=" + missing() + "\n",
       "Microsoft OLE DB Provider for SQL Server|Installed|Usable|"
       "Microsoft OLE DB Provider for ODBC Drivers|Installed|Usable|TCP/IP:Port|N/A|Usable|"},
      {"driver library missing", "[FreeTDS]\nDriver=" + missing() + "\n",
       "Microsoft OLE DB Provider for SQL Server|Installed|Unusable|"
       "Microsoft OLE DB Provider for ODBC Drivers|Installed|Unusable|TCP/IP:Port|N/A|Unusable|"},
      {"not installed", "[MariaDB Unicode]\nDriver=" + library_ + "\n",
       "Microsoft OLE DB Provider for SQL Server|Not Installed|Unusable|"
       "Microsoft OLE DB Provider for ODBC Drivers|Installed|Unusable|TCP/IP:Port|N/A|Unusable|"},
  };
  // The driver is looked up by the name FreeTDS, so library_ can play its library: it only has to
  // exist. Its state decides whether the three rows are usable. With no such entry the ODBC row
  // stays Installed, since the driver manager is there, but becomes Unusable, since no SQL Server
  // can be reached through it. A missing Setup is ignored here, unlike on the source side.
  for (const Case& c : cases) {
    drivers(c.odbcinst);
    EXPECT_EQ(status_list_text(target_status_rows(installed_odbc_drivers(), manager, "FreeTDS")), c.rows) << c.name;
  }
}

TEST(DriverCheck, KnownDriversByTheirUsualNamesOrLibraries) {
  const auto d = [](const char* name, const char* library) {
    return OdbcDriver{name, {{"Driver", library}, {"Setup", "libnowhere.so"}}};
  };
  struct Case {
    OdbcDriver driver;
    std::string product;
    bool mysql, sql_server;
  } cases[] = {
      {d("MariaDB Unicode", "libmaodbc.so"), "MariaDB Connector/ODBC", true, false},
      {d("MariaDB ODBC 3.1 Driver", "/usr/lib/libmaodbc.so"), "MariaDB Connector/ODBC", true, false},
      {d("Connector", "/opt/lib/libmaodbc.so"), "MariaDB Connector/ODBC", true, false},
      {d("MySQL ODBC 8.0 Unicode Driver", "/usr/lib/libmyodbc8w.so"), "MySQL Connector/ODBC", true, false},
      {d("MySQL ODBC 8.0 ANSI Driver", "/usr/lib/libmyodbc8a.so"), "MySQL Connector/ODBC", true, false},
      {d("FreeTDS", "libtdsodbc.so"), "FreeTDS", false, true},
      {d("TDS", "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"), "FreeTDS", false, true},
      {d("ODBC Driver 18 for SQL Server", "/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.3.so.1.1"),
       "Microsoft ODBC Driver 18 for SQL Server", false, true},
      {d("ODBC Driver 17 for SQL Server", "/opt/microsoft/msodbcsql17/lib64/libmsodbcsql-17.10.so.5.1"),
       "Microsoft ODBC Driver 17 for SQL Server", false, true},
      {d("PostgreSQL Unicode", "psqlodbcw.so"), "", false, false},
  };
  // Connector and TDS say too little by name and are recognised by libmaodbc.so and libtdsodbc.so
  // at the end of the path. A driver that is neither kind, such as the PostgreSQL one, gets an
  // empty product and serves no side.
  for (const Case& c : cases) {
    EXPECT_EQ(driver_product(c.driver), c.product) << c.driver.name;
    EXPECT_EQ(mysql_capable_driver(c.driver), c.mysql) << c.driver.name;
    EXPECT_EQ(sql_server_capable_driver(c.driver), c.sql_server) << c.driver.name;
  }
}

TEST_F(DriverListTest, TheLinuxNamesStandBesideTheRowsAndTheChosenSqlServerDriverServes) {
  const std::string tds = (dir_ / "libtdsodbc.so").string();
  // A text file is enough to count as Usable, since the path has to exist but the library is not
  // loaded. With library_ in its place FreeTDS would count as MySQL-capable and add a row to the
  // source list.
  write_file(tds, "a driver library");
  drivers("[MariaDB Unicode]\nDriver=" + library_ + "\n[ODBC Driver 18 for SQL Server]\nDriver=" + missing() +
          "\n[FreeTDS]\nDriver=" + tds + "\nSetup=" + missing() + "\n");
  const std::vector<OdbcDriver> list = installed_odbc_drivers();
  // FreeTDS is usable, Microsoft's driver is not: FreeTDS serves unless another is chosen.
  EXPECT_EQ(sql_server_driver_names(list), (std::vector<std::string>{"ODBC Driver 18 for SQL Server", "FreeTDS"}));
  EXPECT_EQ(default_sql_server_driver(list), "FreeTDS");
  const std::string lib = std::filesystem::path(library_).filename().string();
  const std::vector<StatusRow> source = source_status_rows(list, driver_manager_state());
  // The rows are the driver manager, MariaDB and TCP/IP:Port; the size is asserted because the
  // next lines index into the vector.
  ASSERT_EQ(source.size(), 3u);
  EXPECT_EQ(source[0].linux_name, "unixODBC driver manager");
  EXPECT_EQ(source[1].linux_name, "MariaDB Connector/ODBC: " + lib);
  EXPECT_EQ(source[2].linux_name, "host:port over MariaDB Unicode");
  const std::vector<StatusRow> freetds = target_status_rows(list, driver_manager_state(), "FreeTDS");
  EXPECT_EQ(status_list_text(freetds),
            "Microsoft OLE DB Provider for SQL Server|Installed|Usable|"
            "Microsoft OLE DB Provider for ODBC Drivers|Installed|Usable|TCP/IP:Port|N/A|Usable|");
  EXPECT_EQ(freetds[0].linux_name, "FreeTDS (FreeTDS: libtdsodbc.so)");
  EXPECT_EQ(freetds[1].linux_name, "unixODBC driver manager with FreeTDS");
  // The choice is binding: with the broken driver chosen, the rows turn Unusable although a usable
  // FreeTDS stands in the same list.
  const std::vector<StatusRow> microsoft =
      target_status_rows(list, driver_manager_state(), "ODBC Driver 18 for SQL Server");
  EXPECT_EQ(status_list_text(microsoft),
            "Microsoft OLE DB Provider for SQL Server|Installed|Unusable|"
            "Microsoft OLE DB Provider for ODBC Drivers|Installed|Unusable|TCP/IP:Port|N/A|Unusable|");
  EXPECT_EQ(microsoft[0].linux_name,
            "ODBC Driver 18 for SQL Server (Microsoft ODBC Driver 18 for SQL Server: "
            "libmissing.so)");
}

TEST(DriverCheck, WithoutTheDriverManagerNothingIsUsable) {
  const std::vector<OdbcDriver> none;
  EXPECT_EQ(status_list_text(source_status_rows(none, {})),
            "Microsoft OLE DB Provider for ODBC Drivers|Not Installed|Unusable|"
            "MySQL ODBC Driver|Not installed|Unusable|TCP/IP:Port|N/A|Unusable|");
}

TEST_F(DriverListTest, AtStartTheCheckOpensOnlyWhenASideCannotBeReached) {
  // Set by hand, so the outcome does not depend on the machine's driver manager; the last case
  // uses a default-constructed state instead.
  const DriverManagerState manager{true, true};
  const std::string maria = "[MariaDB Unicode]\nDriver=" + library_ + "\n";
  // A library of its own, or the MariaDB library would make the entry MySQL-capable too.
  const std::filesystem::path tds_library = dir_ / "libtdsodbc.so";
  write_file(tds_library, "");
  const std::string tds = "[FreeTDS]\nDriver=" + tds_library.string() + "\n";
  struct Case {
    const char* what;
    std::string list;
    DriverManagerState bridge;
    bool usable;
  };
  const Case cases[] = {
      {"both sides", maria + tds, manager, true},
      {"no SQL Server driver", maria, manager, false},
      {"no MySQL driver", tds, manager, false},
      {"a MySQL driver whose library is gone", "[MariaDB Unicode]\nDriver=" + missing() + "\n" + tds, manager, false},
      {"no driver manager", maria + tds, DriverManagerState{}, false},
  };
  // Three conditions have to hold together: a driver manager, a usable MySQL driver and a usable
  // driver under the given SQL Server name. The fourth case keeps the MariaDB entry and loses only
  // its library, so being listed is not enough.
  for (const Case& c : cases) {
    drivers(c.list);
    EXPECT_EQ(every_side_usable(installed_odbc_drivers(), c.bridge, "FreeTDS"), c.usable) << c.what;
  }
}

class DriverCheckDialogTest : public DriverListTest {
 protected:
  // Gives the dialog recorders instead of real services. The result holds a pointer to prompt_ and
  // closures over the fixture, so a dialog must not outlive the test. folder_ is read when the
  // chooser is called, not here, and left without a value it means that the user cancelled.
  DriverCheckServices services() {
    DriverCheckServices s;
    s.prompt = &prompt_;
    s.program_directory = dir_ / "program";
    s.user_driver_list = user_list();
    s.choose_folder = [this](const std::string& title) {
      prompt_.shown.push_back("folder: " + title);
      return folder_;
    };
    s.open_url = [this](const QString& url) { opened_.push_back(url.toStdString()); };
    // Left empty so that what install_driver() finds comes from the test's own lists and files,
    // not from the machine.
    s.mysql_libraries = {};
    return s;
  }
  ScriptedPrompt prompt_;
  RecordingHost host_;
  std::optional<std::filesystem::path> folder_;
  std::vector<std::string> opened_;
};

TEST_F(DriverCheckDialogTest, RowsAreColouredAndTheButtonsLeadOn) {
  drivers("[MySQL ODBC 3.51 Driver]\nDriver=" + library_ + "\n[MySQL ODBC 8.0 Driver]\nDriver=" + missing() + "\n");
  DriverCheckDialog d(host_, services());
  QStringList texts;
  // A row has three labels, name, installed and usable, and the colour follows the text: red for
  // Unusable, green for Usable and the dialog's normal text colour for the rest.
  for (QLabel* l : d.row_labels()) {
    texts << l->text();
    const QColor colour = l->palette().color(QPalette::WindowText);
    const QColor want = l->text().startsWith("Unusable") ? QColor(Qt::red)
                        : l->text().startsWith("Usable") ? QColor(0, 128, 0)
                                                         : d.palette().color(QPalette::WindowText);
    EXPECT_EQ(colour, want) << l->text().toStdString();
  }
  // Labels 0 to 2 belong to the driver manager's row, so the six from index 3 are the two MySQL
  // drivers.
  EXPECT_EQ(texts.mid(3, 6), (QStringList{"MySQL ODBC 3.51 Driver", "Installed", "Usable", "MySQL ODBC 8.0 Driver",
                                          "Installed", "Unusable"}));
  EXPECT_EQ(texts.size(), 3 * static_cast<int>(d.source_rows().size() + d.target_rows().size()));
  // Beside each row, what this machine serves it with.
  ASSERT_EQ(d.linux_labels().size(), texts.size() / 3);
  // The entry's name decides here: it is called MySQL ODBC 3.51 Driver, so the product shown is
  // MySQL's although library_ is the MariaDB library.
  EXPECT_EQ(d.linux_labels()[1]->text().toStdString(),
            "MySQL Connector/ODBC: " + std::filesystem::path(library_).filename().string());

  QPushButton* mysql = d.button("Go MySQL to get Setup");
  QPushButton* microsoft = d.button("Go Microsoft to get Setup");
  ASSERT_TRUE(mysql && microsoft);
  EXPECT_EQ(mysql->toolTip(), "Get Setup Program from Authoritative site");
  mysql->click();
  microsoft->click();
  // The order shows which button led to which page; these are the addresses used when the
  // configuration names no others.
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://dev.mysql.com/downloads/connector/odbc/",
                                               "https://learn.microsoft.com/sql/connect/odbc/"
                                               "download-odbc-driver-for-sql-server"}));
  // Drivers come from the system's packages here, so the notes say which and no install is offered.
  EXPECT_EQ(d.button("Install Mysql ODBC 3.51 Driver"), nullptr);
  const QList<QLabel*> notes = d.findChildren<QLabel*>("note");
  ASSERT_EQ(notes.size(), 2);
  EXPECT_TRUE(notes[0]->text().endsWith(
      "Or install MariaDB Connector/ODBC with the system's packages (Debian: apt install odbc-mariadb)."))
      << notes[0]->text().toStdString();
  EXPECT_TRUE(notes[1]->text().contains("Install FreeTDS with the system's packages (Debian: apt install tdsodbc)"))
      << notes[1]->text().toStdString();
  for (QLabel* note : notes) EXPECT_FALSE(note->text().contains("Install Mysql ODBC 3.51 Driver"));
  d.button("Open Config")->click();
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"open config"}));
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(DriverCheckDialogTest, InstallRegistersTheInstalledDriverForTheUserAndReopens) {
  drivers("[MariaDB Unicode]\nDriver=" + library_ + "\n");
  // The second argument counts matches from 1, so 1 asks for the first MySQL driver; before the
  // install that is the MariaDB entry.
  ASSERT_EQ(mysql_driver_name(installed_odbc_drivers(), 1), "MariaDB Unicode");
  EXPECT_EQ(user_driver_list_path(), user_list());  // where the driver manager looks for the user's list
  DriverCheckDialog d(host_, services());
  // No shipped files lie in the program directory, so no folder is asked for: the library of the
  // driver already listed is registered where it is.
  d.install_driver();
  EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"MySQL ODBC 3.51 Driver installed successfully!"}));
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"driver check"}));

  const ConfigFile list(user_list());
  EXPECT_EQ(*list.value("MySQL ODBC 3.51 Driver", "Driver"), library_);
  EXPECT_EQ(*list.value("MySQL ODBC 3.51 Driver", "UsageCount"), "2");
  EXPECT_EQ(*list.value("MySQL ODBC 3.51 Driver", "Setup"), "");
  EXPECT_NE(read_file(testing::driver_directory() / "odbcinst.ini").find("[MariaDB Unicode]"), std::string::npos);
  // The driver manager now finds it where the "MySQL ODBC" search looks first.
  EXPECT_EQ(mysql_driver_name(installed_odbc_drivers(), 1), "MySQL ODBC 3.51 Driver");
  EXPECT_EQ(mysql_driver_name(installed_odbc_drivers(), 2), "MariaDB Unicode");
  const std::string rows = status_list_text(source_status_rows(installed_odbc_drivers(), driver_manager_state()));
  EXPECT_NE(rows.find("MySQL ODBC 3.51 Driver|Installed|Usable|"), std::string::npos) << rows;
  EXPECT_NE(rows.find("MariaDB Unicode|Installed|Usable|"), std::string::npos) << rows;
  EXPECT_NE(rows.find("|TCP/IP:Port|N/A|Usable|"), std::string::npos) << rows;
}

TEST_F(DriverCheckDialogTest, InstallCopiesTheShippedFilesKeepingThoseThere) {
  drivers("");
  write_file(dir_ / "program" / "MyODBC3.51" / "libmyodbc3.so", "new driver");
  write_file(dir_ / "program" / "MyODBC3.51" / "libmyodbc3S.so", "new setup");
  // The list starts with a foreign entry, which has to survive, and an old Setup of the same
  // driver, which has to be replaced.
  write_file(user_list(), "[Other Driver]\nDriver=/x.so\n[MySQL ODBC 3.51 Driver]\nSetup=/old.so\n");
  // One of the two target files exists beforehand with other content, so the copy can be seen to
  // skip it and still bring the missing one.
  write_file(dir_ / "install" / "libmyodbc3.so", "kept driver");
  folder_ = dir_ / "install";
  DriverCheckDialog d(host_, services());
  d.install_driver();
  EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"folder: Please choise install directory:",
                                                     "MySQL ODBC 3.51 Driver installed successfully!"}));
  EXPECT_EQ(read_file(dir_ / "install" / "libmyodbc3.so"), "kept driver");
  EXPECT_EQ(read_file(dir_ / "install" / "libmyodbc3S.so"), "new setup");
  const ConfigFile list(user_list());
  EXPECT_EQ(*list.value("MySQL ODBC 3.51 Driver", "Driver"), (dir_ / "install" / "libmyodbc3.so").string());
  EXPECT_EQ(*list.value("MySQL ODBC 3.51 Driver", "Setup"), (dir_ / "install" / "libmyodbc3S.so").string());
  EXPECT_EQ(*list.value("Other Driver", "Driver"), "/x.so");
  // rfind with position 0 can match only at the very start, so this says that the file does not
  // begin with a UTF-8 byte order mark; with one, the first line would no longer start with its
  // own text.
  EXPECT_EQ(read_file(user_list()).rfind("\xEF\xBB\xBF", 0), std::string::npos);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"driver check"}));
}

TEST_F(DriverCheckDialogTest, CancelledOrNothingToRegisterClaimsNoSuccess) {
  drivers("");
  write_file(dir_ / "program" / "MyODBC3.51" / "libmyodbc3.so", "d");
  write_file(dir_ / "program" / "MyODBC3.51" / "libmyodbc3S.so", "s");
  {
    // folder_ has no value, so the chooser answers as cancelled. The block destroys this dialog
    // before the second part builds its own.
    DriverCheckDialog d(host_, services());
    d.install_driver();  // the folder chooser is cancelled
  }
  EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"folder: Please choise install directory:"}));
  EXPECT_FALSE(std::filesystem::exists(user_list()));

  prompt_.shown.clear();
  // Without shipped files, listed drivers or fallback libraries there is nothing to register, and
  // the user gets a message instead of the folder prompt.
  std::filesystem::remove_all(dir_ / "program");
  {
    DriverCheckDialog d(host_, services());
    d.install_driver();
  }
  EXPECT_EQ(prompt_.shown,
            (std::vector<std::string>{"No MySQL ODBC driver library was found to register: nothing was installed."}));
  EXPECT_FALSE(std::filesystem::exists(user_list()));
  // The host's record is not cleared in between, so the two entries show that the check reopens
  // after both outcomes, cancelled and nothing found.
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"driver check", "driver check"}));
}

}  // namespace
}  // namespace tabulon

namespace tabulon {
namespace {

TEST(DriverCheckAddresses, TheConfigFileMaySetTheDownloadPages) {
  testing::ScratchDir dir;
  // MySqlSetupUrl is given and the Microsoft page is not, so one read shows both a replaced
  // address and a default that is kept.
  testing::write_file(dir / "migrator.MySQL.MSSQL.cfg",
                      "[Public]\nConfig=true\n[DriverCheck]\nMySqlSetupUrl=https://mirror.example/odbc/\n"
                      "[TargetDB]\nOdbcDriver=ODBC Driver 18 for SQL Server\n");
  DriverCheckServices services;
  read_setup_addresses(ConfigFile(dir / "migrator.MySQL.MSSQL.cfg"), services);
  EXPECT_EQ(services.mysql_setup_url, "https://mirror.example/odbc/");
  EXPECT_EQ(services.sql_server_driver, "ODBC Driver 18 for SQL Server");  // the one chosen in Config
  EXPECT_EQ(services.microsoft_setup_url,
            "https://learn.microsoft.com/sql/connect/odbc/download-odbc-driver-for-sql-server");
}

}  // namespace
}  // namespace tabulon
