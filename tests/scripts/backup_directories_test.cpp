#include "scripts/backup_directories.h"

#include <gtest/gtest.h>

#include "script_fixture.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

class DirectoryPreparation : public testing::ScriptFixture {};

TEST_F(DirectoryPreparation, UnderTheProgramDirectoryCreatesOneLevelAndMakesItCurrent) {
  fs::path current = temp;
  ASSERT_TRUE(prepare_directory_under(messenger, context.program_directory, "./backup", current));
  EXPECT_TRUE(fs::is_directory(context.program_directory / "backup"));
  EXPECT_EQ(current, context.program_directory / "backup");
  // Again: the directory is kept.
  ASSERT_TRUE(prepare_directory_under(messenger, context.program_directory, "./backup", current));
}

TEST_F(DirectoryPreparation, AFullPathNeedsItsParent) {
  fs::path current = temp;
  ASSERT_TRUE(prepare_full_path(messenger, (temp / "Backup.Script/").string(), current));
  EXPECT_EQ(current, temp / "Backup.Script");
  EXPECT_FALSE(prepare_full_path(messenger, (temp / "no" / "such").string(), current));
  EXPECT_EQ(current, temp / "Backup.Script");
  EXPECT_FALSE(fs::exists(temp / "no"));
  ASSERT_FALSE(sink.texts().empty());
  EXPECT_TRUE(sink.texts().back().starts_with("Can not create directory [" + (temp / "no" / "such").string() + "]"));
}

TEST_F(DirectoryPreparation, OneLevelTakesTheLastPartAndDotDotGoesUp) {
  fs::path current = temp;
  ASSERT_TRUE(prepare_one_level(messenger, "C:\\x\\y/TABLES", current));
  EXPECT_EQ(current, temp / "TABLES");
  ASSERT_TRUE(prepare_one_level(messenger, "..", current));
  EXPECT_EQ(current, temp);
  EXPECT_FALSE(prepare_one_level(messenger, "shop/", current));
  EXPECT_FALSE(prepare_one_level(messenger, ".", current));
  EXPECT_EQ(current, temp);
}

// Whichever form meets a plain file, the file stays as it was and nothing moves into it.
TEST_F(DirectoryPreparation, APlainFileIsNeverReplaced) {
  write_bytes(temp / "TABLES", "keep");
  write_bytes(context.program_directory / "backup", "keep");
  fs::path current = temp;
  EXPECT_FALSE(prepare_one_level(messenger, "TABLES", current));
  EXPECT_FALSE(prepare_full_path(messenger, (temp / "TABLES").string(), current));
  EXPECT_FALSE(prepare_directory_under(messenger, context.program_directory, "./backup", current));
  EXPECT_EQ(current, temp);
  EXPECT_EQ(file_bytes(temp / "TABLES"), "keep");
  EXPECT_EQ(file_bytes(context.program_directory / "backup"), "keep");
  EXPECT_TRUE(shown("[" + (temp / "TABLES").string() + "] is a file, not a directory!"));
}

}  // namespace
}  // namespace tabulon
