#include "scripts/script_context.h"

namespace tabulon {

void ScriptFailures::object_failed(std::string_view why) {
  ++objects;
  if (first.empty()) first = why;
  last = why;
}

void ScriptFailures::rows_failed(std::int64_t count, std::string_view why) {
  rows += count;
  if (first.empty()) first = why;
  last = why;
}

ScriptObjectTrack::ScriptObjectTrack(ScriptContext& context, ScriptObject::Kind kind, std::string_view name)
    : context_(context),
      objects_before_(context.failures.objects),
      rows_before_(context.failures.rows),
      started_(std::chrono::steady_clock::now()) {
  object_.kind = kind;
  object_.name = std::string(name);
}

ScriptObjectTrack::~ScriptObjectTrack() {
  object_.done = context_.failures.objects == objects_before_;
  object_.rows_failed = context_.failures.rows - rows_before_;
  if (!object_.done || object_.rows_failed > 0) object_.failure = context_.failures.last;
  object_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  context_.objects.push_back(std::move(object_));
}

}  // namespace tabulon
