// Test Connections against the real MariaDB of tools/test-servers, through its driver list,
// whose "MySQL ODBC 3.51 Driver" entry is MariaDB Connector/ODBC.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "config/config_dialog.h"
#include "config_test_support.h"
#include "support/collecting.h"
#include "task/messages.h"

namespace tabulon {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class TestConnectionsOnMariaDb : public ::testing::Test {
 protected:
  // FAIL and GTEST_SKIP both return from SetUp, so the given driver list is put back just when a
  // server is there. It has to be, because other tests of this program rewrite the same
  // odbcinst.ini.
  void SetUp() override {
    if (env("TABULON_TEST_ODBC").empty()) {
      if (env("TABULON_REQUIRE_SERVERS") == "1") FAIL() << "TABULON_TEST_ODBC is not set";
      GTEST_SKIP() << "no test server (TABULON_TEST_ODBC unset)";
    }
    testing::use_given_drivers();
  }

  // Fills in a fresh dialog, tests the source connection and returns the messages shown, in order.
  // The objects handed over by pointer are declared before the dialog, so they outlive it.
  std::vector<std::string> test(const std::string& provider, const std::string& source_name,
                                const std::string& password) {
    testing::ScriptedPrompt prompt;
    testing::CollectingSink sink;
    Messenger messenger(&sink, {});
    testing::MemoryKeyring keyring;
    testing::RecordingHost host;
    ConfigDialogServices services;
    services.prompt = &prompt;
    services.passwords = &keyring;
    services.messenger = &messenger;
    ConfigDialog d(dir_ / "migrator.MySQL.MSSQL.cfg", host, services);
    qobject_cast<QComboBox*>(d.control(ConfigDialog::kSourceProvider))
        ->setCurrentText(QString::fromStdString(provider));
    qobject_cast<QComboBox*>(d.control(ConfigDialog::kSourceName))->setEditText(QString::fromStdString(source_name));
    qobject_cast<QLineEdit*>(d.control(ConfigDialog::kSourceUser))
        ->setText(QString::fromStdString(env("TABULON_TEST_MARIADB_USER")));
    qobject_cast<QLineEdit*>(d.control(ConfigDialog::kSourcePassword))->setText(QString::fromStdString(password));
    // With the target switched off, the returned messages concern the source alone.
    qobject_cast<QCheckBox*>(d.control(ConfigDialog::kTargetConnect))->setChecked(false);
    d.test_connections();
    EXPECT_TRUE(host.calls.empty());
    return prompt.shown;
  }

  testing::ScratchDir dir_;
};

TEST_F(TestConnectionsOnMariaDb, SuccessAndARefusedLoginShowTheirMessageBoxes) {
  const std::string address = env("TABULON_TEST_MARIADB_HOST") + ":" + env("TABULON_TEST_MARIADB_PORT");
  const std::string password = env("TABULON_TEST_MARIADB_PASSWORD");
  for (const std::string& provider : {std::string("TCP/IP:Port"), std::string(kProviderOdbc)}) {
    // One provider takes host:port as its source name, the other the name of an ODBC data source.
    const std::string source = provider == "TCP/IP:Port" ? address : env("TABULON_TEST_MARIADB_DSN");
    // Exactly one box: a success is not preceded by an error from any driver.
    EXPECT_EQ(test(provider, source, password), (std::vector<std::string>{"Source Connection Successful!"}))
        << provider;
  }

  // Each driver try shows the server's refusal: "MySQL ODBC 3.51 Driver", then MariaDB's own
  // entry ("MariaDB Unicode"), then there is no third MySQL-capable driver to try.
  const std::vector<std::string> refused = test("TCP/IP:Port", address, "wrong-" + password);
  // Two refusals and two closing lines; the indexes below rely on this count.
  ASSERT_EQ(refused.size(), 4u);
  for (int i : {0, 1}) {
    EXPECT_NE(refused[i].find("Access denied"), std::string::npos) << refused[i];
    // The password tried starts with this prefix, so finding it would mean that the password had
    // reached a message box.
    EXPECT_EQ(refused[i].find("wrong-"), std::string::npos) << "the password is never shown";
  }
  EXPECT_EQ(refused[2], "No appropriate Config, Please correct!!!");
  EXPECT_EQ(refused[3], "Source DB Connect ERROR!");

  // Over a data source the provider's own error text follows.
  const std::vector<std::string> dsn_refused =
      test(std::string(kProviderOdbc), env("TABULON_TEST_MARIADB_DSN"), "nope");
  ASSERT_EQ(dsn_refused.size(), 2u);
  // The dialog's own line comes first here and the server's refusal second, the reverse of the
  // address form, and there is a single refusal.
  EXPECT_EQ(dsn_refused[0], "Source DB Connect ERROR!");
  EXPECT_NE(dsn_refused[1].find("Access denied"), std::string::npos) << dsn_refused[1];
}

}  // namespace
}  // namespace tabulon
