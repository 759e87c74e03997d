#include "scripts/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "task/regular_file.h"

namespace tabulon {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Text-mode reading: each CR LF pair becomes one LF; a lone CR stays.
std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

TextFileWriter::~TextFileWriter() {
  if (file_) std::fclose(file_);
}

bool TextFileWriter::open(const std::filesystem::path& path) {
  if (file_) close();
  failed_ = false;
  const int fd = open_regular_for_writing(path, O_CREAT | O_TRUNC, 0666, nullptr);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "wb");
  if (!file_) ::close(fd);
  return file_ != nullptr;
}

bool TextFileWriter::write(std::string_view text) {
  if (!file_) return false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    if (end > start && std::fwrite(text.data() + start, 1, end - start, file_) != end - start) failed_ = true;
    if (lf == std::string_view::npos) break;
    if (std::fwrite("\r\n", 1, 2, file_) != 2) failed_ = true;
    start = lf + 1;
  }
  return !failed_;
}

bool TextFileWriter::close() {
  if (!file_) return !failed_;
  if (std::fflush(file_) != 0) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  const FileText file = read_regular_file(path);
  if (!file.ok) return std::nullopt;
  std::string_view view(file.text);
  if (view.starts_with(kByteOrderMark)) view.remove_prefix(kByteOrderMark.size());
  return crlf_to_lf(view);
}

bool TextLineReader::open(const std::filesystem::path& path) {
  // A FIFO would hold the open, a directory fail every read as if the file ended.
  if (!non_regular_reason(path).empty()) return false;
  in_.open(path, std::ios::binary);
  first_ = true;
  return static_cast<bool>(in_);
}

bool TextLineReader::next(std::string& line) {
  if (!std::getline(in_, line)) return false;
  if (first_ && std::string_view(line).starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
  first_ = false;
  // getline stops at a LF: drop the CR of its CR LF pair. A last line without a line end is
  // read as if it had one, so it is not lost.
  if (!in_.eof() && !line.empty() && line.back() == '\r') line.pop_back();
  line += '\n';
  return true;
}

}  // namespace tabulon
