#include "transfer/table_reader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "data/odbc_connection.h"
#include "dialects/mysql_dialect.h"
#include "sql/sql_text.h"

namespace tabulon {

namespace {

std::string lower(std::string_view text) { return sql_text::ascii_lower(text); }

// The types whose text form, written back as a literal, compares as the column's values sort.
// Floats lose digits in their text form, enum and set sort by their number, bit arrives as hex.
std::optional<KeyLiteral> literal_of_type(std::string_view data_type) {
  static const std::map<std::string, KeyLiteral> kTypes = {
      {"tinyint", KeyLiteral::Integer}, {"smallint", KeyLiteral::Integer}, {"mediumint", KeyLiteral::Integer},
      {"int", KeyLiteral::Integer},     {"integer", KeyLiteral::Integer},  {"bigint", KeyLiteral::Integer},
      {"decimal", KeyLiteral::Number},  {"numeric", KeyLiteral::Number},   {"year", KeyLiteral::Number},
      {"char", KeyLiteral::Text},       {"varchar", KeyLiteral::Text},     {"date", KeyLiteral::Time},
      {"datetime", KeyLiteral::Time},   {"timestamp", KeyLiteral::Time},   {"time", KeyLiteral::Time},
      {"binary", KeyLiteral::Bytes},    {"varbinary", KeyLiteral::Bytes}};
  const auto it = kTypes.find(lower(data_type));
  if (it == kTypes.end()) return std::nullopt;
  return it->second;
}

// A key value as a MySQL literal. Text goes in hexadecimal with an introducer, which reads the
// same whatever the server's sql_mode says about backslashes, and compares in the column's
// collation (a column's collation outranks a literal's).
std::string key_literal(KeyLiteral kind, std::string_view value) {
  switch (kind) {
    case KeyLiteral::Integer:
    case KeyLiteral::Number:
      if (sql_text::is_plain_number(value)) return std::string(value);
      break;
    case KeyLiteral::Text:
      return value.empty() ? std::string("''") : "_utf8mb4 X'" + hex_digits(value) + "'";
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

// As many rows as fit the budget at the given width of a row, one at least: the driver holds a
// chunk whole, so rows of megabytes go a few at a time.
std::size_t chunk_limit(std::size_t max_rows, std::size_t budget_bytes, std::size_t width) {
  const std::size_t fit = budget_bytes / std::max<std::size_t>(1, width);
  return std::max<std::size_t>(1, std::min(max_rows, fit));
}

// Key values of an integer column, unsigned bigint included.
__extension__ typedef __int128 KeyNumber;

std::optional<KeyNumber> key_number(std::string_view text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative || (!text.empty() && text[0] == '+')) ++i;
  if (i == text.size() || text.size() - i > 20) return std::nullopt;
  KeyNumber n = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    n = n * 10 + (text[i] - '0');
  }
  return negative ? -n : n;
}

std::string key_text(KeyNumber n) {
  if (n == 0) return "0";
  const bool negative = n < 0;
  std::string digits;
  for (KeyNumber v = negative ? -n : n; v > 0; v /= 10)
    digits.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
  if (negative) digits.push_back('-');
  return std::string(digits.rbegin(), digits.rend());
}

// -1, 0 or 1 as a <=> b for plain decimal numbers ([-]digits[.digits]); nothing for other texts.
std::optional<int> compare_decimals(std::string_view a, std::string_view b) {
  if (!sql_text::is_plain_number(a) || !sql_text::is_plain_number(b)) return std::nullopt;
  const bool na = a.starts_with('-'), nb = b.starts_with('-');
  if (na) a.remove_prefix(1);
  if (nb) b.remove_prefix(1);
  if (a.starts_with('+')) a.remove_prefix(1);
  if (b.starts_with('+')) b.remove_prefix(1);
  auto split = [](std::string_view v) {
    const std::size_t dot = v.find('.');
    std::string_view whole = v.substr(0, dot), fraction = dot == std::string_view::npos ? "" : v.substr(dot + 1);
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    if (whole.empty()) whole = "0";
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    return std::pair{whole, fraction};
  };
  const auto [wa, fa] = split(a);
  const auto [wb, fb] = split(b);
  int magnitude = wa.size() != wb.size() ? (wa.size() < wb.size() ? -1 : 1)
                  : wa != wb             ? (wa < wb ? -1 : 1)
                  : fa != fb             ? (fa < fb ? -1 : 1)
                                         : 0;
  const bool zero = magnitude == 0 && wa == "0" && fa.empty();
  if (zero) return 0;
  if (na != nb) return na ? -1 : 1;
  return na ? -magnitude : magnitude;
}

// a <=> b for one key column's values as the server orders them; nothing where only the server
// knows (text in its collation, times of other shapes).
std::optional<int> compare_key_values(KeyLiteral kind, std::string_view a, std::string_view b) {
  if (a == b) return 0;
  switch (kind) {
    case KeyLiteral::Integer:
    case KeyLiteral::Number:
      return compare_decimals(a, b);
    case KeyLiteral::Bytes: {
      // Hex digits, two a byte: their order is the bytes' order.
      const std::string x = sql_text::ascii_lower(a), y = sql_text::ascii_lower(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case KeyLiteral::Time:
      // yyyy-mm-dd[ hh:mm:ss[.ffffff]] of one width sorts as its text; a negative time does not.
      if (a.size() != b.size() || a.starts_with('-') || b.starts_with('-')) return std::nullopt;
      return a < b ? -1 : 1;
    case KeyLiteral::Text:
      break;
  }
  return std::nullopt;
}

// Whether key `next` comes after key `last` in the read's order; nothing where only the server knows.
std::optional<bool> key_after(const ReadKey& key, const std::vector<std::string>& next,
                              const std::vector<std::string>& last) {
  for (std::size_t k = 0; k < key.size(); ++k) {
    const std::optional<int> c = compare_key_values(key[k].literal, next[k], last[k]);
    if (!c) return std::nullopt;
    if (*c != 0) return *c > 0;
  }
  return false;
}

std::string key_shown(const std::vector<std::string>& key) {
  std::string out;
  for (const std::string& v : key) out += (out.empty() ? "" : ", ") + v;
  return "(" + out + ")";
}

// The session settings that change how values read: the same on every connection, or the
// further connections are not used.
constexpr char kSessionFacts[] = "select @@character_set_results, @@time_zone";

std::optional<std::string> session_facts(Connection& c) {
  ReaderOutcome o = c.open_reader(kSessionFacts);
  if (o.status != ReaderOutcome::Status::Rows || o.reader->column_count() < 2 || !o.reader->next()) return std::nullopt;
  return std::string(o.reader->value(0)) + "\n" + std::string(o.reader->value(1));
}

// Rows copied out of the driver, values back to back.
struct CopiedBlock {
  std::size_t rows = 0;
  std::string bytes;
  std::vector<std::size_t> ends;  // per value, row by row: where it ends in bytes
  std::vector<char> nulls;

  std::string_view value(std::size_t at) const {
    const std::size_t from = at == 0 ? 0 : ends[at - 1];
    return std::string_view(bytes).substr(from, ends[at] - from);
  }
};

// Reads the rest of a table keyed by one integer column in ranges of the key, on further
// connections side by side, and hands the rows out in key order. A range is a bounded select
// (`k` >= lo and `k` <= hi, in chunks of at most block_rows rows); its width follows the rows
// per key value seen so far, so a range holds about one block. Every call on a further
// connection, opening and closing included, is made on the one thread that owns it (the MariaDB
// driver can leave a connection's lock with the thread of a failed statement). Queued blocks are
// bounded in number and, with the blocks being read, in bytes, so memory grows neither with the
// table nor with the width of its rows. Any failure ends the whole: the consumer
// then goes on on its own connection after the last row it took, so no row is lost or doubled.
class RangeFetcher {
 public:
  struct Setup {
    std::string table, condition, column, select_list = "*";
    int columns = 0;
    int key_position = 0;
    std::string facts;
    std::size_t block_rows = 0;
    std::size_t block_bytes = 0;          // the bytes of a block at most, once rows widen
    std::size_t row_bytes = 1;            // a row's bytes in the first chunk
    std::size_t ahead_bytes = 0;          // the blocks waiting and being read, together, at most
    std::size_t first_rows = 0;           // rows of the first chunk: where the ranges' ramp starts
    KeyNumber from = 0, to = 0;           // the key values still to read
    double rows_seen = 0, span_seen = 0;  // rows per key value so far, from the first chunk
  };

  RangeFetcher(std::function<std::unique_ptr<Connection>()> opener, Setup setup, int workers)
      : setup_(std::move(setup)),
        next_from_(setup_.from),
        workers_(workers),
        alive_(workers),
        row_bytes_(std::max<std::size_t>(1, setup_.row_bytes)) {
    for (int i = 0; i < workers; ++i) {
      try {
        threads_.emplace_back([this, opener] { work(opener); });
      } catch (const std::system_error&) {  // no more threads to be had: fewer connections
        std::lock_guard g(mutex_);
        alive_ -= workers - i;
        break;
      }
    }
  }
  ~RangeFetcher() {
    {
      std::lock_guard g(mutex_);  // under the lock, so that no waiting thread misses it
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  RangeFetcher(const RangeFetcher&) = delete;
  RangeFetcher& operator=(const RangeFetcher&) = delete;

  /// The next block in key order; nothing when every range is read or when reading failed.
  std::optional<CopiedBlock> take() {
    std::unique_lock l(mutex_);
    for (;;) {
      if (failed_) return std::nullopt;
      const auto it = slots_.find(consumed_);
      if (it != slots_.end() && !it->second.blocks.empty()) {
        CopiedBlock block = std::move(it->second.blocks.front());
        it->second.blocks.pop_front();
        --queued_;
        queued_bytes_ -= block.bytes.size();
        changed_.notify_all();
        return block;
      }
      if (it != slots_.end() && it->second.complete) {
        slots_.erase(it);
        ++consumed_;
        changed_.notify_all();
        continue;
      }
      if (it == slots_.end() && consumed_ == claimed_ && next_from_ > setup_.to) return std::nullopt;
      if (alive_ == 0) return std::nullopt;  // nobody left to read what remains
      changed_.wait(l);
    }
  }

 private:
  struct Slot {
    std::deque<CopiedBlock> blocks;
    bool complete = false;
  };

  void work(const std::function<std::unique_ptr<Connection>()>& opener) {
    std::unique_ptr<Connection> own;
    try {
      own = opener ? opener() : nullptr;
      if (own && session_facts(*own) == setup_.facts) {
        while (read_range(*own)) {
        }
      }
    } catch (const std::exception&) {  // out of memory for a block: the consumer reads on
      give_up();
    }
    own.reset();  // closed on this thread, as it was used
    std::lock_guard g(mutex_);
    --alive_;
    changed_.notify_all();
  }

  // Claims the next range and reads it; false when none is left, on a stop or on failure.
  bool read_range(Connection& own) {
    std::size_t index = 0;
    KeyNumber lo = 0, hi = 0;
    {
      std::lock_guard g(mutex_);
      if (stop_ || failed_ || next_from_ > setup_.to) return false;
      const double density = std::max(1e-9, (setup_.rows_seen + 1) / (setup_.span_seen + 1));
      // The first ranges are small and grow, twice the rows each time, to a block: the consumer
      // waits for the first range whole (the driver holds a result whole), and while it takes
      // those rows the larger ones behind it are read.
      std::size_t rows = setup_.block_rows;
      if (setup_.first_rows > 0 && claimed_ < 16) rows = std::min(rows, setup_.first_rows << (claimed_ + 1));
      const long double span = std::ceil(static_cast<long double>(std::max<std::size_t>(1, rows)) / density);
      const long double room = static_cast<long double>(setup_.to - next_from_) + 1;
      index = claimed_++;
      lo = next_from_;
      hi = span >= room ? setup_.to : lo + static_cast<KeyNumber>(span) - 1;
      next_from_ = hi + 1;
      slots_[index];
    }
    const std::string column = mysql::backquoted(setup_.column);
    const std::string prefix = "select " + setup_.select_list + " from " + mysql::backquoted(setup_.table) + " where " +
                               (setup_.condition.empty() ? std::string() : "(" + setup_.condition + ") and ");
    const std::string upto = " and " + column + " <= " + key_text(hi) + " order by " + column + " limit ";
    std::string start = column + " >= " + key_text(lo);
    std::size_t range_rows = 0;
    KeyNumber floor = lo;
    for (;;) {
      std::size_t limit = 0;
      {
        // A block is read once the queue has room, or at once when the consumer waits for it.
        std::unique_lock l(mutex_);
        changed_.wait(l, [&] {
          return stop_ || failed_ || (queued_ < static_cast<std::size_t>(workers_) && room_ahead()) ||
                 (index == consumed_ && slots_[index].blocks.empty());
        });
        if (stop_ || failed_) return false;
        ++reading_;
        limit = block_limit();
      }
      CopiedBlock block;
      if (!read_block(own, prefix + start + upto + std::to_string(limit), limit, block)) return give_up();
      if (block.rows > 0) {
        // Each block starts after the one before and stays in its range, or the range would be
        // read for ever.
        const auto key_at = [&](std::size_t row) -> std::optional<KeyNumber> {
          const std::size_t at =
              row * static_cast<std::size_t>(setup_.columns) + static_cast<std::size_t>(setup_.key_position);
          if (block.nulls[at]) return std::nullopt;
          return key_number(block.value(at));
        };
        const std::optional<KeyNumber> first = key_at(0), end = key_at(block.rows - 1);
        if (!first || !end || *first < floor || *end < *first || *end > hi) return give_up();
        floor = *end + 1;
      }
      range_rows += block.rows;
      const bool complete = block.rows < limit;
      std::string last;
      if (!complete) {
        const std::size_t at =
            (block.rows - 1) * static_cast<std::size_t>(setup_.columns) + static_cast<std::size_t>(setup_.key_position);
        if (block.nulls[at] || !key_number(block.value(at))) return give_up();
        last = std::string(block.value(at));
      }
      {
        std::lock_guard g(mutex_);
        --reading_;
        Slot& slot = slots_[index];
        if (block.rows > 0) {
          row_bytes_ = std::max(row_bytes_, block.bytes.size() / block.rows);
          queued_bytes_ += block.bytes.size();
          slot.blocks.push_back(std::move(block));
          ++queued_;
        }
        if (complete) {
          slot.complete = true;
          setup_.rows_seen += static_cast<double>(range_rows);
          setup_.span_seen += static_cast<double>(hi - lo + 1);
        }
      }
      changed_.notify_all();
      if (complete) return true;
      start = column + " > " + last;
    }
  }

  bool read_block(Connection& own, const std::string& query, std::size_t limit, CopiedBlock& block) {
    ReaderOutcome o = own.open_reader(query);
    if (o.status != ReaderOutcome::Status::Rows || o.reader->column_count() != setup_.columns) return false;
    RowReader& r = *o.reader;
    const auto columns = static_cast<std::size_t>(setup_.columns);
    block.ends.reserve(limit * columns);
    block.nulls.reserve(limit * columns);
    while (r.next()) {
      for (int i = 0; i < setup_.columns; ++i) {
        const bool null = r.is_null(i);
        if (!null) block.bytes.append(r.value(i));
        block.nulls.push_back(null ? 1 : 0);
        block.ends.push_back(block.bytes.size());
      }
      if (++block.rows % 1024 == 0 && stop_) return false;
    }
    return r.error().empty();
  }

  // Rows per block: half a chunk at the first chunk's width, and once rows more than twice as
  // wide have come, as many of those as fit half a chunk, so that rows that widen after the first
  // chunk are read in blocks of about the same bytes.
  std::size_t block_limit() const {
    if (row_bytes_ <= 2 * std::max<std::size_t>(1, setup_.row_bytes)) return setup_.block_rows;
    return std::max<std::size_t>(1, std::min(setup_.block_rows, setup_.block_bytes / row_bytes_));
  }

  // Whether one more block may be read: the blocks waiting and those being read (at the widest
  // rows seen so far) stay within the read-ahead bytes; with none of either, one always may.
  bool room_ahead() const {
    if (queued_bytes_ == 0 && reading_ == 0) return true;
    return queued_bytes_ + (reading_ + 1) * block_limit() * row_bytes_ <= setup_.ahead_bytes;
  }

  bool give_up() {
    {
      std::lock_guard g(mutex_);
      failed_ = true;
    }
    changed_.notify_all();
    return false;
  }

  Setup setup_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::size_t, Slot> slots_;  // ranges claimed and not yet handed out, by number
  std::size_t claimed_ = 0, consumed_ = 0, queued_ = 0;
  std::size_t queued_bytes_ = 0, reading_ = 0;
  KeyNumber next_from_;
  const int workers_;
  int alive_;
  std::size_t row_bytes_;          // the widest rows of a block seen so far
  std::atomic<bool> stop_{false};  // also read while a block is copied, without the lock
  bool failed_ = false;
  std::vector<std::thread> threads_;
};

class ChunkedReader : public RowReader {
 public:
  ChunkedReader(Connection& source, std::string table, std::string condition, ReadKey key, ChunkPlan plan,
                std::unique_ptr<RowReader> first, std::size_t first_limit, std::vector<int> key_positions)
      : source_(source),
        table_(std::move(table)),
        condition_(std::move(condition)),
        key_(std::move(key)),
        plan_(std::move(plan)),
        current_(std::move(first)),
        limit_(first_limit),
        positions_(std::move(key_positions)),
        last_(key_.size()) {
    for (int i = 0; i < current_->column_count(); ++i) columns_.push_back(current_->column(i));
  }

  int column_count() const override { return static_cast<int>(columns_.size()); }
  const ColumnInfo& column(int i) const override { return columns_.at(static_cast<std::size_t>(i)); }
  bool is_null(int i) const override { return copied_ ? copied_->nulls[copied_at(i)] != 0 : current_->is_null(i); }
  std::string_view value(int i) const override { return copied_ ? copied_->value(copied_at(i)) : current_->value(i); }
  const std::string& error() const override { return error_; }

  bool next() override {
    for (;;) {
      if (current_) {
        if (current_->next()) return took_row();
        if (!current_->error().empty()) return fail(current_->error());
        current_.reset();                  // frees the driver's copy of the chunk before the next one comes
        if (rows_ < limit_) return false;  // a chunk that was not full is the last
      } else if (copied_) {
        if (copied_row_ + 1 < copied_->rows) {
          ++copied_row_;
          return took_row();
        }
        copied_.reset();
      } else {
        return false;
      }
      if (rows_ > 0) width_ = std::max<std::size_t>(1, bytes_ / rows_);
      if (!fetcher_tried_) {
        fetcher_tried_ = true;
        fetcher_ = start_fetcher();
      }
      rows_ = 0;
      bytes_ = 0;
      if (fetcher_) {
        if (std::optional<CopiedBlock> block = fetcher_->take()) {
          copied_ = std::move(block);
          copied_row_ = static_cast<std::size_t>(-1);
          chunk_started_ = true;
          continue;
        }
        // Every range read, or the further connections failed: the rest, if any, comes from
        // here after the last row taken.
        fetcher_.reset();
      }
      limit_ = chunk_limit(plan_.max_rows, plan_.budget_bytes, width_);
      ReaderOutcome next = source_.open_reader(chunk_query(table_, condition_, key_, last_, limit_, plan_.select_list));
      if (next.status != ReaderOutcome::Status::Rows)
        return fail(next.error.empty() ? "The next chunk of rows returned no result" : next.error);
      if (next.reader->column_count() != column_count()) return fail("The table's columns changed while it was read");
      current_ = std::move(next.reader);
      chunk_started_ = true;
    }
  }

 private:
  std::size_t copied_at(int i) const { return copied_row_ * columns_.size() + static_cast<std::size_t>(i); }

  bool took_row() {
    ++rows_;
    if (chunk_started_ && rows_total_ > 0) {
      chunk_started_ = false;
      std::vector<std::string> next(positions_.size());
      for (std::size_t k = 0; k < positions_.size(); ++k) {
        if (is_null(positions_[k])) return fail("A key column read as NULL");
        next[k].assign(value(positions_[k]));
      }
      // A chunk that starts again where the read began or before where the last one ended
      // (a condition that escapes its parentheses, say) would bring the same rows for ever.
      const std::optional<bool> after = key_after(key_, next, last_);
      if (after ? !*after : next == first_key_)
        return fail("The next chunk of rows starts at key " + key_shown(next) + ", not after the last key read " +
                    key_shown(last_) + ": the same rows would be read again and again");
    }
    chunk_started_ = false;
    for (std::size_t k = 0; k < positions_.size(); ++k) {
      if (is_null(positions_[k])) return fail("A key column read as NULL");
      last_[k].assign(value(positions_[k]));
    }
    if (++rows_total_ == 1 && !last_.empty()) {
      first_ = last_.front();
      first_key_ = last_;
    }
    for (int i = 0; i < static_cast<int>(columns_.size()); ++i) bytes_ += value(i).size();
    return true;
  }

  // After the first chunk, for a key of one integer column: further connections read the rest
  // side by side, up to the largest key there is now (rows added beyond it are read here after).
  // Rows wider than half a chunk stay on this connection: each further one would hold its rows
  // several times over (the driver's copy, the reader's, the block), and such rows are read
  // faster than any target takes them in.
  std::unique_ptr<RangeFetcher> start_fetcher() {
    if (plan_.parallel_connections <= 0 || key_.size() != 1 || key_[0].literal != KeyLiteral::Integer) return nullptr;
    if (width_ > plan_.budget_bytes / 2) return nullptr;
    std::function<std::unique_ptr<Connection>()> opener =
        plan_.open_connection ? plan_.open_connection : source_.sibling_opener();
    if (!opener) return nullptr;
    const std::optional<KeyNumber> first = key_number(first_), last = key_number(last_.front());
    const std::optional<std::string> facts = session_facts(source_);
    if (!first || !last || *last < *first || !facts) return nullptr;
    const std::string column = mysql::backquoted(key_[0].name);
    ReaderOutcome o = source_.open_reader("select max(" + column + ") from " + mysql::backquoted(table_));
    if (o.status != ReaderOutcome::Status::Rows || o.reader->column_count() < 1 || !o.reader->next() ||
        o.reader->is_null(0))
      return nullptr;
    const std::optional<KeyNumber> top = key_number(o.reader->value(0));
    o.reader.reset();
    if (!top || *top <= *last) return nullptr;
    RangeFetcher::Setup setup;
    setup.table = table_;
    setup.condition = condition_;
    setup.select_list = plan_.select_list;
    setup.column = key_[0].name;
    setup.columns = column_count();
    setup.key_position = positions_.front();
    setup.facts = *facts;
    // Blocks of half a chunk: a block waits in the queue while the next is read.
    setup.block_rows = chunk_limit(plan_.max_rows, plan_.budget_bytes / 2, width_);
    setup.block_bytes = plan_.budget_bytes / 2;
    setup.row_bytes = width_;
    const auto workers = static_cast<std::size_t>(std::min(plan_.parallel_connections, kMaxReadConnections));
    setup.ahead_bytes = (workers + 1) * plan_.budget_bytes;
    setup.first_rows = rows_total_;
    setup.from = *last + 1;
    setup.to = *top;
    setup.rows_seen = static_cast<double>(rows_total_);
    setup.span_seen = static_cast<double>(*last - *first + 1);
    return std::make_unique<RangeFetcher>(std::move(opener), std::move(setup),
                                          std::min(plan_.parallel_connections, kMaxReadConnections));
  }

  bool fail(std::string error) {
    error_ = std::move(error);
    current_.reset();
    copied_.reset();
    fetcher_.reset();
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
  std::string first_;
  std::vector<std::string> first_key_;  // the key of the read's first row
  bool chunk_started_ = false;          // the next row taken is a new chunk's first
  std::vector<ColumnInfo> columns_;
  std::size_t rows_ = 0, bytes_ = 0, width_ = 1, rows_total_ = 0;
  std::string error_;
  std::optional<CopiedBlock> copied_;
  std::size_t copied_row_ = 0;
  bool fetcher_tried_ = false;
  std::unique_ptr<RangeFetcher> fetcher_;
};

}  // namespace

std::string read_key_query(std::string_view table) {
  return "select s.INDEX_NAME, s.SEQ_IN_INDEX, s.COLUMN_NAME, s.SUB_PART, c.IS_NULLABLE, c.DATA_TYPE "
         "from information_schema.STATISTICS s join information_schema.COLUMNS c "
         "on c.TABLE_SCHEMA = s.TABLE_SCHEMA and c.TABLE_NAME = s.TABLE_NAME and c.COLUMN_NAME = s.COLUMN_NAME "
         "where s.TABLE_SCHEMA = database() and s.TABLE_NAME = " +
         (table.empty() ? std::string("''") : "_utf8mb4 X'" + hex_digits(table) + "'") +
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

std::string exact_select_list(Connection& source, std::string_view table, std::string* long_width) {
  if (long_width) long_width->clear();
  ReaderOutcome outcome = source.open_reader(mysql::column_types_query(table));
  if (outcome.status != ReaderOutcome::Status::Rows || outcome.reader->column_count() < 2) return "*";
  RowReader& r = *outcome.reader;
  // The types whose values may run to megabytes; every other column of a row holds 64 KB at most.
  static const std::set<std::string, std::less<>> kLong = {"text", "mediumtext", "longtext", "json",
                                                           "blob", "mediumblob", "longblob"};
  std::string list, width;
  bool widened = false;
  while (r.next()) {
    const std::string name = mysql::backquoted(r.value(0));
    const std::string type = lower(r.value(1));
    if (kLong.contains(type)) {
      if (!width.empty()) width += "+";
      width += "coalesce(" + std::string(type.ends_with("blob") ? "2*" : "") + "length(" + name + "),0)";
    }
    if (!list.empty()) list += ",";
    // "*" leaves an INVISIBLE column out (MariaDB, MySQL 8): the list names it.
    if (r.column_count() > 5 && !r.is_null(5) && lower(r.value(5)).find("invisible") != std::string::npos)
      widened = true;
    // Plus a double zero gives the value's double, whose text keeps every digit; the name stays.
    if (type == "float") {
      list += "(" + name + " + 0e0) as " + name;
      widened = true;
    } else {
      list += name;
    }
  }
  if (!r.error().empty()) return "*";
  if (long_width) *long_width = std::move(width);
  return widened ? list : "*";
}

std::string chunk_query(std::string_view table, std::string_view condition, const ReadKey& key,
                        const std::vector<std::string>& last, std::size_t limit, std::string_view select_list) {
  std::string q = "select " + std::string(select_list) + " from " + mysql::backquoted(table);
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

namespace {

// How many of the first `limit` rows the first chunk may hold within the budget, by the widths
// of their long values asked first: nothing tells how wide the rows are before one is read, and
// the driver holds a chunk whole. At least one; the limit itself when they all fit or the
// question fails.
std::size_t rows_within_budget(Connection& source, std::string_view table, std::string_view condition,
                               const ReadKey& key, std::size_t limit, const ChunkPlan& plan) {
  ReaderOutcome o = source.open_reader(chunk_query(table, condition, key, {}, limit, plan.long_width));
  if (o.status != ReaderOutcome::Status::Rows || o.reader->column_count() < 1) return limit;
  RowReader& r = *o.reader;
  std::size_t rows = 0, bytes = 0;
  while (r.next()) {
    const std::optional<KeyNumber> width = r.is_null(0) ? KeyNumber{0} : key_number(r.value(0));
    if (!width || *width < 0) return limit;
    bytes += static_cast<std::size_t>(*width);
    if (rows > 0 && bytes > plan.budget_bytes) return rows;
    ++rows;
  }
  return limit;
}

}  // namespace

ReaderOutcome open_chunked_rows(Connection& source, std::string_view table, std::string_view condition,
                                const ReadKey& key, const ChunkPlan& plan) {
  // A condition holding a statement separator never reaches the driver inside a chunk: the
  // caller's one select refuses it with a reason, and the driver is not left locked.
  if (mysql::holds_statement_separator(condition)) return {};
  std::size_t first_limit = std::max<std::size_t>(1, std::min(plan.first_rows, plan.max_rows));
  if (!plan.long_width.empty()) first_limit = rows_within_budget(source, table, condition, key, first_limit, plan);
  ReaderOutcome outcome = source.open_reader(chunk_query(table, condition, key, {}, first_limit, plan.select_list));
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
