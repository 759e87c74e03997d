#pragma once
// Reads a source table's rows for the data transfer. MariaDB Connector/ODBC holds a whole result
// in memory before the first row is read, so a large table is read in chunks ordered by a key
// (keyset pagination: each chunk a bounded select that starts after the last key read), and the
// memory a transfer needs stays the same whatever the table's size. A server sends one
// connection's rows at a rate of its own, so a table keyed by one integer column is read faster
// by further connections, each reading ranges of the key, side by side; the rows still come out
// in key order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/connection.h"

namespace tabulon {

/// How one key column's values are written into a chunk's where clause.
enum class KeyLiteral {
  Integer,  ///< tinyint to bigint: the digits as they came; ranges of them can be read side by side
  Number,   ///< decimal or year: the digits as they came
  Text,     ///< char or varchar: a hexadecimal UTF-8 literal, compared in the column's collation
  Time,     ///< date, datetime, timestamp or time: the server's text form, quoted
  Bytes,    ///< binary or varbinary: X'..'
};

struct KeyColumn {
  std::string name;
  KeyLiteral literal = KeyLiteral::Number;
};

/// The columns that order a table for reading in chunks: its primary key, else its shortest
/// unique key; every column NOT NULL, indexed whole and of a type whose text form compares as
/// the column does (no float, enum, set, bit or blob). Empty when the table has none.
using ReadKey = std::vector<KeyColumn>;

/// The statement that lists the unique keys of a table of the current database with their
/// columns' nullability, prefix length and data type.
std::string read_key_query(std::string_view table);

/// Asks the source for the table's read key; empty when it has none or the question fails.
ReadKey find_read_key(Connection& source, std::string_view table);

/// One chunk's select: the rows after `last` (empty: from the first) in key order, at most
/// `limit` of them, the migration condition (may be empty) kept parenthesised in every chunk.
std::string chunk_query(std::string_view table, std::string_view condition, const ReadKey& key,
                        const std::vector<std::string>& last, std::size_t limit, std::string_view select_list = "*");

/// What a select of the table's rows lists so that every value reads exactly: "*", or, when
/// the table has FLOAT columns, every column in order with those widened to double (MySQL
/// writes a FLOAT value with six significant digits: 16777216 as 16777200). "*" also when the
/// columns cannot be listed. With long_width, also the expression of a row's bytes in its text
/// and blob columns as the reader hands them out (a blob's hex digits twice its bytes); empty
/// when the table has none or the columns cannot be listed.
std::string exact_select_list(Connection& source, std::string_view table, std::string* long_width = nullptr);

/// The connections that read ranges of a key side by side by default, besides the source's own.
inline constexpr int kDefaultReadConnections = 3;
/// The most further connections one read opens, whatever is asked.
inline constexpr int kMaxReadConnections = 16;

/// The bytes of the values one chunk of the source read holds unless asked otherwise.
inline constexpr std::size_t kDefaultReadChunkBytes = 16u << 20;

/// Rows in chunks: the largest chunk, and the bytes of the values that one chunk should hold,
/// from which the chunk size follows the rows' width. The further connections read ahead at
/// most one block each, and no more than (connections + 1) chunks' bytes together.
struct ChunkPlan {
  std::size_t max_rows = 50'000;
  std::size_t first_rows = 1'000;
  std::size_t budget_bytes = kDefaultReadChunkBytes;
  /// The widths of a row's long values (exact_select_list): with it the first chunk holds only
  /// the rows that fit the budget, asked before they are read; empty: first_rows whatever their width.
  std::string long_width;
  /// Further connections of the source that read ranges of a one-column integer key side by
  /// side, each on a thread of its own; 0 reads every chunk on the one connection.
  int parallel_connections = kDefaultReadConnections;
  /// Opens one such connection, called on the thread that uses it; empty: a connection like the
  /// source when it offers one (sibling_opener).
  std::function<std::unique_ptr<Connection>()> open_connection;
  /// What every chunk's select lists (exact_select_list).
  std::string select_list = "*";
};

/// Opens a reader over the table's rows in chunks by `key`; the reader reads the next chunk
/// when one ends full. The caller holds the source's lock while it reads. On failure of the
/// first chunk the outcome carries it (the caller may then read the table whole).
ReaderOutcome open_chunked_rows(Connection& source, std::string_view table, std::string_view condition,
                                const ReadKey& key, const ChunkPlan& plan);

}  // namespace tabulon
