/*
 * Runs an assessment from the list of databases to the written report. Each database appends its
 * objects and failures to one shared Assessment, then the copy rate is set, and the report is
 * written last because it needs both. A database that can't be read is noted and the next one is
 * tried; a stop ends the loop, but what was gathered is still reported.
 */
#include "assess/assess_run.h"

#include <chrono>

#include "assess/assessment_report.h"
#include "assess/copy_rate.h"
#include "data/connection.h"
#include "task/messages.h"

namespace tabulon {

AssessOutcome run_assessment(Messenger& m, Connection* source, const AssessRequest& request) {
  AssessOutcome out;
  Assessment& a = out.assessment;
  // The duration comes from the steady clock, so a change of the system time during the run
  // doesn't distort it.
  const auto started = std::chrono::steady_clock::now();
  const LocalTime now = local_now();
  a.started_at =
      strprintf("%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour, now.minute, now.second);
  if (source && source->is_open())
    a.source_server = source->dbms_name().value_or("") + " " + source->dbms_version().value_or("");
  std::vector<std::string> databases = request.databases;
  if (databases.empty()) {
    std::string error;
    databases = user_databases(source, &error);
    if (!error.empty()) {
      m.report("E::The source's databases could not be listed: %s", error.c_str());
      a.failures.push_back("the source's databases could not be listed: " + error);
    }
  }
  AssessOptions options = request.options;
  if (request.target) options.target_collation = target_collation(request.target);
  // A failed listing leaves no databases to loop over, yet the report is still written with that
  // failure in it.
  bool all_read = a.failures.empty();
  for (std::size_t i = 0; i < databases.size(); ++i) {
    const std::string& db = databases[i];
    if (request.options.on_progress) {
      const double n = static_cast<double>(databases.size());
      // Maps one database's share onto the whole run: halfway through the second of four gives (1
      // + 0.5) / 4 = 0.375. It calls the request's callback, as options.on_progress is this lambda
      // itself.
      options.on_progress = [&request, i, n](double done) { request.options.on_progress((i + done) / n); };
    }
    if (options.state && stop_requested(*options.state)) {
      a.stopped = true;
      break;
    }
    m.report("Assess database [%s]..... ", db.c_str());
    const std::size_t before = a.objects.size();
    if (!assess_database(m, source, db, options, a)) {
      // Reading back() relies on assess_database adding a failure whenever it returns false.
      m.report("E::%s", a.failures.back().c_str());
      all_read = false;
      continue;
    }
    int counts[3] = {0, 0, 0};
    // Counts from `before` on, so only this database's objects. The status serves as the index and
    // must stay within 0 to 2, in the order the message prints.
    for (std::size_t i = before; i < a.objects.size(); ++i) ++counts[static_cast<int>(a.objects[i].status)];
    m.report("Database [%s]: %d object(s) convert, %d with changes, %d need work", db.c_str(), counts[0], counts[1],
             counts[2]);
  }
  if (request.target) {
    m.report("Measuring the copy rate on the target..... ");
    a.rate = measure_copy_rate(request.target);
    m.report(a.rate.measured ? "Copy rate: %s" : "T::Copy rate: %s", a.rate.how.c_str());
  } else {
    a.rate = request.stated_rate > 0 ? stated_copy_rate(request.stated_rate) : stated_copy_rate();
  }
  // Taken before the report is written, so that the report can show it.
  a.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (a.stopped) m.report("T::Assessment stopped: the report holds what was read before the stop");
  out.ok = all_read && !a.stopped;
  if (!request.report.empty()) {
    std::string error;
    if (!write_assessment(a, request.report, &error)) {
      m.report("E::The assessment report could not be written: %s", error.c_str());
      out.ok = false;
      out.error = error;
      // Returning here keeps the write error as the reason, ahead of the general one below.
      return out;
    }
    out.html = request.report;
    out.json = assessment_json_path(request.report);
    m.report("S::Assessment report written to %s", out.html.c_str());
  }
  if (!all_read && out.error.empty()) out.error = "not every database could be read";
  return out;
}

}  // namespace tabulon
