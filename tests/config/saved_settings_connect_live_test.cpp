// Connect right after start: the settings saved in the config file connect both sides, without
// the configuration dialog having been used in this run.
#include <gtest/gtest.h>

#include <fstream>

#include "browser/browser.h"
#include "config/config_commands.h"
#include "data/config_file.h"
#include "shell/command_ids.h"
#include "shell/main_controller.h"
#include "support/collecting.h"
#include "support/mssql_database.h"
#include "support/window_fixture.h"
#include "widgets/tab_window.h"

namespace tabulon {
namespace {

// A null result from getenv becomes an empty string, since building a std::string from a null
// pointer is undefined. Callers test with empty(), so unset and set-to-empty count the same.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class LiveSavedSettings : public testing::WindowTest {
 protected:
  // Builds the window on the first call and returns the same one afterwards. The browser comes
  // before the config commands because they are installed with a reference to it. Until the first
  // call browser_ is null, so a test calls window() before it reads browser_.
  MainController& window() {
    if (!window_) {
      window_ = std::make_unique<MainController>(window_options(false));
      browser_ = install_browser(*window_);
      install_config_commands(*window_, *browser_);
    }
    return *window_;
  }
  // Opening the stream truncates the file, so a second call replaces the whole text. The temporary
  // stream closes at the end of the statement, so the text is on disk before the next dispatch.
  void write_config(const std::string& text) { std::ofstream(dir_ / std::string(kConfigFileName)) << text; }

  // The target's settings in clear, so the test needs no keyring.
  static std::string target_side() {
    // Starts with its own section header, so the text it is appended to has to end with a newline.
    return "[TargetDB]\nProvider=TCP/IP:Port\nSourceName=127.0.0.1:" + env("TABULON_TEST_MSSQL_PORT") +
           "\nUserID=" + env("TABULON_TEST_MSSQL_USER") + "\nPassWord=" + env("TABULON_TEST_MSSQL_PASSWORD") +
           "\nCatalogName=master\nOdbcDriver=FreeTDS\n";
  }

  Browser* browser_ = nullptr;
};

TEST_F(LiveSavedSettings, ConnectUsesTheSavedSettingsBeforeConfigWasOpened) {
  if (env("TABULON_TEST_ODBC").empty()) {
    // With TABULON_REQUIRE_SERVERS=1 a missing server fails the test, so a run that is meant to
    // have servers cannot pass by skipping. FAIL() returns at once and the skip below it is not
    // reached.
    if (env("TABULON_REQUIRE_SERVERS") == "1") FAIL() << "TABULON_TEST_ODBC is not set";
    GTEST_SKIP() << "no MariaDB test server";
  }
  TABULON_REQUIRE_MSSQL();
  // Passwords in clear, as files written before the keyring hold them.
  write_config("[Public]\nConfig=true\nAutoBackup=true\n[SourceDB]\nProvider=TCP/IP:Port\nSourceName=" +
               env("TABULON_TEST_MARIADB_HOST") + ":" + env("TABULON_TEST_MARIADB_PORT") +
               "\nUserID=" + env("TABULON_TEST_MARIADB_USER") + "\nPassWord=" + env("TABULON_TEST_MARIADB_PASSWORD") +
               "\nCatalogName=mysql\n[TargetDB]\nProvider=TCP/IP:Port\nSourceName=127.0.0.1:" +
               env("TABULON_TEST_MSSQL_PORT") + "\nUserID=" + env("TABULON_TEST_MSSQL_USER") +
               "\nPassWord=" + env("TABULON_TEST_MSSQL_PASSWORD") + "\nCatalogName=master\nOdbcDriver=FreeTDS\n");
  // The first window() call, made after the file is written, so the window starts with the
  // settings already on disk.
  window().dispatch(command::kButtonConnect);
  EXPECT_TRUE(browser_->tree(DbSide::Source).is_connected()) << ::testing::PrintToString(prompt_.shown);
  EXPECT_TRUE(browser_->tree(DbSide::Target).is_connected()) << ::testing::PrintToString(prompt_.shown);
  // The driver name comes from the OdbcDriver key of [TargetDB], and the flag below from
  // AutoBackup in [Public]: one connect carries over more than the logins.
  EXPECT_EQ(browser_->settings(DbSide::Target)->sql_server_driver, "FreeTDS");
  EXPECT_TRUE(window().environment().auto_backup);
  EXPECT_NE(browser_->tree(DbSide::Source).root_node(), nullptr);
}

TEST_F(LiveSavedSettings, APasswordTheFileCouldNotKeepIsAskedForOnceAndARefusalSaysWhy) {
  if (env("TABULON_TEST_ODBC").empty()) {
    if (env("TABULON_REQUIRE_SERVERS") == "1") FAIL() << "TABULON_TEST_ODBC is not set";
    GTEST_SKIP() << "no MariaDB test server";
  }
  TABULON_REQUIRE_MSSQL();
  // As a save without a keyring leaves it: the login is named, the password is not there.
  const std::string address = env("TABULON_TEST_MARIADB_HOST") + ":" + env("TABULON_TEST_MARIADB_PORT");
  // PassWord= is present but empty while UserID is set, which is what makes the connect ask. The
  // target side has its password, so just one question is expected.
  write_config("[Public]\nConfig=true\n[SourceDB]\nProvider=TCP/IP:Port\nSourceName=" + address +
               "\nUserID=" + env("TABULON_TEST_MARIADB_USER") + "\nPassWord=\nCatalogName=mysql\n" + target_side());
  const std::string question =
      "password: Password | Password of " + env("TABULON_TEST_MARIADB_USER") + " on the source server " + address + ":";

  // A wrong one: one box with the side's outcome and the server's reason; it is not kept.
  prompt_.choices = {std::string("wrong-pw")};
  window().dispatch(command::kConnect);
  EXPECT_FALSE(browser_->tree(DbSide::Source).is_connected());
  // At least two entries are needed, or back() would be the question itself and the checks on the
  // box would test the wrong text.
  ASSERT_GE(prompt_.shown.size(), 2u);
  EXPECT_EQ(prompt_.shown[0], question);
  const std::string& box = prompt_.shown.back();
  // rfind with position 0 looks for the text at the very start, so this is a prefix test; the
  // server's wording after it may vary.
  EXPECT_EQ(box.rfind("error: Source Connection error!\n", 0), 0u) << box;
  EXPECT_NE(box.find("Access denied"), std::string::npos) << box;
  EXPECT_EQ(box.find("wrong-pw"), std::string::npos) << "the password is never shown";
  EXPECT_EQ(window().output_tabs()->current_tab(), MainController::kLogTab);

  // Asked again; the right one connects and is kept for the run.
  prompt_.shown.clear();
  prompt_.choices = {env("TABULON_TEST_MARIADB_PASSWORD")};
  window().dispatch(command::kConnect);
  EXPECT_TRUE(browser_->tree(DbSide::Source).is_connected()) << ::testing::PrintToString(prompt_.shown);
  // Exactly one entry: the refused password was not tried again in place of asking, and the
  // successful connect adds no box.
  EXPECT_EQ(prompt_.shown, std::vector<std::string>{question});
  prompt_.shown.clear();
  // No new answer is queued for this connect; it succeeds with nothing shown, so the password came
  // from the one accepted before.
  window().dispatch(command::kConnect);
  EXPECT_TRUE(browser_->tree(DbSide::Source).is_connected());
  EXPECT_TRUE(prompt_.shown.empty()) << ::testing::PrintToString(prompt_.shown);
}

// Needs no server. Config=false makes the connect ignore the [SourceDB] section although it is
// filled in, so the outcome is advice and not a connection error.
TEST_F(LiveSavedSettings, WithoutSavedSettingsConnectSaysWhatToDo) {
  // A file that keeps no connection properties counts as none.
  write_config("[Public]\nConfig=false\n[SourceDB]\nProvider=TCP/IP:Port\nSourceName=127.0.0.1:1\n");
  window().dispatch(command::kConnect);
  EXPECT_EQ(prompt_.shown,
            (std::vector<std::string>{"hint: Press Config button, fill out connection properties and press Connect!",
                                      "No connection properties: none were given in Config in this run and none "
                                      "are saved in the config file."}));
  EXPECT_FALSE(browser_->tree(DbSide::Source).is_connected());
}

TEST_F(LiveSavedSettings, ConnectTakesTheConfigFilesTypeMapAndAWrongEntryStopsMigrations) {
  write_config("[Public]\nConfig=false\n[TypeMap]\nbigint unsigned = bigint\nposts.title = nvarchar(200)\n");
  window().dispatch(command::kConnect);
  {
    // The lock covers the reads and ends with this block, before the next dispatch replaces the
    // same type map.
    std::lock_guard g(window().environment().mutex);
    ASSERT_EQ(window().environment().type_map.entries().size(), 2u);
    EXPECT_EQ(window().environment().type_map.entries()[0].target_type, "bigint");
    EXPECT_EQ(window().environment().type_map_error, "");
  }
  // One misspelt target type empties the whole map: the two entries of the first connect are gone
  // and nothing of the new section is kept. The reason, with the wrong word quoted, is left in
  // type_map_error.
  write_config("[Public]\nConfig=false\n[TypeMap]\nbigint unsigned = bigintt\n");
  window().dispatch(command::kConnect);
  std::lock_guard g(window().environment().mutex);
  EXPECT_TRUE(window().environment().type_map.empty());
  EXPECT_NE(window().environment().type_map_error.find("'bigintt' is not a SQL Server type"), std::string::npos)
      << window().environment().type_map_error;
}

}  // namespace
}  // namespace tabulon
