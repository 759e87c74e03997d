#pragma once
// The user's type map: SQL Server types (and collations) chosen in place of the type table's,
// for a MySQL type ("bigint unsigned=bigint") or for one column ("posts.id=bigint"). Entries come
// from the config file's [TypeMap] section and from --type-map; each is parsed here, so a wrong
// one is refused before anything runs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon {

struct TypeMapEntry {
  /// Empty for an entry on a MySQL type; else the column's table and name, as the source spells them.
  std::string table, column;
  /// The MySQL type, lower-case, one blank between words: "bigint unsigned", "char", "tinyint(1)".
  /// A type without arguments stands for every width of it; "unsigned" is part of the type.
  std::string source_type;
  /// The SQL Server type, lower-case ("bigint", "nvarchar(200)"); empty when the entry only
  /// names a collation.
  std::string target_type;
  std::string collation;  ///< as written; empty: the one the type table chooses
  std::string text;       ///< the entry as the user wrote it, for the lines that name it

  bool on_column() const { return !column.empty(); }
  /// What the entry maps, as it is compared for duplicates: "bigint unsigned", "posts.id".
  std::string key() const;
};

struct TypeMapParse {
  std::optional<TypeMapEntry> entry;
  std::string error;  ///< set when the entry cannot be taken, naming why
};

/// One entry, "SOURCE=TARGET": SOURCE a MySQL type or table.column (names may be in backquotes),
/// TARGET a SQL Server type, "TYPE collate NAME", or "collate NAME".
TypeMapParse parse_type_map_entry(std::string_view text);

class TypeMap {
 public:
  /// Adds an entry; one that maps what an earlier one of the same origin maps is refused, one of
  /// a later origin (the command line after the config file) replaces it. False with *error set.
  bool add(std::string_view text, int origin, std::string* error);

  bool empty() const { return entries_.empty(); }
  const std::vector<TypeMapEntry>& entries() const { return entries_; }

  /// The entry for one column: its own, else the most specific one of its MySQL type (the
  /// catalog's COLUMN_TYPE, e.g. "bigint(20) unsigned"); null when none applies.
  const TypeMapEntry* for_column(std::string_view table, std::string_view column, std::string_view column_type) const;

 private:
  std::vector<TypeMapEntry> entries_;
  std::vector<int> origins_;
};

/// Every entry of a list (the config file's, then the command line's); false with *error naming
/// the first one refused.
bool build_type_map(const std::vector<std::string>& config_entries, const std::vector<std::string>& option_entries,
                    TypeMap& map, std::string* error);

}  // namespace tabulon
