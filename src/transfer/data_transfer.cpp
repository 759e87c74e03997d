#include "transfer/data_transfer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "data/statements.h"
#include "dialects/mssql_dialect.h"
#include "dialects/mysql_dialect.h"
#include "sql/sql_text.h"
#include "task/messages.h"
#include "transfer/conditions.h"
#include "transfer/table_reader.h"
#include "transfer/write_sessions.h"

namespace tabulon {

namespace {

constexpr std::string_view kTrue = "TRUE";
constexpr std::string_view kFalse = "FALSE";
constexpr std::size_t kProgressEvery = 2000;
// A row's values whose memory a spare batch keeps for the next rows.
constexpr std::size_t kKeptRowBytes = 1u << 20;

// A name with a path separator would put the file outside the data cache.
bool usable_as_file_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool contains_ignoring_case(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
    if (sql_text::equal_ignoring_case(text.substr(i, word.size()), word)) return true;
  return false;
}

// Whether the source table has an AUTO_INCREMENT column; a question that fails answers no.
bool has_auto_increment(Connection& source, std::string_view table) {
  ReaderOutcome o = source.open_reader(mysql::auto_increment_query(table));
  if (o.status != ReaderOutcome::Status::Rows || o.reader->column_count() < 2) return false;
  bool found = false;
  while (o.reader->next())
    if (!o.reader->is_null(1) && contains_ignoring_case(o.reader->value(1), "auto_increment")) found = true;
  return found;
}

// SET IDENTITY_INSERT for one table on the target's session: one table of a session may have it
// on at a time, so it goes off again however the copy ends.
class IdentityInsert {
 public:
  IdentityInsert(Connection* target, std::string_view table) : target_(target), table_(mssql::bracketed(table)) {}
  ~IdentityInsert() { off(); }
  IdentityInsert(const IdentityInsert&) = delete;
  IdentityInsert& operator=(const IdentityInsert&) = delete;

  // A target table without an identity refuses it; its rows then go in as they are.
  void on() { on_ = target_->run("SET IDENTITY_INSERT " + table_ + " ON").ok; }
  void off() {
    if (on_ && connected(target_)) target_->run("SET IDENTITY_INSERT " + table_ + " OFF");
    on_ = false;
  }

 private:
  Connection* target_;
  std::string table_;
  bool on_ = false;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::function<bool()> stop_check(const SchedulerStateCell& state) {
  return [&state] { return stop_requested(state); };
}

std::string backup_file_name(std::string_view table) { return std::string(table) + ".data"; }

std::size_t rows_per_statement(std::size_t requested, std::size_t columns) {
  const std::size_t by_values = kMaxBatchValues / std::max<std::size_t>(1, columns);
  return std::max<std::size_t>(1, std::min({requested, kMaxBatchRows, by_values}));
}

struct PreparedTransfer {
  PreparedTransfer(Messenger& m, Connection* from, Connection* to, const TransferRequest& r)
      : messenger(m), source(from), target(to), request(r) {}
  Messenger& messenger;
  Connection* source;
  Connection* target;
  TransferRequest request;
  TransferResult result;
  bool opened = false;  // rows to read; otherwise result is the outcome already
  bool explicit_identity = false;
  std::unique_lock<std::recursive_mutex> source_guard;
  ReaderOutcome outcome;
};

void PreparedTransferEnd::operator()(PreparedTransfer* p) const { delete p; }

TransferResult transfer_data(Messenger& messenger, Connection* source, Connection* target,
                             const TransferRequest& request) {
  PreparedTransferPtr prepared = open_transfer(messenger, source, target, request);
  return run_transfer(*prepared);
}

PreparedTransferPtr open_transfer(Messenger& messenger, Connection* source, Connection* target,
                                  const TransferRequest& given) {
  PreparedTransferPtr p(new PreparedTransfer(messenger, source, target, given));
  const TransferRequest& request = p->request;
  TransferResult& result = p->result;
  messenger.report("Enter TABULON_Convert_Data");
  if (!connected(source)) {
    messenger.output_only(system_error_text("No Source Connection!"));
    result.text = kFalse;
    return p;
  }
  if (!connected(target)) {
    messenger.output_only(system_error_text("No Target Connection!"));
    result.text = kFalse;
    return p;
  }

  // A conditions file that went bad after the task's check must not turn into a copy of every row.
  if (std::string unreadable;
      !request.condition_file.empty() && !ConditionFile(request.condition_file).check(&unreadable)) {
    messenger.report("E::%s", unreadable.c_str());
    result.text = kFalse;
    return p;
  }
  const std::string condition = request.condition_file.empty()
                                    ? std::string()
                                    : ConditionFile(request.condition_file).read(request.database, request.table);
  const SourceQuoting quoting = condition.empty() ? SourceQuoting{} : source_quoting(source);
  if (const std::string fault = condition_fault(condition, quoting); !fault.empty()) {
    // Never sent: as the source reads it, it would be more than the one expression of a where
    // clause (a second statement, a comment hiding the rest, a parenthesis closing the chunk's).
    messenger.report(
        "E::The migration condition [%s] of table [%s] %s: it must be one WHERE expression, the table "
        "is not copied",
        condition.c_str(), request.table.c_str(), fault.c_str());
    result.condition_refused = "the migration condition [" + condition + "] " + fault;
    result.text = kFalse;
    return p;
  }
  const std::string expression = condition_expression(condition, quoting);
  const std::string condition_part = expression.empty() ? std::string() : " where " + expression;

  ReadKey key;
  if (request.read_chunk_rows > 0) key = find_read_key(*source, request.table);
  std::string long_width;
  const std::string select_list = exact_select_list(*source, request.table, &long_width);
  p->explicit_identity = has_auto_increment(*source, request.table);
  // The source stays ours from the first chunk to the last, as it would for one select. Its
  // rows are read on this thread: the MariaDB driver can leave its connection's lock held by a
  // thread after a failed statement, which a reading thread of our own would turn into a hang.
  // Further connections, when used, each live and die on a reading thread of their own.
  p->source_guard = source->lock();
  bool chunked = false;
  auto open = [&]() {
    ReaderOutcome o;
    if (!key.empty()) {
      ChunkPlan plan;
      plan.max_rows = request.read_chunk_rows;
      plan.parallel_connections = request.read_connections;
      plan.budget_bytes = std::max<std::size_t>(1, request.read_chunk_bytes);
      plan.long_width = long_width;
      plan.select_list = select_list;
      o = open_chunked_rows(*source, request.table, condition, key, plan);
      chunked = o.status == ReaderOutcome::Status::Rows;
    }
    // Without a key, or when the condition does not fit a chunk's select (it holds an order by
    // or a limit), the table is read with the one select of the row-by-row design.
    if (!chunked) {
      std::string query = mysql::table_rows_query(request.table, condition_part);
      if (query.starts_with("select * ")) query.replace(7, 1, select_list);  // the exact list for its "*"
      o = source->open_reader(query);
    }
    return o;
  };
  p->outcome = open();
  ReaderOutcome& outcome = p->outcome;
  result.chunked = chunked;
  switch (outcome.status) {
    case ReaderOutcome::Status::ExecFailed:
      messenger.report_text(outcome.error);
      result.text = kFalse;
      return p;
    case ReaderOutcome::Status::NoRowset:
      messenger.output_only(kResultSuccess);
      result.text = kResultSuccess;
      return p;
    case ReaderOutcome::Status::ColumnsFailed:
      result.text = outcome.error;
      return p;
    case ReaderOutcome::Status::Rows:
      break;
  }
  p->opened = true;
  return p;
}

TransferResult run_transfer(PreparedTransfer& p, const std::function<void()>& on_rows_read) {
  if (!p.opened) {
    if (p.source_guard.owns_lock()) p.source_guard.unlock();
    return p.result;
  }
  Messenger& messenger = p.messenger;
  Connection* target = p.target;
  const TransferRequest& request = p.request;
  TransferResult& result = p.result;
  ReaderOutcome& outcome = p.outcome;
  const bool explicit_identity = p.explicit_identity;
  RowReader& reader = *outcome.reader;

  // Created (emptied) for every transfer that gets this far; filled only with Auto Backup on.
  File backup;
  if (usable_as_file_name(request.table)) {
    const std::filesystem::path path = request.data_cache.empty()
                                           ? std::filesystem::path(backup_file_name(request.table))
                                           : request.data_cache / backup_file_name(request.table);
    backup.reset(std::fopen(path.c_str(), "wb"));
  }
  result.backup_failed = request.auto_backup && !backup;

  const int columns = reader.column_count();
  std::vector<ValueKind> kinds;
  kinds.reserve(static_cast<std::size_t>(columns));
  for (int i = 0; i < columns; ++i) kinds.push_back(value_kind(reader.column(i)));
  // A generated column the target computes itself is read (verify compares it) but not written.
  std::vector<bool> written(static_cast<std::size_t>(columns), true);
  bool skips = false;
  for (int i = 0; i < columns; ++i)
    for (const std::string& name : request.computed_columns)
      if (sql_text::equal_ignoring_case(name, reader.column(i).name)) {
        written[static_cast<std::size_t>(i)] = false;
        skips = true;
      }

  // Explicit identity values, and columns left out, need the column list; the names are the
  // source's, as the target table keeps them.
  std::string head = "insert into " + mssql::bracketed(request.table);
  if (explicit_identity || skips) {
    bool first = true;
    for (int i = 0; i < columns; ++i) {
      if (!written[static_cast<std::size_t>(i)]) continue;
      head += (first ? " (" : ",") + mssql::bracketed(reader.column(i).name);
      first = false;
    }
    head += ')';
  }
  head += " values (";
  // Several sessions: each sets IDENTITY_INSERT on its own; one: the target, here.
  WriteSessions* sessions =
      request.write_sessions && request.write_sessions->requested() > 1 ? request.write_sessions : nullptr;
  IdentityInsert identity_insert(target, request.table);
  if (explicit_identity && connected(target) && !sessions) identity_insert.on();
  const char* table = request.table.c_str();
  std::int64_t last_reported = -1;
  std::int64_t rows_read = 0;
  bool read_error_taken = false;

  // One row's outcome on the target, counted and reported as the row-by-row design does.
  auto account = [&](bool inserted, std::string failure, std::int64_t zero_dates) {
    if (inserted) {
      ++result.inserted;
      result.zero_dates_nulled += zero_dates;
    } else if (++result.failed == 1) {
      result.first_failure = std::move(failure);
    }
    // Once per counter value: rows that fail leave the counter where it was, and repeating
    // the line for each of them would flood the output window and the log.
    if (result.inserted % kProgressEvery == 0 && result.inserted != last_reported) {
      messenger.report("[%s] %lld records converted!", table, static_cast<long long>(result.inserted));
      last_reported = result.inserted;
    }
    if (request.on_row) request.on_row(result);
  };
  // Executes one statement on the target: whether it went through, and the provider's text.
  auto execute = [&](const std::string& statement, std::string& failure) {
    ++result.statements;
    if (connected(target)) {
      ExecOutcome executed = target->run(statement);
      if (!executed.ok) failure = std::move(executed.error);
      return executed.ok;
    }
    failure = "No Connection!";
    return execute_statement(messenger, target, statement, 0);  // reports the lost connection
  };

  const std::size_t per_statement = rows_per_statement(request.batch_rows, static_cast<std::size_t>(columns));
  std::string statement, single;
  auto single_statement = [&](const WriteRow& row) -> const std::string& {
    single.assign(head);
    single += row.values;
    single += ")\n";
    return single;
  };
  // The current row's values (without the parentheses) and its zero dates; the backup file
  // holds one statement per row whichever way the rows travel.
  auto take_row = [&](WriteRow& row) {
    ++rows_read;
    row.values.clear();
    row.zero_dates = 0;
    bool first = true;
    for (int i = 0; i < columns; ++i) {
      if (!written[static_cast<std::size_t>(i)]) continue;
      if (!first) row.values += ',';
      first = false;
      const bool is_null = reader.is_null(i);
      if (append_value(row.values, kinds[static_cast<std::size_t>(i)], is_null,
                       is_null ? std::string_view() : reader.value(i)))
        ++row.zero_dates;
    }
    if (request.auto_backup && backup) {
      const std::string& line = single_statement(row);
      if (std::fwrite(line.data(), 1, line.size(), backup.get()) != line.size()) result.backup_failed = true;
    }
  };
  auto stop_now = [&] { return request.stop_requested && request.stop_requested(); };
  // A stop ends the table short only when a row is left unread: one asked for while the last
  // row was on its way leaves the table whole, and it says it completed.
  auto end_on_stop = [&] {
    if (!reader.next()) return;
    messenger.report("Data Converting Terminaled!");
    result.stopped = true;
  };

  if (!sessions) {
    // The rows read and not yet sent. The strings are kept between batches so their memory
    // is reused.
    std::vector<WriteRow> pending(per_statement);
    std::size_t waiting = 0, waiting_bytes = 0;
    // Sends the waiting rows: as one statement, and when that fails, each row on its own, so
    // exactly the rows the target rejects fail.
    auto send = [&] {
      if (waiting == 0) return;
      bool all_in = false;
      if (waiting > 1) {
        statement.assign(head);
        for (std::size_t r = 0; r < waiting; ++r) {
          if (r > 0) statement += "),(";
          statement += pending[r].values;
        }
        statement += ")\n";
        std::string failure;
        all_in = execute(statement, failure);
      }
      for (std::size_t r = 0; r < waiting; ++r) {
        if (all_in) {
          account(true, {}, pending[r].zero_dates);
          continue;
        }
        std::string failure;
        const bool inserted = execute(single_statement(pending[r]), failure);
        account(inserted, std::move(failure), pending[r].zero_dates);
      }
      for (std::size_t r = 0; r < waiting; ++r)
        if (pending[r].values.capacity() > kKeptRowBytes) std::string().swap(pending[r].values);
      waiting = 0;
      waiting_bytes = 0;
    };

    while (reader.next()) {
      WriteRow& row = pending[waiting++];
      take_row(row);
      waiting_bytes += row.values.size();
      if (waiting == per_statement || waiting_bytes >= request.batch_bytes) send();
      if (stop_now()) {
        send();
        end_on_stop();
        break;
      }
    }
    if (!result.stopped) send();
  } else {
    // The batches go to whichever session is free and come back in any order; they are
    // counted in the order of the rows, so counters, progress lines and the first failure
    // are those of one session.
    if (sessions->unopened() > 0 && sessions->take_unopened_report())
      messenger.report("T::%d of the %d target sessions could not be opened: the rows go over %d", sessions->unopened(),
                       sessions->requested(), sessions->live());
    const WriteTable write_table{head, explicit_identity ? mssql::bracketed(request.table) : std::string()};
    // The number of sessions is measured on the batches as they come back, unless it is fixed.
    SessionCount& session_count = sessions->session_count();
    session_count.begin_table();
    const auto began = std::chrono::steady_clock::now();
    auto seconds = [&] {
      if (request.clock) return request.clock();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    std::optional<int> count_change;
    // A count decided on the last table's final batches (or a measured count short of sessions
    // lost since) is taken up once this table has shown it is more than a few batches.
    std::optional<int> carried;
    if (!session_count.is_fixed() && session_count.wanted() != sessions->live()) carried = session_count.wanted();
    std::vector<char> writers(kMaxWriteConnections + 1, 0);
    std::map<std::uint64_t, std::unique_ptr<WriteBatch>> early;
    std::vector<std::unique_ptr<WriteBatch>> spare;
    std::unique_ptr<WriteBatch> current;
    std::uint64_t next_sequence = 0, next_counted = 0;
    std::size_t in_flight = 0, bytes_in_flight = 0;
    auto count_batch = [&](WriteBatch& b) {
      result.statements += b.statements;
      for (std::size_t r = 0; r < b.count; ++r)
        account(b.inserted[r] != 0, std::move(b.failures[r]), b.rows[r].zero_dates);
    };
    // Batches whose session was lost on them wait until every other batch of the table is back.
    std::vector<std::unique_ptr<WriteBatch>> held;
    auto take = [&](bool wait) {
      for (auto& b : sessions->take_finished(wait)) {
        --in_flight;
        bytes_in_flight -= b->bytes;
        if (b->written_by > 0 && static_cast<std::size_t>(b->written_by) < writers.size()) writers[b->written_by] = 1;
        if (b->lost.empty() && !session_count.settled() && !carried) {
          if (auto change = session_count.written(static_cast<std::int64_t>(b->count), seconds()))
            count_change = change;
        }
        if (!b->lost.empty()) {
          held.push_back(std::move(b));
          continue;
        }
        const std::uint64_t sequence = b->sequence;
        early.emplace(sequence, std::move(b));
      }
    };
    // Each batch is one INSERT in autocommit: a statement whose link broke was rolled back or never
    // arrived, unless the server committed it and only its answer was lost. With nothing else in
    // flight the table's row count tells which: the rows known written, or those plus the rows
    // in doubt. Rows in doubt that the count cannot place are failed, never sent twice; rows the
    // statement never reached go again once, on a live session.
    const std::string bracketed_table = mssql::bracketed(request.table);
    auto settle = [&] {
      std::int64_t known = 0, doubtful = 0;
      for (const auto& [sequence, b] : early) known += std::count(b->inserted.begin(), b->inserted.end(), 1);
      for (const auto& b : held) {
        known += std::count(b->inserted.begin(), b->inserted.end(), 1);
        doubtful += static_cast<std::int64_t>(b->in_doubt.size());
      }
      std::optional<std::int64_t> counted;
      if (request.target_rows_before && sessions->live() > 0) {
        auto job = std::make_unique<WriteBatch>();
        job->count_of = bracketed_table;
        sessions->submit(std::move(job));
        for (auto& b : sessions->take_finished(true)) counted = b->counted;
      }
      const std::int64_t before = request.target_rows_before.value_or(0) + result.inserted + known;
      const bool none_in = counted && *counted == before;
      const bool all_in = counted && *counted == before + doubtful;
      for (auto& b : held) {
        std::int64_t found = 0, unknown = 0, again = 0, failed = 0;
        for (std::size_t r : b->in_doubt) {
          if (all_in && !none_in) {
            b->inserted[r] = 1;
            b->failures[r].clear();
            ++found;
          } else if (!none_in) {
            b->failures[r] =
                "its session was lost and the table's row count does not tell whether it was written: "
                "not sent again";
            ++unknown;
          }
        }
        const bool send_again = !b->resend && sessions->live() > 0;
        for (std::size_t r = 0; r < b->count; ++r) {
          if (b->inserted[r] || b->failures[r] != b->lost) continue;
          if (send_again) {
            b->failures[r].clear();
            ++again;
          } else {
            ++failed;
          }
        }
        std::string done;
        auto part = [&done](std::int64_t n, const char* what) {
          if (n > 0) done += (done.empty() ? "" : "; ") + std::to_string(n) + what;
        };
        part(found, " row(s) of its last statement found written by the table's row count");
        part(again, " row(s) sent again on a live session");
        part(unknown, " row(s) may have been written and were not sent again");
        part(failed, b->resend ? " row(s) failed, lost again after being sent once more"
                               : " row(s) failed, no session is left to send them");
        if (done.empty()) done = "nothing was left to send";
        messenger.report("%s[%s] Target session %d of %d%s was lost: %s; %s",
                         unknown + failed > 0 ? "E::" : "T::", table, b->lost_session, sessions->requested(),
                         b->lost_session == 1 ? " (the task's own)" : "", b->lost.c_str(), done.c_str());
        b->lost.clear();
        if (again > 0) {
          b->resend = true;
          bytes_in_flight += b->bytes;
          sessions->submit(std::move(b));
          ++in_flight;
        } else {
          const std::uint64_t sequence = b->sequence;
          early.emplace(sequence, std::move(b));
        }
      }
      held.clear();
    };
    auto collect = [&](bool wait) {
      take(wait);
      if (!held.empty()) {
        while (in_flight > 0) take(true);
        settle();
      }
      while (!early.empty() && early.begin()->first == next_counted) {
        std::unique_ptr<WriteBatch> b = std::move(early.begin()->second);
        early.erase(early.begin());
        count_batch(*b);
        ++next_counted;
        // A spare batch keeps its rows' memory for reuse, but not that of a long value: a few
        // such rows would otherwise stay held by every spare batch.
        for (std::size_t r = 0; r < b->count; ++r)
          if (b->rows[r].values.capacity() > kKeptRowBytes) std::string().swap(b->rows[r].values);
        spare.push_back(std::move(b));
      }
    };
    // Sessions are added or taken back between batches, on this thread. The reading waits while
    // new ones log in: a login left to run beside the reading was seen to finish only once the
    // table's rows were all read.
    auto adapt = [&] {
      if (carried && next_sequence >= 2 * static_cast<std::uint64_t>(*carried))
        count_change = std::exchange(carried, {});
      if (!count_change) return;
      const int want = *std::exchange(count_change, std::nullopt);
      const int live = sessions->live();
      if (want > live) {
        sessions->grow(want);
        sessions->wait_opened();
        const int now = sessions->live();
        session_count.changed(now, now < want ? std::to_string(want - now) + " could not be opened" : std::string());
      } else if (want < live) {
        sessions->shrink(want);
        session_count.changed(sessions->live(), {});
      }
    };
    auto send = [&] {
      if (!current || current->count == 0) return;
      // The values in flight stay within their bytes: a batch that would go beyond waits for
      // those before it, and one above them goes alone.
      while (in_flight > 0 && bytes_in_flight + current->bytes > request.bytes_in_flight) collect(true);
      // A count decided on the batches back so far is taken up before this one goes, so that
      // one decided after the table's last batch was sent waits for the next table, whichever
      // of the collections below its batch happened to come back in.
      adapt();
      current->sequence = next_sequence++;
      bytes_in_flight += current->bytes;
      sessions->submit(std::move(current));
      ++in_flight;
      // Two batches per session in flight at most: the sessions never wait for the reading,
      // and the rows held stay bounded.
      collect(false);
      const std::size_t most = 2 * static_cast<std::size_t>(std::max(1, sessions->live()));
      while (in_flight >= most) collect(true);
    };
    auto drain = [&] {
      send();
      while (in_flight > 0) collect(true);
    };
    while (reader.next()) {
      if (!current) {
        if (spare.empty()) {
          current = std::make_unique<WriteBatch>();
        } else {
          current = std::move(spare.back());
          spare.pop_back();
        }
        current->table = &write_table;
        current->count = current->bytes = 0;
        if (current->rows.size() < per_statement) current->rows.resize(per_statement);
      }
      WriteRow& row = current->rows[current->count++];
      take_row(row);
      current->bytes += row.values.size();
      if (current->count == per_statement || current->bytes >= request.batch_bytes) send();
      if (stop_now()) {
        drain();
        end_on_stop();
        break;
      }
      if (sessions->live() == 0) {
        // Nothing can be written any more: the rows read so far come back failed, the rest
        // are not read.
        drain();
        result.target_lost = true;
        break;
      }
    }
    if (!result.stopped && !result.target_lost) {
      send();
      // Every row is read: the source is free for what comes next while the last batches are
      // written.
      result.read_error = reader.error();
      read_error_taken = true;
      outcome.reader.reset();
      if (on_rows_read) on_rows_read();
    }
    drain();
    sessions->end_table();
    result.write_sessions = static_cast<int>(std::count(writers.begin(), writers.end(), 1));
    result.write_sessions_why = session_count.why_for_table(next_sequence);
  }
  identity_insert.off();
  if (!result.stopped && !result.target_lost && !read_error_taken) result.read_error = reader.error();
  outcome.reader.reset();
  p.source_guard.unlock();

  // A stopped table says how far it got, never that it completed.
  if (result.stopped)
    messenger.report("T::[%s] %lld records converted, convertion STOPPED!", table,
                     static_cast<long long>(result.inserted));
  else
    messenger.report("[%s] %lld records converted, convertion completed SUCCESSFULLY!", table,
                     static_cast<long long>(result.inserted));
  if (result.write_sessions > 0)
    messenger.report("[%s] written by %d target session%s: %s", table, result.write_sessions,
                     result.write_sessions == 1 ? "" : "s", result.write_sessions_why.c_str());
  if (!result.read_error.empty())
    messenger.report("E::[%s] Reading the rows broke off: %s", table, result.read_error.c_str());
  if (result.target_lost)
    messenger.report("E::[%s] No target session is left: the rows after the first %lld were not read!", table,
                     static_cast<long long>(rows_read));
  if (result.failed > 0) {
    messenger.report("E::[%s] %lld record(s) failed to convert!", table, static_cast<long long>(result.failed));
    messenger.report("E::[%s] First failure: %s", table, result.first_failure.c_str());
  }
  if (!result.chunked && request.read_chunk_rows > 0 && static_cast<std::size_t>(rows_read) > request.read_chunk_rows)
    messenger.report(
        "T::[%s] has no primary key or unique NOT NULL key to read it in chunks: its %lld rows were "
        "read in one piece, held in memory whole by the driver",
        table, static_cast<long long>(rows_read));
  if (result.zero_dates_nulled > 0)
    messenger.report("T::[%s] %lld zero date value(s) converted to NULL!", table,
                     static_cast<long long>(result.zero_dates_nulled));
  if (backup && std::fclose(backup.release()) != 0 && request.auto_backup) result.backup_failed = true;
  if (result.backup_failed)
    messenger.report("E::[%s] Auto backup file %s could not be written!", table,
                     backup_file_name(request.table).c_str());
  messenger.report("Leave TABULON_Convert_Data");
  result.text = kTrue;
  return result;
}

}  // namespace tabulon
