#pragma once
// Several target sessions that write the batches of a transfer side by side. The engine behind
// one session parses and executes one statement at a time, so one session leaves the target's
// other cores idle; N sessions, each on a thread of its own, take the batches from one queue.
// The transfer reads, formats and counts on its own thread; a session only executes statements,
// retries a rejected batch row by row, and hands the outcome back. Each session is opened,
// used and closed on its one thread; the first is the task's own target, borrowed.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/connection.h"
#include "transfer/session_count.h"

namespace tabulon {

/// The target sessions found by measurement (session_count.h) rather than fixed.
inline constexpr int kAutoWriteConnections = -1;
/// The target sessions of a migration unless asked otherwise (measured: docs/performance.md).
inline constexpr int kDefaultWriteConnections = kAutoWriteConnections;
/// The most target sessions one migration opens, whatever is asked.
inline constexpr int kMaxWriteConnections = 16;

/// What a batch's statements are made of, the same for every batch of one table.
struct WriteTable {
  std::string head;            ///< "insert into [t] values (", or with the column list
  std::string identity_table;  ///< bracketed name for SET IDENTITY_INSERT; empty: not needed
};

/// One row waiting to be written: its values without the parentheses, and its zero dates.
struct WriteRow {
  std::string values;
  std::int64_t zero_dates = 0;
};

/// Rows that go as one statement, and what became of each.
struct WriteBatch {
  std::uint64_t sequence = 0;         ///< the batch's place in the table's rows
  const WriteTable* table = nullptr;  ///< lives until the transfer has taken every batch back
  std::vector<WriteRow> rows;         ///< rows[0, count) are the batch; kept for reuse
  std::size_t count = 0;
  std::size_t bytes = 0;  ///< the values' bytes

  // Filled by the session.
  std::vector<char> inserted;         ///< per row
  std::vector<std::string> failures;  ///< per row: the provider's text when it failed
  std::int64_t statements = 0;        ///< statements sent for it
  int written_by = 0;                 ///< the session that wrote it, from 1
  std::string lost;                   ///< set when its session broke off on it: the text
  int lost_session = 0;               ///< with lost: that session, from 1 (1 is the task's own target)
  /// With lost: the rows of the statement that broke, which may have gone in before the link did.
  std::vector<std::size_t> in_doubt;
  /// Sent again after a loss: only the rows neither inserted nor failed go, the outcome of the
  /// others is kept.
  bool resend = false;
  /// Not empty: a count instead of rows, of this (bracketed) table into `counted`.
  std::string count_of;
  std::optional<std::int64_t> counted;

  void clear_outcome() {
    inserted.assign(count, 0);
    failures.assign(count, {});
    statements = 0;
    lost.clear();
    lost_session = 0;
    in_doubt.clear();
  }
};

class WriteSessions {
 public:
  using Opener = std::function<std::unique_ptr<Connection>()>;

  /// Starts `count` sessions: the target itself and count - 1 opened with `opener` (each on its
  /// own thread); returns once every opening has succeeded or failed.
  WriteSessions(Connection* target, int count, Opener opener);
  ~WriteSessions();
  WriteSessions(const WriteSessions&) = delete;
  WriteSessions& operator=(const WriteSessions&) = delete;

  /// Places of sessions so far: the first set and those added since (a session taken back or
  /// lost leaves its place to the next one added).
  int requested() const { return requested_; }
  /// Sessions that opened and have not been lost or taken back.
  int live() const;
  /// Sessions of the first set that could not be opened.
  int unopened() const;
  /// Whether the failed openings were said already (once per set of sessions).
  bool take_unopened_report() { return !std::exchange(unopened_reported_, true); }

  /// Queues a batch for the next free session. With no session left it comes back at once,
  /// its rows failed.
  void submit(std::unique_ptr<WriteBatch> batch);
  /// The batches written since the last call, in any order; with wait, blocks until there is
  /// at least one (the caller has batches in flight).
  std::vector<std::unique_ptr<WriteBatch>> take_finished(bool wait);
  /// Ends a table once its batches are all back: every session turns its IDENTITY_INSERT off,
  /// since a session may have it on for one table at a time.
  void end_table();
  /// Keeps the first session (the task's target) from taking batches and returns once it holds
  /// none, so the caller may use the target on its own thread meanwhile; the others go on.
  void pause_target();
  void resume_target();
  /// The task's own target was lost and opened again as `fresh`: the first session goes on over
  /// it, unless it was found lost already (then the others go on without it).
  void replace_target(Connection* fresh);

  /// Begins opening sessions until `sessions` would be live (at most kMaxWriteConnections), each
  /// on its own thread; returns the openings begun at once: the others go on meanwhile, and each
  /// takes batches once open.
  int grow(int sessions);
  /// Sessions still being opened.
  int opening() const;
  /// Returns once no session is being opened.
  void wait_opened();
  /// Takes sessions back, the last opened first, until `sessions` are live (the task's own
  /// target stays): each ends once its batch is written and closes its connection.
  void shrink(int sessions);
  /// How many sessions write and why; fixed at the first set unless changed.
  SessionCount& session_count() { return count_; }

  /// The most target sessions the target says it can use: its processor count, or
  /// kMaxWriteConnections; `why` says which.
  static int most_for(Connection& target, std::string& why);

 private:
  struct Session;
  void start(Session& s);
  void run(Session& s);
  void write(Session& s, WriteBatch& b);
  void count(Session& s, WriteBatch& b);
  void lose(Session& s, WriteBatch* b, const std::string& text);
  void fail_all(WriteBatch& b, const std::string& text);

  int requested_;
  const int first_set_;
  Opener opener_;
  SessionCount count_;
  int unopened_ = 0;
  bool unopened_reported_ = false;
  mutable std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<std::unique_ptr<WriteBatch>> queue_;
  std::vector<std::unique_ptr<WriteBatch>> finished_;
  std::vector<std::unique_ptr<Session>> sessions_;
  std::uint64_t table_end_ = 0;  ///< raised by end_table; each session follows it
  int live_ = 0;
  bool shutting_down_ = false;
  bool target_paused_ = false;
};

}  // namespace tabulon
