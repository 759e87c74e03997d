// A data cache or backup directory that cannot be written: read-only, full (/dev/full in place
// of its files), or a plain file in the way. The object's own report, the run goes on, the task
// ends FAILURE, and no file outside the layout is touched. A log file that cannot be written is
// said once and the messages go on to the output; the task's report is whole or not there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "fault_rig.h"
#include "support/mariadb_database.h"
#include "support/recording_connection.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRefused = "Perhaps CHARACTER SET not correct!\nPlease change and try again.";

// Read-only for everyone, root included: without write permission and, where permissions do not
// stop the caller, immutable. False when neither holds here.
bool make_read_only(const fs::path& dir) {
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  auto writable = [&] {
    const fs::path probe = dir / ".probe";
    const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
  };
  if (!writable()) return true;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_IMMUTABLE_FL, true) &&
                   ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return set && !writable();
}

void make_writable(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  std::error_code ec;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
}

enum class Fault { ReadOnly, Full, PlainFile };

const char* name_of(Fault f) { return f == Fault::ReadOnly ? "read-only" : f == Fault::Full ? "full" : "plain file"; }

/// The files outside `inside` (and the log and the run's report pages beside it), with their bytes:
/// what must not change.
std::map<fs::path, std::string> outside(const fs::path& root, const fs::path& inside) {
  std::map<fs::path, std::string> out;
  for (auto& [p, text] : faults::files_below(root)) {
    const std::string s = p.string();
    const std::string name = p.filename().string();
    const bool report = name.rfind("report-", 0) == 0 && (p.extension() == ".html" || p.extension() == ".json") &&
                        p.parent_path() == root;
    if (s.rfind(inside.string() + "/", 0) == 0 || name == "QuorvelSoft.log" || report) continue;
    out[p] = text;
  }
  return out;
}

class Unwritable : public testing::MariaDbDatabase {
 protected:
  void SetUp() override {
    MariaDbDatabase::SetUp();
    if (!ready) return;
    dir = faults::test_directory("tabulon-faults-");
    faults::write_file(dir / "keep.txt", "not part of any layout");
  }
  void TearDown() override {
    for (const fs::path& p : locked) make_writable(p);
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
    MariaDbDatabase::TearDown();
  }
  // Puts the fault in place of the directory, or of its files named in `files`.
  bool prepare(Fault f, const fs::path& where, const std::vector<std::string>& files) {
    std::error_code ec;
    fs::remove_all(where, ec);
    switch (f) {
      case Fault::PlainFile:
        faults::write_file(where, "a plain file");
        return true;
      case Fault::ReadOnly:
        fs::create_directories(where);
        locked.push_back(where);
        return make_read_only(where);
      case Fault::Full:
        fs::create_directories(where);
        for (const std::string& f : files) fs::create_symlink("/dev/full", where / f);
        return true;
    }
    return false;
  }
  fs::path dir;
  std::vector<fs::path> locked;
};

TEST_F(Unwritable, ADataCacheThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
  exec({"create table a (id int primary key)", "insert into a values (1), (2)", "create table b (id int)"});
  for (Fault f : {Fault::PlainFile, Fault::ReadOnly, Fault::Full}) {
    SCOPED_TRACE(name_of(f));
    testing::RecordingConnection target;
    faults::EngineRig rig(dir, &db, &target);
    {
      std::lock_guard g(rig.env.mutex);
      rig.env.auto_backup = true;
    }
    if (!prepare(f, rig.env.data_cache, {"a", "a.data", "b", "b.data"})) {
      ADD_FAILURE() << "cannot make a read-only directory here";
      continue;
    }
    const auto before = outside(dir, rig.env.data_cache);
    const auto id = rig.add(faults::migrate_task(TaskKind::MigrateTables, database, "copy"));
    ASSERT_TRUE(rig.run_all()) << rig.output();
    EXPECT_EQ(rig.state_of(id), "FAILURE") << rig.tail();
    // Both tables were tried and the relationships run came after them.
    EXPECT_TRUE(rig.said("Convert Relationships of database [" + database + "]")) << rig.tail();
    if (f == Fault::Full) {
      EXPECT_TRUE(rig.said("[a] Auto backup file a.data could not be written!")) << rig.tail(60);
      // b has no rows, so its empty auto-backup file is whole; its definition is not.
      EXPECT_TRUE(rig.said("Scratch file of [a] could not be written: No space left on device")) << rig.tail(60);
      EXPECT_TRUE(rig.said("Scratch file of [b] could not be written: No space left on device")) << rig.tail(60);
    } else {
      const auto texts = rig.sink.texts();
      EXPECT_GE(std::count(texts.begin(), texts.end(), std::string(kRefused)), 2) << rig.tail();
    }
    EXPECT_TRUE(outside(dir, rig.env.data_cache) == before) << "a file outside the data cache changed";
    if (f == Fault::PlainFile) {
      EXPECT_EQ(faults::file_text(rig.env.data_cache), "a plain file");
    }
    make_writable(rig.env.data_cache);
  }
}

TEST_F(Unwritable, ABackupDirectoryThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
  testing::RecordingConnection sql_server;
  sql_server.table_listing = {true, {{"shop", "dbo", "people", "TABLE"}, {"shop", "dbo", "pets", "TABLE"}}, {}};
  testing::Canned rows;
  rows.columns = {{"id", TypeCategory::Other, 4}};
  rows.rows = {{"1"}, {"2"}};
  sql_server.on("select * from [", rows);
  sql_server.on("object_id(N'[", testing::rows_of({{"id", "int", " ", "NOT NULL", ""}}));
  struct Case {
    Fault fault;
    std::string where;  // relative to the backup root; empty: the root itself
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {Fault::PlainFile, "", {}},
      {Fault::ReadOnly, "", {}},
      {Fault::PlainFile, "shop", {}},
      {Fault::PlainFile, "shop/DATA", {}},
      {Fault::ReadOnly, "shop/TABLES", {}},
      {Fault::Full, "shop/TABLES", {"people.tbl", "pets.tbl"}},
      {Fault::Full, "shop/DATA", {"people.data", "pets.data"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name_of(c.fault)) + " at " + (c.where.empty() ? "the backup root" : c.where));
    faults::EngineRig rig(dir, nullptr, &sql_server);
    const fs::path root = dir / "backup";
    std::error_code ec;
    make_writable(root);
    for (const fs::path& p : locked) make_writable(p);
    fs::remove_all(root, ec);
    if (!c.where.empty()) fs::create_directories((root / c.where).parent_path());
    if (!prepare(c.fault, c.where.empty() ? root : root / c.where, c.files)) {
      ADD_FAILURE() << "cannot make a read-only directory here";
      continue;
    }
    const auto before = outside(dir, root);
    const auto id = rig.add(faults::export_task("shop", "T"));
    ASSERT_TRUE(rig.run_all()) << rig.output();
    EXPECT_EQ(rig.state_of(id), "FAILURE") << rig.tail();
    const auto texts = rig.sink.texts();
    std::size_t reports = static_cast<std::size_t>(std::count(texts.begin(), texts.end(), std::string(kRefused)));
    for (const OutputLine& l : rig.sink.lines())
      reports += l.text_colour == kRed && l.text.find("Write file [") != std::string::npos;
    // Where the tables' own directories could be made, each table was tried and reported.
    EXPECT_GE(reports, !c.where.empty() && c.where != "shop" ? 2u : 1u) << rig.tail();
    EXPECT_TRUE(outside(dir, root) == before) << "a file outside the backup directory changed";
    if (c.fault == Fault::PlainFile) {
      EXPECT_EQ(faults::file_text(c.where.empty() ? root : root / c.where), "a plain file");
    }
  }
}

#ifdef TABULON_CLI_PATH
// The task's reports in the directory: each must be a whole page, never a file cut short.
std::vector<std::string> cut_reports(const fs::path& dir) {
  std::vector<std::string> cut;
  for (const auto& [p, text] : faults::files_below(dir)) {
    const std::string name = p.filename().string();
    const bool page = name.ends_with(".html"), json = name.ends_with(".json");
    if (name.rfind("report-", 0) == 0 &&
        !(page ? text.ends_with("</body></html>\n") : json ? text.ends_with("\n}\n") : false))
      cut.push_back(name + " (" + std::to_string(text.size()) + " bytes)");
  }
  return cut;
}

// The report pages: each has its JSON beside it.
std::size_t reports_in(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& [p, text] : faults::files_below(dir)) {
    const std::string name = p.filename().string();
    n += name.rfind("report-", 0) == 0 && name.ends_with(".html");
  }
  return n;
}

TEST_F(Unwritable, ALogFileThatCannotBeWrittenIsSaidOnceAndTheMessagesGoOn) {
  exec({"create table a (id int primary key)", "insert into a values (1), (2)", "create table b (id int)"});
  struct Case {
    const char* name;
    std::function<void(const fs::path& log)> prepare;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a directory", [](const fs::path& log) { fs::create_directories(log / "inside"); }, "it is a directory"},
      {"a FIFO", [](const fs::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0); }, "it is a FIFO"},
      {"full device", [](const fs::path& log) { fs::create_symlink("/dev/full", log); }, "it is a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path work = dir / c.name;
    fs::create_directories(work);
    const fs::path log = work / "QuorvelSoft.log";
    c.prepare(log);
    const fs::path script = work / "out.sql";
    const faults::CliRun r =
        faults::run_cli({"migrate", "--source-odbc", env("TABULON_TEST_ODBC"), "--source-db", database, "--target-db",
                         "copy", "--target-script", script.string(), "--work-dir", work.string()},
                        std::chrono::seconds(60));
    ASSERT_FALSE(r.timed_out) << "tabulon-cli waited on the log file\n" << r.output;
    EXPECT_FALSE(r.signalled) << r.output;
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.count("The log file [" + log.string() + "] cannot be written: " + c.reason +
                      ". Messages are shown here only."),
              1u)
        << r.output;
    EXPECT_EQ(r.count("cannot be written"), 1u) << r.output;
    // The run went on, its messages shown, and the lost lines made it FAILURE.
    EXPECT_EQ(r.count("TABLE: [" + database + "].[a] Migrating..... "), 1u) << r.output;
    EXPECT_NE(faults::file_text(script).find("insert into [a]"), std::string::npos);
    EXPECT_EQ(r.count("tabulon-cli: FAILURE"), 1u) << r.output;
    EXPECT_EQ(reports_in(work), 1u);
    EXPECT_EQ(cut_reports(work), std::vector<std::string>());
    EXPECT_EQ(fs::status(log).type(), c.name == std::string("a FIFO")        ? fs::file_type::fifo
                                      : c.name == std::string("full device") ? fs::file_type::character
                                                                             : fs::file_type::directory);
  }
}

// A full disk, made without root: the largest file tabulon-cli may write is smaller than the
// task's report, so the log and the report both meet EFBIG ("File too large") as they grow.
TEST_F(Unwritable, OnAFullDiskTheReportIsWrittenWholeOrNotAtAll) {
  exec({"create table a (id int primary key)", "insert into a values (1), (2)"});
  const faults::CliRun r =
      faults::run_cli({"migrate", "--source-odbc", env("TABULON_TEST_ODBC"), "--source-db", database, "--target-db",
                       "copy", "--target-script", (dir / "out.sql").string(), "--work-dir", dir.string()},
                      std::chrono::seconds(60), 1024);
  ASSERT_FALSE(r.timed_out) << r.output;
  EXPECT_FALSE(r.signalled) << r.output;
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.count("The log file [" + (dir / "QuorvelSoft.log").string() +
                    "] cannot be written: File too large. Messages are shown here only."),
            1u)
      << r.output;
  EXPECT_EQ(cut_reports(dir), std::vector<std::string>());
  EXPECT_EQ(reports_in(dir), 0u);
  EXPECT_EQ(r.count("could not be written: File too large"), 1u) << r.output;
}
#endif

}  // namespace
}  // namespace tabulon
