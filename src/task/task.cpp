#include "task/task.h"

namespace tabulon {

TaskCategory category_of(TaskKind kind) { return static_cast<TaskCategory>(static_cast<std::int32_t>(kind) & 0xF00); }

const char* category_text(TaskCategory category) {
  switch (category) {
    case TaskCategory::Migration:
      return "MIGRATION";
    case TaskCategory::Export:
      return "EXPORT";
    case TaskCategory::Import:
      return "IMPORT";
  }
  return "";
}

}  // namespace tabulon
