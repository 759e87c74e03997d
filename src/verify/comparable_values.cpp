/*
 * Brings values read through two different drivers to one text form, so that comparing text
 * compares values, and hashes whole rows so that tables can be compared without an order. form_of
 * and target_form_of choose a form per column pair, and comparable_value applies it to each value.
 * The resulting rows go either to compare_numbers, for numeric keys, or to row_hash and
 * Digest::add. compare_numbers relies on the canonical form made here, since it compares lengths
 * and characters and does not parse.
 */
#include "verify/comparable_values.h"

#include <cstdio>
#include <cstdlib>

#include "data/connection.h"
#include "sql/sql_text.h"
#include "transfer/value_literals.h"

namespace tabulon {

namespace {

// ODBC's fixed-length character codes (SQL_CHAR, SQL_WCHAR) and SQL_REAL.
constexpr int kSqlChar = 1, kSqlWChar = -8, kSqlReal = 7, kSqlGuid = -11;

bool is_uuid_column(const ColumnInfo& c) {
  return c.sql_type == kSqlGuid || sql_text::equal_ignoring_case(c.type_name, "uniqueidentifier") ||
         sql_text::equal_ignoring_case(c.type_name, "uuid");
}

// A decimal number as one canonical text: no sign for zero, no leading or fraction-end zeros.
std::string canonical_number(std::string_view t) {
  // Booleans spelled as words become 1 and 0, so they match a side that delivers digits.
  if (t.substr(0, 4) == "True") return "1";
  if (t.substr(0, 5) == "False") return "0";
  // Text that is not a plain number is kept as it is and compares as text.
  if (!sql_text::is_plain_number(t)) return std::string(t);
  bool negative = false;
  if (t.front() == '-' || t.front() == '+') negative = t.front() == '-', t.remove_prefix(1);
  std::string_view whole = t, fraction;
  if (const auto dot = t.find('.'); dot != std::string_view::npos)
    whole = t.substr(0, dot), fraction = t.substr(dot + 1);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // "-007.50" has become whole "7" and fraction "5" here and ends as "-7.5". "-0.00" leaves both
  // parts empty, gives "0" and gets no sign.
  std::string out = whole.empty() ? "0" : std::string(whole);
  if (!fraction.empty()) out += "." + std::string(fraction);
  if (negative && out != "0") out.insert(out.begin(), '-');
  return out;
}

// 17 significant digits tell any two doubles apart and 9 any two floats; fewer could print two
// different values alike.
std::string printed(double v, int digits) {
  if (v == 0) return "0";  // -0 and 0 are one value
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
  return buffer;
}

// 64-bit FNV-1a, then a finaliser that spreads the bits, so that sums of row hashes mix well.
std::uint64_t mixed(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 33);
}

struct RowHash {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  void add(std::string_view bytes) {
    // unsigned char keeps bytes above 0x7F from being sign-extended into the upper bits of the
    // hash.
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
  }
  void add_value(const std::optional<std::string>& v) {
    if (!v) {
      // NULL gets its own two-byte marker, so it does not hash like an empty string, which adds
      // four zero length bytes.
      add(std::string_view("\xFF\xFE", 2));
      return;
    }
    // The length in front keeps column boundaries in the hash: without it ("ab", "c") and ("a",
    // "bc") would feed the same bytes. It is written low byte first, whatever the machine's byte
    // order.
    const auto n = static_cast<std::uint32_t>(v->size());
    const char length[4] = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                            static_cast<char>(n >> 24)};
    add(std::string_view(length, 4));
    add(*v);
  }
};

}  // namespace

// Compares two canonical numbers by value.
int compare_numbers(std::string_view a, std::string_view b) {
  const bool na = !a.empty() && a[0] == '-', nb = !b.empty() && b[0] == '-';
  if (na != nb) return na ? -1 : 1;
  if (na) a.remove_prefix(1), b.remove_prefix(1);
  // Without leading zeros, more whole digits mean a larger magnitude, so 9 is below 10 although
  // its text sorts later. At equal length the text decides: "12.45" is below "12.5", and "12"
  // below "12.5" as its prefix.
  const auto whole_a = a.substr(0, std::min(a.find('.'), a.size()));
  const auto whole_b = b.substr(0, std::min(b.find('.'), b.size()));
  int c = 0;
  if (whole_a.size() != whole_b.size())
    c = whole_a.size() < whole_b.size() ? -1 : 1;
  else
    c = a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  // The magnitudes were compared without their signs, so two negatives swap the answer: for -3 and
  // -2 c is 1 and the result -1.
  return na ? -c : c;
}

std::uint64_t row_hash(const Values& row) {
  RowHash h;
  for (const auto& v : row) h.add_value(v);
  return h.h;
}

// Unsigned addition wraps and does not depend on order, and a repeated row adds again, where an
// XOR would cancel pairs. The second sum runs over scrambled hashes, so different row sets whose
// plain sums coincide are still very likely to be told apart.
void Digest::add(const Values& row) {
  const std::uint64_t h = row_hash(row);
  ++rows;
  sum += h;
  sum_of_mixed += mixed(h);
}

ValueForm form_of(const ColumnInfo& source, const ColumnInfo& target) {
  // Tested before the source's kind, because a UUID may be plain text on one side and would then
  // be compared with regard to case.
  if (is_uuid_column(target) || is_uuid_column(source)) return ValueForm::Uuid;
  switch (value_kind(source)) {
    case ValueKind::Date:
    case ValueKind::DateTime:
    case ValueKind::Time:
      return ValueForm::DateTime;
    case ValueKind::Binary:
      return ValueForm::Bytes;
    case ValueKind::BitField:
      return ValueForm::Bits;
    case ValueKind::Float:
      // Either side's type deciding would let a real target pass for the double it lost.
      return source.sql_type == kSqlReal ? ValueForm::Real : ValueForm::Double;
    case ValueKind::Text: {
      const auto fixed = [](int t) { return t == kSqlChar || t == kSqlWChar; };
      return fixed(source.sql_type) || fixed(target.sql_type) ? ValueForm::Padded : ValueForm::Text;
    }
    case ValueKind::Other:
      break;
  }
  return ValueForm::Number;
}

ValueForm target_form_of(const ColumnInfo& source, const ColumnInfo& target) {
  const ValueForm form = form_of(source, target);
  return form == ValueForm::Double && target.sql_type == kSqlReal ? ValueForm::NarrowedDouble : form;
}

std::optional<std::string> comparable_value(ValueForm form, bool is_null, std::string_view text) {
  if (is_null) return std::nullopt;
  switch (form) {
    case ValueForm::Text:
      return std::string(text);
    case ValueForm::Padded: {
      // Text made up of blanks alone finds no last character and becomes the empty string.
      const auto end = text.find_last_not_of(' ');
      return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
    }
    case ValueForm::Number:
      return canonical_number(text);
    case ValueForm::Double:
    case ValueForm::Real:
    case ValueForm::NarrowedDouble: {
      // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
      std::string s(text);
      char* end = nullptr;
      const double d = std::strtod(s.c_str(), &end);
      if (end == s.c_str()) return s;
      // A source 0.1 prints as 0.10000000000000001, while the real's 0.1 widened back prints as
      // 0.10000000149011612, so the loss shows. 0.5 fits a real exactly and stays equal.
      if (form == ValueForm::NarrowedDouble) return printed(static_cast<double>(static_cast<float>(d)), 17);
      return form == ValueForm::Real ? printed(static_cast<float>(d), 9) : printed(d, 17);
    }
    case ValueForm::Uuid:
      return sql_text::ascii_lower(text);
    case ValueForm::DateTime: {
      if (text.substr(0, 10) == "0000-00-00") return std::nullopt;  // arrives as NULL
      std::string s(text);
      if (s.size() > 10 && s[10] == 'T') s[10] = ' ';
      // Only a dot after the last colon starts a fraction of seconds. "12:30:00.500" becomes
      // "12:30:00.5", and "12:30:00.000" loses its dot as well.
      if (const auto dot = s.rfind('.');
          dot != std::string::npos && s.find(':') != std::string::npos && dot > s.rfind(':')) {
        while (s.size() > dot + 1 && s.back() == '0') s.pop_back();
        if (s.size() == dot + 1) s.pop_back();
      }
      return s;
    }
    case ValueForm::Bytes:
      return std::string(text);
    case ValueForm::Bits: {
      // "000A" becomes "A"; all zeros, or an empty text, become "0".
      const auto first = text.find_first_not_of('0');
      return first == std::string_view::npos ? std::string("0") : std::string(text.substr(first));
    }
  }
  return std::string(text);
}

}  // namespace tabulon
