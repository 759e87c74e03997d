#pragma once
// MySQL's stored functions, procedures and triggers as SQL Server's: read from the source's
// catalog ("show create ..."), parsed with their bodies and written as T-SQL. A routine or
// trigger that T-SQL cannot give the same behaviour is named with the reason, never sent.

#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dialects/query_result.h"
#include "sql/routine_writer.h"

namespace tabulon {

class Connection;
class Messenger;

/// The translation of one routine or trigger.
struct RoutineTranslation {
  bool ok = true;                        ///< false: `failure` says why there is no statement
  std::string failure;                   ///< the source's failure text, or where the parser stopped
  std::string statement;                 ///< CREATE FUNCTION, PROCEDURE or TRIGGER, no trailing line feed
  std::vector<std::string> notes;        ///< what changed on the way (reported with "T::")
  std::vector<std::string> unsupported;  ///< constructs without a counterpart: do not send it
  std::vector<std::string> calls;        ///< stored functions and procedures it calls (lower case)

  /// The reason it is not sent, for the E:: line; empty when it can be.
  std::string reason() const;
};

/// Why a scheduled event is not migrated: SQL Server keeps no schedules in a database.
std::string event_reason();

/// The T-SQL type of a MySQL type as routines write it ("varchar(20)", "decimal(10,2)").
std::string routine_type(const std::string& mysql_type);

/// Translates a "show create function|procedure|trigger" text with what the context knows.
RoutineTranslation translate_routine_text(std::string_view text, const sql::RoutineContext& context);

/// Translates the "show create trigger" texts of triggers of one table, timing and event as one
/// trigger named after the first, their bodies in the given order.
RoutineTranslation translate_trigger_texts(const std::vector<std::string>& texts, const sql::RoutineContext& context);

/// What the source database holds besides tables and views, read once from its catalog.
class RoutineCatalog {
 public:
  struct Routine {
    std::string name;
    bool function = false;
    std::vector<sql::Parameter> params;
  };
  struct Trigger {
    std::string name;
    std::string table;
    std::string timing;  ///< lower case
    std::string event;   ///< lower case
  };

  /// Reads the lists; `ok()` false (and `failure()`) when they cannot be read.
  RoutineCatalog(Messenger& messenger, Connection* source, std::string_view database);

  bool ok() const { return ok_; }
  const std::string& failure() const { return failure_; }
  const std::vector<Routine>& routines() const { return routines_; }
  const std::vector<Trigger>& triggers() const { return triggers_; }
  const std::vector<std::string>& events() const { return events_; }
  const Routine* routine(std::string_view name) const;
  const Trigger* trigger(std::string_view name) const;

  /// Whether two triggers fire on the same table, timing and event: on the target they are one.
  static bool fire_together(const Trigger& a, const Trigger& b);

  /// The routine's or trigger's definition translated.
  RoutineTranslation translate_routine(std::string_view name);
  RoutineTranslation translate_trigger(std::string_view name);
  /// Several triggers of one table, timing and event, in their order, as one T-SQL trigger named
  /// after the first that runs their bodies in that order: SQL Server keeps no order among a
  /// table's AFTER triggers, and has one INSTEAD OF trigger per event.
  RoutineTranslation translate_triggers(const std::vector<std::string>& names);

  /// The functions first, each after the functions it calls; then the procedures, each after
  /// the procedures it calls. Translations are kept, so each is read once.
  std::vector<std::string> creation_order();
  const RoutineTranslation& translation(std::string_view name);

 private:
  sql::RoutineContext context_for(const std::string& table);
  RoutineTranslation read_and_translate(std::string_view kind, std::string_view name, const std::string& table);
  QueryResult definition(std::string_view kind, std::string_view name);

  Messenger& messenger_;
  Connection* source_;
  std::string database_;
  bool ok_ = true;
  std::string failure_;
  std::vector<Routine> routines_;
  std::vector<Trigger> triggers_;
  std::vector<std::string> events_;
  std::deque<std::pair<std::string, RoutineTranslation>> translations_;
  std::map<std::string, std::vector<std::vector<std::string>>>
      unique_keys_;  // by table, read once  // references stay valid
};

}  // namespace tabulon
