/*
 * Gives each test its own scratch directory and a context wired to a message sink, a scripted
 * prompt and a recording connection. Derived fixtures call SetUp first, then run an export or
 * import on the context and read the results back from the files, the sink and the recorded
 * statements.
 */
#pragma once
// A temporary directory, a recording target and a context for the export and import runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "scripts/script_context.h"
#include "support/collecting.h"
#include "support/recording_connection.h"
#include "task/messages.h"

namespace tabulon::testing {

class ScriptFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tabulon-scripts-XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer itself, so pattern holds the real name
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    temp = pattern;
    context.program_directory = temp / "program";
    std::filesystem::create_directory(context.program_directory);
    context.current_directory = temp;
  }
  void TearDown() override {
    // The error code overload keeps a failed cleanup from throwing.
    std::error_code ec;
    std::filesystem::remove_all(temp, ec);
  }

  // A file that cannot be opened also reads as empty; fs::exists tells the two apart.
  static std::string file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
  }
  // Compares whole messages, not parts of them.
  bool shown(const std::string& text) const {
    for (const std::string& t : sink.texts())
      if (t == text) return true;
    return false;
  }

  std::filesystem::path temp;
  CollectingSink sink;
  Messenger messenger{&sink, {}, fixed_time};
  ScriptedPrompt prompt;
  RecordingConnection target;
  // Takes the members above, so it must be declared after them.
  ScriptContext context{messenger, prompt, &target};
};

}  // namespace tabulon::testing
