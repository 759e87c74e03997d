// Connecting a side: connection strings, the MySQL driver tries, the connect's reports and
// questions, the DBMS name, and switching databases.

#include "data/connecting.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "mariadb_server.h"
#include "support/collecting.h"
#include "support/recording_connection.h"
#include "task/messages.h"

namespace tabulon {
namespace {

using testing::CollectingSink;
using testing::ScriptedPrompt;

/// Records what the connect tells the side's tree and pane.
class RecordingView : public SideView {
 public:
  // One text per call, in call order, so a test can compare the whole sequence and not just the
  // final state.
  std::vector<std::string> events;
  SideTreeFill fill;
  void on_released() override { events.push_back("released"); }
  // Keeps the fill for checks on its connection, and logs side, DBMS kind, catalog and provider in
  // that order, the first two as numbers: "connected 0 2 shop MSDASQL" for a source.
  void on_connected(const SideTreeFill& f) override {
    fill = f;
    events.push_back("connected " + std::to_string(f.side) + " " + std::to_string(f.dbms_kind) + " " +
                     f.current_catalog + " " + f.provider);
  }
  void set_current_catalog(std::string_view c) override { events.push_back("catalog " + std::string(c)); }
  void reload() override { events.push_back("reload"); }
  void set_title(std::string_view t) override { events.push_back("title " + std::string(t)); }
  void set_busy(bool b) override { events.push_back(b ? "busy" : "idle"); }
};

// ---- connection strings ----

struct StringCase {
  // Also the source of the test's name, so it has to stay unique within the list after the
  // replacement of its punctuation.
  const char* what;
  Side side;
  const char* driver;
  const char* source_name;
  const char* user;
  const char* catalog;
  const char* expected;
};

class ProviderString : public ::testing::TestWithParam<StringCase> {};

TEST_P(ProviderString, IsByteExact) {
  const StringCase& c = GetParam();
  // The target's string takes no user, so target cases leave that field empty.
  const std::string got = c.side == Side::Target ? target_provider_string(c.driver, c.source_name, c.catalog)
                                                 : source_provider_string(c.driver, c.source_name, c.user, c.catalog);
  EXPECT_EQ(got, c.expected);
}

// The name is cut at the first colon into host and port, so "host:1:2" gives port "1:2"; without a
// colon the port is 1433 for the target and 3306 for the source. A catalog goes last with no
// semicolon after it. Values that could break out of their attribute are braced and a closing
// brace is doubled: "x}y;" becomes "{x}}y;}".
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ProviderString,
    ::testing::Values(
        StringCase{"target default port", Side::Target, "SQL Server", "db1", "", "",
                   ";Driver={SQL Server};Server=db1;Address=db1,1433;Network=DBMSSOCN;"},
        StringCase{"target port and catalog", Side::Target, "SQL Server", "db1:2433", "", "shop",
                   ";Driver={SQL Server};Server=db1;Address=db1,2433;Network=DBMSSOCN;Database=shop"},
        StringCase{"target on FreeTDS", Side::Target, "FreeTDS", "10.0.0.5", "", "",
                   ";Driver={FreeTDS};Server=10.0.0.5;Address=10.0.0.5,1433;Network=DBMSSOCN;"},
        StringCase{"source without a user logs in as root", Side::Source, "MySQL ODBC 3.51 Driver", "127.0.0.1:3307",
                   "", "shop", ";Driver={MySQL ODBC 3.51 Driver};SERVER=127.0.0.1;PORT=3307;UID=root;Database=shop"},
        StringCase{"source with the configured user", Side::Source, "MySQL ODBC 3.51 Driver", "127.0.0.1:3307",
                   "tabulon", "shop",
                   ";Driver={MySQL ODBC 3.51 Driver};SERVER=127.0.0.1;PORT=3307;UID=tabulon;Database=shop"},
        StringCase{"source default port", Side::Source, "MySQL ODBC 5.1 Driver", "dbhost", "app", "",
                   ";Driver={MySQL ODBC 5.1 Driver};SERVER=dbhost;PORT=3306;UID=app;"},
        StringCase{"cut at the first colon", Side::Source, "MySQL ODBC 3.51 Driver", "host:1:2", "u", "",
                   ";Driver={MySQL ODBC 3.51 Driver};SERVER=host;PORT=1:2;UID=u;"},
        StringCase{"a user that would add keywords is braced", Side::Source, "MySQL ODBC 3.51 Driver", "h", "a;PWD=x",
                   "", ";Driver={MySQL ODBC 3.51 Driver};SERVER=h;PORT=3306;UID={a;PWD=x};"},
        StringCase{"a catalog with a brace", Side::Target, "SQL Server", "db1", "", "x}y;",
                   ";Driver={SQL Server};Server=db1;Address=db1,1433;Network=DBMSSOCN;Database={x}}y;}"}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "target default
      // port" becomes "target_default_port". The cast is needed because isalnum is undefined for
      // negative char values.
      std::string n = info.param.what;
      for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

// A semicolon, a brace or a space at the edge brings in the braces; other punctuation, such as the
// "!" here, does not. Inside them just the closing brace is doubled, so "x}y{z" becomes
// "{x}}y{z}". An empty value is still written, as "PWD=;".
TEST(OdbcAttribute, BracesOnlyWhatCouldEndOrOpenAnAttribute) {
  EXPECT_EQ(odbc_attribute("PWD", "plain-pw!"), "PWD=plain-pw!;");
  EXPECT_EQ(odbc_attribute("PWD", ""), "PWD=;");
  EXPECT_EQ(odbc_attribute("PWD", "a;UID=root"), "PWD={a;UID=root};");
  EXPECT_EQ(odbc_attribute("PWD", "x}y{z"), "PWD={x}}y{z};");
  EXPECT_EQ(odbc_attribute("UID", " edge "), "UID={ edge };");
}

// ---- the settings as an ODBC connection ----

struct Context {
  // The order of the members matters: messenger takes the address of sink, and context refers to
  // messenger and prompt, so those have to be built first. The two functions set in the
  // constructor capture this, so a Context has to stay where it was built and is not to be copied
  // or moved.
  CollectingSink sink;
  Messenger messenger{&sink, {}, testing::fixed_time};
  ScriptedPrompt prompt;
  ConnectContext context{messenger, prompt};
  std::vector<std::string> probed;
  std::vector<OpenOutcome> probe_answers;
  std::vector<OdbcDriver> drivers;

  Context() {
    // Reads the list when it is called, so a test can fill drivers after the Context is built.
    context.drivers = [this] { return drivers; };
    // Logs each connection string it is given and takes the queued answers from the front. With
    // none left it refuses, so a test that queues nothing sees each probe fail with "probe
    // refused".
    context.probe = [this](std::string_view s, int) {
      probed.emplace_back(s);
      if (probe_answers.empty()) return OpenOutcome{false, "probe refused"};
      OpenOutcome o = probe_answers.front();
      probe_answers.erase(probe_answers.begin());
      return o;
    };
  }
};

// Sets the provider's program ID along with its name, so the two agree. Fields not passed in, such
// as the login timeout and the chosen driver, keep their defaults.
ConnectionSettings settings_for(std::string_view provider, std::string source, std::string user, std::string password,
                                std::string catalog) {
  ConnectionSettings s;
  s.provider_name = std::string(provider);
  s.provider_program_id = provider_program_id_of(provider);
  s.source_name = std::move(source);
  s.user_id = std::move(user);
  s.password = std::move(password);
  s.catalog_name = std::move(catalog);
  return s;
}

class DriverFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("tabulon-drivers-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Creates the parent directory as well, which the two files below need.
    std::filesystem::create_directories(dir / "a-directory.so");
    std::ofstream(dir / "libdriver.so") << "x";
    std::ofstream(dir / "libsetup.so") << "x";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  OdbcDriver driver(std::string name, std::string library, std::string setup = "") {
    // The attribute names are in unusual case, "driver" here and "SETUP" below, so the tests also
    // cover a lookup that ignores case.
    OdbcDriver d{std::move(name), {{"Description", "x"}, {"driver", std::move(library)}}};
    if (!setup.empty()) d.attributes.emplace_back("SETUP", std::move(setup));
    return d;
  }
  std::filesystem::path dir;
};

TEST_F(DriverFiles, UsableWhenItsLibrariesExist) {
  const std::string lib = (dir / "libdriver.so").string();
  EXPECT_TRUE(driver_usable(driver("MySQL ODBC 3.51 Driver", lib)));
  EXPECT_TRUE(driver_usable(driver("MySQL ODBC 3.51 Driver", lib, (dir / "libsetup.so").string())));
  // A driver that names a setup library needs that file too. Naming none, as in the first check,
  // is fine.
  EXPECT_FALSE(driver_usable(driver("MySQL ODBC 3.51 Driver", lib, (dir / "missing.so").string())));
  EXPECT_FALSE(driver_usable(driver("MySQL ODBC 3.51 Driver", (dir / "missing.so").string())));
  EXPECT_FALSE(driver_usable(driver("MySQL ODBC 3.51 Driver", (dir / "a-directory.so").string())));
  // An entry without any driver attribute has no library to find, so it counts as unusable.
  EXPECT_FALSE(driver_usable(OdbcDriver{"MySQL ODBC 3.51 Driver", {}}));
  ::setenv("TABULON_TEST_DRIVER_DIR", dir.c_str(), 1);
  // A name between percent signs is replaced by the environment variable's value before the file
  // is looked for.
  EXPECT_TRUE(driver_usable(driver("MySQL ODBC 3.51 Driver", "%TABULON_TEST_DRIVER_DIR%/libdriver.so")));
  ::unsetenv("TABULON_TEST_DRIVER_DIR");
}

// The number counts the MySQL drivers whether usable or not. The 8.0 driver is second and its file
// is missing, so number 2 gives an empty name and the 3.51 driver stays number 3. FreeTDS is not
// counted, and the name is matched without regard to case.
TEST_F(DriverFiles, TheNthMySqlDriverInListOrderWhenUsable) {
  const std::string lib = (dir / "libdriver.so").string();
  const std::vector<OdbcDriver> list = {driver("FreeTDS", lib), driver("MySQL ODBC 5.1 Driver", lib),
                                        driver("mysql odbc 8.0 Unicode Driver", (dir / "missing.so").string()),
                                        driver("MySQL ODBC 3.51 Driver", lib)};
  EXPECT_EQ(mysql_driver_name(list, 1), "MySQL ODBC 5.1 Driver");
  EXPECT_EQ(mysql_driver_name(list, 2), "");  // the second one is not usable
  EXPECT_EQ(mysql_driver_name(list, 3), "MySQL ODBC 3.51 Driver");
  EXPECT_EQ(mysql_driver_name(list, 4), "");
}

TEST_F(DriverFiles, OneUsableDriverWhoseTryFailsFailsTheSource) {
  Context c;
  c.drivers = {driver("MySQL ODBC 3.51 Driver", (dir / "libdriver.so").string())};
  const ConnectionSettings s = settings_for(kProviderTcpPort, "db.example:3307", "app", "s3cret", "shop");
  // The third argument turns on the message boxes; the same call with false, in the next test,
  // shows none.
  BuiltConnection b = build_connection(Side::Source, s, true, c.context);
  EXPECT_FALSE(b.ok);
  // One try, with the password added at the end of the string. After its refusal there is no
  // second driver to go on with, which gives the second box and makes the build fail.
  EXPECT_EQ(c.probed,
            std::vector<std::string>{
                ";Driver={MySQL ODBC 3.51 Driver};SERVER=db.example;PORT=3307;UID=app;Database=shop;PWD=s3cret;"});
  EXPECT_EQ(c.prompt.shown, (std::vector<std::string>{"probe refused", "No appropriate Config, Please correct!!!"}));

  // The connect itself shows no driver boxes, only the source's failure texts.
  c.prompt.shown.clear();
  DbConnection connection;
  RecordingView view;
  std::string name = "old";
  EXPECT_FALSE(connect_side(Side::Source, s, {connection, view, name}, c.context));
  EXPECT_EQ(c.prompt.shown, (std::vector<std::string>{
                                "hint: Source Connection error! Please comfirm source database connection properties !",
                                "Source Connection error!"}));
  // "idle" follows "busy" on the failure path as well, so the side does not stay marked as busy.
  EXPECT_EQ(view.events, (std::vector<std::string>{"released", "busy", "idle"}));
  // The driver's own reason is said, as after a failed open.
  const auto lines = c.sink.lines();
  ASSERT_EQ(lines.size(), 1u);
  // The fixed clock of Context makes the time stamp in the line predictable.
  EXPECT_EQ(lines[0].text, "Mar/05/2011 14:03:07:045 probe refused");
  EXPECT_TRUE(lines[0].coloured);
}

TEST_F(DriverFiles, ThreeFailedTriesLeaveTheThirdStringAndAFirstSuccessStops) {
  const std::string lib = (dir / "libdriver.so").string();
  Context c;
  c.drivers = {driver("MySQL ODBC 3.51 Driver", lib), driver("MySQL ODBC 5.1 Driver", lib),
               driver("MySQL ODBC 8.0 Driver", lib), driver("MySQL ODBC 9.0 Driver", lib)};
  const ConnectionSettings s = settings_for(kProviderTcpPort, "h", "", "", "");
  BuiltConnection b = build_connection(Side::Source, s, false, c.context);
  // Three refusals still count as built: the string of the third try is kept, and opening it is
  // left to report the error. This differs from the test above, where the list ran out before the
  // third try. The fourth driver is not tried.
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(c.probed.size(), 3u);
  // Without a user the login is root, and an empty password adds no PWD attribute.
  EXPECT_EQ(b.provider_string, ";Driver={MySQL ODBC 8.0 Driver};SERVER=h;PORT=3306;UID=root;");
  EXPECT_EQ(b.connection_string, b.provider_string);
  EXPECT_TRUE(c.prompt.shown.empty());

  Context d;
  d.drivers = c.drivers;
  // The first driver is refused and the second accepted, so the third is not probed and the second
  // one's string is the result. The one box shown is the first driver's refusal.
  d.probe_answers = {{false, "no"}, {true, ""}};
  b = build_connection(Side::Source, s, true, d.context);
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(d.probed.size(), 2u);
  EXPECT_EQ(b.provider_string, ";Driver={MySQL ODBC 5.1 Driver};SERVER=h;PORT=3306;UID=root;");
  EXPECT_EQ(d.prompt.shown, std::vector<std::string>{"no"});
}

TEST_F(DriverFiles, AChosenDriverIsTheOnlyOneTriedEvenWhenTheListLacksIt) {
  const std::string lib = (dir / "libdriver.so").string();
  Context c;
  c.drivers = {driver("MySQL ODBC 3.51 Driver", lib), driver("MariaDB Unicode", lib)};
  // The first name is in the list and the second is not; both take the same path, with one probe
  // whose refusal is shown but does not fail the build.
  for (const char* chosen : {"MariaDB Unicode", "Gone Driver"}) {
    c.probed.clear();
    c.prompt.shown.clear();
    ConnectionSettings s = settings_for(kProviderTcpPort, "h:3307", "app", "", "");
    s.mysql_driver = chosen;
    const BuiltConnection b = build_connection(Side::Source, s, true, c.context);
    EXPECT_TRUE(b.ok) << chosen;  // the driver manager's own reason follows on the open
    EXPECT_EQ(c.probed, std::vector<std::string>{";Driver={" + std::string(chosen) + "};SERVER=h;PORT=3307;UID=app;"});
    EXPECT_EQ(c.prompt.shown, std::vector<std::string>{"probe refused"});
  }
}

struct BuildCase {
  const char* what;
  Side side;
  ConnectionSettings settings;
  const char* expected;  ///< nullptr: building fails
};

class BuildConnection : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildConnection, MapsTheSettingsOntoOdbc) {
  Context c;
  const BuildCase& k = GetParam();
  const BuiltConnection b = build_connection(k.side, k.settings, false, c.context);
  // Building fails for a provider that is not known, so there is no string to compare.
  if (!k.expected) {
    EXPECT_FALSE(b.ok);
    return;
  }
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.connection_string, k.expected);
  // The cases set no timeout, so this is the default of the settings.
  EXPECT_EQ(b.login_timeout_seconds, 15);
  // None of the cases is a TCP source, the combination that looks for a driver by probing.
  EXPECT_TRUE(c.probed.empty());
}

// Empty settings leave their attribute out altogether. Target strings end with the TDS version and
// the source's do not. A TCP target gives its port twice, inside Address and as Port. The password
// "p;w}d" is written as "{p;w}}d}", and the provider's name is matched in any case, as
// "tcp/ip:port" shows.
INSTANTIATE_TEST_SUITE_P(
    Providers, BuildConnection,
    ::testing::Values(
        BuildCase{"dsn with user and catalog", Side::Source,
                  settings_for(kProviderOdbc, "mysql_dsn", "app", "pw", "shop"),
                  "DSN=mysql_dsn;UID=app;PWD=pw;DATABASE=shop;"},
        BuildCase{"dsn without catalog or credentials", Side::Source,
                  settings_for(kProviderOdbc, "mysql_dsn", "", "", ""), "DSN=mysql_dsn;"},
        BuildCase{"target dsn gets the tds version", Side::Target, settings_for(kProviderOdbc, "mssql", "sa", "pw", ""),
                  "DSN=mssql;UID=sa;PWD=pw;TDS_Version=7.4;"},
        BuildCase{"sql server provider", Side::Target,
                  settings_for(kProviderSqlServer, "sqlhost", "sa", "p;w}d", "Sales"),
                  "Driver={FreeTDS};Server=sqlhost;UID=sa;PWD={p;w}}d};DATABASE=Sales;TDS_Version=7.4;"},
        BuildCase{"tcp target", Side::Target, settings_for(kProviderTcpPort, "db1:2433", "sa", "pw", "shop"),
                  ";Driver={FreeTDS};Server=db1;Address=db1,2433;Network=DBMSSOCN;Database=shop;UID=sa;PWD=pw;"
                  "Port=2433;TDS_Version=7.4;"},
        BuildCase{"tcp target default port", Side::Target, settings_for("tcp/ip:port", "db1", "", "", ""),
                  ";Driver={FreeTDS};Server=db1;Address=db1,1433;Network=DBMSSOCN;Port=1433;TDS_Version=7.4;"},
        BuildCase{"unknown provider", Side::Target, settings_for("Some Other Provider", "x", "", "", ""), nullptr}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

// ---- DBMS name, select database ----

TEST(DbmsName, NameWithVersionAndTheVersionQueryFallback) {
  EXPECT_EQ(dbms_name_with_version("  Microsoft SQL Server ", "09.00.4035"), "Microsoft SQL Server[09.00.4035]");
  // A name of nothing but spaces gives an empty result, and the version is dropped with it.
  EXPECT_EQ(dbms_name_with_version("   ", "1"), "");

  Context c;
  testing::RecordingConnection target;
  EXPECT_EQ(read_dbms_name(Side::Target, target, c.messenger), "Microsoft SQL Server[16.00.1000]");
  EXPECT_EQ(c.sink.texts(), std::vector<std::string>{"RESULT: The operation completed SUCCESSFULLY"});

  c.sink.clear();
  // Without a name from the driver the target is asked with a query. The rows of the answer are
  // joined by a double vertical line, which the expected text spells as three UTF-8 bytes.
  target.name.reset();
  target.on("select @@Version", testing::rows_of({{"Microsoft SQL Server 2019"}, {"Copyright"}}));
  // The literal is split after the bytes because "C" is a hex digit and would be read as part of
  // the last escape.
  EXPECT_EQ(read_dbms_name(Side::Target, target, c.messenger),
            "Microsoft SQL Server 2019\xE2\x80\x96"
            "Copyright");
  EXPECT_EQ(c.sink.texts(),
            (std::vector<std::string>{"Get Target DBMS Name Error!", "RESULT: The operation completed SUCCESSFULLY"}));
  // One statement in total, so the first read above, which had the name from the driver, ran no
  // query.
  EXPECT_EQ(target.statements, std::vector<std::string>{"select @@Version"});

  c.sink.clear();
  target.name = "MySQL";
  // A missing version costs just the brackets: the name is returned alone, with an error line in
  // the log ahead of the usual result line.
  target.version.reset();
  EXPECT_EQ(read_dbms_name(Side::Source, target, c.messenger), "MySQL");
  EXPECT_EQ(c.sink.texts(), (std::vector<std::string>{"Get Source DBMS Version Error!",
                                                      "RESULT: The operation completed SUCCESSFULLY"}));
}

TEST(SelectDatabase, StripsThePathAndQuotesTheName) {
  // Both kinds of slash separate the parts, and what follows the last one is the database's name.
  EXPECT_EQ(database_name_of("C:\\data\\shop"), "shop");
  EXPECT_EQ(database_name_of("/srv/a/b"), "b");
  EXPECT_EQ(use_statement(DatabaseForm::MySql, "shop"), "use `shop`;");
  EXPECT_EQ(use_statement(DatabaseForm::SqlServer, "shop"), "use \"shop\";");
  // Each form doubles its own quote character and leaves the other's alone: the backtick is
  // doubled for MySQL, the double quote for SQL Server.
  EXPECT_EQ(use_statement(DatabaseForm::MySql, "a`b\"c"), "use `a``b\"c`;");
  EXPECT_EQ(use_statement(DatabaseForm::SqlServer, "a`b\"c [d]"), "use \"a`b\"\"c [d]\";");

  Context c;
  testing::RecordingConnection target;
  RecordingView view;
  EXPECT_TRUE(select_database(DatabaseForm::SqlServer, "C:\\data\\shop", &target, view, c.messenger));
  EXPECT_EQ(target.statements, std::vector<std::string>{"use \"shop\";"});
  EXPECT_EQ(view.events, (std::vector<std::string>{"catalog shop", "reload"}));

  view.events.clear();
  // Makes the target refuse statements from here on, to show what a failed switch leaves behind.
  target.fail_from(0, "Database 'x' does not exist");
  EXPECT_FALSE(select_database(DatabaseForm::SqlServer, "x", &target, view, c.messenger));
  EXPECT_EQ(view.events, std::vector<std::string>{"catalog x"});                       // the new name stays, no reload
  EXPECT_EQ(c.sink.texts(), std::vector<std::string>{"Database 'x' does not exist"});  // the reason is shown
  c.sink.clear();

  view.events.clear();
  // Without a connection the view still gets the new name, as after a refused statement, and there
  // is no reload.
  EXPECT_FALSE(select_database(DatabaseForm::MySql, "y", nullptr, view, c.messenger));
  EXPECT_EQ(c.sink.texts(), std::vector<std::string>{"No Connection!"});
  EXPECT_EQ(view.events, std::vector<std::string>{"catalog y"});
}

// ---- against the real server ----

class ConnectMariaDb : public testing::MariaDbTest {
 protected:
  // Takes server and login from the environment; a test names just the database, and may change
  // single fields of the result afterwards.
  ConnectionSettings tcp_settings(std::string catalog) {
    return settings_for(
        kProviderTcpPort,
        testing::env_or_empty("TABULON_TEST_MARIADB_HOST") + ":" + testing::env_or_empty("TABULON_TEST_MARIADB_PORT"),
        testing::env_or_empty("TABULON_TEST_MARIADB_USER"), testing::env_or_empty("TABULON_TEST_MARIADB_PASSWORD"),
        std::move(catalog));
  }
  // Looks in the log texts and in the boxes. The password must not be empty, since an empty text
  // is found at the start of any string and each check would fail.
  void expect_password_never_shown(const Context& c, const std::string& password) {
    for (const std::string& t : c.sink.texts()) EXPECT_EQ(t.find(password), std::string::npos) << t;
    for (const std::string& t : c.prompt.shown) EXPECT_EQ(t.find(password), std::string::npos) << t;
  }
};

TEST_F(ConnectMariaDb, TcpSourceConnectsFillsTheTreeAndNamesTheServer) {
  Context c;
  // The real driver list and probe replace the scripted ones, so the whole search for a driver
  // runs against the server.
  c.context.drivers = installed_odbc_drivers;
  c.context.probe = probe_connection;
  DbConnection connection;
  RecordingView view;
  std::string name;
  ASSERT_TRUE(connect_side(Side::Source, tcp_settings(database), {connection, view, name}, c.context))
      << ::testing::PrintToString(c.prompt.shown);
  EXPECT_TRUE(connection.is_open());
  EXPECT_EQ(connection.current_catalog(), database);
  // An ASSERT, because the checks below index up to the sixth event. The order they fix is:
  // release the old connection, fill the tree, reload it, set the title, and go idle last.
  ASSERT_EQ(view.events.size(), 6u);
  EXPECT_EQ(view.events[0], "released");
  EXPECT_EQ(view.events[1], "busy");
  EXPECT_EQ(view.events[2], "connected 0 2 " + database + " MSDASQL");
  EXPECT_EQ(view.events[3], "reload");
  // The version is left open here; the check on name below asks for its first part alone.
  EXPECT_EQ(view.events[4].rfind("title MariaDB[", 0), 0u) << view.events[4];
  EXPECT_EQ(view.events[5], "idle");
  EXPECT_EQ(view.fill.connection, &connection);
  EXPECT_EQ(name.rfind("MariaDB[10.", 0), 0u) << name;
  EXPECT_EQ(name.back(), ']');
  EXPECT_EQ(c.sink.texts(),
            (std::vector<std::string>{"Connect Source Database!", "RESULT: The operation completed SUCCESSFULLY"}));
  EXPECT_TRUE(c.prompt.shown.empty());
  expect_password_never_shown(c, testing::env_or_empty("TABULON_TEST_MARIADB_PASSWORD"));

  // The login is the configured user's, not root's.
  ReaderOutcome who = connection.open_reader("select current_user()");
  ASSERT_TRUE(who.reader && who.reader->next());
  EXPECT_EQ(who.reader->value(0), testing::env_or_empty("TABULON_TEST_MARIADB_USER") + "@%");
}

TEST_F(ConnectMariaDb, DataSourceNameAndAPlainConnectionString) {
  // Keeps the empty driver list and the probe that refuses: a data source names its own driver, so
  // this connect works without either.
  Context c;
  DbConnection connection;
  RecordingView view;
  std::string name;
  ConnectionSettings s = settings_for(kProviderOdbc, testing::env_or_empty("TABULON_TEST_MARIADB_DSN"),
                                      testing::env_or_empty("TABULON_TEST_MARIADB_USER"),
                                      testing::env_or_empty("TABULON_TEST_MARIADB_PASSWORD"), database);
  ASSERT_TRUE(connect_side(Side::Source, s, {connection, view, name}, c.context));
  EXPECT_EQ(connection.data_source_name(), testing::env_or_empty("TABULON_TEST_MARIADB_DSN"));
  EXPECT_EQ(connection.current_catalog(), database);

  DbConnection other;
  RecordingView other_view;
  std::string other_name;
  // The string alone leads to the server; the settings beside it carry no login. The same server
  // has to give the same name as over the data source.
  EXPECT_TRUE(connect_side_with_string(Side::Source, base_string(), settings_for(kProviderOdbc, "", "", "", "x"),
                                       {other, other_view, other_name}, c.context));
  EXPECT_EQ(other_name, name);
}

TEST_F(ConnectMariaDb, PasswordWithSemicolonsAndBracesLogsInAndNothingMore) {
  // Written unquoted, this would end PWD at the first semicolon and add a second UID. The SQL
  // below repeats the text, so a change here has to be made there too.
  const std::string password = "p;UID=root;}{x";
  exec("create user 'odd_pw'@'%' identified by 'p;UID=root;}{x'");
  exec("grant all on `" + database + "`.* to 'odd_pw'@'%'");
  Context c;
  c.context.drivers = installed_odbc_drivers;
  c.context.probe = probe_connection;
  DbConnection connection;
  RecordingView view;
  std::string name;
  ConnectionSettings s = tcp_settings(database);
  s.user_id = "odd_pw";
  s.password = password;
  // The result is kept so that the account is dropped before the ASSERT below can leave the test;
  // otherwise a failure would leave the account on the server.
  const bool ok = connect_side(Side::Source, s, {connection, view, name}, c.context);
  exec("drop user 'odd_pw'@'%'");
  ASSERT_TRUE(ok) << ::testing::PrintToString(c.prompt.shown);
  ReaderOutcome who = connection.open_reader("select current_user()");
  ASSERT_TRUE(who.reader && who.reader->next());
  // Shows that the password was taken as one value: its "UID=root" part did not change who logged
  // in.
  EXPECT_EQ(who.reader->value(0), "odd_pw@%");
  expect_password_never_shown(c, password);
}

TEST_F(ConnectMariaDb, RefusedLoginAndAnUnknownDriverShowTheSourceTexts) {
  for (const char* variant : {"wrong password", "unknown driver"}) {
    Context c;
    c.context.drivers = installed_odbc_drivers;
    c.context.probe = probe_connection;
    DbConnection connection;
    RecordingView view;
    std::string name;
    ConnectionSettings s = tcp_settings(database);
    if (std::string(variant) == "wrong password") {
      s.password = "not-the-password";
    } else {
      // An empty list means that no driver is found, so there is no try and no reason to log. The
      // boxes are the same as for a refused login; the two cases differ just in the log.
      c.context.drivers = [] { return std::vector<OdbcDriver>{}; };
    }
    EXPECT_FALSE(connect_side(Side::Source, s, {connection, view, name}, c.context)) << variant;
    EXPECT_FALSE(connection.is_open());
    EXPECT_EQ(c.prompt.shown,
              (std::vector<std::string>{
                  "hint: Source Connection error! Please comfirm source database connection properties !",
                  "Source Connection error!"}))
        << variant;
    // A refused login says the driver's own reason; no driver has none to give.
    std::string said;
    for (const auto& l : c.sink.lines()) said += l.text + "\n";
    if (std::string(variant) == "wrong password")
      EXPECT_NE(said.find("Access denied"), std::string::npos) << said;
    else
      EXPECT_TRUE(said.empty()) << said;
    expect_password_never_shown(c, s.password);
  }
}

TEST_F(ConnectMariaDb, SelectDatabaseWithAPathUsesItsLastPart) {
  // Gives the database exactly one table, so the count below shows that the switch reached it.
  exec("create table here (x int)");
  DbConnection admin;
  ASSERT_TRUE(admin.open(base_string()).ok);
  Context c;
  RecordingView view;
  EXPECT_TRUE(select_database(DatabaseForm::MySql, "C:\\data\\" + database, &admin, view, c.messenger));
  EXPECT_EQ(admin.current_catalog(), database);
  ASSERT_EQ(admin.tables("TABLE").rows.size(), 1u);
  EXPECT_EQ(view.events, (std::vector<std::string>{"catalog " + database, "reload"}));
  // The backtick is doubled in the statement, so the server looks for a database of that odd name
  // and finds none. The connection stays on the database chosen before.
  EXPECT_FALSE(select_database(DatabaseForm::MySql, "no`such", &admin, view, c.messenger));
  EXPECT_EQ(admin.current_catalog(), database);
}

// A peer that accepts connections and never answers; stops itself after a bound.
class SilentListener {
 public:
  // Binds to port 0, left by the zeroed address, so the system picks a free one, and getsockname
  // then reads which. The thread is started last, once the socket is listening and the port is
  // known.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      std::vector<int> accepted;
      // 600 waits of 100 ms make the minute. The short wait also bounds how long the destructor
      // blocks, since stop_ is looked at between waits.
      for (int waited = 0; !stop_ && waited < 600; ++waited) {  // at most a minute
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
          // The sockets are kept open until the thread ends. Closing one earlier would tell the
          // client that the connection is gone, and it would fail at once and not by its timeout.
          accepted.push_back(::accept(fd_, nullptr, nullptr));
          ++accepts_;
        }
      }
      for (int f : accepted) ::close(f);
    });
  }
  ~SilentListener() {
    // The order counts: the thread has to see the stop and end before the socket it polls is
    // closed.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  int accepts() const { return accepts_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  // Shared between the test's thread and the listening one, like the counter below, hence atomic.
  std::atomic<bool> stop_{false};
  std::atomic<int> accepts_{0};
  std::thread thread_;
};

TEST(ConnectTarget, FreeTdsGivesUpOnAPeerThatNeverAnswers) {
  SilentListener peer;
  Context c;
  DbConnection connection;
  RecordingView view;
  std::string name;
  ConnectionSettings s = settings_for(kProviderTcpPort, "127.0.0.1:" + std::to_string(peer.port()), "sa", "pw", "");
  // One second in place of the default, well within the listener's minute, so the client gives up
  // while the peer is still open and silent.
  s.login_timeout_seconds = 1;
  EXPECT_FALSE(connect_side(Side::Target, s, {connection, view, name}, c.context));
  // Without this the test would also pass if the connect failed before it reached the peer.
  EXPECT_GE(peer.accepts(), 1);  // it reached the configured port
  EXPECT_EQ(c.prompt.shown, (std::vector<std::string>{
                                "hint: Target Connection error! Please comfirm target database connection properties !",
                                "Target Connection error!"}));
}

TEST(InstalledDrivers, TheTestListNamesTheMySqlDriver) {
  TABULON_REQUIRE_MARIADB();
  const auto drivers = installed_odbc_drivers();
  std::vector<std::string> names;
  for (const OdbcDriver& d : drivers) names.push_back(d.name);
  // The list itself has the MariaDB entry first, yet the choice below puts the "MySQL ODBC" name
  // ahead of it. So the numbering follows list order within each kind of name and not across the
  // two.
  EXPECT_EQ(names, (std::vector<std::string>{"MariaDB Unicode", "MySQL ODBC 3.51 Driver", "FreeTDS"}));
  // The "MySQL ODBC" names first, then MariaDB Connector/ODBC under its own name.
  EXPECT_EQ(mysql_driver_name(drivers, 1), "MySQL ODBC 3.51 Driver");
  EXPECT_EQ(mysql_driver_name(drivers, 2), "MariaDB Unicode");
  EXPECT_EQ(mysql_driver_name(drivers, 3), "");
}

}  // namespace
}  // namespace tabulon
