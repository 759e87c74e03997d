/*
 * Finds a login's password in a file or the environment. given_password picks one source by
 * precedence and hands any file path to read_password_file, which opens the file, checks type,
 * owner and mode on the descriptor, then reads the first line. Failures come back as nullopt with
 * a message in error, so callers need both to tell a refusal from no password given.
 */
#include "password_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tabulon::cli {

namespace {

// Longer than any password a server takes: a file past it is not a password file.
constexpr std::size_t kMaxPasswordBytes = 4096;

std::string octal_mode(mode_t mode) {
  // The mask leaves at most four octal digits, so 8 bytes hold them and the NUL.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::optional<std::string> read_password_file(const std::string& path, std::string& error) {
  const std::string named = "the password file " + path;
  // The checks look at the file opened, not at the name, so it cannot be swapped between them.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot open " + named + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = "cannot read " + named + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // O_NONBLOCK lets a FIFO with no writer open at once, so it is refused here instead of hanging
  // the open.
  if (!S_ISREG(st.st_mode)) {
    error = named + " is not a regular file";
    return std::nullopt;
  }
  if (st.st_uid != ::geteuid()) {
    error = named + " belongs to another user (uid " + std::to_string(st.st_uid) +
            "): it must be your own, readable by you alone";
    return std::nullopt;
  }
  // Modes 0600 and 0400 pass; 0640 leaves 040 under the mask and is refused.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    error = named + " can be read or changed by other users (mode " + octal_mode(st.st_mode) + "): chmod 600 " + path;
    return std::nullopt;
  }
  std::string text;
  char buffer[512];
  // Eight full reads give 4096 bytes, still within the limit, so a ninth may look for the line
  // end.
  while (text.find('\n') == std::string::npos && text.size() <= kMaxPasswordBytes) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + named + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  // Measured after the line end is gone, so 4096 bytes followed by CR LF still pass.
  if (text.size() > kMaxPasswordBytes) {
    error = "the first line of " + named + " is longer than " + std::to_string(kMaxPasswordBytes) + " bytes";
    return std::nullopt;
  }
  if (text.empty()) {
    error = named + " holds no password on its first line";
    return std::nullopt;
  }
  if (text.find('\0') != std::string::npos) {
    error = "the first line of " + named + " holds a NUL byte";
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> given_password(bool source, const std::string& option_file, std::string& error,
                                          const EnvironmentReader& environment) {
  auto read_env = [&](const char* name) -> const char* { return environment ? environment(name) : std::getenv(name); };
  // Cleared first because nullopt with an empty error means no password was given.
  error.clear();
  if (!option_file.empty()) return read_password_file(option_file, error);
  const char* file_variable = source ? "TABULON_SOURCE_PASSWORD_FILE" : "TABULON_TARGET_PASSWORD_FILE";
  // A file that is named but refused ends the search; an empty variable counts as unset.
  if (const char* file = read_env(file_variable); file && *file) {
    auto password = read_password_file(file, error);
    if (!password) error += " (" + std::string(file_variable) + ")";
    return password;
  }
  if (const char* password = read_env(source ? "TABULON_SOURCE_PASSWORD" : "TABULON_TARGET_PASSWORD"))
    return std::string(password);
  return std::nullopt;
}

}  // namespace tabulon::cli
