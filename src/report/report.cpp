#include "report/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "task/regular_file.h"

namespace tabulon {

namespace {

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// At most bytes of the text, never ending inside a UTF-8 character.
std::string cut(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

std::string seconds_text(double s) { return strprintf(s < 10 ? "%.2f s" : "%.1f s", s); }

std::string rate_text(std::int64_t rows, double s) {
  if (rows <= 0 || s <= 0) return "";
  return strprintf("%.0f", static_cast<double>(rows) / s);
}

std::string count_text(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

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
  if (!v.error.empty()) return "not verified: " + v.error;
  if (v.stopped) return "stopped";
  std::string how = v.keyed ? "row by row by " + v.key : "by digest (" + v.note + ")";
  if (v.equal()) return "equal, " + count_text(v.source_rows) + " rows, " + how;
  std::string out = count_text(v.source_rows) + " rows on the source, " + count_text(v.target_rows) +
                    " on the target, compared " + how;
  if (v.digest_differs) out += "; the rows differ";
  auto list = [](const std::vector<std::string>& keys) {
    std::string s;
    for (const std::string& k : keys) s += (s.empty() ? "" : ", ") + k;
    return s;
  };
  if (v.missing) out += "; " + count_text(v.missing) + " missing: " + list(v.missing_keys);
  if (v.extra) out += "; " + count_text(v.extra) + " extra: " + list(v.extra_keys);
  if (v.different) {
    out += "; " + count_text(v.different) + " different: ";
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
  std::vector<const ObjectReport*> bars;
  for (const ObjectReport& o : r.objects)
    if (o.kind != ObjectReport::Kind::View) bars.push_back(&o);
  if (bars.empty()) return "";
  double longest = 0;
  for (const ObjectReport* o : bars) longest = std::max(longest, o->seconds);
  constexpr int kRow = 22, kLabel = 200, kWidth = 560;
  const int height = static_cast<int>(bars.size()) * kRow + 8;
  std::string svg = strprintf(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" role=\"img\" "
      "aria-label=\"Time per table\">\n",
      kLabel + kWidth + 90, height);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const ObjectReport& o = *bars[i];
    const int y = static_cast<int>(i) * kRow + 4;
    const int w = longest > 0 ? std::max(1, static_cast<int>(kWidth * o.seconds / longest)) : 1;
    const char* colour = o.failed() ? "#d9534f" : o.warnings.empty() ? "#4a90d9" : "#f0ad4e";
    std::string label = o.name.size() > 28 ? cut(o.name, 27) + "\u2026" : o.name;
    svg += strprintf("<text x=\"%d\" y=\"%d\" text-anchor=\"end\" class=\"l\">%s</text>", kLabel - 6, y + 15,
                     escaped(label).c_str());
    svg += strprintf("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"16\" rx=\"2\" fill=\"%s\"><title>%s</title></rect>",
                     kLabel, y + 2, w, colour, escaped(o.name + ": " + seconds_text(o.seconds)).c_str());
    svg += strprintf("<text x=\"%d\" y=\"%d\" class=\"v\">%s</text>\n", kLabel + w + 6, y + 15,
                     escaped(seconds_text(o.seconds)).c_str());
  }
  return svg + "</svg>\n";
}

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
    "svg .l,svg .v{font:12px system-ui,sans-serif;fill:#333}";

}  // namespace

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
  return static_cast<int>(std::count_if(objects.begin(), objects.end(), [](const auto& o) { return o.failed(); }));
}
int TaskReport::warnings() const {
  int n = 0;
  for (const ObjectReport& o : objects) n += static_cast<int>(o.warnings.size());
  return n;
}

void RunRecorder::clear() {
  std::lock_guard g(mutex_);
  objects_.clear();
}

std::size_t RunRecorder::add(ObjectReport object) {
  std::lock_guard g(mutex_);
  objects_.push_back(std::move(object));
  return objects_.size() - 1;
}

void RunRecorder::attach(const TableVerification& v) {
  std::lock_guard g(mutex_);
  for (auto it = objects_.rbegin(); it != objects_.rend(); ++it)
    if (it->kind == ObjectReport::Kind::Table && it->name == v.table) {
      it->verify = v;
      return;
    }
  ObjectReport o;
  o.name = v.table;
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
    const auto u = static_cast<unsigned char>(c);
    safe += (std::isalnum(u) || c == '_' || c == '-' || u >= 0x80) ? c : '_';
  }
  if (safe.empty()) safe = "database";
  if (n > 1) safe += "-" + std::to_string(n);
  return directory / strprintf("report-%04d%02d%02d-%02d%02d%02d-%s.html", t.year, t.month, t.day, t.hour, t.minute,
                               t.second, safe.c_str());
}

std::filesystem::path unused_report_path(const std::filesystem::path& directory, const LocalTime& t,
                                         std::string_view database) {
  std::filesystem::path path = report_path(directory, t, database);
  std::error_code ec;
  for (int n = 2; n < 10000 && std::filesystem::exists(path, ec); ++n) path = report_path(directory, t, database, n);
  return path;
}

std::string report_html(const TaskReport& r) {
  const bool verified = std::any_of(r.objects.begin(), r.objects.end(), [](const auto& o) { return o.verify; });
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" +
                  escaped("Tabulon " + r.task + " report: " + r.source_database) + "</title>\n<style>" + kStyle +
                  "</style></head><body>\n";
  h +=
      "<h1>" + escaped(r.task) + " <span class=\"" + escaped(r.outcome) + "\">" + escaped(r.outcome) + "</span></h1>\n";
  std::string sub = "Started " + stamp(r.started) + ", took " + seconds_text(r.seconds);
  if (!r.source_database.empty()) sub += " &middot; source database <b>" + escaped(r.source_database) + "</b>";
  if (!r.target_database.empty()) sub += " &middot; target database <b>" + escaped(r.target_database) + "</b>";
  h += "<div class=\"sub\">" + sub + "</div>\n<div class=\"cards\">";
  int tables = 0, views = 0, verified_equal = 0, verified_total = 0;
  for (const ObjectReport& o : r.objects) {
    tables += o.kind == ObjectReport::Kind::Table;
    views += o.kind == ObjectReport::Kind::View;
    if (o.verify) ++verified_total, verified_equal += o.verify->equal();
  }
  auto card = [&](const std::string& value, const char* label, const char* cls = "") {
    h += std::string("<div class=\"card\"><b class=\"") + cls + "\">" + value + "</b><span>" + label + "</span></div>";
  };
  card(std::to_string(tables), "tables");
  if (views) card(std::to_string(views), "views");
  card(count_text(r.rows()), "rows copied");
  card(count_text(r.rows_failed()), "rows failed", r.rows_failed() ? "bad" : "");
  card(std::to_string(r.failed_objects()), "objects with failures", r.failed_objects() ? "bad" : "");
  card(std::to_string(r.warnings()), "warnings", r.warnings() ? "warn" : "");
  if (verified)
    card(strprintf("%d / %d", verified_equal, verified_total), "tables verified equal",
         verified_equal == verified_total ? "ok" : "bad");
  card(seconds_text(r.seconds), "total time");
  h += "</div>\n";
  if (const std::string svg = chart(r); !svg.empty()) h += "<h2>Time per table</h2>\n" + svg;
  h += "<h2>Objects</h2>\n<table><tr><th>Object</th><th>Kind</th><th>Created</th><th>Rows</th><th>Failed</th>"
       "<th>Time</th><th>Rows/s</th><th>Failures and warnings</th>";
  if (verified) h += "<th>Verify</th>";
  h += "</tr>\n";
  for (const ObjectReport& o : r.objects) {
    const char* cls = o.failed() ? " class=\"failed\"" : o.warnings.empty() ? "" : " class=\"warned\"";
    h += std::string("<tr") + cls + "><td>" + escaped(o.name) + "</td><td>" + kind_text(o.kind) + "</td><td>" +
         (o.created ? "yes" : "<span class=\"bad\">no</span>") + "</td><td class=\"n\">" + count_text(o.rows) +
         "</td><td class=\"n\">" +
         (o.rows_failed ? "<span class=\"bad\">" + count_text(o.rows_failed) + "</span>" : std::string("0")) +
         "</td><td class=\"n\">" + seconds_text(o.seconds) + "</td><td class=\"n\">" + rate_text(o.rows, o.seconds) +
         "</td><td>";
    if (!o.failures.empty() || !o.warnings.empty() || o.keys_failed) {
      h += "<ul>";
      for (const std::string& f : o.failures) h += "<li class=\"bad\">" + escaped(f) + "</li>";
      if (o.keys_failed && o.failures.empty())
        h += "<li class=\"bad\">" + std::to_string(o.keys_failed) + " key(s) or index(es) not created</li>";
      for (const std::string& w : o.warnings) h += "<li class=\"warn\">" + escaped(w) + "</li>";
      h += "</ul>";
    }
    h += "</td>";
    if (verified) {
      if (o.verify)
        h += std::string("<td class=\"") + (o.verify->equal() ? "ok" : "bad") + "\">" +
             escaped(verify_text(*o.verify)) + "</td>";
      else
        h += "<td></td>";
    }
    h += "</tr>\n";
  }
  h += "</table>\n</body></html>\n";
  return h;
}

bool write_report(const std::filesystem::path& path, const TaskReport& report, std::string* error) {
  const std::string html = report_html(report);
  std::string reason;
  // A new file of our own or none: a page cut short by a full disk is removed, not left behind.
  const int fd = open_regular_for_writing(path, O_CREAT | O_EXCL, 0666, &reason);
  if (fd >= 0) {
    bool whole = write_all(fd, html, &reason);
    if (::close(fd) != 0 && whole) whole = false, reason = std::strerror(errno);
    if (whole) return true;
    ::unlink(path.c_str());
  }
  if (error) *error = "the report " + path.string() + " could not be written: " + reason;
  return false;
}

std::string summary_table(const TaskReport& r) {
  std::size_t width = 5;
  for (const ObjectReport& o : r.objects) width = std::max(width, std::min<std::size_t>(o.name.size(), 40));
  const int w = static_cast<int>(width);
  std::string out =
      strprintf("%-*s %12s %8s %8s %9s  %s\n", w, "Table", "Rows", "Failed", "Warnings", "Time", "Verify");
  for (const ObjectReport& o : r.objects) {
    const std::string verify = !o.verify ? "" : o.verify->equal() ? "equal" : "DIFFERENT";
    out += strprintf("%-*s %12s %8s %8zu %9s  %s\n", w, cut(o.name, 40).c_str(), count_text(o.rows).c_str(),
                     count_text(o.rows_failed).c_str(), o.warnings.size(), seconds_text(o.seconds).c_str(),
                     o.failed() && verify.empty() ? "failed" : verify.c_str());
  }
  out += strprintf("%-*s %12s %8s %8d %9s\n", w, "Total", count_text(r.rows()).c_str(),
                   count_text(r.rows_failed()).c_str(), r.warnings(), seconds_text(r.seconds).c_str());
  return out;
}

}  // namespace tabulon
