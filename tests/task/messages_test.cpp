#include "task/messages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/collecting.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tabulon-msg-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class MessengerTest : public ::testing::Test {
 protected:
  fs::path log_path() const { return dir_.path() / "QuorvelSoft.log"; }
  TempDir dir_;
  testing::CollectingSink sink_;
  Messenger messenger_{&sink_, log_path(), testing::fixed_time};
};

TEST_F(MessengerTest, FormatsTheOutputLineAndTheLogLine) {
  messenger_.report("TABLE: [%s].[%s] Migrating..... ", "shop", "orders");
  messenger_.report("E::Create PK failure!");
  const auto lines = sink_.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Mar/05/2011 14:03:07:045 TABLE: [shop].[orders] Migrating..... ");
  EXPECT_FALSE(lines[0].coloured);
  EXPECT_EQ(lines[1].text, "Mar/05/2011 14:03:07:045 Create PK failure!");
  EXPECT_TRUE(lines[1].coloured);
  EXPECT_EQ(read_all(log_path()),
            "Mar/05/2011 14:03:07(045) TABLE: [shop].[orders] Migrating..... \n"
            "Mar/05/2011 14:03:07(045) Create PK failure!\n");
}

TEST_F(MessengerTest, PrefixPicksTheColourAndIsNeitherShownNorLogged) {
  struct Case {
    const char* message;
    bool coloured;
    Rgb colour;
    const char* text;
  };
  const Case cases[] = {
      {"E::bad", true, {255, 0, 0}, "bad"},
      {"S::good", true, {0, 255, 0}, "good"},
      {"T::note from the provider", true, {255, 128, 0}, "note from the provider"},
      {"E::", true, {255, 0, 0}, ""},
      {"e::lower case is no prefix", false, {}, "e::lower case is no prefix"},
      {"X::other", false, {}, "X::other"},
      {"E:", false, {}, "E:"},
      {"plain", false, {}, "plain"},
  };
  std::string expected_log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    sink_.clear();
    messenger_.report_text(c.message);
    const auto lines = sink_.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, std::string("Mar/05/2011 14:03:07:045 ") + c.text);
    EXPECT_EQ(lines[0].coloured, c.coloured);
    if (c.coloured) {
      EXPECT_EQ(lines[0].text_colour, c.colour);
      EXPECT_EQ(lines[0].background, (Rgb{255, 255, 255}));
    }
    expected_log += std::string("Mar/05/2011 14:03:07(045) ") + c.text + "\n";
  }
  EXPECT_EQ(read_all(log_path()), expected_log);
}

TEST_F(MessengerTest, ReadyMadeTextKeepsItsPercentSigns) {
  messenger_.report("%s", "select '100%' like 'a%s%d'");
  messenger_.report_text("T::50% done %n");
  EXPECT_EQ(sink_.texts(), (std::vector<std::string>{"select '100%' like 'a%s%d'", "50% done %n"}));
  EXPECT_EQ(read_all(log_path()),
            "Mar/05/2011 14:03:07(045) select '100%' like 'a%s%d'\n"
            "Mar/05/2011 14:03:07(045) 50% done %n\n");
}

TEST_F(MessengerTest, LongMessageIsSplitIntoLinesNoneLost) {
  std::string body;
  for (int i = 0; body.size() < 2500; ++i) body += "row " + std::to_string(i) + " äöü ";  // multi-byte too
  messenger_.report("E::%s", body.c_str());
  const auto lines = sink_.lines();
  ASSERT_GE(lines.size(), 3u);
  std::string joined;
  for (const std::string& t : sink_.texts()) {
    EXPECT_LE(t.size() + 3, 1024u);
    joined += t;
  }
  EXPECT_EQ(joined, body);
  for (const auto& l : lines) EXPECT_TRUE(l.coloured);
  // The log holds the same pieces, one line each.
  std::string logged, line;
  std::istringstream log(read_all(log_path()));
  int count = 0;
  while (std::getline(log, line)) {
    ASSERT_EQ(line.rfind("Mar/05/2011 14:03:07(045) ", 0), 0u);
    logged += line.substr(26);
    ++count;
  }
  EXPECT_EQ(count, static_cast<int>(lines.size()));
  EXPECT_EQ(logged, body);
}

TEST_F(MessengerTest, OutputOnlyLinesAreNotLogged) {
  messenger_.output_only("RESULT: The operation completed SUCCESSFULLY");
  messenger_.output_plain("Main Controller Error!");
  const auto lines = sink_.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "2011/03/05 14:03:07:045 RESULT: The operation completed SUCCESSFULLY");
  EXPECT_EQ(lines[1].text, "Mar/05/2011 14:03:07:045 Main Controller Error!");
  EXPECT_FALSE(lines[0].coloured);
  EXPECT_FALSE(lines[1].coloured);
  EXPECT_FALSE(fs::exists(log_path()));
}

// Lines held back and replayed later come out as the calls would have made them then: the colour
// of their prefix, a long one split alike, output-only lines still unlogged; another thread's
// lines are not held meanwhile.
TEST_F(MessengerTest, HeldLinesReplayLaterAsTheyWouldHaveComeAndOnlyTheHoldingThreadsAreHeld) {
  std::string body;
  for (int i = 0; body.size() < 1500; ++i) body += "row " + std::to_string(i) + " äöü ";
  Messenger direct(&sink_, log_path(), testing::fixed_time);
  direct.report("E::%s", body.c_str());
  direct.report("T::[t] 3 records converted!");
  direct.output_only("RESULT: The operation completed SUCCESSFULLY");
  direct.output_plain("Main Controller Error!");
  const auto expected_lines = sink_.lines();
  const std::string expected_log = read_all(log_path());
  sink_.clear();
  fs::remove(log_path());

  messenger_.hold();
  messenger_.report("E::%s", body.c_str());
  std::thread([&] { messenger_.report("from another thread"); }).join();
  messenger_.report_text("T::[t] 3 records converted!");
  messenger_.output_only("RESULT: The operation completed SUCCESSFULLY");
  messenger_.output_plain("Main Controller Error!");
  const Messenger::HeldMessages held = messenger_.take_held();
  EXPECT_EQ(sink_.texts(), std::vector<std::string>{"from another thread"});
  messenger_.report("after the hold");
  ASSERT_EQ(sink_.texts().size(), 2u) << "a hold ends with take_held";
  sink_.clear();
  fs::remove(log_path());
  messenger_.replay(held);
  EXPECT_EQ(sink_.lines(), expected_lines);
  EXPECT_EQ(read_all(log_path()), expected_log);
}

TEST_F(MessengerTest, UnwritableLogStillShowsTheLineAndSaysSoOnce) {
  const fs::path log = dir_.path() / "missing" / "QuorvelSoft.log";
  Messenger m(&sink_, log, testing::fixed_time);
  m.report("E::still shown");
  m.report("and the next");
  EXPECT_EQ(sink_.texts(), (std::vector<std::string>{"still shown",
                                                     "The log file [" + log.string() +
                                                         "] cannot be written: No such file or directory. Messages "
                                                         "are shown here only.",
                                                     "and the next"}));
  EXPECT_EQ(m.lost_log_lines(), 2u);
}

class LogFileTest : public ::testing::Test {
 protected:
  fs::path log_path() const { return dir_.path() / "QuorvelSoft.log"; }
  fs::path dated_path() const { return dir_.path() / "QuorvelSoft.log.Mar-05-2011(140307)"; }
  void make_log_of(std::uintmax_t size) {
    { std::ofstream(log_path()) << "old"; }
    fs::resize_file(log_path(), size);
  }
  TempDir dir_;
  LogFile log_{log_path(), testing::fixed_time};
};

TEST_F(LogFileTest, RotatesOnlyAboveEightMebibytes) {
  struct Case {
    std::uintmax_t size;
    bool rotated;
  };
  for (const Case c : {Case{8'388'607, false}, Case{8'388'608, false}, Case{8'388'609, true}}) {
    SCOPED_TRACE(c.size);
    make_log_of(c.size);
    std::string error;
    ASSERT_EQ(log_.write("next", &error), 0) << error;
    const std::string line = "Mar/05/2011 14:03:07(045) next\n";
    if (c.rotated) {
      ASSERT_TRUE(fs::exists(dated_path()));
      EXPECT_EQ(fs::file_size(dated_path()), c.size);
      EXPECT_EQ(read_all(log_path()), line);
    } else {
      EXPECT_FALSE(fs::exists(dated_path()));
      EXPECT_EQ(fs::file_size(log_path()), c.size + line.size());
    }
    fs::remove(log_path());
    fs::remove(dated_path());
  }
}

TEST_F(LogFileTest, MissingFileIsCreated) {
  ASSERT_EQ(log_.write("first"), 0);
  EXPECT_EQ(read_all(log_path()), "Mar/05/2011 14:03:07(045) first\n");
}

TEST_F(LogFileTest, FailedRenameWritesNothingAndSaysWhy) {
  make_log_of(8'388'609);
  // A non-empty directory under the dated name makes the rename fail, whoever runs the test.
  fs::create_directories(dated_path() / "occupied");
  std::string error;
  EXPECT_EQ(log_.write("lost", &error), -1);
  EXPECT_EQ(error, "Rename log file [" + log_path().string() + "] to [" + dated_path().string() + "] failed!\n");
  EXPECT_EQ(fs::file_size(log_path()), 8'388'609u);
}

TEST_F(LogFileTest, FailedOpenSaysWhy) {
  const fs::path p = dir_.path() / "no such dir" / "QuorvelSoft.log";
  LogFile log(p, testing::fixed_time);
  std::string error;
  EXPECT_EQ(log.write("lost", &error), -1);
  EXPECT_EQ(error, "Open the logfile [" + p.string() + "] Error!\n");
}

// What stands under the log's name is never opened when it is no regular file: a FIFO would
// hold the open until some reader came, /dev/full would take the open and lose the line.
TEST_F(LogFileTest, AnythingButARegularFileIsRefusedWithTheReason) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& log);
    const char* reason;
  };
  const Case cases[] = {
      {"directory", [](const fs::path& log) { fs::create_directories(log / "inside"); }, "it is a directory"},
      {"FIFO", [](const fs::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0); }, "it is a FIFO"},
      {"device", [](const fs::path& log) { fs::create_symlink("/dev/full", log); }, "it is a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(log_path());
    c.prepare(log_path());
    std::string error, reason;
    EXPECT_EQ(log_.write("lost", &error, &reason), -1);
    EXPECT_EQ(error, "Open the logfile [" + log_path().string() + "] Error!\n");
    EXPECT_EQ(reason, c.reason);
  }
}

TEST_F(LogFileTest, DatedNameUsesTheTimeOfTheRotation) {
  LogFile log(log_path(), [] { return LocalTime{2024, 12, 31, 9, 5, 3, 7}; });
  make_log_of(8'388'609);
  ASSERT_EQ(log.write("x"), 0);
  EXPECT_TRUE(fs::exists(dir_.path() / "QuorvelSoft.log.Dec-31-2024(090503)"));
  EXPECT_EQ(read_all(log_path()), "Dec/31/2024 09:05:03(007) x\n");
}

}  // namespace
}  // namespace tabulon
