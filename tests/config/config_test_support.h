#pragma once
// Stand-ins for the configuration tests: a keyring in memory, a main window that records what
// the dialogs ask of it, a scratch directory, and environment variables set for one test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_dialog.h"
#include "config/driver_check_dialog.h"
#include "config/password_store.h"

// Readable failure output for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '{';
  for (const QString& s : l) *os << " \"" << s.toStdString() << '"';
  *os << " }";
}

namespace tabulon::testing {

/// The directory whose odbcinst.ini the driver manager reads throughout the test program; its
/// "home" subdirectory is $HOME, holding the user's driver list.
std::filesystem::path driver_directory();
/// Puts back the driver list the program was started with and removes the user's list.
void use_given_drivers();

/// A keyring in memory; `reachable` false answers like a desktop without one.
class MemoryKeyring : public PasswordStore {
 public:
  bool reachable = true;
  std::map<std::string, std::string> secrets;
  bool store(std::string_view key, std::string_view password) override {
    if (!reachable) return false;
    secrets[std::string(key)] = std::string(password);
    return true;
  }
  std::optional<std::string> load(std::string_view key) override {
    if (!reachable) return std::nullopt;
    const auto it = secrets.find(std::string(key));
    if (it == secrets.end()) return std::nullopt;
    return it->second;
  }
  bool remove(std::string_view key) override {
    secrets.erase(std::string(key));
    return true;
  }
};

/// Records every call of the configuration dialog and the driver check.
class RecordingHost : public ConfigDialogHost, public DriverCheckHost {
 public:
  std::vector<std::string> calls;
  ConnectionSettings source, target;
  bool auto_backup = false;
  void apply_settings(const ConnectionSettings& s, const ConnectionSettings& t, bool backup) override {
    source = s;
    target = t;
    auto_backup = backup;
    calls.push_back("apply");
  }
  int write_connections = 0;
  void set_write_connections(int sessions) override { write_connections = sessions; }
  int statement_timeout = -1;
  void set_statement_timeout(int seconds) override { statement_timeout = seconds; }
  std::optional<bool> verify_after_migration;  ///< what Connect handed over, if anything
  void set_verify_after_migration(bool on) override { verify_after_migration = on; }
  void post_connect() override { calls.push_back("connect"); }
  void set_tips_shown(bool shown) override { calls.push_back(shown ? "tips on" : "tips off"); }
  void show_task_list() override { calls.push_back("task list"); }
  void open_config() override { calls.push_back("open config"); }
  void reopen_driver_check() override { calls.push_back("driver check"); }
};

/// A directory of the test's own, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("tabulon-config-") + info->test_suite_name() + "-" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/// Sets environment variables for its lifetime and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv& set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
    return *this;
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tabulon::testing
