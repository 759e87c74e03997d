#pragma once
// The one form both sides' values are brought to before they are compared, and the
// order-independent digest of a keyless table's rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon {

struct ColumnInfo;

/// How a column's values are brought to one form on both sides before they are compared.
enum class ValueForm {
  Text,    ///< as read
  Padded,  ///< char(n) on either side: trailing blanks do not count
  Number,  ///< integers and decimals: by value (leading zeros, trailing fraction zeros dropped)
  Double,  ///< a source double: by the double's value, all 17 digits of it
  Real,    ///< a source float: by the float's value
  /// The target side of a source double held in a real column: the real's value as a double,
  /// so that what the real could not keep is a difference.
  NarrowedDouble,
  Uuid,      ///< uniqueidentifier on either side: the same UUID in either case
  DateTime,  ///< date, time and timestamps: a zero date is NULL, trailing fraction zeros dropped
  Bytes,     ///< binary as its hex digits
  Bits,      ///< bit(n) as its number: binary(8) on the target, leading zero bytes dropped
};

/// The value in its comparable form; nullopt for NULL (and for a zero date).
std::optional<std::string> comparable_value(ValueForm form, bool is_null, std::string_view text);

/// The form of a column from what both sides' drivers say of it: the source's type decides the
/// precision compared at.
ValueForm form_of(const ColumnInfo& source, const ColumnInfo& target);
/// The form the target side's values take: form_of, except where the target column holds less
/// than the source's (a double in a real).
ValueForm target_form_of(const ColumnInfo& source, const ColumnInfo& target);

/// Compares two canonical numbers (comparable_value's Number form) by value: -1, 0 or 1.
int compare_numbers(std::string_view a, std::string_view b);

using Values = std::vector<std::optional<std::string>>;

/// A row's hash, as the digest adds it.
std::uint64_t row_hash(const Values& row);

/// A multiset of rows: equal multisets give equal digests whatever order the rows came in.
struct Digest {
  std::int64_t rows = 0;
  std::uint64_t sum = 0, sum_of_mixed = 0;
  void add(const Values& row);
  bool operator==(const Digest&) const = default;
};

}  // namespace tabulon
