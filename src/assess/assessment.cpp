/*
 * Judges how each object of a MySQL database would fare in a move to SQL Server, by running the
 * migration's own translators and keeping their notes and refusals instead of sending anything.
 * DatabaseAssessor selects the database, reads columns and sizes, then takes tables with their
 * columns and keys, views, routines, triggers and events in that order, appending to one
 * Assessment. The change and problem methods turn each finding into the object's status. The text
 * helpers at the end decide whether a type mapping is worth reporting and which source line a
 * problem points to.
 */
#include "assess/assessment.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "data/connection.h"
#include "data/statements.h"
#include "dialects/mysql_dialect.h"
#include "sql/sql_text.h"
#include "task/messages.h"
#include "translate/column_types.h"
#include "translate/key_translator.h"
#include "translate/routine_translator.h"
#include "translate/table_translator.h"
#include "translate/view_translator.h"

namespace tabulon {

// The switch has no default, so a compiler can warn when a new kind is missing here; the last
// return serves a value outside the enumeration.
const char* kind_name(AssessKind kind) {
  switch (kind) {
    case AssessKind::Table:
      return "table";
    case AssessKind::Column:
      return "column";
    case AssessKind::PrimaryKey:
      return "primary key";
    case AssessKind::Index:
      return "index";
    case AssessKind::ForeignKey:
      return "foreign key";
    case AssessKind::View:
      return "view";
    case AssessKind::Function:
      return "function";
    case AssessKind::Procedure:
      return "procedure";
    case AssessKind::Trigger:
      return "trigger";
    case AssessKind::Event:
      return "event";
  }
  return "object";
}

const char* status_name(AssessStatus status) {
  switch (status) {
    case AssessStatus::Converts:
      return "converts";
    case AssessStatus::WithChanges:
      return "converts with changes";
    case AssessStatus::NeedsWork:
      return "needs work";
  }
  return "";
}

// Short forms without spaces, apart from status_name's wording for readers. The two differ for
// WithChanges: "changes" here, "converts with changes" there.
const char* status_key(AssessStatus status) {
  switch (status) {
    case AssessStatus::Converts:
      return "converts";
    case AssessStatus::WithChanges:
      return "changes";
    case AssessStatus::NeedsWork:
      return "needs_work";
  }
  return "";
}

// Empty and repeated texts are ignored, so callers may pass on a result such as
// column_type_change's unchecked. The status only moves up from Converts; an object that needs
// work stays so.
void AssessedObject::change(std::string what) {
  if (what.empty() || std::find(changes.begin(), changes.end(), what) != changes.end()) return;
  changes.push_back(std::move(what));
  if (status == AssessStatus::Converts) status = AssessStatus::WithChanges;
}

// Sets NeedsWork whatever the status was, so it doesn't matter whether changes or problems are
// recorded first.
void AssessedObject::problem(std::string why) {
  if (why.empty() || std::find(problems.begin(), problems.end(), why) != problems.end()) return;
  problems.push_back(std::move(why));
  status = AssessStatus::NeedsWork;
}

// An unknown size is stored as -1 and counts as 0 here: tables with 500 and -1 rows give 500.
std::int64_t Assessment::total_rows() const {
  std::int64_t n = 0;
  for (const TableSize& s : sizes) n += std::max<std::int64_t>(s.rows, 0);
  return n;
}

std::int64_t Assessment::total_bytes() const {
  std::int64_t n = 0;
  for (const TableSize& s : sizes) n += std::max<std::int64_t>(s.bytes, 0);
  return n;
}

// Gives -1 when there is no usable rate, which also avoids a division by zero. 1,000,000 bytes at
// 250,000 bytes per second give 4.
double Assessment::estimated_seconds() const {
  if (rate.bytes_per_second <= 0) return -1;
  return static_cast<double>(total_bytes()) / rate.bytes_per_second;
}

int Assessment::count(AssessKind kind, AssessStatus status) const {
  int n = 0;
  for (const AssessedObject& o : objects) n += o.kind == kind && o.status == status;
  return n;
}

namespace {

std::string lower(std::string_view s) { return sql_text::ascii_lower(s); }

std::string upper(std::string_view s) { return sql_text::ascii_upper(s); }

bool is_system_database(std::string_view name) {
  const std::string n = lower(name);
  return n == "mysql" || n == "sys" || n == "information_schema" || n == "performance_schema";
}

// A translator's note without its colour prefix and the name of the object it is about, which
// the report shows beside it: "T::Table [t]: CHECK clauses dropped" is "CHECK clauses dropped".
std::string note_text(std::string_view note) {
  if (note.starts_with("T::") || note.starts_with("E::")) note.remove_prefix(3);
  for (std::string_view head : {"Table [", "VIEW ["})
    if (note.starts_with(head)) {
      // Skips past the first "]: ", three characters. A note without it keeps its head and is
      // shown whole.
      const std::size_t close = note.find("]: ");
      if (close != std::string_view::npos) note.remove_prefix(close + 3);
      break;
    }
  return std::string(note);
}

// The name an "Index [name] on [table]..." line is about; empty for any other line.
std::string index_named(std::string_view line) {
  if (line.starts_with("T::") || line.starts_with("E::")) line.remove_prefix(3);
  if (!line.starts_with("Index [")) return {};
  line.remove_prefix(7);
  // Searching for "] on [" and not for the first "]" keeps a name with a bracket whole: "Index
  // [a]b] on [t]" gives "a]b".
  const std::size_t close = line.find("] on [");
  return close == std::string_view::npos ? std::string() : std::string(line.substr(0, close));
}

// Column 2 of "show create function|procedure|trigger", the text the translation read.
std::string routine_source(Messenger& m, Connection* source, std::string_view kind, std::string_view name) {
  // Stays empty when the query fails or the column is null, and needs_work_text then looks for no
  // line.
  std::string text;
  mysql::source_query(m, source, mysql::routine_definition_query(kind, name), [&](const RowReader& row, std::string&) {
    if (row.column_count() > 2 && !row.is_null(2)) text = std::string(row.value(2));
  });
  return text;
}

// One column as information_schema describes it, kept beside the migration's plan so that table()
// can compare source and target.
struct ColumnFacts {
  std::string name;
  SourceColumnType type;
  std::string collation;
};

// Serves one database and is then dropped. It keeps references to the options and the Assessment,
// so both must outlive it.
class DatabaseAssessor {
 public:
  DatabaseAssessor(Messenger& m, Connection* source, std::string_view database, const AssessOptions& options,
                   Assessment& out)
      : m_(m), source_(source), database_(database), options_(options), out_(out) {}

  bool run();

 private:
  bool stopping() const { return options_.state && stop_requested(*options_.state); }
  // The reference returned points into a vector and holds only until the next add, which may move
  // the elements. Code that adds more objects in between keeps the index instead.
  AssessedObject& add(AssessKind kind, std::string name, std::string table = {}) {
    AssessedObject o;
    o.kind = kind;
    o.database = database_;
    o.name = std::move(name);
    o.table = std::move(table);
    out_.objects.push_back(std::move(o));
    return out_.objects.back();
  }
  // The cap at 1.0 is needed because the routines count as one step in total_ but each reports
  // here: 3 tables and 1 view make a total of 5, while 4 functions bring done_ to 8.
  void progress(std::string_view object) {
    if (options_.on_object) options_.on_object(database_, object);
    ++done_;
    if (options_.on_progress && total_ > 0) options_.on_progress(std::min(1.0, static_cast<double>(done_) / total_));
  }
  void read_columns();
  void read_sizes(const std::vector<std::string>& tables);
  void table(const std::string& name);
  void keys(const std::string& table, std::size_t table_at);
  void views();
  void routines(RoutineCatalog& catalog);
  void triggers(RoutineCatalog& catalog);
  void needs_work_text(AssessedObject& o, std::string source_text, std::string tsql);

  Messenger& m_;
  Connection* source_;
  std::string database_;
  const AssessOptions& options_;
  Assessment& out_;
  std::map<std::string, std::vector<ColumnFacts>> columns_;  // by lower-case table name
  std::size_t done_ = 0, total_ = 0;                         // objects, for the progress
};

// Only the first problem is used to find the line. Expects the problems to be recorded already, so
// callers run it last.
void DatabaseAssessor::needs_work_text(AssessedObject& o, std::string source_text, std::string tsql) {
  o.source_text = std::move(source_text);
  o.tsql = std::move(tsql);
  if (!o.problems.empty() && !o.source_text.empty()) {
    // The construct named after the reason's own words ("not sent, no SQL Server counterpart for X").
    std::string_view why = o.problems.front();
    for (std::string_view head : {"not sent, ", "no SQL Server counterpart for "})
      if (why.starts_with(head)) why.remove_prefix(head.size());
    // Both heads are stripped in turn, so "not sent, no SQL Server counterpart for GET
    // DIAGNOSTICS" is searched as "GET DIAGNOSTICS".
    o.line = line_of(o.source_text, why);
  }
}

// One query covers all tables, ordered so that each table's columns arrive in their own order. It
// reads database(), so run() must have selected the database first.
void DatabaseAssessor::read_columns() {
  const std::string query =
      "select TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, CHARACTER_SET_NAME, CHARACTER_MAXIMUM_LENGTH, "
      "COLLATION_NAME from information_schema.COLUMNS where TABLE_SCHEMA = database() order by TABLE_NAME, "
      "ORDINAL_POSITION";
  mysql::source_query(m_, source_, query, [&](const RowReader& row, std::string&) {
    if (row.column_count() < 7 || row.is_null(0) || row.is_null(1)) return;
    ColumnFacts c;
    c.name = std::string(row.value(1));
    c.type.data_type = row.is_null(2) ? std::string() : std::string(row.value(2));
    c.type.column_type = row.is_null(3) ? std::string() : std::string(row.value(3));
    c.type.charset = row.is_null(4) ? std::string() : std::string(row.value(4));
    if (!row.is_null(5)) {
      // A length that isn't a number, or is too large, leaves max_length at its default and the
      // column is still recorded.
      try {
        c.type.max_length = std::stoll(std::string(row.value(5)));
      } catch (...) {
      }
    }
    c.collation = row.is_null(6) ? std::string() : std::string(row.value(6));
    columns_[lower(row.value(0))].push_back(std::move(c));
  });
}

// Adds one entry per listed table, even when the statistics have no row for it. With exact_counts
// each table is also counted, which costs a query per table.
void DatabaseAssessor::read_sizes(const std::vector<std::string>& tables) {
  std::map<std::string, TableSize> by_name;
  const std::string query =
      "select TABLE_NAME, TABLE_ROWS, DATA_LENGTH + INDEX_LENGTH from information_schema.TABLES where "
      "TABLE_SCHEMA = database() and TABLE_TYPE = 'BASE TABLE'";
  // Gives -1 for null and for text that doesn't parse, the value the totals treat as unknown.
  auto number = [](const RowReader& row, int i) -> std::int64_t {
    if (row.is_null(i)) return -1;
    try {
      return std::stoll(std::string(row.value(i)));
    } catch (...) {
      return -1;
    }
  };
  mysql::source_query(m_, source_, query, [&](const RowReader& row, std::string&) {
    if (row.column_count() < 3 || row.is_null(0)) return;
    TableSize s;
    s.database = database_;
    s.table = std::string(row.value(0));
    s.rows = number(row, 1);
    s.bytes = number(row, 2);
    by_name[lower(s.table)] = s;
  });
  for (const std::string& t : tables) {
    TableSize s;
    if (auto it = by_name.find(lower(t)); it != by_name.end()) s = it->second;
    s.database = database_;
    s.table = t;
    if (options_.exact_counts) {
      const QueryResult n = mysql::single_value_query(m_, source_, mysql::row_count_query(t, {}));
      // The text must be digits alone before it is parsed, since stoll throws on anything that
      // doesn't start as a number.
      if (n.ok && !n.text.empty() && n.text.find_first_not_of("0123456789") == std::string::npos) {
        const std::int64_t exact = std::stoll(n.text);
        // The statistics' bytes stand for their rows: scaled to the exact count.
        if (s.bytes >= 0 && s.rows > 0)
          s.bytes = static_cast<std::int64_t>(static_cast<double>(s.bytes) * static_cast<double>(exact) / s.rows);
        // Replaced only after the bytes are scaled, as the scaling divides by the estimate:
        // 500,000 bytes for an estimated 1,000 rows become 600,000 when 1,200 are counted.
        s.rows = exact;
        s.exact_rows = true;
      }
    }
    out_.sizes.push_back(std::move(s));
  }
}

// Adds the table, then its columns, then its keys. The table is reached through its index `at`
// throughout, because adding the others may move it.
void DatabaseAssessor::table(const std::string& name) {
  const std::size_t at = out_.objects.size();
  add(AssessKind::Table, name);
  std::vector<std::string> notes;
  RuleTranslation rules;
  const QueryResult definition = translate_table(m_, source_, database_, name, &notes, &rules);
  // Notes are taken over before the result is checked, so a table whose definition failed still
  // shows them.
  for (const std::string& note : notes) out_.objects[at].change(note_text(note));
  if (!definition.ok) {
    out_.objects[at].problem("the definition could not be read: " + definition.text);
    // Without a definition neither columns nor keys are assessed; the table's own entry carries
    // the reason.
    return;
  }
  if (!rules.trigger_name.empty())
    out_.objects[at].change("ON UPDATE CURRENT_TIMESTAMP becomes the AFTER UPDATE trigger [" + rules.trigger_name +
                            "]");
  // The same column choices the migration makes: the type map (a lossy mapping checked against
  // the rows), CHAR widths from the values, collations that keep case apart.
  const ColumnPlan plan = plan_columns(source_, name, options_.type_map);
  // A failed plan marks the table but doesn't end the work: a column the plan doesn't hold falls
  // back to target_type below.
  if (!plan.ok) out_.objects[at].problem(plan.failure);
  std::map<std::string, const ColumnChoice*> chosen;
  // The pointers lead into plan.columns, so the plan must stay alive and unchanged while `chosen`
  // is in use.
  for (const ColumnChoice& c : plan.columns) chosen[lower(c.name)] = &c;
  auto cols = columns_.find(lower(name));
  if (cols != columns_.end()) {
    // An unknown target collation is taken as ignoring case. Otherwise the name decides:
    // Latin1_General_CI_AS contains "_ci" once lowered.
    const bool target_ci =
        options_.target_collation.empty() || lower(options_.target_collation).find("_ci") != std::string::npos;
    for (const ColumnFacts& c : cols->second) {
      AssessedObject& col = add(AssessKind::Column, c.name, name);
      const auto choice = chosen.find(lower(c.name));
      const bool planned = choice != chosen.end();
      col.change(column_type_change(c.type, planned ? choice->second->type : target_type(c.type)));
      // The migration's own judgement of which collations tell case apart.
      const bool case_sensitive = !target_collation(lower(c.collation)).empty();
      if (planned && !choice->second->collation.empty())
        col.change("collation " + c.collation + " becomes " + choice->second->collation +
                   ", which tells case apart too");
      else if (case_sensitive && target_ci)
        col.change("different collation: " + c.collation + " tells upper from lower case, the target's " +
                   (options_.target_collation.empty() ? std::string("default collation")
                                                      : "collation " + options_.target_collation) +
                   " does not");
    }
  }
  keys(name, at);
}

// A read that fails has no object of its own to show, so its reason goes to the table, and the
// other kinds of key are still read.
void DatabaseAssessor::keys(const std::string& table, std::size_t table_at) {
  const KeyStatements pk = translate_primary_key(m_, source_, database_, table);
  if (!pk.ok) {
    out_.objects[table_at].problem("the primary key could not be read: " + pk.failure);
  } else if (!pk.statements.empty() || !pk.skipped.empty()) {
    // Reached only when there is a statement or a refusal, so a table without a primary key gets
    // no entry for one.
    AssessedObject& o = add(AssessKind::PrimaryKey, "PRIMARY", table);
    for (const std::string& note : pk.notes) o.change(note_text(note));
    for (const std::string& skipped : pk.skipped) o.problem(skipped);
  }
  const KeyStatements indexes = translate_indexes(m_, source_, database_, table);
  if (!indexes.ok) {
    out_.objects[table_at].problem("the indexes could not be read: " + indexes.failure);
  } else {
    std::map<std::string, std::size_t> by_name;
    // Finds the entry of an index or creates it, so a refusal for an index missing from `names`
    // still appears, and several messages for one index meet in one entry. The map holds
    // positions, as references would not survive the next add.
    auto index = [&](const std::string& name) -> AssessedObject& {
      auto it = by_name.find(name);
      if (it != by_name.end()) return out_.objects[it->second];
      by_name[name] = out_.objects.size();
      return add(AssessKind::Index, name, table);
    };
    for (const std::string& name : indexes.names) index(name);
    for (const std::string& note : indexes.notes) {
      // "Index [ix] on [t]: text" goes to index ix as "text"; a note that names no index goes to
      // the table.
      const std::string name = index_named(note);
      if (!name.empty())
        index(name).change(note_text(note.substr(note.find("]: ") + 3)));
      else
        out_.objects[table_at].change(note_text(note));
    }
    // The migration counts these as failures of the run, and those below as warnings.
    for (const std::string& skipped : indexes.skipped) index(index_named(skipped)).problem(skipped);
    // A warning keeps its full wording and counts as a change, so the index still converts.
    for (const std::string& warning : indexes.warnings) index(index_named(warning)).change(warning);
  }
  const KeyStatements fks = translate_relationships(m_, source_, database_, table);
  if (!fks.ok) {
    out_.objects[table_at].problem("the relationships could not be read: " + fks.failure);
  } else {
    for (std::size_t i = 0; i < fks.statements.size(); ++i) {
      // A statement without a matching name gets an entry with an empty one. The notes aren't tied
      // to single keys, so each foreign key of the table receives all of them.
      AssessedObject& o = add(AssessKind::ForeignKey, i < fks.names.size() ? fks.names[i] : std::string(), table);
      for (const std::string& note : fks.notes) o.change(note_text(note));
    }
  }
}

// Works in two passes: all views are translated first, because the creation order depends on which
// views each one uses, and the entries are added in the second.
void DatabaseAssessor::views() {
  Listing<TableEntry> listing = source_->tables("VIEW");
  if (!listing.ok) {
    // Leaves `stopped` unset, so run() goes on to the routines.
    out_.failures.push_back("the views of [" + database_ + "] could not be listed: " + listing.error);
    return;
  }
  std::vector<std::string> names;
  for (const TableEntry& row : listing.rows)
    if (row.user_view()) names.push_back(row.name);
  std::vector<ViewTranslation> translations;
  for (const std::string& name : names) {
    if (stopping()) {
      out_.stopped = true;
      // Entries are added only in the second pass, so a stop here leaves no view of this database
      // in the report.
      return;
    }
    m_.hold();
    translations.push_back(translate_view(m_, source_, database_, name));
    m_.take_held();
    progress(name);
  }
  // Taken in the migration's order, so a view that reads one that needs work is said to be
  // blocked by it, as the migration says.
  std::vector<bool> sendable(names.size(), false);
  std::vector<std::size_t> at(names.size(), 0);
  for (std::size_t i : view_creation_order(names, translations)) {
    const ViewTranslation& t = translations[i];
    at[i] = out_.objects.size();
    AssessedObject& o = add(AssessKind::View, names[i]);
    for (const std::string& note : t.notes) o.change(note_text(note));
    // The first used view that isn't sendable is named. If b reads a, and a has an unsupported
    // construct, b says that it reads view [a]. A view isn't blocked by itself.
    std::string blocked_by;
    for (const std::string& used : t.uses)
      for (std::size_t k = 0; k < names.size() && blocked_by.empty(); ++k)
        if (k != i && sql_text::equal_ignoring_case(names[k], used) && !sendable[k]) blocked_by = names[k];
    if (!t.ok)
      o.problem(t.statement);
    else if (!t.unsupported.empty())
      o.problem("not sent, " + t.reason());
    else if (!blocked_by.empty())
      o.problem("not sent, it reads view [" + blocked_by + "], which was not created");
    // A view that converts with changes is still sendable and blocks nothing.
    sendable[i] = o.status != AssessStatus::NeedsWork;
    // When the translation itself failed, the statement holds the reason and not T-SQL, so it
    // isn't shown as such.
    if (!sendable[i] && t.ok) {
      m_.hold();
      const QueryResult text = mysql::definition_text(m_, source_, mysql::view_definition_query(names[i]));
      m_.take_held();
      needs_work_text(o, text.ok ? text.text : std::string(), t.statement);
    }
  }
}

void DatabaseAssessor::routines(RoutineCatalog& catalog) {
  // The migration creates the functions, then the procedures, each kind after the routines of
  // its kind it calls; one whose callee is not created is not sent.
  for (const bool functions : {true, false}) {
    // Starts empty for each kind, so functions that failed don't block procedures through it.
    // Names go in lowered and are looked up as `calls` spells them, which must therefore be lower
    // case too.
    std::set<std::string> failed;
    for (const std::string& name : catalog.creation_order()) {
      const RoutineCatalog::Routine* r = catalog.routine(name);
      // The order lists both kinds together, so each pass skips the routines of the other.
      if (!r || r->function != functions) continue;
      if (stopping()) {
        out_.stopped = true;
        return;
      }
      const RoutineTranslation& t = catalog.translation(name);
      AssessedObject& o = add(functions ? AssessKind::Function : AssessKind::Procedure, name);
      for (const std::string& note : t.notes) o.change(note_text(note));
      // Names the first callee that failed. A blocked routine joins `failed` as well, so the block
      // passes along: when a fails, b that calls a is blocked, then c that calls b.
      std::string blocked;
      for (const std::string& call : t.calls)
        if (failed.count(call) && blocked.empty()) blocked = "it calls [" + call + "], which was not created";
      if (!t.reason().empty())
        o.problem("not sent, " + t.reason());
      else if (!blocked.empty())
        o.problem("not sent, " + blocked);
      // The source text is fetched only for routines that need work, which spares a query for the
      // rest.
      if (o.status == AssessStatus::NeedsWork) {
        failed.insert(lower(name));
        m_.hold();
        std::string text = routine_source(m_, source_, functions ? "function" : "procedure", name);
        m_.take_held();
        needs_work_text(o, std::move(text), t.statement);
      }
      progress(name);
    }
  }
}

// Triggers that fire together become one T-SQL trigger under the first one's name. Grouping looks
// at neighbours only, so it relies on the catalog listing such triggers side by side.
void DatabaseAssessor::triggers(RoutineCatalog& catalog) {
  const auto& triggers = catalog.triggers();
  for (std::size_t at = 0; at < triggers.size();) {
    if (stopping()) {
      out_.stopped = true;
      return;
    }
    // If triggers 0 and 1 fire together and 2 doesn't, `end` becomes 2, names holds the first two
    // and the next group starts at 2.
    std::size_t end = at + 1;
    while (end < triggers.size() && RoutineCatalog::fire_together(triggers[at], triggers[end])) ++end;
    std::vector<std::string> names;
    for (std::size_t k = at; k < end; ++k) names.push_back(triggers[k].name);
    m_.hold();
    const RoutineTranslation t = catalog.translate_triggers(names);
    m_.take_held();
    AssessedObject& first = add(AssessKind::Trigger, names[0], triggers[at].table);
    for (const std::string& note : t.notes) first.change(note_text(note));
    if (!t.reason().empty()) {
      first.problem("not sent, " + t.reason());
      m_.hold();
      std::string text = routine_source(m_, source_, "trigger", names[0]);
      m_.take_held();
      needs_work_text(first, std::move(text), t.statement);
    }
    // Read before the loop below, whose adds may move the elements and leave `first` dangling.
    const bool created = first.status != AssessStatus::NeedsWork;
    for (std::size_t k = 1; k < names.size(); ++k) {
      // The followers share the fate of the first: a change when it can be created, a problem when
      // it can't.
      AssessedObject& o = add(AssessKind::Trigger, names[k], triggers[at].table);
      if (created)
        o.change("runs in trigger [" + names[0] + "], after the triggers before it of " + upper(triggers[at].timing) +
                 " " + upper(triggers[at].event) + " on [" + triggers[at].table + "]");
      else
        o.problem("not created, it runs in trigger [" + names[0] + "], which was not created");
    }
    progress(names[0]);
    at = end;
  }
}

// False means that the database couldn't be selected or its tables couldn't be listed. A stop, or
// views or routines that can't be listed, still gives true and shows in out_.stopped or the
// failures.
bool DatabaseAssessor::run() {
  // The information_schema queries filter by database(), so nothing may be read before this
  // succeeds.
  const ExecOutcome use = source_->run("use " + mysql::backquoted(database_));
  if (!use.ok) {
    out_.failures.push_back("the database [" + database_ + "] could not be selected: " + use.error);
    return false;
  }
  Listing<TableEntry> listing = source_->tables("TABLE");
  if (!listing.ok) {
    out_.failures.push_back("the tables of [" + database_ + "] could not be listed: " + listing.error);
    return false;
  }
  // Recorded only after both steps above, so a database that couldn't be opened appears among the
  // failures alone.
  out_.databases.push_back(database_);
  std::vector<std::string> tables;
  for (const TableEntry& row : listing.rows)
    if (row.type != "VIEW") tables.push_back(row.name);
  // Tables and views are most of the work; the routines count as one more step each when known.
  total_ = tables.size() + 1;
  if (Listing<TableEntry> views = source_->tables("VIEW"); views.ok) total_ += views.rows.size();
  m_.hold();
  // Must come before the tables, as table() looks its columns up in columns_ and would add none
  // without them.
  read_columns();
  read_sizes(tables);
  m_.take_held();
  for (const std::string& name : tables) {
    if (stopping()) {
      out_.stopped = true;
      return true;
    }
    m_.hold();
    table(name);
    m_.take_held();
    progress(name);
  }
  views();
  if (out_.stopped) return true;
  m_.hold();
  RoutineCatalog catalog(m_, source_, database_);
  // Asked for inside the hold, so messages from translating fall within it and routines() can
  // report between its own steps.
  if (catalog.ok()) catalog.creation_order();  // reads and translates every routine once
  m_.take_held();
  if (!catalog.ok()) {
    out_.failures.push_back("the routines of [" + database_ + "] could not be listed: " + catalog.failure());
    return true;
  }
  routines(catalog);
  if (out_.stopped) return true;
  triggers(catalog);
  if (out_.stopped) return true;
  // Each event needs work, with the same reason, as events aren't migrated.
  for (const std::string& e : catalog.events()) add(AssessKind::Event, e).problem("not migrated: " + event_reason());
  return true;
}

// The digits of "(n)" or "(p,s)" after the type's name, as text.
std::string arguments_of(std::string_view type) {
  // "decimal(10,2) unsigned" gives "10,2" and "varchar(max)" gives "max". Without an opening
  // bracket the result is empty; without a closing one it is the rest of the text.
  const std::size_t open = type.find('(');
  if (open == std::string_view::npos) return {};
  const std::size_t close = type.find(')', open);
  return std::string(type.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
}

long long number_of(std::string_view digits) {
  // 2^40 stands above any length a MySQL column can declare, so "max" compares as wider than a
  // number.
  if (digits == "max") return 1LL << 40;
  return definition::width_value(digits);
}

}  // namespace

// An empty result has two meanings: with `error` set the listing failed, without it the server
// holds only its own databases.
std::vector<std::string> user_databases(Connection* source, std::string* error) {
  std::vector<std::string> names;
  if (!connected(source)) {
    if (error) *error = "No Connection!";
    return names;
  }
  Listing<std::string> listing = source->catalogs();
  if (!listing.ok) {
    if (error) *error = listing.error;
    return names;
  }
  for (const std::string& n : listing.rows)
    if (!is_system_database(n)) names.push_back(n);
  return names;
}

// Adds to `out` and clears nothing, so several databases can share one Assessment. When it returns
// false, the last failure is the reason.
bool assess_database(Messenger& messenger, Connection* source, std::string_view database, const AssessOptions& options,
                     Assessment& out) {
  if (!connected(source)) {
    out.failures.push_back("the source is not connected: No Connection!");
    return false;
  }
  DatabaseAssessor assessor(messenger, source, database, options, out);
  return assessor.run();
}

// Returns an empty text when the mapping loses and widens nothing worth telling, which change()
// then ignores. The base name picks the rule, while the full column type is what the message
// shows.
std::string column_type_change(const SourceColumnType& column, const std::string& target) {
  const std::string type = lower(column.data_type);
  std::string shown = lower(column.column_type);
  // Removes the nine characters of " zerofill", so "int(10) unsigned zerofill" is shown as
  // "int(10) unsigned".
  if (const auto z = shown.find(" zerofill"); z != std::string::npos) shown.erase(z, 9);
  const bool unsigned_type = shown.find("unsigned") != std::string::npos;
  const std::string args = arguments_of(shown);
  const std::string target_base = target.substr(0, target.find('('));
  const std::string target_args = arguments_of(target);
  const std::string becomes = shown + " becomes " + target;
  auto is = [&](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return type == n; });
  };
  // The display width isn't compared: int(11) to int is no change, while "int(10) unsigned" to
  // bigint is reported as widened.
  if (is({"tinyint", "smallint", "mediumint", "int", "integer", "bigint"})) {
    const std::string natural = type == "integer" ? "int" : type;
    if (!unsigned_type && target == natural) return {};
    return "type widened: " + becomes;
  }
  // varchar(40) to nvarchar(40) is no change, to nvarchar(80) or nvarchar(max) it is widened, and
  // to a shorter length it is changed.
  if (is({"char", "varchar"})) {
    if (target == type + "(" + args + ")" || target == "n" + type + "(" + args + ")") return {};
    if (number_of(target_args) > number_of(args) || target_args == "max") return "type widened: " + becomes;
    return "type changed: " + becomes;
  }
  if (is({"tinytext", "text", "mediumtext", "longtext", "json"}) && target.ends_with("varchar(max)")) return {};
  if (is({"tinyblob", "blob", "mediumblob", "longblob"}) && target == "varbinary(max)") return {};
  if (is({"binary", "varbinary"})) {
    if (target == type + "(" + args + ")") return {};
    return (number_of(target_args) > number_of(args) ? "type widened: " : "type changed: ") + becomes;
  }
  // A decimal without arguments counts as decimal(10), MySQL's default precision.
  if (is({"decimal", "numeric"}) && target_base == "decimal" && target_args == (args.empty() ? "10" : args)) return {};
  if (type == "float" && target == "float(24)") return {};
  if (is({"double", "real"}) && target == "float(53)") return {};
  // A datetime without digits keeps no fractions of a second, so it matches datetime2(0), and
  // datetime(6) matches datetime2(6).
  if (type == "datetime" && target == "datetime2(" + (args.empty() ? std::string("0") : args) + ")") return {};
  if (type == "date" && target == "date") return {};
  if (type == "time" && target_base == "time") return {};
  // Reported for each timestamp column whatever the target type, because the time zone behaviour
  // is lost even when the digits match.
  if (type == "timestamp")
    return "type changed: " + becomes + ", without the conversion to and from the session's time zone";
  // Comes last, for types without a rule of their own: identical text is no change, anything else
  // is reported.
  if (target == shown) return {};
  return "type changed: " + becomes;
}

// Lines count from 1, and 0 means not found. The tries run from the most exact hint to the
// vaguest: a quoted piece, a name in brackets, then the leading words. Case is ignored throughout.
int line_of(std::string_view text, std::string_view construct) {
  if (text.empty() || construct.empty()) return 0;
  const std::string haystack = lower(text);
  auto line_at = [&](std::size_t pos) {
    return 1 + static_cast<int>(std::count(haystack.begin(), haystack.begin() + static_cast<long>(pos), '\n'));
  };
  // A quoted piece of the source ("the definition is not read from \"...\" on") is looked up as it is.
  if (const std::size_t q = construct.find('"'); q != std::string_view::npos) {
    const std::size_t e = construct.find('"', q + 1);
    if (e != std::string_view::npos && e > q + 1) {
      const std::string piece = lower(construct.substr(q + 1, e - q - 1));
      if (const std::size_t at = haystack.find(piece); at != std::string::npos) return line_at(at);
    }
  }
  // A name in brackets ("it calls [f], which was not created") is where that name is used.
  if (const std::size_t b = construct.find('['); b != std::string_view::npos) {
    const std::size_t e = construct.find(']', b + 1);
    if (e != std::string_view::npos && e > b + 1) {
      const std::string name = lower(construct.substr(b + 1, e - b - 1));
      // After the first line, which names the object itself.
      const std::size_t from = std::min(haystack.find('\n'), haystack.size());
      if (const std::size_t at = haystack.find(name, from); at != std::string::npos) return line_at(at);
      if (const std::size_t at = haystack.find(name); at != std::string::npos) return line_at(at);
    }
  }
  // Otherwise the construct's leading keywords ("INSERT IGNORE", "GET DIAGNOSTICS"), then its
  // first word that is in the text.
  std::vector<std::string> words;
  std::string word;
  for (char ch : construct) {
    if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    } else {
      if (!word.empty()) words.push_back(word);
      word.clear();
      // Ends the phrase at the first bracket, comma or dot: "GET DIAGNOSTICS (x)" gives "get" and
      // "diagnostics". The finished word is already stored and cleared, so the push after the loop
      // doesn't repeat it.
      if (ch == '(' || ch == ',' || ch == '.') break;
    }
  }
  if (!word.empty()) words.push_back(word);
  // Leading small words of the reason ("the system variable ...", "a CONTINUE handler") are no construct.
  static const std::set<std::string> kSmall = {"the", "a", "an", "of", "in", "with", "for", "type"};
  while (!words.empty() && kSmall.count(words.front())) words.erase(words.begin());
  // Drops words from the end until a phrase is found: "insert ignore into" is tried first, then
  // "insert ignore", then "insert". The words are joined by one space, so the text must separate
  // them the same way.
  for (std::size_t n = words.size(); n > 0; --n) {
    std::string phrase;
    for (std::size_t i = 0; i < n; ++i) phrase += (i ? " " : "") + words[i];
    // One or two letters would turn up inside almost any text and point to a random line.
    if (phrase.size() < 3) continue;
    if (const std::size_t at = haystack.find(phrase); at != std::string::npos) return line_at(at);
  }
  return 0;
}

}  // namespace tabulon
