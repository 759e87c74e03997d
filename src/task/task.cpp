/*
 * Maps a task's kind to its category by number, and statuses and categories to constant words.
 */
#include "task/task.h"

namespace tabulon {

// The mask keeps the third hex digit: ImportTableData, 0x320, gives 0x300, Import.
TaskCategory category_of(TaskKind kind) { return static_cast<TaskCategory>(static_cast<std::int32_t>(kind) & 0xF00); }

const char* finished_state_text(TaskStatus status) {
  switch (status) {
    case TaskStatus::Succeeded:
      return "SUCCESS";
    case TaskStatus::Failed:
      return "FAILURE";
    case TaskStatus::Stopped:
      return "STOPPED";
    case TaskStatus::Waiting:
      break;
  }
  // A value outside the enum ends here too.
  return "Waiting";
}

const char* category_text(TaskCategory category) {
  switch (category) {
    case TaskCategory::Migration:
      return "MIGRATION";
    case TaskCategory::Export:
      return "EXPORT";
    case TaskCategory::Import:
      return "IMPORT";
    case TaskCategory::Verify:
      return "VERIFY";
    case TaskCategory::Assess:
      return "ASSESS";
  }
  // Empty, not null, when no category matches.
  return "";
}

}  // namespace tabulon
