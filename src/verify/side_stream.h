#pragma once
// One side's rows of a table read as comparable values, in the order of its key. The source is
// read in chunks after the last key read (the MariaDB driver holds a whole result in memory);
// the target is one streamed select.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/connection.h"
#include "transfer/table_reader.h"
#include "verify/comparable_values.h"

namespace tabulon {

/// The order both sides are read in, and how two keys compare in it.
enum class KeyOrder { Number, Text, Bytes };

KeyOrder order_of(KeyLiteral literal);

struct KeyPart {
  std::string name;
  KeyLiteral literal;
  KeyOrder order;
  std::size_t position = 0;  ///< in the select list of both sides
};

/// The two rows' keys compared in the key's order: -1, 0 or 1.
int compare_keys(const std::vector<KeyPart>& key, const Values& a, const Values& b);

/// A row's key as the report names it: "id=5", "(a=1, b='x')".
std::string key_text(const std::vector<KeyPart>& key, const std::vector<std::string>& raw);

/// The target side's ORDER BY of a key, in the order the source is read in.
std::string target_order_by(const std::vector<KeyPart>& key);

class SideStream {
 public:
  /// The source, in chunks by key (empty key: one select of every row).
  SideStream(Connection& c, std::string table, std::string select_list, std::string condition, std::vector<KeyPart> key,
             std::size_t max_rows, std::size_t budget);
  /// The target: one select.
  SideStream(Connection& c, std::string query);

  bool open();
  const std::string& error() const { return error_; }
  RowReader* reader() const { return reader_.get(); }
  void set_forms(std::vector<ValueForm> forms) { forms_ = std::move(forms); }

  /// The next row; false at the end or on a failure (error() then says which).
  bool next();
  const Values& row() const { return row_; }
  /// The key of the current row as read, for the next chunk and for naming the row.
  const std::vector<std::string>& raw_key() const { return raw_key_; }

  void set_key_positions(std::vector<KeyPart> key) { key_ = std::move(key); }

 private:
  std::string whole_query() const;
  bool open_chunk();
  bool take(ReaderOutcome o);
  void read_row();

  Connection& connection_;
  std::string table_, select_list_, condition_, query_;
  std::vector<KeyPart> key_;
  bool chunked_ = false;
  std::size_t max_rows_ = 0, budget_ = 0, limit_ = 0, in_chunk_ = 0;
  std::size_t rows_ = 0, bytes_ = 0;
  std::unique_ptr<RowReader> reader_;
  std::vector<ValueForm> forms_;
  Values row_;
  std::vector<std::string> raw_key_;
  std::string error_;
};

}  // namespace tabulon
