// The test program's surroundings: one QApplication on the offscreen platform, and a driver
// manager pointed at a directory of its own. The driver manager reads ODBCSYSINI, ODBCINSTINI
// and HOME once per process, so they are set here, before any test, and tests rewrite the files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "config_test_support.h"

namespace tabulon::testing {

namespace {

std::filesystem::path& directory() {
  static std::filesystem::path d;
  return d;
}

class ConfigTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);

    namespace fs = std::filesystem;
    directory() = fs::temp_directory_path() / ("tabulon-test-config-odbc-" + std::to_string(::getpid()));
    fs::remove_all(directory());
    fs::create_directories(directory() / "home");
    // The list the test server gave (drivers "MySQL ODBC 3.51 Driver" and the others) is kept
    // for the tests that connect.
    const char* sys = std::getenv("ODBCSYSINI");
    const char* inst = std::getenv("ODBCINSTINI");
    const fs::path given = fs::path(sys ? sys : "/etc") / (inst ? inst : "odbcinst.ini");
    std::error_code ec;
    fs::copy_file(given, directory() / "given-odbcinst.ini", ec);
    if (ec) write_file(directory() / "given-odbcinst.ini", "");
    fs::copy_file(directory() / "given-odbcinst.ini", directory() / "odbcinst.ini", ec);
    ::setenv("ODBCSYSINI", directory().c_str(), 1);
    ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
    ::setenv("HOME", (directory() / "home").c_str(), 1);
  }
  void TearDown() override {
    app_.reset();
    std::error_code ec;
    std::filesystem::remove_all(directory(), ec);
  }

 private:
  int argc_ = 1;
  char name_[16] = "test_config";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ConfigTestEnvironment);

}  // namespace

std::filesystem::path driver_directory() { return directory(); }

void use_given_drivers() {
  write_file(directory() / "odbcinst.ini", read_file(directory() / "given-odbcinst.ini"));
  std::error_code ec;
  std::filesystem::remove(directory() / "home" / ".odbcinst.ini", ec);
}

}  // namespace tabulon::testing
