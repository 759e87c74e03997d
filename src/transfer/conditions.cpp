#include "transfer/conditions.h"

// UTF-8 in, UTF-8 out: the file is read as bytes.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "config/config_file.h"
#include "dialects/mysql_dialect.h"
#include "task/messages.h"
#include "task/regular_file.h"

namespace tabulon {

namespace {

bool load(const std::filesystem::path& path, CSimpleIniA& ini, std::string* reason = nullptr) {
  ini.SetUnicode(true);
  ini.SetMultiKey(false);
  // key=value without blanks around "=", as the private-profile functions write it.
  ini.SetSpaces(false);
  const FileText file = read_regular_file(path);
  if (!file.ok) {
    if (reason) *reason = file.reason;
    return false;
  }
  return ini.LoadData(ini_text_without_garbage_lines(file.text)) >= 0;
}

// An INI value is one line: a line break would cut the clause at the break on the next read, and
// the rest would turn into a stray line of the file. In a WHERE clause a line break is white space.
std::string one_line(std::string_view text) {
  std::string out(text);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return out;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool ConditionFile::ensure_exists(std::string* error) const {
  std::error_code ec;
  if (std::filesystem::exists(path_, ec)) return true;
  std::ofstream created(path_, std::ios::binary | std::ios::app);
  if (!created) {
    if (error) *error = "Cannot create " + path_.string();
    return false;
  }
  return true;
}

bool ConditionFile::check(std::string* error) const {
  CSimpleIniA ini;
  std::string reason;
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return true;
  if (load(path_, ini, &reason)) return true;
  if (error) *error = "The conditions file [" + path_.string() + "] cannot be read: " + reason + ".";
  return false;
}

std::string ConditionFile::read(std::string_view database, std::string_view table) const {
  CSimpleIniA ini;
  if (!load(path_, ini)) return {};
  const char* value = ini.GetValue(std::string(database).c_str(), std::string(table).c_str(), "");
  return value ? value : "";
}

bool ConditionFile::write(std::string_view database, std::string_view table, std::string_view condition,
                          std::string* error) const {
  CSimpleIniA ini;
  std::error_code ec;
  if (std::filesystem::exists(path_, ec) && !load(path_, ini)) {
    if (error) *error = "Cannot read " + path_.string();
    return false;
  }
  ini.SetUnicode(true);
  ini.SetSpaces(false);
  // Saved without a byte order mark: other readers of the file would take it for part of the
  // first section's name.
  constexpr bool kByteOrderMark = false;
  std::string text;
  if (ini.SetValue(std::string(database).c_str(), std::string(table).c_str(), one_line(condition).c_str()) < 0 ||
      ini.Save(text, kByteOrderMark) < 0 || !write_ini_file(path_, text, false, nullptr)) {
    if (error) *error = "Cannot write " + path_.string();
    return false;
  }
  return true;
}

ConditionTest test_condition(Messenger& messenger, Connection* source, std::string_view table,
                             std::string_view condition) {
  if (mysql::holds_statement_separator(condition)) {
    ConditionTest refused;
    refused.value = "the condition holds a statement separator (;): it must be one WHERE expression";
    refused.result_text = "Test failed!\r\n  Because:  " + refused.value;
    return refused;
  }
  const QueryResult answer = mysql::single_value_query(messenger, source, mysql::row_count_query(table, condition));
  ConditionTest test;
  test.value = answer.text;
  // An empty answer is no count: it comes back when the source is not connected.
  test.ok = answer.ok && all_digits(answer.text);
  if (test.ok) {
    test.result_text = "Test successfully!\r\n  " + answer.text + " Records can be converted.";
  } else {
    test.result_text = "Test failed!\r\n  Because:  " + answer.text;
  }
  return test;
}

std::string condition_label_text(std::string_view table) { return "select * from " + std::string(table) + " where"; }

std::string condition_tip_text(std::string_view condition) {
  return condition.empty() ? std::string("Convert All") : "Condition : " + std::string(condition);
}

}  // namespace tabulon
