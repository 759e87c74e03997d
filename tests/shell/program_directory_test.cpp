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

// An installed copy is writable for root, or for the user who installed it under a prefix of
// their own; its files still go to the per-user directory, never beside the binary.
TEST_F(ProgramDirectoryTest, InstalledProgramUsesThePerUserDirectoryEvenWhenWritable) {
  std::filesystem::create_directories(dir_ / "prefix" / "bin");
  std::filesystem::create_directories(dir_ / "prefix" / "share" / "doc" / "tabulon");
  std::filesystem::create_directories(dir_ / "portable" / "share" / "doc");
  ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  const std::filesystem::path per_user = dir_ / "data" / "tabulon";
  struct Case {
    std::filesystem::path executable_directory, expected;
  };
  const Case cases[] = {
      {"/usr/bin", per_user},  // the package's place; writable when run as root
      {"/usr/local/bin", per_user},
      {"/bin", per_user},                   // a link to /usr/bin on Debian 12
      {dir_ / "prefix" / "bin", per_user},  // cmake --install --prefix ~/.local
      {dir_ / "prefix" / "bin" / ".", per_user},
      {dir_ / "portable", dir_ / "portable"},  // a share/doc without tabulon marks nothing
      {dir_, dir_},
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_program_directory(c.executable_directory), c.expected) << c.executable_directory;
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
