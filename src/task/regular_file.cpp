/*
 * Reads and writes files only when they are regular ones, and hands failures back as readable
 * reasons. The kind is checked by path before the open and again on the open descriptor, since the
 * path may name something else by then. Replacing a file builds on the same open and write steps,
 * using a temporary file beside the target.
 */
#include "task/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tabulon {

namespace {

// An empty string means a regular file; callers test for that.
std::string kind_reason(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return "it is a directory";
  if (S_ISFIFO(mode)) return "it is a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is not a regular file";
}

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

// A path that cannot be examined, a missing one included, also gives an empty reason, so empty
// does not prove that the file exists.
std::string non_regular_reason(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return kind_reason(st.st_mode);
}

FileText read_regular_file(const std::filesystem::path& path) {
  FileText out;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    out.missing = errno == ENOENT;
    out.reason = errno_text(errno);
    return out;
  }
  if (out.reason = kind_reason(st.st_mode); !out.reason.empty()) return out;
  // Non-blocking, so a FIFO put there after the check still cannot hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    out.missing = errno == ENOENT;
    out.reason = errno_text(errno);
    return out;
  }
  if (::fstat(fd, &st) != 0 || !(out.reason = kind_reason(st.st_mode)).empty()) {
    // An empty reason here means fstat itself failed, so the text comes from errno.
    if (out.reason.empty()) out.reason = errno_text(errno);
    ::close(fd);
    return out;
  }
  // Keeps the permission bits with setuid, setgid and sticky, without the file type.
  out.mode = static_cast<unsigned>(st.st_mode & 07777);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.reason = errno_text(errno);
      ::close(fd);
      return out;
    }
    if (n == 0) break;
    out.text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Set only once the end of the file is reached; after a read error, text may hold a partial
  // content.
  out.ok = true;
  return out;
}

int open_regular_for_writing(const std::filesystem::path& path, int flags, unsigned mode, std::string* reason) {
  auto refuse = [&](std::string why) {
    if (reason) *reason = std::move(why);
    return -1;
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (std::string why = kind_reason(st.st_mode); !why.empty()) return refuse(why);
  }
  // O_TRUNC is withheld from the open and done by ftruncate after the check, so nothing is emptied
  // before it is known to be a regular file.
  const bool truncate = (flags & O_TRUNC) != 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | (flags & ~O_TRUNC), mode);
  if (fd < 0) return refuse(errno_text(errno));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const std::string why = S_ISREG(st.st_mode) ? errno_text(errno) : kind_reason(st.st_mode);
    ::close(fd);
    return refuse(why);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (truncate && ::ftruncate(fd, 0) != 0) {
    const std::string why = errno_text(errno);
    ::close(fd);
    return refuse(why);
  }
  // The caller owns the descriptor and must close it.
  return fd;
}

// A write may take only part: if 4096 of 10000 bytes go out, the next round starts at 4096 with
// 5904 left.
bool write_all(int fd, std::string_view text, std::string* reason) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, or the loop could spin without progress.
    if (n <= 0) {
      if (reason) *reason = n < 0 ? errno_text(errno) : "nothing could be written";
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool replace_whole(const std::filesystem::path& path, std::string_view text, unsigned mode, std::string* reason) {
  // The part file lies in the target's directory, so the rename stays within one file system and
  // swaps the content in one step.
  const std::filesystem::path part = path.string() + ".part-" + std::to_string(::getpid());
  std::string why;
  const int fd = open_regular_for_writing(part, O_CREAT | O_TRUNC, mode, &why);
  if (fd < 0) {
    if (reason) *reason = why;
    return false;
  }
  bool whole = write_all(fd, text, &why);
  // Some write errors surface only at close; the rename is then skipped and the old file stays as
  // it was.
  if (::close(fd) != 0 && whole) whole = false, why = errno_text(errno);
  std::error_code ec;
  if (whole) {
    std::filesystem::rename(part, path, ec);
    if (!ec) return true;
    why = ec.message();
  }
  std::filesystem::remove(part, ec);
  if (reason) *reason = why;
  return false;
}

}  // namespace tabulon
