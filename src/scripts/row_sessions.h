#pragma once
// Target sessions that an import's statements of many rows go over side by side. The import
// only forms and counts the statements; whoever runs it (the migration layer) supplies the
// sessions, so that the scripts need nothing of the transfer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tabulon {

/// One statement's rows and, once back, what became of each.
struct RowStatement {
  std::uint64_t sequence = 0;
  std::string head;               ///< "insert into [t] ([a],[b]) values ("
  std::string identity_table;     ///< bracketed name for IDENTITY_INSERT; empty: not needed
  std::vector<std::string> rows;  ///< each row's values, without the parentheses
  std::size_t bytes = 0;          ///< the values' bytes

  // Filled by the sessions.
  std::vector<char> inserted;         ///< per row
  std::vector<std::string> failures;  ///< per row: the server's text when it was refused
  std::string lost;                   ///< set when a session broke off on it: its rows may or may not be in
};

class RowSessions {
 public:
  virtual ~RowSessions() = default;
  /// Sessions that opened and have not been lost.
  virtual int live() const = 0;
  /// Queues a statement for the next free session; one refused goes again row by row.
  virtual void submit(std::unique_ptr<RowStatement> statement) = 0;
  /// The statements written since the last call, in any order; with wait, at least one.
  virtual std::vector<std::unique_ptr<RowStatement>> take_finished(bool wait) = 0;
  /// Every session ends its table (turns its IDENTITY_INSERT off); the statements are all back.
  virtual void end_table() = 0;
};

}  // namespace tabulon
