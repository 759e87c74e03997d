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

// Returns an empty string for an unset variable, so the server checks below need just empty().
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Splits at newlines and adds what follows the last one even when it is empty: "a\nb" gives two
// lines, "" gives one empty line, and a trailing newline adds an empty line at the end. The count
// checks below depend on that.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  out.push_back(text.substr(start));
  return out;
}

class TestConnectionsOnMariaDb : public ::testing::Test {
 protected:
  // Both a fatal failure and a skip in SetUp keep the test body from running, so the tests need
  // not check for the MariaDB server again.
  void SetUp() override {
    if (env("TABULON_TEST_ODBC").empty()) {
      if (env("TABULON_REQUIRE_SERVERS") == "1") FAIL() << "TABULON_TEST_ODBC is not set";
      GTEST_SKIP() << "no test server (TABULON_TEST_ODBC unset)";
    }
    // Puts back the driver list saved at program start and removes the user's own list, because
    // other tests in this program may have rewritten them.
    testing::use_given_drivers();
  }

  // Fills in a new dialog through its controls, runs the connection test and returns the boxes it
  // showed. Prompt, keyring and host are new on each call, so nothing answered or stored in one
  // call reaches the next. An empty target_password leaves the target side out.
  std::vector<std::string> test(const std::string& provider, const std::string& source_name,
                                const std::string& password, const std::string& target_password = {}) {
    // The dialog is given pointers and references to these objects, so they are declared before it
    // and destroyed after it.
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
    // The provider is picked by its label from the list, while the source name is typed in as free
    // text, hence setEditText on the next control.
    qobject_cast<QComboBox*>(d.control(ConfigDialog::kSourceProvider))->setCurrentText(provider_label(provider));
    qobject_cast<QComboBox*>(d.control(ConfigDialog::kSourceName))->setEditText(QString::fromStdString(source_name));
    qobject_cast<QLineEdit*>(d.control(ConfigDialog::kSourceUser))
        ->setText(QString::fromStdString(env("TABULON_TEST_MARIADB_USER")));
    qobject_cast<QLineEdit*>(d.control(ConfigDialog::kSourcePassword))->setText(QString::fromStdString(password));
    // Set in both directions, so the result does not depend on the box's initial state.
    qobject_cast<QCheckBox*>(d.control(ConfigDialog::kTargetConnect))->setChecked(!target_password.empty());
    if (!target_password.empty()) {
      qobject_cast<QComboBox*>(d.control(ConfigDialog::kTargetProvider))->setCurrentText("Host and port");
      qobject_cast<QComboBox*>(d.control(ConfigDialog::kTargetName))
          ->setEditText(QString::fromStdString("127.0.0.1:" + env("TABULON_TEST_MSSQL_PORT")));
      qobject_cast<QLineEdit*>(d.control(ConfigDialog::kTargetUser))
          ->setText(QString::fromStdString(env("TABULON_TEST_MSSQL_USER")));
      qobject_cast<QLineEdit*>(d.control(ConfigDialog::kTargetPassword))
          ->setText(QString::fromStdString(target_password));
      qobject_cast<QComboBox*>(d.control(ConfigDialog::kTargetDriver))->setCurrentText("FreeTDS");
    }
    d.test_connections();
    // Testing the connections must leave the host alone: it reports through the prompt and does
    // nothing else to the program around the dialog.
    EXPECT_TRUE(host.calls.empty());
    return prompt.shown;
  }

  testing::ScratchDir dir_;
};

TEST_F(TestConnectionsOnMariaDb, SuccessAndARefusedLoginShowTheirMessageBoxes) {
  const std::string address = env("TABULON_TEST_MARIADB_HOST") + ":" + env("TABULON_TEST_MARIADB_PORT");
  const std::string password = env("TABULON_TEST_MARIADB_PASSWORD");
  for (const std::string& provider : {std::string("TCP/IP:Port"), std::string(kProviderOdbc)}) {
    const std::string source = provider == "TCP/IP:Port" ? address : env("TABULON_TEST_MARIADB_DSN");
    // The whole list is compared: one box, without the "error: " mark that the refusals below
    // carry.
    EXPECT_EQ(test(provider, source, password), (std::vector<std::string>{"Source Connection Successful!"}))
        << provider;
  }

  // One box with the error icon: the result, then each driver try's refusal in the server's
  // words: "MySQL ODBC 3.51 Driver", then MariaDB's own entry ("MariaDB Unicode"), then there is
  // no third MySQL-capable driver to try.
  const std::vector<std::string> refused = test("TCP/IP:Port", address, "wrong-" + password);
  // The two size checks are ASSERTs because the lines after them index into the results.
  ASSERT_EQ(refused.size(), 1u);
  const std::vector<std::string> lines = lines_of(refused[0]);
  ASSERT_EQ(lines.size(), 4u) << refused[0];
  EXPECT_EQ(lines[0], "error: Source DB Connect ERROR!");
  for (int i : {1, 2}) EXPECT_NE(lines[i].find("Access denied"), std::string::npos) << lines[i];
  EXPECT_EQ(lines[3], "No appropriate Config, Please correct!!!");
  // The password sent was "wrong-" followed by the real one, so finding the prefix anywhere in the
  // box would mean the password had leaked into it.
  EXPECT_EQ(refused[0].find("wrong-"), std::string::npos) << "the password is never shown";

  // Over a data source the provider's own error text follows.
  const std::vector<std::string> dsn_refused =
      test(std::string(kProviderOdbc), env("TABULON_TEST_MARIADB_DSN"), "nope");
  ASSERT_EQ(dsn_refused.size(), 1u);
  EXPECT_EQ(dsn_refused[0].rfind("error: Source DB Connect ERROR!\n", 0), 0u) << dsn_refused[0];
  EXPECT_NE(dsn_refused[0].find("Access denied"), std::string::npos) << dsn_refused[0];
}

TEST_F(TestConnectionsOnMariaDb, BothSidesShowTheirOutcomesInOneBox) {
  // SetUp looks for the MariaDB server alone, so the test that also needs the target server checks
  // for it here.
  if (env("TABULON_TEST_MSSQL_PORT").empty()) GTEST_SKIP() << "no T-SQL test server";
  const std::string address = env("TABULON_TEST_MARIADB_HOST") + ":" + env("TABULON_TEST_MARIADB_PORT");
  const std::vector<std::string> both =
      test("TCP/IP:Port", address, env("TABULON_TEST_MARIADB_PASSWORD"), "wrong-target-pw");
  ASSERT_EQ(both.size(), 1u);
  // One refused side is enough to mark the shared box as an error. The source's outcome comes
  // first even though it succeeded, and a blank line separates it from the target's.
  EXPECT_EQ(both[0].rfind("error: Source Connection Successful!\n\nTarget DB Connect ERROR!\n", 0), 0u) << both[0];
  EXPECT_NE(both[0].find("Login failed"), std::string::npos) << both[0];
  EXPECT_EQ(both[0].find("wrong-target-pw"), std::string::npos) << "the password is never shown";
}

}  // namespace
}  // namespace tabulon
