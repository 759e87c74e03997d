/*
 * Turns the records of one task into an HTML page, a JSON document and a plain-text summary, and
 * writes the first two to disk. RunRecorder gathers ObjectReport records under its mutex and hands
 * out copies, while the formatters only read a TaskReport. They share its totals,
 * ObjectReport::failed() and progress_text(), so the three outputs judge an object alike. A VERIFY
 * task gets its own tables in the page and the summary, since it compares rows instead of copying
 * them. A caller takes a free name from unused_report_path, writes the page there, and gets the
 * JSON file's name from json_report_path.
 */
#include "report/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "report/report_text.h"
#include "task/regular_file.h"

namespace tabulon {

namespace {

// At most bytes of the text, never ending inside a UTF-8 character.
std::string cut(const std::string& text, std::size_t bytes) {
  // The early return ensures that text[bytes], the first byte to be dropped, exists. While that
  // byte is a UTF-8 continuation byte, the cut would split a character, so it moves back to the
  // lead byte: "aé" is 61 C3 A9, and a limit of 2 sees A9, steps back to 1 and gives "a".
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

// Two decimals below ten seconds, one from there on: 9.5 gives "9.50 s" and 12.34 gives "12.3 s".
std::string seconds_text(double s) { return strprintf(s < 10 ? "%.2f s" : "%.1f s", s); }

// Empty when nothing was copied or no time was measured, which also keeps the division away from
// zero; 1500 rows in 2 s give "750".
std::string rate_text(std::int64_t rows, double s) {
  if (rows <= 0 || s <= 0) return "";
  return strprintf("%.0f", static_cast<double>(rows) / s);
}

std::string count_text(std::int64_t n) {
  // The sign comes off before grouping and goes back at the end, so it is not counted as a digit:
  // -123 must not become "-,123".
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, this one included, are a multiple of
    // three. 1234567 has seven digits: i = 1 leaves 6 and i = 4 leaves 3, giving "1,234,567". The
    // i > 0 test stops 123 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// These words appear in the page and also as the "kind" value in the JSON, so changing one changes
// what JSON readers see.
const char* kind_text(ObjectReport::Kind k) {
  switch (k) {
    case ObjectReport::Kind::Table:
      return "table";
    case ObjectReport::Kind::View:
      return "view";
    case ObjectReport::Kind::Step:
      return "step";
  }
  return "";
}

std::string verify_text(const TableVerification& v) {
  // The order of the tests matters. After an error no counts are shown, and after a stop the
  // counts cover only part of the table, so neither case may reach the verdicts below. The result
  // is plain text, which the callers escape.
  if (!v.error.empty()) return "not verified: " + v.error;
  if (v.stopped)
    return "stopped after " + count_text(v.source_rows) + " source and " + count_text(v.target_rows) +
           " target rows compared";
  std::string how = v.keyed ? "row by row by " + v.key : "by digest (" + v.note + ")";
  if (v.equal()) return "equal, " + count_text(v.source_rows) + " rows, " + how;
  std::string out = count_text(v.source_rows) + " rows on the source, " + count_text(v.target_rows) +
                    " on the target, compared " + how;
  // Both sides can hold the same number of rows and still differ, so the digest's finding is
  // spelled out beside the counts.
  if (v.digest_differs) out += "; the rows differ";
  auto list = [](const std::vector<std::string>& keys) {
    std::string s;
    for (const std::string& k : keys) s += (s.empty() ? "" : ", ") + k;
    return s;
  };
  // The number printed is the counter, not the size of the key list, so it stays right even if the
  // list names only some of the keys.
  if (v.missing) out += "; " + count_text(v.missing) + " missing: " + list(v.missing_keys);
  if (v.extra) out += "; " + count_text(v.extra) + " extra: " + list(v.extra_keys);
  if (v.different) {
    out += "; " + count_text(v.different) + " different: ";
    // Each differing row gives its key and then its columns in brackets, for example "; 2
    // different: 7 (name, price), 9 (qty)".
    for (std::size_t i = 0; i < v.differences.size(); ++i) {
      out += (i ? ", " : "") + v.differences[i].key + " (";
      for (std::size_t c = 0; c < v.differences[i].columns.size(); ++c)
        out += (c ? ", " : "") + v.differences[i].columns[c];
      out += ")";
    }
  }
  return out;
}

std::string stamp(const LocalTime& t) {
  return strprintf("%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The bar chart: one bar per table, its length its share of the longest time.
std::string chart(const TaskReport& r) {
  // Holds pointers into r.objects, which stay valid because r is not changed here. Views are left
  // out, as are objects the task never reached; script steps get a bar like tables.
  std::vector<const ObjectReport*> bars;
  for (const ObjectReport& o : r.objects)
    if (o.kind != ObjectReport::Kind::View && o.progress != ObjectReport::Progress::NotStarted) bars.push_back(&o);
  if (bars.empty()) return "";
  double longest = 0;
  for (const ObjectReport* o : bars) longest = std::max(longest, o->seconds);
  constexpr int kRow = 22, kLabel = 200, kWidth = 560;
  // Three bars need 3 * 22 + 8 = 74 pixels. The extra 90 in the width leaves room for the time
  // printed to the right of the longest bar.
  const int height = static_cast<int>(bars.size()) * kRow + 8;
  std::string svg = strprintf(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" role=\"img\" "
      "aria-label=\"Time per table\">\n",
      kLabel + kWidth + 90, height);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const ObjectReport& o = *bars[i];
    const int y = static_cast<int>(i) * kRow + 4;
    // With a longest time of 40 s, an object that took 10 s gets 560 * 10 / 40 = 140 pixels. The
    // minimum of 1 keeps very short times visible, and a longest time of zero skips the division.
    const int w = longest > 0 ? std::max(1, static_cast<int>(kWidth * o.seconds / longest)) : 1;
    // Failure outranks warnings, so an object with both is drawn in the failure colour.
    const char* colour = o.failed() ? "#d9534f" : o.warnings.empty() ? "#4a90d9" : "#f0ad4e";
    // Lengths are in bytes: a name of 28 fits whole, a longer one keeps at most 27 and gets an
    // ellipsis. Cutting comes before escaping so that an entity such as &amp; is never split. The
    // full name stays available in the bar's title.
    std::string label = o.name.size() > 28 ? cut(o.name, 27) + "\u2026" : o.name;
    svg += strprintf("<text x=\"%d\" y=\"%d\" text-anchor=\"end\" class=\"l\">%s</text>", kLabel - 6, y + 15,
                     html_escaped(label).c_str());
    svg += strprintf("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"16\" rx=\"2\" fill=\"%s\"><title>%s</title></rect>",
                     kLabel, y + 2, w, colour, html_escaped(o.name + ": " + seconds_text(o.seconds)).c_str());
    svg += strprintf("<text x=\"%d\" y=\"%d\" class=\"v\">%s</text>\n", kLabel + w + 6, y + 15,
                     html_escaped(seconds_text(o.seconds)).c_str());
  }
  return svg + "</svg>\n";
}

// The class names SUCCESS, FAILURE and STOPPED must match the outcome strings, because report_html
// uses the outcome itself as a class. The sheet is joined to the page with + and must not be used
// as a printf format, since it contains bare percent signs.
constexpr const char* kStyle =
    "body{font:14px/1.4 system-ui,-apple-system,'Segoe UI',sans-serif;margin:24px;color:#222}"
    "h1{font-size:20px;margin:0 0 4px}.sub{color:#666;margin-bottom:16px}"
    ".cards{display:flex;gap:12px;flex-wrap:wrap;margin:12px 0 20px}"
    ".card{border:1px solid #ddd;border-radius:6px;padding:8px 14px;min-width:110px}"
    ".card b{display:block;font-size:20px}.card span{color:#666;font-size:12px}"
    ".SUCCESS{color:#2e7d32}.FAILURE{color:#c62828}.STOPPED{color:#b26a00}"
    "table{border-collapse:collapse;width:100%}th,td{border-bottom:1px solid #e5e5e5;padding:5px 8px;"
    "text-align:left;vertical-align:top}th{background:#f6f6f6}td.n{text-align:right;white-space:nowrap}"
    "tr.failed td:first-child{border-left:4px solid #d9534f}tr.warned td:first-child{border-left:4px solid #f0ad4e}"
    "ul{margin:0;padding-left:18px}.bad{color:#c62828}.warn{color:#9a5b00}.ok{color:#2e7d32}"
    "svg .l,svg .v{font:12px system-ui,sans-serif;fill:#333}td code{white-space:nowrap}"
    "tr.stopped td:first-child{border-left:4px solid #b26a00}.stop{color:#b26a00;font-weight:600}"
    ".servers{margin:0 0 12px;border-collapse:collapse;width:auto}.servers td,.servers th{border:none;padding:2px 12px "
    "2px 0}"
    ".servers th{background:none;color:#666;font-weight:normal}code{background:#f3f3f3;padding:0 3px}"
    ".notes{margin:8px 0 16px}";

// Each separator depends on whether something precedes it, so missing parts leave no stray
// punctuation: all four give "MySQL 8.0 on db1, database shop", the database alone gives "database
// shop".
std::string server_text(const ServerFacts& s) {
  std::string out = s.product;
  if (!s.version.empty()) out += (out.empty() ? "" : " ") + s.version;
  if (!s.host.empty()) out += (out.empty() ? "on " : " on ") + s.host;
  if (!s.database.empty()) out += (out.empty() ? "database " : ", database ") + s.database;
  return out;
}

// Fixed words for the JSON "progress" field, kept apart from the sentence that progress_text()
// makes for people.
const char* progress_name(ObjectReport::Progress p) {
  switch (p) {
    case ObjectReport::Progress::Finished:
      return "finished";
    case ObjectReport::Progress::Stopped:
      return "stopped";
    case ObjectReport::Progress::NotStarted:
      return "not_started";
  }
  return "";
}

// The header's facts: both servers, Tabulon's version, the options that shaped the run.
std::string header_facts(const TaskReport& r) {
  std::string h = "<table class=\"servers\">";
  // An empty value drops its whole row, which is why the options below need no test of their own.
  // The value is escaped but the label is not, so labels must stay plain literals.
  auto line = [&](const char* label, const std::string& value) {
    if (!value.empty()) h += std::string("<tr><th>") + label + "</th><td>" + html_escaped(value) + "</td></tr>";
  };
  if (r.source.known()) line("Source", server_text(r.source));
  if (r.target.known()) line("Target", server_text(r.target));
  if (!r.version.empty()) line("Tabulon", r.version);
  std::string options;
  for (const auto& [name, value] : r.options) options += (options.empty() ? "" : " \u00b7 ") + name + " " + value;
  line("Options", options);
  h += "</table>\n";
  if (!r.notes.empty()) {
    h += "<ul class=\"notes\">";
    for (const std::string& n : r.notes) h += "<li class=\"stop\">" + html_escaped(n) + "</li>";
    h += "</ul>\n";
  }
  return h;
}

// A verify task's objects: what each side held, not what was copied.
std::string verify_rows(const TaskReport& r, bool filtered) {
  std::string h =
      "<h2>Objects</h2>\n<table><tr><th>Object</th><th>Kind</th><th>Source rows</th><th>Target rows</th>"
      "<th>Time</th><th>Verify</th>";
  if (filtered) h += "<th>Row filter</th>";
  h += "</tr>\n";
  for (const ObjectReport& o : r.objects) {
    // A verification can be stopped although the object's own progress says Finished, so both are
    // looked at. Here stopped outranks failed for the row's class; the table in report_html ranks
    // them the other way round.
    const bool stopped = o.verify && o.verify->stopped;
    const char* cls = stopped || o.progress != ObjectReport::Progress::Finished ? " class=\"stopped\""
                      : o.failed()                                              ? " class=\"failed\""
                                                                                : "";
    // A dash stands for a count that is not known, with no verification or one that ended in an
    // error, so it cannot be read as zero rows. A stopped verification still shows the counts it
    // reached.
    auto side = [&](std::int64_t n) {
      return o.verify && o.verify->error.empty() ? count_text(n) : std::string("\u2014");
    };
    // The arguments of side() are evaluated before side() can test o.verify, so the optional has
    // to be checked here too before it is dereferenced.
    h += std::string("<tr") + cls + "><td>" + html_escaped(o.name) + "</td><td>" + kind_text(o.kind) +
         "</td><td class=\"n\">" + side(o.verify ? o.verify->source_rows : 0) + "</td><td class=\"n\">" +
         side(o.verify ? o.verify->target_rows : 0) + "</td><td class=\"n\">" + seconds_text(o.seconds) + "</td>";
    // Without a verification the cell falls back to the progress text and then to the failure
    // reasons. Each branch writes exactly one cell, which keeps the row in line with the header.
    if (o.verify)
      h += std::string("<td class=\"") +
           (o.verify->equal() ? "ok"
            : stopped         ? "stop"
                              : "bad") +
           "\">" + html_escaped(verify_text(*o.verify)) + "</td>";
    else if (!o.progress_text().empty())
      h += "<td class=\"stop\">" + html_escaped(o.progress_text()) + "</td>";
    else {
      h += "<td>";
      for (const std::string& f : o.failures) h += "<span class=\"bad\">" + html_escaped(f) + "</span> ";
      h += "</td>";
    }
    if (filtered)
      h += "<td>" + (o.condition.empty() ? std::string() : "<code>" + html_escaped(o.condition) + "</code>") + "</td>";
    h += "</tr>\n";
  }
  return h + "</table>\n";
}

}  // namespace

// The totals are summed from the objects on each call and not stored, so they cannot drift from
// the list when an object changes.
std::int64_t TaskReport::rows() const {
  std::int64_t n = 0;
  for (const ObjectReport& o : objects) n += o.rows;
  return n;
}
std::int64_t TaskReport::rows_failed() const {
  std::int64_t n = 0;
  for (const ObjectReport& o : objects) n += o.rows_failed;
  return n;
}
int TaskReport::failed_objects() const {
  // Counts objects, not reasons: a table with three failure texts counts once. warnings() below
  // counts each warning text instead.
  return static_cast<int>(std::count_if(objects.begin(), objects.end(), [](const auto& o) { return o.failed(); }));
}
int TaskReport::warnings() const {
  int n = 0;
  for (const ObjectReport& o : objects) n += static_cast<int>(o.warnings.size());
  return n;
}

std::string write_sessions_text(const ObjectReport& o) {
  if (o.write_sessions <= 0) return {};
  return "written by " + std::to_string(o.write_sessions) +
         (o.write_sessions == 1 ? " target session" : " target sessions") +
         (o.write_sessions_why.empty() ? std::string() : ": " + o.write_sessions_why);
}

std::string ObjectReport::progress_text() const {
  switch (progress) {
    case Progress::Finished:
      return "";
    case Progress::NotStarted:
      return "not started";
    case Progress::Stopped:
      // Only tables carry row counts. With the source count known the text is "stopped after 1,200
      // of 5,000 rows"; with -1 it is "stopped after 1,200 rows". A known count of 0 is still
      // printed.
      if (kind != Kind::Table) return "stopped";
      return "stopped after " + count_text(rows) + (source_rows >= 0 ? " of " + count_text(source_rows) : "") + " rows";
  }
  return "";
}

// Indexes handed out by add() lose their meaning here: a later update() with an old one is ignored
// or changes an object of the new task.
void RunRecorder::clear() {
  std::lock_guard g(mutex_);
  objects_.clear();
  notes_.clear();
}

void RunRecorder::note(std::string text) {
  std::lock_guard g(mutex_);
  notes_.push_back(std::move(text));
}

std::vector<std::string> RunRecorder::notes() const {
  // The copy is made while the lock is held, so the caller can walk through it while the worker
  // goes on adding.
  std::lock_guard g(mutex_);
  return notes_;
}

std::size_t RunRecorder::add(ObjectReport object) {
  std::lock_guard g(mutex_);
  objects_.push_back(std::move(object));
  // Read under the same lock as the push, so a concurrent add cannot shift it. The index stays
  // good until clear(), since objects are only ever appended in between.
  return objects_.size() - 1;
}

void RunRecorder::attach(const TableVerification& v) {
  std::lock_guard g(mutex_);
  // The search runs from the end, so when a table name occurs more than once the latest record
  // gets the verification. A second verification of that record replaces the first.
  for (auto it = objects_.rbegin(); it != objects_.rend(); ++it)
    if (it->kind == ObjectReport::Kind::Table && it->name == v.table) {
      it->verify = v;
      // The filter recorded by the run wins; the one from the verification only fills a gap.
      if (it->condition.empty()) it->condition = v.condition;
      return;
    }
  // The defaults make this a finished, created table with no rows copied, so failed() depends on
  // the verification alone. Only a new record takes the verification's time; an existing one keeps
  // its own.
  ObjectReport o;
  o.name = v.table;
  o.condition = v.condition;
  o.seconds = v.seconds;
  o.verify = v;
  objects_.push_back(std::move(o));
}

std::vector<ObjectReport> RunRecorder::objects() const {
  std::lock_guard g(mutex_);
  return objects_;
}

std::filesystem::path report_path(const std::filesystem::path& directory, const LocalTime& t, std::string_view database,
                                  int n) {
  std::string safe;
  for (char c : database) {
    // std::isalnum is undefined for negative values, hence the unsigned char. Bytes from 0x80 up
    // are kept so that UTF-8 names survive, and other characters become underscores: "my db/1"
    // gives "my_db_1". Two databases can thus end up with the same name, which unused_report_path
    // resolves with a number.
    const auto u = static_cast<unsigned char>(c);
    safe += (std::isalnum(u) || c == '_' || c == '-' || u >= 0x80) ? c : '_';
  }
  if (safe.empty()) safe = "database";
  // The first name carries no number, so the numbered ones start at "-2".
  if (n > 1) safe += "-" + std::to_string(n);
  return directory / strprintf("report-%04d%02d%02d-%02d%02d%02d-%s.html", t.year, t.month, t.day, t.hour, t.minute,
                               t.second, safe.c_str());
}

std::filesystem::path unused_report_path(const std::filesystem::path& directory, const LocalTime& t,
                                         std::string_view database) {
  // Nothing is reserved here: a name found free can be taken before the report is written. The
  // write then fails instead of replacing the other file, because it asks for O_EXCL. The
  // error_code overload of exists() does not throw on a failed lookup but returns false, so such a
  // name counts as free.
  std::filesystem::path path = report_path(directory, t, database);
  std::error_code ec;
  // The JSON beside the page shares its name: neither may be taken.
  for (int n = 2;
       n < 10000 && (std::filesystem::exists(path, ec) || std::filesystem::exists(json_report_path(path), ec)); ++n)
    path = report_path(directory, t, database, n);
  return path;
}

std::string report_html(const TaskReport& r) {
  // This flag and filtered below decide on the optional columns. The header and every row must
  // test the same flags, or the cells shift against their headings.
  const bool verified = std::any_of(r.objects.begin(), r.objects.end(), [](const auto& o) { return o.verify; });
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" +
                  html_escaped("Tabulon " + r.task + " report: " + r.source_database) + "</title>\n<style>" + kStyle +
                  "</style></head><body>\n";
  h += "<h1>" + html_escaped(r.task) + " <span class=\"" + html_escaped(r.outcome) + "\">" + html_escaped(r.outcome) +
       "</span></h1>\n";
  // sub is built as markup, with each database name escaped as it is added, so it must not be
  // escaped again when it is put into the page.
  std::string sub = "Started " + stamp(r.started) + ", took " + seconds_text(r.seconds);
  if (!r.source_database.empty()) sub += " &middot; source database <b>" + html_escaped(r.source_database) + "</b>";
  if (!r.target_database.empty()) sub += " &middot; target database <b>" + html_escaped(r.target_database) + "</b>";
  h += "<div class=\"sub\">" + sub + "</div>\n" + header_facts(r) + "<div class=\"cards\">";
  int tables = 0, views = 0, verified_equal = 0, verified_total = 0;
  for (const ObjectReport& o : r.objects) {
    tables += o.kind == ObjectReport::Kind::Table;
    views += o.kind == ObjectReport::Kind::View;
    // Each object with a verification counts in the total, even one that failed or was stopped, so
    // three equal out of four reads "3 / 4" and is marked bad.
    if (o.verify) ++verified_total, verified_equal += o.verify->equal();
  }
  // Neither value nor label is escaped, so pass only numbers, formatted times and literals, never
  // a name from a database.
  auto card = [&](const std::string& value, const char* label, const char* cls = "") {
    h += std::string("<div class=\"card\"><b class=\"") + cls + "\">" + value + "</b><span>" + label + "</span></div>";
  };
  const bool verify_task = r.task == "VERIFY";
  card(std::to_string(tables), "tables");
  if (views) card(std::to_string(views), "views");
  if (!verify_task) {
    card(count_text(r.rows()), "rows copied");
    card(count_text(r.rows_failed()), "rows failed", r.rows_failed() ? "bad" : "");
  }
  int stopped = 0, not_started = 0;
  for (const ObjectReport& o : r.objects) {
    stopped += o.progress == ObjectReport::Progress::Stopped;
    not_started += o.progress == ObjectReport::Progress::NotStarted;
  }
  if (stopped) card(std::to_string(stopped), "stopped", "STOPPED");
  if (not_started) card(std::to_string(not_started), "not started", "STOPPED");
  card(std::to_string(r.failed_objects()), "objects with failures", r.failed_objects() ? "bad" : "");
  card(std::to_string(r.warnings()), "warnings", r.warnings() ? "warn" : "");
  if (verified)
    card(strprintf("%d / %d", verified_equal, verified_total), "tables verified equal",
         verified_equal == verified_total ? "ok" : "bad");
  card(seconds_text(r.seconds), "total time");
  h += "</div>\n";
  // chart() returns an empty string when there is nothing to draw, and the heading is then left
  // out with it.
  if (const std::string svg = chart(r); !svg.empty()) h += "<h2>Time per table</h2>\n" + svg;
  const bool filtered =
      std::any_of(r.objects.begin(), r.objects.end(), [](const auto& o) { return !o.condition.empty(); });
  if (verify_task) return h + verify_rows(r, filtered) + "</body></html>\n";
  h += "<h2>Objects</h2>\n<table><tr><th>Object</th><th>Kind</th><th>Created</th><th>Rows</th><th>Failed</th>"
       "<th>Time</th><th>Rows/s</th><th>Failures and warnings</th>";
  if (verified) h += "<th>Verify</th>";
  if (filtered) h += "<th>Row filter</th>";
  h += "</tr>\n";
  for (const ObjectReport& o : r.objects) {
    const bool reached = o.progress != ObjectReport::Progress::NotStarted;
    // Failure outranks a stop and a stop outranks warnings, so a table that was stopped after some
    // rows had failed is marked failed.
    const char* cls = o.failed()                                       ? " class=\"failed\""
                      : o.progress != ObjectReport::Progress::Finished ? " class=\"stopped\""
                      : o.warnings.empty()                             ? ""
                                                                       : " class=\"warned\"";
    // The progress has to be tested first: created is true by default, so an object the task never
    // reached would otherwise read "yes".
    const std::string created = !reached    ? "<span class=\"stop\">not started</span>"
                                : o.created ? "yes"
                                            : "<span class=\"bad\">no</span>";
    h += std::string("<tr") + cls + "><td>" + html_escaped(o.name) + "</td><td>" + kind_text(o.kind) + "</td><td>" +
         created + "</td><td class=\"n\">" + count_text(o.rows) + "</td><td class=\"n\">" +
         (o.rows_failed ? "<span class=\"bad\">" + count_text(o.rows_failed) + "</span>" : std::string("0")) +
         "</td><td class=\"n\">" + seconds_text(o.seconds) + "</td><td class=\"n\">" + rate_text(o.rows, o.seconds) +
         "</td><td>";
    const std::string progress = o.progress_text();
    // This test has to cover every condition used for an item inside. One missing here would lose
    // its line in the list when nothing else applies.
    if (!o.failures.empty() || !o.warnings.empty() || o.keys_failed || !progress.empty() || o.write_sessions > 0) {
      h += "<ul>";
      if (!progress.empty()) h += "<li class=\"stop\">" + html_escaped(progress) + "</li>";
      for (const std::string& f : o.failures) h += "<li class=\"bad\">" + html_escaped(f) + "</li>";
      // Gives a bare count only when no reason was recorded, so that failed keys still leave a
      // visible line.
      if (o.keys_failed && o.failures.empty())
        h += "<li class=\"bad\">" + std::to_string(o.keys_failed) + " key(s) or index(es) not created</li>";
      for (const std::string& w : o.warnings) h += "<li class=\"warn\">" + html_escaped(w) + "</li>";
      if (o.write_sessions > 0) h += "<li>" + html_escaped(write_sessions_text(o)) + "</li>";
      h += "</ul>";
    }
    h += "</td>";
    // Objects without a verification still get an empty cell, which keeps the following columns in
    // place.
    if (verified) {
      if (o.verify)
        h += std::string("<td class=\"") +
             (o.verify->equal()   ? "ok"
              : o.verify->stopped ? "stop"
                                  : "bad") +
             "\">" + html_escaped(verify_text(*o.verify)) + "</td>";
      else
        h += "<td></td>";
    }
    if (filtered)
      h += "<td>" + (o.condition.empty() ? std::string() : "<code>" + html_escaped(o.condition) + "</code>") + "</td>";
    h += "</tr>\n";
  }
  h += "</table>\n</body></html>\n";
  return h;
}

// A new file of our own or none: a report cut short by a full disk is removed, not left behind.
static bool write_whole_report(const std::filesystem::path& path, const std::string& text, std::string* error) {
  std::string reason;
  // O_EXCL makes the open fail when the path already exists. An earlier report is therefore not
  // overwritten, and the unlink below only removes a file that this call created. The mode 0666 is
  // narrowed by the process's umask.
  const int fd = open_regular_for_writing(path, O_CREAT | O_EXCL, 0666, &reason);
  if (fd >= 0) {
    bool whole = write_all(fd, text, &reason);
    // close() runs whether or not the write succeeded, so the descriptor is not leaked. It can
    // itself report a delayed write error, which counts as a failure too; errno is used only if
    // the write had gone well, so that the first reason is kept.
    if (::close(fd) != 0 && whole) whole = false, reason = std::strerror(errno);
    if (whole) return true;
    ::unlink(path.c_str());
  }
  if (error) *error = "the report " + path.string() + " could not be written: " + reason;
  return false;
}

bool write_report(const std::filesystem::path& path, const TaskReport& report, std::string* error) {
  // The whole page is built in memory before the file is opened, so a failure while formatting
  // leaves no file.
  return write_whole_report(path, report_html(report), error);
}

// A verify's summary: the rows compared on each side, not rows copied.
static std::string verify_summary(const TaskReport& r, int w) {
  // The star takes the column width from w. The widths here and in the row format below have to
  // stay the same for the columns to line up.
  std::string out = strprintf("%-*s %12s %12s %9s  %s\n", w, "Table", "Source rows", "Target rows", "Time", "Verify");
  for (const ObjectReport& o : r.objects) {
    const bool read = o.verify && o.verify->error.empty();
    // The cases are tested in order, so "DIFFERENT" is what remains: a verification that is not
    // equal, was not stopped and had no error.
    const std::string verify = !o.verify                  ? (o.failed() ? "failed" : "")
                               : o.verify->equal()        ? "equal"
                               : o.verify->stopped        ? "verify stopped"
                               : !o.verify->error.empty() ? "not verified: " + o.verify->error
                                                          : "DIFFERENT";
    // The temporary strings from cut(), count_text() and seconds_text() live until the end of this
    // full expression, so their c_str() pointers hold for the whole call.
    out += strprintf(
        "%-*s %12s %12s %9s  %s\n", w, cut(o.name, 40).c_str(), read ? count_text(o.verify->source_rows).c_str() : "-",
        read ? count_text(o.verify->target_rows).c_str() : "-", seconds_text(o.seconds).c_str(), verify.c_str());
  }
  for (const std::string& n : r.notes) out += n + "\n";
  return out;
}

bool only_verify_differences(const TaskReport& r) {
  bool differs = false;
  for (const ObjectReport& o : r.objects) {
    // Repeats the conditions of ObjectReport::failed() without its verify part, because a
    // difference alone must not count as another fault. A new kind of fault added there belongs
    // here as well.
    const bool fault_beside_verify = (!o.created && o.progress != ObjectReport::Progress::NotStarted) ||
                                     o.rows_failed > 0 || o.keys_failed > 0 || !o.failures.empty();
    if (fault_beside_verify) return false;
    if (!o.verify) continue;
    // A comparison that broke off proves nothing about the rest of its table, so it rules out the
    // answer true even if another table is known to differ.
    if (!o.verify->error.empty() || o.verify->stopped) return false;
    differs = differs || !o.verify->equal();
  }
  // Also false when every table is equal or none was verified, so false by itself does not mean
  // that something failed.
  return differs;
}

std::string summary_table(const TaskReport& r) {
  // Starts at 5, the length of "Table" and "Total". The cap of 40 matches the cut() in the rows: a
  // longest name of 12 bytes gives 12, one of 60 gives 40.
  std::size_t width = 5;
  for (const ObjectReport& o : r.objects) width = std::max(width, std::min<std::size_t>(o.name.size(), 40));
  const int w = static_cast<int>(width);
  if (r.task == "VERIFY") return verify_summary(r, w);
  std::string out =
      strprintf("%-*s %12s %8s %8s %9s  %s\n", w, "Table", "Rows", "Failed", "Warnings", "Time", "Verify");
  for (const ObjectReport& o : r.objects) {
    std::string verify = !o.verify                  ? ""
                         : o.verify->equal()        ? "equal"
                         : o.verify->stopped        ? "verify stopped"
                         : !o.verify->error.empty() ? "not verified"
                                                    : "DIFFERENT";
    // How far a stop let the object get comes first: a stopped table's rows are not all of it.
    std::string outcome = o.progress_text();
    // Joins the parts that are not empty, for example "stopped after 500 of 2,000 rows, failed".
    auto then = [&outcome](const std::string& part) {
      if (!part.empty()) outcome += (outcome.empty() ? "" : ", ") + part;
    };
    // A difference makes failed() true by itself, so "failed" is left out beside "DIFFERENT".
    if (o.failed() && verify != "DIFFERENT") then("failed");
    then(verify);
    out += strprintf("%-*s %12s %8s %8zu %9s  %s\n", w, cut(o.name, 40).c_str(), count_text(o.rows).c_str(),
                     count_text(o.rows_failed).c_str(), o.warnings.size(), seconds_text(o.seconds).c_str(),
                     outcome.c_str());
  }
  // The time is the task's own duration, not the sum of the lines above. Warnings need %d here
  // because warnings() returns int, while the rows print a size_t with %zu.
  out += strprintf("%-*s %12s %8s %8d %9s\n", w, "Total", count_text(r.rows()).c_str(),
                   count_text(r.rows_failed()).c_str(), r.warnings(), seconds_text(r.seconds).c_str());
  for (const std::string& n : r.notes) out += n + "\n";
  return out;
}

namespace {

std::string json_number(double v) { return strprintf("%.3f", v); }

std::string json_server(const ServerFacts& s) {
  return "{\"product\": " + json_string(s.product) + ", \"version\": " + json_string(s.version) +
         ", \"host\": " + json_string(s.host) + ", \"database\": " + json_string(s.database) + "}";
}

// Unlike verify_text(), this writes every field whatever the result was. A reader should look at
// "error" and "stopped" before taking the counts as a verdict on the whole table.
std::string json_verify(const TableVerification& v) {
  std::string out =
      "{\"equal\": " + std::string(v.equal() ? "true" : "false") + ", \"stopped\": " + (v.stopped ? "true" : "false") +
      ", \"error\": " + (v.error.empty() ? std::string("null") : json_string(v.error)) +
      ", \"keyed\": " + (v.keyed ? "true" : "false") + ", \"key\": " + json_string(v.key) +
      ", \"note\": " + json_string(v.note) + ", \"source_rows\": " + std::to_string(v.source_rows) +
      ", \"target_rows\": " + std::to_string(v.target_rows) + ", \"missing\": " + std::to_string(v.missing) +
      ", \"extra\": " + std::to_string(v.extra) + ", \"different\": " + std::to_string(v.different) +
      ", \"digest_differs\": " + (v.digest_differs ? "true" : "false") +
      ", \"missing_keys\": " + json_strings(v.missing_keys) + ", \"extra_keys\": " + json_strings(v.extra_keys) +
      ", \"differences\": [";
  for (std::size_t i = 0; i < v.differences.size(); ++i)
    out += std::string(i ? ", " : "") + "{\"key\": " + json_string(v.differences[i].key) +
           ", \"columns\": " + json_strings(v.differences[i].columns) + "}";
  return out + "]}";
}

}  // namespace

std::string report_json(const TaskReport& r) {
  // The document is put together by hand: texts go through json_string() or json_strings(), and
  // counts through std::to_string(), because the commas of count_text() are not valid in a JSON
  // number.
  std::string j = "{\n  \"format\": \"tabulon-report\",\n  \"format_version\": 1,\n";
  j += "  \"tabulon_version\": " + json_string(r.version) + ",\n";
  j += "  \"task\": " + json_string(r.task) + ",\n  \"outcome\": " + json_string(r.outcome) + ",\n";
  j += "  \"started\": " +
       json_string(strprintf("%04d-%02d-%02dT%02d:%02d:%02d", r.started.year, r.started.month, r.started.day,
                             r.started.hour, r.started.minute, r.started.second)) +
       ",\n";
  j += "  \"seconds\": " + json_number(r.seconds) + ",\n";
  // Works on copies, so a missing database name can be filled in from the task's own fields
  // without changing the report.
  ServerFacts source = r.source, target = r.target;
  if (source.database.empty()) source.database = r.source_database;
  if (target.database.empty()) target.database = r.target_database;
  j += "  \"source\": " + json_server(source) + ",\n  \"target\": " + json_server(target) + ",\n";
  j += "  \"options\": {";
  for (std::size_t i = 0; i < r.options.size(); ++i)
    j += (i ? ", " : "") + json_string(r.options[i].first) + ": " + json_string(r.options[i].second);
  j += "},\n  \"notes\": " + json_strings(r.notes) + ",\n";
  j += "  \"totals\": {\"objects\": " + std::to_string(r.objects.size()) + ", \"rows\": " + std::to_string(r.rows()) +
       ", \"rows_failed\": " + std::to_string(r.rows_failed()) +
       ", \"failed_objects\": " + std::to_string(r.failed_objects()) +
       ", \"warnings\": " + std::to_string(r.warnings()) + "},\n";
  j += "  \"objects\": [";
  for (std::size_t i = 0; i < r.objects.size(); ++i) {
    const ObjectReport& o = r.objects[i];
    // As in the page, "created" needs the progress test because the field is true by default. Null
    // marks what is unknown or does not apply: a source count of -1 becomes null, while 0 stays 0.
    j += std::string(i ? "," : "") + "\n    {\"name\": " + json_string(o.name) + ", \"kind\": \"" + kind_text(o.kind) +
         "\", \"progress\": \"" + progress_name(o.progress) +
         "\", \"progress_text\": " + json_string(o.progress_text()) +
         ", \"created\": " + (o.created && o.progress != ObjectReport::Progress::NotStarted ? "true" : "false") +
         ", \"failed\": " + (o.failed() ? "true" : "false") + ", \"rows\": " + std::to_string(o.rows) +
         ", \"source_rows\": " + (o.source_rows >= 0 ? std::to_string(o.source_rows) : std::string("null")) +
         ", \"rows_failed\": " + std::to_string(o.rows_failed) + ", \"keys_failed\": " + std::to_string(o.keys_failed) +
         ", \"condition\": " + (o.condition.empty() ? std::string("null") : json_string(o.condition)) +
         ", \"failures\": " + json_strings(o.failures) + ", \"warnings\": " + json_strings(o.warnings) +
         ", \"seconds\": " + json_number(o.seconds) +
         ", \"write_sessions\": " + (o.write_sessions > 0 ? std::to_string(o.write_sessions) : std::string("null")) +
         ", \"write_sessions_why\": " +
         (o.write_sessions > 0 ? json_string(o.write_sessions_why) : std::string("null")) +
         ", \"verify\": " + (o.verify ? json_verify(*o.verify) : std::string("null")) + "}";
  }
  // With no objects the bracket closes at once and gives "[]"; otherwise it goes on a line of its
  // own after the last object.
  j += r.objects.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return j;
}

std::filesystem::path json_report_path(const std::filesystem::path& html_path) {
  std::filesystem::path p = html_path;
  // Replaces what follows the last dot of the file name. report_path() turns dots in the database
  // name into underscores, so in its names that is always the ".html".
  return p.replace_extension(".json");
}

bool write_json_report(const std::filesystem::path& path, const TaskReport& report, std::string* error) {
  return write_whole_report(path, report_json(report), error);
}

}  // namespace tabulon
