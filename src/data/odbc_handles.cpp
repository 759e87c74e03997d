/*
 * Runs one statement on an ODBC connection and turns return codes and diagnostic records into a
 * result, an error text and a verdict on the session. execute() allocates the handle, sends the
 * text through watched(), then judges the return code with plain_success(). Success, error text
 * and lost session all rest on diagnostics(), which must run before another ODBC call on the same
 * handle replaces the records. The state shared between statements is in Handles, above all
 * given_up, which a wait cut short sets.
 */
#include "data/odbc_handles.h"

#include <algorithm>

namespace tabulon {

namespace odbc {

// Reads records from number 1 up until the driver has no more. Reading does not consume them, so
// error_text() and session_gone() can each go through the same records in turn.
std::vector<Diagnostic> diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<Diagnostic> out;
  if (handle == SQL_NULL_HANDLE) return out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLWCHAR> text(1024);
    SQLSMALLINT length = 0;
    SQLRETURN rc =
        SQLGetDiagRecW(type, handle, i, state, &native, text.data(), static_cast<SQLSMALLINT>(text.size()), &length);
    // The length excludes the terminator: a message of 1024 units does not fit 1024 slots, so the
    // buffer grows to 1025 and the same record is read again.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
      text.resize(static_cast<std::size_t>(length) + 1);
      rc = SQLGetDiagRecW(type, handle, i, state, &native, text.data(), static_cast<SQLSMALLINT>(text.size()), &length);
    }
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    Diagnostic d;
    append_utf8_from_utf16(d.state, reinterpret_cast<const char16_t*>(state), 5);
    append_utf8_from_utf16(
        d.message, reinterpret_cast<const char16_t*>(text.data()),
        std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), text.size() - 1));
    out.push_back(std::move(d));
  }
  return out;
}

bool plain_success(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
  if (rc != SQL_SUCCESS_WITH_INFO) return execution_succeeded(rc, {});
  std::vector<std::string> states;
  for (Diagnostic& d : diagnostics(type, handle)) states.push_back(std::move(d.state));
  // Without any records the list is empty and the rule holds, so a bare success with information
  // counts as success.
  return execution_succeeded(rc, states);
}

std::string error_text(SQLSMALLINT type, SQLHANDLE handle) {
  const std::vector<Diagnostic> records = diagnostics(type, handle);
  if (records.empty()) return kUnknownError;
  for (const Diagnostic& d : records)
    if (d.state != "01000") return d.message;
  return records.front().message;
}

bool session_gone(SQLHDBC dbc, SQLSMALLINT type, SQLHANDLE handle) {
  for (const Diagnostic& d : diagnostics(type, handle))
    if (d.state == "08S01" || d.state == "08003" || d.state == "08007") return true;
  if (dbc == SQL_NULL_HDBC) return false;
  SQLUINTEGER dead = SQL_CD_FALSE;
  // A driver that can't answer the attribute leaves the session counted as alive.
  return succeeded(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE;
}

std::string first_words(std::string_view statement) {
  std::string out;
  for (char c : statement) {
    const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out.push_back(blank ? ' ' : c);
    // Stopping at 81 bytes spares the rest of a long statement and marks the text as cut.
    if (out.size() > 80) break;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() <= 80) return out;
  out.resize(80);
  // Never inside a UTF-8 character.
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
  // The loop above removed the continuation bytes; this drops the lead byte they belonged to. A
  // two-byte character on bytes 80 and 81 leaves 79 bytes before the dots.
  if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  return out + " ...";
}

namespace {

// "the target server NAME" (or "the server NAME" on a connection of neither side).
std::string server_phrase(const DbConnection::Handles& h) {
  const WaitRules* rules = h.watch.rules().get();
  std::string out = rules && !rules->side.empty() ? "the " + rules->side + " server" : "the server";
  if (!h.server.empty()) out += " " + h.server;
  return out;
}

}  // namespace

std::string wait_subject(const DbConnection::Handles& h, const std::string& words) {
  return server_phrase(h) + " to answer: " + words;
}

std::string wait_failure(const DbConnection::Handles& h, WaitEnd end, const std::string& words) {
  if (end == WaitEnd::Stopped) return "The wait for " + server_phrase(h) + " was ended by the stop request: " + words;
  std::string phrase = server_phrase(h);
  // Both forms of the phrase begin with "the", so this capitalises the sentence.
  phrase[0] = 'T';
  const int limit = h.watch.rules() ? h.watch.rules()->limit_seconds : 0;
  return phrase + " did not answer within " + std::to_string(limit) + " s (the statement time limit): " + words;
}

bool allocate_statement(DbConnection::Handles& h, StmtHandle& stmt, std::string& error) {
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &stmt.h))) {
    stmt.h = SQL_NULL_HSTMT;
    // No statement handle exists yet, so the driver's text is on the connection handle.
    error = error_text(SQL_HANDLE_DBC, h.dbc);
    return false;
  }
  // The driver's own limit where it has one (FreeTDS); the watch bounds the wait either way.
  if (const WaitRules* rules = h.watch.rules().get(); rules && rules->limit_seconds > 0)
    SQLSetStmtAttr(stmt.h, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rules->limit_seconds)), 0);
  return true;
}

Executed execute(DbConnection::Handles& h, StmtHandle& stmt, std::string_view statement) {
  Executed out;
  if (!h.given_up.empty()) {
    out.error = h.given_up;
    return out;
  }
  if (!allocate_statement(h, stmt, out.error)) {
    out.lost = session_gone(h.dbc, SQL_HANDLE_DBC, h.dbc);
    return out;
  }
  std::u16string text = utf16_of(statement);
  const std::string words = first_words(statement);
  const std::string what = wait_subject(h, words);
  std::string failure;
  const SQLRETURN rc = watched(h, stmt.h, what, words, failure, [&] {
    return SQLExecDirectW(stmt.h, wide(text), static_cast<SQLINTEGER>(text.size()));
  });
  // Tested before rc, which is then only a generic SQL_ERROR; lost stays false, and given_up
  // already blocks later statements.
  if (!failure.empty()) {
    out.error = std::move(failure);
    return out;
  }
  if (!plain_success(rc, SQL_HANDLE_STMT, stmt.h)) {
    out.error = error_text(SQL_HANDLE_STMT, stmt.h);
    out.lost = session_gone(h.dbc, SQL_HANDLE_STMT, stmt.h);
    return out;
  }
  out.ok = true;
  // No result to describe: columns stays 0.
  if (rc == SQL_NO_DATA) return out;
  if (!succeeded(SQLNumResultCols(stmt.h, &out.columns))) {
    // ok stays true because the statement did run; callers must check this flag separately.
    out.columns_failed = true;
    out.error = error_text(SQL_HANDLE_STMT, stmt.h);
  }
  return out;
}

}  // namespace odbc

bool execution_succeeded(int return_code, const std::vector<std::string>& sqlstates) {
  // SQL_NO_DATA: a searched update or delete that touched no row, which ran fine.
  if (return_code == SQL_SUCCESS || return_code == SQL_NO_DATA) return true;
  if (return_code != SQL_SUCCESS_WITH_INFO) return false;
  return std::all_of(sqlstates.begin(), sqlstates.end(), [](const std::string& s) { return s == "01000"; });
}

}  // namespace tabulon
