#pragma once

#include <string>

namespace tabulon {

/// A query's text, or (ok false) a failure text, which must never be executed as SQL.
struct QueryResult {
  bool ok = false;
  std::string text;
};

}  // namespace tabulon
