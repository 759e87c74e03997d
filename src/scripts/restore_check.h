#pragma once
// After an import: the restored rows of a table compared with the lines of its data file. The
// table is read back in the form the export writes its lines in, and both sides are compared as
// multisets of rows, value by value in that form. A file of an earlier version, whose lines
// write some values in another form, shows those rows as differing.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "scripts/script_context.h"

namespace tabulon {

struct RestoreCheck {
  std::int64_t file_rows = 0;   ///< lines of the file that pass the data line check
  std::int64_t table_rows = 0;  ///< rows the table holds
  std::int64_t missing = 0;     ///< rows of the file the table does not hold
  std::int64_t extra = 0;       ///< rows of the table no line of the file gives
  std::string error;            ///< the file or the table could not be read
  bool same() const { return error.empty() && missing == 0 && extra == 0; }
};

/// Compares the table of the current database with the data file.
RestoreCheck check_restored_rows(ScriptContext& context, std::string_view table, const std::filesystem::path& file);

}  // namespace tabulon
