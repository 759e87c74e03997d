#pragma once
// tabulon-cli assess, with options of its own.

#include <string>
#include <vector>

namespace tabulon::cli {

/// Runs "assess ARGS..." (args[0] is "assess"); the exit status.
int run_assess(const std::vector<std::string>& args);

}  // namespace tabulon::cli
