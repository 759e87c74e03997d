// The report page and the command line's summary table of a task with failures, warnings and a
// verify that found differences: the summary numbers, every name escaped, one row per object;
// and the page on a disk that cannot take it.

#include "report/report.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace tabulon {
namespace {

// Checks what the report functions make of hand-built TaskReport values, with no database
// involved. Two builders supply a finished task with faults and a stopped one, and some tests
// alter the result before they use it. Pages are read back through small regex helpers, the text
// summary mostly by splitting it into words, and the JSON form by a small parser, so that many
// checks compare values rather than markup. The remaining tests cover file names, the writing of a
// page, and the question whether differences were the only trouble.
constexpr char kHostile[] = "<b>&\"x";
// Angle brackets, ampersand and double quote all occur in the name, so an escape that leaves out
// one of them gives a different text.
constexpr char kHostileEscaped[] = "&lt;b&gt;&amp;&quot;x";

// A long name of three-byte characters: cut by bytes to the chart's label or the summary's
// column, it would end inside a character.
std::string long_accented_name() {
  // The two one-byte letters move the character borders to bytes 2, 5, 8 and so on up to 62, so a
  // cut at a multiple of three falls inside a character.
  std::string name = "tt";
  for (int i = 0; i < 20; ++i) name += "\xE2\x82\xAC";  // €
  return name;
}

// One row is missing and one differs. The missing row explains 99 against 100; the differing one
// is present on both sides and does not change the count.
TableVerification differing(const std::string& table) {
  TableVerification v;
  v.table = table;
  v.key = "id";
  v.source_rows = 100;
  v.target_rows = 99;
  v.missing = 1;
  v.missing_keys = {"id=7"};
  v.different = 1;
  v.differences = {{"id=9", {"name"}}};
  return v;
}

// The totals can be traced by hand: 1,234,000 + 567 + 0 rows make 1,234,567, the warnings are 2 +
// 0 + 1, and of the two tables with a verification one is equal. Tests pick rows by index, so they
// depend on the order hostile, plain, accented, view.
TaskReport tally_with_failures_and_warnings() {
  TaskReport r;
  r.task = "MIGRATION";
  r.source_database = "shop";
  r.target_database = "warehouse";
  r.outcome = "FAILURE";
  r.started = LocalTime{2024, 5, 6, 7, 8, 9, 0};
  // The task's own duration, which differs from the 5.5 seconds its tables add up to; the totals
  // line has to show this one.
  r.seconds = 12.5;

  ObjectReport hostile;
  hostile.name = kHostile;
  hostile.rows = 1'234'000;
  hostile.rows_failed = 2;
  hostile.failures = {"Violation of PRIMARY KEY constraint <pk_x> & more"};
  hostile.warnings = {"index ft skipped: FULLTEXT", "default '0000-00-00' dropped"};
  hostile.seconds = 4;
  hostile.verify = differing(kHostile);
  r.objects.push_back(hostile);

  ObjectReport plain;
  plain.name = "plain";
  plain.rows = 567;
  plain.seconds = 1;
  TableVerification equal;
  equal.table = "plain";
  equal.key = "id";
  equal.source_rows = equal.target_rows = 567;
  plain.verify = equal;
  r.objects.push_back(plain);

  // verify stays unset here, which has to show as an empty cell and not as a difference.
  ObjectReport accented;
  accented.name = long_accented_name();
  accented.rows = 0;
  accented.warnings = {"spatial index g skipped"};
  accented.seconds = 0.5;
  r.objects.push_back(accented);

  ObjectReport view;
  view.kind = ObjectReport::Kind::View;
  view.name = "v_totals";
  // Enough to count the view among the objects with failures, although no row of it failed.
  view.created = false;
  view.failures = {"Incorrect syntax near 'limit'"};
  r.objects.push_back(view);
  return r;
}

// The value shown on the summary card with this label.
std::string card(const std::string& html, const std::string& label) {
  std::smatch m;
  // The label goes into the pattern as it is, so it may hold no character that is special in a
  // regex.
  const std::regex card_re("<b[^>]*>([^<]*)</b><span>" + label + "</span>");
  // A missing card gives a text that no expected value equals, and the failed comparison then
  // names the label.
  return std::regex_search(html, m, card_re) ? m[1].str() : "(no card " + label + ")";
}

// The rows of the objects table: the text of each row's cells, tags removed.
std::vector<std::vector<std::string>> object_rows(const std::string& html) {
  std::vector<std::vector<std::string>> rows;
  // Drops the page ahead of the heading, so rows of an earlier table are not taken for objects.
  // Without the heading, find gives npos and substr throws std::out_of_range, which fails the
  // test.
  const std::string body = html.substr(html.find("<h2>Objects</h2>"));
  // Only rows that begin with a td cell match, which leaves out heading rows made of th cells.
  // [\s\S] also matches line breaks, which the dot of this regex grammar does not, and the lazy
  // repeat stops at the first end of a row.
  const std::regex row_re("<tr[^>]*><td>([\\s\\S]*?)</tr>");
  const std::regex cell_re("<td[^>]*>([\\s\\S]*?)</td>");
  const std::regex tag_re("<[^>]*>");
  for (auto r = std::sregex_iterator(body.begin(), body.end(), row_re); r != std::sregex_iterator(); ++r) {
    // The row pattern has already consumed the opening tag of the first cell; without it the
    // search for cells would miss the object's name. The string is a named local because the regex
    // iterators point into it.
    const std::string row = "<td>" + (*r)[1].str();
    std::vector<std::string> cells;
    // Tags are removed but entities stay, so expected cells are written in their escaped form.
    for (auto c = std::sregex_iterator(row.begin(), row.end(), cell_re); c != std::sregex_iterator(); ++c)
      cells.push_back(std::regex_replace((*c)[1].str(), tag_re, ""));
    rows.push_back(cells);
  }
  return rows;
}

// Steps from lead byte to lead byte. It fails when a character runs past the end of the string or
// into a byte that does not continue it, which is what a cut by bytes leaves behind.
bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 0xE2 shifted right by 4 is 0xE, so three
    // bytes. A continuation byte such as 0x82 in this place fits none of the patterns and gives 0.
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    // A continuation byte starts with the bits 10, so 0x82 shifted right by 6 is 2.
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += n;
  }
  return true;
}

TEST(ReportHtml, TheSummaryCardsCountFailuresWarningsAndVerifiedTables) {
  const std::string html = report_html(tally_with_failures_and_warnings());
  struct Case {
    const char* label;
    const char* value;
  };
  const Case cases[] = {
      {"tables", "3"},
      {"views", "1"},
      {"rows copied", "1,234,567"},
      {"rows failed", "2"},
      // the hostile table (rows failed, verify different) and the view that was not created
      {"objects with failures", "2"},
      {"warnings", "3"},
      {"tables verified equal", "1 / 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(card(html, c.label), c.value) << c.label;
  EXPECT_NE(html.find("<span class=\"FAILURE\">FAILURE</span>"), std::string::npos);
}

TEST(ReportHtml, EveryNameAndReasonIsEscaped) {
  const std::string html = report_html(tally_with_failures_and_warnings());
  EXPECT_EQ(html.find(kHostile), std::string::npos) << "the raw name reached the page";
  EXPECT_EQ(html.find("<pk_x>"), std::string::npos) << "a raw failure reason reached the page";
  // The name stands in the objects table, in the chart's label and in its bar's title.
  std::size_t places = 0;
  for (std::size_t at = html.find(kHostileEscaped); at != std::string::npos; at = html.find(kHostileEscaped, at + 1))
    ++places;
  EXPECT_GE(places, 3u);
  EXPECT_NE(html.find("Violation of PRIMARY KEY constraint &lt;pk_x&gt; &amp; more"), std::string::npos);
  // Reasons and warnings need the same escape as names, and the apostrophe becomes a numeric
  // entity.
  EXPECT_NE(html.find("default &#39;0000-00-00&#39; dropped"), std::string::npos);
  EXPECT_TRUE(valid_utf8(html)) << "a long name was cut inside a character";
}

TEST(ReportHtml, OneRowPerObjectWithItsNumbersReasonsAndVerifyResult) {
  const std::vector<std::vector<std::string>> rows = object_rows(report_html(tally_with_failures_and_warnings()));
  // Fatal, because the checks below index the rows directly.
  ASSERT_EQ(rows.size(), 4u);
  // Object, Kind, Created, Rows, Failed, Time, Rows/s, Failures and warnings, Verify
  EXPECT_EQ(rows[0][0], kHostileEscaped);
  // Cells 1 to 6. The rate is 1,234,000 rows over 4 seconds, 308500 a second, and is written
  // without separators, unlike the row count.
  EXPECT_EQ(std::vector<std::string>(rows[0].begin() + 1, rows[0].begin() + 7),
            (std::vector<std::string>{"table", "yes", "1,234,000", "2", "4.00 s", "308500"}));
  EXPECT_NE(rows[0][7].find("FULLTEXT"), std::string::npos);
  EXPECT_NE(rows[0][7].find("PRIMARY KEY"), std::string::npos);
  // Each kind of difference comes with its count and the key; a differing row also names its
  // columns in parentheses.
  for (const char* named : {"1 missing: id=7", "1 different: id=9 (name)"})
    EXPECT_NE(rows[0][8].find(named), std::string::npos) << named << " in " << rows[0][8];
  EXPECT_EQ(rows[1][0], "plain");
  EXPECT_EQ(rows[1][8].rfind("equal, 567 rows", 0), 0u) << rows[1][8];
  EXPECT_EQ(rows[2][0], long_accented_name());
  EXPECT_EQ(rows[2][8], "");  // not verified
  EXPECT_EQ(std::vector<std::string>(rows[3].begin(), rows[3].begin() + 3),
            (std::vector<std::string>{"v_totals", "view", "no"}));
}

TEST(SummaryTable, ALinePerObjectAndTheTotals) {
  const std::string table = summary_table(tally_with_failures_and_warnings());
  std::vector<std::vector<std::string>> lines;
  const std::regex word_re("\\S+");
  std::size_t start = 0;
  // Only text that ends in a newline is taken as a line, so the totals need one too to be counted
  // among the six.
  for (std::size_t end; (end = table.find('\n', start)) != std::string::npos; start = end + 1) {
    // Splitting at white space keeps the test independent of the column widths. A time such as
    // 4.00 s becomes two words, and an empty cell leaves no word, so the accented table's line
    // ends after its time.
    std::vector<std::string> words;
    const std::string line = table.substr(start, end - start);
    for (auto w = std::sregex_iterator(line.begin(), line.end(), word_re); w != std::sregex_iterator(); ++w)
      words.push_back(w->str());
    lines.push_back(words);
  }
  ASSERT_EQ(lines.size(), 6u) << table;  // heading, four objects, totals
  EXPECT_EQ(lines[0], (std::vector<std::string>{"Table", "Rows", "Failed", "Warnings", "Time", "Verify"}));
  // The summary is plain text, so the name stands here without any escape.
  EXPECT_EQ(lines[1], (std::vector<std::string>{kHostile, "1,234,000", "2", "2", "4.00", "s", "DIFFERENT"}));
  EXPECT_EQ(lines[2], (std::vector<std::string>{"plain", "567", "0", "0", "1.00", "s", "equal"}));
  // A long name is cut to the column, between characters.
  ASSERT_FALSE(lines[3].empty());
  // Asks whether the full name begins with the word shown, so dots added after the cut would fail.
  EXPECT_EQ(long_accented_name().rfind(lines[3][0], 0), 0u);
  EXPECT_EQ(std::vector<std::string>(lines[3].begin() + 1, lines[3].end()),
            (std::vector<std::string>{"0", "0", "1", "0.50", "s"}));
  EXPECT_TRUE(valid_utf8(table)) << "a long name was cut inside a character";
  // The last column says failed for a view that was not created, although it has neither failed
  // rows nor a verification.
  EXPECT_EQ(lines[4], (std::vector<std::string>{"v_totals", "0", "0", "0", "0.00", "s", "failed"}));
  EXPECT_EQ(lines[5], (std::vector<std::string>{"Total", "1,234,567", "2", "3", "12.5", "s"}));
}

// The file name: the task's time and its database made safe; a report of the same second and
// database already there is kept and the new one numbered.
TEST(ReportPath, SafeNameAndNoReportReplaced) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tabulon-report-path-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  LocalTime t;
  t.year = 2026, t.month = 12, t.day = 19, t.hour = 3, t.minute = 4, t.second = 5;
  // Left as it is, the slash would split the name into a directory and a file. Time parts are
  // padded to two digits, so 3:04:05 gives 030405, and an empty database name is replaced by the
  // word database.
  EXPECT_EQ(report_path(dir, t, "a/b c").filename(), "report-20261219-030405-a_b_c.html");
  EXPECT_EQ(report_path(dir, t, "").filename(), "report-20261219-030405-database.html");
  // With the directory empty the plain name is free. Numbering starts at 2, so once the plain name
  // and number 2 are taken below, the next report gets 3.
  EXPECT_EQ(unused_report_path(dir, t, "shop").filename(), "report-20261219-030405-shop.html");
  for (const char* taken : {"report-20261219-030405-shop.html", "report-20261219-030405-shop-2.html"}) {
    std::ofstream(dir / taken) << "earlier";
  }
  EXPECT_EQ(unused_report_path(dir, t, "shop").filename(), "report-20261219-030405-shop-3.html");
  fs::remove_all(dir);
}

// A report is whole or not there: a full disk (made without root: the largest file the process
// may write is smaller than the page), a missing directory or a FIFO in its place leaves no file
// cut short and says why. Each case runs in a child, where the limit cannot touch the test itself
// and a FIFO that held the open would only end the child.
TEST(WriteReport, AReportThatCannotBeWrittenWholeIsNotLeftBehind) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tabulon-report-write-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Nobody reads from this FIFO, so a plain open for writing would wait without end.
  ASSERT_EQ(::mkfifo((dir / "fifo.html").c_str(), 0644), 0);
  TaskReport report;
  report.task = "MIGRATION";
  report.outcome = "SUCCESS";
  // Fifty objects bring the page above 4096 bytes, so the first case really runs into its limit;
  // the assertion below confirms it.
  for (int i = 0; i < 50; ++i) report.objects.push_back(ObjectReport{.name = "table_" + std::to_string(i)});
  ASSERT_GT(report_html(report).size(), 4096u);
  struct Case {
    const char* name;
    fs::path path;
    rlim_t file_size_limit;  // 0: none
    const char* reason;
  };
  const Case cases[] = {
      {"full disk", dir / "report-full.html", 4096, "File too large"},
      {"no such directory", dir / "missing" / "report.html", 0, "No such file or directory"},
      {"a FIFO in its place", dir / "fifo.html", 0, "it is a FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parent and child share no memory after the fork and an exit status is only a small number,
    // so the reason travels through a pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    // The child ends itself with _exit, so it neither goes on with the test loop nor runs the exit
    // handlers inherited from the parent. The alarm ends it after 20 seconds should write_report
    // block.
    if (pid == 0) {
      ::close(fds[0]);
      ::alarm(20);
      // Writing past the limit raises SIGXFSZ, which ends a process by default. With the signal
      // ignored the write fails with EFBIG instead, whose text is File too large, and write_report
      // gets to handle it.
      if (c.file_size_limit) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit concerns regular files, so the pipe to the parent still takes the message.
        const rlimit l{c.file_size_limit, c.file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &l);
      }
      std::string error;
      // The exit status tells the outcomes apart: 0 for written, 1 for not written, 3 when the
      // reason could not be passed on. The parent expects 1.
      const bool written = write_report(c.path, report, &error);
      if (::write(fds[1], error.data(), error.size()) < 0) ::_exit(3);
      ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    // The parent has to close its own write end first, or read would wait for more data that
    // cannot come. Reading goes before waitpid, so the child cannot hang on a full pipe that
    // nobody empties.
    std::string error;
    char buffer[1024];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) error.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit status to compare; one stuck until the alarm shows up
    // here with SIGALRM.
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(error, "the report " + c.path.string() + " could not be written: " + c.reason);
    // The FIFO was there before the call and has to stay a FIFO. In the other cases nothing may
    // remain; file_size would throw for a missing file, but it is evaluated only when the check
    // fails.
    if (std::string(c.name) == "a FIFO in its place")
      EXPECT_TRUE(fs::is_fifo(c.path));
    else
      EXPECT_FALSE(fs::exists(c.path)) << fs::file_size(c.path) << " bytes left";
  }
  fs::remove_all(dir);
}

// A database migration stopped inside its first table: the table's share, what was never
// reached, the verify skipped, and both servers and the options in the header.
TaskReport stopped_migration() {
  TaskReport r;
  r.task = "MIGRATION";
  r.source_database = "shop";
  r.target_database = "warehouse";
  r.outcome = "STOPPED";
  r.started = LocalTime{2024, 5, 6, 7, 8, 9, 0};
  r.source = {"MySQL", "10.11.6-MariaDB", "db1.example via TCP/IP", "shop"};
  r.target = {"Microsoft SQL Server", "16.00.4125", "SQL01", "warehouse"};
  r.version = "0.1";
  r.options = {{"write sessions", "4"}, {"batch size", "1000 rows"}, {"verify", "on"}};
  r.notes = {"Verify skipped: the migration was stopped"};
  ObjectReport big;
  big.name = "big";
  // The one object that was under way. It keeps the default of created, which the page shows as
  // yes, while the rows give the share that arrived.
  big.progress = ObjectReport::Progress::Stopped;
  big.rows = 414'414;
  big.source_rows = 1'000'000;
  big.condition = "created >= '2024-01-01'";
  big.warnings = {"Table [big]: ON UPDATE CURRENT_TIMESTAMP dropped"};
  r.objects.push_back(big);
  ObjectReport child;
  child.name = "child";
  child.progress = ObjectReport::Progress::NotStarted;
  child.created = false;
  r.objects.push_back(child);
  // A copy of child, so not started and not created carry over, as they do for the view below.
  // Together they are the three objects the stop left unreached.
  ObjectReport keys = child;
  keys.kind = ObjectReport::Kind::Step;
  keys.name = "foreign keys";
  r.objects.push_back(keys);
  ObjectReport view = child;
  view.kind = ObjectReport::Kind::View;
  view.name = "v_child";
  r.objects.push_back(view);
  return r;
}

TEST(StoppedReport, SaysHowFarEachObjectGotEverywhere) {
  const std::string summary = summary_table(stopped_migration());
  for (const char* line : {"stopped after 414,414 of 1,000,000 rows", "Verify skipped: the migration was stopped"})
    EXPECT_NE(summary.find(line), std::string::npos) << line << "\n" << summary;
  for (const char* name : {"child", "foreign keys", "v_child"}) {
    // The newline before and the blank after tie the search to a whole name at the start of a
    // line; child alone would also be found inside v_child.
    const auto at = summary.find(std::string("\n") + name + " ");
    ASSERT_NE(at, std::string::npos) << name << "\n" << summary;
    // at is the newline ahead of the line, so the text starts at at + 1 and its length is the next
    // newline's position minus at minus 1.
    const std::string line = summary.substr(at + 1, summary.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find("not started"), std::string::npos) << line;
    EXPECT_EQ(line.find("failed"), std::string::npos) << line;  // not reached is not failed
  }

  const std::string html = report_html(stopped_migration());
  EXPECT_NE(html.find("<span class=\"STOPPED\">STOPPED</span>"), std::string::npos);
  // child, the foreign keys step and v_child make three, and big is the one stopped. None counts
  // as a failure, although created is false for three of them.
  EXPECT_EQ(card(html, "not started"), "3");
  EXPECT_EQ(card(html, "stopped"), "1");
  EXPECT_EQ(card(html, "objects with failures"), "0");
  const auto rows = object_rows(html);
  ASSERT_EQ(rows.size(), 4u);
  // Object, Kind, Created, Rows, Failed, Time, Rows/s, Failures and warnings, Row filter
  EXPECT_EQ(rows[0][2], "yes");
  EXPECT_NE(rows[0][7].find("stopped after 414,414 of 1,000,000 rows"), std::string::npos) << rows[0][7];
  EXPECT_NE(rows[0][7].find("ON UPDATE CURRENT_TIMESTAMP dropped"), std::string::npos) << rows[0][7];
  // The row filter is free text as well, so its comparison sign and quotes need the escape.
  EXPECT_EQ(rows[0][8], "created &gt;= &#39;2024-01-01&#39;");
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i][2], "not started") << rows[i][0];
  for (const char* fact :
       {"MySQL 10.11.6-MariaDB on db1.example via TCP/IP, database shop",
        "Microsoft SQL Server 16.00.4125 on SQL01, database warehouse", "<td>0.1</td>", "write sessions 4",
        "batch size 1000 rows", "verify on", "Verify skipped: the migration was stopped"})
    EXPECT_NE(html.find(fact), std::string::npos) << fact;
}

TEST(StoppedReport, AStoppedVerifyIsNeitherDifferentNorAFailure) {
  TaskReport r = stopped_migration();
  TableVerification v;
  v.table = "big";
  v.stopped = true;
  // 5000 rows against 4999 would pass for a difference if stopped were not taken into account.
  v.source_rows = 5000;
  v.target_rows = 4999;
  r.objects[0].verify = v;
  EXPECT_FALSE(r.objects[0].failed());
  const std::string summary = summary_table(r);
  EXPECT_EQ(summary.find("DIFFERENT"), std::string::npos) << summary;
  EXPECT_NE(summary.find("verify stopped"), std::string::npos) << summary;
}

// A front end tells "the rows differ" from "something broke" by the report alone: a difference
// with every other step through is the one; any fault beside it, or a side not read, is not.
TEST(VerifyOutcome, OnlyDifferencesWhenNothingElseFailed) {
  // Builds a report of one equal table and one with differences, and lets change alter the second
  // before it is stored. Each case thus starts from a difference alone and shows what one
  // alteration does to the answer.
  auto task_with = [](const std::function<void(ObjectReport&)>& change) {
    TaskReport r;
    r.task = "MIGRATION";
    r.outcome = "FAILURE";
    ObjectReport equal_table;
    equal_table.name = "plain";
    TableVerification equal;
    equal.table = "plain";
    equal_table.verify = equal;
    r.objects.push_back(equal_table);
    ObjectReport changed;
    changed.name = "changed";
    changed.verify = differing("changed");
    change(changed);
    r.objects.push_back(changed);
    return r;
  };
  // Each lambda has a type of its own; std::function gives them a common one, so they fit into one
  // array.
  const struct {
    const char* what;
    std::function<void(ObjectReport&)> change;
    bool only_differences;
  } cases[] = {
      {"a difference alone", [](ObjectReport&) {}, true},
      {"a digest that differs",
       [](ObjectReport& o) { o.verify = TableVerification{}, o.verify->digest_differs = true; }, true},
      {"no difference at all", [](ObjectReport& o) { o.verify = TableVerification{}; }, false},
      {"rows the target refused", [](ObjectReport& o) { o.rows_failed = 1; }, false},
      {"a key not created", [](ObjectReport& o) { o.keys_failed = 1; }, false},
      {"a failure's reason", [](ObjectReport& o) { o.failures = {"refused"}; }, false},
      {"a definition refused", [](ObjectReport& o) { o.created = false; }, false},
      {"the target table missing", [](ObjectReport& o) { o.verify->error = "the table is missing on the target"; },
       false},
      {"a verify stopped", [](ObjectReport& o) { o.verify->stopped = true; }, false},
  };
  // Assigning a fresh TableVerification removes the missing and the differing row. The digest case
  // therefore shows that digest_differs is enough by itself, and the case after it that a FAILURE
  // outcome without any difference is not.
  for (const auto& c : cases) EXPECT_EQ(only_verify_differences(task_with(c.change)), c.only_differences) << c.what;
  // A step that failed beside the tables (the task's own step) is a failure, differences or not.
  TaskReport with_step = task_with([](ObjectReport&) {});
  ObjectReport step;
  step.kind = ObjectReport::Kind::Step;
  step.name = "foreign keys";
  step.created = false;
  with_step.objects.push_back(step);
  EXPECT_FALSE(only_verify_differences(with_step));
  // An object a stop left unreached has not failed.
  TaskReport unreached = task_with([](ObjectReport&) {});
  ObjectReport later;
  later.name = "later";
  // created is false here just as in the step above. Only progress sets the two apart, and it has
  // to turn the answer from false to true.
  later.created = false;
  later.progress = ObjectReport::Progress::NotStarted;
  unreached.objects.push_back(later);
  EXPECT_TRUE(only_verify_differences(unreached));
}

// A verify task shows what each side held; a table missing on the target is not "created".
TEST(VerifyReport, RowsPerSideAndNoCreatedColumn) {
  TaskReport r;
  r.task = "VERIFY";
  r.outcome = "FAILURE";
  ObjectReport here;
  here.name = "here";
  TableVerification equal;
  equal.table = "here";
  equal.key = "id";
  equal.source_rows = equal.target_rows = 1000;
  equal.condition = "id <= 1000";
  here.verify = equal;
  here.condition = "id <= 1000";
  r.objects.push_back(here);
  ObjectReport gone;
  gone.name = "gone";
  TableVerification missing;
  missing.table = "gone";
  missing.error = "the table is missing on the target";
  gone.verify = missing;
  r.objects.push_back(gone);
  const std::string html = report_html(r);
  EXPECT_EQ(html.find("<th>Created</th>"), std::string::npos);
  EXPECT_EQ(html.find("rows copied"), std::string::npos);
  const auto rows = object_rows(html);
  ASSERT_EQ(rows.size(), 2u);
  // Object, Kind, Source rows, Target rows, Time, Verify, Row filter
  EXPECT_EQ(std::vector<std::string>(rows[0].begin(), rows[0].begin() + 4),
            (std::vector<std::string>{"here", "table", "1,000", "1,000"}));
  EXPECT_EQ(rows[0][6], "id &lt;= 1000");
  // A dash and not 0, so a table whose rows were not read cannot be taken for an empty one.
  EXPECT_EQ(rows[1][2], "\u2014");
  EXPECT_EQ(rows[1][5], "not verified: the table is missing on the target");
  const std::string summary = summary_table(r);
  EXPECT_NE(summary.find("Source rows  Target rows"), std::string::npos) << summary;
  // The numbers are aligned to the right: under the 11 characters of Target rows, 1,000 leaves 6
  // blanks, and with the 2 between the columns that makes 8.
  EXPECT_NE(summary.find("1,000        1,000"), std::string::npos) << summary;
  EXPECT_NE(summary.find("not verified: the table is missing on the target"), std::string::npos) << summary;
}

// Just enough of a JSON reader to hold the document to its grammar and walk its members.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  std::string text;  // a string's value, a number's or bool's spelling
  // A list keeps the order of the document, and a repeated name stays in it; at gives the first.
  std::vector<std::pair<std::string, Json>> members;
  // Json can hold a vector of itself because std::vector may be declared while its element type is
  // still incomplete.
  std::vector<Json> items;
  // Gives null for an absent member. The pointer leads into members, so it holds only while this
  // object lives and its list is not changed.
  const Json* at(const std::string& name) const {
    for (const auto& [k, v] : members)
      if (k == name) return &v;
    return nullptr;
  }
};

// A recursive descent over one string. i_ is the position the private methods share: each starts
// there, moves past what it accepts and returns false at the first breach of the grammar, after
// which the partly filled result is of no use. The string is held by reference, so it has to
// outlive the reader.
class JsonReader {
 public:
  explicit JsonReader(const std::string& s) : s_(s) {}
  // Only white space may follow the value; a second value or a stray bracket behind it makes the
  // document invalid.
  bool read(Json& out) {
    if (!value(out)) return false;
    space();
    return i_ == s_.size();
  }

 private:
  void space() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // Where fewer characters are left than the word has, the comparison is unequal, so a text that
  // ends in nul is rejected.
  bool literal(const char* word, Json& out, Json::Kind kind) {
    const std::string w = word;
    if (s_.compare(i_, w.size(), w) != 0) return false;
    i_ += w.size();
    out.kind = kind;
    out.text = w;
    return true;
  }
  // Appends the decoded characters to out, so out has to be empty on entry, and leaves i_ behind
  // the closing quote.
  bool string(std::string& out) {
    if (s_[i_] != '"') return false;
    for (++i_; i_ < s_.size(); ++i_) {
      const char c = s_[i_];
      if (c == '"') return ++i_, true;
      // JSON allows no raw control character inside a string, so one the report failed to escape
      // is caught here.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++i_ >= s_.size()) return false;
      const char e = s_[i_];
      if (e == 'u') {
        // The four digits stand at i_ + 1 to i_ + 4, so the last of these positions has to lie
        // inside the text.
        if (i_ + 4 >= s_.size()) return false;
        for (int k = 1; k <= 4; ++k)
          if (!std::isxdigit(static_cast<unsigned char>(s_[i_ + k]))) return false;
        out += '?';
        i_ += 4;
      } else if (std::string("\"\\/bfnrt").find(e) != std::string::npos) {
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
      } else {
        return false;
      }
    }
    return false;
  }
  bool value(Json& out) {
    space();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == 'n') return literal("null", out, Json::Null);
    if (c == 't') return literal("true", out, Json::Bool);
    if (c == 'f') return literal("false", out, Json::Bool);
    if (c == '"') return out.kind = Json::String, string(out.text);
    if (c == '[' || c == '{') {
      const bool object = c == '{';
      out.kind = object ? Json::Object : Json::Array;
      ++i_;
      space();
      // An empty container is settled before the loop, which demands an item on each round. For
      // the same reason a trailing comma is rejected: in {"a":1,} string finds no quote, and in
      // [1,] value finds no digit.
      if (i_ < s_.size() && s_[i_] == (object ? '}' : ']')) return ++i_, true;
      for (;;) {
        space();
        std::string name;
        if (object) {
          if (!string(name)) return false;
          space();
          if (i_ >= s_.size() || s_[i_++] != ':') return false;
        }
        Json item;
        if (!value(item)) return false;
        if (object)
          out.members.emplace_back(std::move(name), std::move(item));
        else
          out.items.push_back(std::move(item));
        space();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (s_[i_] == (object ? '}' : ']')) return ++i_, true;
        return false;
      }
    }
    // What no earlier branch took is tried as a number. No exponent is read, so in [1e5] the e is
    // left over and the container rejects it.
    const std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.')) ++i_;
    // Nothing consumed or a lone minus is no number; an unknown word such as undefined also ends
    // here.
    if (i_ == start || (i_ == start + 1 && s_[start] == '-')) return false;
    out.kind = Json::Number;
    out.text = s_.substr(start, i_ - start);
    return true;
  }
  const std::string& s_;
  std::size_t i_ = 0;
};

// The JSON document holds the documented members with their kinds, whatever the names hold.
TEST(ReportJson, TheDocumentedShapeWithEveryFactOfThePage) {
  TaskReport r = stopped_migration();
  r.objects[0].name = std::string(kHostile) + "\x01\xFF";  // a control character and a byte that is not UTF-8
  // Fills in what the stopped table did not have yet. objects[1] is left as it was, so the checks
  // below see both a value and its absence for the same member.
  r.objects[0].failures = {"foreign key [fk_a] refused by the target: there is no unique constraint"};
  r.objects[0].verify = differing("big");
  r.objects[0].write_sessions = 8;
  r.objects[0].write_sessions_why = "the target has 8 processors";
  Json doc;
  const std::string text = report_json(r);
  ASSERT_TRUE(JsonReader(text).read(doc)) << text;
  ASSERT_EQ(doc.kind, Json::Object);
  struct Member {
    const char* name;
    Json::Kind kind;
  };
  for (const Member& m :
       {Member{"format", Json::String}, Member{"format_version", Json::Number}, Member{"tabulon_version", Json::String},
        Member{"task", Json::String}, Member{"outcome", Json::String}, Member{"started", Json::String},
        Member{"seconds", Json::Number}, Member{"source", Json::Object}, Member{"target", Json::Object},
        Member{"options", Json::Object}, Member{"notes", Json::Array}, Member{"totals", Json::Object},
        Member{"objects", Json::Array}}) {
    // Fatal and ahead of the first use of the pointer, so an absent member is named in the failure
    // instead of crashing the test.
    const Json* v = doc.at(m.name);
    ASSERT_NE(v, nullptr) << m.name;
    EXPECT_EQ(v->kind, m.kind) << m.name;
  }
  EXPECT_EQ(doc.at("outcome")->text, "STOPPED");
  EXPECT_EQ(doc.at("started")->text, "2024-05-06T07:08:09");
  EXPECT_EQ(doc.at("source")->at("host")->text, "db1.example via TCP/IP");
  EXPECT_EQ(doc.at("options")->at("batch size")->text, "1000 rows");
  const std::vector<Json>& objects = doc.at("objects")->items;
  ASSERT_EQ(objects.size(), 4u);
  const Json& big = objects[0];
  EXPECT_EQ(big.at("name")->text, std::string(kHostile) + "?\xEF\xBF\xBD");
  EXPECT_EQ(big.at("progress")->text, "stopped");
  EXPECT_EQ(big.at("progress_text")->text, "stopped after 414,414 of 1,000,000 rows");
  // A number carries no separators here, unlike the 414,414 in the progress text. The reader keeps
  // its spelling, so 414414.0 would fail as well.
  EXPECT_EQ(big.at("rows")->text, "414414");
  EXPECT_EQ(big.at("source_rows")->text, "1000000");
  EXPECT_EQ(big.at("condition")->text, "created >= '2024-01-01'");
  EXPECT_EQ(big.at("failures")->items.at(0).text, r.objects[0].failures[0]);
  EXPECT_EQ(big.at("warnings")->items.at(0).text, "Table [big]: ON UPDATE CURRENT_TIMESTAMP dropped");
  ASSERT_EQ(big.at("verify")->kind, Json::Object);
  EXPECT_EQ(big.at("verify")->at("missing_keys")->items.at(0).text, "id=7");
  EXPECT_EQ(big.at("verify")->at("differences")->items.at(0).at("columns")->items.at(0).text, "name");
  EXPECT_EQ(objects[1].at("progress")->text, "not_started");
  EXPECT_EQ(objects[1].at("created")->text, "false");
  // A value that is not known is written as null and not left out, so a reader can rely on the
  // member and tell it from a real 0.
  EXPECT_EQ(objects[1].at("source_rows")->kind, Json::Null);
  EXPECT_EQ(objects[1].at("verify")->kind, Json::Null);
  EXPECT_EQ(big.at("write_sessions")->text, "8");
  EXPECT_EQ(big.at("write_sessions_why")->text, "the target has 8 processors");
  EXPECT_EQ(objects[1].at("write_sessions")->kind, Json::Null) << "no session wrote a row";
  EXPECT_EQ(objects[1].at("write_sessions_why")->kind, Json::Null);
  EXPECT_NE(report_html(r).find("<li>written by 8 target sessions: the target has 8 processors</li>"),
            std::string::npos);
  EXPECT_EQ(objects[3].at("kind")->text, "view");
  // Only the extension changes, so the page and its JSON document lie side by side under one name.
  EXPECT_EQ(json_report_path("/x/report-20240506-070809-shop.html"), "/x/report-20240506-070809-shop.json");
}

}  // namespace
}  // namespace tabulon
