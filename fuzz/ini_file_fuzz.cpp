// Random INI files through the config file and the conditions file readers: no crash, no hang,
// no sanitizer report, whatever lines the file holds.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "data/config_file.h"
#include "transfer/conditions.h"

namespace {

const std::filesystem::path& scratch() {
  static const std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("tabulon-fuzz-ini-" + std::to_string(::getpid()) + ".cfg");
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(scratch().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  const tabulon::ConfigFile config(scratch());
  (void)config.read();
  (void)config.value("SourceDB", "PassWord");
  const tabulon::ConditionFile conditions(scratch());
  (void)conditions.read("shop", "orders");
  (void)conditions.read("", "");
  return 0;
}
