#include "transfer/data_transfer.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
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

// ODBC's date, time and timestamp codes, the version 3 ones and the version 2 ones.
constexpr int kSqlDate = 9, kSqlTime = 10, kSqlTimestamp = 11;
constexpr int kSqlTypeDate = 91, kSqlTypeTime = 92, kSqlTypeTimestamp = 93;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where the source's "y-mm-dd" text starts its month: one past the "-" after a year of one to
// four digits (MySQL writes four, a driver may drop the leading zeros); npos for another text.
std::size_t month_start(std::string_view text) {
  std::size_t year = 0;
  while (year < text.size() && is_digit(text[year])) ++year;
  if (year == 0 || year > 4 || text.size() < year + 6 || text[year] != '-' || text[year + 3] != '-')
    return std::string_view::npos;
  if (!is_digit(text[year + 1]) || !is_digit(text[year + 2]) || !is_digit(text[year + 4]) || !is_digit(text[year + 5]))
    return std::string_view::npos;
  return year + 1;
}

// The date part as yyyymmdd (the year in four digits), which every date and time type reads
// alike under every SET LANGUAGE and SET DATEFORMAT; false for a text of another shape.
bool append_unseparated_date(std::string& out, std::string_view date) {
  const std::size_t month = month_start(date);
  if (month == std::string_view::npos || date.size() != month + 5) return false;
  out.append(4 - (month - 1), '0');
  out.append(date.substr(0, month - 1));
  out.append(date.substr(month, 2));
  out.append(date.substr(month + 3, 2));
  return true;
}

// A timestamp as ISO 8601, yyyy-mm-ddThh:mm:ss[.fraction]: datetime and smalldatetime read
// "yyyy-mm-dd hh:mm:ss" by the session's DATEFORMAT (day and month swapped under dmy), never
// the form with the "T".
bool append_iso_timestamp(std::string& out, std::string_view text) {
  const std::size_t month = month_start(text);
  if (month == std::string_view::npos) return false;
  const std::size_t time = month + 5;
  if (text.size() == time) return append_unseparated_date(out, text);  // a date alone
  if (text[time] != ' ' && text[time] != 'T') return false;
  if (text.size() < time + 9 || !is_digit(text[time + 1])) return false;
  for (char c : text.substr(time + 1))
    if (!is_digit(c) && c != ':' && c != '.') return false;
  out.append(4 - (month - 1), '0');
  out.append(text.substr(0, time));
  out += 'T';
  out.append(text.substr(time + 1));
  return true;
}

// ODBC's float, real and double codes.
bool is_floating_type(int sql_type) { return sql_type == 6 || sql_type == 7 || sql_type == 8; }

// A literal of more than 4000 characters is nvarchar(max), but a concatenation of shorter pieces
// is cut at 4000 characters unless one piece is already nvarchar(max). UTF-8 never has fewer
// bytes than UTF-16 has code units, so the byte count is a safe bound.
constexpr std::size_t kLongestUncutConcatenation = 4000;

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20; }

// Control characters a value may hold and still go as pieces between NCHAR(n) terms.
constexpr std::size_t kMostControlPieces = 64;

void append_doubling_quotes(std::string& out, std::string_view text) {
  // Runs between quotes go in whole: most values hold no quote at all.
  for (std::size_t quote = text.find('\''); quote != std::string_view::npos; quote = text.find('\'')) {
    out.append(text.substr(0, quote + 1));
    out.push_back('\'');
    text.remove_prefix(quote + 1);
  }
  out.append(text);
}

// A number as the source writes one: digits with an optional sign, fraction and exponent.
bool is_number(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    std::size_t exponent = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == t.size();
}

// SQL Server has no zero date; MySQL writes one as 0000-00-00, with or without a time.
bool is_zero_date(std::string_view text) { return text.substr(0, 10) == "0000-00-00"; }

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

ValueKind value_kind(const ColumnInfo& column) {
  switch (column.category) {
    case TypeCategory::TextLike:
      switch (column.sql_type) {
        case kSqlDate:
        case kSqlTypeDate:
          return ValueKind::Date;
        case kSqlTime:
        case kSqlTypeTime:
          return ValueKind::Time;
        case kSqlTimestamp:
        case kSqlTypeTimestamp:
          return ValueKind::DateTime;
        default:
          return ValueKind::Text;
      }
    case TypeCategory::Binary:
      return sql_text::equal_ignoring_case(column.type_name, "bit") ? ValueKind::BitField : ValueKind::Binary;
    case TypeCategory::Other:
      if (is_floating_type(column.sql_type)) return ValueKind::Float;
      break;
  }
  return ValueKind::Other;
}

namespace {

void append_quoted_piece(std::string& statement, std::string_view piece) {
  statement += "N'";
  append_doubling_quotes(statement, piece);
  statement += '\'';
}

// The pieces between the control characters, each of those as NCHAR(n): N'a'+NCHAR(10)+N'b'.
void append_concatenation(std::string& statement, std::string_view text) {
  bool first = true;
  if (text.size() > kLongestUncutConcatenation) {
    statement += "CONVERT(nvarchar(max),N'')";
    first = false;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && !is_control(text[end])) ++end;
    if (end > start) {
      if (!first) statement += '+';
      append_quoted_piece(statement, text.substr(start, end - start));
      first = false;
    }
    if (end == text.size()) break;
    if (!first) statement += '+';
    statement += "NCHAR(" + std::to_string(static_cast<unsigned char>(text[end])) + ")";
    first = false;
    start = end + 1;
  }
}

// UTF-8 of a code point of the Basic Multilingual Plane from U+0800 on.
void append_three_byte_utf8(std::string& out, unsigned code) {
  out += static_cast<char>(0xE0 | (code >> 12));
  out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code & 0x3F));
}

// A block of 32 private-use code points (U+E000 to U+F8FF) that the text does not hold, to stand
// for the 32 control characters; 0 when every block is taken.
unsigned free_private_use_block(std::string_view text) {
  constexpr unsigned kFirst = 0xE000, kBlocks = (0xF900 - kFirst) / 32;
  std::vector<bool> taken(kBlocks, false);
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if ((b0 & 0xF0) != 0xE0) continue;
    const unsigned code = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    if (code >= kFirst && code < kFirst + kBlocks * 32) taken[(code - kFirst) / 32] = true;
  }
  for (unsigned b = 0; b < kBlocks; ++b)
    if (!taken[b]) return kFirst + b * 32;
  return 0;
}

}  // namespace

void append_text_literal(std::string& statement, std::string_view text) {
  const auto controls = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_control));
  if (controls == 0) {
    append_quoted_piece(statement, text);
    return;
  }
  // A value of many lines would make an expression of as many terms, beyond what a server
  // parses (SQL Server bounds an expression's terms, and a parser's stack gives out before).
  // Such a value goes as one literal with a private-use character standing for each control
  // character, put back by one REPLACE per character used; a binary collation compares them as
  // themselves. REPLACE never lengthens the value, so nothing is cut at 4000 characters.
  const unsigned block = controls > kMostControlPieces ? free_private_use_block(text) : 0;
  if (block == 0) {
    append_concatenation(statement, text);
    return;
  }
  std::uint32_t used = 0;
  for (char c : text)
    if (is_control(c)) used |= 1u << static_cast<unsigned char>(c);
  std::vector<unsigned> replaced;
  for (unsigned c = 0; c < 32; ++c)
    if (used & (1u << c)) replaced.push_back(c);
  for (std::size_t i = 0; i < replaced.size(); ++i) statement += "REPLACE(";
  statement += "N'";
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = start;
    while (end < text.size() && !is_control(text[end])) ++end;
    append_doubling_quotes(statement, text.substr(start, end - start));
    if (end == text.size()) break;
    append_three_byte_utf8(statement, block + static_cast<unsigned char>(text[end]));
    start = end + 1;
  }
  statement += "' COLLATE Latin1_General_100_BIN2";
  for (unsigned c : replaced)
    statement += ",NCHAR(" + std::to_string(block + c) + "),NCHAR(" + std::to_string(c) + "))";
}

bool append_value(std::string& statement, ValueKind kind, bool is_null, std::string_view text) {
  if (is_null) {
    statement += "NULL";
    return false;
  }
  switch (kind) {
    case ValueKind::Text:
      append_text_literal(statement, text);
      return false;
    case ValueKind::DateTime:
    case ValueKind::Date:
    case ValueKind::Time: {
      if (kind != ValueKind::Time && is_zero_date(text)) {
        statement += "NULL";
        return true;
      }
      const std::size_t at = statement.size();
      statement += '\'';
      const bool rewritten = kind == ValueKind::DateTime ? append_iso_timestamp(statement, text)
                             : kind == ValueKind::Date   ? append_unseparated_date(statement, text)
                                                         : false;
      // A text of another shape (a time beyond 24 hours, say) goes as it is, for the target to judge.
      if (!rewritten) {
        statement.resize(at + 1);
        append_doubling_quotes(statement, text);
      }
      statement += '\'';
      return false;
    }
    case ValueKind::Binary:
      statement += "0x";
      statement += text;
      return false;
    case ValueKind::BitField:
      // As SQL Server turns a number into binary(8): the value's bytes at the right end.
      statement += "0x";
      if (text.size() < 16) statement.append(16 - text.size(), '0');
      statement += text;
      return false;
    case ValueKind::Float:
      // In a statement of many rows SQL Server types each column as a UNION ALL would: plain
      // numbers of different widths become one decimal type, and where that needs more than 38
      // digits the smaller values lose theirs. With an exponent each value is a float literal.
      if (is_number(text)) {
        statement += text;
        if (text.find_first_of("eE") == std::string_view::npos) statement += "E0";
        return false;
      }
      break;
    case ValueKind::Other:
      break;
  }
  if (text.substr(0, 4) == "True") {
    statement += '1';
  } else if (text.substr(0, 5) == "False") {
    statement += '0';
  } else if (is_number(text)) {
    statement += text;
  } else {
    // Anything else unquoted could change what the statement does; quoted, the target converts it.
    append_text_literal(statement, text);
  }
  return false;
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

  // Explicit identity values need the column list; the names are the source's, as the
  // target table keeps them.
  std::string head = "insert into " + mssql::bracketed(request.table);
  if (explicit_identity) {
    for (int i = 0; i < columns; ++i) head += (i == 0 ? " (" : ",") + mssql::bracketed(reader.column(i).name);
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
    for (int i = 0; i < columns; ++i) {
      if (i > 0) row.values += ',';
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
    auto send = [&] {
      if (!current || current->count == 0) return;
      // The values in flight stay within their bytes: a batch that would go beyond waits for
      // those before it, and one above them goes alone.
      while (in_flight > 0 && bytes_in_flight + current->bytes > request.bytes_in_flight) collect(true);
      current->sequence = next_sequence++;
      bytes_in_flight += current->bytes;
      sessions->submit(std::move(current));
      ++in_flight;
      // Two batches per session in flight at most: the sessions never wait for the reading,
      // and the rows held stay bounded.
      const std::size_t most = 2 * static_cast<std::size_t>(std::max(1, sessions->live()));
      collect(false);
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
