#include "shell/program_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace tabulon {

namespace {
bool writable_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path env_path(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? std::filesystem::path(value) : std::filesystem::path();
}

// An installed copy is writable for root (or for its owner under a private prefix), yet its files
// belong to each user, never beside the binary: anything under /usr, and any prefix that
// `cmake --install` or the package filled, known by its share/doc/tabulon.
bool installed_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::weakly_canonical(dir, ec);
  if (ec) real = dir.lexically_normal();
  if (real.is_absolute()) {
    auto part = real.begin();
    if (++part != real.end() && *part == "usr") return true;
  }
  return std::filesystem::is_directory(real.parent_path() / "share" / "doc" / "tabulon", ec);
}
}  // namespace

std::filesystem::path choose_program_directory(const std::filesystem::path& executable_directory) {
  if (writable_directory(executable_directory) && !installed_directory(executable_directory))
    return executable_directory;
  std::filesystem::path data = env_path("XDG_DATA_HOME");
  if (data.empty() || data.is_relative()) data = env_path("HOME") / ".local" / "share";
  std::filesystem::path dir = data / "tabulon";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

bool ensure_file_exists(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) return true;
  std::ofstream out(file, std::ios::app);
  return static_cast<bool>(out);
}

std::filesystem::path user_temporary_directory() {
  // XDG_RUNTIME_DIR is private to the user already; /tmp is shared, so the directory there
  // carries the user id and is made private to its owner.
  std::filesystem::path runtime = env_path("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (!runtime.empty() && writable_directory(runtime)) {
    std::filesystem::path dir = runtime / "tabulon";
    std::filesystem::create_directories(dir, ec);
    return dir;
  }
  const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  std::filesystem::path dir = tmp / ("tabulon-" + std::to_string(::getuid()));
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0)
    return dir;
  // Someone else holds that name (or made it open to others): take a fresh private one.
  std::string pattern = (tmp / "tabulon-XXXXXX").string();
  if (::mkdtemp(pattern.data())) return pattern;
  return dir;
}

}  // namespace tabulon
