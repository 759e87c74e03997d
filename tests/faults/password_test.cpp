// The password of a migration, known to the test, appears nowhere it could be read later: not in
// the log file, the output lines, the scratch and auto-backup files, the backups, the config
// file, nor the command line of any process while tabulon-cli runs.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "data/config_file.h"
#include "data/connecting.h"
#include "fault_rig.h"
#include "support/mariadb_database.h"
#include "support/recording_connection.h"

extern char** environ;

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// Blanks, braces and a semicolon: it must travel braced in the connection string, and whole.
const std::string kPassword = "Pw; {Zeta}-7q!x";

class PasswordSecrecy : public testing::MariaDbDatabase {
 protected:
  void SetUp() override {
    MariaDbDatabase::SetUp();
    if (!ready) return;
    user = "u_" + database.substr(database.size() > 20 ? database.size() - 20 : 0);
    DbConnection admin;
    ASSERT_TRUE(admin.open(env("TABULON_TEST_ODBC")).ok);
    admin.run("drop user if exists '" + user + "'@'%'");
    const ExecOutcome c = admin.run("create user '" + user + "'@'%' identified by '" + kPassword + "'");
    ASSERT_TRUE(c.ok) << c.error;
    ASSERT_TRUE(admin.run("grant all on `" + database + "`.* to '" + user + "'@'%'").ok);
    work = faults::test_directory("tabulon-faults-");
    load_demo();
  }
  void TearDown() override {
    if (ready) {
      DbConnection admin;
      if (admin.open(env("TABULON_TEST_ODBC")).ok) admin.run("drop user if exists '" + user + "'@'%'");
    }
    std::error_code ec;
    if (!work.empty()) fs::remove_all(work, ec);
    MariaDbDatabase::TearDown();
  }
  std::string odbc_without_login() const {
    return "Driver={MariaDB Unicode};Server=127.0.0.1;Port=" + env("TABULON_TEST_MARIADB_PORT") + ";";
  }
  /// Every file below the work directory that holds the password.
  std::vector<std::string> files_with_password() const {
    std::vector<std::string> found;
    for (const auto& [path, text] : faults::files_below(work))
      if (text.find(kPassword) != std::string::npos) found.push_back(path.string());
    return found;
  }
  std::string user;
  fs::path work;
};

TEST_F(PasswordSecrecy, NothingTheEngineWritesOrShowsHoldsThePassword) {
  DbConnection source;
  testing::RecordingConnection target;
  faults::EngineRig rig(work, &source, &target);
  {
    std::lock_guard g(rig.env.mutex);
    rig.env.auto_backup = true;
    rig.env.backup_directory = work / "backup";
  }
  // The config file as the window leaves it: the password in the keyring, a marker in the file.
  SideConfig side{"MSDASQL", "127.0.0.1:" + env("TABULON_TEST_MARIADB_PORT"), user, std::string(kKeyringMarker), database};
  ASSERT_TRUE(ConfigFile(work / std::string(kConfigFileName)).write_side("SourceDB", side));

  HeadlessSideView view;
  std::string dbms;
  ConnectContext context{rig.messenger, rig.prompt};
  ConnectionSettings settings;
  settings.user_id = user;
  settings.password = kPassword;
  const std::string login = odbc_without_login() + odbc_attribute("UID", user) + odbc_attribute("PWD", kPassword);
  ASSERT_TRUE(connect_side_with_string(Side::Source, login, settings, SideSlot{source, view, dbms}, context))
      << rig.output();
  const auto migrated = rig.add(faults::migrate_task(TaskKind::MigrateDatabase, database, "copy"));
  const auto exported = rig.add(faults::export_task("copy"));
  ASSERT_TRUE(rig.run_all()) << rig.output();
  EXPECT_EQ(rig.state_of(migrated), "SUCCESS") << rig.tail();
  EXPECT_NE(rig.state_of(exported), "Waiting");
  ASSERT_TRUE(fs::exists(work / "QuorvelSoft.log"));
  ASSERT_FALSE(fs::is_empty(work / "data_cache"));

  EXPECT_EQ(files_with_password(), std::vector<std::string>());
  for (const OutputLine& line : rig.sink.lines()) EXPECT_EQ(line.text.find(kPassword), std::string::npos) << line.text;
  for (const std::string& s : target.statements) EXPECT_EQ(s.find(kPassword), std::string::npos) << s;
}

#ifdef TABULON_CLI_PATH
// Runs tabulon-cli without a shell (a shell's command line would hold the environment assignment)
// and gives its exit status and output.
int spawn_cli(const std::vector<std::string>& args, const std::string& password, std::string& output, pid_t& pid) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("TABULON_SOURCE_PASSWORD=", 0) != 0) env_strings.emplace_back(*e);
  env_strings.push_back("TABULON_SOURCE_PASSWORD=" + password);
  std::vector<char*> envp, argv;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {TABULON_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid, TABULON_CLI_PATH, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return -1;
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every process's command line, read while the migration runs.
std::vector<std::string> command_lines() {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = faults::file_text(it->path() / "cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

TEST_F(PasswordSecrecy, TabulonCliKeepsThePasswordOffItsCommandLineOutputAndFiles) {
  const fs::path script = work / "out.sql";
  std::atomic<bool> running{true};
  std::vector<std::string> leaked;
  bool saw_cli = false;
  std::thread watcher([&] {
    while (running) {
      for (const std::string& line : command_lines()) {
        if (line.find("tabulon-cli") != std::string::npos && line.find("migrate") != std::string::npos) saw_cli = true;
        if (line.find(kPassword) != std::string::npos) leaked.push_back(line);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::string output;
  pid_t pid = 0;
  const int status = spawn_cli({"migrate", "--source-odbc", odbc_without_login(), "--source-user", user, "--source-db",
                                database, "--target-db", "copy", "--target-script", script.string(), "--work-dir",
                                work.string(), "--auto-backup"},
                               kPassword, output, pid);
  running = false;
  watcher.join();
  ASSERT_EQ(status, 0) << output;
  EXPECT_TRUE(saw_cli) << "the watcher never saw the running tabulon-cli";
  EXPECT_EQ(leaked, std::vector<std::string>());
  EXPECT_EQ(output.find(kPassword), std::string::npos) << output;
  EXPECT_NE(output.find("tabulon-cli: SUCCESS"), std::string::npos) << output;
  ASSERT_TRUE(fs::exists(work / "QuorvelSoft.log"));
  EXPECT_EQ(files_with_password(), std::vector<std::string>());

  // A wrong password says so without repeating the one given.
  std::string refused;
  const int wrong = spawn_cli({"migrate", "--source-odbc", odbc_without_login(), "--source-user", user, "--source-db",
                               database, "--target-script", script.string(), "--work-dir", work.string()},
                              kPassword + "-wrong", refused, pid);
  EXPECT_EQ(wrong, 1) << refused;
  EXPECT_EQ(refused.find(kPassword), std::string::npos) << refused;
  EXPECT_EQ(files_with_password(), std::vector<std::string>());
}
#endif

}  // namespace
}  // namespace tabulon
