// Password files as cron jobs use them: a file of the user's own that no one else may read, its
// first line the password; anything else is refused with the reason before a side is reached.

#include "password_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace tabulon::cli {
namespace {

namespace fs = std::filesystem;

class PasswordFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tabulon-pw-" + std::to_string(::getpid()));
    // An interrupted run may have left a directory under the same process id, and a file of mode
    // 0400 in it could not be opened for writing again.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Writes the bytes as they are and returns the path. The stream is a temporary, closed at the
  // end of its statement; chmod sets the mode after that, because a mode given at creation loses
  // the umask's bits: 0620 under umask 022 would become 0600.
  fs::path file(const std::string& name, const std::string& bytes, unsigned mode) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    ::chmod(p.c_str(), mode);
    return p;
  }
  fs::path dir;
};

TEST_F(PasswordFiles, TheFirstLineOfAnOwnerOnlyFileElseTheReason) {
  // The refused modes each add one bit to 0600: group read, others read, group write, others
  // write. The accepted rows show that only the line end is cut, "\r\n" included, while blanks at
  // both ends stay.
  const struct {
    const char* bytes;
    unsigned mode;
    const char* password;  // nullptr: refused
    const char* reason;
  } cases[] = {
      {"s3cret\n", 0600, "s3cret", ""},
      {"s3cret", 0400, "s3cret", ""},  // no line end at all
      {"s3cret\r\n", 0600, "s3cret", ""},
      {"  with blanks; and {braces}  \nsecond line\n", 0600, "  with blanks; and {braces}  ", ""},
      {"s3cret\n", 0640, nullptr, "can be read or changed by other users (mode 0640): chmod 600"},
      {"s3cret\n", 0604, nullptr, "(mode 0604)"},
      {"s3cret\n", 0620, nullptr, "(mode 0620)"},
      {"s3cret\n", 0602, nullptr, "(mode 0602)"},
      {"", 0600, nullptr, "holds no password on its first line"},
      {"\nsecond\n", 0600, nullptr, "holds no password on its first line"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new name for each case, so no case has to write over a file that an earlier one made
    // read-only.
    const fs::path p = file("pw" + std::to_string(n++), c.bytes, c.mode);
    std::string error;
    const auto password = read_password_file(p.string(), error);
    if (c.password) {
      EXPECT_EQ(password, std::optional<std::string>(c.password)) << p << ": " << error;
      EXPECT_EQ(error, "");
    } else {
      EXPECT_FALSE(password) << p;
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      EXPECT_NE(error.find(p.string()), std::string::npos) << "the reason names the file: " << error;
    }
  }
}

TEST_F(PasswordFiles, NotARegularFileOrNotOneOfYourOwnIsRefused) {
  std::string error;
  EXPECT_FALSE(read_password_file((dir / "missing").string(), error));
  EXPECT_NE(error.find("cannot open the password file"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  fs::create_directories(dir / "sub");
  ::chmod((dir / "sub").c_str(), 0700);
  // Mode 0700 gives other users nothing, so the kind of file is the only ground for refusing.
  EXPECT_FALSE(read_password_file((dir / "sub").string(), error));
  EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
  // A FIFO would wait for a writer: refused at once instead.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(read_password_file((dir / "fifo").string(), error));
  EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
  const fs::path theirs = file("theirs", "s3cret\n", 0600);
  // Only root can give a file away. For other users the test ends as skipped here, after the
  // checks above have run. The mode stays 0600 so that the owner is the one thing wrong.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  } else {
    GTEST_SKIP() << "a file of another user takes root to make";
  }
  EXPECT_FALSE(read_password_file(theirs.string(), error));
  EXPECT_NE(error.find("belongs to another user (uid 65534)"), std::string::npos) << error;
}

// The option, then the _FILE variable, then the password variable; a variable set empty is an
// empty password, one unset is none.
TEST_F(PasswordFiles, TheOptionThenTheFileVariableThenThePasswordVariable) {
  // Each source holds a different text, so the password returned tells which one was used.
  const fs::path option = file("option.pw", "from-option\n", 0600);
  const fs::path variable = file("variable.pw", "from-variable-file\n", 0600);
  const fs::path open_file = file("open.pw", "x\n", 0644);
  using Env = std::map<std::string, std::string>;
  // A refused file ends the search: with open_file named and TABULON_SOURCE_PASSWORD set to "p",
  // the result is nullopt with an error, not "p". nullopt with an empty error means that no
  // password was given at all.
  const struct {
    std::string option_file;
    Env env;
    std::optional<std::string> password;
    const char* error_part;
  } cases[] = {
      {option.string(),
       {{"TABULON_SOURCE_PASSWORD_FILE", variable.string()}, {"TABULON_SOURCE_PASSWORD", "p"}},
       "from-option",
       ""},
      {"",
       {{"TABULON_SOURCE_PASSWORD_FILE", variable.string()}, {"TABULON_SOURCE_PASSWORD", "p"}},
       "from-variable-file",
       ""},
      {"", {{"TABULON_SOURCE_PASSWORD", "p"}}, "p", ""},
      {"", {{"TABULON_SOURCE_PASSWORD", ""}}, "", ""},
      {"", {{"TABULON_SOURCE_PASSWORD_FILE", ""}, {"TABULON_SOURCE_PASSWORD", "p"}}, "p", ""},
      {"", {{"TABULON_TARGET_PASSWORD", "the target's"}}, std::nullopt, ""},
      {"", {}, std::nullopt, ""},
      {"",
       {{"TABULON_SOURCE_PASSWORD_FILE", open_file.string()}, {"TABULON_SOURCE_PASSWORD", "p"}},
       std::nullopt,
       "(TABULON_SOURCE_PASSWORD_FILE)"},
      {open_file.string(), {{"TABULON_SOURCE_PASSWORD", "p"}}, std::nullopt, "chmod 600"},
  };
  for (const auto& c : cases) {
    // Reads the case's map in the manner of getenv: null for a name that is not there, so unset
    // and empty stay apart. The pointer stays valid because the map outlives the call.
    const EnvironmentReader env = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    std::string error;
    // The first argument, true, asks for the source's password, which is why a lone
    // TABULON_TARGET_PASSWORD gives none.
    EXPECT_EQ(given_password(true, c.option_file, error, env), c.password) << c.option_file << " / " << error;
    if (*c.error_part)
      EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    else
      EXPECT_EQ(error, "");
  }
}

}  // namespace
}  // namespace tabulon::cli
