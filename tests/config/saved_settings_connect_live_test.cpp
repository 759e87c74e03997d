// Connect right after start: the settings saved in the config file connect both sides, without
// the configuration dialog having been used in this run.
#include <gtest/gtest.h>

#include <fstream>

#include "browser/browser.h"
#include "config/config_commands.h"
#include "config/config_file.h"
#include "shell/command_ids.h"
#include "shell/main_controller.h"
#include "support/collecting.h"
#include "support/mssql_database.h"
#include "support/window_fixture.h"

namespace tabulon {
namespace {

// An unset variable reads as empty; building a std::string from the null pointer would be
// undefined.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class LiveSavedSettings : public testing::WindowTest {
 protected:
  // Built on first use, so a test can write the config file before the window exists. The browser
  // is installed first because the config commands take it as an argument.
  MainController& window() {
    if (!window_) {
      window_ = std::make_unique<MainController>(window_options(false));
      browser_ = install_browser(*window_);
      install_config_commands(*window_, *browser_);
    }
    return *window_;
  }
  void write_config(const std::string& text) { std::ofstream(dir_ / std::string(kConfigFileName)) << text; }

  // Null until window() has run; the tests dispatch a command through window() before they read
  // it.
  Browser* browser_ = nullptr;
};

TEST_F(LiveSavedSettings, ConnectUsesTheSavedSettingsBeforeConfigWasOpened) {
  if (env("TABULON_TEST_ODBC").empty()) {
    // Where servers are required, a missing one is a failure and not a quiet skip.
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
  window().dispatch(command::kButtonConnect);
  EXPECT_TRUE(browser_->tree(DbSide::Source).is_connected()) << ::testing::PrintToString(prompt_.shown);
  EXPECT_TRUE(browser_->tree(DbSide::Target).is_connected()) << ::testing::PrintToString(prompt_.shown);
  EXPECT_EQ(browser_->settings(DbSide::Target)->sql_server_driver, "FreeTDS");
  EXPECT_TRUE(window().environment().auto_backup);
  EXPECT_NE(browser_->tree(DbSide::Source).root_node(), nullptr);
}

// Needs no server: the two messages are the whole expected record, so no connection error was
// shown for the saved address, and the source stays unconnected.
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

}  // namespace
}  // namespace tabulon
