#pragma once
// What a migration of source databases would make of each object, asked before any target
// exists: every table, column, key, index, foreign key, view, routine, trigger and event goes
// through the translators the migration runs use, and lands in one of three piles: converts as
// it is, converts with named changes, or needs work (the construct, the reason, the line). The
// source is only read.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "task/scheduler_state.h"
#include "translate/type_map.h"
#include "translate/type_table.h"

namespace tabulon {

class Connection;
class Messenger;

enum class AssessKind { Table, Column, PrimaryKey, Index, ForeignKey, View, Function, Procedure, Trigger, Event };
enum class AssessStatus { Converts, WithChanges, NeedsWork };

inline constexpr AssessKind kAssessKinds[] = {
    AssessKind::Table, AssessKind::Column,   AssessKind::PrimaryKey, AssessKind::Index,   AssessKind::ForeignKey,
    AssessKind::View,  AssessKind::Function, AssessKind::Procedure,  AssessKind::Trigger, AssessKind::Event};
inline constexpr AssessStatus kAssessStatuses[] = {AssessStatus::Converts, AssessStatus::WithChanges,
                                                   AssessStatus::NeedsWork};

/// "table", "column", "primary key", "index", "foreign key", "view", "function", "procedure",
/// "trigger", "event".
const char* kind_name(AssessKind kind);
/// "converts", "converts with changes", "needs work".
const char* status_name(AssessStatus status);
/// The JSON spelling: "converts", "changes", "needs_work".
const char* status_key(AssessStatus status);

/// One object and what the translation makes of it.
struct AssessedObject {
  AssessKind kind = AssessKind::Table;
  std::string database;
  std::string name;   ///< columns, keys, indexes and triggers: their own name
  std::string table;  ///< the table a column, key, index, foreign key or trigger belongs to
  AssessStatus status = AssessStatus::Converts;
  std::vector<std::string> changes;   ///< what it becomes on the way, one named change each
  std::vector<std::string> problems;  ///< needs work: the construct and why it is not sent
  int line = 0;                       ///< the line of the source text the first problem is on; 0 unknown
  std::string source_text;            ///< needs work: the source's definition, when it has one
  std::string tsql;                   ///< needs work: the T-SQL as far as it was written

  void change(std::string what);
  void problem(std::string why);
};

/// A table's size as the source counts it.
struct TableSize {
  std::string database, table;
  std::int64_t rows = -1;   ///< -1: unknown
  std::int64_t bytes = -1;  ///< data and index bytes; -1: unknown
  bool exact_rows = false;  ///< counted with select count(*), not taken from the statistics
};

/// The copy's throughput the estimate is made with.
struct CopyRate {
  double bytes_per_second = 0;
  bool measured = false;
  std::string how;  ///< how it was obtained, said in the report as it is
};

/// A run's findings over one or more databases.
struct Assessment {
  std::string source_server;  ///< the source's DBMS name and version
  std::string started_at;     ///< local time, "YYYY-MM-DD hh:mm:ss"
  double seconds = 0;         ///< how long the assessment took
  std::vector<std::string> databases;
  std::vector<std::string> failures;  ///< what could not be read at all (a database, a listing)
  std::vector<AssessedObject> objects;
  std::vector<TableSize> sizes;
  CopyRate rate;
  bool stopped = false;  ///< a stop ended it early: what it holds is a part

  std::int64_t total_rows() const;
  std::int64_t total_bytes() const;
  /// The copy time the rate gives for the total bytes; -1 when unknown.
  double estimated_seconds() const;
  int count(AssessKind kind, AssessStatus status) const;
};

struct AssessOptions {
  bool exact_counts = false;  ///< count every table's rows rather than take the statistics' estimate
  /// The target's default collation when one is configured (its columns take it); empty:
  /// SQL Server's default, which compares without regard to case.
  std::string target_collation;
  /// The user's types, as the migration takes them (its lossy mappings checked on the rows).
  TypeMap type_map;
  const SchedulerStateCell* state = nullptr;  ///< read between objects; null: never stop
  /// Called after each table, view, routine or trigger with the database and the object's name.
  std::function<void(std::string_view database, std::string_view object)> on_object;
  /// Called with the part (0 to 1) of the run done so far.
  std::function<void(double done)> on_progress;
};

/// The databases of the source that are not the server's own (mysql, sys, information_schema,
/// performance_schema); empty with *error set when they cannot be listed.
std::vector<std::string> user_databases(Connection* source, std::string* error = nullptr);

/// Assesses one database: selects it on the source, reads and translates everything in it, and
/// adds the objects and sizes to `out`. False (with the reason in out.failures) when the
/// database cannot be selected or its tables cannot be listed.
bool assess_database(Messenger& messenger, Connection* source, std::string_view database, const AssessOptions& options,
                     Assessment& out);

/// The change a column's type undergoes on the way to the SQL Server type the type table gives
/// it ("type widened: int unsigned becomes bigint"); empty when the type means the same there.
std::string column_type_change(const SourceColumnType& column, const std::string& target_type);

/// The line (1-based) of `text` where a construct a translator named ("INSERT IGNORE",
/// "the definition is not read from \"...\" on") first shows; 0 when it cannot be found.
int line_of(std::string_view text, std::string_view construct);

}  // namespace tabulon
