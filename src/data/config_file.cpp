#include "data/config_file.h"

// UTF-8 in, UTF-8 out: the file is read as bytes.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "task/regular_file.h"

namespace tabulon {

namespace {

// No signature: the same writer serves files other programs read (the user's driver list), and
// the driver manager would take a byte order mark for part of the first section's name.
constexpr bool kByteOrderMark = false;

}  // namespace

// SimpleIni stops at the first NUL byte and lets a "[" without its "]" run on over the lines
// after it: one garbage line would hide (and a save would then lose) every key below it. Such
// lines are left out; every other line is read as it is.
std::string ini_text_without_garbage_lines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + start, end - start);
    const std::size_t first = line.find_first_not_of(" \t");
    const bool open_section =
        first != std::string_view::npos && line[first] == '[' && line.find(']') == std::string_view::npos;
    if (!open_section && line.find('\0') == std::string_view::npos) out.append(line);
    start = end;
  }
  return out;
}

namespace {

// The file's text into ini; false with *error naming the path and the reason. *mode gets the
// file's permission bits.
bool load(const std::filesystem::path& path, CSimpleIniA& ini, std::string* error = nullptr, unsigned* mode = nullptr) {
  ini.SetUnicode(true);
  ini.SetMultiKey(false);
  const FileText file = read_regular_file(path);
  if (!file.ok) {
    if (error) *error = "The config file [" + path.string() + "] cannot be read: " + file.reason + ".";
    return false;
  }
  if (mode) *mode = file.mode;
  return ini.LoadData(ini_text_without_garbage_lines(file.text)) >= 0;
}

std::string get(const CSimpleIniA& ini, const char* section, const char* key) {
  const char* v = ini.GetValue(section, key, "");
  return v ? v : "";
}

// A count of 1 to 16 written as plain digits; 0 for anything else (an edited file, a typo), which
// leaves the program's default.
int count_of(const std::string& text) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int n = std::stoi(text);
  return n >= 1 && n <= 16 ? n : 0;
}

// Seconds from 0 to a day; -1 for anything else.
int seconds_of(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  const int n = std::stoi(text);
  return n <= 86'400 ? n : -1;
}

SideConfig read_side(const CSimpleIniA& ini, const char* section) {
  SideConfig s;
  s.provider = get(ini, section, "Provider");
  s.source_name = get(ini, section, "SourceName");
  s.user_id = get(ini, section, "UserID");
  s.password_value = get(ini, section, "PassWord");
  s.catalog_name = get(ini, section, "CatalogName");
  s.odbc_driver = get(ini, section, "OdbcDriver");
  return s;
}

std::vector<std::string> type_map_entries(const CSimpleIniA& ini) {
  CSimpleIniA::TNamesDepend keys;
  ini.GetAllKeys("TypeMap", keys);
  keys.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> out;
  for (const auto& k : keys)
    if (k.pItem) out.push_back(std::string(k.pItem) + "=" + get(ini, "TypeMap", k.pItem));
  return out;
}

// The file after a change, written in place; owner-only while a side's password is in it.
bool save(const std::filesystem::path& path, const CSimpleIniA& ini, std::string* error) {
  std::string text;
  if (ini.Save(text, kByteOrderMark) < 0) {
    if (error) *error = "Cannot write " + path.string();
    return false;
  }
  const bool secret =
      holds_plain_password(read_side(ini, "SourceDB")) || holds_plain_password(read_side(ini, "TargetDB"));
  return write_ini_file(path, text, secret, error);
}

}  // namespace

bool holds_plain_password(const SideConfig& side) {
  return !side.password_value.empty() && !password_in_keyring(side.password_value);
}

bool write_ini_file(const std::filesystem::path& path, std::string_view text, bool owner_only, std::string* error) {
  std::string reason;
  const int fd = open_regular_for_writing(path, O_CREAT | O_TRUNC, owner_only ? 0600 : 0666, &reason);
  bool ok = fd >= 0 && (!owner_only || ::fchmod(fd, 0600) == 0 || (reason = std::strerror(errno), false)) &&
            write_all(fd, text, &reason);
  if (fd >= 0 && ::close(fd) != 0 && ok) ok = false, reason = std::strerror(errno);
  if (!ok && error) *error = "Cannot write " + path.string() + ": " + reason;
  return ok;
}

bool ConfigFile::exists() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(path_, ec);
}

std::optional<ConfigValues> ConfigFile::read(std::string* error, std::string* warning) const {
  CSimpleIniA ini;
  unsigned mode = 0;
  if (!load(path_, ini, error, &mode)) return std::nullopt;
  ConfigValues v;
  v.config = flag_set(get(ini, "Public", "Config"));
  v.tips = flag_set(get(ini, "Public", "Tips"));
  v.auto_backup = flag_set(get(ini, "Public", "AutoBackup"));
  v.verify_after_migration = flag_set(get(ini, "Public", "VerifyAfterMigration"));
  v.write_connections = count_of(get(ini, "Public", "WriteConnections"));
  v.statement_timeout_seconds = seconds_of(get(ini, "Public", "StatementTimeout"));
  v.source = read_side(ini, "SourceDB");
  v.target = read_side(ini, "TargetDB");
  v.type_map = type_map_entries(ini);
  if (warning && (mode & 044) && (holds_plain_password(v.source) || holds_plain_password(v.target)))
    *warning = "The config file [" + path_.string() + "] holds a password that other users can read: chmod 600 " +
               path_.string();
  return v;
}

std::vector<std::string> ConfigFile::sections() const {
  CSimpleIniA ini;
  std::vector<std::string> out;
  if (!load(path_, ini)) return out;
  CSimpleIniA::TNamesDepend names;
  ini.GetAllSections(names);
  names.sort(CSimpleIniA::Entry::LoadOrder());
  for (const auto& n : names)
    if (n.pItem && *n.pItem) out.emplace_back(n.pItem);
  return out;
}

std::optional<std::string> ConfigFile::value(std::string_view section, std::string_view key) const {
  CSimpleIniA ini;
  if (!load(path_, ini)) return std::nullopt;
  return get(ini, std::string(section).c_str(), std::string(key).c_str());
}

bool ConfigFile::write_value(std::string_view section, std::string_view key, std::string_view value,
                             std::string* error) const {
  CSimpleIniA ini;
  std::error_code ec;
  if (std::filesystem::exists(path_, ec) && !load(path_, ini, error)) return false;
  ini.SetUnicode(true);
  if (ini.SetValue(std::string(section).c_str(), std::string(key).c_str(), std::string(value).c_str()) < 0) {
    if (error) *error = "Cannot write " + path_.string();
    return false;
  }
  return save(path_, ini, error);
}

bool ConfigFile::remove_value(std::string_view section, std::string_view key, std::string* error) const {
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return true;
  CSimpleIniA ini;
  if (!load(path_, ini, error)) return false;
  if (!ini.Delete(std::string(section).c_str(), std::string(key).c_str())) return true;
  return save(path_, ini, error);
}

bool ConfigFile::write_side(std::string_view section, const SideConfig& side, std::string* error) const {
  return write_value(section, "Provider", side.provider, error) &&
         write_value(section, "SourceName", side.source_name, error) &&
         write_value(section, "UserID", side.user_id, error) &&
         write_value(section, "PassWord", side.password_value, error) &&
         write_value(section, "CatalogName", side.catalog_name, error) &&
         (side.odbc_driver.empty() || write_value(section, kOdbcDriverKey, side.odbc_driver, error));
}

}  // namespace tabulon
