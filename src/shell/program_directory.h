#pragma once
// Where the program keeps its files: its own directory when that is writable (a build tree, a
// portable copy), otherwise the per-user data directory.

#include <filesystem>

namespace tabulon {

/// The program's own directory if writable and not an installed one (under /usr, or beside a
/// share/doc/tabulon), else $XDG_DATA_HOME/tabulon (by default ~/.local/share/tabulon), created
/// when missing.
std::filesystem::path choose_program_directory(const std::filesystem::path& executable_directory);
/// Creates an empty file unless one exists; false when it neither exists nor can be created.
bool ensure_file_exists(const std::filesystem::path& file);
/// A per-user directory for temporary files, private to the user; created when missing.
std::filesystem::path user_temporary_directory();

}  // namespace tabulon
