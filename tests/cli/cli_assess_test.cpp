// tabulon-cli assess: its arguments, its exit status, its logins as the other commands make them,
// and the report it writes from the real MariaDB without a target.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "cli_fixture.h"
#include "exit_status.h"
#include "support/mssql_database.h"

namespace tabulon {
namespace {

using testing::CliRun;
using testing::interrupt_cli;
using testing::Interrupted;

// Drives the assess command as a child process and judges it by exit status, printed text and the
// files left in the work directory. The tests that get past argument checking run on a fixture
// whose helpers build the shared options and hand the source password over in the environment. One
// group reads MariaDB alone with a stated rate or none, another adds a SQL Server target so that
// the rate is measured. Arguments form one string with shell quoting and redirections, except
// where a signal has to be sent to the running process.
CliRun assess(const std::string& args, const std::string& env = {}) { return testing::run_cli("assess " + args, env); }

// A plain test without a fixture: each of these command lines must be turned down on its arguments
// alone, so no database is prepared.
TEST(CliAssessArguments, BadArgumentsExitTwoAndSayWhy) {
  struct Case {
    const char* args;
    const char* said;
  };
  const Case cases[] = {
      {"", "assess needs --source-db NAME (one or more) or --all-databases"},
      {"--source-db a --all-databases", "assess takes --source-db or --all-databases, not both"},
      {"--source-db", "option --source-db needs a value"},
      {"--source-db a --tables-only", "assess takes no --tables-only"},
      {"--source-db a --rate 0", "--rate needs a number of MiB per second above 0"},
      {"--source-db a --rate fast", "--rate needs a number of MiB per second above 0"},
      {"--source-db a --source-password x", "passwords are not taken from the command line"},
  };
  for (const Case& c : cases) {
    const CliRun r = assess(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find("Run 'tabulon-cli assess --help' for the usage."), std::string::npos) << r.out;
  }
  // Asking for help succeeds with status 0 although no database is named, which without --help is
  // the first error in the table above.
  const CliRun help = assess("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tabulon-cli assess"), std::string::npos);
}

class CliAssess : public testing::CliFixture {
 protected:
  // The ODBC string and the work directory stand in single quotes because the shell splits this
  // text; an unquoted semicolon in a connection string would end the command there.
  std::string args() const {
    return "--source-odbc '" + source_odbc() + "' --source-user " + env("TABULON_TEST_MARIADB_USER") + " --work-dir '" +
           work.string() + "'";
  }
  // An assignment placed before the command, since assess refuses --source-password as an
  // argument.
  std::string password() const { return "TABULON_SOURCE_PASSWORD='" + env("TABULON_TEST_MARIADB_PASSWORD") + "'"; }
};

TEST_F(CliAssess, WritesThePageAndItsJsonAndNothingElse) {
  exec({"create table items (id int unsigned primary key, name varchar(20) not null)",
        "create view v_items as select id from items where name regexp '^a'"});
  const auto page = work / "out" / "assessment.html";
  // The directory must exist beforehand: a report path whose directory is missing is refused, as
  // the last refusal in the password file test shows.
  std::filesystem::create_directories(page.parent_path());
  const CliRun r =
      assess(args() + " --source-db " + database + " --report '" + page.string() + "' --rate 2", password());
  ASSERT_EQ(r.status, 0) << r.out;
  // The one object that needs work is the view: its REGEXP has no SQL Server counterpart, which
  // the JSON check below looks for.
  EXPECT_NE(r.out.find("5 object(s): 2 convert, 2 convert with changes, 1 need work"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("report written to " + page.string()), std::string::npos) << r.out;
  ASSERT_TRUE(std::filesystem::exists(page));
  // replace_extension changes the path it is called on, so it works on a copy and page keeps its
  // .html name for later use.
  const std::string json = testing::file_text(std::filesystem::path(page).replace_extension(".json"));
  EXPECT_NE(json.find("\"problems\": [\"not sent, no SQL Server counterpart for REGEXP\"]"), std::string::npos) << json;
  // With --rate 2 the rate is stated rather than measured, so no target is needed; the JSON prints
  // it with one decimal, 2.0.
  EXPECT_NE(json.find("\"how\": \"a stated rate of 2.0 MiB/s"), std::string::npos) << json;
  // Only the page, its JSON and the log: no scratch files, no task report.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(work))
    if (e.is_regular_file()) files.push_back(e.path().filename().string());
  // Directory iteration has no fixed order. Sorting compares bytes, so the log, which starts with
  // a capital, comes before the two lower-case names.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"QuorvelSoft.log", "assessment.html", "assessment.json"}));

  // A database that is not there fails the run; the report still says what was read.
  const CliRun missing = assess(args() + " --source-db k_not_there --source-db " + database, password());
  EXPECT_EQ(missing.status, 1) << missing.out;
  EXPECT_NE(missing.out.find("the database [k_not_there] could not be selected"), std::string::npos) << missing.out;
  EXPECT_NE(missing.out.find("FAILURE"), std::string::npos);
}

// As cron runs it: no terminal, the source's password in a file of the user's own, --quiet. A
// file others may read, no password at all, or a report with nowhere to go ends the run with
// status 2 before the source is reached.
TEST_F(CliAssess, ReadsAPasswordFileWithoutATerminalAndRefusesAnOpenOne) {
  exec({"create table items (id int unsigned primary key, name varchar(20) not null)"});
  // The stream is a temporary, so the file is written and closed before its mode is set, and
  // setting the mode outright makes it independent of the umask. The successful login below also
  // shows that the trailing newline is not taken as part of the password.
  auto password_file = [&](const std::string& name, unsigned mode) {
    const auto path = work / name;
    std::ofstream(path) << env("TABULON_TEST_MARIADB_PASSWORD") << "\n";
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
    return path.string();
  };
  const std::string own = password_file("source.pw", 0600), open = password_file("open.pw", 0640);
  // Removes password variables inherited from the shell that runs the tests; one left set could
  // supply a password where a case needs none. Assignments may follow the -u options, as the
  // second refusal does to set the password file variable again.
  const std::string no_passwords =
      "env -u TABULON_SOURCE_PASSWORD -u TABULON_SOURCE_PASSWORD_FILE -u TABULON_TARGET_PASSWORD "
      "-u TABULON_TARGET_PASSWORD_FILE";
  const auto page = work / "assessment.html";
  const std::string base = args() + " --source-db " + database + " --report '" + page.string() + "'";

  // Standard input comes from /dev/null so that there is no terminal to ask on.
  const CliRun r = assess(base + " --quiet --source-password-file '" + own + "' </dev/null", no_passwords);
  ASSERT_EQ(r.status, cli::kExitSuccess) << r.out;
  EXPECT_EQ(r.out.find("Assess database ["), std::string::npos) << "--quiet: no progress lines\n" << r.out;
  EXPECT_NE(r.out.find("object(s): "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("report written to " + page.string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tabulon-cli: SUCCESS"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(page));

  // Each refusal has a single cause: the last one uses the accepted 0600 password file, so only
  // the report path is left to object to.
  const struct {
    std::string args, env, said;
  } refusals[] = {
      {base + " --source-password-file '" + open + "'", no_passwords,
       "the password file " + open + " can be read or changed by other users (mode 0640): chmod 600 " + open},
      {base, no_passwords + " TABULON_SOURCE_PASSWORD_FILE='" + open + "'", "(mode 0640): chmod 600 " + open},
      {base, no_passwords,
       "no password for the source login '" + env("TABULON_TEST_MARIADB_USER") + "' and no terminal to ask on"},
      {args() + " --source-db " + database + " --source-password-file '" + own + "' --report '" +
           (work / "missing" / "a.html").string() + "'",
       no_passwords, "the report " + (work / "missing" / "a.html").string() + " cannot be written"},
  };
  for (const auto& c : refusals) {
    const CliRun refused = assess(c.args + " </dev/null", c.env);
    EXPECT_EQ(refused.status, cli::kExitBadArguments) << c.args << "\n" << refused.out;
    EXPECT_NE(refused.out.find(c.said), std::string::npos) << c.said << "\n" << refused.out;
    EXPECT_EQ(refused.out.find("Connect Source Database!"), std::string::npos) << "no side reached\n" << refused.out;
  }
}

// Ctrl-C or SIGTERM stops the assessment between two objects as the other tasks stop: the report
// holds what was read before the stop and says so, and the status is the signal's, 130 or 143.
TEST_F(CliAssess, ASignalStopsItBetweenObjectsAndTheReportSaysItHoldsAPart) {
  // Enough tables that the run is still busy when the signal arrives; with a handful it could
  // finish first and there would be nothing to stop.
  constexpr int kTables = 400;
  for (int i = 0; i < kTables; ++i) {
    const ExecOutcome made = db.run("create table t" + std::to_string(i) + " (id int primary key, v varchar(20))");
    ASSERT_TRUE(made.ok) << made.error;
  }
  const std::string odbc = source_odbc(), user = env("TABULON_TEST_MARIADB_USER");
  // No quotes around the value, unlike password(): these arguments go over as a list, and quotes
  // would become part of the password.
  const std::string password = "TABULON_SOURCE_PASSWORD=" + env("TABULON_TEST_MARIADB_PASSWORD");
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number == SIGINT ? "SIGINT" : "SIGTERM");
    // One page per signal, stopped-2.html and stopped-15.html, so the second pass cannot read the
    // JSON left by the first.
    const auto page = work / ("stopped-" + std::to_string(signal_number) + ".html");
    const Interrupted run = interrupt_cli({"assess", "--source-odbc", odbc, "--source-user", user, "--work-dir",
                                           work.string(), "--source-db", database, "--report", page.string()},
                                          {password}, "Assess database [" + database + "]", signal_number);
    const std::string& out = run.out;
    const int status = run.status;
    ASSERT_TRUE(run.signalled) << out;
    // This status is the raw wait status, unlike the plain exit code in CliRun. The process has to
    // exit by itself after writing its report; death by the signal would fail here. SIGINT is 2,
    // giving 130, and SIGTERM is 15, giving 143.
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number) << out;
    EXPECT_NE(out.find("Assessment stopped: the report holds what was read before the stop"), std::string::npos) << out;
    EXPECT_NE(out.find("tabulon-cli: STOPPED"), std::string::npos) << out;
    EXPECT_NE(out.find("report written to " + page.string()), std::string::npos) << out;
    const std::string json = testing::file_text(std::filesystem::path(page).replace_extension(".json"));
    EXPECT_NE(json.find("\"stopped\": true"), std::string::npos) << json;
    // The tables run from t0 to t399, so this looks for the one created last.
    EXPECT_EQ(json.find("\"name\": \"t" + std::to_string(kTables - 1) + "\""), std::string::npos)
        << "the last table was not reached";
  }
}

// A target named on the command line takes the timed sample, in the target database it names,
// its password from a file; the scratch table is gone after.
class LiveCliAssess : public CliAssess {
 protected:
  void SetUp() override {
    CliAssess::SetUp();
    // A return or skip inside the base SetUp leaves only that function, so its outcome is checked
    // again before the source is used.
    if (!ready || HasFatalFailure()) return;
    TABULON_REQUIRE_MSSQL();
    exec({"create table items (id int primary key, name varchar(20))"});
  }
  testing::MssqlScratch scratch;
};

TEST_F(LiveCliAssess, MeasuresTheRateInTheNamedTargetDatabase) {
  std::string error;
  const std::string target_db = scratch.create("rate", error);
  // An empty name means the database could not be created; error then holds the reason.
  ASSERT_FALSE(target_db.empty()) << error;
  const auto pw = work / "target.pw";
  std::ofstream(pw) << env("TABULON_TEST_MSSQL_PASSWORD") << "\n";
  // Owner read and write is mode 0600; a password file that others can read is refused.
  std::filesystem::permissions(pw, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto page = work / "assessment.html";
  // Takes the database name so that the same command line serves both the real target and the
  // absent one. No --rate is given, which leaves the rate to be measured.
  auto target_args = [&](const std::string& db) {
    return args() + " --source-db " + database + " --report '" + page.string() + "' --target-odbc '" +
           env("TABULON_TEST_MSSQL_ODBC") + "' --target-user '" + env("TABULON_TEST_MSSQL_USER") + "' --target-db '" +
           db + "' --target-password-file '" + pw.string() + "' </dev/null";
  };
  // The target password variable is unset so that the login depends on the file, while the source
  // password still comes from the environment.
  const CliRun r = assess(target_args(target_db), "env -u TABULON_TARGET_PASSWORD " + password());
  ASSERT_EQ(r.status, cli::kExitSuccess) << r.out;
  const std::string json = testing::file_text(std::filesystem::path(page).replace_extension(".json"));
  EXPECT_NE(json.find("\"how\": \"measured on the target: "), std::string::npos) << json;
  EXPECT_NE(json.find("the table dropped after"), std::string::npos) << json;
  DbConnection target;
  ASSERT_TRUE(target.open(testing::MssqlServer::connection_string(target_db)).ok);
  // sys.tables covers only the connected database, which was created empty for this test, so a
  // count of 0 means the sample left no table behind.
  EXPECT_EQ(testing::list(testing::read_rows(target, "select count(*) from sys.tables")), "0\n")
      << "the scratch table is dropped";

  // The database named is the one reached: one that is not there fails the connection.
  const CliRun missing = assess(target_args(target_db + "_absent"), "env -u TABULON_TARGET_PASSWORD " + password());
  EXPECT_EQ(missing.status, cli::kExitFailure) << missing.out;
  EXPECT_NE(missing.out.find("Target Connection error!"), std::string::npos) << missing.out;
}

}  // namespace
}  // namespace tabulon
