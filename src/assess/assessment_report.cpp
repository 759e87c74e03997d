/*
 * Renders one Assessment as an HTML page for people and as a JSON document for programs, and
 * writes the two side by side. Both renderers build the whole text in memory from the same const
 * Assessment, so they change nothing in it and need no order between them. Names, reasons and SQL
 * text from the assessment go through html_escaped or json_string on the way out, while the fixed
 * words for kinds and statuses go in as they are. A caller picks a free name with assessment_path
 * and hands it to write_assessment, which derives the JSON name from it.
 */
#include "assess/assessment_report.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "report/report_text.h"
#include "task/regular_file.h"

namespace tabulon {

namespace {

// Turns the display name into a key without spaces, so "primary key" becomes "primary_key";
// readers of the JSON depend on this spelling.
std::string json_key(AssessKind kind) {
  std::string k = kind_name(kind);
  std::replace(k.begin(), k.end(), ' ', '_');
  return k;
}

// Qualifies the name with its table, as in "orders.id", when there is a table to name. A trigger
// goes by its own name even though its table is set.
std::string object_name(const AssessedObject& o) {
  return o.table.empty() || o.kind == AssessKind::Trigger ? o.name : o.table + "." + o.name;
}

// The CSS class is the JSON key of the status, so renaming a key in status_key also takes a change
// to the selectors in kStyle.
std::string status_class(AssessStatus s) { return status_key(s); }

// The classes converts, changes and needs_work must match what status_key returns, or the counts
// and badges lose their colours.
constexpr const char* kStyle = R"(
body{font:14px/1.45 system-ui,-apple-system,"Segoe UI",sans-serif;margin:24px;color:#1d2330;background:#f6f7f9}
h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 8px}
.sub{color:#5b6475;margin-bottom:16px}
table{border-collapse:collapse;background:#fff;box-shadow:0 1px 2px #0001;margin-bottom:8px}
th,td{padding:5px 10px;border-bottom:1px solid #e4e7ec;text-align:left;vertical-align:top}
th{background:#eef1f5;font-weight:600}td.n{text-align:right;font-variant-numeric:tabular-nums}
.cards{display:flex;gap:12px;flex-wrap:wrap;margin:12px 0}
.card{background:#fff;box-shadow:0 1px 2px #0001;padding:10px 16px;min-width:130px}
.card b{display:block;font-size:22px}.card span{color:#5b6475}
.converts{color:#1a7f37}.changes{color:#9a6700}.needs_work{color:#cf222e}
.badge{display:inline-block;padding:0 8px;border-radius:9px;font-size:12px;white-space:nowrap}
.badge.converts{background:#dafbe1}.badge.changes{background:#fff8c5}.badge.needs_work{background:#ffebe9}
ul{margin:0;padding-left:18px}
.work{background:#fff;box-shadow:0 1px 2px #0001;padding:10px 14px;margin-bottom:14px}
.work h3{font-size:15px;margin:0 0 6px}
.pair{display:grid;grid-template-columns:1fr 1fr;gap:10px;margin-top:8px}
.pair div{min-width:0}.pair b{font-size:12px;color:#5b6475}
pre{background:#f3f4f6;padding:8px;margin:2px 0 0;overflow:auto;white-space:pre-wrap;overflow-wrap:anywhere;max-height:360px;font-size:12px;line-height:1.4}
pre .ln{color:#8c95a6;user-select:none}pre .hit{background:#ffd8d3;display:inline-block;width:100%}
.note{color:#5b6475;font-size:13px}
)";

// The source text with line numbers, the line the reason points at marked.
std::string numbered(std::string_view text, int mark) {
  // Rows count from 1, so a mark of 0 (line unknown) highlights nothing. Empty text still gives
  // one empty row, and text ending in a newline gives an empty last row: "a\n" yields rows 1 and
  // 2.
  std::string out;
  int line = 1;
  std::size_t at = 0;
  while (at <= text.size()) {
    // With no further newline, find returns npos, and min brings it down to the end of the text so
    // that the last row is taken whole.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    // The text is escaped here, row by row, so the spans around it stay markup; the caller must
    // not escape the result again.
    const std::string row = strprintf("<span class=\"ln\">%4d </span>", line) + html_escaped(text.substr(at, end - at));
    out += line == mark ? "<span class=\"hit\">" + row + "</span>\n" : row + "\n";
    if (end == text.size()) break;
    at = end + 1;
    ++line;
  }
  return out;
}

// An empty list gives no markup at all, so callers can append the result without checking first.
std::string list(const std::vector<std::string>& items, const char* cls = "") {
  if (items.empty()) return {};
  std::string out = std::string("<ul class=\"") + cls + "\">";
  for (const std::string& i : items) out += "<li>" + html_escaped(i) + "</li>";
  return out + "</ul>";
}

// A rate of zero or less means there is none, and it shows as "unknown" rather than as "0 B/s".
std::string rate_text(const CopyRate& rate) {
  return rate.bytes_per_second > 0 ? byte_text(static_cast<std::int64_t>(rate.bytes_per_second)) + "/s" : "unknown";
}

}  // namespace

// Divides by 1024 until the value drops below it or the units run out: 1536 gives "1.5 KiB", and
// anything past 1024 TiB stays in TiB. Below 1 KiB the exact count is printed without a decimal. A
// negative size is the mark for unknown.
std::string byte_text(std::int64_t bytes) {
  if (bytes < 0) return "unknown";
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(bytes);
  int u = 0;
  while (v >= 1024 && u < 4) v /= 1024, ++u;
  return u == 0 ? strprintf("%lld B", static_cast<long long>(bytes)) : strprintf("%.1f %s", v, units[u]);
}

std::string duration_text(double seconds) {
  if (seconds < 0) return "unknown";
  // Rounds before choosing the unit, so 59.6 becomes 60 and prints "1 min 0 s", never "60 s".
  // Below one second the unrounded value is printed with one decimal. From an hour on the seconds
  // are dropped: 3725 gives "1 h 2 min".
  const long long s = static_cast<long long>(seconds + 0.5);
  if (s < 60) return seconds < 1 ? strprintf("%.1f s", seconds) : strprintf("%lld s", s);
  if (s < 3600) return strprintf("%lld min %lld s", s / 60, s % 60);
  return strprintf("%lld h %lld min", s / 3600, (s % 3600) / 60);
}

// Builds the page from top to bottom: warnings first, then totals, the summary by kind, the
// largest tables, the objects that need work, and last the full list. The warnings lead because a
// stopped run or an unread database makes the counts below them partial.
std::string assessment_html(const Assessment& a) {
  std::string dbs;
  for (std::size_t i = 0; i < a.databases.size(); ++i) dbs += (i ? ", " : "") + a.databases[i];
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" +
                  html_escaped("Tabulon assessment: " + dbs) + "</title>\n<style>" + kStyle + "</style></head><body>\n";
  h += "<h1>Assessment of " + html_escaped(dbs.empty() ? "no database" : dbs) + "</h1>\n";
  h += "<div class=\"sub\">Source " + html_escaped(a.source_server) + " &middot; started " +
       html_escaped(a.started_at) + ", took " + html_escaped(duration_text(a.seconds)) +
       " &middot; nothing was written to any database</div>\n";
  if (a.stopped) h += "<p class=\"needs_work\"><b>Stopped before the end: the counts below cover a part.</b></p>\n";
  if (!a.failures.empty()) h += "<h2 class=\"needs_work\">Not read</h2>" + list(a.failures) + "\n";

  // Indexed by the numeric value of AssessStatus, so the size must grow with the enum.
  int totals[3] = {0, 0, 0};
  for (const AssessedObject& o : a.objects) ++totals[static_cast<int>(o.status)];
  h += "<div class=\"cards\">";
  h += strprintf("<div class=\"card\"><b>%zu</b><span>objects</span></div>", a.objects.size());
  for (AssessStatus s : kAssessStatuses)
    h += "<div class=\"card\"><b class=\"" + status_class(s) + "\">" + std::to_string(totals[static_cast<int>(s)]) +
         "</b><span>" + status_name(s) + "</span></div>";
  h += "<div class=\"card\"><b>" + html_escaped(byte_text(a.total_bytes())) + "</b><span>" +
       std::to_string(a.total_rows()) + " rows</span></div>";
  h += "<div class=\"card\"><b>" + html_escaped(duration_text(a.estimated_seconds())) +
       "</b><span>estimated copy time</span></div></div>\n";
  h += "<p class=\"note\">Copy rate " + html_escaped(rate_text(a.rate)) + ": " + html_escaped(a.rate.how) + "</p>\n";

  h += "<h2>Summary</h2>\n<table><tr><th>kind</th>";
  for (AssessStatus s : kAssessStatuses) h += std::string("<th>") + status_name(s) + "</th>";
  h += "<th>total</th></tr>\n";
  for (AssessKind k : kAssessKinds) {
    int row = 0;
    std::string cells;
    for (AssessStatus s : kAssessStatuses) {
      const int n = a.count(k, s);
      row += n;
      // A zero gets no status class, which leaves it uncoloured so that the counts that matter
      // stand out.
      cells += "<td class=\"n " + std::string(n ? status_class(s) : "") + "\">" + std::to_string(n) + "</td>";
    }
    // Kinds without a single object are left out here; the JSON summary lists them with zeros
    // instead.
    if (row)
      h += std::string("<tr><td>") + kind_name(k) + "</td>" + cells + "<td class=\"n\">" + std::to_string(row) +
           "</td></tr>\n";
  }
  h += "</table>\n";

  // Pointers into a.sizes spare copying the entries while sorting; they stay valid because the
  // assessment is not modified here.
  std::vector<const TableSize*> largest;
  for (const TableSize& s : a.sizes) largest.push_back(&s);
  // Largest first by bytes, with rows deciding between equal sizes. Unknown sizes are -1 and so
  // sink to the end, and full ties keep the order in which the tables were added.
  std::stable_sort(largest.begin(), largest.end(), [](const TableSize* x, const TableSize* y) {
    return x->bytes != y->bytes ? x->bytes > y->bytes : x->rows > y->rows;
  });
  if (largest.size() > 20) largest.resize(20);
  if (!largest.empty()) {
    h += "<h2>Largest tables</h2>\n<table><tr><th>table</th><th>rows</th><th>size</th><th>copy time</th></tr>\n";
    for (const TableSize* s : largest) {
      // The -1 makes duration_text say "unknown" when the rate or the size is missing, and the
      // test on the rate also keeps the division away from zero. As an example, 1 GiB at 10 MiB/s
      // is 102.4 seconds, shown as "1 min 42 s".
      const double t = a.rate.bytes_per_second > 0 && s->bytes >= 0 ? s->bytes / a.rate.bytes_per_second : -1;
      h += "<tr><td>" + html_escaped(s->database + "." + s->table) + "</td><td class=\"n\">" +
           (s->rows < 0 ? std::string("unknown") : std::to_string(s->rows) + (s->exact_rows ? "" : " (estimate)")) +
           "</td><td class=\"n\">" + html_escaped(byte_text(s->bytes)) + "</td><td class=\"n\">" +
           html_escaped(duration_text(t)) + "</td></tr>\n";
    }
    h += "</table>\n";
  }

  bool any_work = false;
  for (const AssessedObject& o : a.objects) {
    if (o.status != AssessStatus::NeedsWork) continue;
    // The heading waits for the first object that needs work, so a run without one gets no empty
    // section.
    if (!any_work) h += "<h2 class=\"needs_work\">Needs work</h2>\n";
    any_work = true;
    h += "<div class=\"work\"><h3>" + std::string(kind_name(o.kind)) + " " +
         html_escaped(o.database + "." + object_name(o)) +
         (o.line > 0 ? " <span class=\"note\">line " + std::to_string(o.line) + "</span>" : std::string()) + "</h3>" +
         list(o.problems) + list(o.changes, "note");
    // Either text alone is enough to show the pair; the other side then stays blank apart from the
    // row number on the source side.
    if (!o.source_text.empty() || !o.tsql.empty())
      h += "<div class=\"pair\"><div><b>MySQL</b><pre>" + numbered(o.source_text, o.line) +
           "</pre></div><div><b>T-SQL as translated</b><pre>" + html_escaped(o.tsql) + "</pre></div></div>";
    h += "</div>\n";
  }

  h += "<h2>Every "
       "object</h2>\n<table><tr><th>database</th><th>kind</th><th>name</th><th>status</th><th>notes</th></tr>\n";
  for (const AssessedObject& o : a.objects) {
    // Works on a copy so that problems come before changes in the one notes column.
    std::vector<std::string> notes = o.problems;
    notes.insert(notes.end(), o.changes.begin(), o.changes.end());
    h += "<tr><td>" + html_escaped(o.database) + "</td><td>" + kind_name(o.kind) + "</td><td>" +
         html_escaped(object_name(o)) + "</td><td><span class=\"badge " + status_class(o.status) + "\">" +
         status_name(o.status) + "</span></td><td>" + list(notes) + "</td></tr>\n";
  }
  h += "</table>\n</body></html>\n";
  return h;
}

// Writes the JSON by hand. Each loop puts the comma before every entry but the first, because JSON
// allows no trailing comma. Unlike the page, it carries every table size, not just the largest.
std::string assessment_json(const Assessment& a) {
  std::string j = "{\n  \"format\": \"tabulon-assessment\",\n  \"format_version\": 1,\n";
  j += "  \"source_server\": " + json_string(a.source_server) + ",\n";
  j += "  \"started_at\": " + json_string(a.started_at) + ",\n";
  j += "  \"seconds\": " + strprintf("%.3f", a.seconds) + ",\n";
  j += "  \"databases\": " + json_strings(a.databases) + ",\n";
  j += std::string("  \"stopped\": ") + (a.stopped ? "true" : "false") + ",\n";
  j += "  \"failures\": " + json_strings(a.failures) + ",\n";
  j += "  \"summary\": {";
  bool first = true;
  for (AssessKind k : kAssessKinds) {
    j += std::string(first ? "\n" : ",\n") + "    " + json_string(json_key(k)) + ": {";
    first = false;
    for (AssessStatus s : kAssessStatuses)
      j += std::string(s == AssessStatus::Converts ? "" : ", ") + "\"" + status_key(s) +
           "\": " + std::to_string(a.count(k, s));
    j += "}";
  }
  j += "\n  },\n";
  j += "  \"sizes\": {\"rows\": " + std::to_string(a.total_rows()) + ", \"bytes\": " + std::to_string(a.total_bytes()) +
       ", \"tables\": [";
  // Unknown rows and bytes are written as the plain -1 they are stored as, so a reader has to test
  // for it before adding up.
  for (std::size_t i = 0; i < a.sizes.size(); ++i) {
    const TableSize& s = a.sizes[i];
    j += std::string(i ? ",\n" : "\n") + "    {\"database\": " + json_string(s.database) +
         ", \"table\": " + json_string(s.table) + ", \"rows\": " + std::to_string(s.rows) +
         ", \"bytes\": " + std::to_string(s.bytes) + ", \"exact_rows\": " + (s.exact_rows ? "true" : "false") + "}";
  }
  // An empty list closes on the same line as "[]"; otherwise the bracket goes on a line of its
  // own.
  j += a.sizes.empty() ? "]},\n" : "\n  ]},\n";
  const double est = a.estimated_seconds();
  // An unknown copy time becomes null here, not the -1 that estimated_seconds uses for it.
  j += "  \"copy_estimate\": {\"bytes_per_second\": " + strprintf("%.0f", a.rate.bytes_per_second) +
       ", \"measured\": " + (a.rate.measured ? "true" : "false") + ", \"how\": " + json_string(a.rate.how) +
       ", \"seconds\": " + (est < 0 ? std::string("null") : strprintf("%.1f", est)) + "},\n";
  j += "  \"objects\": [";
  for (std::size_t i = 0; i < a.objects.size(); ++i) {
    const AssessedObject& o = a.objects[i];
    j += std::string(i ? ",\n" : "\n") + "    {\"database\": " + json_string(o.database) +
         ", \"kind\": " + json_string(json_key(o.kind)) + ", \"name\": " + json_string(o.name) +
         ", \"table\": " + (o.table.empty() ? std::string("null") : json_string(o.table)) + ", \"status\": \"" +
         status_key(o.status) + "\", \"changes\": " + json_strings(o.changes) +
         ", \"problems\": " + json_strings(o.problems);
    // The keys line, source_text and tsql exist just for objects that need work, so a reader must
    // not expect them elsewhere. An unknown line is null rather than 0.
    if (o.status == AssessStatus::NeedsWork)
      j += ", \"line\": " + (o.line > 0 ? std::to_string(o.line) : std::string("null")) +
           ", \"source_text\": " + json_string(o.source_text) + ", \"tsql\": " + json_string(o.tsql);
    j += "}";
  }
  j += a.objects.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return j;
}

// Swaps the last extension, so "out/a.html" gives "out/a.json". The path passed in must not end in
// .json itself, or both reports would share one file.
std::filesystem::path assessment_json_path(const std::filesystem::path& html_path) {
  std::filesystem::path p = html_path;
  return p.replace_extension(".json");
}

std::filesystem::path assessment_path(const std::filesystem::path& directory, const LocalTime& t) {
  const std::string stem =
      strprintf("assessment-%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  std::filesystem::path path = directory / (stem + ".html");
  std::error_code ec;
  // A name is taken if either the page or its JSON exists, so a new pair does not overwrite half
  // of an older one. The first repeat gets "-2", the next "-3". The error_code overload of exists
  // does not throw; a check that fails counts as no file and ends the search.
  for (int n = 2;
       n < 10000 && (std::filesystem::exists(path, ec) || std::filesystem::exists(assessment_json_path(path), ec)); ++n)
    path = directory / (stem + "-" + std::to_string(n) + ".html");
  return path;
}

namespace {

// Puts the path in front of the reason, so the caller can tell which of the two files failed. A
// null error is allowed and drops the message.
bool write_whole(const std::filesystem::path& path, const std::string& text, std::string* error) {
  std::string reason;
  if (replace_whole(path, text, 0644, &reason)) return true;
  if (error) *error = path.string() + ": " + reason;
  return false;
}

}  // namespace

// The page goes first, and the JSON is not tried if that fails. If the JSON fails, the result is
// false although the page has already been written; nothing here takes it back.
bool write_assessment(const Assessment& a, const std::filesystem::path& html_path, std::string* error) {
  return write_whole(html_path, assessment_html(a), error) &&
         write_whole(assessment_json_path(html_path), assessment_json(a), error);
}

}  // namespace tabulon
