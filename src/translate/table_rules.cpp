/*
 * Carries over the parts of a MySQL table definition that go beyond plain columns: generated
 * columns, checks, ENUM and SET members, comments and ON UPDATE CURRENT_TIMESTAMP. A token pass
 * over the CREATE TABLE text first collects them as rules. The rules are then written against the
 * already translated definition: generated columns are rewritten inside that text, and the rest
 * become statements to run after the rows are loaded. Expressions go through the parser and writer
 * used for views, and what cannot be expressed becomes a note. The untouched text is kept too, so
 * that a definition with only some of the computed columns can be built later.
 */
#include "translate/table_rules.h"

#include <algorithm>
#include <exception>

#include "sql/parser.h"
#include "sql/rewrites.h"
#include "sql/sql_text.h"
#include "sql/sql_tokens.h"
#include "sql/tsql_writer.h"
#include "task/messages.h"

namespace tabulon {

namespace {

using sql::Token;
using sql::TokenKind;

// The index of the ")" that closes the "(" at `open`; the End token's when none does.
std::size_t closing(const std::vector<Token>& t, std::size_t open) {
  // For "( a ( b ) )" the depth runs 1, 2, 1, 0 and the last token is returned. Without a match
  // the result is still a valid index, so callers can loop up to it.
  int depth = 0;
  for (std::size_t i = open; i < t.size() && t[i].kind != TokenKind::End; ++i) {
    if (t[i].kind == TokenKind::LParen) ++depth;
    if (t[i].kind == TokenKind::RParen && --depth == 0) return i;
  }
  return t.size() - 1;
}

// The source's text between two tokens: from the start of `from` to the start of `to`.
std::string text_between(std::string_view text, const std::vector<Token>& t, std::size_t from, std::size_t to) {
  // Both offsets are held within the text and in order, so substr cannot throw. The slice runs up
  // to the next token's start and may end in white space, which is trimmed below.
  const std::size_t b = std::min(t[from].offset, text.size());
  const std::size_t e = std::min(std::max(t[to].offset, b), text.size());
  std::string s(text.substr(b, e - b));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.pop_back();
  return s;
}

// One column's definition, tokens [b, e): its name first.
void read_column(std::string_view text, const std::vector<Token>& t, std::size_t b, std::size_t e,
                 DefinitionRules& rules) {
  const std::string column = t[b].text;
  // Every column is recorded, in order, because the ON UPDATE trigger later compares all the
  // others.
  rules.columns.push_back(column);
  std::size_t i = b + 1;
  // The member list is read here, before the general loop, which would skip it like any other
  // parenthesis. Commas are passed over because only string tokens are taken.
  if (i < e && (t[i].is("enum") || t[i].is("set")) && t[i + 1].kind == TokenKind::LParen) {
    DefinitionRules::Members m{column, {}, t[i].is("set")};
    const std::size_t close = closing(t, i + 1);
    for (std::size_t k = i + 2; k < close; ++k)
      if (t[k].kind == TokenKind::String) m.values.push_back(sql::literal_value(t[k].text));
    rules.members.push_back(std::move(m));
    i = close + 1;
  }
  for (; i < e; ++i) {
    // Jumps over arguments such as (10,2) and over default expressions in parentheses, so a word
    // inside them is not taken for a clause of the column.
    if (t[i].kind == TokenKind::LParen) {
      i = closing(t, i);
      continue;
    }
    // MySQL accepts both "generated always as (...)" and the short "as (...)"; the two differ only
    // in where the parenthesis opens.
    const bool generated = t[i].is("generated") && i + 3 < e && t[i + 1].is("always") && t[i + 2].is("as") &&
                           t[i + 3].kind == TokenKind::LParen;
    if (generated || (t[i].is("as") && i + 1 < e && t[i + 1].kind == TokenKind::LParen)) {
      const std::size_t open = generated ? i + 3 : i + 1;
      const std::size_t close = closing(t, open);
      // The text is kept without its outer parentheses: "as (a + 1) stored" gives "a + 1" with
      // stored set. Without "stored" or MariaDB's "persistent" behind it the column is virtual.
      DefinitionRules::Generated g{column, text_between(text, t, open + 1, close), false};
      if (close + 1 < e && (t[close + 1].is("stored") || t[close + 1].is("persistent"))) g.stored = true;
      rules.generated.push_back(std::move(g));
      i = close;
    } else if (t[i].is("check") && i + 1 < e && t[i + 1].kind == TokenKind::LParen) {
      const std::size_t close = closing(t, i + 1);
      std::string name;
      // Looks two tokens back for "constraint name check". The bound keeps the look inside this
      // column's own tokens; an unnamed check leaves the name empty.
      if (i >= b + 2 && t[i - 2].is("constraint")) name = t[i - 1].text;
      rules.checks.push_back({name, column, text_between(text, t, i + 2, close), true});
      i = close;
    } else if (t[i].is("comment") && i + 1 < e && t[i + 1].kind == TokenKind::String) {
      const std::string value = sql::literal_value(t[i + 1].text);
      // MySQL treats an empty comment as none, so no property is made for it.
      if (!value.empty()) rules.comments.push_back({column, value});
      ++i;
    } else if (t[i].is("on") && i + 2 < e && t[i + 1].is("update") &&
               (t[i + 2].is("current_timestamp") || t[i + 2].is("now") || t[i + 2].is("localtimestamp") ||
                t[i + 2].is("localtime"))) {
      rules.on_update.push_back(column);
      // Stops on the function's name. A precision such as (6) comes next and is skipped by the
      // parenthesis branch above.
      i += 2;
    }
  }
}

// A line of the table's own constraints, tokens [b, e).
void read_constraint(std::string_view text, const std::vector<Token>& t, std::size_t b, std::size_t e,
                     DefinitionRules& rules) {
  std::size_t i = b;
  std::string name;
  if (t[i].is("constraint")) {
    ++i;
    // The name is optional: in "constraint check (...)" the next word is already the clause, so
    // the four keywords are not taken as a name.
    if (i < e && (t[i].kind == TokenKind::Name || (t[i].kind == TokenKind::Word && !t[i].is("check") &&
                                                   !t[i].is("primary") && !t[i].is("unique") && !t[i].is("foreign"))))
      name = t[i++].text;
  }
  // Only checks and the primary key are kept; other lines, such as plain indexes and foreign keys,
  // pass through without effect.
  if (i + 1 < e && t[i].is("check") && t[i + 1].kind == TokenKind::LParen) {
    const std::size_t close = closing(t, i + 1);
    // The empty column marks a check of the table rather than of one column.
    DefinitionRules::Check c{name, {}, text_between(text, t, i + 2, close), true};
    if (close + 2 < e && t[close + 1].is("not") && t[close + 2].is("enforced")) c.enforced = false;
    rules.checks.push_back(std::move(c));
  } else if (i + 2 < e && t[i].is("primary") && t[i + 1].is("key")) {
    // Words between "primary key" and the list, such as an index type, are stepped over.
    std::size_t open = i + 2;
    while (open < e && t[open].kind != TokenKind::LParen) ++open;
    const std::size_t close = closing(t, open);
    int depth = 0;
    for (std::size_t k = open + 1; k < close; ++k) {
      if (t[k].kind == TokenKind::LParen) ++depth;
      if (t[k].kind == TokenKind::RParen) --depth;
      // Names count only outside nested parentheses, so in `a`(10) the prefix length adds nothing
      // and the key column is a.
      if (depth == 0 && t[k].kind == TokenKind::Name) rules.primary_key.push_back(t[k].text);
    }
  }
}

}  // namespace

// Finds the parenthesis that opens the column list, splits the list into items, and then looks at
// the table options behind it. A text without a parenthesis gives empty rules.
DefinitionRules read_definition_rules(std::string_view mysql_create_table) {
  DefinitionRules rules;
  const std::vector<Token> t = sql::tokenize(mysql_create_table);
  std::size_t open = 0;
  while (open < t.size() && t[open].kind != TokenKind::LParen && t[open].kind != TokenKind::End) ++open;
  if (open >= t.size() || t[open].kind != TokenKind::LParen) return rules;
  const std::size_t close = closing(t, open);
  // Each item of the list, split at the commas outside parentheses.
  std::size_t b = open + 1;
  int depth = 0;
  // The closing parenthesis is included so that the last item, which no comma follows, is handled
  // too; it is left out of the depth, which stays at 0 for it. In "`a` decimal(10,2), `b` int" the
  // first comma is at depth 1 and does not split.
  for (std::size_t i = open + 1; i <= close; ++i) {
    if (t[i].kind == TokenKind::LParen) ++depth;
    if (t[i].kind == TokenKind::RParen && i != close) --depth;
    if ((t[i].kind == TokenKind::Comma && depth == 0) || i == close) {
      if (b < i) {
        // A column line starts with a Name token; constraint and index lines start with a keyword,
        // which is a Word.
        if (t[b].kind == TokenKind::Name)
          read_column(mysql_create_table, t, b, i, rules);
        else
          read_constraint(mysql_create_table, t, b, i, rules);
      }
      b = i + 1;
    }
  }
  // The table's options: COMMENT='...'; the partitions' own comments after them are not the table's.
  for (std::size_t i = close + 1; i + 1 < t.size() && !t[i].is("partition"); ++i) {
    if (!t[i].is("comment")) continue;
    std::size_t v = i + 1;
    // The equals sign before the option's value is optional in MySQL.
    if (t[v].op("=")) ++v;
    if (v < t.size() && t[v].kind == TokenKind::String) {
      const std::string value = sql::literal_value(t[v].text);
      // An empty column name marks the comment as the table's own, which decides the property's
      // level when it is written.
      if (!value.empty()) rules.comments.push_back({{}, value});
      break;
    }
  }
  return rules;
}

// Gives the T-SQL form of one expression, or no value with the reason in why when the caller
// passed one. With condition set the result is a predicate for a CHECK, otherwise a value for a
// computed column.
std::optional<std::string> tsql_expression(std::string_view mysql_expression, bool condition, std::string* why) {
  // The shortcut below needs exactly five tokens: json_valid, "(", a column name, ")" and the end
  // token. Anything longer, such as json_valid(c) and x > 1, takes the general path.
  const std::vector<Token> tokens = sql::tokenize(mysql_expression);
  // MariaDB writes a json column as longtext with CHECK (json_valid(c)); T-SQL's test is ISJSON.
  if (condition && tokens.size() == 5 && tokens[0].is("json_valid") && tokens[1].kind == TokenKind::LParen &&
      (tokens[2].kind == TokenKind::Name || tokens[2].kind == TokenKind::Word) && tokens[3].kind == TokenKind::RParen)
    return "isjson(" + sql::tsql_name(tokens[2].text) + ") = 1";
  // The expression as the one item of a view's select: the views' parser and writer read it.
  const std::vector<Token> view =
      sql::tokenize("create view tabulon_expression as select " + std::string(mysql_expression) + " as x");
  try {
    sql::CreateView v = sql::parse_create_view(view);
    sql::rewrite_null_safe_equal(v);
    // The text is placed in a select list, so "a, b" would parse as two items and a union as two
    // queries. Both are refused here, as neither is a single expression.
    if (!v.query || !v.query->single() || v.query->members[0].core->items.size() != 1 ||
        !v.query->members[0].core->items[0].expr) {
      if (why) *why = "it is not one expression";
      return std::nullopt;
    }
    sql::Unsupported unsupported;
    sql::ExpressionWriter writer(unsupported);
    const sql::Fragment f = writer.expr(*v.query->members[0].core->items[0].expr);
    // The writer records constructs it has no counterpart for and still returns a fragment, so the
    // list must be looked at before the fragment is used.
    if (!unsupported.names().empty()) {
      if (why) {
        *why = "no SQL Server counterpart for ";
        for (std::size_t i = 0; i < unsupported.names().size(); ++i) *why += (i ? ", " : "") + unsupported.names()[i];
      }
      return std::nullopt;
    }
    // T-SQL has no boolean values: a comparison cannot stand where a value is needed, nor a bare
    // number where a predicate is needed, so the fragment is turned into the form asked for.
    return condition ? sql::condition(f) : sql::value(f);
  } catch (const sql::ParseError&) {
  } catch (const std::exception&) {
  }
  // Both handlers are empty, so a parse error and any other standard exception arrive here with
  // the same reason.
  if (why) *why = "the expression does not parse";
  return std::nullopt;
}

namespace {

// A closing bracket inside the name is doubled, so a]b becomes [a]]b] and does not end the
// identifier early.
std::string bracketed(std::string_view name) {
  std::string out = "[";
  for (char c : name) {
    out += c;
    if (c == ']') out += ']';
  }
  return out + "]";
}

// Quotes are doubled, so it's becomes N'it''s'. The N prefix keeps characters outside the
// database's code page.
std::string national(std::string_view value) {
  std::string out = "N'";
  for (char c : value) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return sql_text::equal_ignoring_case(n, name); });
}

// The line of `column` in the translated definition: [begin, end) without its comma and line feed.
struct ColumnLine {
  // A begin of npos means the column has no line in the text; callers test it before they cut.
  std::size_t begin = std::string::npos, end = 0;
  std::string type;  ///< SQL Server's type, as the line writes it
};

// Relies on the layout of the translated text: each column on its own line, two spaces, the
// bracketed name, one space, then the type. Positions hold only until the text is next changed.
ColumnLine column_line(const std::string& text, std::string_view column) {
  ColumnLine line;
  const std::string head = "\n  " + bracketed(column) + " ";
  const std::size_t at = text.find(head);
  if (at == std::string::npos) return line;
  line.begin = at + 1;
  line.end = text.find('\n', line.begin);
  if (line.end == std::string::npos) line.end = text.size();
  if (line.end > line.begin && text[line.end - 1] == ',') --line.end;
  // The search text starts with a line feed that begin is already past, hence the minus one. For
  // "\n  [a] " of 7 characters this is begin + 6, the first character of the type.
  std::size_t t = line.begin + head.size() - 1;
  while (t < line.end && text[t] == ' ') ++t;
  // The type ends at the first space, so decimal(10,2) is taken whole as long as it is written
  // without spaces.
  std::size_t u = t;
  while (u < line.end && text[u] != ' ') ++u;
  line.type = text.substr(t, u - t);
  return line;
}

bool character_type(std::string_view type) {
  return type.starts_with("char") || type.starts_with("varchar") || type.starts_with("nchar") ||
         type.starts_with("nvarchar");
}

// Every ordered combination of the members (MySQL stores a SET's members in their declared order,
// joined by commas), the empty set first.
std::vector<std::string> set_values(const std::vector<std::string>& members) {
  // Each bit of mask stands for one member. With a and b the masks 0 to 3 give the empty text,
  // "a", "b" and "a,b". The result doubles with each member, so callers must bound the count
  // first.
  std::vector<std::string> out;
  const std::size_t n = members.size();
  for (std::size_t mask = 0; mask < (std::size_t{1} << n); ++mask) {
    std::string v;
    for (std::size_t k = 0; k < n; ++k)
      if (mask & (std::size_t{1} << k)) v += (v.empty() ? "" : ",") + members[k];
    out.push_back(std::move(v));
  }
  return out;
}

// A CHECK holds at most this many SET combinations (2^8 literals); a wider SET is named instead.
constexpr std::size_t kMaxSetMembers = 8;

// MariaDB names a table's unnamed checks CONSTRAINT_1, CONSTRAINT_2 ... in each table; SQL Server's
// constraint names are unique in the schema.
bool automatic_name(std::string_view name) {
  // The prefix has 11 characters and at least one digit must follow: CONSTRAINT_12 matches,
  // CONSTRAINT_1a does not.
  return name.starts_with("CONSTRAINT_") && name.size() > 11 &&
         name.find_first_not_of("0123456789", 11) == std::string_view::npos;
}

// SQL Server's names hold 128 characters; a longer made-up name is cut, on a character's start.
std::string sql_name(std::string name) {
  constexpr std::size_t kMax = 128;
  std::size_t chars = 0, at = 0;
  for (; at < name.size(); ++at) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The loop stops at
    // the first byte of the 129th character, so the cut never splits one; a shorter name runs to
    // its end and stays as it is.
    if ((static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) continue;
    if (++chars > kMax) break;
  }
  name.resize(at);
  return name;
}

}  // namespace

// Starts from the definition without computed columns and puts in only those asked for; the others
// remain ordinary columns. The lists computed and computed_lines run in parallel, so index i means
// the same column in both.
std::string with_computed(const RuleTranslation& rules, const std::vector<std::string>& columns) {
  std::string text = rules.plain_text;
  for (std::size_t i = 0; i < rules.computed.size() && i < rules.computed_lines.size(); ++i) {
    if (!contains(columns, rules.computed[i])) continue;
    const auto& [plain, computed] = rules.computed_lines[i];
    // The stored line has no comma, so it is looked for with one first and then without, as the
    // last column has none. Searching for the whole line keeps a match from landing inside a
    // longer one.
    for (const char* end : {",\n", "\n"}) {
      const std::size_t at = text.find("\n" + plain + end);
      if (at == std::string::npos) continue;
      text.replace(at + 1, plain.size(), computed);
      break;
    }
  }
  return text;
}

// Changes text in place for the generated columns and returns everything else as statements for
// after the load. The computed columns are settled first, because the later steps leave them out.
RuleTranslation write_definition_rules(const DefinitionRules& rules, std::string_view table, std::string& text,
                                       std::vector<std::string>& notes) {
  RuleTranslation out;
  const std::string t = bracketed(table);
  const std::string tn(table);
  auto note = [&](const std::string& line) {
    // A line already among the notes is not added again, so a second translation of the same table
    // does not repeat it.
    if (std::find(notes.begin(), notes.end(), line) == notes.end()) notes.push_back(line);
  };
  // Copied before the first replacement; with_computed needs the lines as they were.
  out.plain_text = text;

  // Generated columns: computed columns of the source's type, PERSISTED when stored.
  std::vector<std::string> computed;
  for (const DefinitionRules::Generated& g : rules.generated) {
    std::string why;
    const std::optional<std::string> e = tsql_expression(g.expression, false, &why);
    const ColumnLine line = column_line(text, g.column);
    // The column's line supplies the type, so both the expression and the line are needed. When
    // the expression was fine, why is still empty and the note blames the missing line.
    if (!e || line.begin == std::string::npos || line.type.empty()) {
      note(strprintf(
          "T::Table [%s]: generated column [%s] arrives as an ordinary column with the source's values, "
          "its expression (%s) is not carried over: %s",
          tn.c_str(), g.column.c_str(), g.expression.c_str(), why.empty() ? "its line was not found" : why.c_str()));
      continue;
    }
    // The cast keeps the column's translated type; without it SQL Server would take the type of
    // the expression. A stored column total with a * b and type int becomes "[total] as cast((a *
    // b) as int) persisted", give or take how the writer spells the names.
    const std::string computed_line =
        "  " + bracketed(g.column) + " as cast((" + *e + ") as " + line.type + ")" + (g.stored ? " persisted" : "");
    // The plain line is saved before the replacement, which overwrites it and makes the positions
    // stale.
    out.computed_lines.emplace_back(text.substr(line.begin, line.end - line.begin), computed_line);
    text.replace(line.begin, line.end - line.begin, computed_line);
    computed.push_back(g.column);
  }
  out.computed = computed;

  // CHECK constraints, after the rows: the target checks the rows it holds when each is added.
  for (const DefinitionRules::Check& c : rules.checks) {
    std::string why;
    const std::optional<std::string> e = tsql_expression(c.expression, true, &why);
    std::string name = c.name;
    // Made-up names carry the table's name to stay apart in the schema: an unnamed check of column
    // qty in orders becomes CK_orders_qty, and CONSTRAINT_1 becomes CK_orders_1.
    if (name.empty()) name = "CK_" + tn + "_" + c.column;
    if (automatic_name(name)) name = "CK_" + tn + "_" + name.substr(11);
    name = sql_name(name);
    if (!e) {
      note(strprintf("T::Table [%s]: CHECK constraint [%s] (%s) is not carried over: %s", tn.c_str(), name.c_str(),
                     c.expression.c_str(), why.c_str()));
      continue;
    }
    // "with nocheck" spares the rows already there from the test, as rows that break an unenforced
    // check are legal in MySQL. The second statement then turns the constraint off for later
    // writes.
    std::string statement = "alter table " + t + (c.enforced ? "" : " with nocheck") + " add constraint " +
                            bracketed(name) + " check (" + *e + ")";
    // MySQL 8's NOT ENFORCED: the constraint is there, the server does not apply it.
    if (!c.enforced) statement += ";\nalter table " + t + " nocheck constraint " + bracketed(name);
    out.after_rows.push_back({"CHECK constraint [" + name + "]", statement});
  }

  // ENUM and SET: the allowed values. T-SQL compares by the column's collation, as MySQL matches
  // a member.
  for (const DefinitionRules::Members& m : rules.members) {
    // SQL Server takes a CHECK on a computed column only when the column is persisted, so computed
    // columns get no member check.
    if (contains(computed, m.column)) continue;
    std::vector<std::string> values = m.values;
    if (m.set) {
      // Eight members make 256 combinations and nine would make 512. The test comes before
      // set_values, which would build them all.
      if (values.size() > kMaxSetMembers) {
        note(
            strprintf("T::Table [%s]: the members of SET column [%s] are not checked: its %zu members make more "
                      "combinations than a CHECK constraint should list",
                      tn.c_str(), m.column.c_str(), values.size()));
        continue;
      }
      values = set_values(values);
    }
    std::string list;
    // A null makes the IN test unknown, and a CHECK accepts unknown, so a nullable column still
    // takes NULL although the list does not name it.
    for (const std::string& v : values) list += (list.empty() ? "" : ", ") + national(v);
    // The suffix keeps this name apart from CK_table_column, which an unnamed check on the same
    // column gets.
    const std::string name = sql_name("CK_" + tn + "_" + m.column + (m.set ? "_set" : "_enum"));
    out.after_rows.push_back({"CHECK constraint [" + name + "]", "alter table " + t + " add constraint " +
                                                                     bracketed(name) + " check (" +
                                                                     bracketed(m.column) + " in (" + list + "))"});
  }

  // Comments: SQL Server keeps them as MS_Description extended properties.
  for (const DefinitionRules::Comment& c : rules.comments) {
    // The schema goes through a variable because EXEC takes constants and variables as arguments,
    // not a function call such as schema_name().
    std::string statement =
        "declare @tabulon_schema sysname = schema_name();\nexec sys.sp_addextendedproperty @name = N'MS_Description', "
        "@value = " +
        national(c.text) +
        ", @level0type = N'SCHEMA', @level0name = @tabulon_schema, @level1type = N'TABLE', @level1name = " +
        national(table);
    // Without the second level the property belongs to the table itself.
    if (!c.column.empty()) statement += ", @level2type = N'COLUMN', @level2name = " + national(c.column);
    out.after_rows.push_back(
        {c.column.empty() ? std::string("the table's comment") : "the comment of column [" + c.column + "]",
         statement});
  }

  // ON UPDATE CURRENT_TIMESTAMP: an AFTER UPDATE trigger sets the column on the rows whose other
  // columns changed (MySQL compares the stored bytes: text columns are compared by a binary
  // collation), unless the statement set it itself. The rows are paired by the primary key.
  if (!rules.on_update.empty() && rules.primary_key.empty()) {
    for (const std::string& c : rules.on_update)
      note(
          strprintf("T::Table [%s]: ON UPDATE CURRENT_TIMESTAMP of column [%s] is not carried over: without a "
                    "primary key a trigger cannot tell which rows an UPDATE changed (its default is kept)",
                    tn.c_str(), c.c_str()));
  } else if (!rules.on_update.empty()) {
    std::vector<std::string> on, changes;
    // Each key column becomes a template whose alias is filled in later, since the same pairing is
    // needed for the target table and for the old rows.
    for (const std::string& k : rules.primary_key) on.push_back("%s." + bracketed(k) + " = i." + bracketed(k));
    auto joined = [&](const char* alias, const char* sep) {
      std::string s;
      for (const std::string& o : on) {
        std::string part = o;
        // Replaces the first "%s", which is the alias at the start, so a key column whose own name
        // holds "%s" is left alone. For key id and alias d the result is d.[id] = i.[id].
        part.replace(part.find("%s"), 2, alias);
        s += (s.empty() ? "" : sep) + part;
      }
      return s;
    };
    for (const std::string& c : rules.columns) {
      // The timestamp columns are what the trigger sets, and a computed column changes only with
      // the columns it is built from, so neither counts as a change.
      if (contains(rules.on_update, c) || contains(computed, c)) continue;
      const std::string n = bracketed(c);
      // Under a collation that ignores case, a change from 'a' to 'A' would look like no change;
      // the binary collation sees it.
      const std::string collate = character_type(column_line(text, c).type) ? " collate Latin1_General_BIN2" : "";
      // Comparing with NULL gives unknown, so <> alone misses a change to or from NULL. With 5 now
      // and NULL before, the first test is unknown and the last one is true.
      changes.push_back("i." + n + collate + " <> d." + n + collate + " or (i." + n + " is null and d." + n +
                        " is not null) or (i." + n + " is not null and d." + n + " is null)");
    }
    // The old rows are left joined by key, so a null key means no old row matched: the key itself
    // was changed, and the row counts as changed. One key column is enough, as primary key columns
    // are not nullable.
    std::string changed = "d." + bracketed(rules.primary_key.front()) + " is null";
    for (const std::string& c : changes) changed += "\n      or " + c;
    for (const std::string& c : rules.on_update) {
      // UPDATE(column) is true when the statement's SET list names the column, so a value given
      // there is kept. Each timestamp column has its own step, because a statement may set one and
      // leave another.
      out.on_update_steps += "  if not update(" + bracketed(c) + ")\n    update tabulon_t set " + bracketed(c) +
                             " = sysdatetime()\n    from " + t + " tabulon_t join inserted i on " +
                             joined("tabulon_t", " and ") + "\n    left join deleted d on " + joined("d", " and ") +
                             "\n    where " + changed + ";\n";
    }
    out.trigger_name = tn + "_on_update";
    // The trigger goes in last, after the rows and the other statements. "set nocount on" keeps
    // its inner updates from sending extra row counts to the client.
    out.after_rows.push_back({"the ON UPDATE CURRENT_TIMESTAMP trigger [" + out.trigger_name + "]",
                              "create trigger " + bracketed(out.trigger_name) + " on " + t +
                                  " after update\nas\nbegin\n  set nocount on;\n" + out.on_update_steps + "end"});
  }
  return out;
}

}  // namespace tabulon
