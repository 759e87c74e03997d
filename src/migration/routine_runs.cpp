/*
 * Recreates the stored functions, procedures and triggers of a MySQL source database on a SQL
 * Server target and names scheduled events as not migrated. Each public run builds its own
 * RoutineCatalog from the source and returns -1 with listing_failed set when the catalog cannot be
 * read. Translated statements go to the target through create_one, which also counts and records
 * the outcome; triggers first pass through trigger_group, which merges those that fire together.
 * Results are added to the caller's MigrationTally, so one tally can span several runs.
 */
#include "migration/routine_runs.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "data/connection.h"
#include "data/statements.h"
#include "dialects/mssql_dialect.h"
#include "dialects/mysql_dialect.h"
#include "report/report.h"
#include "sql/sql_text.h"
#include "task/messages.h"
#include "translate/routine_translator.h"
#include "translate/table_translator.h"

namespace tabulon {

namespace {

std::string lower(std::string_view s) { return sql_text::ascii_lower(s); }

std::string upper(std::string_view s) { return sql_text::ascii_upper(s); }

// Asked after an object or trigger group is finished, so a stop does not interrupt one halfway.
bool stopping(const MigrationContext& c) { return c.state && stop_requested(*c.state); }

void keep_scratch(MigrationContext& c, std::string_view name, std::string_view suffix, const std::string& text,
                  MigrationTally& tally) {
  const std::filesystem::path path = scratch_file(c.data_cache, name, suffix);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // The two results are taken separately so that a short write still closes the file. The close
  // counts too, because buffered text may reach the disk only then and a full disk would show up
  // there.
  const bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool closed = f && std::fclose(f) == 0;
  if (written && closed) return;
  c.messenger.report("E::Scratch file of [%.*s] could not be written", static_cast<int>(name.size()), name.data());
  ++tally.files_failed;
}

// Creates one translated routine or trigger, or says why not. `what`: FUNCTION, PROCEDURE or TRIGGER.
bool create_one(MigrationContext& c, std::string_view database, const char* what, const std::string& name,
                const RoutineTranslation& t, const std::string& blocked, MigrationTally& tally) {
  Messenger& m = c.messenger;
  const int n = static_cast<int>(name.size());
  m.report("%s: [%.*s].[%.*s] Converting..... ", what, static_cast<int>(database.size()), database.data(), n,
           name.data());
  ObjectReport record;
  record.kind = ObjectReport::Kind::Step;
  record.name = std::string(what) + " " + name;
  // Notes are reported before the outcome is known, so they appear for an object that ends up not
  // created as well.
  for (const std::string& note : t.notes) {
    m.report("T::%s [%.*s]: %s", what, n, name.data(), note.c_str());
    record.warnings.push_back(note);
  }
  // The file is kept even when the statement is then held back as unsupported or blocked; only a
  // failed translation leaves none. The first letter of `what` picks the suffix: T gives .trg, F
  // gives .fn, and P falls through to .prc.
  if (t.ok) keep_scratch(c, name, what[0] == 'T' ? ".trg" : what[0] == 'F' ? ".fn" : ".prc", t.statement, tally);
  std::string reason;
  // The first obstacle found is the one reported, and the target is contacted only in the last
  // branch. An empty reason means created, which is why each failure text starts with fixed words:
  // an empty error text from the target still counts as a failure.
  if (!t.ok)
    reason = "not sent, " + t.failure;
  else if (!t.unsupported.empty())
    reason = "not sent, " + t.reason();
  else if (!blocked.empty())
    reason = "not sent, " + blocked;
  else if (!connected(c.target))
    reason = "No Connection!";
  else if (const ExecOutcome o = c.target->run(t.statement); !o.ok)
    reason = "refused by the target: " + o.error;
  const bool trigger = what[0] == 'T';
  // Counts the attempt whatever its outcome; closing_counts subtracts the failures to get the
  // number created.
  ++(trigger ? tally.triggers : tally.routines);
  if (!reason.empty()) {
    m.report("Create %s [%.*s] failure!!!", what, n, name.data());
    m.report("E::%s [%.*s] %s", what, n, name.data(), reason.c_str());
    ++(trigger ? tally.triggers_failed : tally.routines_failed);
    record.created = false;
    record.failures.push_back(reason);
  } else {
    m.report("Create %s [%.*s] SUCCESSFULLY!!!", what, n, name.data());
  }
  if (c.recorder) c.recorder->add(std::move(record));
  return reason.empty();
}

// The routines of one kind, each after those it calls; one whose callee was not created is not sent.
void routines_of_kind(MigrationContext& c, std::string_view database, RoutineCatalog& catalog, bool functions,
                      MigrationTally& tally) {
  // Holds lower-cased names and is searched by exact match, so the names in `calls` have to come
  // in the same case.
  std::set<std::string> failed;
  for (const std::string& name : catalog.creation_order()) {
    const RoutineCatalog::Routine* r = catalog.routine(name);
    if (!r || r->function != functions) continue;
    const RoutineTranslation& t = catalog.translation(name);
    std::string blocked;
    // Blocking passes along a chain: if C is refused, B that calls C is not sent and joins the
    // set, and then A that calls B is not sent either. A callee placed later in the order is not
    // in the set yet and does not block.
    for (const std::string& call : t.calls)
      if (failed.count(call) && blocked.empty()) blocked = "it calls [" + call + "], which was not created";
    if (!create_one(c, database, functions ? "FUNCTION" : "PROCEDURE", name, t, blocked, tally))
      failed.insert(lower(name));
    if (stopping(c)) {
      tally.stopped = true;
      return;
    }
  }
}

bool same_group(const RoutineCatalog::Trigger& a, const RoutineCatalog::Trigger& b) {
  return RoutineCatalog::fire_together(a, b);
}

// The table's ON UPDATE CURRENT_TIMESTAMP steps, as its definition's translation writes them; empty
// when it has none or its definition cannot be read.
RuleTranslation table_rules(MigrationContext& c, const std::string& table) {
  if (!connected(c.source)) return {};
  // The trigger name comes out of the same translation as the steps, which is how trigger_group
  // knows which trigger of the table to drop.
  const QueryResult read = mysql::definition_text(c.messenger, c.source, mysql::table_definition_query(table));
  if (!read.ok) return {};
  return translate_table_definition(read.text, table).rules;
}

// The triggers [at, end) of one table, timing and event become one, which runs them in their order:
// SQL Server keeps no order among AFTER triggers and has one INSTEAD OF trigger per event.
bool trigger_group(MigrationContext& c, std::string_view database, RoutineCatalog& catalog, std::size_t at,
                   std::size_t end, MigrationTally& tally) {
  Messenger& m = c.messenger;
  const auto& triggers = catalog.triggers();
  // Catalog order is kept, and the first name becomes the name of the merged trigger.
  std::vector<std::string> names;
  for (std::size_t k = at; k < end; ++k) names.push_back(triggers[k].name);
  RoutineTranslation t = catalog.translate_triggers(names);
  // The table's ON UPDATE columns are set by a trigger of its own, made with the table: SQL Server
  // keeps no order among AFTER triggers, and a second trigger's update of the table would fire
  // the migrated one once more. So the migrated trigger sets them first and the table's own goes.
  RuleTranslation rules;
  // Must match the header the translator writes, character for character. If it is not found, the
  // steps are not inserted and the table's own trigger stays in place.
  const std::string nocount = "\nas\nbegin\n  set nocount on;\n";
  const std::size_t body = t.statement.find(nocount);
  if (t.ok && triggers[at].timing == "after" && triggers[at].event == "update" && body != std::string::npos) {
    rules = table_rules(c, triggers[at].table);
    // The insertion point is just past the nocount line, so the steps run before the translated
    // bodies.
    if (!rules.on_update_steps.empty()) t.statement.insert(body + nocount.size(), rules.on_update_steps);
  } else if (t.ok && triggers[at].timing == "before" && triggers[at].event == "update" &&
             !table_rules(c, triggers[at].table).on_update_steps.empty()) {
    // Its INSTEAD OF trigger writes every column of the row, which the ON UPDATE trigger takes for
    // the statement setting them.
    t.notes.push_back("the ON UPDATE CURRENT_TIMESTAMP columns of [" + triggers[at].table +
                      "] do not move on an UPDATE through it: it writes every column of the row itself");
  }
  // create_one raises this counter by one on failure: 2 before and 2 after means created, 3 means
  // not. The comparison has to come before the drop below, which can raise the same counter.
  const int failed_before = tally.triggers_failed;
  create_one(c, database, "TRIGGER", names[0], t, {}, tally);
  const bool created = tally.triggers_failed == failed_before;
  // The table's own trigger goes only once the merged one exists; a refused create leaves it in
  // place, still setting the columns.
  if (created && !rules.on_update_steps.empty() && connected(c.target)) {
    const std::string& own = rules.trigger_name;
    if (const ExecOutcome o = c.target->run("drop trigger if exists " + mssql::bracketed(own)); o.ok) {
      m.report("TRIGGER [%s] also sets the ON UPDATE CURRENT_TIMESTAMP columns of [%s]: trigger [%s] dropped",
               names[0].c_str(), triggers[at].table.c_str(), own.c_str());
    } else {
      // Both would run: the table's own trigger would fire the migrated one a second time.
      m.report("E::TRIGGER [%s] of [%s] could not be dropped: %s", own.c_str(), triggers[at].table.c_str(),
               o.error.c_str());
      ++tally.triggers_failed;
    }
  }
  // Starts at 1 because create_one has already counted names[0]. In a group of three this loop
  // adds the other two, and if the merged trigger failed, all three count as failed.
  for (std::size_t k = 1; k < names.size(); ++k) {
    ++tally.triggers;
    if (created) {
      m.report("T::TRIGGER [%s] runs in trigger [%s], after the triggers before it of %s %s on [%s]", names[k].c_str(),
               names[0].c_str(), upper(triggers[at].timing).c_str(), upper(triggers[at].event).c_str(),
               triggers[at].table.c_str());
    } else {
      m.report("E::TRIGGER [%s] not created, it runs in trigger [%s], which was not created", names[k].c_str(),
               names[0].c_str());
      ++tally.triggers_failed;
    }
  }
  return created;
}

void closing_counts(Messenger& m, const MigrationTally& tally) {
  // The numbers are those of the whole tally, so functions counted earlier in the same tally are
  // included under routines.
  if (tally.routines || tally.triggers || tally.events) {
    m.report("Routines: %d of %d created, triggers: %d of %d created, events: %d not migrated",
             tally.routines - tally.routines_failed, tally.routines, tally.triggers - tally.triggers_failed,
             tally.triggers, tally.events);
  }
}

}  // namespace

int functions_run(MigrationContext& c, std::string_view database, MigrationTally& tally) {
  RoutineCatalog catalog(c.messenger, c.source, database);
  if (!catalog.ok()) {
    c.messenger.report("E::The functions of [%.*s] could not be listed: %s", static_cast<int>(database.size()),
                       database.data(), catalog.failure().c_str());
    tally.listing_failed = true;
    return -1;
  }
  // Avoids a heading for a database that has procedures but no functions.
  bool any = false;
  for (const auto& r : catalog.routines()) any = any || r.function;
  if (!any) return 0;
  c.messenger.report("Convert Functions of database [%.*s]", static_cast<int>(database.size()), database.data());
  routines_of_kind(c, database, catalog, true, tally);
  return 0;
}

int procedures_and_triggers_run(MigrationContext& c, std::string_view database, MigrationTally& tally) {
  Messenger& m = c.messenger;
  RoutineCatalog catalog(m, c.source, database);
  if (!catalog.ok()) {
    m.report("E::The procedures and triggers of [%.*s] could not be listed: %s", static_cast<int>(database.size()),
             database.data(), catalog.failure().c_str());
    tally.listing_failed = true;
    return -1;
  }
  bool procedures = false;
  for (const auto& r : catalog.routines()) procedures = procedures || !r.function;
  if (procedures) {
    m.report("Convert Procedures of database [%.*s]", static_cast<int>(database.size()), database.data());
    routines_of_kind(c, database, catalog, false, tally);
    // A stop among the procedures skips the triggers, the events and the closing line.
    if (tally.stopped) return 0;
  }
  if (!catalog.triggers().empty())
    m.report("Convert Triggers of database [%.*s]", static_cast<int>(database.size()), database.data());
  const auto& triggers = catalog.triggers();
  // Walks the list group by group and relies on triggers that fire together being neighbours. With
  // a and b in one group and c in another, the first pass covers [0, 2) and the next [2, 3).
  for (std::size_t at = 0; at < triggers.size();) {
    std::size_t end = at + 1;
    while (end < triggers.size() && same_group(triggers[at], triggers[end])) ++end;
    trigger_group(c, database, catalog, at, end, tally);
    at = end;
    if (stopping(c)) {
      tally.stopped = true;
      return 0;
    }
  }
  for (const std::string& e : catalog.events()) {
    m.report("E::EVENT [%s] not migrated: %s", e.c_str(), event_reason().c_str());
    // A single event is enough to make any_failure() true.
    ++tally.events;
  }
  closing_counts(m, tally);
  return 0;
}

int routine_run(MigrationContext& c, std::string_view database, std::string_view name, MigrationTally& tally) {
  Messenger& m = c.messenger;
  const int dn = static_cast<int>(database.size());
  const int nn = static_cast<int>(name.size());
  RoutineCatalog catalog(m, c.source, database);
  if (!catalog.ok()) {
    m.report("E::The routines and triggers of [%.*s] could not be listed: %s", dn, database.data(),
             catalog.failure().c_str());
    tally.listing_failed = true;
    return -1;
  }
  bool created = false;
  // Routines are looked up first, so a routine wins over a trigger of the same name.
  if (const RoutineCatalog::Routine* r = catalog.routine(name)) {
    // The catalog's spelling, not the caller's, is used for the messages, the scratch file and the
    // report.
    const std::string found = r->name;
    const bool function = r->function;
    // No callee is checked here, hence the empty `blocked`; a missing one is left to the target to
    // accept or refuse.
    created = create_one(c, database, function ? "FUNCTION" : "PROCEDURE", found, catalog.translate_routine(found), {},
                         tally);
  } else if (catalog.trigger(name)) {
    // The trigger goes with the others of its table, timing and event: on the target they are one.
    const auto& triggers = catalog.triggers();
    // Finds the named trigger regardless of case, then widens to its whole group. If the group
    // sits at 3 to 5 and the name is at 4, `at` moves back to 3 and `end` stops at 6. This relies
    // on catalog.trigger() having matched an entry of the same list.
    std::size_t at = 0;
    while (at < triggers.size() && lower(triggers[at].name) != lower(name)) ++at;
    while (at > 0 && same_group(triggers[at - 1], triggers[at])) --at;
    std::size_t end = at + 1;
    while (end < triggers.size() && same_group(triggers[at], triggers[end])) ++end;
    created = trigger_group(c, database, catalog, at, end, tally);
  } else {
    m.report("E::No function, procedure or trigger [%.*s] in [%.*s]", nn, name.data(), dn, database.data());
    // No object was attempted, so this flag is what makes an unknown name count as a failure of
    // the run.
    tally.listing_failed = true;
    return -1;
  }
  closing_counts(m, tally);
  return created ? 1 : 0;
}

}  // namespace tabulon
