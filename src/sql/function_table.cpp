/*
 * Writes MySQL function and aggregate calls as T-SQL text. For a plain call, write_function asks
 * find_function for the first row of kForms that fits the name and argument count, then runs the
 * row's code or fills in its template through expand. Aggregates, GROUP_CONCAT, TIMESTAMPDIFF and
 * SUBSTRING have writers of their own. What cannot be translated is named in the Unsupported
 * argument while some text is still returned, so a caller must look there before using the SQL.
 * The tables are constant, and no state is kept between calls.
 */
#include "sql/function_table.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "sql/exact_functions.h"

namespace tabulon::sql {

namespace {

constexpr int kAny = FunctionForm::kAny;

// MySQL's CONCAT gives NULL when any argument is NULL; T-SQL's reads NULL as empty.
Fragment concat(const std::vector<Fragment>& args) {
  // values holds every argument, tests only those that may be NULL at run time. For a column a and
  // the literal 'x' the result has the shape: case when a is null then NULL else CONCAT(a,'x')
  // end.
  std::vector<std::string> values, tests;
  for (const Fragment& a : args) {
    // One literal NULL settles the whole result, so the arguments after it are not looked at. The
    // cast gives the NULL a text type.
    if (a.null) return plain("cast(NULL as nvarchar(1))");
    values.push_back(value(a));
    if (!a.literal) tests.push_back(wrapped(a) + " is null");
  }
  // T-SQL's CONCAT wants at least two arguments; an empty text added to a single one changes
  // nothing.
  if (values.size() == 1) values.push_back("''");
  const std::string call = "CONCAT(" + join(values, ",") + ")";
  if (tests.empty()) return plain(call);
  return plain("case when " + join(tests, " or ") + " then NULL else " + call + " end");
}

// Adapts concat to the signature that kForms rows call; write_group_concat uses concat itself.
Fragment concat_call(const std::string&, std::vector<Fragment>& a, Unsupported&) { return concat(a); }

Fragment concat_ws(const std::string&, std::vector<Fragment>& a, Unsupported&) {
  std::vector<std::string> rest;
  for (std::size_t k = 1; k < a.size(); ++k) rest.push_back(value(a[k]));
  // CONCAT_WS needs a separator and two values in T-SQL. The added NULL is skipped along with its
  // separator, where an empty text would leave a trailing separator.
  if (rest.size() == 1) rest.push_back("NULL");
  const std::string call = "CONCAT_WS(" + value(a[0]) + "," + join(rest, ",") + ")";
  // Both dialects skip NULL values, so only the separator needs a test: a NULL one makes MySQL's
  // result NULL, while T-SQL joins with nothing between.
  if (a[0].literal) return plain(call);
  return plain("case when " + wrapped(a[0]) + " is null then NULL else " + call + " end");
}

// DATE_ADD and its kin: an INTERVAL argument gives the unit, a number counts days.
Fragment date_add(const std::string& f, std::vector<Fragment>& a, Unsupported&) {
  // The four names share this code and differ only in the sign of the amount.
  const bool sub = f == "date_sub" || f == "subdate";
  const std::string unit = a[1].interval ? a[1].unit : "day";
  const std::string amount = a[1].interval ? a[1].sql : value(a[1]);
  // The parentheses apply the minus to the whole amount: 3 days taken off d gives
  // DATEADD(day,-(3),d). Without them a + b would lose only a, and a negative amount would produce
  // two dashes, which start a SQL comment.
  return plain("DATEADD(" + unit + "," + (sub ? "-(" + amount + ")" : amount) + "," + value(a[0]) + ")");
}

Fragment greatest_least(const std::string& f, std::vector<Fragment>& a, Unsupported&) {
  // Each argument becomes a one-column row, so max or min over the rows picks the result. These
  // aggregates skip NULLs where MySQL returns NULL, hence the tests for the arguments that are not
  // literals.
  std::vector<std::string> rows, tests;
  for (const Fragment& p : a) {
    rows.push_back("(" + value(p) + ")");
    if (!p.literal) tests.push_back(wrapped(p) + " is null");
  }
  const std::string pick =
      "(select " + std::string(f == "greatest" ? "max" : "min") + "(x) from (values " + join(rows, ",") + ") as g(x))";
  return plain(tests.empty() ? pick : "case when " + join(tests, " or ") + " then NULL else " + pick + " end");
}

Fragment char_call(const std::string&, std::vector<Fragment>& a, Unsupported&) {
  std::vector<std::string> chars;
  // T-SQL's char takes one code, so the codes 65 and 66 become char(65) + char(66).
  for (const Fragment& p : a) chars.push_back("char(" + value(p) + ")");
  return plain(join(chars, " + "), true);
}

// The DATE_FORMAT letters that give one date part as a number, zero-padded to width (0: unpadded).
struct NumberLetter {
  char letter;
  const char* part;
  int width;
};
// Searched before the switch in date_format, so a letter listed here never reaches a case there.
// Pairs such as m and c read the same part and differ only in padding.
constexpr NumberLetter kNumberLetters[] = {{'Y', "year", 4},   {'m', "month", 2}, {'c', "month", 0},
                                           {'d', "day", 2},    {'e', "day", 0},   {'j', "dayofyear", 3},
                                           {'H', "hour", 2},   {'k', "hour", 0},  {'i', "minute", 2},
                                           {'s', "second", 2}, {'S', "second", 2}};

// DATE_FORMAT built from date parts: T-SQL's FORMAT depends on .NET cultures.
Fragment date_format(const std::string&, std::vector<Fragment>& args, Unsupported& unsupported) {
  // The table row accepts any number of arguments, so the count has to be checked here before
  // args[0] and args[1] are read.
  if (args.size() != 2 || !args[1].string_literal) {
    unsupported.add("DATE_FORMAT with a format that is not a literal");
    return plain("NULL");
  }
  const std::string d = value(args[0]);
  const std::string& format = args[1].text;
  // The date's expression is copied into every part that is written, so it appears as often as the
  // format has date letters.
  auto part = [&](const char* p) { return "datepart(" + std::string(p) + "," + d + ")"; };
  // Puts width - 1 zeros in front and keeps the last width characters: 7 at width 3 becomes '00' +
  // '7', cut to '007'. The width must be at least 1; unpadded letters go through text instead.
  auto padded = [&](const std::string& number, int width) {
    return "right('" + std::string(static_cast<std::size_t>(width - 1), '0') + "' + cast(" + number +
           " as varchar(4))," + std::to_string(width) + ")";
  };
  auto text = [&](const std::string& number) { return "cast(" + number + " as varchar(4))"; };
  // Maps 0 to 23 onto 12, 1 to 11, 12, 1 to 11: hour 0 gives 11 % 12 + 1 = 12, and hour 13 gives
  // 24 % 12 + 1 = 1.
  const std::string hour12 = "((" + part("hour") + " + 11) % 12 + 1)";
  const std::string am_pm = "case when " + part("hour") + " < 12 then 'AM' else 'PM' end";
  std::vector<std::string> pieces;
  // Collects a run of plain characters until the next date part, so that the run becomes one
  // quoted piece.
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) pieces.push_back(quote_literal(literal, non_ascii(literal)));
    literal.clear();
  };
  // Flushing first keeps the order: the characters read before this part must stand to its left.
  auto add = [&](std::string piece) {
    flush();
    pieces.push_back(std::move(piece));
  };
  for (std::size_t k = 0; k < format.size(); ++k) {
    // A percent sign at the very end has no letter after it and is kept as text.
    if (format[k] != '%' || k + 1 == format.size()) {
      literal += format[k];
      continue;
    }
    const char letter = format[++k];
    const auto number = std::find_if(std::begin(kNumberLetters), std::end(kNumberLetters),
                                     [&](const NumberLetter& n) { return n.letter == letter; });
    if (number != std::end(kNumberLetters)) {
      add(number->width == 0 ? text(part(number->part)) : padded(part(number->part), number->width));
      continue;
    }
    switch (letter) {
      case 'y':
        // 2005 % 100 is 5, which the padding turns into '05'.
        add(padded(part("year") + " % 100", 2));
        break;
      case 'h':
      case 'I':
        add(padded(hour12, 2));
        break;
      case 'l':
        add(text(hour12));
        break;
      case 'f':
        // Six digits do not fit the varchar(4) that padded casts to, so this letter has its own
        // wider cast.
        add("right('00000' + cast(" + part("microsecond") + " as varchar(6)),6)");
        break;
      case 'p':
        add(am_pm);
        break;
      case 'T':
        // Each add flushes the pending text and leaves it empty, so the colon assigned after it is
        // written by the next add, just before that part. The sequence of these steps is the order
        // of the output.
        add(padded(part("hour"), 2)), literal = ":", add(padded(part("minute"), 2)), literal = ":",
                                      add(padded(part("second"), 2));
        break;
      case 'r':
        add(padded(hour12, 2)), literal = ":", add(padded(part("minute"), 2)), literal = ":",
                                add(padded(part("second"), 2)), literal = " ", add(am_pm);
        break;
      // Names in the session's language, English by default.
      case 'M':
        add("datename(month," + d + ")");
        break;
      case 'b':
        add("left(datename(month," + d + "),3)");
        break;
      case 'W':
        add("datename(weekday," + d + ")");
        break;
      case 'a':
        add("left(datename(weekday," + d + "),3)");
        break;
      case 'w':
        // 1900-01-07 was a Sunday, so the remainder is 0 for Sundays. The + 7 and second % 7 serve
        // earlier dates, whose remainder is negative: the Saturday before gives -1, then 6.
        add(text("((datediff(day,cast('19000107' as date)," + d + ") % 7 + 7) % 7)"));
        break;
      case '%':
        literal += '%';
        break;
      default:
        // The loop goes on after a refused letter, so all such letters of the format are named.
        unsupported.add(std::string("DATE_FORMAT %") + letter);
    }
  }
  flush();
  // An empty format, or one of refused letters only, leaves no pieces; joining them would give
  // bare parentheses, which are no expression.
  if (pieces.empty()) return plain("''");
  // The date's NULL makes the whole text NULL, as in MySQL.
  return plain("(" + join(pieces, " + ") + ")");
}

// clang-format off
constexpr FunctionForm kForms[] = {
    {"if", 3, 3, "case when {c0} then {1} else {2} end"},
    {"ifnull", 2, 2, "COALESCE({*})"},
    {"nvl", 2, 2, "COALESCE({*})"},
    {"isnull", 1, 1, "case when {w0} is null then 1 else 0 end"},
    {"concat", 0, kAny, "", concat_call},
    {"concat_ws", 2, kAny, "", concat_ws},
    {"date_format", 0, kAny, "", date_format},
    {"str_to_date", 0, kAny, "", write_str_to_date},
    {"now", 0, 0, "cast(sysdatetime() as datetime2(0))"},
    {"now", 1, 1, "cast(sysdatetime() as datetime2({0}))"},
    {"sysdate", 0, 0, "cast(sysdatetime() as datetime2(0))"},
    {"sysdate", 1, 1, "cast(sysdatetime() as datetime2({0}))"},
    {"current_timestamp", 0, 0, "cast(sysdatetime() as datetime2(0))"},
    {"current_timestamp", 1, 1, "cast(sysdatetime() as datetime2({0}))"},
    {"localtime", 0, 0, "cast(sysdatetime() as datetime2(0))"},
    {"localtime", 1, 1, "cast(sysdatetime() as datetime2({0}))"},
    {"localtimestamp", 0, 0, "cast(sysdatetime() as datetime2(0))"},
    {"localtimestamp", 1, 1, "cast(sysdatetime() as datetime2({0}))"},
    {"curdate", 0, 0, "cast(getdate() as date)"},
    {"current_date", 0, 0, "cast(getdate() as date)"},
    {"curtime", 0, 0, "cast(sysdatetime() as time(0))"},
    {"curtime", 1, 1, "cast(sysdatetime() as time({0}))"},
    {"current_time", 0, 0, "cast(sysdatetime() as time(0))"},
    {"current_time", 1, 1, "cast(sysdatetime() as time({0}))"},
    {"utc_timestamp", 0, 1, "cast(sysutcdatetime() as datetime2(0))"},
    {"datediff", 2, 2, "datediff(day,{1},{0})"},
    {"to_days", 1, 1, "(datediff(day,cast('00010101' as date),{0}) + 366)"},
    {"date_add", 2, 2, "", date_add},
    {"date_sub", 2, 2, "", date_add},
    {"adddate", 2, 2, "", date_add},
    {"subdate", 2, 2, "", date_add},
    {"year", 1, 1, "datepart(year,{0})"},
    {"month", 1, 1, "datepart(month,{0})"},
    {"hour", 1, 1, "datepart(hour,{0})"},
    {"minute", 1, 1, "datepart(minute,{0})"},
    {"second", 1, 1, "datepart(second,{0})"},
    {"quarter", 1, 1, "datepart(quarter,{0})"},
    {"dayofyear", 1, 1, "datepart(dayofyear,{0})"},
    {"microsecond", 1, 1, "datepart(microsecond,{0})"},
    {"day", 1, 1, "datepart(day,{0})"},
    {"dayofmonth", 1, 1, "datepart(day,{0})"},
    {"dayofweek", 1, 1, "((datediff(day,cast('19000107' as date),{0}) % 7 + 7) % 7 + 1)"},
    {"weekday", 1, 1, "((datediff(day,cast('19000101' as date),{0}) % 7 + 7) % 7)"},
    {"monthname", 1, 1, "datename(month,{0})"},
    {"dayname", 1, 1, "datename(weekday,{0})"},
    {"last_day", 1, 1, "EOMONTH({0})"},
    {"date", 1, 1, "cast({0} as date)"},
    {"time", 1, 1, "cast({0} as time(0))"},
    // Bytes of the text in UTF-8, as MySQL counts a utf8mb4 column's.
    {"length", 1, 1, "datalength(cast(cast({0} as nvarchar(max)) collate Latin1_General_100_CI_AS_SC_UTF8 as varchar(max)))"},
    {"octet_length", 1, 1, "datalength(cast(cast({0} as nvarchar(max)) collate Latin1_General_100_CI_AS_SC_UTF8 as varchar(max)))"},
    {"char_length", 1, 1, "(len(cast({0} as nvarchar(max)) + N'.') - 1)"},
    {"character_length", 1, 1, "(len(cast({0} as nvarchar(max)) + N'.') - 1)"},
    {"locate", 2, 3, "charindex({*})"},
    {"instr", 2, 2, "charindex({1},{0})"},
    {"lcase", 1, 1, "lower({0})"},
    {"lower", 1, 1, "lower({0})"},
    {"ucase", 1, 1, "upper({0})"},
    {"upper", 1, 1, "upper({0})"},
    {"repeat", 2, 2, "replicate({*})"},
    {"ceil", 1, 1, "ceiling({0})"},
    {"ceiling", 1, 1, "ceiling({0})"},
    {"pow", 2, 2, "power({*})"},
    {"ln", 1, 1, "log({0})"},
    {"log", 1, 1, "log({0})"},
    {"log", 2, 2, "log({1},{0})"},
    {"log2", 1, 1, "log({0},2)"},
    {"round", 1, 1, "round({0},0)"},
    {"truncate", 2, 2, "round({*},1)"},
    {"mod", 2, 2, "({w0} % nullif({1},0))"},
    {"lpad", 3, 3, "case when len(cast({0} as nvarchar(max)) + N'.') - 1 >= {1} then left(cast({0} as nvarchar(max)),{1}) else right(replicate({2},{1}) + cast({0} as nvarchar(max)),{1}) end"},
    {"rpad", 3, 3, "case when len(cast({0} as nvarchar(max)) + N'.') - 1 >= {1} then left(cast({0} as nvarchar(max)),{1}) else left(cast({0} as nvarchar(max)) + replicate({2},{1}),{1}) end"},
    {"greatest", 2, kAny, "", greatest_least},
    {"least", 2, kAny, "", greatest_least},
    {"database", 0, 0, "db_name()"},
    {"uuid", 0, 0, "lower(cast(newid() as nvarchar(36)))"},
    {"user", 0, 0, "suser_sname()"},
    {"current_user", 0, 0, "suser_sname()"},
    {"session_user", 0, 0, "suser_sname()"},
    {"system_user", 0, 0, "suser_sname()"},
    {"char", 1, kAny, "", char_call},
    {"week", 1, 2, "", write_week},
    {"weekofyear", 1, 1, "", write_weekofyear},
    {"yearweek", 1, 2, "", write_week},
    {"substring_index", 3, 3, "", write_substring_index},
    {"replace", 3, 3, "", write_replace},
    {"find_in_set", 2, 2, "", write_find_in_set},
    {"field", 2, kAny, "", write_field},
    {"elt", 2, kAny, "", write_elt},
    {"format", 2, 3, "", write_format},
    {"unix_timestamp", 0, 1, "", write_unix_timestamp},
    // No counterpart:
    {"hex", 0, kAny, ""}, {"unhex", 0, kAny, ""}, {"md5", 0, kAny, ""}, {"sha1", 0, kAny, ""}, {"sha", 0, kAny, ""},
    {"sha2", 0, kAny, ""}, {"inet_aton", 0, kAny, ""}, {"inet_ntoa", 0, kAny, ""},
    {"unix_timestamp", 2, kAny, ""}, {"from_unixtime", 0, kAny, ""},
    {"week", 3, kAny, ""}, {"yearweek", 3, kAny, ""}, {"find_in_set", 3, kAny, ""}, {"format", 4, kAny, ""},
    {"substring_index", 4, kAny, ""}, {"replace", 4, kAny, ""}, {"conv", 0, kAny, ""}, {"bin", 0, kAny, ""},
    {"oct", 0, kAny, ""}, {"crc32", 0, kAny, ""}, {"bit_count", 0, kAny, ""}, {"regexp_replace", 0, kAny, ""},
    {"regexp_substr", 0, kAny, ""}, {"regexp_instr", 0, kAny, ""}, {"regexp_like", 0, kAny, ""},
    {"last_insert_id", 0, kAny, ""}, {"found_rows", 0, kAny, ""}, {"version", 0, kAny, ""},
    {"connection_id", 0, kAny, ""}, {"benchmark", 0, kAny, ""}, {"sleep", 0, kAny, ""}, {"get_lock", 0, kAny, ""},
    {"encrypt", 0, kAny, ""}, {"aes_encrypt", 0, kAny, ""}, {"aes_decrypt", 0, kAny, ""},
    {"compress", 0, kAny, ""}, {"uncompress", 0, kAny, ""},
};
// clang-format on

// Families without a counterpart, by the start of their names.
constexpr std::string_view kNonePrefixes[] = {"json_", "st_"};

// Fills a template's placeholders: {0} is the argument's value, {w0} its wrapped form, {c0} its
// condition and {*} all values with commas between. For arguments a and b, datediff(day,{1},{0})
// becomes datediff(day,b,a). A template must close each brace, and its indexes must lie below the
// row's smallest argument count.
std::string expand(std::string_view tsql, const std::vector<Fragment>& a) {
  std::string out;
  for (std::size_t k = 0; k < tsql.size(); ++k) {
    if (tsql[k] != '{') {
      out += tsql[k];
      continue;
    }
    const std::size_t close = tsql.find('}', k);
    const std::string_view field = tsql.substr(k + 1, close - k - 1);
    // Leaves k on the closing brace; the loop's own increment then moves past it.
    k = close;
    if (field == "*") {
      std::vector<std::string> all;
      for (const Fragment& f : a) all.push_back(value(f));
      out += join(all, ",");
      continue;
    }
    // A field that starts with a digit has no letter and means the plain value.
    const char how = field[0] == 'w' || field[0] == 'c' ? field[0] : 'v';
    // Only the last character is read as the index, so a template can name arguments 0 to 9.
    const Fragment& arg = a[static_cast<std::size_t>(field.back() - '0')];
    out += how == 'w' ? wrapped(arg) : how == 'c' ? condition(arg) : value(arg);
  }
  return out;
}

}  // namespace

// The span views a constant table of static lifetime, so callers may keep it and the pointers into
// it.
std::span<const FunctionForm> function_forms() { return kForms; }

// The first fitting row wins, so rows of one name must divide the argument counts between them:
// week has code for 1 or 2 arguments and a row without a counterpart from 3 on. Names are compared
// exactly and the table is in lower case, so the name must be too.
const FunctionForm* find_function(std::string_view name, std::size_t args) {
  // The cap keeps the count within int; a longer list still fits the rows that take any number.
  const int n = static_cast<int>(std::min<std::size_t>(args, 1000));
  for (const FunctionForm& f : kForms)
    if (f.name == name && n >= f.min_args && (f.max_args == kAny || n <= f.max_args)) return &f;
  return nullptr;
}

// A row's code comes before its template, because rows with code leave the template empty.
Fragment write_function(const std::string& name, std::vector<Fragment>& args, Unsupported& unsupported) {
  const FunctionForm* form = find_function(name, args.size());
  if (form && form->code) return form->code(name, args, unsupported);
  if (form && !form->none()) return plain(expand(form->tsql, args));
  // Reports rows without a counterpart and the json_ and st_ families. A name that has no row, abs
  // for one, is not reported and goes through under its own name.
  if (form || std::any_of(std::begin(kNonePrefixes), std::end(kNonePrefixes),
                          [&](std::string_view p) { return name.starts_with(p); }))
    unsupported.add(name + "()");
  // A reported call is written out as well, so the surrounding statement stays complete.
  std::vector<std::string> all;
  for (const Fragment& f : args) all.push_back(value(f));
  return plain(name + "(" + join(all, ",") + ")");
}

namespace {

// The aggregates with a T-SQL counterpart of their own name or another; avg and group_concat
// have code, the rest none.
const std::map<std::string, std::string, std::less<>> kAggregates = {
    {"count", "count"},       {"sum", "sum"},        {"min", "min"},       {"max", "max"},
    {"avg", "avg"},           {"std", "stdevp"},     {"stddev", "stdevp"}, {"stddev_pop", "stdevp"},
    {"stddev_samp", "stdev"}, {"variance", "varp"},  {"var_pop", "varp"},  {"var_samp", "var"},
    {"group_concat", ""},     {"bit_and", ""},       {"bit_or", ""},       {"bit_xor", ""},
    {"json_arrayagg", ""},    {"json_objectagg", ""}};

}  // namespace

// Also true for aggregates without a counterpart, such as bit_and; write_aggregate is where those
// are reported.
bool is_aggregate(std::string_view name) { return kAggregates.count(name) > 0; }

Fragment write_aggregate(const std::string& f, bool distinct, const std::vector<Fragment>& args,
                         Unsupported& unsupported) {
  // Only the first argument is written below, so a DISTINCT over several is reported here.
  if (distinct && args.size() > 1) unsupported.add(f + "(DISTINCT ...) of several expressions");
  const std::string d = distinct ? "distinct " : "";
  // No argument stands for the star of count(*).
  const std::string a = args.empty() ? "*" : value(args[0]);
  // The row is looked up here, but avg returns before it is used, because it needs the factor 1.0:
  // T-SQL averages the integers 1 and 2 to 1, and with the factor to 1.5.
  const auto it = kAggregates.find(f);
  // MySQL averages integers exactly.
  if (f == "avg") return plain("avg(" + d + wrapped(args.empty() ? plain("*") : args[0]) + " * 1.0)");
  // An empty counterpart is treated like an unknown name. That includes group_concat, whose
  // translation comes from write_group_concat and not from here.
  if (it == kAggregates.end() || it->second.empty()) {
    unsupported.add(f);
    return plain(f + "(" + a + ")");
  }
  return plain(it->second + "(" + d + a + ")");
}

Fragment write_group_concat(bool distinct, const std::vector<Fragment>& parts, const std::vector<std::string>& order,
                            const std::string& separator, Unsupported& unsupported) {
  // STRING_AGG takes no DISTINCT; the text below is written without it, and the entry here is the
  // only sign of the difference.
  if (distinct) unsupported.add("GROUP_CONCAT(DISTINCT ...)");
  // Several parts go through concat, so a row with a NULL in any of them gives NULL, and
  // STRING_AGG leaves that row out as GROUP_CONCAT does.
  const std::string text = parts.size() == 1 ? value(parts[0]) : concat(parts).sql;
  // Without the cast to nvarchar(max) the result would be limited to 8000 bytes and a longer one
  // would fail. The separator is inserted as it is, so it must already be SQL text.
  std::string out = "STRING_AGG(cast(" + text + " as nvarchar(max))," + separator + ")";
  if (!order.empty()) out += " WITHIN GROUP (order by " + join(order, ",") + ")";
  return plain(out);
}

// Gives the unit back when T-SQL has a date part of the same name, and an empty string otherwise,
// as for MySQL's compound day_hour.
std::string date_part(std::string_view unit) {
  static const std::set<std::string, std::less<>> kParts = {"microsecond", "second", "minute",  "hour", "day",
                                                            "week",        "month",  "quarter", "year"};
  return kParts.count(unit) ? std::string(unit) : std::string();
}

// Whole units between two times, as MySQL counts them: a unit is counted once it is complete.
Fragment write_timestampdiff(const std::string& unit, const std::string& a, const std::string& b) {
  // datediff counts month boundaries crossed, so an incomplete month is taken back. From January
  // 31 to February 1 it gives 1; February 1 less one month is January 1, before the start, so 1 is
  // subtracted and 0 remains. With the times swapped, -1 is corrected by adding 1.
  if (unit == "month" || unit == "quarter" || unit == "year") {
    const std::string m = "datediff(month," + a + "," + b + ")";
    const std::string months = "(" + m + " - case when " + a + " <= " + b + " and dateadd(month,-" + m + "," + b +
                               ") < " + a + " then 1 when " + a + " > " + b + " and dateadd(month,-" + m + "," + b +
                               ") > " + a + " then -1 else 0 end)";
    if (unit == "month") return plain(months);
    // Integer division cuts toward zero, so 23 months are 1 year and -23 months are -1.
    return plain("(" + months + " / " + (unit == "year" ? "12" : "3") + ")");
  }
  // Seconds in one unit, for the units whose length is fixed.
  static const std::map<std::string, std::string> kSeconds = {
      {"second", "1"}, {"minute", "60"}, {"hour", "3600"}, {"day", "86400"}, {"week", "604800"}};
  // An int of microseconds overflows after about 36 minutes, hence the bigint form.
  if (unit == "microsecond") return plain("datediff_big(microsecond," + a + "," + b + ")");
  const auto it = kSeconds.find(unit);
  if (it == kSeconds.end()) return plain("datediff(" + unit + "," + a + "," + b + ")");
  // Dividing seconds counts complete units where datediff would count boundaries: from 23:59:59 to
  // 00:00:01 is 2 seconds, and 2 / 86400 is 0 days. The bigint form is needed because an int of
  // seconds ends after about 68 years.
  const std::string seconds = "datediff_big(second," + a + "," + b + ")";
  return plain(it->second == "1" ? seconds : "(" + seconds + " / " + it->second + ")");
}

// Start and length are fragments, and a null length pointer means up to the end of the text. The
// start's form decides the translation: a negative number, a zero, or anything else.
Fragment write_substring(const Fragment& s, const Fragment& start, const Fragment* length) {
  const std::string text = "cast(" + value(s) + " as nvarchar(max))";
  if (start.number && start.sql.starts_with("-")) {
    // Counted from the end; MySQL gives '' when the start lies before the text.
    const std::string n = start.sql.substr(1);
    // LEN ignores trailing blanks, so a dot is appended and 1 taken off. With 'abcdef' and -3, 6
    // >= 3 holds and right gives 'def'; a length of 2 then cuts it to 'de'. The case has no else,
    // so a NULL text stays NULL.
    const std::string from_end = "case when len(" + text + " + N'.') - 1 >= " + n + " then right(" + text + "," + n +
                                 ") when " + text + " is not null then N'' end";
    return plain(length ? "substring(" + from_end + ",1," + value(*length) + ")" : from_end);
  }
  // MySQL gives an empty text for position 0, while T-SQL would count a place before the first
  // character: from 0 for 2 characters, 'abc' would give 'a'.
  if (start.number && std::stod(start.sql) == 0) return plain("''");
  // The largest int serves as the length when none is given, which takes the rest of the text.
  return plain("substring(" + text + "," + value(start) + "," + (length ? value(*length) : std::string("2147483647")) +
               ")");
}

}  // namespace tabulon::sql
