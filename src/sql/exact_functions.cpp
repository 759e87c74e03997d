#include "sql/exact_functions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace tabulon::sql {

namespace {

constexpr const char* kBinary = " collate Latin1_General_100_BIN2";

// The value of an integer literal (digits with an optional minus); false for anything else.
bool integer_literal(const Fragment& f, long long& out) {
  if (!f.number) return false;
  const std::string& s = f.sql;
  const std::size_t digits = s.starts_with("-") ? 1 : 0;
  if (s.size() == digits || s.size() > digits + 18 || s.find_first_not_of("0123456789", digits) != std::string::npos)
    return false;
  out = std::strtoll(s.c_str(), nullptr, 10);
  return true;
}

// A number argument as T-SQL rounds it: SQL Server refuses `float % int` when the view is
// created, and a text that is no integer when it is read. MySQL rounds a double half to even
// and reads a text's leading digits, where T-SQL would round half away and read the whole text:
// neither may give a row.
std::string exact_number(const Fragment& x, const std::string& expr) {
  return "case when (" + wrapped(x) + " % 1) is null then NULL else " + expr + " end";
}

std::string text_of(const Fragment& f) { return "cast(" + value(f) + " as nvarchar(max))"; }

// Characters of a literal as an nvarchar counts them (UTF-16 code units).
std::size_t utf16_length(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;
    n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

std::string reversed_utf8(std::string_view s) {
  std::string out;
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    out += s.substr(start, end - start);
    end = start;
  }
  return out;
}

// The text before the n-th occurrence of the delimiter, searched case-sensitively from the
// left and never overlapping, as MySQL searches; the whole text with fewer occurrences.
std::string before_occurrence(const std::string& text, const std::string& delimiter, std::size_t length, long long n) {
  const std::string searched = text + kBinary;
  std::string at = "charindex(" + delimiter + "," + searched + ")";
  for (long long k = 1; k < n; ++k)
    at = "charindex(" + delimiter + "," + searched + ",nullif(" + at + ",0) + " + std::to_string(length) + ")";
  return "case when coalesce(" + at + ",0) = 0 then " + text + " else left(" + text + "," + at + " - 1) end";
}

// A delimiter whose start is also its end finds other occurrences from the right than from the left.
bool overlaps_itself(std::string_view d) {
  for (std::size_t k = 1; k < d.size(); ++k)
    if (d.substr(0, k) == d.substr(d.size() - k)) return true;
  return false;
}

// The day number of January 1st of the date's year and `offset` years on, from 1900-01-01 (a Monday).
std::string new_year(const std::string& d, int offset) {
  const std::string year = "datepart(year," + d + ")" + (offset > 0 ? " + 1" : offset < 0 ? " - 1" : "");
  return "datediff(day,cast('19000101' as date),datefromparts(" + year + ",1,1))";
}

// Digits with a comma between each three from the right: the digits right-aligned in 39
// places filled with #, cut into 13 groups joined by commas, and the filling dropped with the
// commas after it.
std::string grouped_by_thousands(const std::string& digits) {
  const std::string aligned = "right(replicate('#',39) + " + digits + ",39)";
  std::vector<std::string> groups;
  for (int k = 0; k < 13; ++k) groups.push_back("substring(" + aligned + "," + std::to_string(3 * k + 1) + ",3)");
  return "replace(replace(" + join(groups, " + ',' + ") + ",'#,',''),'#','')";
}

}  // namespace

// WEEK(d, mode) by day numbers, as MySQL counts: independent of DATEFIRST and the language.
// Week 1 starts on the first Sunday or Monday of the year (`first_weekday`), or in the week
// that has four days or more of the year; days before it are week 0, or with `year_weeks` the
// previous year's last week, and with the four-day rule the last days of December can be the
// next year's week 1.
Fragment write_week(const std::string& name, std::vector<Fragment>& args, Unsupported& unsupported) {
  long long mode = 0;
  const bool with_year = name == "yearweek";
  if (args.size() == 2 && (!integer_literal(args[1], mode) || mode < 0 || mode > 7)) {
    unsupported.add((with_year ? "YEARWEEK" : "WEEK") + std::string(" with a mode that is not a number from 0 to 7"));
    return plain("NULL");
  }
  const bool monday_first = mode & 1;
  // YEARWEEK counts every day in a week of the previous, its own or the next year.
  const bool year_weeks = with_year || (mode & 2);
  const bool first_weekday = monday_first ? (mode & 4) : !(mode & 4);
  const std::string d = value(args[0]);
  const std::string day = "datediff(day,cast('19000101' as date)," + d + ")";
  auto start = [&](int offset) {
    const std::string j = new_year(d, offset);
    // Its weekday, 0 for the first day of the week; the offset keeps years before 1900 positive.
    const std::string w = "((" + j + " + " + (monday_first ? "700000" : "700001") + ") % 7)";
    return "(" + j + (first_weekday ? " + (7 - " + w + ") % 7" : " - " + w + " + 7 * (" + w + " / 4)") + ")";
  };
  // The year a week belongs to, as YEARWEEK gives it before the week's number.
  auto year = [&](const char* offset) {
    return with_year ? "(datepart(year," + d + ")" + offset + ") * 100 + " : std::string();
  };
  const std::string in_year = year("") + "(" + day + " - " + start(0) + ") / 7 + 1";
  if (!year_weeks) return plain("case when " + day + " < " + start(0) + " then 0 else " + in_year + " end");
  std::string out = "case ";
  if (!first_weekday) out += "when " + day + " >= " + start(1) + " then " + year(" + 1") + "1 ";
  out += "when " + day + " < " + start(0) + " then " + year(" - 1") + "(" + day + " - " + start(-1) +
         ") / 7 + 1 else " + in_year + " end";
  return plain(out);
}

// WEEKOFYEAR(d) is WEEK(d, 3), ISO's week.
Fragment write_weekofyear(const std::string& name, std::vector<Fragment>& args, Unsupported& unsupported) {
  Fragment mode = plain("3");
  mode.literal = mode.number = true;
  args.push_back(mode);
  return write_week(name, args, unsupported);
}

// SUBSTRING_INDEX(s, delimiter, count): MySQL matches the delimiter case-sensitively in any
// collation. A negative count searches the reversed text for the reversed delimiter.
Fragment write_substring_index(const std::string&, std::vector<Fragment>& args, Unsupported& unsupported) {
  long long n = 0;
  const Fragment& d = args[1];
  if (!d.string_literal || !integer_literal(args[2], n) || n < -50 || n > 50) {
    unsupported.add("SUBSTRING_INDEX with a delimiter or count that is not a literal");
    return plain("NULL");
  }
  if (overlaps_itself(d.text)) {
    unsupported.add("SUBSTRING_INDEX with a delimiter that overlaps itself");
    return plain("NULL");
  }
  const std::string text = text_of(args[0]);
  if (n == 0 || d.text.empty()) return plain("case when " + wrapped(args[0]) + " is null then NULL else N'' end");
  const std::size_t length = utf16_length(d.text);
  // REVERSE turns a character beyond the BMP into its surrogates the other way round.
  if (n < 0 &&
      std::any_of(d.text.begin(), d.text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; })) {
    unsupported.add("SUBSTRING_INDEX counted from the end with a delimiter beyond the BMP");
    return plain("NULL");
  }
  if (n > 0) return plain(before_occurrence(text, quote_literal(d.text, true), length, n));
  return plain("reverse(" +
               before_occurrence("reverse(" + text + ")", quote_literal(reversed_utf8(d.text), true), length, -n) +
               ")");
}

// REPLACE matches case-sensitively in any collation; the result compares as the database's text.
Fragment write_replace(const std::string&, std::vector<Fragment>& args, Unsupported&) {
  return plain("replace(" + text_of(args[0]) + kBinary + "," + value(args[1]) + "," + value(args[2]) +
               ") collate database_default");
}

// FIND_IN_SET(s, list): the position of s among the list's comma-separated items, 0 without;
// 0 for an s holding a comma, as MySQL.
Fragment write_find_in_set(const std::string&, std::vector<Fragment>& args, Unsupported&) {
  const std::string s = text_of(args[0]), list = text_of(args[1]);
  const std::string framed = "N',' + " + list + " + N','";
  const std::string at = "charindex(N',' + " + s + " + N',', " + framed + ")";
  const std::string head = "left(" + framed + "," + at + ")";
  return plain("case when " + s + " is null or " + list + " is null then NULL when charindex(N','," + s +
               ") > 0 or datalength(" + list + ") = 0 or " + at + " = 0 then 0 else " + at + " - (len(replace(" + head +
               ",N',',N'') + N'.') - 1) end");
}

// FIELD(s, a, b, ...): the first argument equal to s, 0 without (also for a NULL s).
Fragment write_field(const std::string&, std::vector<Fragment>& args, Unsupported&) {
  std::string out = "case";
  for (std::size_t k = 1; k < args.size(); ++k) {
    if (args[k].null) continue;
    out += " when " + wrapped(args[0]) + " = " + wrapped(args[k]) + " then " + std::to_string(k);
  }
  return plain(out + " else 0 end");
}

// ELT(n, a, b, ...): the n-th argument, NULL without; MySQL rounds n to an integer.
Fragment write_elt(const std::string&, std::vector<Fragment>& args, Unsupported&) {
  long long n = 0;
  const bool literal = integer_literal(args[0], n);
  std::string out = "case " + (literal ? value(args[0]) : "round(" + value(args[0]) + ",0)");
  for (std::size_t k = 1; k < args.size(); ++k) out += " when " + std::to_string(k) + " then " + value(args[k]);
  out += " end";
  return plain(literal ? out : exact_number(args[0], out));
}

// FORMAT(x, d): rounded half away from zero to d decimals, thousands separated by commas
// (en_US); T-SQL's own FORMAT depends on the .NET culture data of the server.
Fragment write_format(const std::string&, std::vector<Fragment>& args, Unsupported& unsupported) {
  long long d = 0;
  if (!integer_literal(args[1], d) || d < 0 || d > 30) {
    unsupported.add("FORMAT with decimals that are not a number from 0 to 30");
    return plain("NULL");
  }
  if (args.size() == 3 && !(args[2].string_literal && args[2].text == "en_US")) {
    unsupported.add("FORMAT with another locale than en_US");
    return plain("NULL");
  }
  const std::string rounded = "round(" + value(args[0]) + "," + std::to_string(d) + ")";
  const std::string digits = "cast(cast(floor(abs(" + rounded + ")) as decimal(38,0)) as varchar(40))";
  std::string out = "case when " + rounded + " < 0 then '-' else '' end + " + grouped_by_thousands(digits);
  if (d > 0)
    out += " + '.' + right(cast(cast(abs(" + rounded + ") as decimal(38," + std::to_string(d) + ")) as varchar(60))," +
           std::to_string(d) + ")";
  return plain(exact_number(args[0], out));
}

// STR_TO_DATE(s, format) of a literal format of %Y, %m or %c, %d or %e and optionally %H, %i,
// %s (or %T) between single separators, or all of them without any (fixed widths): the parts,
// found at the separators and each of digits only (the year of four), go to datefromparts or
// datetime2fromparts, which depend on no style or DATEFORMAT. NULL gives NULL. A text MySQL
// reads otherwise (a two-digit year, text after the date, a missing part, the 30th of February)
// fails the read rather than give another value.
Fragment write_str_to_date(const std::string&, std::vector<Fragment>& args, Unsupported& unsupported) {
  std::vector<char> fields;
  std::vector<std::string> separators;
  bool readable = args.size() == 2 && args[1].string_literal;
  const std::string format = readable ? args[1].text : std::string();
  for (std::size_t k = 0; readable && k < format.size(); ++k) {
    if (format[k] != '%' || k + 1 == format.size()) {
      readable = !std::isalnum(static_cast<unsigned char>(format[k])) && format[k] != '%' &&
                 separators.size() < fields.size() && !fields.empty();
      if (readable) separators.push_back(std::string(1, format[k]));
      continue;
    }
    const char f = format[++k];
    if (fields.size() > separators.size() && !separators.empty()) readable = false;  // two fields in a row
    const std::string letters = f == 'T' ? "His" : f == 'c' ? "m" : f == 'e' ? "d" : std::string(1, f);
    for (std::size_t n = 0; n < letters.size(); ++n) {
      if (std::string("Ymd His").find(letters[n]) == std::string::npos || letters[n] == ' ') readable = false;
      if (n) separators.push_back(":");
      fields.push_back(letters[n]);
    }
  }
  auto has = [&](char f) { return std::count(fields.begin(), fields.end(), f) == 1; };
  const bool timed = has('H') && has('i') && has('s');
  readable = readable && has('Y') && has('m') && has('d') && fields.size() == (timed ? 6u : 3u) &&
             (separators.empty() || separators.size() + 1 == fields.size());
  if (!readable) {
    unsupported.add("str_to_date()");
    return plain("NULL");
  }
  const std::string text = args[0].number ? text_of(args[0]) : wrapped(args[0]);
  std::vector<std::string> parts;
  std::vector<std::string> checks;
  if (separators.empty()) {
    // Fixed widths: four digits of year, two of every other part.
    std::string like;
    int at = 1;
    for (char f : fields) {
      const int width = f == 'Y' ? 4 : 2;
      parts.push_back("substring(" + text + "," + std::to_string(at) + "," + std::to_string(width) + ")");
      for (int n = 0; n < width; ++n) like += "[0-9]";
      at += width;
    }
    checks.push_back(text + kBinary + " like '" + like + "'");
  } else {
    // The separators' places, each searched after the one before.
    std::vector<std::string> at = {"0"};
    for (const std::string& sep : separators)
      at.push_back("charindex(" + quote_literal(sep, false) + "," + text +
                   (at.size() > 1 ? "," + at.back() + " + 1" : "") + ")");
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const std::string from = k ? at[k] + " + 1" : "1";
      const std::string length = k + 1 < at.size() ? at[k + 1] + (k ? " - " + at[k] + " - 1" : " - 1") : "100";
      parts.push_back("substring(" + text + "," + from + "," + length + ")");
    }
    checks.push_back(at.back() + " > 0");
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const std::string& part = parts[k];
      checks.push_back(fields[k] == 'Y'
                           ? part + kBinary + " like '[0-9][0-9][0-9][0-9]'"
                           : "(" + part + kBinary + " like '[0-9]' or " + part + kBinary + " like '[0-9][0-9]')");
    }
  }
  auto part = [&](char f) {
    const auto k = static_cast<std::size_t>(std::find(fields.begin(), fields.end(), f) - fields.begin());
    return "cast(" + parts[k] + " as int)";
  };
  const std::string date = part('Y') + "," + part('m') + "," + part('d');
  const std::string read =
      timed ? "datetime2fromparts(" + date + "," + part('H') + "," + part('i') + "," + part('s') + ",0,0)"
            : "datefromparts(" + date + ")";
  // The failing cast: a text that starts with x is no date.
  const std::string fail = "cast(N'x' + " + text + " as " + (timed ? "datetime2(0)" : "date") + ")";
  return plain("case when " + text + " is null then NULL when " + join(checks, " and ") + " then " + read + " else " +
               fail + " end");
}

// UNIX_TIMESTAMP() is the same instant everywhere; of a time, MySQL reads it in the session's
// time zone, which the target does not know.
Fragment write_unix_timestamp(const std::string&, std::vector<Fragment>& args, Unsupported& unsupported) {
  if (!args.empty()) {
    unsupported.add("UNIX_TIMESTAMP of a time (read in the session's time zone)");
    return plain("NULL");
  }
  return plain("datediff_big(second,cast('19700101' as datetime2(0)),sysutcdatetime())");
}

namespace {

// A MySQL JSON path of member names and array indexes as SQL Server's path of the parent and
// the last step's key; false for wildcards, ranges, `last` and the document itself.
bool json_steps(const std::string& path, std::string& parent, std::string& key) {
  if (!path.starts_with("$")) return false;
  parent = "$";
  key.clear();
  std::string pending;  // the step read last, in SQL Server's spelling
  std::size_t k = 1;
  auto is_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (k < path.size()) {
    parent += pending;
    if (path[k] == '.' && k + 1 < path.size() && path[k + 1] == '"') {
      const std::size_t close = path.find('"', k + 2);
      if (close == std::string::npos) return false;
      key = path.substr(k + 2, close - k - 2);
      if (key.find('\\') != std::string::npos || key.empty()) return false;
      pending = ".\"" + key + "\"";
      k = close + 1;
    } else if (path[k] == '.') {
      std::size_t end = k + 1;
      while (end < path.size() && is_name(path[end])) ++end;
      if (end == k + 1 || std::isdigit(static_cast<unsigned char>(path[k + 1]))) return false;
      key = path.substr(k + 1, end - k - 1);
      pending = "." + key;
      k = end;
    } else if (path[k] == '[') {
      const std::size_t close = path.find(']', k);
      if (close == std::string::npos || close == k + 1) return false;
      key = path.substr(k + 1, close - k - 1);
      if (key.size() > 9 || key.find_first_not_of("0123456789") != std::string::npos) return false;
      key = std::to_string(std::stoul(key));
      pending = "[" + key + "]";
      k = close + 1;
    } else {
      return false;
    }
  }
  return !key.empty();
}

}  // namespace

// The value at the path, unquoted: a string as its text, an integer or boolean as written,
// JSON's null as 'null'. An object, an array or a number with a fraction or an exponent fails the
// read: MySQL writes them its own way (its spacing; 1.50 as 1.5, 1e2 as 100.0 in MySQL 8, as
// written in MariaDB), SQL Server gives the document's own text.
Fragment write_json_text(const Fragment& doc, const Fragment& path, Unsupported& unsupported) {
  std::string parent, key;
  if (!path.string_literal || !json_steps(path.text, parent, key)) {
    unsupported.add("JSON_EXTRACT with a path of other steps than names and indexes");
    return plain("NULL");
  }
  return plain(
      "(select case when [type] = 0 then N'null' when [type] in (4,5) or [type] = 2 and [value] like '%[.eE]%' "
      "then cast(cast([value] as int) as nvarchar(max)) else [value] end from openjson(" +
      value(doc) + "," + quote_literal(parent, true) + ") where [key]" + kBinary + " = " + quote_literal(key, true) +
      ")");
}

Fragment write_xor(const Fragment& a, const Fragment& b) {
  const std::string va = wrapped(a), vb = wrapped(b);
  const std::string ca = condition(a), cb = condition(b);
  const std::string truth = "case when " + va + " is null or " + vb + " is null then NULL when " + ca +
                            " then case when " + cb + " then 0 else 1 end when " + cb + " then 1 else 0 end";
  return predicate("(" + truth + ") = 1");
}

// MySQL rounds a decimal to an integer; T-SQL's cast to bigint would cut it.
Fragment write_integer_cast(const Fragment& x, bool is_unsigned, Unsupported&) {
  long long n = 0;
  if (is_unsigned) {
    if (integer_literal(x, n))
      return plain("cast(" + (n < 0 ? std::to_string(static_cast<unsigned long long>(n)) : x.sql) +
                   " as decimal(20,0))");
    // MySQL wraps a negative integer and makes a negative decimal 0: which, depends on the type,
    // so a negative value fails the read.
    const std::string fail = "cast(N'x' + cast(" + value(x) + " as nvarchar(60)) as decimal(20,0))";
    return plain(exact_number(x, "case when " + wrapped(x) + " < 0 then " + fail + " else cast(round(" + value(x) +
                                     ",0) as decimal(20,0)) end"));
  }
  if (integer_literal(x, n)) return plain("cast(" + x.sql + " as bigint)");
  return plain(exact_number(x, "cast(round(" + value(x) + ",0) as bigint)"));
}

}  // namespace tabulon::sql
