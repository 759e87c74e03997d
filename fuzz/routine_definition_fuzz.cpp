// Random "show create function|procedure|trigger" texts through the tokenizer, the routine
// parser and the routine writer: no crash, no hang, no sanitizer report.

#include <cstdint>
#include <string_view>

#include "translate/routine_translator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const tabulon::sql::RoutineContext context = [] {
    tabulon::sql::RoutineContext c;
    c.database = "shop";
    c.type = tabulon::routine_type;
    c.functions = {"balance"};
    c.procedure = [](const std::string&) {
      return std::optional<std::vector<tabulon::sql::Parameter>>(
          std::vector<tabulon::sql::Parameter>{{"in", "a", "int"}, {"out", "b", "int"}});
    };
    c.unique_keys = [](const std::string&) { return std::vector<std::vector<std::string>>{{"id"}}; };
    c.columns = {{"id", "int", true, true}, {"name", "nvarchar(40)"}};
    return c;
  }();
  (void)tabulon::translate_routine_text(text, context);
  return 0;
}
