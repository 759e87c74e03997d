#pragma once
// The migration runs of what a database holds besides tables and views: stored functions
// (before the views, which may call them), procedures and triggers (after the views and after
// the rows, so the copy fires no trigger), and the scheduled events, which are named as not
// migrated. Every one is created or named in an E:: line with what stopped it.

#include <string_view>

#include "migration/migration_runs.h"

namespace tabulon {

/// Every stored function, each after the functions it calls; 0, or -1 when the source's
/// catalog cannot be read.
int functions_run(MigrationContext& context, std::string_view database, MigrationTally& tally);

/// Every procedure, then every trigger, then the events; a closing line with the counts.
/// 0, or -1 when the source's catalog cannot be read.
int procedures_and_triggers_run(MigrationContext& context, std::string_view database, MigrationTally& tally);

/// The one function, procedure or trigger of that name; a trigger comes with the triggers of
/// its table, timing and event, which become one on the target. 1 when created, 0 when not,
/// -1 when the catalog cannot be read or holds no such name.
int routine_run(MigrationContext& context, std::string_view database, std::string_view name, MigrationTally& tally);

}  // namespace tabulon
