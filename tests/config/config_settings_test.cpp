/*
 * Checks that dialog values survive a trip through the configuration file and the keyring, and how
 * they turn into connection settings. The fixture tests mostly fill path(), through save_config or
 * by hand, and read it back through a newly built ConfigFile, so what they compare does not come
 * from the object that saved it. Passwords take a second path through keyring_, which has to be
 * the same object for the save and the load. The last test needs neither file nor keyring.
 */
#include "config/config_settings.h"

#include <gtest/gtest.h>

#include "config_test_support.h"

namespace tabulon {
namespace {

using testing::MemoryKeyring;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

class ConfigSettingsTest : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir_ / "migrator.MySQL.MSSQL.cfg"; }
  ScratchDir dir_;
  MemoryKeyring keyring_;
};

// Source and target differ in every text field, and auto_backup differs from the other two flags,
// so values that land on the wrong side or under the wrong key show up. write_connections and
// statement_timeout_seconds keep their defaults; tests that need them set them.
DialogValues every_key() {
  DialogValues v;
  v.config = true;
  v.tips = true;
  v.auto_backup = false;
  v.source = {true, "TCP/IP:Port", "127.0.0.1:3307", "admin", "s3cret;pw", "Shop", "MariaDB Unicode"};
  v.target = {true, "Microsoft OLE DB Provider for SQL Server", "SQLHOST", "sa", "t@rget", "Archive", "FreeTDS"};
  return v;
}

TEST_F(ConfigSettingsTest, EveryKeyRoundTripsWithThePasswordsInTheKeyringOnly) {
  const DialogValues written = every_key();
  const SaveOutcome saved = save_config(ConfigFile(path()), written, keyring_, SaveKind::SaveConfig);
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.note, "");

  const std::string text = read_file(path());
  // Only the part before the semicolon is searched for, so a password cut off at that character
  // would be caught as well.
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_EQ(text.find("t@rget"), std::string::npos) << text;
  // The marker sends load_config to the keyring; a password standing here in clear is taken as it
  // is, as the test with long values shows.
  EXPECT_EQ(*ConfigFile(path()).value("SourceDB", "PassWord"), "{keyring}");
  EXPECT_EQ(*ConfigFile(path()).value("SourceDB", "CatalogName"), "Shop");  // written as typed
  EXPECT_EQ(*ConfigFile(path()).value("Public", "Tips"), "true");
  EXPECT_EQ(*ConfigFile(path()).value("Public", "AutoBackup"), "false");

  const LoadedConfig loaded = load_config(ConfigFile(path()), keyring_);
  ASSERT_TRUE(loaded.readable);
  const DialogValues& r = loaded.values;
  EXPECT_TRUE(r.config);
  EXPECT_TRUE(r.tips);
  EXPECT_FALSE(r.auto_backup);
  for (const auto& [got, want] : {std::pair{&r.source, &written.source}, std::pair{&r.target, &written.target}}) {
    EXPECT_EQ(got->provider, want->provider);
    EXPECT_EQ(got->source_name, want->source_name);
    EXPECT_EQ(got->user_id, want->user_id);
    EXPECT_EQ(got->password, want->password);
    EXPECT_EQ(got->catalog_name, want->catalog_name);
    EXPECT_EQ(got->odbc_driver, want->odbc_driver);
  }
  EXPECT_EQ(*ConfigFile(path()).value("SourceDB", "OdbcDriver"), "MariaDB Unicode");
}

TEST_F(ConfigSettingsTest, WriteConnectionsAreKeptOnConnectAndOnlyACountOfOneToSixteenIsRead) {
  DialogValues v = every_key();
  v.write_connections = 8;
  ASSERT_TRUE(save_config(ConfigFile(path()), v, keyring_, SaveKind::Connect).ok);
  EXPECT_EQ(*ConfigFile(path()).value("Public", "WriteConnections"), "8");
  EXPECT_EQ(load_config(ConfigFile(path()), keyring_).values.write_connections, 8);

  // Anything but a plain count in range leaves the program's default (0 here).
  const std::pair<const char*, int> cases[] = {{"17", 0}, {"0", 0},   {"-3", 0}, {"4x", 0},
                                               {"", 0},   {"16", 16}, {"1", 1},  {"007", 0}};
  // The count is read strictly: 16 is the highest accepted and 17 falls back to 0, 4x is refused
  // whole instead of being read as 4, and 007 is refused although 7 would be in range.
  for (const auto& [text, want] : cases) {
    // Config is false here, so this also shows that the key is read without it, unlike the
    // connection keys of the two sides.
    write_file(path(), std::string("[Public]\nConfig=false\nWriteConnections=") + text + "\n");
    EXPECT_EQ(load_config(ConfigFile(path()), keyring_).values.write_connections, want) << text;
  }
}

TEST_F(ConfigSettingsTest, TheStatementTimeLimitIsKeptWhileItDiffersFromTheDefaultAndReadAsSecondsUpToADay) {
  DialogValues v = every_key();
  v.statement_timeout_seconds = 60;
  ASSERT_TRUE(save_config(ConfigFile(path()), v, keyring_, SaveKind::Connect).ok);
  EXPECT_EQ(*ConfigFile(path()).value("Public", "StatementTimeout"), "60");
  EXPECT_EQ(load_config(ConfigFile(path()), keyring_).values.statement_timeout_seconds, 60);
  // Back at the program's own limit, the key goes: the file says nothing it need not.
  v.statement_timeout_seconds = 300;
  // The file still holds 60 from the first save, so this save has to clear an existing value, not
  // merely refrain from writing one.
  ASSERT_TRUE(save_config(ConfigFile(path()), v, keyring_, SaveKind::Connect).ok);
  EXPECT_EQ(*ConfigFile(path()).value("Public", "StatementTimeout"), "");

  // Anything but whole seconds from 0 to a day leaves the program's default (-1 here).
  const std::pair<const char*, int> cases[] = {{"0", 0},    {"86400", 86'400}, {"86401", -1}, {"-3", -1},
                                               {"30s", -1}, {"", -1},          {"1", 1}};
  // Zero is a valid limit here, so the default has to be a different number: 0 reads as 0, while
  // refused text leaves -1. The upper bound is 24 * 60 * 60 = 86400, so 86401 is the first count
  // refused.
  for (const auto& [text, want] : cases) {
    write_file(path(), std::string("[Public]\nConfig=false\nStatementTimeout=") + text + "\n");
    EXPECT_EQ(load_config(ConfigFile(path()), keyring_).values.statement_timeout_seconds, want) << text;
  }
}

TEST_F(ConfigSettingsTest, ConfigOffWritesOnlyTheFlagOnSaveAndTheFlagsOnConnect) {
  DialogValues v = every_key();
  v.config = false;
  ASSERT_TRUE(save_config(ConfigFile(path()), v, keyring_, SaveKind::SaveConfig).ok);
  EXPECT_EQ(read_file(path()), "[Public]\nConfig = false\n");
  ASSERT_TRUE(save_config(ConfigFile(path()), v, keyring_, SaveKind::Connect).ok);
  EXPECT_EQ(read_file(path()), "[Public]\nConfig = false\nTips = true\nAutoBackup = false\n");
  // With config off the passwords must not reach the keyring either, whichever kind of save ran.
  EXPECT_TRUE(keyring_.secrets.empty());
}

TEST_F(ConfigSettingsTest, FlagValuesAreSubstringTestsAndSideKeysNeedConfig) {
  struct Case {
    const char* config;
    bool config_set;
  } cases[] = {{"untrue", true}, {"true", true}, {"TRUE", false}, {"false", false}, {"", false}};
  // A flag is on when its text contains true in lower case: untrue counts, TRUE does not. Tips
  // follows the same rule with istrue and is read whatever Config says, while UserID comes through
  // only when Config is on.
  for (const Case& c : cases) {
    write_file(path(), std::string("[Public]\nConfig=") + c.config + "\nTips=istrue\n[SourceDB]\nUserID=admin\n");
    const LoadedConfig loaded = load_config(ConfigFile(path()), keyring_);
    EXPECT_EQ(loaded.values.config, c.config_set) << c.config;
    EXPECT_TRUE(loaded.values.tips) << c.config;
    EXPECT_EQ(loaded.values.source.user_id, c.config_set ? "admin" : "") << c.config;
  }
}

TEST_F(ConfigSettingsTest, LongValuesReadBackWholeAndOtherSectionsSurviveASave) {
  const std::string long_name(90, 'n');
  const std::string long_password(120, 'p');
  write_file(path(),
             "; kept by hand\n[Public]\nConfig=true\n[Mine]\nkeep=this value\n"
             "[SourceDB]\nSourceName=" +
                 long_name + "\nPassWord=" + long_password + "\n");
  LoadedConfig loaded = load_config(ConfigFile(path()), keyring_);
  EXPECT_EQ(loaded.values.source.source_name, long_name);
  EXPECT_EQ(loaded.values.source.password, long_password);  // the clear form of older files

  // Saving the loaded values moves the password from the file to the keyring; the load further
  // down therefore gets the same 120 characters by the other route.
  ASSERT_TRUE(save_config(ConfigFile(path()), loaded.values, keyring_, SaveKind::SaveConfig).ok);
  const std::string text = read_file(path());
  EXPECT_NE(text.find("; kept by hand"), std::string::npos) << text;
  EXPECT_EQ(*ConfigFile(path()).value("Mine", "keep"), "this value");
  EXPECT_EQ(text.find(long_password), std::string::npos) << "the clear password is replaced at the save";
  loaded = load_config(ConfigFile(path()), keyring_);
  EXPECT_EQ(loaded.values.source.source_name, long_name);
  EXPECT_EQ(loaded.values.source.password, long_password);
}

TEST_F(ConfigSettingsTest, WithoutAKeyringThePasswordIsNotSavedAndTheNoteSaysSo) {
  keyring_.reachable = false;
  // An old clear password is put in place first, because a save that left this line untouched when
  // the keyring refuses would keep it readable in the file.
  write_file(path(), "[SourceDB]\nPassWord=old-clear\n");
  const SaveOutcome saved = save_config(ConfigFile(path()), every_key(), keyring_, SaveKind::Connect);
  ASSERT_TRUE(saved.ok);
  EXPECT_EQ(saved.note, "The password was not saved: no keyring is available.");
  const std::string text = read_file(path());
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find("old-clear"), std::string::npos);
  EXPECT_EQ(*ConfigFile(path()).value("SourceDB", "PassWord"), "");

  // A marked password the keyring cannot give reads as empty, with a note.
  keyring_.reachable = true;
  ASSERT_TRUE(save_config(ConfigFile(path()), every_key(), keyring_, SaveKind::Connect).ok);
  // The secret stays in the map and the marker in the file; only the flag changes, so load()
  // answers nullopt just as it would for an unknown key.
  keyring_.reachable = false;
  const LoadedConfig loaded = load_config(ConfigFile(path()), keyring_);
  EXPECT_EQ(loaded.values.source.password, "");
  EXPECT_EQ(loaded.note, "The stored password could not be read from the keyring.");
}

TEST_F(ConfigSettingsTest, AnUnwritableFileIsReportedNotSaved) {
  const SaveOutcome saved =
      save_config(ConfigFile(dir_ / "missing-dir" / "x.cfg"), every_key(), keyring_, SaveKind::SaveConfig);
  EXPECT_FALSE(saved.ok);
  EXPECT_NE(saved.error.find("Cannot write"), std::string::npos);
}

TEST(ConfigSettings, ProvidersAndTheSettingsHandedOver) {
  EXPECT_EQ(providers_for("MSSQL"),
            (std::vector<std::string>{"Microsoft OLE DB Provider for ODBC Divers",
                                      "Microsoft OLE DB Provider for SQL Server", "TCP/IP:Port"}));
  // The server name is matched without regard to case. MySQL offers no SQL Server provider, so
  // TCP/IP:Port sits at index 1 there.
  EXPECT_EQ(providers_for("mysql"),
            (std::vector<std::string>{"Microsoft OLE DB Provider for ODBC Divers", "TCP/IP:Port"}));
  const auto mysql = providers_for("MySQL");
  EXPECT_EQ(provider_index(mysql, "tcp/ip:port"), 1);
  // 0 is the first entry, not a sign of failure: a provider that is empty or not offered selects
  // the first choice, so the result alone does not tell it from a real match at 0.
  EXPECT_EQ(provider_index(mysql, "Microsoft OLE DB Provider for SQL Server"), 0);  // not offered here
  EXPECT_EQ(provider_index(mysql, ""), 0);

  // Server and catalog names are lowered, SQLHost to sqlhost and Shop_DB to shop_db, whereas user
  // and password keep their case. The seventh field is left out, so no driver is given.
  const ConnectionSettings s =
      settings_of({false, "Microsoft OLE DB Provider for SQL Server", "SQLHost", "SA", "PassWord", "Shop_DB"});
  EXPECT_FALSE(s.connect);
  EXPECT_EQ(s.provider_program_id, "SQLOLEDB");
  EXPECT_EQ(s.source_name, "sqlhost");
  EXPECT_EQ(s.catalog_name, "shop_db");
  EXPECT_EQ(s.user_id, "SA");
  EXPECT_EQ(s.password, "PassWord");
  EXPECT_EQ(settings_of({true, "TCP/IP:Port", "", "", "", ""}).provider_program_id, "MSDASQL");
  // Without a driver (an older file) the source tries the installed ones and the target takes FreeTDS.
  EXPECT_EQ(s.mysql_driver, "");
  EXPECT_EQ(s.sql_server_driver, "FreeTDS");
  const ConnectionSettings chosen = settings_of({true, "TCP/IP:Port", "h", "", "", "", "MariaDB Unicode"});
  EXPECT_EQ(chosen.mysql_driver, "MariaDB Unicode");
}

}  // namespace
}  // namespace tabulon
