#pragma once
// The workers of the twelve task kinds. Each runs on the scheduler thread: a short pause, the
// kind's steps, then the outcome recorded on its task.

#include <chrono>
#include <string>
#include <string_view>

#include "task/messages.h"
#include "task/scheduler_observer.h"
#include "task/scheduler_state.h"
#include "task/task.h"
#include "task/task_queue.h"
#include "task/worker_services.h"

namespace tabulon {

/// What every worker of one scheduler thread shares.
struct WorkerContext {
  Messenger& messenger;
  TaskQueue& queue;
  WorkerServices& services;
  SchedulerStateCell& state;
  SchedulerObserver& observer;
  std::chrono::milliseconds start_pause{50};
};

/// A worker entry: runs the task described by args and returns its success flag.
using WorkerEntry = bool (*)(const WorkerArgs& args, WorkerContext& context);

/// Creates the target database, selects both sides, migrates tables and views.
bool clone_database_worker(const WorkerArgs& args, WorkerContext& context);
/// Migrates all tables and views of a source database into an existing target database.
bool migrate_database_worker(const WorkerArgs& args, WorkerContext& context);
/// Migrates all tables of a source database and their relationships.
bool migrate_tables_worker(const WorkerArgs& args, WorkerContext& context);
/// Migrates all views of a source database.
bool migrate_views_worker(const WorkerArgs& args, WorkerContext& context);
/// Migrates one table.
bool migrate_table_worker(const WorkerArgs& args, WorkerContext& context);
/// Migrates one view.
bool migrate_view_worker(const WorkerArgs& args, WorkerContext& context);
/// Migrates every function, procedure and trigger of a source database.
bool migrate_routines_worker(const WorkerArgs& args, WorkerContext& context);
/// Migrates one function, procedure or trigger.
bool migrate_routine_worker(const WorkerArgs& args, WorkerContext& context);
/// Backs up the tables and/or views of a target database.
bool export_database_worker(const WorkerArgs& args, WorkerContext& context);
/// Backs up one target table or view.
bool export_object_worker(const WorkerArgs& args, WorkerContext& context);
/// Imports a whole backup directory.
bool import_database_worker(const WorkerArgs& args, WorkerContext& context);
/// Imports the table scripts of a directory.
bool import_tables_worker(const WorkerArgs& args, WorkerContext& context);
/// Imports one data script file into a target table.
bool import_table_data_worker(const WorkerArgs& args, WorkerContext& context);
/// Imports the view scripts of a directory.
bool import_views_worker(const WorkerArgs& args, WorkerContext& context);

/// Compares the migrated tables of a source database (or one table) with the target's.
bool verify_worker(const WorkerArgs& args, WorkerContext& context);

/// The worker of a kind; null for a value that is no kind.
WorkerEntry worker_for(TaskKind kind);
/// Runs the worker of args.kind; a value that is no kind finishes its task as failed.
bool run_worker(const WorkerArgs& args, WorkerContext& context);

/// "use %s;" for a side: a plain name (letters, digits, underscores) as it is, any other
/// bracketed on the target and backquoted on the source, its closing quote doubled.
std::string use_statement(DbSide side, std::string_view database);

}  // namespace tabulon
