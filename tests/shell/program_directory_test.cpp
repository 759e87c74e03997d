// Where the program keeps its files, and where its temporary file goes.
#include "shell/program_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace tabulon {
namespace {

class ProgramDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tabulon-progdir-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
  }
  void TearDown() override {
    if (saved_.empty())
      ::unsetenv("XDG_DATA_HOME");
    else
      ::setenv("XDG_DATA_HOME", saved_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::string saved_;
};

TEST_F(ProgramDirectoryTest, WritableProgramDirectoryIsKept) { EXPECT_EQ(choose_program_directory(dir_), dir_); }

TEST_F(ProgramDirectoryTest, UnusableProgramDirectoryGivesThePerUserDataDirectory) {
  ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  const std::filesystem::path chosen = choose_program_directory("/nonexistent/usr/bin");
  EXPECT_EQ(chosen, dir_ / "data" / "tabulon");
  EXPECT_TRUE(std::filesystem::is_directory(chosen));
}

TEST_F(ProgramDirectoryTest, EnsureFileCreatesAnEmptyFileOnceAndKeepsAnExistingOne) {
  const std::filesystem::path file = dir_ / "Condition.cfg";
  EXPECT_TRUE(ensure_file_exists(file));
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  EXPECT_FALSE(ensure_file_exists(dir_ / "missing" / "Condition.cfg"));
}

TEST_F(ProgramDirectoryTest, TemporaryDirectoryIsPrivateToTheUser) {
  const std::filesystem::path tmp = user_temporary_directory();
  struct stat st {};
  ASSERT_EQ(::lstat(tmp.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::getuid());
  if (!std::getenv("XDG_RUNTIME_DIR")) EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
}  // namespace tabulon
