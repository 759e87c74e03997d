// Random "show create table" texts through the table translator: no crash, no hang, no
// sanitizer report, and the result always ends with the one line feed the translator promises.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "translate/table_translator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tabulon::TableTranslation t = tabulon::translate_table_definition(text, "fuzzed");
  if (!t.text.empty() && t.text.back() != '\n') std::abort();
  return 0;
}
