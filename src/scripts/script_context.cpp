#include "scripts/script_context.h"

namespace tabulon {

void ScriptFailures::object_failed(std::string_view why) {
  ++objects;
  if (first.empty()) first = why;
}

void ScriptFailures::rows_failed(std::int64_t count, std::string_view why) {
  rows += count;
  if (first.empty()) first = why;
}

}  // namespace tabulon
