#pragma once
// The connection config file, "migrator.MySQL.MSSQL.cfg" in the program directory: read and
// written key by key, so every other section, key and comment of the file stays as it was.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon {

/// The stored values of one side ("SourceDB" or "TargetDB").
struct SideConfig {
  std::string provider;
  std::string source_name;
  std::string user_id;
  /// The "PassWord" value as stored: a keyring marker, or (older files) the password itself.
  std::string password_value;
  std::string catalog_name;
  /// "OdbcDriver": the ODBC driver the side connects with (MySQL or SQL Server);
  /// empty when the file names none. Written after the five keys, only when set.
  std::string odbc_driver;
};

/// The key of SideConfig::odbc_driver.
inline constexpr std::string_view kOdbcDriverKey = "OdbcDriver";

struct ConfigValues {
  bool config = false;  ///< the connection properties are kept in the file
  bool tips = false;
  bool auto_backup = false;
  bool verify_after_migration = false;  ///< "VerifyAfterMigration"
  /// "WriteConnections": target sessions that write a migration's rows; 0 when the file has none.
  int write_connections = 0;
  /// "StatementTimeout": the longest a statement waits for its server's answer, in seconds (0: no
  /// limit); -1 when the file has none or an unusable value.
  int statement_timeout_seconds = -1;
  SideConfig source;
  SideConfig target;
  /// The [TypeMap] section's entries in file order, each "KEY=VALUE" as written (a MySQL type or
  /// TABLE.COLUMN, and the SQL Server type); parsed by the translator.
  std::vector<std::string> type_map;
};

/// "migrator.MySQL.MSSQL.cfg".
inline constexpr std::string_view kConfigFileName = "migrator.MySQL.MSSQL.cfg";

/// A flag is set when its value contains "true" anywhere.
inline bool flag_set(std::string_view value) { return value.find("true") != std::string_view::npos; }

/// The marker written under "PassWord" when the password is kept in the desktop's keyring.
inline constexpr std::string_view kKeyringMarker = "{keyring}";
/// True when the stored value says the password is in the keyring rather than in the file.
inline bool password_in_keyring(std::string_view stored) { return stored == kKeyringMarker; }

/// The text of an INI file without the lines SimpleIni cannot take (a NUL byte, a "[" without
/// its "]"), which would hide every line after them.
std::string ini_text_without_garbage_lines(const std::string& text);

/// Writes an INI file's new text in place (the file's mode kept, a new file's from the umask);
/// owner_only makes it 0600 before the text reaches it. Anything but a regular file is refused.
/// False with *error naming the path and the reason.
bool write_ini_file(const std::filesystem::path& path, std::string_view text, bool owner_only, std::string* error);

/// True when a side's "PassWord" holds the password itself rather than the keyring marker.
bool holds_plain_password(const SideConfig& side);

class ConfigFile {
 public:
  explicit ConfigFile(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }
  bool exists() const;

  /// Every value of the file, whole; nullopt when the file cannot be read, with *error naming the
  /// path and the reason. *warning is set when the file holds a password that other users can read.
  std::optional<ConfigValues> read(std::string* error = nullptr, std::string* warning = nullptr) const;
  /// The section names in file order; empty when the file cannot be read.
  std::vector<std::string> sections() const;
  /// One value, empty when missing; nullopt when the file cannot be read.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;

  /// Writes one key, keeping the rest of the file; false with *error set when it cannot.
  bool write_value(std::string_view section, std::string_view key, std::string_view value,
                   std::string* error = nullptr) const;
  /// Removes one key, keeping the rest of the file; true when the key is gone.
  bool remove_value(std::string_view section, std::string_view key, std::string* error = nullptr) const;
  /// Writes the five keys of a side, in file order, then "OdbcDriver" when it is set.
  bool write_side(std::string_view section, const SideConfig& side, std::string* error = nullptr) const;

 private:
  std::filesystem::path path_;
};

}  // namespace tabulon
