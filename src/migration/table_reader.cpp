#include "migration/table_reader.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "data/odbc_connection.h"
#include "dialects/mysql_dialect.h"
#include "migration/sql_text.h"

namespace tabulon {

namespace {

constexpr std::size_t kMinChunkRows = 100;

std::string lower(std::string_view text) { return sql_text::ascii_lower(text); }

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
  bool is_null(int i) const override { return current_->is_null(i); }
  std::string_view value(int i) const override { return current_->value(i); }
  const std::string& error() const override { return error_; }

  bool next() override {
    while (current_) {
      if (current_->next()) {
        ++rows_;
        for (std::size_t k = 0; k < positions_.size(); ++k) {
          if (current_->is_null(positions_[k])) return fail("A key column read as NULL");
          last_[k].assign(current_->value(positions_[k]));
        }
        for (int i = 0; i < static_cast<int>(columns_.size()); ++i) bytes_ += current_->value(i).size();
        return true;
      }
      if (!current_->error().empty()) return fail(current_->error());
      current_.reset();                  // frees the driver's copy of the chunk before the next one comes
      if (rows_ < limit_) return false;  // a chunk that was not full is the last
      limit_ = next_limit();
      ReaderOutcome next = source_.open_reader(chunk_query(table_, condition_, key_, last_, limit_));
      if (next.status != ReaderOutcome::Status::Rows)
        return fail(next.error.empty() ? "The next chunk of rows returned no result" : next.error);
      if (next.reader->column_count() != column_count()) return fail("The table's columns changed while it was read");
      current_ = std::move(next.reader);
      rows_ = 0;
      bytes_ = 0;
    }
    return false;
  }

 private:
  bool fail(std::string error) {
    error_ = std::move(error);
    current_.reset();
    return false;
  }

  // As many rows as fit the budget at the width the last chunk had.
  std::size_t next_limit() const {
    const std::size_t width = std::max<std::size_t>(1, bytes_ / std::max<std::size_t>(1, rows_));
    const std::size_t fit = std::max(kMinChunkRows, plan_.budget_bytes / width);
    return std::max<std::size_t>(1, std::min(plan_.max_rows, fit));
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
