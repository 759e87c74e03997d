#pragma once
// The backup directory layout and the directory preparation that the export, the Export
// command and the migration runs use. "Current directory" here is always a path the caller
// carries, never the process's working directory.

#include <filesystem>
#include <string>
#include <string_view>

namespace tabulon {

class Messenger;

inline constexpr std::string_view kTablesDirectory = "TABLES";
inline constexpr std::string_view kViewsDirectory = "VIEWS";
inline constexpr std::string_view kDataDirectory = "DATA";
/// Functions, procedures and triggers, one file each, numbered in the order they are created.
inline constexpr std::string_view kRoutinesDirectory = "ROUTINES";
/// Per table: its keys, indexes, checks and next identity value, made once its rows are in.
inline constexpr std::string_view kKeysDirectory = "KEYS";
/// Per table: its foreign keys, made once every table has its keys.
inline constexpr std::string_view kForeignKeysDirectory = "FOREIGN_KEYS";

/// The database directory of a backup: drive prefixes removed, then only the part after the
/// last "\" and the last "/" ("C:\data\shop" gives "shop").
std::string database_directory_name(std::string_view database);

/// Makes sure program_directory/relative exists (one level is created) and makes it current.
/// A plain file of that name is never replaced: failure.
bool prepare_directory_under(Messenger& messenger, const std::filesystem::path& program_directory,
                             std::string_view relative, std::filesystem::path& current);

/// Makes sure the last directory of a full path exists (its parent must) and makes it current;
/// a relative path is taken from current.
bool prepare_full_path(Messenger& messenger, std::string_view path, std::filesystem::path& current);

/// One level down into name (only its part after the last "\" and "/"), creating it when
/// missing; ".." goes up. Fails for a plain file of that name and for a name with no directory
/// left in it.
bool prepare_one_level(Messenger& messenger, std::string_view name, std::filesystem::path& current);

/// A path as the runs take it: absolute as it is, relative from current.
std::filesystem::path resolve_path(std::string_view path, const std::filesystem::path& current);

/// True when name + suffix names a file directly inside a directory: no "/" and no NUL in it,
/// so an object's name can never lead a file out of the layout.
bool usable_file_name(std::string_view name);

}  // namespace tabulon
