// The assessment task over the task's own sessions: the source is only read; the target, when
// the window has one, takes the short timed sample of the copy rate and nothing else.

#include <algorithm>
#include <mutex>

#include "assess/assess_run.h"
#include "assess/assessment_report.h"
#include "migration/engine_services.h"
#include "task/messages.h"

namespace tabulon {

RunResult EngineServices::assess_run(std::string_view source_database, const SchedulerStateCell& state,
                                     std::atomic<std::int32_t>* progress) {
  assessment_report_.clear();
  AssessRequest request;
  {
    // The migration's own types: a type map it would refuse stops the assessment too.
    std::lock_guard g(env_.mutex);
    if (!env_.type_map_error.empty()) {
      messenger_.report("E::%s", env_.type_map_error.c_str());
      return RunResult::Failed;
    }
    request.options.type_map = env_.type_map;
  }
  if (!source_database.empty()) request.databases.emplace_back(source_database);
  // Only a session of the target's own server: a script target would take the sample into its file.
  request.target = own_target_ ? own_target_.get() : nullptr;
  request.report = assessment_path(report_directory(), local_now());
  request.options.state = &state;
  if (progress)
    request.options.on_progress = [progress](double done) {
      progress->store(static_cast<std::int32_t>(std::clamp(done, 0.0, 1.0) * 99));
    };
  const AssessOutcome out = run_assessment(messenger_, source_, request);
  if (!out.html.empty()) assessment_report_ = out.html;
  if (out.assessment.stopped) return RunResult::Stopped;
  return out.ok ? RunResult::Done : RunResult::Failed;
}

}  // namespace tabulon
