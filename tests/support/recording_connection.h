#pragma once
// A connection stand-in: records every statement in order and answers with canned results.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/connection.h"

namespace tabulon::testing {

/// What a statement answers.
struct Canned {
  bool ok = true;
  bool no_rowset = false;  ///< success without a result set
  std::string error;       ///< provider text when !ok
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;  ///< nullopt is NULL
  bool columns_fail = false;                                  ///< column information unreadable
};

/// Rows with text columns named c0, c1, ...
Canned rows_of(std::vector<std::vector<std::optional<std::string>>> rows);

class RecordingConnection : public Connection {
 public:
  RecordingConnection() = default;

  /// Every statement run or opened, in order.
  std::vector<std::string> statements;

  /// Statements containing `needle` answer `answer`; the latest rule added wins.
  void on(std::string needle, Canned answer);
  /// From the n-th statement (from 0) on, every statement fails with `error`.
  void fail_from(std::size_t n, std::string error);
  /// Default for statements that no rule names: success without rows.
  Canned fallback{true, true, {}, {}, {}, false};

  bool open = true;
  Listing<std::string> catalog_listing{true, {}, {}};
  Listing<TableEntry> table_listing{true, {}, {}};
  Listing<TableEntry> view_listing{true, {}, {}};
  std::function<Listing<std::string>(std::string_view)> column_listing;
  std::function<Listing<IndexEntry>(std::string_view)> index_listing;
  std::optional<std::string> name = std::string("Microsoft SQL Server");
  std::optional<std::string> version = std::string("16.00.1000");
  std::string catalog;

  bool is_open() const override { return open; }
  ExecOutcome run(std::string_view statement) override;
  ReaderOutcome open_reader(std::string_view statement) override;
  Listing<std::string> catalogs() override { return catalog_listing; }
  /// Catalog name queries holding the first of a pair answer its listing; others list nothing.
  std::vector<std::pair<std::string, Listing<std::string>>> name_listings;
  Listing<std::string> catalog_names(std::string_view query) override {
    for (const auto& [needle, listing] : name_listings)
      if (query.find(needle) != std::string_view::npos) return listing;
    return {true, {}, {}};
  }
  Listing<TableEntry> tables(std::string_view type) override { return type == "VIEW" ? view_listing : table_listing; }
  Listing<std::string> columns(std::string_view table) override;
  Listing<IndexEntry> indexes(std::string_view table) override;
  std::optional<std::string> dbms_name() override { return name; }
  std::optional<std::string> dbms_version() override { return version; }
  std::string data_source_name() override { return {}; }
  std::string current_catalog() override { return catalog; }

 private:
  const Canned& answer_for(std::string_view statement);
  std::vector<std::pair<std::string, Canned>> rules_;
  std::optional<std::size_t> fail_from_;
  Canned failure_;
};

}  // namespace tabulon::testing
