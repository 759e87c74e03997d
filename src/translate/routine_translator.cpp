/*
 * Turns the source's stored functions, procedures and triggers into T-SQL by parsing their "show
 * create" text and writing the parsed routine back out. A catalog object lists them once, in its
 * constructor; later calls find an entry by name, read its definition, gather a context of known
 * functions, parameters, keys and columns, and pass both to the text translation. Failures travel
 * in the result's ok and failure fields, while constructs without a counterpart are only listed,
 * so callers look at reason() before they send a statement. Translations of functions and
 * procedures are kept, because working out the creation order needs the calls of each one.
 */
#include "translate/routine_translator.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "data/connection.h"
#include "dialects/mysql_dialect.h"
#include "sql/parser.h"
#include "sql/sql_text.h"
#include "sql/sql_tokens.h"
#include "translate/table_rules.h"
#include "translate/type_table.h"

namespace tabulon {

namespace {

std::string lower(std::string_view s) { return sql_text::ascii_lower(s); }

// The suffix test takes text, tinytext, mediumtext and longtext in one go.
bool character_type(const std::string& t) {
  return t == "char" || t == "varchar" || t.ends_with("text") || t == "enum" || t == "set";
}

}  // namespace

std::string event_reason() {
  return "SQL Server has no scheduled events in a database (a SQL Server Agent job is its counterpart)";
}

// Timing and event are compared as they are because the catalog's constructor lowers them; the
// table keeps the source's spelling, so its case is folded here.
bool RoutineCatalog::fire_together(const Trigger& a, const Trigger& b) {
  return sql_text::ascii_lower(a.table) == sql_text::ascii_lower(b.table) && a.timing == b.timing && a.event == b.event;
}

// A failure wins over the list of unsupported constructs. Two entries A and B give "no SQL Server
// counterpart for A, B"; an empty text means the statement may be sent.
std::string RoutineTranslation::reason() const {
  if (!ok) return failure;
  if (unsupported.empty()) return {};
  std::string text = "no SQL Server counterpart for ";
  for (std::size_t i = 0; i < unsupported.size(); ++i) text += (i ? ", " : "") + unsupported[i];
  return text;
}

// Builds the same description a table column has and lets target_type choose, so routine variables
// and columns get matching types. The name ends at the first "(" or space: "decimal(10,2)" gives
// "decimal" and "int unsigned" gives "int", while column_type keeps the whole text with its
// precision and sign.
std::string routine_type(const std::string& mysql_type) {
  SourceColumnType c;
  const std::size_t paren = mysql_type.find_first_of("( ");
  c.data_type = mysql_type.substr(0, paren);
  c.column_type = mysql_type;
  // The catalog spells types one way, but a routine's text may hold MySQL's synonyms, so they are
  // folded to the catalog's names first.
  if (c.data_type == "integer") c.data_type = "int";
  if (c.data_type == "bool" || c.data_type == "boolean") return "smallint";  // tinyint(1), as its columns
  if (c.data_type == "dec" || c.data_type == "fixed") c.data_type = "decimal";
  if (character_type(c.data_type)) {
    // Every character type is taken as utf8mb4 here, whatever the type's text says. For
    // "varchar(20)" the parse starts behind the parenthesis and stops at ")", giving a length of
    // 20; a char without a length holds one character, as in MySQL.
    c.charset = "utf8mb4";
    if (paren != std::string::npos && mysql_type[paren] == '(' && (c.data_type == "char" || c.data_type == "varchar"))
      c.max_length = std::atoll(mysql_type.c_str() + paren + 1);
    else if (c.data_type == "char")
      c.max_length = 1;
  }
  return target_type(c);
}

// Parses and writes in one go; a thrown error becomes a failed result, so the caller gets no
// exception from a definition the parser refuses. The statement can be filled while unsupported is
// not empty, so ok alone does not clear it for sending.
RoutineTranslation translate_routine_text(std::string_view text, const sql::RoutineContext& context) {
  RoutineTranslation out;
  const std::vector<sql::Token> tokens = sql::tokenize(text);
  try {
    sql::Routine routine = sql::parse_create_routine(tokens);
    sql::WrittenRoutine w = sql::write_routine(routine, context);
    out.statement = std::move(w.statement);
    out.notes = std::move(w.notes);
    out.unsupported = std::move(w.unsupported);
    out.calls = std::move(w.calls);
  } catch (const sql::ParseError& at) {
    out.ok = false;
    // The offset is capped at the text's length because substr throws beyond it; an error at the
    // very end then quotes an empty excerpt. At most 40 bytes are quoted.
    const std::string near(text.substr(std::min(at.offset, text.size()), 40));
    // Offset 0 is read as the parser's nesting limit, not as a position, so that message quotes no
    // text.
    out.failure = at.offset ? "the definition is not read from \"" + near + "\" on" : "the definition nests too deep";
  } catch (const std::exception&) {
    out.ok = false;
    out.failure = "a number of the definition is out of range";
  }
  return out;
}

// A single text takes the plain path and keeps its body as it is. Several are parsed one by one
// and their bodies gathered, in the given order, as children of one outer block that is then
// written as one trigger. The texts must share table, timing and event, since these come from the
// first one alone.
RoutineTranslation translate_trigger_texts(const std::vector<std::string>& texts, const sql::RoutineContext& context) {
  if (texts.size() == 1) return translate_routine_text(texts[0], context);
  RoutineTranslation out;
  sql::Routine merged;
  auto block = std::make_shared<sql::Stmt>(sql::Stmt::Kind::Block);
  for (const std::string& text : texts) {
    const std::vector<sql::Token> tokens = sql::tokenize(text);
    try {
      sql::Routine r = sql::parse_create_routine(tokens);
      // An empty name marks that no trigger was taken yet, so the first one gives the merged
      // trigger its name and heading.
      if (merged.name.empty()) merged = r;
      if (r.body->kind == sql::Stmt::Kind::Block) {
        block->body.push_back(r.body);
      } else {
        // A body that is a single statement gets a block of its own, so each trigger adds exactly
        // one block to the outer one.
        auto own = std::make_shared<sql::Stmt>(sql::Stmt::Kind::Block);
        own->body.push_back(r.body);
        block->body.push_back(own);
      }
    } catch (const std::exception&) {
      // Parsing this text again on its own yields the failure message with the place; that one
      // trigger's failure becomes the result for the whole group.
      return translate_routine_text(text, context);  // says where the parser stopped
    } catch (const sql::ParseError&) {
      return translate_routine_text(text, context);
    }
  }
  // Replaced only after the loop: until here the merged trigger still points at the first
  // trigger's body, which the outer block already holds.
  merged.body = block;
  sql::WrittenRoutine w = sql::write_routine(merged, context);
  out.statement = std::move(w.statement);
  out.notes = std::move(w.notes);
  out.unsupported = std::move(w.unsupported);
  out.calls = std::move(w.calls);
  return out;
}

RoutineCatalog::RoutineCatalog(Messenger& messenger, Connection* source, std::string_view database)
    : messenger_(messenger), source_(source), database_(lower(database)) {
  // Keeps the first failure's text while later queries still run. The bare "FALSE" says nothing to
  // a reader and is replaced by a sentence. The events query is not passed through here, so its
  // failure leaves ok() true.
  auto fail = [&](const QueryResult& r) {
    if (r.ok) return;
    ok_ = false;
    if (failure_.empty()) failure_ = r.text == "FALSE" ? "the source's catalog of routines cannot be read" : r.text;
  };
  fail(mysql::source_query(messenger_, source_, mysql::routines_query(), [&](const RowReader& row, std::string&) {
    if (row.column_count() < 2 || row.is_null(0)) return;
    routines_.push_back({std::string(row.value(0)), row.value(1) == "FUNCTION", {}});
  }));
  // Runs after the routines are listed, because each row is attached to an entry already there.
  // MySQL lets a function and a procedure share a name, so the kind is compared too. Rows without
  // a parameter name are skipped, and a null mode counts as "in". Parameters keep the order of the
  // rows.
  fail(mysql::source_query(messenger_, source_, mysql::parameters_query(), [&](const RowReader& row, std::string&) {
    if (row.column_count() < 5 || row.is_null(0) || row.is_null(3)) return;
    for (Routine& r : routines_)
      if (r.name == row.value(0) && (row.value(1) == "FUNCTION") == r.function)
        r.params.push_back({row.is_null(2) ? "in" : lower(row.value(2)), std::string(row.value(3)),
                            row.is_null(4) ? std::string() : lower(row.value(4))});
  }));
  fail(mysql::source_query(messenger_, source_, mysql::triggers_query(), [&](const RowReader& row, std::string&) {
    if (row.column_count() < 4 || row.is_null(0)) return;
    triggers_.push_back(
        {std::string(row.value(0)), std::string(row.value(1)), lower(row.value(2)), lower(row.value(3))});
  }));
  // Events: MariaDB without the event scheduler's tables still lists none.
  mysql::source_query(messenger_, source_, mysql::events_query(), [&](const RowReader& row, std::string&) {
    if (row.column_count() >= 1 && !row.is_null(0)) events_.emplace_back(row.value(0));
  });
}

// Ignores case and returns null when nothing matches. The pointer stays good as long as the
// catalog, whose list is filled only in the constructor.
const RoutineCatalog::Routine* RoutineCatalog::routine(std::string_view name) const {
  for (const Routine& r : routines_)
    if (lower(r.name) == lower(name)) return &r;
  return nullptr;
}

const RoutineCatalog::Trigger* RoutineCatalog::trigger(std::string_view name) const {
  for (const Trigger& t : triggers_)
    if (lower(t.name) == lower(name)) return &t;
  return nullptr;
}

// Gathers what the writer may ask about the database. The two callbacks capture this catalog, so
// the context must not outlive it. An empty table name means a function or procedure, which gets
// no columns.
sql::RoutineContext RoutineCatalog::context_for(const std::string& table) {
  sql::RoutineContext ctx;
  ctx.database = database_;
  ctx.type = routine_type;
  for (const Routine& r : routines_)
    if (r.function) ctx.functions.insert(lower(r.name));
  // The name is compared as it comes with a lowered one, so it must arrive in lower case. No value
  // means there is no such procedure, which differs from a procedure with an empty parameter list.
  ctx.procedure = [this](const std::string& name) -> std::optional<std::vector<sql::Parameter>> {
    for (const Routine& r : routines_)
      if (!r.function && lower(r.name) == name) return r.params;
    return std::nullopt;
  };
  // Reads the keys of a table when first asked and then answers from the cache. Rows come one per
  // column, so they are grouped by index name: two rows of index uq with columns a and b become
  // the single key {a, b}. Only rows whose second value is "0", the unique ones, are taken.
  ctx.unique_keys = [this](const std::string& t) {
    auto it = unique_keys_.find(t);
    if (it != unique_keys_.end()) return it->second;
    std::vector<std::vector<std::string>> keys;
    std::map<std::string, std::vector<std::string>> by_index;
    mysql::source_query(messenger_, source_, mysql::primary_key_query(t), [&](const RowReader& row, std::string&) {
      if (row.column_count() > 4 && !row.is_null(4)) by_index["PRIMARY"].push_back(lower(row.value(4)));
    });
    mysql::source_query(messenger_, source_, mysql::index_query(t), [&](const RowReader& row, std::string&) {
      if (row.column_count() > 4 && !row.is_null(1) && row.value(1) == "0" && !row.is_null(2) && !row.is_null(4))
        by_index[std::string(row.value(2))].push_back(lower(row.value(4)));
    });
    for (auto& [name, columns] : by_index) keys.push_back(columns);
    return unique_keys_[t] = keys;
  };
  if (table.empty()) return ctx;
  // Both sets are filled before the columns are read, since each column is stored with its key and
  // identity flags. They hold lower case names, and the lookups lower the column's name to match.
  std::set<std::string> key, identity;
  mysql::source_query(messenger_, source_, mysql::primary_key_query(table), [&](const RowReader& row, std::string&) {
    if (row.column_count() > 4 && !row.is_null(4)) key.insert(lower(row.value(4)));
  });
  mysql::source_query(messenger_, source_, mysql::auto_increment_query(table), [&](const RowReader& row, std::string&) {
    if (row.column_count() > 0 && !row.is_null(0)) identity.insert(lower(row.value(0)));
  });
  mysql::source_query(messenger_, source_, mysql::column_types_query(table), [&](const RowReader& row, std::string&) {
    if (row.column_count() < 5 || row.is_null(0)) return;
    SourceColumnType c;
    c.data_type = row.value(1);
    c.column_type = row.value(2);
    if (!row.is_null(3)) c.charset = row.value(3);
    if (!row.is_null(4)) c.max_length = std::atoll(std::string(row.value(4)).c_str());
    const std::string name(row.value(0));
    ctx.columns.push_back({name, target_type(c), key.count(lower(name)) > 0, identity.count(lower(name)) > 0});
  });
  // A generated column is a computed column on the target: the row an INSTEAD OF trigger writes
  // leaves it out.
  if (!ctx.columns.empty()) {
    const QueryResult definition = mysql::definition_text(messenger_, source_, mysql::table_definition_query(table));
    if (definition.ok)
      for (const DefinitionRules::Generated& g : read_definition_rules(definition.text).generated)
        for (auto& c : ctx.columns)
          if (lower(c.name) == lower(g.column)) c.computed = true;
  }
  return ctx;
}

// All names must belong to one table, so it does not matter which of them sets the table for the
// context. An unknown name or an unreadable definition ends the whole group, as a merged trigger
// lacking one body would behave differently. The failure names the trigger only when there are
// several.
RoutineTranslation RoutineCatalog::translate_triggers(const std::vector<std::string>& names) {
  std::vector<std::string> texts;
  std::string table;
  for (const std::string& name : names) {
    const Trigger* t = trigger(name);
    if (!t) return translate_trigger(name);
    table = t->table;
    const QueryResult read = definition("trigger", t->name);
    if (!read.ok) {
      RoutineTranslation out;
      out.ok = false;
      out.failure = names.size() > 1 ? "the definition of [" + name + "]: " + read.text : read.text;
      return out;
    }
    texts.push_back(read.text);
  }
  return translate_trigger_texts(texts, context_for(table));
}

// The third column of MySQL's "show create" result for a routine or trigger holds the definition.
// It is null when the user may not see it, so a query that succeeds can still end as a failure
// here.
QueryResult RoutineCatalog::definition(std::string_view kind, std::string_view name) {
  bool have_row = false;
  std::string text;
  const QueryResult read = mysql::source_query(messenger_, source_, mysql::routine_definition_query(kind, name),
                                               [&](const RowReader& row, std::string&) {
                                                 if (row.column_count() < 3) return;
                                                 have_row = true;
                                                 if (!row.is_null(2)) text = row.value(2);
                                               });
  // A failed query, no row and an empty text are all failures. The provider's own text is passed
  // on unless it is empty or the bare "FALSE"; otherwise the missing privilege is given as the
  // reason.
  if (!read.ok || !have_row || text.empty())
    return {false, !read.ok && !read.text.empty() && read.text != "FALSE"
                       ? read.text
                       : "its definition cannot be read (the source's user lacks the privilege to see it)"};
  return {true, text};
}

RoutineTranslation RoutineCatalog::read_and_translate(std::string_view kind, std::string_view name,
                                                      const std::string& table) {
  const QueryResult read = definition(kind, name);
  if (!read.ok) {
    RoutineTranslation out;
    out.ok = false;
    out.failure = read.text;
    return out;
  }
  return translate_routine_text(read.text, context_for(table));
}

RoutineTranslation RoutineCatalog::translate_routine(std::string_view name) {
  const Routine* r = routine(name);
  if (!r) {
    RoutineTranslation out;
    out.ok = false;
    out.failure = "no such function or procedure";
    return out;
  }
  // The kind and the spelling come from the catalog's entry, not from the caller's name, which may
  // differ in case.
  return read_and_translate(r->function ? "function" : "procedure", r->name, {});
}

RoutineTranslation RoutineCatalog::translate_trigger(std::string_view name) {
  const Trigger* t = trigger(name);
  if (!t) {
    RoutineTranslation out;
    out.ok = false;
    out.failure = "no such trigger";
    return out;
  }
  return read_and_translate("trigger", t->name, t->table);
}

// Failed translations are kept as well, so a definition is not read again after a failure. The
// list is a deque because adding at its end leaves references to earlier elements valid, and
// callers hold such references.
const RoutineTranslation& RoutineCatalog::translation(std::string_view name) {
  for (auto& [n, t] : translations_)
    if (lower(n) == lower(name)) return t;
  translations_.emplace_back(std::string(name), translate_routine(name));
  return translations_.back().second;
}

// Walks the calls depth first and appends a routine once its callees are in. If f calls g, the
// order is g, f. In a cycle where a calls b and b calls a, starting at a, the inner visit to a
// returns at once and the order is b, a.
std::vector<std::string> RoutineCatalog::creation_order() {
  std::vector<std::string> order;
  std::set<std::string> placed, visiting;
  std::function<void(const Routine&)> place = [&](const Routine& r) {
    const std::string key = lower(r.name);
    if (placed.count(key) || visiting.count(key)) return;  // a cycle: the server resolves it at run time
    visiting.insert(key);
    // A routine whose translation failed has no calls recorded, yet it still gets its place in the
    // order.
    const std::vector<std::string> calls = translation(r.name).calls;
    for (const std::string& call : calls)
      if (const Routine* callee = routine(call); callee && callee->function == r.function) place(*callee);
    visiting.erase(key);
    placed.insert(key);
    order.push_back(r.name);
  };
  // Functions are all placed before the first procedure, so a procedure's calls to functions need
  // no ordering, and only callees of the same kind are followed.
  for (bool functions : {true, false})
    for (const Routine& r : routines_)
      if (r.function == functions) place(r);
  return order;
}

}  // namespace tabulon
