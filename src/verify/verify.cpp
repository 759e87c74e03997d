#include "verify/verify.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "data/connection.h"
#include "data/odbc_connection.h"
#include "dialects/mssql_dialect.h"
#include "dialects/mysql_dialect.h"
#include "transfer/conditions.h"
#include "transfer/data_transfer.h"
#include "sql/sql_text.h"
#include "transfer/table_reader.h"
#include "task/messages.h"

namespace tabulon {

namespace {

constexpr std::int64_t kProgressEvery = 5000;
constexpr std::size_t kFirstChunkRows = 1000;
constexpr std::size_t kMinChunkRows = 100;

// ODBC's fixed-length character codes (SQL_CHAR, SQL_WCHAR) and SQL_REAL.
constexpr int kSqlChar = 1, kSqlWChar = -8, kSqlReal = 7;

std::string lower(std::string_view s) { return sql_text::ascii_lower(s); }

// A decimal number as one canonical text: no sign for zero, no leading or fraction-end zeros.
std::string canonical_number(std::string_view t) {
  if (t.substr(0, 4) == "True") return "1";
  if (t.substr(0, 5) == "False") return "0";
  if (!sql_text::is_plain_number(t)) return std::string(t);
  bool negative = false;
  if (t.front() == '-' || t.front() == '+') negative = t.front() == '-', t.remove_prefix(1);
  std::string_view whole = t, fraction;
  if (const auto dot = t.find('.'); dot != std::string_view::npos)
    whole = t.substr(0, dot), fraction = t.substr(dot + 1);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string out = whole.empty() ? "0" : std::string(whole);
  if (!fraction.empty()) out += "." + std::string(fraction);
  if (negative && out != "0") out.insert(out.begin(), '-');
  return out;
}

// Compares two canonical numbers by value.
int compare_numbers(std::string_view a, std::string_view b) {
  const bool na = !a.empty() && a[0] == '-', nb = !b.empty() && b[0] == '-';
  if (na != nb) return na ? -1 : 1;
  if (na) a.remove_prefix(1), b.remove_prefix(1);
  const auto whole_a = a.substr(0, std::min(a.find('.'), a.size()));
  const auto whole_b = b.substr(0, std::min(b.find('.'), b.size()));
  int c = 0;
  if (whole_a.size() != whole_b.size())
    c = whole_a.size() < whole_b.size() ? -1 : 1;
  else
    c = a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  return na ? -c : c;
}

std::string printed(double v, int digits) {
  if (v == 0) return "0";  // -0 and 0 are one value
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
  return buffer;
}

// 64-bit FNV-1a, then a finaliser that spreads the bits, so that sums of row hashes mix well.
std::uint64_t mixed(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 33);
}

struct RowHash {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  void add(std::string_view bytes) {
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
  }
  void add_value(const std::optional<std::string>& v) {
    if (!v) {
      add(std::string_view("\xFF\xFE", 2));
      return;
    }
    const auto n = static_cast<std::uint32_t>(v->size());
    const char length[4] = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                            static_cast<char>(n >> 24)};
    add(std::string_view(length, 4));
    add(*v);
  }
};

// A multiset of rows: equal multisets give equal digests whatever order the rows came in.
struct Digest {
  std::int64_t rows = 0;
  std::uint64_t sum = 0, sum_of_mixed = 0;
  void add(const std::vector<std::optional<std::string>>& row) {
    RowHash h;
    for (const auto& v : row) h.add_value(v);
    ++rows;
    sum += h.h;
    sum_of_mixed += mixed(h.h);
  }
  bool operator==(const Digest&) const = default;
};

ValueForm form_of(const ColumnInfo& source, const ColumnInfo& target) {
  switch (value_kind(source)) {
    case ValueKind::Date:
    case ValueKind::DateTime:
    case ValueKind::Time:
      return ValueForm::DateTime;
    case ValueKind::Binary:
      return ValueForm::Bytes;
    case ValueKind::BitField:
      return ValueForm::Bits;
    case ValueKind::Float:
      return target.sql_type == kSqlReal || source.sql_type == kSqlReal ? ValueForm::Real : ValueForm::Double;
    case ValueKind::Text: {
      const auto fixed = [](int t) { return t == kSqlChar || t == kSqlWChar; };
      return fixed(source.sql_type) || fixed(target.sql_type) ? ValueForm::Padded : ValueForm::Text;
    }
    case ValueKind::Other:
      break;
  }
  return ValueForm::Number;
}

// The order both sides are read in, and how two keys compare in it.
enum class KeyOrder { Number, Text, Bytes };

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

using Values = std::vector<std::optional<std::string>>;

struct KeyPart {
  std::string name;
  KeyLiteral literal;
  KeyOrder order;
  std::size_t position = 0;  // in the select list of both sides
};

int compare_keys(const std::vector<KeyPart>& key, const Values& a, const Values& b) {
  for (const KeyPart& k : key) {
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
      if (sql_text::is_plain_number(value)) return std::string(value);
      break;
    case KeyLiteral::Text:
      return "X'" + hex_digits(value) + "'";
    case KeyLiteral::Bytes:
      return "X'" + std::string(value) + "'";
    case KeyLiteral::Time:
      break;
  }
  return mysql::literal(value);
}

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
  if (!condition.empty()) q += "(" + std::string(condition) + ")";
  if (!condition.empty() && after) q += " and ";
  if (after) q += "(" + source_after(key, last) + ")";
  q += " order by ";
  for (std::size_t i = 0; i < key.size(); ++i) q += (i ? ", " : "") + source_key_expression(key[i]);
  return q + " limit " + std::to_string(limit);
}

// Reads one side's rows as comparable values. The source goes in chunks after the last key read
// (the MariaDB driver holds a whole result in memory); the target is one streamed select.
class SideStream {
 public:
  /// The source, in chunks by key (empty key: one select of every row).
  SideStream(Connection& c, std::string table, std::string select_list, std::string condition, std::vector<KeyPart> key,
             std::size_t max_rows, std::size_t budget)
      : connection_(c),
        table_(std::move(table)),
        select_list_(std::move(select_list)),
        condition_(std::move(condition)),
        key_(std::move(key)),
        chunked_(!key_.empty()),
        max_rows_(max_rows),
        budget_(budget) {}
  /// The target: one select.
  SideStream(Connection& c, std::string query) : connection_(c), query_(std::move(query)) {}

  bool open() {
    if (chunked_) return open_chunk();
    return take(connection_.open_reader(query_.empty() ? whole_query() : query_));
  }
  const std::string& error() const { return error_; }
  RowReader* reader() const { return reader_.get(); }
  void set_forms(std::vector<ValueForm> forms) { forms_ = std::move(forms); }

  /// The next row; false at the end or on a failure (error() then says which).
  bool next() {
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
      const bool full = chunked_ && in_chunk_ == limit_;
      reader_.reset();
      if (!full || !open_chunk()) return false;
    }
  }
  const Values& row() const { return row_; }
  /// The key of the current row as read, for the next chunk and for naming the row.
  const std::vector<std::string>& raw_key() const { return raw_key_; }

  void set_key_positions(std::vector<KeyPart> key) { key_ = std::move(key); }

 private:
  std::string whole_query() const {
    std::string q = "select " + select_list_ + " from " + mysql::backquoted(table_);
    if (!condition_.empty()) q += " where (" + condition_ + ")";
    return q;
  }
  bool open_chunk() {
    if (in_chunk_ > 0) {
      // The next chunk holds about a budget's worth of rows of the width seen so far.
      const std::size_t width = std::max<std::size_t>(1, bytes_ / std::max<std::size_t>(1, rows_));
      limit_ = std::min(std::max(budget_ / width, kMinChunkRows), max_rows_);
    } else if (limit_ == 0) {
      limit_ = std::min(kFirstChunkRows, max_rows_);
    }
    // A chunk of no rows would be full forever.
    limit_ = std::max<std::size_t>(1, limit_);
    in_chunk_ = 0;
    return take(connection_.open_reader(source_chunk_query(
        table_, select_list_, condition_, key_, rows_ == 0 ? std::vector<std::string>{} : raw_key_, limit_)));
  }
  bool take(ReaderOutcome o) {
    if (o.status != ReaderOutcome::Status::Rows) {
      error_ = o.error.empty() ? std::string("the select returned no rows") : o.error;
      return false;
    }
    reader_ = std::move(o.reader);
    return true;
  }
  void read_row() {
    const int n = reader_->column_count();
    row_.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const auto at = static_cast<std::size_t>(i);
      const bool null = reader_->is_null(i);
      const std::string_view text = null ? std::string_view() : reader_->value(i);
      bytes_ += text.size() + 1;
      row_[at] = comparable_value(at < forms_.size() ? forms_[at] : ValueForm::Text, null, text);
    }
    ++rows_;
    raw_key_.resize(key_.size());
    for (std::size_t k = 0; k < key_.size(); ++k) {
      const int c = static_cast<int>(key_[k].position);
      raw_key_[k] = c < n && !reader_->is_null(c) ? std::string(reader_->value(c)) : std::string();
    }
  }

  Connection& connection_;
  std::string table_, select_list_, condition_, query_;
  std::vector<KeyPart> key_;
  bool chunked_ = false;
  std::size_t max_rows_ = 0, budget_ = 0, limit_ = 0, in_chunk_ = 0;
  std::size_t rows_ = 0, bytes_ = 0;
  std::unique_ptr<RowReader> reader_;
  std::vector<ValueForm> forms_;
  Values row_;
  std::vector<std::string> raw_key_;
  std::string error_;
};

std::string quoted_key_value(const KeyPart& k, std::string_view v) {
  if (k.order == KeyOrder::Number) return std::string(v);
  std::string out = "'";
  for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string key_text(const std::vector<KeyPart>& key, const std::vector<std::string>& raw) {
  if (key.size() == 1) return key[0].name + "=" + quoted_key_value(key[0], raw[0]);
  std::string out = "(";
  for (std::size_t i = 0; i < key.size(); ++i)
    out += (i ? ", " : "") + key[i].name + "=" + quoted_key_value(key[i], raw[i]);
  return out + ")";
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : std::string(separator)) + s;
  return out;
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

// Whether both sides' rows came in an order the comparison cannot follow.
struct OrderBroken {};

class TableComparison {
 public:
  TableComparison(Connection& source, Connection& target, const VerifyRequest& request, std::string_view table)
      : source_(source), target_(target), request_(request) {
    result_.table = std::string(table);
  }

  TableVerification run() {
    const auto started = std::chrono::steady_clock::now();
    auto source_guard = source_.lock();
    auto target_guard = target_.lock();
    condition_ = request_.condition_file.empty()
                     ? std::string()
                     : ConditionFile(request_.condition_file).read(request_.database, result_.table);
    if (const std::string fault =
            condition_fault(condition_, condition_.empty() ? SourceQuoting{} : source_quoting(&source_));
        !fault.empty()) {
      // Never sent, as the migration refuses it.
      result_.error = fault.starts_with("holds a statement separator")
                          ? "the condition holds a statement separator and is not run"
                          : "the condition " + fault + " and is not run";
      return result_;
    }
    select_list_ = exact_select_list(source_, result_.table);
    const ReadKey read_key = find_read_key(source_, result_.table);
    for (const KeyColumn& k : read_key) key_.push_back(KeyPart{k.name, k.literal, order_of(k.literal), 0});
    if (key_.empty()) {
      result_.keyed = false;
      result_.note = "it has no primary key or unique NOT NULL key";
      compare_digests();
    } else {
      result_.key = joined(
          [&] {
            std::vector<std::string> names;
            for (const KeyPart& k : key_) names.push_back(k.name);
            return names;
          }(),
          ", ");
      if (!compare_in_key_order()) {
        result_.keyed = false;
        result_.note = "the two sides order its key differently";
        result_.missing = result_.extra = result_.different = 0;
        result_.missing_keys.clear(), result_.extra_keys.clear(), result_.differences.clear();
        compare_digests();
      }
    }
    result_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return std::move(result_);
  }

 private:
  // The target's select of the source's columns, by name, in the source's order.
  std::string target_query(const RowReader& source_reader, std::string_view order_by) const {
    std::string q = "select ";
    for (int i = 0; i < source_reader.column_count(); ++i)
      q += (i ? "," : "") + mssql::bracketed(source_reader.column(i).name);
    q += " from " + mssql::bracketed(result_.table);
    if (!order_by.empty()) q += " order by " + std::string(order_by);
    return q;
  }

  bool open_both(SideStream& source, std::unique_ptr<SideStream>& target, bool keyed) {
    if (!source.open()) {
      result_.error = "the source rows cannot be read: " + source.error();
      return false;
    }
    RowReader& s = *source.reader();
    if (keyed) {
      for (KeyPart& k : key_) {
        bool found = false;
        for (int i = 0; i < s.column_count() && !found; ++i)
          if (sql_text::equal_ignoring_case(s.column(i).name, k.name))
            k.position = static_cast<std::size_t>(i), found = true;
        if (!found) {
          result_.error = "the key column " + k.name + " is not among the columns read";
          return false;
        }
      }
      source.set_key_positions(key_);
    }
    target = std::make_unique<SideStream>(target_, target_query(s, keyed ? target_order_by(key_) : ""));
    if (!target->open()) {
      result_.error = "the target rows cannot be read: " + target->error();
      return false;
    }
    RowReader& t = *target->reader();
    if (t.column_count() != s.column_count()) {
      result_.error = "the target returned another number of columns";
      return false;
    }
    target->set_key_positions(key_);
    std::vector<ValueForm> forms;
    for (int i = 0; i < s.column_count(); ++i) {
      forms.push_back(form_of(s.column(i), t.column(i)));
      names_.push_back(s.column(i).name);
    }
    source.set_forms(forms);
    target->set_forms(forms);
    return true;
  }

  bool stop() {
    if (request_.stop_requested && request_.stop_requested()) {
      result_.stopped = true;
      return true;
    }
    return false;
  }
  void progress() {
    const std::int64_t n = std::max(result_.source_rows, result_.target_rows);
    // While the side behind catches up, n stands still: it is reported once.
    if (request_.on_rows && n % kProgressEvery == 0 && n != reported_rows_) {
      reported_rows_ = n;
      request_.on_rows(result_.table, n);
    }
  }

  // False when a side's keys came out of order, so that the merge could not follow them.
  bool compare_in_key_order() {
    SideStream source(source_, result_.table, select_list_, condition_, key_, request_.max_chunk_rows,
                      request_.chunk_budget_bytes);
    std::unique_ptr<SideStream> target;
    names_.clear();
    if (!open_both(source, target, true)) return true;
    bool has_s = source.next(), has_t = target->next();
    Values last_s, last_t;
    auto advance = [&](SideStream& side, bool& has, Values& last, std::int64_t& count) {
      last = side.row();
      ++count;
      has = side.next();
      if (has && compare_keys(key_, side.row(), last) < 0) throw OrderBroken{};
    };
    try {
      while (has_s || has_t) {
        const int c = !has_s ? 1 : !has_t ? -1 : compare_keys(key_, source.row(), target->row());
        if (c < 0) {
          if (result_.missing++ < static_cast<std::int64_t>(request_.samples))
            result_.missing_keys.push_back(key_text(key_, source.raw_key()));
          advance(source, has_s, last_s, result_.source_rows);
        } else if (c > 0) {
          if (result_.extra++ < static_cast<std::int64_t>(request_.samples))
            result_.extra_keys.push_back(key_text(key_, target->raw_key()));
          advance(*target, has_t, last_t, result_.target_rows);
        } else {
          compare_row(source, *target);
          advance(source, has_s, last_s, result_.source_rows);
          advance(*target, has_t, last_t, result_.target_rows);
        }
        progress();
        if (stop()) break;
      }
    } catch (const OrderBroken&) {
      return false;
    }
    if (!has_s && !source.error().empty()) result_.error = "reading the source rows broke off: " + source.error();
    if (!has_t && !target->error().empty()) result_.error = "reading the target rows broke off: " + target->error();
    return true;
  }

  void compare_row(const SideStream& source, const SideStream& target) {
    const Values& a = source.row();
    const Values& b = target.row();
    std::vector<std::string> columns;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) columns.push_back(names_[i]);
    if (columns.empty()) return;
    if (result_.different++ < static_cast<std::int64_t>(request_.samples))
      result_.differences.push_back(RowDifference{key_text(key_, source.raw_key()), std::move(columns)});
  }

  void compare_digests() {
    result_.source_rows = result_.target_rows = 0;
    result_.error.clear();
    names_.clear();
    SideStream source(source_, result_.table, select_list_, condition_, {}, request_.max_chunk_rows,
                      request_.chunk_budget_bytes);
    std::unique_ptr<SideStream> target;
    if (!open_both(source, target, false)) return;
    Digest s, t;
    while (source.next()) {
      s.add(source.row());
      result_.source_rows = s.rows;
      progress();
      if (stop()) return;
    }
    while (target->next()) {
      t.add(target->row());
      result_.target_rows = t.rows;
      progress();
      if (stop()) return;
    }
    if (!source.error().empty()) result_.error = "reading the source rows broke off: " + source.error();
    if (!target->error().empty()) result_.error = "reading the target rows broke off: " + target->error();
    result_.digest_differs = !(s == t);
  }

  Connection& source_;
  Connection& target_;
  const VerifyRequest& request_;
  TableVerification result_;
  std::string condition_, select_list_;
  std::int64_t reported_rows_ = -1;
  std::vector<KeyPart> key_;
  std::vector<std::string> names_;
};

void report(Messenger& m, const TableVerification& v) {
  const char* t = v.table.c_str();
  if (!v.keyed) m.report("T::[%s] compared by an order-independent digest of its rows: %s", t, v.note.c_str());
  if (!v.error.empty()) {
    m.report("E::[%s] cannot be verified: %s", t, v.error.c_str());
    return;
  }
  if (v.stopped) {
    m.report("Verifying Terminaled!");
    return;
  }
  if (v.equal()) {
    m.report("S::[%s] %lld row(s) on both sides, all equal", t, static_cast<long long>(v.source_rows));
    return;
  }
  m.report("E::[%s] %lld row(s) on the source, %lld on the target", t, static_cast<long long>(v.source_rows),
           static_cast<long long>(v.target_rows));
  if (v.digest_differs) m.report("E::[%s] the rows differ (digest of all rows)", t);
  if (v.missing > 0)
    m.report("E::[%s] %lld row(s) missing on the target: %s", t, static_cast<long long>(v.missing),
             joined(v.missing_keys, ", ").c_str());
  if (v.extra > 0)
    m.report("E::[%s] %lld extra row(s) on the target: %s", t, static_cast<long long>(v.extra),
             joined(v.extra_keys, ", ").c_str());
  if (v.different > 0) {
    std::vector<std::string> rows;
    for (const RowDifference& d : v.differences) rows.push_back(d.key + " (" + joined(d.columns, ", ") + ")");
    m.report("E::[%s] %lld row(s) differ: %s", t, static_cast<long long>(v.different), joined(rows, "; ").c_str());
  }
}

}  // namespace

std::optional<std::string> comparable_value(ValueForm form, bool is_null, std::string_view text) {
  if (is_null) return std::nullopt;
  switch (form) {
    case ValueForm::Text:
      return std::string(text);
    case ValueForm::Padded: {
      const auto end = text.find_last_not_of(' ');
      return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
    }
    case ValueForm::Number:
      return canonical_number(text);
    case ValueForm::Double:
    case ValueForm::Real: {
      std::string s(text);
      char* end = nullptr;
      const double d = std::strtod(s.c_str(), &end);
      if (end == s.c_str()) return s;
      return form == ValueForm::Real ? printed(static_cast<float>(d), 9) : printed(d, 17);
    }
    case ValueForm::DateTime: {
      if (text.substr(0, 10) == "0000-00-00") return std::nullopt;  // arrives as NULL
      std::string s(text);
      if (s.size() > 10 && s[10] == 'T') s[10] = ' ';
      if (const auto dot = s.rfind('.');
          dot != std::string::npos && s.find(':') != std::string::npos && dot > s.rfind(':')) {
        while (s.size() > dot + 1 && s.back() == '0') s.pop_back();
        if (s.size() == dot + 1) s.pop_back();
      }
      return s;
    }
    case ValueForm::Bytes:
      return std::string(text);
    case ValueForm::Bits: {
      const auto first = text.find_first_not_of('0');
      return first == std::string_view::npos ? std::string("0") : std::string(text.substr(first));
    }
  }
  return std::string(text);
}

TableVerification verify_table(Messenger& messenger, Connection& source, Connection& target,
                               const VerifyRequest& request, std::string_view table) {
  messenger.report("VERIFY: [%.*s] Comparing..... ", static_cast<int>(table.size()), table.data());
  TableVerification v = TableComparison(source, target, request, table).run();
  report(messenger, v);
  return v;
}

VerifyResult verify_tables(Messenger& messenger, Connection& source, Connection& target, const VerifyRequest& request) {
  VerifyResult result;
  std::vector<std::string> tables;
  if (!request.table.empty()) {
    tables.push_back(request.table);
  } else {
    messenger.report("Verify Tables of database [%s]", request.database.c_str());
    const Listing<TableEntry> listing = source.tables("TABLE");
    if (!listing.ok) {
      result.listing_error = listing.error;
      messenger.report("Open tables Error: %s", listing.error.c_str());
      return result;
    }
    for (const TableEntry& t : listing.rows)
      if (t.type != "VIEW") tables.push_back(t.name);
  }
  // A table the target lacks is named as such; the engine's catalog gives names lower-cased.
  std::set<std::string> on_target;
  const Listing<TableEntry> target_tables = target.tables("TABLE");
  for (const TableEntry& t : target_tables.rows) on_target.insert(lower(t.name));
  for (const std::string& table : tables) {
    if (target_tables.ok && !on_target.contains(lower(table))) {
      TableVerification v;
      v.table = table;
      v.error = "the table is missing on the target";
      messenger.report("VERIFY: [%s] Comparing..... ", table.c_str());
      report(messenger, v);
      result.tables.push_back(std::move(v));
      continue;
    }
    result.tables.push_back(verify_table(messenger, source, target, request, table));
    if (result.tables.back().stopped || (request.stop_requested && request.stop_requested())) {
      result.stopped = true;
      break;
    }
  }
  int equal = 0;
  for (const TableVerification& t : result.tables) equal += t.equal();
  const int differ = static_cast<int>(result.tables.size()) - equal;
  messenger.report(differ == 0 && !result.stopped ? "S::Verify: %d table(s) equal, %d different"
                                                  : "E::Verify: %d table(s) equal, %d different",
                   equal, differ);
  return result;
}

}  // namespace tabulon
