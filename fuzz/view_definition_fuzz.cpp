// Random "show create view" texts through the tokenizer and the view translator: no crash, no
// hang, no sanitizer report.

#include <cstdint>
#include <string_view>

#include "translate/view_translator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tabulon::translate_view_text(text, "shop",
                                     [](std::string_view) { return std::vector<std::vector<std::string>>{{"id"}}; });
  return 0;
}
