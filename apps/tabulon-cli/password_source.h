#pragma once
// Where tabulon-cli finds a login's password without a terminal: a file of the user's own or the
// environment. The command line never holds one.

#include <functional>
#include <optional>
#include <string>

namespace tabulon::cli {

/// The first line of a password file, its line end removed. Refused (nullopt, error set) when it
/// is not a regular file, belongs to another user, group or others may read or write it, or its
/// first line is empty.
std::optional<std::string> read_password_file(const std::string& path, std::string& error);

/// Reads the environment; std::getenv by default, a table in tests.
using EnvironmentReader = std::function<const char*(const char*)>;

/// A side's password as given: the option's file, else TABULON_<SIDE>_PASSWORD_FILE's, else
/// TABULON_<SIDE>_PASSWORD (set, even empty). nullopt with error empty: none was given.
std::optional<std::string> given_password(bool source, const std::string& option_file, std::string& error,
                                          const EnvironmentReader& environment = {});

}  // namespace tabulon::cli
