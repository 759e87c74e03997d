#pragma once
// Every file the program reads or writes is a regular file. A directory, a FIFO or a device in
// its place is refused before a byte moves: a FIFO would block the open or the read for ever, a
// directory fails only at the first read (where iostreams throw), and a device such as
// /dev/full takes the open and loses every write.

#include <filesystem>
#include <string>
#include <string_view>

namespace tabulon {

/// Why the path cannot be used as a regular file ("it is a directory", "it is a FIFO", ...);
/// empty for a regular file (a symbolic link to one included) and for a missing path.
std::string non_regular_reason(const std::filesystem::path& path);

/// A whole file as read.
struct FileText {
  bool ok = false;
  bool missing = false;  ///< nothing is there
  std::string text;
  std::string reason;  ///< why it could not be read: "it is a directory", "Permission denied", ...
  unsigned mode = 0;   ///< the file's permission bits
};

/// Reads a regular file whole; a FIFO is never waited on.
FileText read_regular_file(const std::filesystem::path& path);

/// Opens a regular file for writing with O_WRONLY | flags (O_CREAT creates it with mode, the
/// umask applied). O_TRUNC is applied only once the file is known to be regular. -1 with
/// *reason set when the path holds something else or cannot be opened.
int open_regular_for_writing(const std::filesystem::path& path, int flags, unsigned mode, std::string* reason);

/// Writes all of text; false with *reason set (the system's error text) when a write fails.
bool write_all(int fd, std::string_view text, std::string* reason);

/// Puts text in place of the file at path whole or not at all: written beside it first, then
/// renamed over it, so a reader never finds half of it. False with *reason set; nothing is left
/// behind then.
bool replace_whole(const std::filesystem::path& path, std::string_view text, unsigned mode, std::string* reason);

}  // namespace tabulon
