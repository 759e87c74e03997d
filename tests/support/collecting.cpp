#include "support/collecting.h"

namespace tabulon::testing {

std::vector<std::string> CollectingSink::texts() const {
  std::vector<std::string> out;
  for (const OutputLine& l : lines()) {
    // Both timestamp forms hold exactly two blanks: after the date and after the time.
    const auto first = l.text.find(' ');
    const auto second = first == std::string::npos ? first : l.text.find(' ', first + 1);
    out.push_back(second == std::string::npos ? l.text : l.text.substr(second + 1));
  }
  return out;
}

LocalTime fixed_time() { return LocalTime{2011, 3, 5, 14, 3, 7, 45}; }

}  // namespace tabulon::testing
