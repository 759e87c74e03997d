#include <algorithm>
#include <cctype>

#include "data/odbc_handles.h"

namespace tabulon {

using namespace odbc;

namespace {

// A name as a search-pattern argument: "_" and "%" (and the escape itself) escaped.
std::string pattern_of(std::string_view name, const std::string& escape) {
  if (escape.empty()) return std::string(name);
  std::string out;
  for (char c : name) {
    if (c == '_' || c == '%' || std::string_view(&c, 1) == escape) out += escape;
    out.push_back(c);
  }
  return out;
}

bool equal_no_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Keeps the rows of exactly the named object: drivers that take a pattern (or compare without
// case) may answer for more than one. An exact match wins over one that differs only in case.
template <class Row, class NameOf>
void keep_named(std::vector<Row>& rows, std::string_view name, NameOf name_of) {
  const bool exact = std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return name_of(r) == name; });
  std::erase_if(rows, [&](const Row& r) { return exact ? name_of(r) != name : !equal_no_case(name_of(r), name); });
}

// A catalog function's rows, columns counted from 1; NULL reads as empty.
struct CatalogRows {
  bool ok = false;
  std::string error;
  std::vector<std::vector<std::string>> rows;
};

template <class Call>
CatalogRows catalog_rows(DbConnection::Handles& h, std::string_view listing, std::initializer_list<int> wanted,
                         Call call) {
  CatalogRows out;
  StmtHandle stmt;
  if (!h.given_up.empty()) {
    out.error = h.given_up;
    return out;
  }
  if (!allocate_statement(h, stmt, out.error)) return out;
  const std::string words = std::string(listing);
  const std::string what = wait_subject(h, words);
  std::string failure;
  const SQLRETURN rc = watched(h, stmt.h, what, words, failure, [&] { return call(stmt.h); });
  if (!failure.empty()) {
    out.error = std::move(failure);
    return out;
  }
  if (!succeeded(rc)) {
    out.error = error_text(SQL_HANDLE_STMT, stmt.h);
    return out;
  }
  std::vector<SQLWCHAR> buffer(1024);
  for (;;) {
    const SQLRETURN f = watched(h, stmt.h, what, words, failure, [&] { return SQLFetch(stmt.h); });
    if (!failure.empty()) {
      out.error = std::move(failure);
      return out;
    }
    if (f == SQL_NO_DATA) break;
    if (!succeeded(f)) {
      out.error = error_text(SQL_HANDLE_STMT, stmt.h);
      return out;
    }
    std::vector<std::string> row;
    for (int c : wanted) {
      SQLLEN indicator = 0;
      std::string value;
      if (succeeded(SQLGetData(stmt.h, static_cast<SQLUSMALLINT>(c), SQL_C_WCHAR, buffer.data(),
                               static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR)), &indicator)) &&
          indicator != SQL_NULL_DATA) {
        const std::size_t units = indicator == SQL_NO_TOTAL
                                      ? buffer.size() - 1
                                      : std::min(static_cast<std::size_t>(indicator) / 2, buffer.size() - 1);
        append_utf8_from_utf16(value, reinterpret_cast<const char16_t*>(buffer.data()), units);
      }
      row.push_back(std::move(value));
    }
    out.rows.push_back(std::move(row));
  }
  out.ok = true;
  return out;
}

}  // namespace

std::string DbConnection::listing_catalog() {
  // A SQL Server lists the current database when no catalog is named, and a named one makes
  // FreeTDS call <db>..sp_tables and the like, which not every T-SQL server has. The MariaDB
  // driver lists every database without one.
  return is_sql_server() ? std::string() : current_catalog();
}

Listing<std::string> DbConnection::catalogs() {
  auto guard = lock();
  Listing<std::string> out;
  if (!is_open()) {
    out.error = kNotConnected;
    return out;
  }
  if (is_sql_server()) {
    // Every database of the server, as SQLTables would list them, also where the server's
    // sp_tables refuses a catalog pattern.
    ReaderOutcome r = open_reader("select name from sys.databases order by name");
    if (!r.reader) {
      out.error = r.error.empty() ? kUnknownError : r.error;
      return out;
    }
    while (r.reader->next()) out.rows.emplace_back(r.reader->value(0));
    out.ok = r.reader->error().empty();
    out.error = r.reader->error();
    return out;
  }
  std::u16string all = u"%", empty;
  CatalogRows r = catalog_rows(*handles_, "the list of databases", {1}, [&](SQLHSTMT s) {
    return SQLTablesW(s, wide(all), SQL_NTS, wide(empty), 0, wide(empty), 0, wide(empty), 0);
  });
  out.ok = r.ok;
  out.error = std::move(r.error);
  for (auto& row : r.rows) out.rows.push_back(std::move(row[0]));
  return out;
}

Listing<TableEntry> DbConnection::tables(std::string_view type) {
  auto guard = lock();
  Listing<TableEntry> out;
  if (!is_open()) {
    out.error = kNotConnected;
    return out;
  }
  if (is_sql_server()) return sql_server_tables(type);
  // With no catalog the MariaDB driver lists the tables of every database: always name it.
  const std::string catalog = current_catalog();
  std::u16string cat = utf16_of(catalog), all = u"%", kind = utf16_of(type);
  CatalogRows r =
      catalog_rows(*handles_, "the list of " + std::string(type) + " objects", {1, 2, 3, 4}, [&](SQLHSTMT s) {
        return SQLTablesW(s, catalog.empty() ? nullptr : wide(cat), catalog.empty() ? 0 : SQL_NTS, nullptr, 0,
                          wide(all), SQL_NTS, wide(kind), SQL_NTS);
      });
  out.ok = r.ok;
  out.error = std::move(r.error);
  for (auto& row : r.rows)
    out.rows.push_back({std::move(row[0]), std::move(row[1]), std::move(row[2]), std::move(row[3])});
  if (!catalog.empty()) {
    // The catalog argument may be taken as a pattern: keep the current database's rows only.
    keep_named(out.rows, catalog, [](const TableEntry& t) -> const std::string& { return t.catalog; });
  }
  return out;
}

Listing<TableEntry> DbConnection::sql_server_tables(std::string_view type) {
  // The catalog view keeps names as they were written (a T-SQL engine's SQLTables may give them
  // lower-cased) and lists what SQLTables lists for these two types.
  Listing<TableEntry> out;
  const std::string_view view_type = type == "VIEW" ? "VIEW" : type == "TABLE" ? "BASE TABLE" : "";
  if (view_type.empty()) {
    out.error = "Unknown table type " + std::string(type);
    return out;
  }
  ReaderOutcome r =
      open_reader("select TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME from INFORMATION_SCHEMA.TABLES where TABLE_TYPE = '" +
                  std::string(view_type) + "' order by TABLE_SCHEMA, TABLE_NAME");
  if (!r.reader) {
    out.error = r.error.empty() ? kUnknownError : r.error;
    return out;
  }
  while (r.reader->next())
    out.rows.push_back({std::string(r.reader->value(0)), std::string(r.reader->value(1)),
                        std::string(r.reader->value(2)), std::string(type)});
  out.ok = r.reader->error().empty();
  out.error = r.reader->error();
  return out;
}

Listing<std::string> DbConnection::columns(std::string_view table) {
  auto guard = lock();
  Listing<std::string> out;
  if (!is_open()) {
    out.error = kNotConnected;
    return out;
  }
  const std::string catalog = listing_catalog();
  const std::string escaped = pattern_of(table, search_pattern_escape());
  auto list = [&](const std::string& pattern) {
    std::u16string cat = utf16_of(catalog), name = utf16_of(pattern), all = u"%";
    CatalogRows r = catalog_rows(*handles_, "the columns of " + std::string(table), {3, 4, 17}, [&](SQLHSTMT s) {
      return SQLColumnsW(s, catalog.empty() ? nullptr : wide(cat), catalog.empty() ? 0 : SQL_NTS, nullptr, 0,
                         wide(name), SQL_NTS, wide(all), SQL_NTS);
    });
    keep_named(r.rows, table, [](const std::vector<std::string>& row) -> const std::string& { return row[0]; });
    return r;
  };
  CatalogRows r = list(escaped);
  // A driver that takes the escape literally finds nothing; its plain name then matches itself.
  if (r.ok && r.rows.empty() && escaped != table) r = list(std::string(table));
  out.ok = r.ok;
  out.error = std::move(r.error);
  std::stable_sort(r.rows.begin(), r.rows.end(),
                   [](const auto& a, const auto& b) { return std::atol(a[2].c_str()) < std::atol(b[2].c_str()); });
  for (auto& row : r.rows) out.rows.push_back(std::move(row[1]));
  return out;
}

Listing<IndexEntry> DbConnection::indexes(std::string_view table) {
  auto guard = lock();
  Listing<IndexEntry> out;
  if (!is_open()) {
    out.error = kNotConnected;
    return out;
  }
  const std::string catalog = listing_catalog();
  // The table name is an ordinary argument here (the MariaDB driver finds nothing for an
  // escaped one); rows of other tables that a driver may add are dropped below.
  std::u16string cat = utf16_of(catalog), name = utf16_of(table);
  CatalogRows r = catalog_rows(*handles_, "the indexes of " + std::string(table), {3, 4, 6, 7, 8, 9}, [&](SQLHSTMT s) {
    return SQLStatisticsW(s, catalog.empty() ? nullptr : wide(cat), catalog.empty() ? 0 : SQL_NTS, nullptr, 0,
                          wide(name), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
  });
  out.ok = r.ok;
  out.error = std::move(r.error);
  keep_named(r.rows, table, [](const std::vector<std::string>& row) -> const std::string& { return row[0]; });
  for (auto& row : r.rows) {
    if (row[3] == std::to_string(SQL_TABLE_STAT)) continue;  // the table's statistics row, no index
    IndexEntry e;
    e.non_unique = row[1] != "0";
    e.index_name = std::move(row[2]);
    e.position = std::atoi(row[4].c_str());
    e.column_name = std::move(row[5]);
    out.rows.push_back(std::move(e));
  }
  return out;
}

Listing<TableColumnEntry> DbConnection::database_columns() {
  auto guard = lock();
  Listing<TableColumnEntry> out;
  if (!is_open()) {
    out.error = kNotConnected;
    return out;
  }
  const std::string catalog = listing_catalog();
  std::u16string cat = utf16_of(catalog), all = u"%";
  CatalogRows r = catalog_rows(*handles_, "the columns of every table", {1, 3, 4, 17}, [&](SQLHSTMT s) {
    return SQLColumnsW(s, catalog.empty() ? nullptr : wide(cat), catalog.empty() ? 0 : SQL_NTS, nullptr, 0, wide(all),
                       SQL_NTS, wide(all), SQL_NTS);
  });
  out.ok = r.ok;
  out.error = std::move(r.error);
  if (!catalog.empty())
    keep_named(r.rows, catalog, [](const std::vector<std::string>& row) -> const std::string& { return row[0]; });
  for (auto& row : r.rows) out.rows.push_back({std::move(row[1]), std::move(row[2]), std::atoi(row[3].c_str())});
  std::stable_sort(out.rows.begin(), out.rows.end(), [](const TableColumnEntry& a, const TableColumnEntry& b) {
    return a.table != b.table ? a.table < b.table : a.position < b.position;
  });
  return out;
}

Listing<TableIndexEntry> DbConnection::database_indexes() {
  auto guard = lock();
  Listing<TableIndexEntry> out;
  if (!is_open()) {
    out.error = kNotConnected;
    return out;
  }
  const std::string dbms = dbms_name().value_or("");
  if (dbms.find("MySQL") == std::string::npos && dbms.find("MariaDB") == std::string::npos) {
    out.error = "Listing the indexes of a whole database needs a MySQL or MariaDB server";
    return out;
  }
  ReaderOutcome r = open_reader(
      "select TABLE_NAME, NON_UNIQUE, INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME from information_schema.STATISTICS "
      "where TABLE_SCHEMA = database() order by TABLE_NAME, NON_UNIQUE, INDEX_NAME, SEQ_IN_INDEX");
  if (!r.reader) {
    out.error = r.error.empty() ? kUnknownError : r.error;
    return out;
  }
  while (r.reader->next()) {
    TableIndexEntry e;
    e.table = std::string(r.reader->value(0));
    e.index.non_unique = r.reader->value(1) != "0";
    e.index.index_name = std::string(r.reader->value(2));
    e.index.position = std::atoi(std::string(r.reader->value(3)).c_str());
    e.index.column_name = std::string(r.reader->value(4));
    out.rows.push_back(std::move(e));
  }
  out.ok = r.reader->error().empty();
  out.error = r.reader->error();
  // Tables in the column listing's order, whatever the server's collation makes of their names;
  // inside a table the server's order stays: the one the MariaDB driver's SQLStatistics asks
  // for (unique indexes first, then by name in the server's collation, then by position).
  std::stable_sort(out.rows.begin(), out.rows.end(),
                   [](const TableIndexEntry& a, const TableIndexEntry& b) { return a.table < b.table; });
  return out;
}

}  // namespace tabulon
