#pragma once
// The workers' services while the two database connections cannot be reached from the shell:
// every step fails, so a task that runs ends FAILURE through the workers' own messages and is
// never reported done.

#include "shell/engine.h"

namespace tabulon {

/// Fails every step; reloads nothing.
class UnavailableServices : public WorkerServices {
 public:
  bool select_target_database(std::string_view) override { return false; }
  bool select_source_database(std::string_view) override { return false; }
  bool create_target_database(std::string_view) override { return false; }
  bool execute_quietly(DbSide, std::string_view) override { return false; }
  void set_tree_catalog(DbSide, std::string_view) override {}
  RunResult tables_run(std::string_view, const SchedulerStateCell&) override { return RunResult::Failed; }
  RunResult views_run(std::string_view, const SchedulerStateCell&) override { return RunResult::Failed; }
  RunResult table_run(std::string_view, std::string_view, const SchedulerStateCell&) override {
    return RunResult::Failed;
  }
  RunResult view_run(std::string_view, std::string_view, const SchedulerStateCell&) override {
    return RunResult::Failed;
  }
  RunResult table_backup_run(std::string_view, const SchedulerStateCell&) override { return RunResult::Failed; }
  RunResult view_backup_run(std::string_view, const SchedulerStateCell&) override { return RunResult::Failed; }
  RunResult backup_table(std::string_view, std::string_view, const SchedulerStateCell&) override {
    return RunResult::Failed;
  }
  RunResult backup_view(std::string_view, std::string_view, const SchedulerStateCell&) override {
    return RunResult::Failed;
  }
  RunResult database_import_run(std::string_view, std::string_view) override { return RunResult::Failed; }
  RunResult table_import_run(std::string_view, std::string_view) override { return RunResult::Failed; }
  RunResult view_import_run(std::string_view, std::string_view) override { return RunResult::Failed; }
  RunResult table_data_import(std::string_view, std::string_view, std::string_view) override {
    return RunResult::Failed;
  }
  void reload_target_tree() override {}
};

}  // namespace tabulon
