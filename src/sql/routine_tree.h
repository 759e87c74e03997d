#pragma once
// A MySQL stored function, procedure or trigger as a tree of statements over the view tree's
// expressions and queries: the parser builds it from "show create ...", the routine writer
// prints it as T-SQL.

#include <memory>
#include <string>
#include <vector>

#include "sql/syntax_tree.h"

namespace tabulon::sql {

struct Stmt;
using StmtPtr = std::shared_ptr<Stmt>;
using StmtList = std::vector<StmtPtr>;

/// target = value: a local variable or column (Column), a user variable (Variable), NEW.c.
struct Assignment {
  ExprPtr target;
  ExprPtr value;
};

/// One branch of IF or of the CASE statement; `when` is null for ELSE.
struct Branch {
  ExprPtr when;
  StmtList body;
};

/// A column of CREATE TEMPORARY TABLE.
struct ColumnDef {
  std::string name;
  std::string type;  ///< as MySQL writes it, lower case: "decimal(5,2)", "varchar(20)"
  bool not_null = false;
  bool primary = false;
  ExprPtr default_value;
};

struct Stmt {
  enum class Kind {
    Block,             ///< label; body
    DeclareVar,        ///< names; type; value: DEFAULT
    DeclareCondition,  ///< names[0]; sqlstate: "sqlstate 'x'" or the error number
    DeclareCursor,     ///< names[0]; query
    DeclareHandler,    ///< flag: EXIT; conditions; body[0]
    Set,               ///< assignments
    If,                ///< branches
    Case,              ///< value: operand (or null); branches
    While,             ///< label; value: condition; body
    Repeat,            ///< label; body; value: UNTIL condition
    Loop,              ///< label; body
    Leave,             ///< label
    Iterate,           ///< label
    Open,              ///< names[0]
    Fetch,             ///< names[0]; targets
    Close,             ///< names[0]
    Select,            ///< query; targets: INTO
    Insert,       ///< table; columns; rows or query; assignments: ON DUPLICATE KEY UPDATE; flag: REPLACE; flag2: IGNORE
    Update,       ///< tables; assignments; where; order; limit
    Delete,       ///< delete_targets (multi-table); tables; where; order; limit
    Call,         ///< text: procedure; args
    Return,       ///< value
    Signal,       ///< sqlstate or names[0] (a condition); assignments: SET items (target: Column of the item name)
    Resignal,     ///< as Signal
    CreateTemp,   ///< table; column_defs or query; flag: IF NOT EXISTS
    DropTable,    ///< table; flag: TEMPORARY; flag2: IF EXISTS
    Prepare,      ///< names[0]; value: the text
    Execute,      ///< names[0]; args: USING
    Deallocate,   ///< names[0]
    Transaction,  ///< text: start transaction, commit, rollback
  };
  Kind kind;
  std::size_t offset = 0;  ///< where it starts in the text
  std::string label;
  std::string text;
  bool flag = false;
  bool flag2 = false;
  StmtList body;
  std::vector<Branch> branches;
  ExprPtr value;
  std::vector<std::string> names;
  std::string type;
  std::string sqlstate;
  std::vector<std::string> conditions;  ///< handler: "not found", "sqlexception", "sqlwarning", "sqlstate 'x'", a
                                        ///< number or a condition's name (lower case)
  std::vector<Assignment> assignments;
  std::vector<ExprPtr> targets;
  QueryPtr query;
  std::vector<std::string> table;  ///< [database,] table
  std::vector<std::string> columns;
  std::vector<std::vector<ExprPtr>> rows;
  std::vector<JoinExpr> tables;
  std::vector<std::vector<std::string>> delete_targets;
  ExprPtr where;
  std::vector<OrderItem> order;
  Limit limit;
  std::vector<ColumnDef> column_defs;
  std::vector<ExprPtr> args;

  explicit Stmt(Kind k) : kind(k) {}
};

struct Parameter {
  std::string mode;  ///< in, out, inout; in for a function's
  std::string name;
  std::string type;  ///< as MySQL writes it, lower case
};

struct Routine {
  enum class Kind { Function, Procedure, Trigger };
  Kind kind = Kind::Procedure;
  std::string name;
  std::vector<Parameter> params;
  std::string returns;  ///< a function's type
  bool deterministic = false;
  // A trigger:
  std::string timing;              ///< before, after
  std::string event;               ///< insert, update, delete
  std::vector<std::string> table;  ///< [database,] table
  std::string order;               ///< follows, precedes or empty
  std::string order_other;         ///< the trigger it follows or precedes
  StmtPtr body;
};

}  // namespace tabulon::sql
