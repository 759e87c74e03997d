#pragma once
// One assessment over several source databases, as the command line and the window's task run
// it: each database assessed, the copy rate measured on the target when one is given, the
// report written, and a line said for each step.

#include <filesystem>
#include <string>
#include <vector>

#include "assess/assessment.h"

namespace tabulon {

class Connection;
class Messenger;

struct AssessRequest {
  std::vector<std::string> databases;  ///< empty: every database but the server's own
  Connection* target = nullptr;        ///< measured into when given; never written otherwise
  double stated_rate = 0;              ///< bytes per second without a target; 0: the default
  std::filesystem::path report;        ///< the page to write; empty: none
  AssessOptions options;
};

/// What the run found and where the report went.
struct AssessOutcome {
  Assessment assessment;
  bool ok = false;  ///< every database read and the report (when asked for) written
  std::filesystem::path html, json;
  std::string error;  ///< why not ok
};

AssessOutcome run_assessment(Messenger& messenger, Connection* source, const AssessRequest& request);

}  // namespace tabulon
