#pragma once
// Script files in text mode: a line feed is stored as CR LF, and read back as a line feed, so
// the files read the same on the machines where such backups are kept.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace tabulon {

/// A file written in text mode. Replaces a file of the same name.
class TextFileWriter {
 public:
  TextFileWriter() = default;
  ~TextFileWriter();
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

  /// Creates (or empties) the file; false when it cannot be created.
  bool open(const std::filesystem::path& path);
  /// Writes text, each line feed as CR LF; false once any write failed.
  bool write(std::string_view text);
  /// Flushes and closes; false when anything written did not reach the file.
  bool close();

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

/// The whole file in text mode (CR LF read as LF), a leading byte-order mark dropped; nullopt
/// when it cannot be opened.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

/// Reads a file line by line in text mode, each line whole whatever its length.
class TextLineReader {
 public:
  /// False when the file cannot be opened.
  bool open(const std::filesystem::path& path);
  /// The next line with its line feed (also the last line, when the file ends without one);
  /// false at the end of the file.
  bool next(std::string& line);

 private:
  std::ifstream in_;
  bool first_ = true;
};

}  // namespace tabulon
