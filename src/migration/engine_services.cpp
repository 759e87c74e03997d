#include "migration/engine_services.h"

#include <algorithm>

#include "data/connecting.h"
#include "data/statements.h"
#include "dialects/mssql_dialect.h"
#include "migration/routine_runs.h"
#include "migration/script_row_sessions.h"
#include "scripts/script_export.h"
#include "scripts/script_import.h"
#include "task/messages.h"
#include "transfer/conditions.h"
#include "translate/column_types.h"
#include "translate/table_translator.h"
#include "translate/view_translator.h"

namespace tabulon {

void EngineEnvironment::lay_out(EngineEnvironment& env, const std::filesystem::path& program_directory) {
  std::lock_guard g(env.mutex);
  env.program_directory = program_directory;
  env.data_cache = program_directory / "data_cache";
  env.condition_file = program_directory / "Condition.cfg";
  env.backup_directory = program_directory / "backup";
  env.current_directory = program_directory;
}

RunResult run_result(bool run_failed, const MigrationTally& tally) {
  if (run_failed) return RunResult::Failed;
  // A stop ended the run short: that is its outcome; what failed before it stands on its row.
  if (tally.stopped) return RunResult::Stopped;
  return tally.any_failure() ? RunResult::ObjectsFailed : RunResult::Done;
}

EngineServices::EngineServices(Messenger& messenger, UserPrompt& prompt, Connection* source, Connection* target,
                               SideView* source_view, SideView* target_view, EngineEnvironment& environment)
    : messenger_(messenger),
      prompt_(prompt),
      given_source_(source),
      given_target_(target),
      source_opener_(source ? source->sibling_opener() : Opener()),
      target_opener_(target ? target->sibling_opener() : Opener()),
      source_(source),
      target_(target),
      given_source_view_(source_view ? source_view : &headless_source_),
      given_target_view_(target_view ? target_view : &headless_target_),
      source_view_(given_source_view_),
      target_view_(given_target_view_),
      env_(environment) {}

namespace {

ServerFacts server_facts(Connection* c) {
  ServerFacts f;
  if (!c || !c->is_open()) return f;
  f.product = c->dbms_name().value_or("");
  f.version = c->dbms_version().value_or("");
  f.host = c->server_name();
  if (f.host.empty()) f.host = c->data_source_name();
  return f;
}

}  // namespace

std::shared_ptr<const WaitRules> EngineServices::wait_rules(const char* side) {
  auto rules = std::make_shared<WaitRules>();
  {
    std::lock_guard g(env_.mutex);
    rules->limit_seconds = env_.statement_timeout_seconds;
    rules->notice_after = env_.wait_notice_after;
  }
  rules->side = side;
  rules->notice = [&messenger = messenger_](const std::string& line) { messenger.report_text(line); };
  rules->stop_requested = [state = stop_cell_] { return state && stop_requested(*state); };
  rules->stop_ends = stop_ends_;
  return rules;
}

RunResult EngineServices::settled(RunResult r) const {
  if ((r == RunResult::Failed || r == RunResult::ObjectsFailed) && stop_ends_->load() > 0) return RunResult::Stopped;
  return r;
}

bool EngineServices::begin_task(TaskCategory category) {
  end_task();
  stop_ends_->store(0);
  source_facts_ = {};
  target_facts_ = {};
  task_began_ = std::time(nullptr);
  task_began_steady_ = std::chrono::steady_clock::now();
  lost_log_lines_at_begin_ = messenger_.lost_log_lines();
  // Rows are limited by the conditions file: one that cannot be read must stop the task before
  // anything is created on the target, not copy every row.
  if (category == TaskCategory::Migration || category == TaskCategory::Verify) {
    std::filesystem::path conditions;
    std::string type_map_error;
    {
      std::lock_guard g(env_.mutex);
      conditions = env_.condition_file;
      type_map_error = env_.type_map_error;
    }
    // The types the user asked for, or none of the tables: never the type table's in their place.
    if (category == TaskCategory::Migration && !type_map_error.empty()) {
      messenger_.report("E::%s", type_map_error.c_str());
      return false;
    }
    std::string error;
    if (!conditions.empty() && !ConditionFile(conditions).check(&error)) {
      messenger_.report("E::%s", error.c_str());
      return false;
    }
  }
  // Exports and imports read nothing from the source.
  const bool reads_source =
      category == TaskCategory::Migration || category == TaskCategory::Verify || category == TaskCategory::Assess;
  if (reads_source && source_opener_) {
    own_source_ = source_opener_();
    if (!own_source_) {
      messenger_.report("E::The task's own source session could not be opened!");
      return false;
    }
    own_source_->set_wait_rules(wait_rules("source"));
    source_ = own_source_.get();
    source_view_ = &task_source_view_;
  }
  if (target_opener_) {
    own_target_ = target_opener_();
    // An assessment only measures the copy rate there: without it, a stated rate is used.
    if (!own_target_ && category == TaskCategory::Assess) {
      messenger_.report("T::The task's own target session could not be opened: the copy rate is not measured");
    } else if (!own_target_) {
      messenger_.report("E::The task's own target session could not be opened!");
      end_task();
      return false;
    }
    if (own_target_) {
      own_target_->set_wait_rules(wait_rules("target"));
      target_ = own_target_.get();
      target_view_ = &task_target_view_;
    }
  }
  if (reads_source) source_facts_ = server_facts(source_);
  target_facts_ = server_facts(target_);
  return true;
}

void EngineServices::end_task() {
  source_ = given_source_;
  target_ = given_target_;
  source_view_ = given_source_view_;
  target_view_ = given_target_view_;
  own_source_.reset();
  own_target_.reset();
  lost_targets_.clear();
  reopen_failed_ = false;
}

Connection* EngineServices::reopen_target() {
  // Only a session of the task's own is replaced; the window's connection stays the window's.
  if (!own_target_ || target_ != own_target_.get() || reopen_failed_) return nullptr;
  // The lost session's opener keeps its connection string and its current database.
  const Opener opener = own_target_->sibling_opener();
  std::unique_ptr<Connection> fresh = opener ? opener() : nullptr;
  if (!fresh) {
    reopen_failed_ = true;
    return nullptr;
  }
  lost_targets_.push_back(std::move(own_target_));
  own_target_ = std::move(fresh);
  target_ = own_target_.get();
  return target_;
}

bool EngineServices::select_target_database(std::string_view database) {
  return select_database(DatabaseForm::SqlServer, database, target_, *target_view_, messenger_);
}

bool EngineServices::select_source_database(std::string_view database) {
  return select_database(DatabaseForm::MySql, database, source_, *source_view_, messenger_);
}

bool EngineServices::create_target_database(std::string_view database) {
  return mssql::create_database(messenger_, target_, database, true);
}

bool EngineServices::execute_quietly(DbSide side, std::string_view statement) {
  return execute_statement(messenger_, side == DbSide::Source ? source_ : target_, statement, 0);
}

void EngineServices::set_tree_catalog(DbSide side, std::string_view database) {
  (side == DbSide::Source ? source_view_ : target_view_)->set_current_catalog(database);
}

MigrationContext EngineServices::migration_context(const SchedulerStateCell* state) {
  MigrationContext c{messenger_};
  c.source = source_;
  c.target = target_;
  {
    std::lock_guard g(env_.mutex);
    c.data_cache = env_.data_cache;
    c.condition_file = env_.condition_file;
    c.auto_backup = env_.auto_backup;
    c.read_chunk_rows = env_.read_chunk_rows;
    c.read_connections = env_.read_connections;
    c.batch_rows = env_.batch_rows;
    c.write_connections = env_.write_connections;
  }
  c.state = state;
  TypeMap map;
  {
    std::lock_guard g(env_.mutex);
    map = env_.type_map;
  }
  c.table_definition = [this, map = std::move(map)](std::string_view database, std::string_view table) {
    std::vector<std::string> notes;
    bool refused = false;
    RuleTranslation rules;
    QueryResult text = translate_table_with_plan(messenger_, source_, database, table, map, &notes, &refused, &rules);
    TableDefinition definition(std::move(text), std::move(notes), std::move(rules));
    definition.refused = refused;
    return definition;
  };
  c.view_definition = [this](std::string_view database, std::string_view view) {
    return translate_view(messenger_, source_, database, view);
  };
  c.on_rows = on_rows;
  c.recorder = &recorder_;
  c.reopen_target = [this] { return reopen_target(); };
  return c;
}

RunResult EngineServices::tables_run(std::string_view source_database, const SchedulerStateCell& state) {
  MigrationContext c = migration_context(&state);
  MigrationTally tally;
  const int r = tabulon::tables_run(c, source_database, tally);
  return settled(with_verify(run_result(r < 0, tally), source_database, {}, state));
}

RunResult EngineServices::views_run(std::string_view source_database, const SchedulerStateCell& state) {
  MigrationContext c = migration_context(&state);
  MigrationTally tally;
  const int r = tabulon::views_run(c, source_database, tally);
  return settled(run_result(r < 0, tally));
}

RunResult EngineServices::table_run(std::string_view source_database, std::string_view table,
                                    const SchedulerStateCell& state) {
  MigrationContext c = migration_context(&state);
  MigrationTally tally;
  const int r = tabulon::table_run(c, source_database, table, tally);
  return settled(with_verify(run_result(r != 1, tally), source_database, table, state));
}

RunResult EngineServices::view_run(std::string_view source_database, std::string_view view,
                                   const SchedulerStateCell& state) {
  MigrationContext c = migration_context(&state);
  MigrationTally tally;
  const bool ok = tabulon::view_run(c, source_database, view, tally);
  return settled(run_result(!ok, tally));
}

RunResult EngineServices::routines_run(std::string_view source_database, const SchedulerStateCell& state) {
  MigrationContext c = migration_context(&state);
  MigrationTally tally;
  int r = tabulon::functions_run(c, source_database, tally);
  if (r == 0 && !tally.stopped) r = tabulon::procedures_and_triggers_run(c, source_database, tally);
  return settled(run_result(r < 0, tally));
}

RunResult EngineServices::routine_run(std::string_view source_database, std::string_view name,
                                      const SchedulerStateCell& state) {
  MigrationContext c = migration_context(&state);
  MigrationTally tally;
  const int r = tabulon::routine_run(c, source_database, name, tally);
  return settled(run_result(r < 0, tally));
}

template <class Run>
RunResult EngineServices::script_run(const SchedulerStateCell* state, Run run) {
  ScriptContext c{messenger_, prompt_};
  c.target = target_;
  {
    std::lock_guard g(env_.mutex);
    c.program_directory = env_.program_directory;
    c.backup_directory = env_.backup_directory;
    c.backup_directory_chosen = env_.backup_directory_chosen;
    c.current_directory = env_.current_directory;
    c.check_rows = env_.check_imported_rows;
    // An import measures nothing: "auto" writes over the count the migration starts with.
    const int sessions = env_.write_connections > 0 ? env_.write_connections : kImportWriteConnections;
    c.open_row_sessions = [this, target = c.target, sessions] {
      return open_script_row_sessions(messenger_, target, sessions);
    };
  }
  // A run that saw the stop ended early at that point.
  bool saw_stop = false;
  if (state)
    c.stop_requested = [state, &saw_stop] {
      if (stop_requested(*state)) saw_stop = true;
      return saw_stop;
    };
  const bool run_failed = !run(c);
  {
    std::lock_guard g(env_.mutex);
    env_.current_directory = c.current_directory;
  }
  record_script_objects(c.objects);
  if (run_failed) return settled(RunResult::Failed);
  if (c.failures.any()) return settled(RunResult::ObjectsFailed);
  return saw_stop ? RunResult::Stopped : RunResult::Done;
}

// A table's definition and its data come from two files, done at different times of an import:
// one line of the report holds both.
void EngineServices::record_script_objects(const std::vector<ScriptObject>& objects) {
  std::vector<std::pair<std::string, std::size_t>> tables;  // name -> index in the recorder
  for (const ScriptObject& o : objects) {
    // A routine may share a table's name: never one line with it.
    const bool view = o.kind == ScriptObject::Kind::View || o.kind == ScriptObject::Kind::Routine;
    auto same = std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.first == o.name; });
    auto apply = [&o](ObjectReport& r) {
      r.rows += o.rows;
      r.rows_failed += o.rows_failed;
      r.seconds += o.seconds;
      if (!o.done) r.created = false;
      if (!o.failure.empty() && r.failures.size() < kReasonsKept) r.failures.push_back(o.failure);
    };
    if (!view && same != tables.end()) {
      recorder_.update(same->second, apply);
      continue;
    }
    ObjectReport r;
    r.kind = o.kind == ScriptObject::Kind::Routine ? ObjectReport::Kind::Step
             : view                                ? ObjectReport::Kind::View
                                                   : ObjectReport::Kind::Table;
    r.name = o.name;
    apply(r);
    const std::size_t at = recorder_.add(std::move(r));
    if (!view) tables.emplace_back(o.name, at);
  }
}

RunResult EngineServices::table_backup_run(std::string_view db, const SchedulerStateCell& state) {
  return script_run(&state, [&](ScriptContext& c) { return backup_tables(c, db) == 0; });
}

RunResult EngineServices::view_backup_run(std::string_view db, const SchedulerStateCell& state) {
  return script_run(&state, [&](ScriptContext& c) { return backup_views(c, db) == 0; });
}

RunResult EngineServices::routine_backup_run(std::string_view db, const SchedulerStateCell& state) {
  return script_run(&state, [&](ScriptContext& c) { return backup_routines(c, db) == 0; });
}

RunResult EngineServices::backup_table(std::string_view db, std::string_view table, const SchedulerStateCell& state) {
  return script_run(&state, [&](ScriptContext& c) { return tabulon::backup_table(c, db, table) == 1; });
}

RunResult EngineServices::backup_view(std::string_view db, std::string_view view, const SchedulerStateCell& state) {
  return script_run(&state, [&](ScriptContext& c) { return tabulon::backup_view(c, db, view) == 1; });
}

RunResult EngineServices::database_import_run(std::string_view db, std::string_view directory) {
  return script_run(nullptr, [&](ScriptContext& c) { return import_database(c, db, directory) == 0; });
}

RunResult EngineServices::table_import_run(std::string_view db, std::string_view directory) {
  return script_run(nullptr, [&](ScriptContext& c) { return import_tables(c, directory, db) == 0; });
}

RunResult EngineServices::view_import_run(std::string_view db, std::string_view directory) {
  return script_run(nullptr, [&](ScriptContext& c) { return import_views(c, directory, db) == 0; });
}

RunResult EngineServices::table_data_import(std::string_view db, std::string_view table, std::string_view file) {
  return script_run(nullptr, [&](ScriptContext& c) { return import_data_file(c, db, table, file); });
}

// The window's tree, over the window's own connection: it shows what the task made there.
void EngineServices::reload_target_tree() { given_target_view_->reload(); }

}  // namespace tabulon
