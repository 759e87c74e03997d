/*
 * Checks reading and writing of the config file against real files in a scratch directory. A test
 * writes raw text, lets a ConfigFile read or change it, and then looks at the result through a new
 * ConfigFile or at the bytes on disk. Because a new object is made for nearly every step, what is
 * checked is what reached the disk and not what an object remembers.
 */
#include "data/config_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tabulon {
namespace {

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the directory name, which keeps the tests of one run out of each
    // other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("tabulon-cfg-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = dir_ / std::string(kConfigFileName);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Binary mode and the string's own length put the bytes on disk as given, including the zero
  // byte one test needs.
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_, path_;
};

TEST_F(ConfigFileTest, FlagsAreSubstringTestsAndValuesAreReadWhole) {
  // 300 characters, well past the 79 where a short fixed buffer would cut the value.
  const std::string long_password(300, 'p');
  write(
      "[Public]\nConfig=untrue\nTips=false\nAutoBackup=TRUE\n"
      "[SourceDB]\nProvider=TCP/IP:Port\nSourceName=127.0.0.1:3307\nUserID=admin\nPassWord=" +
      long_password + "\nCatalogName=Shop\n");
  const auto v = ConfigFile(path_).read();
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->config);  // "untrue" holds "true"
  EXPECT_FALSE(v->tips);
  EXPECT_FALSE(v->auto_backup);  // the test is case-sensitive
  EXPECT_EQ(v->source.provider, "TCP/IP:Port");
  EXPECT_EQ(v->source.source_name, "127.0.0.1:3307");
  EXPECT_EQ(v->source.password_value, long_password);  // not cut at 79 characters
  EXPECT_EQ(v->source.catalog_name, "Shop");
  EXPECT_EQ(v->target.provider, "");  // missing keys read as empty
}

TEST_F(ConfigFileTest, WritingOneKeyKeepsEverythingElse) {
  write("; written by hand\n[Public]\nConfig=true\n[Other]\nkeep=me\n[SourceDB]\nUserID=old\n");
  ASSERT_TRUE(ConfigFile(path_).write_value("SourceDB", "UserID", "new"));
  const std::string text = contents();
  EXPECT_NE(text.find("; written by hand"), std::string::npos);
  // The line was written as "keep=me" and comes back as "keep = me": saving one key rewrites the
  // spacing of the others, but keeps their values and the comment.
  EXPECT_NE(text.find("keep = me"), std::string::npos) << text;
  EXPECT_EQ(*ConfigFile(path_).value("SourceDB", "UserID"), "new");
  EXPECT_EQ(*ConfigFile(path_).value("Other", "keep"), "me");
}

TEST_F(ConfigFileTest, SectionsInFileOrderRemovalAndNoByteOrderMark) {
  write("# freetds.conf style\n[global]\n\ttds version = auto\n[zeta]\n\thost = z\n[Alpha]\nhost = a\n");
  // The order is that of the file; sorted by name, Alpha would come first.
  EXPECT_EQ(ConfigFile(path_).sections(), (std::vector<std::string>{"global", "zeta", "Alpha"}));
  ASSERT_TRUE(ConfigFile(path_).remove_value("zeta", "host"));
  // Removing a key that is not there still counts as success. The removal above is limited to its
  // section: the key of the same name in [Alpha] keeps its value.
  ASSERT_TRUE(ConfigFile(path_).remove_value("zeta", "no-such-key"));
  EXPECT_EQ(*ConfigFile(path_).value("zeta", "host"), "");
  EXPECT_EQ(*ConfigFile(path_).value("Alpha", "host"), "a");
  // Other programs read files written this way (the driver manager reads the user's driver list).
  EXPECT_EQ(contents().rfind("\xEF\xBB\xBF", 0), std::string::npos);
  EXPECT_TRUE(ConfigFile(dir_ / "none.ini").sections().empty());
}

TEST_F(ConfigFileTest, MissingOrUnwritableFileIsReported) {
  EXPECT_FALSE(ConfigFile(path_).exists());
  EXPECT_FALSE(ConfigFile(path_).read());
  std::string error;
  // Writing does not create missing parent directories; it returns false and puts the reason in
  // error.
  EXPECT_FALSE(ConfigFile(dir_ / "no-such-dir" / "x.cfg").write_value("Public", "Config", "true", &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(ConfigFileTest, GarbageLinesHideNothingBelowThem) {
  // The length is given because the text holds a zero byte, at which a plain literal would end. 65
  // is the whole text, up to and including the newline after "admin". The section header without
  // its closing bracket is the other broken line.
  write(std::string("[Public]\nConfig=true\n[broken\nbinary\0junk\n[SourceDB]\nUserID=admin\n", 65));
  const auto v = ConfigFile(path_).read();
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->config);
  EXPECT_EQ(v->source.user_id, "admin");
  ASSERT_TRUE(ConfigFile(path_).write_value("SourceDB", "CatalogName", "shop"));
  EXPECT_EQ(*ConfigFile(path_).value("SourceDB", "UserID"), "admin");  // a save keeps it
}

TEST(ConfigPassword, KeyringMarkerIsTheOnlyProtectedForm) {
  EXPECT_TRUE(password_in_keyring(kKeyringMarker));
  EXPECT_FALSE(password_in_keyring("secret"));
  EXPECT_FALSE(password_in_keyring(""));
}

// Spaces around the equals sign are dropped and those inside names and types are kept, so "bigint
// unsigned = bigint" reads as "bigint unsigned=bigint". The comment line is left out and the next
// section header ends the list. Without the section the list is empty.
TEST_F(ConfigFileTest, TheTypeMapSectionIsReadInFileOrder) {
  write(
      "[Public]\nConfig=true\n[TypeMap]\n; the application wants bigint keys\nbigint unsigned = bigint\n"
      "posts.title=nvarchar(200) collate Latin1_General_100_BIN2\ntinyint(1) = bit\n[SourceDB]\nUserID=a\n");
  const auto v = ConfigFile(path_).read();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type_map,
            (std::vector<std::string>{"bigint unsigned=bigint",
                                      "posts.title=nvarchar(200) collate Latin1_General_100_BIN2", "tinyint(1)=bit"}));
  EXPECT_EQ(v->source.user_id, "a");
  write("[Public]\nConfig=true\n");
  EXPECT_TRUE(ConfigFile(path_).read()->type_map.empty());
}

}  // namespace
}  // namespace tabulon
