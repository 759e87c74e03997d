/*
 * Turns messages into dated lines for an output sink and an optional log file. A message is first
 * offered to the hold, which keeps it if the calling thread is the holder. Otherwise it is cut
 * into pieces, and each piece goes to the sink and then, when a log path was given, to the log.
 * Kept messages come back through replay, which sends them down the same path.
 */
#include "task/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "task/regular_file.h"

namespace tabulon {

namespace {
// In bytes, colour prefix included: a prefixed message has 1021 bytes of body per piece, a plain
// one 1024.
constexpr std::size_t kMessageLimit = 1024;
}

LocalTime local_now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&secs, &tm);
  LocalTime t;
  // tm counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3.
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.millisecond = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return t;
}

const char* month_abbreviation(int month) {
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 1..12 gives a placeholder, not a read past the array.
  return (month >= 1 && month <= 12) ? names[month - 1] : "???";
}

std::string vstrprintf(const char* format, std::va_list args) {
  std::va_list copy;
  // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
  // pass that writes.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // An empty result and a formatting error (negative n) both come back as an empty string.
  if (n <= 0) return {};
  // vsnprintf also writes a terminating null: "abc" gives n = 3, a buffer of 4, and the resize
  // drops the extra byte.
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string strprintf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string out = vstrprintf(format, args);
  va_end(args);
  return out;
}

LogFile::LogFile(std::filesystem::path path, Clock clock) : path_(std::move(path)), clock_(std::move(clock)) {}

int LogFile::write(std::string_view text, std::string* error, std::string* reason) const {
  namespace fs = std::filesystem;
  // Size check, rename and append as one step: two threads that both saw a full file would
  // otherwise rotate twice, and the second rename would replace the first copy.
  static std::mutex file_mutex;
  // The mutex is static, so writes through every LogFile object in the process take turns, also
  // when their paths differ.
  std::lock_guard guard(file_mutex);
  auto open_failed = [&](std::string why) {
    if (error) *error = strprintf("Open the logfile [%s] Error!\n", path_.string().c_str());
    if (reason) *reason = std::move(why);
    return -1;
  };
  // A directory or a FIFO under the log's name is neither measured nor moved aside.
  if (std::string why = non_regular_reason(path_); !why.empty()) return open_failed(why);
  std::error_code ec;
  // A missing file counts as size 0. If the size cannot be read, ec is set and the rotation below
  // is skipped, leaving the append to report any real trouble.
  const std::uintmax_t size = fs::exists(path_, ec) ? fs::file_size(path_, ec) : 0;
  const LocalTime t = clock_();
  // The size is taken before the append: a file of exactly 8,388,608 bytes still gets this line,
  // and the next call moves it aside.
  if (!ec && size > kRotateAbove) {
    const std::string date = strprintf("%s-%02d-%02d", month_abbreviation(t.month), t.day, t.year);
    const std::string time = strprintf("%02d%02d%02d", t.hour, t.minute, t.second);
    // On 5 March 2024 at 14:07:09, "app.log" becomes "app.log.Mar-05-2024(140709)".
    const std::string renamed = strprintf("%s.%s(%s)", path_.string().c_str(), date.c_str(), time.c_str());
    fs::rename(path_, renamed, ec);
    if (ec) {
      if (error) *error = strprintf("Rename log file [%s] to [%s] failed!\n", path_.string().c_str(), renamed.c_str());
      if (reason) *reason = ec.message();
      return -1;
    }
  }
  std::string why;
  // O_CREAT makes the new file after a rotation or on first use.
  const int fd = open_regular_for_writing(path_, O_APPEND | O_CREAT, 0644, &why);
  if (fd < 0) return open_failed(why);
  // One append of the whole line, so lines of two threads never mix.
  std::string line = strprintf("%s/%02d/%02d %02d:%02d:%02d(%03d) ", month_abbreviation(t.month), t.day, t.year, t.hour,
                               t.minute, t.second, t.millisecond);
  line.append(text);
  line.push_back('\n');
  const bool written = write_all(fd, line, &why);
  // A failed close counts as a failed write, but it never overwrites the reason of an earlier
  // write error.
  if (::close(fd) != 0 && written) why = std::strerror(errno);
  if (!written || !why.empty()) {
    if (error) *error = strprintf("Write the logfile [%s] Error!\n", path_.string().c_str());
    if (reason) *reason = why;
    return -1;
  }
  return 0;
}

// Members are initialised in declaration order, so log_ copies the clock before clock_ moves it
// away. Declaring clock_ ahead of log_ would hand log_ an emptied function.
Messenger::Messenger(MessageSink* sink, std::filesystem::path log_path, Clock clock)
    : sink_(sink), log_(log_path, clock), log_enabled_(!log_path.empty()), clock_(std::move(clock)) {}

void Messenger::report(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string message = vstrprintf(format, args);
  va_end(args);
  deliver(message);
}

void Messenger::report_text(std::string_view text) { deliver(text); }

// There is a single holder slot: a hold from a second thread takes the place of the first.
void Messenger::hold() {
  std::lock_guard g(holding_->mutex);
  holding_->holder = std::this_thread::get_id();
}

Messenger::HeldMessages Messenger::take_held() {
  std::lock_guard g(holding_->mutex);
  // With the holder cleared, a replay on this same thread goes out; during a hold it would only be
  // kept again.
  holding_->holder.reset();
  return std::exchange(holding_->held, {});
}

// The clock is read when a line is shown or logged, so replayed messages carry the time of the
// replay.
void Messenger::replay(const HeldMessages& held) {
  for (const Held& h : held) switch (h.kind) {
      case Held::Kind::Report:
        deliver(h.text);
        break;
      case Held::Kind::OutputOnly:
        output_only(h.text);
        break;
      case Held::Kind::Plain:
        output_plain(h.text);
        break;
    }
}

// True means the text has been taken and the caller must do nothing more with it. It is copied,
// since the view may not outlive the call.
bool Messenger::keep(Held::Kind kind, std::string_view text) {
  std::lock_guard g(holding_->mutex);
  if (!holding_->holder || *holding_->holder != std::this_thread::get_id()) return false;
  holding_->held.push_back({kind, std::string(text)});
  return true;
}

void Messenger::deliver(std::string_view message) {
  if (keep(Held::Kind::Report, message)) return;
  // A message over the limit goes out as several lines; the prefix colours each of them.
  std::string_view prefix;
  Rgb colour{};
  bool coloured = false;
  if (message.size() >= 3) {
    const std::string_view head = message.substr(0, 3);
    struct Prefix {
      std::string_view text;
      Rgb colour;
    };
    for (const Prefix& p : {Prefix{"E::", kRed}, Prefix{"S::", kGreen}, Prefix{"T::", kOrange}}) {
      if (head != p.text) continue;
      prefix = head;
      colour = p.colour;
      coloured = true;
    }
  }
  // The prefix is cut off: "E::disk full" appears as "disk full" in red, and the log gets the same
  // bare text.
  std::string_view body = message.substr(prefix.size());
  std::vector<std::string_view> pieces;
  const std::size_t limit = kMessageLimit - prefix.size();
  // The body runs at least once, so an empty message or a lone prefix still yields one empty line.
  do {
    // body[cut] would start the next piece. If a two-byte character sits at 1023 and 1024, cut
    // steps back from 1024 to 1023 and the whole character moves on.
    std::size_t cut = std::min(limit, body.size());
    // Never split a UTF-8 character.
    while (cut < body.size() && cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
    // Nothing but continuation bytes up to the limit brings cut to 0; cutting at the limit anyway
    // keeps the loop moving.
    if (cut == 0) cut = std::min(limit, body.size());
    pieces.push_back(body.substr(0, cut));
    body.remove_prefix(cut);
  } while (!body.empty());

  for (std::string_view piece : pieces) {
    show(piece, coloured, colour);
    if (log_enabled_) log(piece);
  }
}

void Messenger::show(std::string_view text, bool coloured, Rgb colour) {
  if (!sink_) return;
  const LocalTime t = clock_();
  OutputLine line;
  line.text = strprintf("%s/%02d/%02d %02d:%02d:%02d:%03d ", month_abbreviation(t.month), t.day, t.year, t.hour,
                        t.minute, t.second, t.millisecond);
  line.text.append(text);
  line.coloured = coloured;
  if (coloured) line.text_colour = colour;
  sink_->add_line(std::move(line));
}

// A log that cannot be written is said once, on the output alone, until a line reaches it again:
// a line per message would bury the messages themselves.
void Messenger::log(std::string_view text) {
  std::string reason;
  if (log_.write(text, nullptr, &reason) == 0) {
    log_failing_ = false;
    return;
  }
  ++lost_log_lines_;
  // exchange returns the old state, so of several threads failing together only one shows the
  // notice; the counter above still rises for each lost line.
  if (log_failing_.exchange(true)) return;
  // Calls show directly, because deliver would lead back into this method.
  show(strprintf("The log file [%s] cannot be written: %s. Messages are shown here only.", log_.path().string().c_str(),
                 reason.c_str()),
       true, kRed);
}

// Builds its own line because its timestamp puts the year first, as in "2024/03/05 14:07:09:012 ",
// unlike the one in show.
void Messenger::output_only(std::string_view text) {
  if (keep(Held::Kind::OutputOnly, text)) return;
  if (!sink_) return;
  const LocalTime t = clock_();
  OutputLine line;
  line.text = strprintf("%02d/%02d/%02d %02d:%02d:%02d:%03d ", t.year, t.month, t.day, t.hour, t.minute, t.second,
                        t.millisecond);
  line.text.append(text);
  sink_->add_line(std::move(line));
}

void Messenger::output_plain(std::string_view text) {
  if (keep(Held::Kind::Plain, text)) return;
  show(text, false, Rgb{});
}

}  // namespace tabulon
