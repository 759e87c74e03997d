/*
 * Counts each accepted file line up and each table row down in one map keyed by a digest of the
 * row's values, so equal rows cancel whatever their order. The file is read first, then the table;
 * what does not cancel becomes missing or extra. A failure returns early with error set and both
 * differences still 0.
 */
#include "scripts/restore_check.h"

#include <functional>
#include <unordered_map>

#include "data/connection.h"
#include "data/statements.h"
#include "dialects/mssql_dialect.h"
#include "scripts/data_line.h"
#include "scripts/script_export.h"
#include "scripts/text_file.h"

namespace tabulon {

RestoreCheck check_restored_rows(ScriptContext& context, std::string_view table, const std::filesystem::path& file) {
  RestoreCheck c;
  // Each row by a 64-bit digest of its values: +1 for a line, -1 for a row of the table. Memory
  // stays a few bytes a row whatever the rows hold.
  std::unordered_map<std::size_t, std::int64_t> rows;
  const std::hash<std::string_view> digest;
  TextLineReader reader;
  if (!reader.open(file)) {
    c.error = "Can not open [" + file.string() + "]";
    return c;
  }
  std::string line;
  while (reader.next(line)) {
    DataLineParts parts;
    if (line.size() <= 9 || !data_line_fault(line, table, &parts).empty()) continue;
    ++rows[digest(parts.values)];
    ++c.file_rows;
  }
  if (!connected(context.target)) {
    c.error = "No Connection!";
    return c;
  }
  const DataColumns columns = data_columns(context, table);
  ReaderOutcome read =
      context.target->open_reader("select " + columns.select_list + " from " + mssql::bracketed(table));
  if (!read.reader) {
    c.error = read.error.empty() ? "the table gave no rows" : read.error;
    return c;
  }
  RowReader& r = *read.reader;
  std::string values;
  while (r.next()) {
    values.clear();
    for (int i = 0; i < r.column_count(); ++i) {
      // The bare comma matches data_line; a blank here would change the digest.
      if (i > 0) values += ',';
      values += data_value(r.column(i), r.value(i), r.is_null(i));
    }
    --rows[digest(values)];
    ++c.table_rows;
  }
  // A read that broke off also ends the loop; rows not fetched would otherwise count as missing.
  if (!r.error().empty()) {
    c.error = r.error();
    return c;
  }
  // A row twice in the file and once in the table leaves 1, so one missing; -3 means three extra.
  for (const auto& [key, count] : rows) (count > 0 ? c.missing : c.extra) += count > 0 ? count : -count;
  return c;
}

}  // namespace tabulon
