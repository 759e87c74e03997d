#pragma once
// A whole file as bytes, for tests that read what a program wrote.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tabulon::testing {

/// The file's bytes; empty when it cannot be read.
inline std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tabulon::testing
