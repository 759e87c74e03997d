#include "translate/type_table.h"

#include <algorithm>
#include <iterator>

namespace tabulon {

namespace {

using definition::Groups;
using definition::Width;
using definition::width_value;

std::string lower(std::string_view text) { return sql_text::ascii_lower(text); }

std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The characters of a literal's value: '' and a backslash pair stand for one character.
std::size_t literal_value_length(std::string_view literal) {
  std::string value;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    if (literal[i] == '\\' || (literal[i] == '\'' && literal[i + 1] == '\'')) ++i;
    value += literal[i];
  }
  return utf8_length(value);
}

// A set's value is its members joined by commas: its longest value, in characters.
std::size_t set_length(std::string_view members) {
  std::size_t length = 0;
  std::size_t count = 0;
  RegexFacility::try_replace_each(members, sql_text::kLiteral, [&](const Groups& m) {
    length += literal_value_length(m[0]);
    ++count;
    return std::string(m[0]);
  });
  if (count > 1) length += count - 1;
  return length == 0 ? 1 : length;
}

std::string set_type(std::size_t length) {
  return "nvarchar(" + (length > 4000 ? std::string("max") : std::to_string(length)) + ")";
}

// A character type of n characters of the given width. char(0) and varchar(0) hold '' or NULL
// only; SQL Server's char(1) would pad '' to ' '. A length beyond what SQL Server's types hold
// (4000 units, 8000 bytes) becomes (max).
std::string character_type(bool var, long long n, Width width) {
  if (n == 0) return width == Width::Single ? "varchar(1)" : "nvarchar(1)";
  if (width == Width::Single) {
    if (n > 8000) return "varchar(max)";
    return std::string(var ? "varchar(" : "char(") + std::to_string(n) + ")";
  }
  // A CHAR of characters outside the BMP may need 2n units: nchar(2n) would pad a value that fits n
  // with blanks the source never had, so it becomes nvarchar(2n) (the column plan narrows it to
  // nchar(n) where the rows allow).
  const bool wide = width == Width::WideUnicode;
  const long long units = wide ? 2 * n : n;
  if (units > 4000) return "nvarchar(max)";
  return std::string(var || wide ? "nvarchar(" : "nchar(") + std::to_string(units) + ")";
}

std::string vector_type(long long dimensions) {
  const long long bytes = 4 * dimensions;
  return "varbinary(" + (bytes > 8000 ? std::string("max") : std::to_string(bytes)) + ")";
}

bool is_geometry(std::string_view type) {
  static const char* const kGeometry[] = {"geometry",      "point",           "linestring",   "polygon",
                                          "multipoint",    "multilinestring", "multipolygon", "geometrycollection",
                                          "geomcollection"};
  return std::find(std::begin(kGeometry), std::end(kGeometry), type) != std::end(kGeometry);
}

// What stands between the first "(" and its ")" of a column type: "10,2" of decimal(10,2).
std::string type_arguments(std::string_view column_type) {
  const std::size_t open = column_type.find('(');
  if (open == std::string_view::npos) return {};
  const std::size_t close = column_type.find(')', open);
  return std::string(column_type.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
}

}  // namespace

std::string target_type(const SourceColumnType& column) {
  const std::string type = lower(column.data_type);
  const std::string column_type = lower(column.column_type);
  const std::string arguments = type_arguments(column_type);
  const bool unsigned_type = column_type.find("unsigned") != std::string::npos;
  const Width width = definition::width_of(lower(column.charset));
  const auto length = [&] { return column.max_length.value_or(width_value(arguments)); };
  if (type == "tinyint") return unsigned_type ? "tinyint" : "smallint";
  if (type == "smallint") return unsigned_type ? "int" : "smallint";
  if (type == "mediumint") return "int";
  if (type == "int" || type == "integer") return unsigned_type ? "bigint" : "int";
  if (type == "bigint") return unsigned_type ? "decimal(20,0)" : "bigint";
  if (type == "bit") return "binary(8)";
  if (type == "decimal" || type == "numeric") {
    const std::size_t comma = arguments.find(',');
    const long long precision = arguments.empty() ? 10 : width_value(arguments);
    const std::string scale = comma == std::string::npos ? std::string() : "," + arguments.substr(comma + 1);
    return "decimal(" + std::to_string(std::min(precision, 38LL)) + scale + ")";
  }
  if (type == "float") return "float(24)";
  if (type == "double" || type == "real") return "float(53)";
  if (type == "char" || type == "varchar") return character_type(type == "varchar", length(), width);
  if (type == "tinytext" || type == "text" || type == "mediumtext" || type == "longtext")
    return width == Width::Single ? "varchar(max)" : "nvarchar(max)";
  if (type == "json") return "nvarchar(max)";
  if (type == "tinyblob" || type == "blob" || type == "mediumblob" || type == "longblob") return "varbinary(max)";
  if (type == "binary" || type == "varbinary") {
    const long long n = length();
    if (n == 0) return "varbinary(1)";
    if (n > 8000) return "varbinary(max)";
    return type + "(" + std::to_string(n) + ")";
  }
  if (type == "datetime") return arguments.empty() ? "datetime2(0)" : "datetime2(" + arguments + ")";
  if (type == "timestamp") return arguments.empty() ? "datetime2(0)" : "datetime2(" + arguments + ")";
  if (type == "time") return arguments.empty() ? "time" : "time(" + arguments + ")";
  if (type == "year") return arguments.empty() ? "char(4)" : "char(" + arguments + ")";
  if (is_geometry(type)) return "varbinary(max)";
  if (type == "inet4") return "varchar(15)";
  if (type == "inet6") return "varchar(39)";
  if (type == "uuid") return "uniqueidentifier";
  if (type == "vector") return vector_type(width_value(arguments));
  if (type == "enum") return "nvarchar(255)";
  if (type == "set") {
    // The catalog gives the length of all members joined; the type's text gives the members.
    const auto joined = column.max_length;
    return set_type(joined ? static_cast<std::size_t>(std::max(*joined, 1LL))
                           : set_length(std::string_view(column_type).substr(3)));
  }
  return type;
}

std::string unindexable_target_type(const SourceColumnType& column) {
  const std::string target = target_type(column);
  return target.ends_with("(max)") ? target : std::string();
}

long long index_key_bytes(const SourceColumnType& column) {
  const std::string target = target_type(column);
  const std::string name = target.substr(0, target.find('('));
  const long long n = std::max<long long>(width_value(type_arguments(target)), 1);
  if (name == "nchar" || name == "nvarchar") return 2 * n;
  if (name == "char" || name == "varchar" || name == "binary" || name == "varbinary") return n;
  if (name == "tinyint") return 1;
  if (name == "smallint") return 2;
  if (name == "int") return 4;
  if (name == "decimal") return n <= 9 ? 5 : n <= 19 ? 9 : n <= 28 ? 13 : 17;
  if (target == "float(24)") return 4;
  if (name == "date") return 3;
  if (name == "time") return 5;
  if (name == "uniqueidentifier") return 16;
  return 8;  // bigint, float(53), bit's binary(8), datetime2 and the rest
}

namespace definition {

std::vector<Rule> json_type_rules() {
  const std::string lit(sql_text::kLiteral);
  const std::string name(sql_text::kName);
  return {
      plain(R"(\sjson(?=[\s,]))", " nvarchar(max)"),
      plain(R"(\slongtext(?=(?:[^\n'\[]|)" + lit + "|" + name + R"()*?\scheck\s*\(json_valid\())", " nvarchar(max)")};
}

std::vector<Rule> column_type_rules(Width table_width) {
  const std::string lit(sql_text::kLiteral);
  const std::string name(sql_text::kName);
  std::vector<Rule> rules;
  // The attribute unsigned widens the integer types so that every source value fits; the
  // widest first, so that no type is widened twice. Signed tinyint needs smallint; mediumint
  // becomes int either way (below).
  rules.push_back(plain(R"(\sbigint(?:\([0-9]*\))?(?=\s+unsigned\b))", " decimal(20,0)"));
  rules.push_back(plain(R"(\sint(\([0-9]*\))?(?=\s+unsigned\b))", " bigint$1"));
  rules.push_back(plain(R"(\ssmallint(\([0-9]*\))?(?=\s+unsigned\b))", " int$1"));
  rules.push_back(plain(R"(\stinyint(\([0-9]*\))?+(?!\s+unsigned\b))", " smallint$1"));
  rules.push_back(plain(R"((?<=\s)unsigned(?=[\s,]))", ""));
  rules.push_back(plain(R"(\s(tiny|small|medium|big|)int[\s]*\([0-9]*\))", " $1int "));
  rules.push_back(plain(R"(\smediumint(?=[\s,]))", " int"));
  rules.push_back(plain(R"(\sbit[\s]*\([0-9]*\))", " binary(8)"));
  // Character types by the column's character set (its own clause, else the table's): Unicode
  // ones become nchar and nvarchar, counted in UTF-16 units; the text types become (max), which
  // unlike the deprecated text and ntext can be compared, sorted and grouped.
  const auto column_width = [table_width](std::string_view rest) {
    // A collation alone on a column belongs to the table's character set: the servers write the
    // character set whenever it differs.
    const std::string own = charset_clause(rest, R"(\s(?:character\s+set|charset)\s+(\w+))", {});
    return own.empty() ? table_width : width_of(own);
  };
  rules.push_back(computed(R"(\s(?:tiny|medium|long|)text(?=[\s,])([^\n]*))", [column_width](const Groups& g) {
    return std::string(column_width(g[1]) == Width::Single ? " varchar(max)" : " nvarchar(max)") + std::string(g[1]);
  }));
  rules.push_back(plain(R"(\s(?:tiny|medium|long|)blob(?=[\s,]))", " varbinary(max)"));
  rules.push_back(computed(R"(\s(var)?char[\s]*\(([0-9]+)\)([^\n]*))", [column_width](const Groups& g) {
    const bool var = !g[1].empty();
    const long long n = width_value(g[2]);
    const Width width = column_width(g[3]);
    // A single-byte type that fits keeps its text as the source wrote it.
    if (width == Width::Single && n != 0 && n <= 8000) return std::string(g[0]);
    return " " + character_type(var, n, width) + std::string(g[3]);
  }));
  // binary(0) and varbinary(0) hold an empty value or NULL only; binary(1) would pad it to 0x00.
  rules.push_back(plain(R"(\s(?:var)?binary\s*\(0\))", " varbinary(1)"));
  rules.push_back(plain(R"(\s(?:var)?binary[\s]*\((800[1-9]|80[1-9][0-9]|8[1-9][0-9]{2}|9[0-9]{3}|[1-9][0-9]{4,})\))",
                        " varbinary(max)"));

  // timestamp is rowversion in SQL Server: the time types with a fraction become datetime2.
  // current_timestamp (MariaDB: current_timestamp(), current_timestamp(n)) is valid T-SQL.
  rules.push_back(plain(R"(current_timestamp(?:\([0-9]*\))?)", "current_timestamp"));
  rules.push_back(plain(R"((?<=\])(\s+)timestamp(?=\())", "$1datetime2"));
  rules.push_back(plain(R"((?<=\])(\s+)timestamp(?=[\s,]))", "$1datetime2(0)"));
  rules.push_back(plain(R"((?<=\])(\s+)datetime(?=\())", "$1datetime2"));
  // datetime starts in 1753 and its literals are read by the login's DATEFORMAT; datetime2 has
  // neither fault.
  rules.push_back(plain(R"((?<=\])(\s+)datetime(?=[\s,]))", "$1datetime2(0)"));
  rules.push_back(plain(R"(\syear(\([0-9]*\)))", " char$1"));
  rules.push_back(plain(R"(\syear(?=[\s,]))", " char(4)"));
  rules.push_back(plain(R"(\sfloat\([0-9]*,[0-9]*\))", " float(24) "));
  rules.push_back(plain(R"(\sfloat(?:\([0-9]*\))?(?=[\s,]))", " float(24)"));
  rules.push_back(plain(R"(\sdouble(\([0-9]*,[0-9]*\)|[\s]*))", " float(53) "));
  rules.push_back(plain(R"(\sdecimal\((?:39|[4-9][0-9]|[1-9][0-9]{2,})(,[0-9]+)?\))", " decimal(38$1)"));
  rules.push_back(plain(
      R"(\s(?:geometry|point|linestring|polygon|multipoint|multilinestring|multipolygon|geometrycollection|geomcollection)(?=[\s,]))",
      " varbinary(max)"));
  // MariaDB's own types, as their text forms (inet6 at most 39 characters as MariaDB writes it).
  rules.push_back(plain(R"((?<=\])(\s+)inet4(?=[\s,]))", "$1varchar(15)"));
  rules.push_back(plain(R"((?<=\])(\s+)inet6(?=[\s,]))", "$1varchar(39)"));
  rules.push_back(plain(R"((?<=\])(\s+)uuid(?=[\s,]))", "$1uniqueidentifier"));
  // MariaDB 11.7's vector(n): n four-byte floats.
  rules.push_back(computed(R"((?<=\])(\s+)vector\(([0-9]+)\))",
                           [](const Groups& g) { return std::string(g[1]) + vector_type(width_value(g[2])); }));
  rules.push_back(
      plain("(" + name + R"(\s+)enum\(\s*)" + lit + R"(\s*(?:,\s*)" + lit + R"(\s*)*\))", "$1 nvarchar(255)"));
  rules.push_back(computed("(" + name + R"(\s+)set\(\s*()" + lit + R"(\s*(?:,\s*)" + lit + R"(\s*)*)\))",
                           [](const Groups& g) { return std::string(g[1]) + " " + set_type(set_length(g[2])); }));
  return rules;
}

}  // namespace definition

}  // namespace tabulon
