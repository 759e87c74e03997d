/*
 * Decides which SQL Server type and collation each column of a MySQL table takes and writes those
 * choices into the translated table definition. Control enters at translate_table_with_plan: the
 * definition is translated first, plan_columns then settles the columns, and apply_plan rewrites
 * their lines. plan_columns reads columns and foreign keys through a Catalog that caches them per
 * table, picks a type from the type map or the type table, and asks the source's own rows whether
 * a mapped type would change a value. loss_condition supplies the SQL for that question, or a
 * refusal where none can be asked. The first refusal or unreadable answer fails the whole plan, so
 * a table is mapped completely or not at all.
 */
#include "translate/column_types.h"

#include <algorithm>
#include <map>
#include <set>

#include "data/connection.h"
#include "data/statements.h"
#include "dialects/mssql_dialect.h"
#include "dialects/mysql_dialect.h"
#include "sql/sql_text.h"
#include "task/messages.h"
#include "translate/table_translator.h"

namespace tabulon {

namespace {

using definition::Width;
using definition::width_of;
using definition::width_value;

std::string lower(std::string_view s) { return sql_text::ascii_lower(s); }

bool one_of(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Cuts at the first parenthesis or blank: "decimal(20,0)" gives "decimal", "int unsigned" gives
// "int"; a bare name comes back whole.
std::string name_of(std::string_view type) { return std::string(type.substr(0, type.find_first_of("( "))); }

// What stands between the parentheses: "20,0" of decimal(20,0); empty without them.
std::string arguments_of(std::string_view type) {
  const std::size_t open = type.find('(');
  if (open == std::string_view::npos) return {};
  // Without a closing parenthesis the rest of the text counts as the arguments.
  const std::size_t close = type.find(')', open);
  return std::string(type.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
}

__extension__ typedef __int128 Wide;  // bigint unsigned and decimal(38) bounds

// Builds the digits from the last to the first and reverses them at the end; the sign is appended
// last, so it comes out in front.
std::string text_of(Wide v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  std::string out;
  while (v != 0) {
    // The remainder has the sign of v, so each digit is negated rather than v itself: the lowest
    // 128-bit value has no positive counterpart.
    const int digit = static_cast<int>(v % 10);
    out += static_cast<char>('0' + (digit < 0 ? -digit : digit));
    v /= 10;
  }
  if (negative) out += '-';
  return {out.rbegin(), out.rend()};
}

// Capped at 38 because 10^38 still fits a signed 128-bit number and 10^39 does not. Zero or a
// negative n gives 1, so decimal(5,5), with no whole digits, gets the whole-number range 0 to 0.
Wide power_of_ten(long long n) {
  Wide v = 1;
  for (long long i = 0; i < std::min(n, 38LL); ++i) v *= 10;
  return v;
}

// Both ends belong to the range.
struct Range {
  Wide lo, hi;
};

// Digits as a number; none for anything else or more digits than decimal(38) holds.
std::optional<Wide> whole_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 38 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  // Cannot overflow: 38 nines stay below the 128-bit maximum of about 1.7 * 10^38.
  Wide v = 0;
  for (char d : digits) v = v * 10 + (d - '0');
  return v;
}

// No result means the name is not an integer type, which loss_condition uses as its test for one.
// For 8 bits top is 256, giving 0 to 255 unsigned and -128 to 127 signed; for 64 bits top is 2^64,
// which needs the wide type.
std::optional<Range> mysql_integer_range(std::string_view name, bool unsigned_type) {
  const auto bits = [&](int n) {
    const Wide top = Wide(1) << n;
    return unsigned_type ? Range{0, top - 1} : Range{-(top / 2), top / 2 - 1};
  };
  if (name == "tinyint") return bits(8);
  if (name == "smallint") return bits(16);
  if (name == "mediumint") return bits(24);
  if (name == "int" || name == "integer") return bits(32);
  if (name == "bigint") return bits(64);
  return std::nullopt;
}

// SQL Server's tinyint is unsigned, so a signed MySQL tinyint does not fit it by type alone: its
// negative values have to be looked for in the rows. decimal and float have no range here and are
// handled by branches of their own in loss_condition.
std::optional<Range> target_integer_range(std::string_view name) {
  if (name == "bit") return Range{0, 1};
  if (name == "tinyint") return Range{0, 255};
  if (name == "smallint") return Range{-32768, 32767};
  if (name == "int") return Range{-(Wide(1) << 31), (Wide(1) << 31) - 1};
  if (name == "bigint") return Range{-(Wide(1) << 63), (Wide(1) << 63) - 1};
  return std::nullopt;
}

// decimal(p,s) as its precision and scale (decimal alone: 18,0).
std::pair<long long, long long> precision_scale(std::string_view type, long long precision = 18) {
  // "decimal(20,4)" gives 20 and 4, and a missing scale is 0. The default precision differs by
  // side: 18 for a target type, while the caller passes 10 for a MySQL decimal.
  const std::string a = arguments_of(type);
  if (a.empty()) return {precision, 0};
  const std::size_t comma = a.find(',');
  return {width_value(a), comma == std::string::npos ? 0 : width_value(a.substr(comma + 1))};
}

// Gives text such as "`c` < 0 or `c` > 255". It carries no parentheses, so it may be joined to
// other conditions with "or" only.
std::string outside(const std::string& column, const Range& r) {
  return column + " < " + text_of(r.lo) + " or " + column + " > " + text_of(r.hi);
}

bool character_target(std::string_view name) { return one_of(name, {"char", "varchar", "nchar", "nvarchar"}); }

bool character_source(std::string_view name) {
  return one_of(name, {"char", "varchar", "tinytext", "text", "mediumtext", "longtext", "enum", "set", "json"});
}

bool temporal_source(std::string_view name) { return one_of(name, {"datetime", "timestamp", "time", "date"}); }

// Fractional digits of a time type: datetime(3) 3, datetime2 alone 7, a MySQL type alone 0.
long long fraction_digits(std::string_view type, long long alone) {
  // The default applies only when there are no parentheses; an explicit 0, as in datetime2(0), is
  // kept as 0.
  const std::string a = arguments_of(type);
  return a.empty() ? alone : width_value(a);
}

}  // namespace

// An empty result means that no collate clause is written for the column. Only the suffix is
// looked at: utf8mb4_bin gives the binary collation, utf8mb4_0900_as_cs the case-sensitive one,
// and utf8mb4_general_ci nothing.
std::string target_collation(std::string_view mysql_collation) {
  const std::string c = lower(mysql_collation);
  if (c.empty() || c == "binary") return {};
  if (c.ends_with("_bin")) return "Latin1_General_100_BIN2";
  // Accent- and case-sensitive. SQL Server's Latin1_General_100_CS_AS is not among the T-SQL engine's
  // collations; Latin1_General_CS_AS is among both servers'.
  // The suffix, not the language: utf8mb4_cs_0900_ai_ci is Czech and case-insensitive.
  if (c.ends_with("_cs")) return "Latin1_General_CS_AS";
  return {};
}

// Returns a MySQL condition that selects the rows whose value the target type would change. An
// empty result means that no row needs checking, but only while refusal is still empty: a pair of
// types that no condition can vouch for sets refusal and returns empty text too. For int unsigned
// to int it yields "`c` < -2147483648 or `c` > 2147483647".
std::string loss_condition(const SourceColumnType& source, std::string_view target_text, std::string_view column_name,
                           std::string* refusal) {
  const std::string column = mysql::backquoted(column_name);
  const std::string target(target_text);
  const std::string type = lower(source.data_type);
  const std::string column_type = lower(source.column_type);
  const std::string tname = name_of(target);
  // The type table's own choice is taken without a check. The comparison is by exact text, so
  // another spelling of the same type goes through the branches below.
  if (target == target_type(source)) return {};
  const auto refuse = [&](const std::string& why) {
    *refusal = column_type + " as " + target + ": " + why;
    return std::string();
  };
  // Taken from the full column type, such as "int unsigned"; data_type carries only "int".
  const bool unsigned_type = column_type.find("unsigned") != std::string::npos;
  const auto integer_source = mysql_integer_range(type, unsigned_type);
  const bool decimal_source = type == "decimal" || type == "numeric";
  const auto target_range = target_integer_range(tname);

  if (integer_source || decimal_source) {
    // The source's values: an integer range, or decimal(P,S)'s digits.
    const auto [p_source, s_source] = decimal_source ? precision_scale(column_type, 10) : std::pair{0LL, 0LL};
    // A decimal's range covers its whole part only: decimal(10,2) has 8 whole digits and so runs
    // from -99999999 to 99999999. The fraction is tested apart from it, through s_source.
    const Range values = integer_source
                             ? *integer_source
                             : Range{-(power_of_ten(p_source - s_source) - 1), power_of_ten(p_source - s_source) - 1};
    std::string condition;
    const auto add = [&condition](const std::string& c) { condition += (condition.empty() ? "" : " or ") + c; };
    if (target_range) {
      // A fraction of zeros passes: 1.00 equals its floor and 1.50 does not.
      if (s_source > 0) add(column + " <> floor(" + column + ")");
      // The bounds are tested only where the source type reaches past the target's, so smallint to
      // int gives no condition and costs no query.
      if (values.lo < target_range->lo || values.hi > target_range->hi) add(outside(column, *target_range));
      return condition;
    }
    if (tname == "decimal") {
      const auto [p, s] = precision_scale(target);
      if (s_source > s) add(column + " <> round(" + column + ", " + std::to_string(s) + ")");
      // p - s is the number of whole digits. For decimal(10,4) to decimal(6,2) the bound is 10^4,
      // and the condition becomes "`c` <> round(`c`, 2) or `c` >= 10000 or `c` <= -10000".
      const Wide bound = power_of_ten(p - s);
      if (values.hi >= bound || values.lo <= -bound)
        add(column + " >= " + text_of(bound) + " or " + column + " <= -" + text_of(bound));
      return condition;
    }
    if (tname == "float") {
      // float(1) to float(24) are single precision; float without a number is float(53).
      const bool single = width_value(arguments_of(target)) <= 24 && !arguments_of(target).empty();
      // Up to this power of two every whole number has an exact floating-point form; one above it,
      // 2^53 + 1 for a double, is the first without one.
      const Wide exact = Wide(1) << (single ? 24 : 53);
      // Whole decimals pass by their digits: decimal(15,0) stays below 2^53 and is accepted for
      // float(53), decimal(16,0) can exceed it and is refused. Any scale above zero is refused by
      // type, whatever the rows hold.
      if (s_source > 0 || (decimal_source && power_of_ten(p_source) > exact))
        return refuse("a float holds such decimals only approximately");
      // A bigint needs this test for float(53), an int does not. Some larger numbers would be
      // exact too, but they are reported all the same.
      if (values.hi > exact || values.lo < -exact)
        add(column + " > " + text_of(exact) + " or " + column + " < -" + text_of(exact));
      return condition;
    }
    return refuse("a number maps onto a number type only");
  }
  if (type == "float" || type == "double" || type == "real") {
    const bool single_source = type == "float";
    // A MySQL float fits either precision; a double is accepted only for the exact text
    // "float(53)".
    if (tname == "float" && (single_source || target == "float(53)")) return {};
    return refuse("a floating-point value maps onto float(53) only (float(24) for a MySQL float)");
  }
  if (character_source(type)) {
    if (!character_target(tname)) return refuse("a character value maps onto a character type only");
    const std::string a = arguments_of(target);
    if (a == "max") return {};
    const long long n = width_value(a);
    const Width width = width_of(lower(source.charset));
    // In characters, from the catalog. Where that gives no length, 2^32 stands for it, more than
    // any declared n, so the rows are checked instead of being presumed to fit.
    const long long longest = source.max_length.value_or(type == "enum" ? 255 : 1LL << 32);
    if (tname == "nchar" || tname == "nvarchar") {
      // UTF-16 units: a character outside the BMP takes two.
      const long long units = width == Width::WideUnicode ? 2 * longest : longest;
      if (units <= n) return {};
      // A UTF-16 unit is two bytes, hence 2n. A utf8mb4 varchar(50) may need 100 units, so for
      // nvarchar(60) the rows are searched for values above 120 bytes; for nvarchar(100) no search
      // is needed.
      return "octet_length(convert(" + column + " using utf16)) > " + std::to_string(2 * n);
    }
    // char and varchar hold the bytes of the target's code page (1252 for the Latin1 collations,
    // as MySQL's latin1): a Unicode value must come through latin1 unchanged.
    if (width == Width::Single) return longest <= n ? std::string() : "octet_length(" + column + ") > " + a;
    // Converting to latin1 puts a question mark for a character it lacks, so the way back to
    // utf8mb4 no longer gives the original. Both sides are cast to binary because a comparison by
    // collation could call different characters equal. The length is then counted in latin1 bytes,
    // one per character.
    return "cast(convert(convert(" + column + " using latin1) using utf8mb4) as binary) <> cast(convert(" + column +
           " using utf8mb4) as binary) or octet_length(convert(" + column + " using latin1)) > " + a;
  }
  if (one_of(type, {"binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob"})) {
    const std::string a = arguments_of(target);
    const long long longest = source.max_length.value_or(1LL << 32);
    if (tname == "binary") {
      // Only a binary(n) of the same length is padded already, so nothing is added to it.
      if (type == "binary" && longest == width_value(a)) return {};
      return refuse("binary(n) pads a shorter value with zero bytes");
    }
    if (tname != "varbinary") return refuse("a binary value maps onto varbinary only");
    if (a == "max" || longest <= width_value(a)) return {};
    return "octet_length(" + column + ") > " + a;
  }
  if (temporal_source(type)) {
    const long long digits = fraction_digits(column_type, 0);
    // Gives the condition for cutting a time to `kept` fractional digits. For datetime(6) to
    // datetime2(3) it is "microsecond(`c`) % 1000 <> 0": .123000 passes, while .123400 leaves 400
    // and is reported. No test is needed when the target keeps at least as many digits as the
    // source has.
    const auto fraction_loss = [&](long long kept) -> std::string {
      if (kept >= digits) return {};
      return "microsecond(" + column + ") % " + text_of(power_of_ten(6 - kept)) + " <> 0";
    };
    if (type == "date") return target == "date" ? std::string() : refuse("a date maps onto date only");
    if (type == "time")
      return tname == "time" ? fraction_loss(fraction_digits(target, 7)) : refuse("a time maps onto time only");
    if (tname == "datetime2" || tname == "datetimeoffset") return fraction_loss(fraction_digits(target, 7));
    // Only values at exactly midnight survive as a date.
    if (target == "date") return "time(" + column + ") <> '00:00:00'";
    return refuse("a date and time maps onto datetime2, datetimeoffset or date only");
  }
  // Types without a branch above, such as year and bit, are refused when a map changes them, not
  // passed unchecked.
  return refuse("Tabulon cannot check that every value of this type is kept");
}

namespace {

// The catalog's facts of the tables a plan looks at, each table read once.
class Catalog {
 public:
  explicit Catalog(Connection* source) : source_(source) {}

  // Null means the read failed, with the reason in error(). The returned pointer stays good for
  // the catalog's life: a std::map does not move its entries when more tables are added, and
  // entry_of relies on this while it walks from table to table.
  const std::vector<CatalogColumn>* columns(const std::string& table) {
    auto it = columns_.find(table);
    if (it != columns_.end()) return &it->second;
    ReaderOutcome r = source_->open_reader(
        "select COLUMN_NAME,DATA_TYPE,COLUMN_TYPE,CHARACTER_SET_NAME,CHARACTER_MAXIMUM_LENGTH,COLLATION_NAME,EXTRA "
        "from "
        "INFORMATION_SCHEMA.COLUMNS where TABLE_SCHEMA=database() and TABLE_NAME=" +
        mysql::literal(table) + " order by ORDINAL_POSITION");
    if (!r.reader) return fail(r.error), nullptr;
    std::vector<CatalogColumn> out;
    while (r.reader->next()) {
      const auto cell = [&](int i) { return r.reader->is_null(i) ? std::string() : std::string(r.reader->value(i)); };
      CatalogColumn c;
      c.table = table;
      c.name = cell(0);
      // Lowered here because later tests, such as the one for "char" in wide_char, compare with
      // lower-case names.
      c.type = {lower(cell(1)), lower(cell(2)), lower(cell(3)), std::nullopt};
      // Left unset for a NULL, so that a type without a length is not taken for one of length 0.
      if (!r.reader->is_null(4)) c.type.max_length = width_value(cell(4));
      c.collation = lower(cell(5));
      c.auto_increment = lower(cell(6)).find("auto_increment") != std::string::npos;
      out.push_back(std::move(c));
    }
    // A broken read ends the loop just as the last row does. Checking before the insertion keeps a
    // half-read table out of the cache.
    if (!r.reader->error().empty()) return fail(r.reader->error()), nullptr;
    return &columns_.emplace(table, std::move(out)).first->second;
  }

  // Null when the catalog cannot be read and also when the name is not found. MySQL's column names
  // ignore case, so the comparison does too.
  const CatalogColumn* column(const std::string& table, const std::string& name) {
    const auto* all = columns(table);
    if (!all) return nullptr;
    for (const CatalogColumn& c : *all)
      if (lower(c.name) == lower(name)) return &c;
    return nullptr;
  }

  // One column pair; a foreign key over several columns gives several of these with the same
  // constraint name.
  struct Join {
    std::string constraint, table, column, referenced_table, referenced_column;
  };
  /// The foreign keys' column pairs from or to the table.
  const std::vector<Join>* joins(const std::string& table) {
    auto it = joins_.find(table);
    if (it != joins_.end()) return &it->second;
    // Finds the keys in both directions, so a caller has to check which end is its own table. Both
    // ends must lie in the current database.
    ReaderOutcome r = source_->open_reader(
        "select CONSTRAINT_NAME,TABLE_NAME,COLUMN_NAME,REFERENCED_TABLE_NAME,REFERENCED_COLUMN_NAME from "
        "INFORMATION_SCHEMA.KEY_COLUMN_USAGE where TABLE_SCHEMA=database() and REFERENCED_TABLE_SCHEMA=database() "
        "and REFERENCED_TABLE_NAME is not null and (TABLE_NAME=" +
        mysql::literal(table) + " or REFERENCED_TABLE_NAME=" + mysql::literal(table) + ")");
    std::vector<Join> out;
    // An answer without a rowset counts as no foreign keys and is cached as an empty list; any
    // other missing reader is a failure.
    if (r.reader) {
      while (r.reader->next()) {
        const auto cell = [&](int i) { return r.reader->is_null(i) ? std::string() : std::string(r.reader->value(i)); };
        out.push_back({cell(0), cell(1), cell(2), cell(3), cell(4)});
      }
      if (!r.reader->error().empty()) return fail(r.reader->error()), nullptr;
    } else if (r.status != ReaderOutcome::Status::NoRowset) {
      return fail(r.error), nullptr;
    }
    return &joins_.emplace(table, std::move(out)).first->second;
  }

  const std::string& error() const { return error_; }

 private:
  // Keeps the first reason and always leaves some text, so that error() is not empty after a
  // failure.
  void fail(const std::string& e) {
    if (error_.empty()) error_ = e.empty() ? "the source's catalog could not be read" : e;
  }
  Connection* source_;
  std::map<std::string, std::vector<CatalogColumn>> columns_;
  std::map<std::string, std::vector<Join>> joins_;
  std::string error_;
};

// The entry of a column of its own, else the one of the column its foreign key references (so
// that a map on a referenced column reaches the columns that reference it), else its type's.
const TypeMapEntry* entry_of(Catalog& catalog, const TypeMap& map, const CatalogColumn& c, int depth = 0) {
  for (const TypeMapEntry& e : map.entries())
    if (e.on_column() && e.table == c.table && lower(e.column) == lower(c.name)) return &e;
  // The depth limit ends the walk where foreign keys form a circle; a chain is followed over at
  // most eight references.
  if (depth < 8)
    if (const auto* joins = catalog.joins(c.table))
      for (const auto& j : *joins) {
        if (j.table != c.table || lower(j.column) != lower(c.name)) continue;
        const CatalogColumn* referenced = catalog.column(j.referenced_table, j.referenced_column);
        if (!referenced) continue;
        const TypeMapEntry* carried = entry_of(catalog, map, *referenced, depth + 1);
        // Only a map on a named column travels along the key. A map on the referenced column's
        // type does not, since this column is matched by its own type below.
        if (carried && carried->on_column()) return carried;
      }
  return map.for_column("", "", c.type.column_type);
}

// entry is null when no map applies. It points into the TypeMap's entries, which have to outlive
// it.
struct Chosen {
  std::string type, collation;
  const TypeMapEntry* entry = nullptr;
};

// The type and collation a column gets from the map and the type table, before the CHAR widths.
Chosen chosen(Catalog& catalog, const TypeMap& map, const CatalogColumn& c) {
  Chosen out;
  out.entry = entry_of(catalog, map, c);
  // An entry may set the type, the collation or both; the part it leaves empty comes from the
  // defaults.
  out.type = out.entry && !out.entry->target_type.empty() ? out.entry->target_type : target_type(c.type);
  out.collation = out.entry && !out.entry->collation.empty() ? out.entry->collation : target_collation(c.collation);
  // Only character types take a collate clause, so one inherited from the source column is dropped
  // for any other target.
  if (!character_target(name_of(out.type))) out.collation.clear();
  return out;
}

// A CHAR column of a character set with characters outside the BMP: the type table's
// nvarchar(2n) holds every value; nchar(n) keeps CHAR's padding where every value fits n UTF-16
// units, which the rows say.
bool wide_char(const CatalogColumn& c) {
  return c.type.data_type == "char" && width_of(c.type.charset) == Width::WideUnicode;
}

// True when no row needs more than `units` UTF-16 units, none with *error set when the rows could
// not be read. For 10 units the limit is 20 bytes: ten plain letters fit, nine letters and an
// emoji take 22 and do not. A NULL is not selected and so counts as fitting.
std::optional<bool> fits_units(Connection* source, const CatalogColumn& c, long long units, std::string* error) {
  const std::string column = mysql::backquoted(c.name);
  ReaderOutcome r = source->open_reader("select 1 from " + mysql::backquoted(c.table) + " where octet_length(convert(" +
                                        column + " using utf16)) > " + std::to_string(2 * units) + " limit 1");
  if (!r.reader) return *error = r.error, std::nullopt;
  const bool found = r.reader->next();
  // No row may also mean a broken read, so the error has to be looked at before "not found" is
  // taken as "fits".
  if (!r.reader->error().empty()) return *error = r.reader->error(), std::nullopt;
  return !found;
}

}  // namespace

// Settles each column in turn: its choice from the map or the defaults, its agreement with the
// columns it references, then the rows. Nothing is written to either server; the caller gets the
// changes to make and the lines to report.
ColumnPlan plan_columns(Connection* source, std::string_view table_name, const TypeMap& map) {
  ColumnPlan plan;
  const std::string table(table_name);
  // Clears the choices made so far, so that a failed plan cannot be applied in part.
  const auto failed = [&plan](std::string why) {
    plan.ok = false;
    plan.failure = std::move(why);
    plan.columns.clear();
    return plan;
  };
  if (!connected(source)) return failed("No Connection!");
  Catalog catalog(source);
  const auto* columns = catalog.columns(table);
  const auto* joins = catalog.joins(table);
  if (!columns || !joins) return failed("the source's catalog could not be read: " + catalog.error());
  // The "%.*s" of the messages takes its length as an int.
  const auto t = static_cast<int>(table.size());
  for (const CatalogColumn& c : *columns) {
    // Kept beside the choice because apply_plan finds the column's line by this type before
    // replacing it.
    const std::string default_type = target_type(c.type);
    Chosen choice = chosen(catalog, map, c);
    const auto cn = static_cast<int>(c.name.size());
    // Joined columns take one type: a mismatch would fail the foreign key after the rows.
    for (const auto& j : *joins) {
      // The list holds keys in both directions; only those leading from this column count here.
      if (j.table != table || lower(j.column) != lower(c.name)) continue;
      const CatalogColumn* referenced = catalog.column(j.referenced_table, j.referenced_column);
      if (!referenced) continue;
      const Chosen other = chosen(catalog, map, *referenced);
      // Pairs that no map touches are left to the type table. A map on the referenced column
      // reaches this one through entry_of, so the usual conflict is a map on the referencing
      // column alone.
      if ((choice.entry || other.entry) && (other.type != choice.type || other.collation != choice.collation))
        return failed(strprintf(
            "Table [%.*s]: column [%.*s] would become %s%s%s and [%s].[%s], which its foreign key [%s] references, "
            "%s%s%s: a foreign key joins columns of one type (map the referenced column: its map carries to the "
            "columns that reference it)",
            t, table.data(), cn, c.name.data(), choice.type.c_str(), choice.collation.empty() ? "" : " collate ",
            choice.collation.c_str(), j.referenced_table.c_str(), j.referenced_column.c_str(), j.constraint.c_str(),
            other.type.c_str(), other.collation.empty() ? "" : " collate ", other.collation.c_str()));
    }
    // Only a type set by the map is tested against the rows. An entry that sets just a collation
    // goes on to the CHAR branch like an unmapped column.
    if (choice.entry && !choice.entry->target_type.empty()) {
      std::string refusal;
      const std::string condition = loss_condition(c.type, choice.type, c.name, &refusal);
      // Has to come before the look at the condition: a refusal leaves that empty, which would
      // otherwise read as nothing to check.
      if (!refusal.empty())
        return failed(strprintf("Table [%.*s]: column [%.*s] %s (type map: %s): the table is not made", t, table.data(),
                                cn, c.name.data(), refusal.c_str(), choice.entry->text.c_str()));
      if (!condition.empty()) {
        // Bytes are named in hexadecimal: they need not be text at all.
        const std::string column = mysql::backquoted(c.name);
        const bool bytes =
            one_of(c.type.data_type, {"binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob"});
        // Fetches one offending value, enough to refuse the table and to show the reader what is
        // in the way.
        ReaderOutcome r = source->open_reader("select " + (bytes ? "concat('0x', hex(" + column + "))" : column) +
                                              " from " + mysql::backquoted(table) + " where " + condition + " limit 1");
        if (!r.reader) return failed("the values of [" + table + "].[" + c.name + "] could not be checked: " + r.error);
        // The value cannot be NULL: the conditions compare the column itself, and a comparison
        // with NULL selects no row.
        if (r.reader->next()) {
          // A number as it is, any other value quoted, so that blanks at its ends show.
          std::string value(r.reader->value(0));
          if (!bytes && !sql_text::is_plain_number(value)) value = "'" + value + "'";
          return failed(strprintf(
              "Table [%.*s]: column [%.*s] holds %s, which %s (type map: %s) cannot hold unchanged: the table is not "
              "made",
              t, table.data(), cn, c.name.data(), value.c_str(), choice.type.c_str(), choice.entry->text.c_str()));
        }
        // Reached without an offending row, which proves something only if the read ended without
        // an error.
        if (!r.reader->error().empty())
          return failed("the values of [" + table + "].[" + c.name + "] could not be checked: " + r.reader->error());
      }
      // The identity goes on from the source's next value, which the rows may not reach yet.
      if (const auto range = target_integer_range(name_of(choice.type)); range && c.auto_increment) {
        // Rows and counter can differ: with values up to 200 left in the table and a next value of
        // 256, each row fits a tinyint but the next insert would not.
        ReaderOutcome r = source->open_reader(
            "select AUTO_INCREMENT from INFORMATION_SCHEMA.TABLES where TABLE_SCHEMA=database() and TABLE_NAME=" +
            mysql::literal(table));
        const std::string next =
            r.reader && r.reader->next() && !r.reader->is_null(0) ? std::string(r.reader->value(0)) : std::string();
        // The counter of a bigint unsigned can pass 2^63 - 1, so it is read as a 128-bit number
        // before it is compared.
        if (const auto value = whole_number(next); value && *value > range->hi)
          return failed(strprintf(
              "Table [%.*s]: column [%.*s] would go on from the source's next AUTO_INCREMENT value %s, which %s (type "
              "map: %s) cannot hold: the table is not made",
              t, table.data(), cn, c.name.data(), next.c_str(), choice.type.c_str(), choice.entry->text.c_str()));
      }
    } else if (wide_char(c) && c.type.max_length && *c.type.max_length > 0 && *c.type.max_length <= 4000) {
      // The column and those joined to it by a foreign key, all in n units or none.
      std::vector<const CatalogColumn*> group{&c};
      // Both directions matter here: a referenced column also looks at the rows of the columns
      // that reference it, and those look at its rows.
      for (const auto& j : *joins) {
        const bool from = j.table == table && lower(j.column) == lower(c.name);
        const bool to = j.referenced_table == table && lower(j.referenced_column) == lower(c.name);
        if (const CatalogColumn* other = from ? catalog.column(j.referenced_table, j.referenced_column)
                                         : to ? catalog.column(j.table, j.column)
                                              : nullptr;
            other && wide_char(*other))
          group.push_back(other);
      }
      bool fits = true;
      for (const CatalogColumn* g : group) {
        std::string error;
        // Each column of the group is measured by this column's n, the width the new type would
        // have.
        const auto f = fits_units(source, *g, *c.type.max_length, &error);
        if (!f) return failed("the values of [" + g->table + "].[" + g->name + "] could not be checked: " + error);
        fits = fits && *f;
      }
      // A utf8mb4 CHAR(10) whose rows all fit becomes nchar(10) in place of nvarchar(20); one
      // longer value in the group keeps the default.
      if (fits) choice.type = "nchar(" + std::to_string(*c.type.max_length) + ")";
    }
    if (choice.entry)
      plan.mappings.push_back(strprintf("Table [%.*s]: column [%.*s] %s becomes %s%s%s (type map: %s)", t, table.data(),
                                        cn, c.name.data(), c.type.column_type.c_str(), choice.type.c_str(),
                                        choice.collation.empty() ? "" : " collate ", choice.collation.c_str(),
                                        choice.entry->text.c_str()));
    // A column left out of the plan keeps its line as translate_table wrote it.
    if (choice.type != default_type || !choice.collation.empty())
      plan.columns.push_back({c.name, default_type, choice.type, choice.collation});
  }
  return plan;
}

// Works on a copy and replaces one line per planned column. A column whose line is not found fails
// the whole call, and the result's text is then the reason instead of a definition.
QueryResult apply_plan(std::string_view definition, const ColumnPlan& plan) {
  std::string text(definition);
  for (const ColumnChoice& c : plan.columns) {
    // A column line: "  [name] type" (some rules leave two blanks before the type), the type
    // followed by a blank, a comma or the line's end.
    const std::string name = mssql::bracketed(c.name);
    bool found = false;
    for (std::size_t line = 0; line < text.size() && !found;) {
      // The last line may lack a line break, so its end is the end of the text.
      const std::size_t next = std::min(text.find('\n', line), text.size());
      const std::size_t at = text.find_first_not_of(" \t", line);
      // The closing bracket is part of the name, so [id] does not match the line of [id2]. On a
      // blank line `at` is not below `next`, and the line is passed over.
      if (at < next && text.compare(at, name.size(), name) == 0) {
        const std::size_t type = text.find_first_not_of(" \t", at + name.size());
        const std::size_t end = type == std::string::npos ? type : type + c.default_type.size();
        // The order of the tests matters: type < next rules out npos before compare would throw on
        // it. The character after the type is checked so that "time" is not found at the start of
        // "timestamp".
        if (type > at + name.size() && type < next && text.compare(type, c.default_type.size(), c.default_type) == 0 &&
            (end == next || text[end] == ' ' || text[end] == ',')) {
          // Only the name and type are replaced, and what follows on the line stays: "[code]
          // nvarchar(20) null," becomes "[code] nchar(10) null,". A collate clause goes directly
          // after the type.
          text.replace(at, end - at, name + " " + c.type + (c.collation.empty() ? "" : " collate " + c.collation));
          found = true;
        }
      }
      line = next + 1;
    }
    if (!found)
      return {false, "the definition's line of column [" + c.name + "] does not hold the type " + c.default_type +
                         ", so " + c.type + " cannot take its place"};
  }
  return {true, std::move(text)};
}

// `refused` tells two failures apart: it stays false when the translation itself fails and turns
// true when the plan or its application does. The messenger hears of a refusal here, so a caller
// need not report it again.
QueryResult translate_table_with_plan(Messenger& messenger, Connection* source, std::string_view database,
                                      std::string_view table, const TypeMap& map, std::vector<std::string>* notes,
                                      bool* refused, RuleTranslation* rules) {
  if (refused) *refused = false;
  QueryResult translated = translate_table(messenger, source, database, table, notes, rules);
  if (!translated.ok) return translated;
  const ColumnPlan plan = plan_columns(source, table, map);
  if (!plan.ok) {
    if (refused) *refused = true;
    messenger.report("E::%s", plan.failure.c_str());
    return {false, plan.failure};
  }
  // Reported only once the whole plan holds, so no mapping is announced for a table that the plan
  // refuses.
  for (const std::string& line : plan.mappings) messenger.report_text(line);
  QueryResult applied = apply_plan(translated.text, plan);
  if (!applied.ok) {
    if (refused) *refused = true;
    messenger.report("E::Table [%.*s]: %s", static_cast<int>(table.size()), table.data(), applied.text.c_str());
  }
  return applied;
}

}  // namespace tabulon
