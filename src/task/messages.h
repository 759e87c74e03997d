#pragma once
// The message routine: every progress and error text of the system passes through here on its
// way to the output window and the log file.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__GNUC__)
#define TABULON_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define TABULON_PRINTF(fmt_index, first_arg)
#endif

namespace tabulon {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(Rgb, Rgb) = default;
};

inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kGreen{0, 255, 0};
inline constexpr Rgb kOrange{255, 128, 0};
inline constexpr Rgb kWhite{255, 255, 255};

/// One line of the output window: plain (black on white) or with its own colours.
struct OutputLine {
  std::string text;
  bool coloured = false;
  Rgb text_colour{};
  Rgb background = kWhite;
  friend bool operator==(const OutputLine&, const OutputLine&) = default;
};

/// Receives every output-window line, in the order the lines were made; called from any thread.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void add_line(OutputLine line) = 0;
};

/// Local wall-clock time with milliseconds; month 1..12.
struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
};

/// Reads the local time now.
LocalTime local_now();
using Clock = std::function<LocalTime()>;

/// "Jan".."Dec" for month 1..12.
const char* month_abbreviation(int month);

/// printf into a std::string, whatever the length.
std::string strprintf(const char* format, ...) TABULON_PRINTF(1, 2);
std::string vstrprintf(const char* format, std::va_list args);

/// The log writer: one append of one whole line per call, rotated above 8 MiB.
class LogFile {
 public:
  static constexpr std::uintmax_t kRotateAbove = 8'388'608;

  explicit LogFile(std::filesystem::path path, Clock clock = local_now);

  /// Appends one dated line; 0 on success, -1 with the error text in *error otherwise, and in
  /// *reason why ("it is a directory", "No space left on device").
  int write(std::string_view text, std::string* error = nullptr, std::string* reason = nullptr) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  Clock clock_;
};

/// The message routine. Thread-safe; never call it while holding a lock the window thread takes.
class Messenger {
 public:
  /// A null sink drops output lines; an empty log path writes no log.
  Messenger(MessageSink* sink, std::filesystem::path log_path, Clock clock = local_now);

  /// Formats, picks the colour by the "E::", "S::" or "T::" prefix, shows and logs the text.
  void report(const char* format, ...) TABULON_PRINTF(2, 3);
  /// Reports a ready-made text, as report("%s", text) does.
  void report_text(std::string_view text);
  /// The data layer's output-only line: "YYYY/MM/DD hh:mm:ss:mmm " timestamp, plain, not logged.
  void output_only(std::string_view text);
  /// A plain line in the message routine's own line format, not logged.
  void output_plain(std::string_view text);

  MessageSink* sink() const { return sink_; }
  const LogFile& log_file() const { return log_; }
  /// How many lines could not be written to the log file so far.
  std::uint64_t lost_log_lines() const { return lost_log_lines_.load(); }

  /// Messages kept back by a hold, in the order they were made.
  struct Held {
    enum class Kind { Report, OutputOnly, Plain } kind = Kind::Report;
    std::string text;
  };
  using HeldMessages = std::vector<Held>;
  /// From now until take_held, the messages of the calling thread are kept, neither shown nor
  /// logged; other threads' go on as usual.
  void hold();
  /// Ends the hold and hands over what it kept.
  HeldMessages take_held();
  /// Shows and logs kept messages now, each as its own call would have.
  void replay(const HeldMessages& held);

 private:
  void deliver(std::string_view message);
  bool keep(Held::Kind kind, std::string_view text);
  void show(std::string_view text, bool coloured, Rgb colour);
  void log(std::string_view text);

  MessageSink* sink_;
  LogFile log_;
  bool log_enabled_;
  Clock clock_;
  std::atomic<std::uint64_t> lost_log_lines_{0};
  std::atomic<bool> log_failing_{false};  ///< the last log write failed: said once until one succeeds
  struct Holding {
    std::mutex mutex;
    std::optional<std::thread::id> holder;
    HeldMessages held;
  };
  std::unique_ptr<Holding> holding_ = std::make_unique<Holding>();
};

}  // namespace tabulon
