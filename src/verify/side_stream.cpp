/*
 * Delivers one side's rows as comparable values together with the raw key of the current row. A
 * source with a key is read in chunks, each a new select that starts after the last raw key;
 * otherwise a single select is streamed. The caller opens the stream, uses the reader's columns to
 * set key positions and forms, and then calls next() until it returns false. open_chunk and next
 * share limit_ and in_chunk_, which tell a full chunk from the last one. The free functions build
 * the key's SQL and define the matching comparison of two keys.
 */
#include "verify/side_stream.h"

#include <algorithm>

#include "data/odbc_connection.h"
#include "dialects/mssql_dialect.h"
#include "dialects/mysql_dialect.h"
#include "sql/sql_text.h"

namespace tabulon {

namespace {

// Used for the first chunk, before any row has shown how wide the rows are.
constexpr std::size_t kFirstChunkRows = 1000;
constexpr std::size_t kMinChunkRows = 100;

// The source side's order of a text key: its UTF-8 bytes, as the target's binary collation
// orders code points; the column's own collation would order as neither side's comparison does.
std::string source_key_expression(const KeyPart& k) {
  const std::string column = mysql::backquoted(k.name);
  return k.literal == KeyLiteral::Text ? "cast(convert(" + column + " using utf8mb4) as binary)" : column;
}

std::string source_key_literal(const KeyPart& k, std::string_view value) {
  switch (k.literal) {
    case KeyLiteral::Integer:
    case KeyLiteral::Number:
      // Only a plain number goes into the SQL bare; other text falls through to mysql::literal
      // below.
      if (sql_text::is_plain_number(value)) return std::string(value);
      break;
    case KeyLiteral::Text:
      // Hex digits of the value's bytes compare with the binary cast in source_key_expression and
      // need no escaping.
      return "X'" + hex_digits(value) + "'";
    case KeyLiteral::Bytes:
      // A binary key is already read as hex digits, so it is not encoded a second time.
      return "X'" + std::string(value) + "'";
    case KeyLiteral::Time:
      break;
  }
  return mysql::literal(value);
}

// Builds "after this key" for a key of several parts. For key (a, b) and last row (1, 2) it gives:
// a > 1 or (a = 1 and (b > 2)). last needs one value for each key part.
std::string source_after(const std::vector<KeyPart>& key, const std::vector<std::string>& last, std::size_t from = 0) {
  const std::string e = source_key_expression(key[from]);
  const std::string v = source_key_literal(key[from], last[from]);
  if (from + 1 == key.size()) return e + " > " + v;
  return e + " > " + v + " or (" + e + " = " + v + " and (" + source_after(key, last, from + 1) + "))";
}

std::string source_chunk_query(std::string_view table, std::string_view select_list, std::string_view condition,
                               const std::vector<KeyPart>& key, const std::vector<std::string>& last,
                               std::size_t limit) {
  std::string q = "select " + std::string(select_list) + " from " + mysql::backquoted(table);
  const bool after = !last.empty();
  if (!condition.empty() || after) q += " where ";
  // The parentheses keep an "or" inside the condition from taking in the key comparison joined to
  // it by "and".
  if (!condition.empty()) q += "(" + std::string(condition) + ")";
  if (!condition.empty() && after) q += " and ";
  if (after) q += "(" + source_after(key, last) + ")";
  // The sort uses the same expressions as source_after. If the two differed, rows would be skipped
  // or read twice where one chunk ends and the next begins.
  q += " order by ";
  for (std::size_t i = 0; i < key.size(); ++i) q += (i ? ", " : "") + source_key_expression(key[i]);
  return q + " limit " + std::to_string(limit);
}

std::string quoted_key_value(const KeyPart& k, std::string_view v) {
  if (k.order == KeyOrder::Number) return std::string(v);
  std::string out = "'";
  for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

}  // namespace

KeyOrder order_of(KeyLiteral literal) {
  switch (literal) {
    case KeyLiteral::Integer:
    case KeyLiteral::Number:
      return KeyOrder::Number;
    case KeyLiteral::Text:
      return KeyOrder::Text;
    case KeyLiteral::Time:  // canonical times compare as their text
    case KeyLiteral::Bytes:
      break;
  }
  return KeyOrder::Bytes;
}

int compare_keys(const std::vector<KeyPart>& key, const Values& a, const Values& b) {
  for (const KeyPart& k : key) {
    // value_or returns a temporary, which the const reference keeps alive for the loop body. A
    // NULL key part compares as an empty string.
    const std::string& x = a[k.position].value_or(std::string());
    const std::string& y = b[k.position].value_or(std::string());
    const int c = k.order == KeyOrder::Number ? compare_numbers(x, y)
                  : x.compare(y) < 0          ? -1
                  : x.compare(y) > 0          ? 1
                                              : 0;
    if (c != 0) return c;
  }
  return 0;
}

std::string key_text(const std::vector<KeyPart>& key, const std::vector<std::string>& raw) {
  if (key.size() == 1) return key[0].name + "=" + quoted_key_value(key[0], raw[0]);
  std::string out = "(";
  for (std::size_t i = 0; i < key.size(); ++i)
    out += (i ? ", " : "") + key[i].name + "=" + quoted_key_value(key[i], raw[i]);
  return out + ")";
}

// The target side's order of a key: code points for text (a binary collation), else the
// column's own order, which a number, a time and binary share with the source.
std::string target_order_by(const std::vector<KeyPart>& key) {
  std::string out;
  for (const KeyPart& k : key)
    out += (out.empty() ? "" : ", ") + mssql::bracketed(k.name) +
           (k.literal == KeyLiteral::Text ? " COLLATE Latin1_General_100_BIN2" : "");
  return out;
}

// chunked_ is set from the member key_, which is declared before it and so already initialized;
// the parameter key has been moved from by then.
SideStream::SideStream(Connection& c, std::string table, std::string select_list, std::string condition,
                       std::vector<KeyPart> key, std::size_t max_rows, std::size_t budget)
    : connection_(c),
      table_(std::move(table)),
      select_list_(std::move(select_list)),
      condition_(std::move(condition)),
      key_(std::move(key)),
      chunked_(!key_.empty()),
      max_rows_(max_rows),
      budget_(budget) {}

// chunked_ stays false here, and a later set_key_positions does not change that: it only makes
// read_row collect raw_key().
SideStream::SideStream(Connection& c, std::string query) : connection_(c), query_(std::move(query)) {}

// Must succeed before next() is called. No row is fetched yet, so the caller can still set forms
// and key positions from the reader's columns.
bool SideStream::open() {
  if (chunked_) return open_chunk();
  return take(connection_.open_reader(query_.empty() ? whole_query() : query_));
}

bool SideStream::next() {
  for (;;) {
    if (!reader_) return false;
    if (reader_->next()) {
      ++in_chunk_;
      read_row();
      return true;
    }
    if (!reader_->error().empty()) {
      error_ = reader_->error();
      reader_.reset();
      return false;
    }
    // A chunk as long as its limit may have rows after it. If a table ends exactly there, one more
    // select returns no rows, in_chunk_ stays 0, below the limit, and the stream ends.
    const bool full = chunked_ && in_chunk_ == limit_;
    // The finished reader is released before another one is opened on the same connection.
    reader_.reset();
    if (!full || !open_chunk()) return false;
  }
}

std::string SideStream::whole_query() const {
  std::string q = "select " + select_list_ + " from " + mysql::backquoted(table_);
  if (!condition_.empty()) q += " where (" + condition_ + ")";
  return q;
}

bool SideStream::open_chunk() {
  if (in_chunk_ > 0) {
    // The next chunk holds about a budget's worth of rows of the width seen so far.
    const std::size_t width = std::max<std::size_t>(1, bytes_ / std::max<std::size_t>(1, rows_));
    // 4,000,000 bytes over 1,000 rows give a width of 4,000; a budget of 8,000,000 then allows
    // 2,000 rows. A budget of 80,000 would allow 20 and is raised to 100. max_rows_ is applied
    // last and so wins over the minimum.
    limit_ = std::min(std::max(budget_ / width, kMinChunkRows), max_rows_);
  } else if (limit_ == 0) {
    limit_ = std::min(kFirstChunkRows, max_rows_);
  }
  // A chunk of no rows would be full forever.
  limit_ = std::max<std::size_t>(1, limit_);
  in_chunk_ = 0;
  // Before the first row there is no key to continue from, and an empty list leaves the key
  // comparison out of the query.
  return take(connection_.open_reader(source_chunk_query(table_, select_list_, condition_, key_,
                                                         rows_ == 0 ? std::vector<std::string>{} : raw_key_, limit_)));
}

bool SideStream::take(ReaderOutcome o) {
  if (o.status != ReaderOutcome::Status::Rows) {
    // A statement that yields no result set counts as a failure even when the driver gives no
    // error text.
    error_ = o.error.empty() ? std::string("the select returned no rows") : o.error;
    return false;
  }
  reader_ = std::move(o.reader);
  return true;
}

void SideStream::read_row() {
  const int n = reader_->column_count();
  row_.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const bool null = reader_->is_null(i);
    const std::string_view text = null ? std::string_view() : reader_->value(i);
    // The extra byte per value keeps rows of NULLs or empty strings from counting as no width at
    // all.
    bytes_ += text.size() + 1;
    row_[at] = comparable_value(at < forms_.size() ? forms_[at] : ValueForm::Text, null, text);
  }
  ++rows_;
  raw_key_.resize(key_.size());
  for (std::size_t k = 0; k < key_.size(); ++k) {
    const int c = static_cast<int>(key_[k].position);
    // The key is kept as read, not in comparable form, because it goes back into SQL. It is copied
    // because the reader is gone when open_chunk uses it.
    raw_key_[k] = c < n && !reader_->is_null(c) ? std::string(reader_->value(c)) : std::string();
  }
}

}  // namespace tabulon
