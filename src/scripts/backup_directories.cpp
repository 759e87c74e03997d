#include "scripts/backup_directories.h"

#include <system_error>

#include "data/regex_facility.h"
#include "task/messages.h"

namespace tabulon {

namespace fs = std::filesystem;

namespace {

// Normal form without a trailing separator, so ".." always means the parent.
fs::path tidy(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

std::string_view last_component(std::string_view name) {
  if (const auto cut = name.find_last_of('\\'); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  if (const auto cut = name.find_last_of('/'); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  return name;
}

// The one place that creates a directory of the layout. A plain file (or anything else that
// is not a directory) in its place is left alone: the caller skips what would go there.
bool ensure_directory(Messenger& messenger, const fs::path& dir) {
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (fs::is_directory(status)) return true;
  if (fs::exists(status)) {
    messenger.report("E::[%s] is a file, not a directory!", dir.string().c_str());
    return false;
  }
  if (!fs::create_directory(dir, ec) && !fs::is_directory(dir)) {
    messenger.report("E::Can not create directory [%s]: %s", dir.string().c_str(),
                     ec ? ec.message().c_str() : "unknown error");
    return false;
  }
  return true;
}

}  // namespace

fs::path resolve_path(std::string_view path, const fs::path& current) {
  const fs::path p(path);
  return tidy(p.is_absolute() || current.empty() ? p : current / p);
}

std::string database_directory_name(std::string_view database) {
  const std::string without_drive = RegexFacility::replace(database, "[a-zA-Z]:[\\\\|/]", "");
  return std::string(last_component(without_drive));
}

bool prepare_directory_under(Messenger& messenger, const fs::path& program_directory, std::string_view relative,
                             fs::path& current) {
  const fs::path dir = tidy(program_directory / fs::path(relative));
  if (!ensure_directory(messenger, dir)) return false;
  current = dir;
  return true;
}

bool prepare_full_path(Messenger& messenger, std::string_view path, fs::path& current) {
  const fs::path dir = resolve_path(path, current);
  if (!ensure_directory(messenger, dir)) return false;
  current = dir;
  return true;
}

bool prepare_one_level(Messenger& messenger, std::string_view name, fs::path& current) {
  const std::string_view level = last_component(name);
  if (level == "..") {
    current = tidy(current / "..");
    return true;
  }
  // An empty or "." level would leave the objects in the directory above their own.
  if (level.empty() || level == ".") {
    messenger.report("E::[%.*s] is no directory name!", static_cast<int>(name.size()), name.data());
    return false;
  }
  const fs::path dir = tidy(current / fs::path(level));
  if (!ensure_directory(messenger, dir)) return false;
  current = dir;
  return true;
}

bool usable_file_name(std::string_view name) {
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace tabulon
