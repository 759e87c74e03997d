#include "data/script_target.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace tabulon {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kPreamble = "SET QUOTED_IDENTIFIER ON\nGO\n";
constexpr std::string_view kBatchEnd = "GO\n";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// sqlcmd ends a batch at a line "GO" or "GO n" wherever it stands, inside a quoted text too.
bool is_batch_separator(std::string_view line) {
  line = trimmed(line);
  if (!starts_with_ignoring_case(line, "go")) return false;
  std::string_view rest = trimmed(line.substr(2));
  if (rest.size() == line.size() - 2 && !rest.empty()) return false;  // "goto", "go1"
  for (char c : rest)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool holds_batch_separator(std::string_view statement) {
  while (!statement.empty()) {
    const std::size_t end = statement.find('\n');
    if (is_batch_separator(statement.substr(0, end))) return true;
    if (end == std::string_view::npos) break;
    statement.remove_prefix(end + 1);
  }
  return false;
}

// A quoted name: the text between open and close, with a doubled close standing for one.
std::optional<std::string> quoted_name(std::string_view& s, char close) {
  std::string name;
  std::size_t i = 1;
  while (i < s.size()) {
    if (s[i] == close) {
      if (i + 1 < s.size() && s[i + 1] == close) {
        name.push_back(close);
        i += 2;
        continue;
      }
      s.remove_prefix(i + 1);
      return name;
    }
    name.push_back(s[i++]);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> used_database(std::string_view statement) {
  std::string_view s = trimmed(statement);
  if (!starts_with_ignoring_case(s, "use") || s.size() < 4) return std::nullopt;
  s.remove_prefix(3);
  if (!is_blank(s.front()) && s.front() != '"' && s.front() != '[') return std::nullopt;
  s = trimmed(s);
  std::optional<std::string> name;
  if (!s.empty() && s.front() == '"') {
    name = quoted_name(s, '"');
  } else if (!s.empty() && s.front() == '[') {
    name = quoted_name(s, ']');
  } else {
    std::size_t end = 0;
    while (end < s.size() && !is_blank(s[end]) && s[end] != ';') ++end;
    if (end > 0) name = std::string(s.substr(0, end));
    s.remove_prefix(end);
  }
  if (!name) return std::nullopt;
  s = trimmed(s);
  if (!s.empty() && s.front() == ';') s = trimmed(s.substr(1));
  if (!s.empty()) return std::nullopt;
  return name;
}

ScriptTarget::ScriptTarget(std::filesystem::path path) : path_(std::move(path)) {
  file_.reset(std::fopen(path_.c_str(), "wb"));
  if (!file_) {
    error_ = "Cannot create the script file " + path_.string() + ": " + std::strerror(errno);
    return;
  }
  std::string head(kByteOrderMark);
  head += kPreamble;
  write(head);
}

ScriptTarget::ScriptTarget(std::FILE* stream, std::string name) : path_(std::move(name)) {
  file_.reset(stream);
  if (!file_) {
    error_ = "Cannot write the script to " + path_.string();
    return;
  }
  std::string head(kByteOrderMark);
  head += kPreamble;
  write(head);
}

ScriptTarget::~ScriptTarget() { close(); }

bool ScriptTarget::write(std::string_view bytes) {
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size();
  // Each statement goes to the disk whole before it counts as executed, so a full disk fails
  // the statement that did not fit, not a later one.
  if (written && std::fflush(file_.get()) == 0) return true;
  error_ = "Cannot write the script file " + path_.string() + ": " + std::strerror(errno ? errno : EIO);
  std::clearerr(file_.get());
  return false;
}

bool ScriptTarget::close() {
  auto guard = lock();
  if (!file_) return error_.empty();
  errno = 0;
  if (std::fclose(file_.release()) != 0) {
    error_ = "Cannot write the script file " + path_.string() + ": " + std::strerror(errno ? errno : EIO);
    return false;
  }
  return error_.empty();
}

bool ScriptTarget::is_open() const { return file_ != nullptr; }

ExecOutcome ScriptTarget::run(std::string_view statement) {
  auto guard = lock();
  if (!file_) return {false, false, error_.empty() ? "The script file " + path_.string() + " is closed" : error_};
  if (holds_batch_separator(statement))
    return {false, false, "The statement holds a line \"GO\", which would split it in the script file"};
  if (statement.empty()) return {true, false, {}};
  std::string batch(statement);
  if (batch.back() != '\n') batch += '\n';
  batch += kBatchEnd;
  if (!write(batch)) return {false, false, error_};
  if (auto database = used_database(statement)) catalog_ = std::move(*database);
  return {true, false, {}};
}

ReaderOutcome ScriptTarget::open_reader(std::string_view) {
  ReaderOutcome outcome;
  outcome.status = ReaderOutcome::Status::NoRowset;
  return outcome;
}

std::optional<std::string> ScriptTarget::dbms_name() { return std::string("Script File"); }

std::optional<std::string> ScriptTarget::dbms_version() { return path_.string(); }

std::string ScriptTarget::data_source_name() { return path_.string(); }

std::string ScriptTarget::current_catalog() {
  auto guard = lock();
  return catalog_;
}

}  // namespace tabulon
