#include "scripts/table_definition.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "data/connection.h"
#include "dialects/mssql_dialect.h"

namespace tabulon {

namespace {

using mssql::bracketed;

using Row = std::vector<std::optional<std::string>>;

// Every row of a catalog query; false with the error set when it could not be read whole.
bool read_all(Connection& target, const std::string& query, std::vector<Row>& rows, std::string& error) {
  ReaderOutcome r = target.open_reader(query);
  if (!r.reader) {
    error = r.error.empty() ? "the catalog query gave no rows" : r.error;
    return false;
  }
  while (r.reader->next()) {
    Row row;
    for (int i = 0; i < r.reader->column_count(); ++i)
      row.push_back(r.reader->is_null(i) ? std::nullopt : std::optional<std::string>(r.reader->value(i)));
    rows.push_back(std::move(row));
  }
  error = r.reader->error();
  return error.empty();
}

std::string text(const Row& row, std::size_t i) { return i < row.size() && row[i] ? *row[i] : std::string(); }
bool flag(const Row& row, std::size_t i) { return text(row, i) == "1"; }

bool is_hex_digits(std::string_view s) { return s.find_first_not_of("0123456789abcdef") == std::string_view::npos; }

// The engine keeps no filter in sys.indexes; its own catalog has the predicate, in a form
// T-SQL reads alike for the comparisons and IS [NOT] NULL tests filters are made of.
std::map<std::string, std::string> engine_filters(Connection& target, std::string_view object) {
  std::vector<Row> rows;
  std::string error;
  std::map<std::string, std::string> out;
  if (!read_all(target,
                "select c.relname, pg_catalog.pg_get_expr(i.indpred, i.indrelid) from pg_catalog.pg_index i join "
                "pg_catalog.pg_class c on c.oid = i.indexrelid where i.indrelid = " +
                    std::string(object) + " and i.indpred is not null",
                rows, error))
    return out;
  for (const Row& r : rows)
    if (r.size() >= 2 && r[0] && r[1]) out[*r[0]] = *r[1];
  return out;
}

std::string action(const std::string& desc) {
  if (desc == "CASCADE") return "cascade";
  if (desc == "SET_NULL") return "set null";
  if (desc == "SET_DEFAULT") return "set default";
  return "no action";
}

}  // namespace

std::string engine_filter_in_tsql(std::string_view filter) {
  auto word_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  };
  std::string out;
  // Where the latest literal begins and ends in out: a cast of it to a national type makes it
  // an N'..' literal again.
  std::size_t literal_at = std::string::npos, literal_end = 0;
  for (std::size_t i = 0; i < filter.size();) {
    const char c = filter[i];
    if (c == '\'') {
      const std::size_t start = i++;
      while (i < filter.size() && !(filter[i] == '\'' && (i + 1 >= filter.size() || filter[i + 1] != '\'')))
        i += filter[i] == '\'' ? 2 : 1;
      if (i >= filter.size()) return {};
      ++i;
      literal_at = out.size();
      out += filter.substr(start, i - start);
      literal_end = out.size();
      continue;
    }
    if (c == ':' && i + 1 < filter.size() && filter[i + 1] == ':') {
      i += 2;
      const std::string_view type = filter.substr(i);
      const bool national = type.starts_with("nvarchar") || type.starts_with("nchar") || type.starts_with("ntext");
      if (national && literal_at != std::string::npos && out.find_first_not_of(')', literal_end) == std::string::npos &&
          (literal_at == 0 || out[literal_at - 1] != 'N')) {
        out.insert(literal_at, 1, 'N');
        literal_at = std::string::npos;
      }
      // The type: a quoted name or words of a name (several for "double precision" and its
      // like), then its length.
      do {
        while (i < filter.size() && filter[i] == ' ') ++i;
        if (i < filter.size() && filter[i] == '"') {
          const std::size_t end = filter.find('"', i + 1);
          if (end == std::string_view::npos) return {};
          i = end + 1;
        } else {
          const std::size_t start = i;
          while (i < filter.size() && word_char(filter[i])) ++i;
          if (i == start) return {};
        }
        std::size_t next = i;
        while (next < filter.size() && filter[next] == ' ') ++next;
        std::size_t end = next;
        while (end < filter.size() && word_char(filter[end])) ++end;
        const std::string_view following = filter.substr(next, end - next);
        if (following != "precision" && following != "varying" && following != "without" && following != "with" &&
            following != "time" && following != "zone")
          break;
        i = next;
      } while (true);
      if (i < filter.size() && filter[i] == '(') {
        const std::size_t end = filter.find(')', i);
        if (end == std::string_view::npos) return {};
        i = end + 1;
      }
      if (filter.substr(i, 2) == "[]") return {};
      continue;
    }
    const std::string_view rest = filter.substr(i);
    if (rest.starts_with("~~") || rest.starts_with("!~~") || rest.starts_with("ARRAY[") || rest.starts_with(" ANY ("))
      return {};
    out += c;
    ++i;
  }
  return out;
}

std::string engine_index_name(std::string_view stored, std::string_view table) {
  constexpr std::size_t kHex = 32;
  if (stored.size() <= kHex + table.size()) return std::string(stored);
  const std::string_view hex = stored.substr(stored.size() - kHex);
  const std::string_view rest = stored.substr(0, stored.size() - kHex);
  if (!is_hex_digits(hex) || !rest.ends_with(table)) return std::string(stored);
  return std::string(rest.substr(0, rest.size() - table.size()));
}

std::string statements_file_text(const std::vector<std::string>& statements) {
  std::string out;
  for (const std::string& s : statements) out += s + "\n" + std::string(kStatementSeparator) + "\n";
  return out;
}

std::vector<std::string> split_statements(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  auto flush = [&] {
    if (piece.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(piece);
    piece.clear();
  };
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto first = line.find_first_not_of(" \t");
    const auto last = line.find_last_not_of(" \t");
    const std::string_view bare = first == std::string_view::npos ? "" : line.substr(first, last - first + 1);
    if (bare.size() == 2 && (bare[0] | 0x20) == 'g' && (bare[1] | 0x20) == 'o') {
      flush();
    } else {
      if (!piece.empty()) piece += '\n';
      piece += line;
    }
    start = end + 1;
  }
  flush();
  return out;
}

BackupKeys read_backup_keys(Connection& target, std::string_view table) {
  BackupKeys d;
  const std::string t = bracketed(table);
  // The table's number, taken once: every later query names it by that.
  std::vector<Row> found;
  ReaderOutcome probe = target.open_reader("select 1");
  // A target that answers no rows at all (a script) keeps no catalog to read.
  if (probe.status == ReaderOutcome::Status::NoRowset) return d;
  probe.reader.reset();
  if (!read_all(target,
                "select convert(varchar(20), object_id), case when @@version like 'Babelfish%' then 1 else 0 end from "
                "sys.tables where name = " +
                    mssql::literal(table) + " and schema_id = schema_id()",
                found, d.error))
    return d;
  // Gone since its columns were read: there is nothing left to define.
  if (found.empty() || text(found[0], 0).empty()) return d;
  const std::string object = text(found[0], 0);
  const bool on_engine = flag(found[0], 1);
  std::vector<Row> indexes, columns;
  if (!read_all(target,
                "select i.index_id, i.name, i.type_desc, i.is_unique, i.is_primary_key, i.is_unique_constraint, "
                "i.has_filter, i.filter_definition, i.ignore_dup_key, i.is_disabled from sys.indexes i where "
                "i.object_id = " +
                    object + " and i.index_id > 0 order by i.index_id",
                indexes, d.error) ||
      !read_all(target,
                "select ic.index_id, c.name, ic.is_descending_key, ic.is_included_column from sys.index_columns ic "
                "join sys.columns c on c.object_id = ic.object_id and c.column_id = ic.column_id where ic.object_id "
                "= " +
                    object + " order by ic.index_id, ic.is_included_column, ic.key_ordinal, ic.index_column_id",
                columns, d.error))
    return d;
  const std::map<std::string, std::string> filters =
      on_engine ? engine_filters(target, object) : std::map<std::string, std::string>{};
  if (on_engine && !filters.empty())
    d.notes.push_back("index filters read from the engine's own catalog (its sys.indexes has none)");
  for (const Row& i : indexes) {
    const std::string id = text(i, 0), stored = text(i, 1), type = text(i, 2);
    const std::string name = on_engine ? engine_index_name(stored, table) : stored;
    if (type != "CLUSTERED" && type != "NONCLUSTERED") {
      d.not_kept.push_back("index [" + stored + "] of [" + std::string(table) + "]: a " + type +
                           " index is not backed up");
      continue;
    }
    std::string keys, included;
    for (const Row& c : columns) {
      if (text(c, 0) != id) continue;
      std::string& list = flag(c, 3) ? included : keys;
      list += (list.empty() ? "" : ", ") + bracketed(text(c, 1));
      if (!flag(c, 3)) list += flag(c, 2) ? " desc" : " asc";
    }
    const std::string kind = type == "CLUSTERED" ? "clustered" : "nonclustered";
    // A key that ignores duplicate rows behaves differently: kept; a disabled one stays disabled.
    const std::string options = flag(i, 8) ? " with (ignore_dup_key = on)" : "";
    const std::string disable = "alter index " + bracketed(name) + " on " + t + " disable";
    if (flag(i, 4) || flag(i, 5)) {
      const bool primary = flag(i, 4);
      d.keys.push_back("alter table " + t + " add constraint " + bracketed(name) +
                       (primary ? " primary key " : " unique ") + kind + " (" + keys + ")" + options);
      if (flag(i, 9)) d.keys.push_back(disable);
      ++(primary ? d.primary_keys : d.unique_constraints);
      continue;
    }
    std::string statement = std::string("create ") + (flag(i, 3) ? "unique " : "") + kind + " index " +
                            bracketed(name) + " on " + t + " (" + keys + ")";
    if (!included.empty()) statement += " include (" + included + ")";
    std::string filter = flag(i, 6) ? text(i, 7) : std::string();
    if (filter.empty())
      if (auto f = filters.find(stored); f != filters.end()) {
        filter = engine_filter_in_tsql(f->second);
        // Without its filter the index would hold other rows, or refuse some: it is said and left out.
        if (filter.empty()) {
          d.not_kept.push_back("index [" + name + "] of [" + std::string(table) + "]: its filter " + f->second +
                               " has no T-SQL form here");
          continue;
        }
      }
    if (!filter.empty()) statement += " where " + filter;
    d.keys.push_back(statement + options);
    if (flag(i, 9)) d.keys.push_back(disable);
    ++d.indexes;
  }

  std::vector<Row> checks;
  const std::string check_query =
      "select name, definition, is_disabled, is_not_trusted from sys.check_constraints where parent_object_id = " +
      object;
  if (std::string error; !read_all(target, check_query + " order by name", checks, error)) {
    // The engine cannot print some definitions (an IN list): each check is read on its own, and
    // one that cannot be is said, so the table's keys and its other checks are still kept.
    checks.clear();
    std::vector<Row> names;
    if (!read_all(target,
                  "select name from sys.check_constraints where parent_object_id = " + object + " order by name", names,
                  d.error))
      return d;
    for (const Row& n : names) {
      std::vector<Row> one;
      std::string why;
      if (read_all(target, check_query + " and name = " + mssql::literal(text(n, 0)), one, why) && one.size() == 1)
        checks.push_back(std::move(one[0]));
      else
        d.not_kept.push_back("check [" + text(n, 0) + "] of [" + std::string(table) +
                             "]: its definition cannot be read from the catalog here: " + why);
    }
  }
  for (const Row& c : checks) {
    const std::string name = bracketed(text(c, 0));
    // Added checked unless the catalog says the rows were never checked against it; the engine
    // knows no WITH CHECK at all, and SQL Server checks by default.
    d.keys.push_back("alter table " + t + (flag(c, 3) ? " with nocheck" : "") + " add constraint " + name + " check " +
                     text(c, 1));
    if (flag(c, 2)) d.keys.push_back("alter table " + t + " nocheck constraint " + name);
    ++d.checks;
  }

  // The next value continues from the last one given out, not from the highest row left: rows
  // deleted at the end keep their numbers used. A table with no row yet takes the reseed value
  // itself first, any other that value plus the increment. The engine's sys.identity_columns
  // pairs each identity column with the last value of every identity column of that name in the
  // database: there the value is IDENT_CURRENT's, and only a table holding rows is known to have
  // given values out.
  std::vector<Row> identity;
  if (!read_all(target,
                "select top 1 convert(varchar(40), convert(numeric(38,0), ident_current(" +
                    mssql::object_literal(table) +
                    "))), convert(varchar(40), convert(numeric(38,0), increment_value)), case when last_value is "
                    "null then 0 else 1 end, case when exists (select 1 from " +
                    t + ") then 1 else 0 end from sys.identity_columns where object_id = " + object,
                identity, d.error))
    return d;
  const bool used = !identity.empty() && (on_engine ? flag(identity[0], 3) : flag(identity[0], 2));
  if (on_engine && !identity.empty() && !used)
    d.notes.push_back(
        "the engine cannot say whether the identity of an empty table gave values out: it starts "
        "again from its seed");
  if (used && !text(identity[0], 0).empty() && !text(identity[0], 1).empty()) {
    const std::string last = text(identity[0], 0), step = text(identity[0], 1);
    // Named bare: the engine reads an N'..' name here with its N.
    const std::string& name = t;
    // DBCC takes a number, not an expression: the first value of an empty table is worked out here.
    std::string first = last;
    try {
      std::size_t a = 0, b = 0;
      const long long l = std::stoll(last, &a), i = std::stoll(step, &b);
      long long sum = 0;
      if (a == last.size() && b == step.size() && !__builtin_add_overflow(l, i, &sum)) first = std::to_string(sum);
    } catch (const std::exception&) {
    }
    if (first == last) d.notes.push_back("its next identity value could not be worked out for an empty table");
    d.keys.push_back("if exists (select 1 from " + t + ") dbcc checkident (" + name + ", reseed, " + last +
                     ") else dbcc checkident (" + name + ", reseed, " + first + ")");
    ++d.identities;
  }

  std::vector<Row> foreign, foreign_columns;
  if (!read_all(target,
                "select f.name, object_name(f.referenced_object_id), f.delete_referential_action_desc, "
                "f.update_referential_action_desc, f.is_disabled, f.is_not_trusted, f.is_not_for_replication from "
                "sys.foreign_keys f where f.parent_object_id = " +
                    object + " order by f.name",
                foreign, d.error) ||
      !read_all(target,
                "select f.name, pc.name, rc.name from sys.foreign_key_columns fc join sys.foreign_keys f on "
                "f.object_id = fc.constraint_object_id join sys.columns pc on pc.object_id = fc.parent_object_id and "
                "pc.column_id = fc.parent_column_id join sys.columns rc on rc.object_id = fc.referenced_object_id "
                "and rc.column_id = fc.referenced_column_id where fc.parent_object_id = " +
                    object + " order by f.name, fc.constraint_column_id",
                foreign_columns, d.error))
    return d;
  for (const Row& f : foreign) {
    std::string from, to;
    for (const Row& c : foreign_columns) {
      if (text(c, 0) != text(f, 0)) continue;
      from += (from.empty() ? "" : ", ") + bracketed(text(c, 1));
      to += (to.empty() ? "" : ", ") + bracketed(text(c, 2));
    }
    const std::string name = bracketed(text(f, 0));
    d.foreign_keys.push_back("alter table " + t + (flag(f, 5) ? " with nocheck" : "") + " add constraint " + name +
                             " foreign key (" + from + ") references " + bracketed(text(f, 1)) + " (" + to +
                             ") on delete " + action(text(f, 2)) + " on update " + action(text(f, 3)) +
                             (flag(f, 6) ? " not for replication" : ""));
    if (flag(f, 4)) d.foreign_keys.push_back("alter table " + t + " nocheck constraint " + name);
    ++d.foreign_key_count;
  }
  return d;
}

}  // namespace tabulon
