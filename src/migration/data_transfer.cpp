#include "migration/data_transfer.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "data/statements.h"
#include "dialects/mssql_dialect.h"
#include "dialects/mysql_dialect.h"
#include "migration/conditions.h"
#include "migration/table_reader.h"
#include "task/messages.h"

namespace tabulon {

namespace {

constexpr std::string_view kTrue = "TRUE";
constexpr std::string_view kFalse = "FALSE";
constexpr std::size_t kProgressEvery = 2000;

// ODBC's date, time and timestamp codes, the version 3 ones and the version 2 ones.
bool is_date_time_type(int sql_type) {
  switch (sql_type) {
    case 91:
    case 92:
    case 93:
    case 9:
    case 10:
    case 11:
      return true;
    default:
      return false;
  }
}

// ODBC's float, real and double codes.
bool is_floating_type(int sql_type) { return sql_type == 6 || sql_type == 7 || sql_type == 8; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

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
      return is_date_time_type(column.sql_type) ? ValueKind::DateTime : ValueKind::Text;
    case TypeCategory::Binary:
      return equals_ignoring_case(column.type_name, "bit") ? ValueKind::BitField : ValueKind::Binary;
    case TypeCategory::Other:
      if (is_floating_type(column.sql_type)) return ValueKind::Float;
      break;
  }
  return ValueKind::Other;
}

bool append_value(std::string& statement, ValueKind kind, bool is_null, std::string_view text) {
  if (is_null) {
    statement += "NULL";
    return false;
  }
  switch (kind) {
    case ValueKind::Text:
      statement += "N'";
      append_doubling_quotes(statement, text);
      statement += '\'';
      return false;
    case ValueKind::DateTime:
      if (is_zero_date(text)) {
        statement += "NULL";
        return true;
      }
      statement += '\'';
      append_doubling_quotes(statement, text);
      statement += '\'';
      return false;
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
    statement += "N'";
    append_doubling_quotes(statement, text);
    statement += '\'';
  }
  return false;
}

std::string backup_file_name(std::string_view table) { return std::string(table) + ".data"; }

std::size_t rows_per_statement(std::size_t requested, std::size_t columns) {
  const std::size_t by_values = kMaxBatchValues / std::max<std::size_t>(1, columns);
  return std::max<std::size_t>(1, std::min({requested, kMaxBatchRows, by_values}));
}

TransferResult transfer_data(Messenger& messenger, Connection* source, Connection* target,
                             const TransferRequest& request) {
  TransferResult result;
  messenger.report("Enter TABULON_Convert_Data");
  if (!connected(source)) {
    messenger.output_only(system_error_text("No Source Connection!"));
    result.text = kFalse;
    return result;
  }
  if (!connected(target)) {
    messenger.output_only(system_error_text("No Target Connection!"));
    result.text = kFalse;
    return result;
  }

  const std::string condition = request.condition_file.empty()
                                    ? std::string()
                                    : ConditionFile(request.condition_file).read(request.database, request.table);
  const std::string condition_part = condition.empty() ? std::string() : " where " + condition;

  ReadKey key;
  if (request.read_chunk_rows > 0) key = find_read_key(*source, request.table);
  const std::string select_list = exact_select_list(*source, request.table);
  // The source stays ours from the first chunk to the last, as it would for one select. Its
  // rows are read on this thread: the MariaDB driver can leave its connection's lock held by a
  // thread after a failed statement, which a reading thread of our own would turn into a hang.
  // Further connections, when used, each live and die on a reading thread of their own.
  auto source_guard = source->lock();
  bool chunked = false;
  auto open = [&]() {
    ReaderOutcome o;
    if (!key.empty()) {
      ChunkPlan plan;
      plan.max_rows = request.read_chunk_rows;
      plan.parallel_connections = request.read_connections;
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
  ReaderOutcome outcome = open();
  result.chunked = chunked;
  switch (outcome.status) {
    case ReaderOutcome::Status::ExecFailed:
      messenger.report_text(outcome.error);
      result.text = kFalse;
      return result;
    case ReaderOutcome::Status::NoRowset:
      messenger.output_only(kResultSuccess);
      result.text = kResultSuccess;
      return result;
    case ReaderOutcome::Status::ColumnsFailed:
      result.text = outcome.error;
      return result;
    case ReaderOutcome::Status::Rows:
      break;
  }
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

  const std::string head = "insert into " + mssql::bracketed(request.table) + " values (";
  const char* table = request.table.c_str();
  std::int64_t last_reported = -1;
  std::int64_t rows_read = 0;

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

  // The rows read and not yet sent: each one's values (without the parentheses) and the zero
  // dates in it. The strings are kept between batches so their memory is reused.
  struct Pending {
    std::string values;
    std::int64_t zero_dates = 0;
  };
  const std::size_t per_statement = rows_per_statement(request.batch_rows, static_cast<std::size_t>(columns));
  std::vector<Pending> pending(per_statement);
  std::size_t waiting = 0, waiting_bytes = 0;
  std::string statement, single;
  auto single_statement = [&](const Pending& row) -> const std::string& {
    single.assign(head);
    single += row.values;
    single += ")\n";
    return single;
  };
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
    waiting = 0;
    waiting_bytes = 0;
  };

  while (reader.next()) {
    ++rows_read;
    Pending& row = pending[waiting++];
    row.values.clear();
    row.zero_dates = 0;
    for (int i = 0; i < columns; ++i) {
      if (i > 0) row.values += ',';
      const bool is_null = reader.is_null(i);
      if (append_value(row.values, kinds[static_cast<std::size_t>(i)], is_null,
                       is_null ? std::string_view() : reader.value(i)))
        ++row.zero_dates;
    }
    // The backup file holds one statement per row whichever way the rows travel.
    if (request.auto_backup && backup) {
      const std::string& line = single_statement(row);
      if (std::fwrite(line.data(), 1, line.size(), backup.get()) != line.size()) result.backup_failed = true;
    }
    waiting_bytes += row.values.size();
    if (waiting == per_statement || waiting_bytes >= kMaxBatchBytes) send();
    if (request.stop_requested && request.stop_requested()) {
      send();
      messenger.report("Data Converting Terminaled!");
      result.stopped = true;
      break;
    }
  }
  if (!result.stopped) send();
  if (!result.stopped) result.read_error = reader.error();
  outcome.reader.reset();
  source_guard.unlock();

  messenger.report("[%s] %lld records converted, convertion completed SUCCESSFULLY!", table,
                   static_cast<long long>(result.inserted));
  if (!result.read_error.empty())
    messenger.report("E::[%s] Reading the rows broke off: %s", table, result.read_error.c_str());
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
