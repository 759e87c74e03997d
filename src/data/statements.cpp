#include "data/statements.h"

#include <cerrno>
#include <cstring>

#include "task/messages.h"

namespace tabulon {

bool execute_statement(Messenger& messenger, Connection* connection, std::string_view statement, int report_flag) {
  if (!connected(connection)) {
    messenger.report("E::No Connection!");
    return false;
  }
  const ExecOutcome outcome = connection->run(statement);
  if (!outcome.ok) {
    if (report_flag == 1) messenger.report("T::%s", outcome.error.c_str());
    return false;
  }
  if (!outcome.has_rowset && report_flag == 1) messenger.report_text(kResultSuccess);
  return true;
}

std::string value_list_query(Messenger& messenger, Connection* connection, std::string_view statement, int column) {
  if (!connected(connection)) {
    messenger.output_only(system_error_text("No Connection!"));
    return {};
  }
  return joined_values(messenger, *connection, statement, column).text;
}

ValueList joined_values(Messenger& messenger, Connection& connection, std::string_view statement, int column) {
  ReaderOutcome outcome = connection.open_reader(statement);
  switch (outcome.status) {
    case ReaderOutcome::Status::ExecFailed:
    case ReaderOutcome::Status::ColumnsFailed:
      return {false, outcome.error, {}};
    case ReaderOutcome::Status::NoRowset:
      messenger.output_only(kResultSuccess);
      return {false, std::string(kResultSuccess), {}};
    case ReaderOutcome::Status::Rows:
      break;
  }
  ValueList list{true, {}, {}};
  bool first = true;
  RowReader& reader = *outcome.reader;
  while (reader.next()) {
    if (!first) list.text.append(kListSeparator);
    first = false;
    if (column >= 0 && column < reader.column_count() && !reader.is_null(column))
      list.text.append(reader.value(column));
  }
  list.read_error = reader.error();
  return list;
}

std::string system_error_text(std::string_view message, int code) {
  return strprintf("%.*s \r\n failed with error code:[0x%08x] \r\n discription:%s", static_cast<int>(message.size()),
                   message.data(), static_cast<unsigned>(code), code ? std::strerror(code) : "");
}

}  // namespace tabulon
