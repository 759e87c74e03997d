#include "migration/table_reader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "data/odbc_connection.h"
#include "dialects/mysql_dialect.h"

namespace tabulon {

namespace {

constexpr std::size_t kMinChunkRows = 100;

std::string hex_of(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_number(std::string_view t) {
  std::size_t i = 0, digits = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  return digits > 0 && i == t.size();
}

// The types whose text form, written back as a literal, compares as the column's values sort.
// Floats lose digits in their text form, enum and set sort by their number, bit arrives as hex.
std::optional<KeyLiteral> literal_of_type(std::string_view data_type) {
  static const std::map<std::string, KeyLiteral> kTypes = {
      {"tinyint", KeyLiteral::Number}, {"smallint", KeyLiteral::Number}, {"mediumint", KeyLiteral::Number},
      {"int", KeyLiteral::Number},     {"integer", KeyLiteral::Number},  {"bigint", KeyLiteral::Number},
      {"decimal", KeyLiteral::Number}, {"numeric", KeyLiteral::Number},  {"year", KeyLiteral::Number},
      {"char", KeyLiteral::Text},      {"varchar", KeyLiteral::Text},    {"date", KeyLiteral::Time},
      {"datetime", KeyLiteral::Time},  {"timestamp", KeyLiteral::Time},  {"time", KeyLiteral::Time},
      {"binary", KeyLiteral::Bytes},   {"varbinary", KeyLiteral::Bytes}};
  const auto it = kTypes.find(lower(data_type));
  if (it == kTypes.end()) return std::nullopt;
  return it->second;
}

// A key value as a MySQL literal. Text goes in hexadecimal with an introducer, which reads the
// same whatever the server's sql_mode says about backslashes, and compares in the column's
// collation (a column's collation outranks a literal's).
std::string key_literal(KeyLiteral kind, std::string_view value) {
  switch (kind) {
    case KeyLiteral::Number:
      if (is_number(value)) return std::string(value);
      break;
    case KeyLiteral::Text:
      return value.empty() ? std::string("''") : "_utf8mb4 X'" + hex_of(value) + "'";
    case KeyLiteral::Bytes:
      // The reader gives binary values as their hex digits already.
      return "X'" + std::string(value) + "'";
    case KeyLiteral::Time:
      break;
  }
  return mysql::literal(value);
}

// (k1 > v1 or (k1 = v1 and (k2 > v2 or (k2 = v2 and k3 > v3)))): the rows after the last one
// in key order; spelt out rather than as a row comparison, which MariaDB does not run as a
// range over the index.
std::string after_key(const ReadKey& key, const std::vector<std::string>& last, std::size_t from = 0) {
  const std::string column = mysql::backquoted(key[from].name);
  const std::string value = key_literal(key[from].literal, last[from]);
  if (from + 1 == key.size()) return column + " > " + value;
  return column + " > " + value + " or (" + column + " = " + value + " and (" + after_key(key, last, from + 1) + "))";
}

// The session settings that change how values read: the same on both connections, or the
// read-ahead is not used.
constexpr char kSessionFacts[] = "select @@character_set_results, @@time_zone";

std::optional<std::string> session_facts(Connection& c) {
  ReaderOutcome o = c.open_reader(kSessionFacts);
  if (o.status != ReaderOutcome::Status::Rows || !o.reader->next() || o.reader->column_count() < 2) return std::nullopt;
  return std::string(o.reader->value(0)) + "\n" + std::string(o.reader->value(1));
}

// As many rows as fit the budget at the width the last chunk had.
std::size_t next_chunk_limit(const ChunkPlan& plan, std::size_t rows, std::size_t bytes) {
  const std::size_t width = std::max<std::size_t>(1, bytes / std::max<std::size_t>(1, rows));
  const std::size_t fit = std::max(kMinChunkRows, plan.budget_bytes / width);
  return std::max<std::size_t>(1, std::min(plan.max_rows, fit));
}

// One chunk's rows copied out of the driver, values back to back.
struct CopiedChunk {
  std::size_t limit = 0;
  std::size_t rows = 0;
  std::string bytes;
  std::vector<std::size_t> ends;  // per value, row by row: where it ends in bytes
  std::vector<char> nulls;
};

// Reads the chunks after a given key on a second connection of its own, one chunk ahead of the
// consumer: the driver loads a chunk whole before its first row, and that wait then overlaps the
// consumer's work on the chunk before. Every call on the second connection, its opening and
// closing included, is made on the one helper thread (the MariaDB driver can leave a
// connection's lock with the thread of a failed statement). Any failure ends the helper; the
// consumer then goes on on its own connection from the last row it took.
class ReadAhead {
 public:
  ReadAhead(std::function<std::unique_ptr<DbConnection>()> opener, std::string facts, std::string table,
            std::string condition, ReadKey key, ChunkPlan plan, int columns, std::vector<int> positions,
            std::vector<std::string> after, std::size_t limit)
      : table_(std::move(table)),
        condition_(std::move(condition)),
        key_(std::move(key)),
        plan_(plan),
        columns_(columns),
        positions_(std::move(positions)) {
    thread_ = std::thread([this, opener = std::move(opener), facts = std::move(facts), after = std::move(after),
                           limit]() mutable { run(opener, facts, std::move(after), limit); });
  }
  ~ReadAhead() {
    {
      std::lock_guard g(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// The next chunk; nothing when the helper failed (or was never able to read).
  std::optional<CopiedChunk> take() {
    std::unique_lock l(mutex_);
    changed_.wait(l, [&] { return queued_.has_value() || ended_; });
    if (!queued_) return std::nullopt;
    std::optional<CopiedChunk> out = std::move(queued_);
    queued_.reset();
    changed_.notify_all();
    return out;
  }

 private:
  bool stopping() {
    std::lock_guard g(mutex_);
    return stop_;
  }

  void run(const std::function<std::unique_ptr<DbConnection>()>& opener, const std::string& facts,
           std::vector<std::string> after, std::size_t limit) {
    std::unique_ptr<DbConnection> sibling = opener ? opener() : nullptr;
    if (sibling && session_facts(*sibling) == facts) {
      while (read_chunk(*sibling, after, limit)) {
      }
    }
    sibling.reset();  // closed on this thread, as it was used
    std::lock_guard g(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  // Reads one chunk and queues it; false when it was the last, failed, or the reader stopped.
  bool read_chunk(DbConnection& sibling, std::vector<std::string>& after, std::size_t& limit) {
    {
      // One chunk waits at most: the next is asked for once the consumer has taken it.
      std::unique_lock l(mutex_);
      changed_.wait(l, [&] { return !queued_.has_value() || stop_; });
      if (stop_) return false;
    }
    ReaderOutcome o = sibling.open_reader(chunk_query(table_, condition_, key_, after, limit));
    if (o.status != ReaderOutcome::Status::Rows || o.reader->column_count() != columns_) return false;
    RowReader& r = *o.reader;
    CopiedChunk chunk;
    chunk.limit = limit;
    chunk.bytes.reserve(plan_.budget_bytes + plan_.budget_bytes / 4);
    chunk.ends.reserve(limit * static_cast<std::size_t>(columns_));
    chunk.nulls.reserve(limit * static_cast<std::size_t>(columns_));
    while (r.next()) {
      for (int i = 0; i < columns_; ++i) {
        const bool null = r.is_null(i);
        if (!null) chunk.bytes.append(r.value(i));
        chunk.nulls.push_back(null ? 1 : 0);
        chunk.ends.push_back(chunk.bytes.size());
      }
      ++chunk.rows;
      if (chunk.rows % 1024 == 0 && stopping()) return false;
    }
    if (!r.error().empty()) return false;
    o.reader.reset();
    if (chunk.rows > 0) {
      // The last row's key, where the next chunk starts.
      const std::size_t base = (chunk.rows - 1) * static_cast<std::size_t>(columns_);
      for (std::size_t k = 0; k < positions_.size(); ++k) {
        const std::size_t at = base + static_cast<std::size_t>(positions_[k]);
        if (chunk.nulls[at]) return false;
        const std::size_t from = at == 0 ? 0 : chunk.ends[at - 1];
        after[k].assign(chunk.bytes, from, chunk.ends[at] - from);
      }
    }
    const bool last = chunk.rows < limit;
    const std::size_t rows = chunk.rows, bytes = chunk.bytes.size();
    {
      std::lock_guard g(mutex_);
      queued_ = std::move(chunk);
    }
    changed_.notify_all();
    if (last) return false;
    limit = next_chunk_limit(plan_, rows, bytes);
    return true;
  }

  const std::string table_, condition_;
  const ReadKey key_;
  const ChunkPlan plan_;
  const int columns_;
  const std::vector<int> positions_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<CopiedChunk> queued_;
  bool ended_ = false;
  bool stop_ = false;
  std::thread thread_;
};

class ChunkedReader : public RowReader {
 public:
  ChunkedReader(Connection& source, std::string table, std::string condition, ReadKey key, ChunkPlan plan,
                std::unique_ptr<RowReader> first, std::size_t first_limit, std::vector<int> key_positions)
      : source_(source),
        table_(std::move(table)),
        condition_(std::move(condition)),
        key_(std::move(key)),
        plan_(plan),
        current_(std::move(first)),
        limit_(first_limit),
        positions_(std::move(key_positions)),
        last_(key_.size()) {
    for (int i = 0; i < current_->column_count(); ++i) columns_.push_back(current_->column(i));
  }

  int column_count() const override { return static_cast<int>(columns_.size()); }
  const ColumnInfo& column(int i) const override { return columns_.at(static_cast<std::size_t>(i)); }
  bool is_null(int i) const override {
    return copied_ ? copied_->nulls[copied_at(i)] != 0 : current_->is_null(i);
  }
  std::string_view value(int i) const override {
    if (!copied_) return current_->value(i);
    const std::size_t at = copied_at(i);
    const std::size_t from = at == 0 ? 0 : copied_->ends[at - 1];
    return std::string_view(copied_->bytes).substr(from, copied_->ends[at] - from);
  }
  const std::string& error() const override { return error_; }

  bool next() override {
    for (;;) {
      if (current_) {
        if (current_->next()) return took_row();
        if (!current_->error().empty()) return fail(current_->error());
        current_.reset();  // frees the driver's copy of the chunk before the next one comes
      } else if (copied_) {
        if (copied_row_ + 1 < copied_->rows) {
          ++copied_row_;
          return took_row();
        }
        copied_.reset();
      } else {
        return false;
      }
      if (rows_ < limit_) return false;  // a chunk that was not full is the last
      const std::size_t limit = next_chunk_limit(plan_, rows_, bytes_);
      rows_ = 0;
      bytes_ = 0;
      if (std::optional<CopiedChunk> chunk = ahead_chunk(limit)) {
        copied_ = std::move(chunk);
        copied_row_ = static_cast<std::size_t>(-1);
        limit_ = copied_->limit;
        continue;
      }
      limit_ = limit;
      ReaderOutcome next = source_.open_reader(chunk_query(table_, condition_, key_, last_, limit_));
      if (next.status != ReaderOutcome::Status::Rows)
        return fail(next.error.empty() ? "The next chunk of rows returned no result" : next.error);
      if (next.reader->column_count() != column_count()) return fail("The table's columns changed while it was read");
      current_ = std::move(next.reader);
    }
  }

 private:
  std::size_t copied_at(int i) const { return copied_row_ * columns_.size() + static_cast<std::size_t>(i); }

  bool took_row() {
    ++rows_;
    for (std::size_t k = 0; k < positions_.size(); ++k) {
      if (is_null(positions_[k])) return fail("A key column read as NULL");
      last_[k].assign(value(positions_[k]));
    }
    for (int i = 0; i < static_cast<int>(columns_.size()); ++i) bytes_ += value(i).size();
    return true;
  }

  // The chunk after last_ from the read-ahead, started with the second chunk; nothing when the
  // source offers no second connection or the read-ahead failed: the chunks are then read here.
  std::optional<CopiedChunk> ahead_chunk(std::size_t limit) {
    if (!ahead_tried_) {
      ahead_tried_ = true;
      auto* db = plan_.read_ahead ? dynamic_cast<DbConnection*>(&source_) : nullptr;
      std::optional<std::string> facts = db ? session_facts(*db) : std::nullopt;
      if (facts)
        ahead_ = std::make_unique<ReadAhead>(db->sibling_opener(), std::move(*facts), table_, condition_, key_, plan_,
                                             column_count(), positions_, last_, limit);
    }
    if (!ahead_) return std::nullopt;
    std::optional<CopiedChunk> chunk = ahead_->take();
    if (!chunk) ahead_.reset();
    return chunk;
  }

  bool fail(std::string error) {
    error_ = std::move(error);
    current_.reset();
    copied_.reset();
    ahead_.reset();
    return false;
  }

  Connection& source_;
  std::string table_, condition_;
  ReadKey key_;
  ChunkPlan plan_;
  std::unique_ptr<RowReader> current_;
  std::size_t limit_;
  std::vector<int> positions_;
  std::vector<std::string> last_;
  std::vector<ColumnInfo> columns_;
  std::size_t rows_ = 0, bytes_ = 0;
  std::string error_;
  std::optional<CopiedChunk> copied_;
  std::size_t copied_row_ = 0;
  bool ahead_tried_ = false;
  std::unique_ptr<ReadAhead> ahead_;
};

}  // namespace

std::string read_key_query(std::string_view table) {
  return "select s.INDEX_NAME, s.SEQ_IN_INDEX, s.COLUMN_NAME, s.SUB_PART, c.IS_NULLABLE, c.DATA_TYPE "
         "from information_schema.STATISTICS s join information_schema.COLUMNS c "
         "on c.TABLE_SCHEMA = s.TABLE_SCHEMA and c.TABLE_NAME = s.TABLE_NAME and c.COLUMN_NAME = s.COLUMN_NAME "
         "where s.TABLE_SCHEMA = database() and s.TABLE_NAME = " +
         (table.empty() ? std::string("''") : "_utf8mb4 X'" + hex_of(table) + "'") +
         " and s.NON_UNIQUE = 0 order by s.INDEX_NAME <> 'PRIMARY', s.INDEX_NAME, s.SEQ_IN_INDEX";
}

ReadKey find_read_key(Connection& source, std::string_view table) {
  ReaderOutcome outcome = source.open_reader(read_key_query(table));
  if (outcome.status != ReaderOutcome::Status::Rows || outcome.reader->column_count() < 6) return {};
  RowReader& r = *outcome.reader;
  struct Candidate {
    ReadKey key;
    bool usable = true;
    bool primary = false;
  };
  std::vector<std::pair<std::string, Candidate>> indexes;  // in the order the server gives
  while (r.next()) {
    const std::string name(r.value(0));
    if (indexes.empty() || indexes.back().first != name) indexes.push_back({name, Candidate{}});
    Candidate& c = indexes.back().second;
    c.primary = name == "PRIMARY";
    const auto literal = literal_of_type(r.value(5));
    if (!r.is_null(3) || r.value(4) != "NO" || !literal) {
      c.usable = false;
      continue;
    }
    c.key.push_back({std::string(r.value(2)), *literal});
  }
  if (!r.error().empty()) return {};
  const Candidate* best = nullptr;
  for (const auto& [name, c] : indexes) {
    if (!c.usable || c.key.empty()) continue;
    if (c.primary) return c.key;
    if (!best || c.key.size() < best->key.size()) best = &c;
  }
  return best ? best->key : ReadKey{};
}

std::string chunk_query(std::string_view table, std::string_view condition, const ReadKey& key,
                        const std::vector<std::string>& last, std::size_t limit) {
  std::string q = "select * from " + mysql::backquoted(table);
  const bool after = !last.empty() && last.size() == key.size();
  if (!condition.empty() || after) q += " where ";
  if (!condition.empty()) q += "(" + std::string(condition) + ")";
  if (!condition.empty() && after) q += " and ";
  if (after) q += "(" + after_key(key, last) + ")";
  q += " order by ";
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (i > 0) q += ",";
    q += mysql::backquoted(key[i].name);
  }
  q += " limit " + std::to_string(limit);
  return q;
}

ReaderOutcome open_chunked_rows(Connection& source, std::string_view table, std::string_view condition,
                                const ReadKey& key, const ChunkPlan& plan) {
  // A condition holding a statement separator never reaches the driver inside a chunk: the
  // caller's one select refuses it with a reason, and the driver is not left locked.
  if (mysql::holds_statement_separator(condition)) return {};
  const std::size_t first_limit = std::max<std::size_t>(1, std::min(plan.first_rows, plan.max_rows));
  ReaderOutcome outcome = source.open_reader(chunk_query(table, condition, key, {}, first_limit));
  if (outcome.status != ReaderOutcome::Status::Rows) return outcome;
  std::vector<int> positions;
  for (const KeyColumn& k : key) {
    int found = -1;
    for (int i = 0; i < outcome.reader->column_count() && found < 0; ++i)
      if (lower(outcome.reader->column(i).name) == lower(k.name)) found = i;
    if (found < 0) {
      outcome.reader.reset();
      outcome.status = ReaderOutcome::Status::ColumnsFailed;
      outcome.error = "The key column " + k.name + " is not among the table's columns";
      return outcome;
    }
    positions.push_back(found);
  }
  outcome.reader = std::make_unique<ChunkedReader>(source, std::string(table), std::string(condition), key, plan,
                                                   std::move(outcome.reader), first_limit, std::move(positions));
  return outcome;
}

}  // namespace tabulon
