/*
 * Takes one task from its kind to a recorded outcome. run_worker looks up the entry for the kind,
 * and the entry hands its own steps function to run_frame, which pauses, opens the task in the
 * services, runs the steps, closes the task and records the result in the queue. The steps first
 * make the needed databases current, then leave the real work to WorkerServices, collect the
 * results in a Tally and move the progress value as they go. The WorkerContext is shared by
 * successive tasks, and its stop state is what migration, backup, verify and assess runs receive
 * to notice a stop.
 */
#include "task/workers.h"

#include <algorithm>
#include <thread>

namespace tabulon {

namespace {

// The source name the failing-step messages carry in their "[%s](%d)" head.
constexpr const char* kWorkerName = "Converters\\Thread";

using Steps = TaskStatus (*)(const WorkerArgs&, WorkerContext&);

// The progress cell is optional: with a null pointer the store is skipped and the steps run the
// same way.
void set_progress(const WorkerArgs& a, std::int32_t percent) {
  if (a.progress) a.progress->store(percent);
}

// A run that did not go through whole makes the task fail, although the worker goes on with its
// remaining steps: the user sees every object's own messages and the tree is reloaded.
// A stop that ended a run early shows as STOPPED unless something failed, which FAILURE says.
struct Tally {
  // Both flags start false and are only ever raised, so the order in which results are added does
  // not change the outcome.
  bool failed = false;
  bool stopped = false;
  // Anything that is neither Done nor Stopped counts as a failure, so a value added to RunResult
  // later fails the task until it gets a case of its own here.
  void add(RunResult r) {
    if (r == RunResult::Stopped)
      stopped = true;
    else if (r != RunResult::Done)
      failed = true;
  }
  // Failure outranks a stop: Stopped plus Failed gives Failed, Done plus Stopped gives Stopped. A
  // tally to which nothing was added gives Succeeded, so steps that may run nothing must not rely
  // on it to signal a failure.
  TaskStatus outcome() const {
    return failed ? TaskStatus::Failed : stopped ? TaskStatus::Stopped : TaskStatus::Succeeded;
  }
};

constexpr TaskStatus kFailed = TaskStatus::Failed;

// The default branch covers Failed and any value without a case, so an unexpected outcome is shown
// as a failure.
const char* outcome_text(TaskStatus outcome) {
  switch (outcome) {
    case TaskStatus::Succeeded:
      return "Operation completed SUCCESSFULLY!";
    case TaskStatus::Stopped:
      return "T::Operation STOPPED!";
    default:
      return "Operation FAILURE!";
  }
}

// The outcome starts as failed and becomes anything better only through the return value of the
// steps; the checks after them can lower it but not raise it. The result is true for Succeeded
// alone, so a stopped task returns false just as a failed one does.
bool run_frame(const WorkerArgs& a, WorkerContext& c, Steps steps) {
  std::this_thread::sleep_for(c.start_pause);
  TaskStatus outcome = kFailed;
  // The counter is compared, not reset: 3 before and 5 after means this task lost lines, while 3
  // and 3 means it lost none, even though earlier ones did. It is read before begin_task so that
  // lines lost while the task opens count too.
  const std::uint64_t lost_before = c.messenger.lost_log_lines();
  // The task's own sessions are closed before its end is shown.
  if (c.services.begin_task(category_of(a.kind))) outcome = steps(a, c);
  // Its log lines are part of what the task leaves: a task whose lines were lost did not go
  // through whole.
  if (c.messenger.lost_log_lines() != lost_before) outcome = kFailed;
  // Runs even when begin_task returned false, so the services must accept an end without a
  // successful begin.
  c.services.end_task();
  // Asked before queue.finish because it can still turn a success into a failure, and the queue
  // must record the final outcome.
  if (!c.services.task_finished(a, outcome)) outcome = kFailed;
  // Records the outcome and tells whether other tasks still wait. The answer is kept so that the
  // closing message goes out before the scheduler is asked to stop.
  const bool any_waiting = c.queue.finish(a.task_id, outcome);
  c.messenger.report_text(outcome_text(outcome));
  // With tasks waiting, the state and the button are left alone for the next worker. The stop is
  // requested on the same state the runs watch, so it may come only after the steps are over.
  if (!any_waiting) {
    request_stop(c.state);
    c.observer.set_stop_button_running(false);
  }
  return outcome == TaskStatus::Succeeded;
}

// Tries the target first and leaves the source untouched when that fails. The caller's formats
// must fit the arguments: target_error takes the database name alone, while source_error depends
// on source_line.
bool select_both(const WorkerArgs& a, WorkerContext& c, const char* target_error, const char* source_error,
                 int source_line) {
  if (!c.services.select_target_database(a.target_database)) {
    c.messenger.report(target_error, a.target_database.c_str());
    return false;
  }
  if (!c.services.select_source_database(a.source_database)) {
    // A nonzero source_line means the format begins with the "[%s](%d)" head. With 609 and a
    // database shop the text becomes "[Converters\Thread](609)Select Source Database[shop]
    // Error!". With zero the format must hold a single %s for the name.
    if (source_line)
      c.messenger.report(source_error, kWorkerName, source_line, a.source_database.c_str());
    else
      c.messenger.report(source_error, a.source_database.c_str());
    return false;
  }
  return true;
}

// For the tasks that work on the target alone; the source side is not selected here.
bool select_target_reporting(const WorkerArgs& a, WorkerContext& c) {
  if (c.services.select_target_database(a.target_database)) return true;
  c.messenger.report("Select Target Database[%s] Error!", a.target_database.c_str());
  return false;
}

// The target is created before it is selected, since selecting needs it to exist. Each of the
// three failures has its own message and ends the task before any table or view run starts.
TaskStatus clone_database_steps(const WorkerArgs& a, WorkerContext& c) {
  WorkerServices& s = c.services;
  if (!s.create_target_database(a.target_database)) {
    c.messenger.report("Create Target Database[%s] Error!", a.target_database.c_str());
    return kFailed;
  }
  if (!s.select_target_database(a.target_database)) {
    c.messenger.report("[%s](%d)Use Target Database[%s] Error!", kWorkerName, 292, a.target_database.c_str());
    return kFailed;
  }
  if (!s.select_source_database(a.source_database)) {
    c.messenger.report("[%s](%d)Select Source Database[%s] Error!", kWorkerName, 334, a.source_database.c_str());
    return kFailed;
  }
  Tally t;
  // Views read tables, so the tables go first. The views run is called even after a failed or
  // stopped tables run; it gets the same stop state, and the tally keeps the worse result.
  t.add(s.tables_run(a.source_database, c.state));
  set_progress(a, 50);
  t.add(s.views_run(a.source_database, c.state));
  set_progress(a, 100);
  s.reload_target_tree();
  return t.outcome();
}

// Passes 0 as the source line, which matches a source message that takes just the database name.
bool select_for_database(const WorkerArgs& a, WorkerContext& c) {
  return select_both(a, c, "Select Target Database [%s] Error!", "Select Source Database[%s] Error!", 0);
}

// Unlike the clone steps, nothing here creates the target, so a target that cannot be selected
// ends the task at once.
TaskStatus migrate_database_steps(const WorkerArgs& a, WorkerContext& c) {
  if (!select_for_database(a, c)) return kFailed;
  Tally t;
  t.add(c.services.tables_run(a.source_database, c.state));
  set_progress(a, 50);
  t.add(c.services.views_run(a.source_database, c.state));
  // Progress stays at 90 while the tree reloads, so 100 is shown only when the reload has returned
  // as well.
  set_progress(a, 90);
  c.services.reload_target_tree();
  set_progress(a, 100);
  return t.outcome();
}

TaskStatus migrate_tables_steps(const WorkerArgs& a, WorkerContext& c) {
  if (!select_for_database(a, c)) return kFailed;
  Tally t;
  t.add(c.services.tables_run(a.source_database, c.state));
  set_progress(a, 90);
  // Reloads whatever the tally holds, because a run that failed or stopped part way may still have
  // left new tables behind.
  c.services.reload_target_tree();
  set_progress(a, 100);
  return t.outcome();
}

// Makes both databases current quietly (their trees follow), runs the step and reloads the
// target tree: the views', routines' and one routine's tasks.
template <class Run>
TaskStatus in_both_databases(const WorkerArgs& a, WorkerContext& c, Run run) {
  WorkerServices& s = c.services;
  s.set_tree_catalog(DbSide::Target, a.target_database);
  // A failing "use" statement must end the task before run is called; otherwise the step would
  // work in whichever database the session had current before.
  if (!s.execute_quietly(DbSide::Target, use_statement(DbSide::Target, a.target_database))) return kFailed;
  s.set_tree_catalog(DbSide::Source, a.source_database);
  if (!s.execute_quietly(DbSide::Source, use_statement(DbSide::Source, a.source_database))) return kFailed;
  Tally t;
  t.add(run(s));
  set_progress(a, 90);
  s.reload_target_tree();
  set_progress(a, 100);
  return t.outcome();
}

// The lambda captures by reference, which holds because in_both_databases calls it before
// returning and does not keep it.
TaskStatus migrate_views_steps(const WorkerArgs& a, WorkerContext& c) {
  return in_both_databases(a, c,
                           [&](WorkerServices& services) { return services.views_run(a.source_database, c.state); });
}

TaskStatus migrate_table_steps(const WorkerArgs& a, WorkerContext& c) {
  if (!select_both(a, c, "Select Target Database[%s] Error!", "[%s](%d)Select Source Database[%s] Error!", 609))
    return kFailed;
  Tally t;
  t.add(c.services.table_run(a.source_database, a.source_object, c.state));
  set_progress(a, 90);
  c.services.reload_target_tree();
  set_progress(a, 100);
  return t.outcome();
}

TaskStatus migrate_view_steps(const WorkerArgs& a, WorkerContext& c) {
  if (!select_both(a, c, "Select Target Database[%s] Error!", "[%s](%d)Select Source Database[%s] Error!", 675))
    return kFailed;
  // A single result still goes through the tally, so a one-object task maps RunResult to
  // TaskStatus by the same rule as the larger ones.
  Tally t;
  t.add(c.services.view_run(a.source_database, a.source_object, c.state));
  set_progress(a, 90);
  c.services.reload_target_tree();
  set_progress(a, 100);
  return t.outcome();
}

TaskStatus migrate_routines_steps(const WorkerArgs& a, WorkerContext& c) {
  return in_both_databases(a, c,
                           [&](WorkerServices& services) { return services.routines_run(a.source_database, c.state); });
}

// Takes the same path as the task for all routines, narrowed to the one named by a.source_object.
TaskStatus migrate_routine_steps(const WorkerArgs& a, WorkerContext& c) {
  return in_both_databases(a, c, [&](WorkerServices& services) {
    return services.routine_run(a.source_database, a.source_object, c.state);
  });
}

// Comparing needs both sides current, hence the double selection. The target tree is not reloaded,
// unlike after the migrating steps.
TaskStatus verify_steps(const WorkerArgs& a, WorkerContext& c) {
  if (!select_for_database(a, c)) return kFailed;
  Tally t;
  t.add(c.services.verify_run(a.source_database, a.source_object, c.state));
  set_progress(a, 100);
  return t.outcome();
}

// Reads the source only: no database is made current on either side's tree.
TaskStatus assess_steps(const WorkerArgs& a, WorkerContext& c) {
  Tally t;
  // This run receives the progress cell itself and may get a null pointer, since the cell is
  // optional. The store of 100 afterwards completes the value whatever the result was.
  t.add(c.services.assess_run(a.source_database, c.state, a.progress));
  set_progress(a, 100);
  return t.outcome();
}

// Selector "A" backs up tables, views and routines, "T" tables alone and "V" views alone. The
// progress steps do not depend on it: with "V" the value goes to 50 straight away and to 100 after
// the views.
TaskStatus export_database_steps(const WorkerArgs& a, WorkerContext& c) {
  if (!c.services.select_target_database(a.target_database)) return kFailed;
  Tally t;
  if (a.selector == "A" || a.selector == "T") t.add(c.services.table_backup_run(a.target_database, c.state));
  set_progress(a, 50);
  if (a.selector == "A" || a.selector == "V") t.add(c.services.view_backup_run(a.target_database, c.state));
  // After the views, as the import takes them: routines may read both.
  if (a.selector == "A") t.add(c.services.routine_backup_run(a.target_database, c.state));
  set_progress(a, 100);
  return t.outcome();
}

TaskStatus export_object_steps(const WorkerArgs& a, WorkerContext& c) {
  if (!select_target_reporting(a, c)) return kFailed;
  // Starts as failed so that a selector other than "T" or "V" fails the task; an empty tally would
  // report success instead.
  RunResult r = RunResult::Failed;
  if (a.selector == "T")
    r = c.services.backup_table(a.target_database, a.target_object, c.state);
  else if (a.selector == "V")
    r = c.services.backup_view(a.target_database, a.target_object, c.state);
  set_progress(a, 80);
  c.services.reload_target_tree();
  set_progress(a, 100);
  Tally t;
  t.add(r);
  return t.outcome();
}

// The import is a template argument, so each instantiation is an ordinary function that fits the
// Steps pointer run_frame takes. A function passed at run time would need a capture, which such a
// pointer cannot carry.
template <RunResult (*Import)(const WorkerArgs&, WorkerServices&)>
TaskStatus import_steps(const WorkerArgs& a, WorkerContext& c) {
  if (!select_target_reporting(a, c)) return kFailed;
  Tally t;
  t.add(Import(a, c.services));
  set_progress(a, 90);
  c.services.reload_target_tree();
  set_progress(a, 100);
  return t.outcome();
}

// This and the next three adapters give service methods with differing parameters the one
// signature import_steps expects.
RunResult database_import(const WorkerArgs& a, WorkerServices& s) {
  return s.database_import_run(a.target_database, a.import_path);
}
RunResult tables_import(const WorkerArgs& a, WorkerServices& s) {
  return s.table_import_run(a.target_database, a.import_path);
}
// The one import that also needs a.target_object, because its script fills a single named table.
RunResult table_data_import(const WorkerArgs& a, WorkerServices& s) {
  return s.table_data_import(a.target_database, a.target_object, a.import_path);
}
RunResult views_import(const WorkerArgs& a, WorkerServices& s) {
  return s.view_import_run(a.target_database, a.import_path);
}

// Reports its line before the target is selected, so it appears even when the selection then
// fails.
TaskStatus import_database_steps(const WorkerArgs& a, WorkerContext& c) {
  c.messenger.report("IN Thrd_ImportTDatabase:");
  return import_steps<database_import>(a, c);
}

// Compares ASCII ranges, so the locale has no say in what counts as a letter. The test for empty
// is needed because all_of is true for an empty range; an empty name therefore takes the quoted
// form.
bool plain_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
  });
}

}  // namespace

// For the target, shop_1 gives "use shop_1;" and my]db gives "use [my]]db];". For the source, a`b
// gives "use `a``b`;".
std::string use_statement(DbSide side, std::string_view database) {
  std::string name;
  if (plain_name(database)) {
    name = database;
  } else {
    const char open = side == DbSide::Target ? '[' : '`';
    const char close = side == DbSide::Target ? ']' : '`';
    name.push_back(open);
    for (char ch : database) {
      name.push_back(ch);
      // Only the closing character is doubled, as it alone could end the quoted name early; an
      // opening bracket inside the name stays single.
      if (ch == close) name.push_back(ch);
    }
    name.push_back(close);
  }
  return "use " + name + ";";
}

// The entries add nothing but the choice of steps, so behaviour common to all kinds belongs in
// run_frame.
bool clone_database_worker(const WorkerArgs& a, WorkerContext& c) { return run_frame(a, c, clone_database_steps); }
bool migrate_database_worker(const WorkerArgs& a, WorkerContext& c) { return run_frame(a, c, migrate_database_steps); }
bool migrate_tables_worker(const WorkerArgs& a, WorkerContext& c) { return run_frame(a, c, migrate_tables_steps); }
bool migrate_views_worker(const WorkerArgs& a, WorkerContext& c) { return run_frame(a, c, migrate_views_steps); }
bool migrate_table_worker(const WorkerArgs& a, WorkerContext& c) { return run_frame(a, c, migrate_table_steps); }
bool migrate_view_worker(const WorkerArgs& a, WorkerContext& c) { return run_frame(a, c, migrate_view_steps); }
bool migrate_routines_worker(const WorkerArgs& a, WorkerContext& c) { return run_frame(a, c, migrate_routines_steps); }
bool migrate_routine_worker(const WorkerArgs& a, WorkerContext& c) { return run_frame(a, c, migrate_routine_steps); }
bool export_database_worker(const WorkerArgs& a, WorkerContext& c) { return run_frame(a, c, export_database_steps); }
bool export_object_worker(const WorkerArgs& a, WorkerContext& c) { return run_frame(a, c, export_object_steps); }
bool import_database_worker(const WorkerArgs& a, WorkerContext& c) { return run_frame(a, c, import_database_steps); }
// Shares import_steps with the other imports; the template argument decides which service method
// runs.
bool import_tables_worker(const WorkerArgs& a, WorkerContext& c) {
  return run_frame(a, c, import_steps<tables_import>);
}
bool import_table_data_worker(const WorkerArgs& a, WorkerContext& c) {
  return run_frame(a, c, import_steps<table_data_import>);
}
bool import_views_worker(const WorkerArgs& a, WorkerContext& c) { return run_frame(a, c, import_steps<views_import>); }
bool verify_worker(const WorkerArgs& a, WorkerContext& c) { return run_frame(a, c, verify_steps); }
bool assess_worker(const WorkerArgs& a, WorkerContext& c) { return run_frame(a, c, assess_steps); }

// The switch has no default, so compilers that check enum switches can point out a kind without a
// case. A value outside the enumerators falls through to the null return.
WorkerEntry worker_for(TaskKind kind) {
  switch (kind) {
    case TaskKind::CloneDatabase:
      return clone_database_worker;
    case TaskKind::MigrateDatabase:
      return migrate_database_worker;
    case TaskKind::MigrateTables:
      return migrate_tables_worker;
    case TaskKind::MigrateViews:
      return migrate_views_worker;
    case TaskKind::MigrateTable:
      return migrate_table_worker;
    case TaskKind::MigrateView:
      return migrate_view_worker;
    case TaskKind::MigrateRoutines:
      return migrate_routines_worker;
    case TaskKind::MigrateRoutine:
      return migrate_routine_worker;
    case TaskKind::ExportDatabase:
      return export_database_worker;
    case TaskKind::ExportObject:
      return export_object_worker;
    case TaskKind::ImportDatabase:
      return import_database_worker;
    case TaskKind::ImportTables:
      return import_tables_worker;
    case TaskKind::ImportTableData:
      return import_table_data_worker;
    case TaskKind::ImportViews:
      return import_views_worker;
    case TaskKind::Verify:
      return verify_worker;
    case TaskKind::Assess:
      return assess_worker;
  }
  return nullptr;
}

// Relies on worker_for returning null for an unknown kind. The fallback lambda captures nothing,
// which is what lets it convert to a Steps pointer and pass through the usual frame.
bool run_worker(const WorkerArgs& args, WorkerContext& context) {
  const WorkerEntry entry = worker_for(args.kind);
  if (entry) return entry(args, context);
  // No worker: still finish the task, or it would stay Working and the scheduler would never end.
  return run_frame(args, context, [](const WorkerArgs&, WorkerContext&) { return kFailed; });
}

}  // namespace tabulon
