// A file put in place whole or not at all.

#include "task/regular_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tabulon {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ReplaceWhole, ReplacesTheFileOrLeavesEverythingAsItWas) {
  const fs::path dir = fs::temp_directory_path() / ("tabulon-replace-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "a directory");
  std::ofstream(dir / "report.json") << "old";
  std::string reason;
  ASSERT_TRUE(replace_whole(dir / "report.json", "new text", 0644, &reason)) << reason;
  EXPECT_EQ(contents(dir / "report.json"), "new text");
  // A directory in the place, or no directory to write in: refused, and nothing left beside it.
  EXPECT_FALSE(replace_whole(dir / "a directory", "x", 0644, &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_TRUE(fs::is_directory(dir / "a directory"));
  reason.clear();
  EXPECT_FALSE(replace_whole(dir / "missing" / "r.json", "x", 0644, &reason));
  EXPECT_FALSE(reason.empty());
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tabulon
