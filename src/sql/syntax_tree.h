#pragma once
// A MySQL view definition as a tree: the parser builds it from tokens, the rewrites turn its
// MySQL forms into T-SQL's, the writer prints it. Nodes keep the source's spelling (names,
// literals as their tokens) so the writer decides every quoting.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sql/sql_tokens.h"

namespace tabulon::sql {

struct Expr;
struct Query;
using ExprPtr = std::shared_ptr<Expr>;
using QueryPtr = std::shared_ptr<Query>;

struct OrderItem {
  ExprPtr expr;
  std::string direction;  ///< "", " asc" or " desc", as written after the expression
};

/// OVER (...) of a window function.
struct Window {
  std::vector<ExprPtr> partition;
  std::vector<OrderItem> order;
  std::vector<Token> frame;  ///< ROWS/RANGE ...: written alike in both, token by token
};

/// A type of CAST or CONVERT, as MySQL names it.
struct CastType {
  std::string name;   ///< lower case: signed, char, decimal, datetime, ...
  std::string size;   ///< what stood in its parentheses ("10", "6,2"); empty without
  int precision = 0;  ///< float: the size as a number
};

/// One expression. The kind says which fields hold what; sub-expressions are in `args` in the
/// order the source has them, so a walk over args, query, order and over visits the source in order.
struct Expr {
  enum class Kind {
    String,  ///< token: the literal as read
    Number,  ///< text: the digits
    Hex,     ///< text: the hex digits
    Bits,    ///< text: the binary digits
    Null,
    Bool,          ///< text: "true" or "false"
    Column,        ///< parts: the name, possibly qualified (table.column, db.table.column)
    Call,          ///< text: function (lower case); args; over
    StoredCall,    ///< text: a quoted or qualified function's own name; parts: as qualified; args
    Aggregate,     ///< text: function; flag: DISTINCT; args (none for *); over
    GroupConcat,   ///< flag: DISTINCT; args: the parts; order; flag2: SEPARATOR given, token: its literal
    Cast,          ///< args[0]; type
    Extract,       ///< unit (lower case); text: the unit's word as read; args[0]
    Position,      ///< args: needle, haystack
    Trim,          ///< text: side (both, leading, trailing); args: [chars] [string]; flag: FROM; flag2: chars
    Substring,     ///< args: string, start, [length]
    TimestampFn,   ///< text: timestampdiff or timestampadd; unit (lower case), token: its word; args: two
    Interval,      ///< args[0]: amount; unit (lower case); text: the unit's word as read
    TypedLiteral,  ///< text: date, time or timestamp; token: the literal
    Case,          ///< args: [operand] then when, then ... [else]; flag: operand; flag2: else
    Exists,        ///< flag: NOT EXISTS; query
    Subquery,      ///< query
    Paren,         ///< args[0], in parentheses in the source
    Unary,         ///< text: "-", "~", "!" or "binary"; args[0]
    Not,           ///< args[0]: NOT (the keyword)
    Collate,       ///< text: collation (lower case); args[0]
    Chain,         ///< args: operands; ops: the operators between them (lower case), same precedence
    Compare,       ///< text: =, <>, <, >, <=, >= with " any", " all" or " some" if given; args: two
    NullSafe,      ///< <=>; args: two
    IsNull,        ///< flag: IS NOT NULL; args[0]
    IsTruth,       ///< text: true, false or unknown; flag: IS NOT; args[0]
    Like,          ///< flag: NOT; args: value, pattern, [escape]
    In,            ///< flag: NOT; args: value, then the list; or query
    Between,       ///< flag: NOT; args: value, low, high
    Regexp,        ///< flag: NOT; args: value, pattern
    SoundsLike,    ///< args: two
    ItemRef,       ///< a select alias named in HAVING: target is the item's expression
    Variable,      ///< a routine's variable: text: @name as MySQL writes it (@@name: a system variable),
                   ///< or as T-SQL's after the routine writer resolves it (flag)
  };
  Kind kind;
  std::string text;
  std::string unit;
  bool flag = false;   ///< see the kind
  bool flag2 = false;  ///< see the kind
  Token token;
  std::vector<std::string> parts;
  std::vector<std::string> ops;
  std::vector<ExprPtr> args;
  QueryPtr query;
  std::vector<OrderItem> order;
  std::shared_ptr<Window> over;
  CastType type;
  ExprPtr target;
  // Set by the rewrites for T-SQL forms that have no MySQL spelling:
  bool never_unknown = false;  ///< a condition that is true or false, never unknown
  bool enclosed = false;       ///< an operator expression written inside parentheses of its own

  explicit Expr(Kind k) : kind(k) {}
};

inline ExprPtr make_expr(Expr::Kind k) { return std::make_shared<Expr>(k); }

struct Query;

/// A table reference of FROM: a table, a derived table, or a parenthesized join list.
struct TableRef;
using TablePtr = std::shared_ptr<TableRef>;

struct Join {
  std::string kind;  ///< "join" (also INNER JOIN, STRAIGHT_JOIN), "cross join", "left join", "right join"
  TablePtr right;
  ExprPtr on;                           ///< ON condition
  std::vector<std::string> using_;      ///< USING (columns)
  std::string using_left, using_right;  ///< the tables USING compares: the two read last
  bool bare() const { return kind == "join" || kind == "cross join"; }
};

/// A table followed by its joins.
struct JoinExpr {
  TablePtr first;
  std::vector<Join> joins;
};

struct TableRef {
  enum class Kind { Table, Derived, Group } kind = Kind::Table;
  std::vector<std::string> name;  ///< Table: [database,] table as the source spells them (an empty database: none)
  std::string alias;              ///< Table, Derived: empty without
  QueryPtr query;                 ///< Derived
  std::vector<JoinExpr> group;    ///< Group: the join lists in the parentheses, comma-separated
  bool temporary = false;         ///< Table: a routine's temporary table, written #name
};

struct SelectItem {
  bool star = false;
  std::string star_table;  ///< table.*: the table; empty for *
  ExprPtr expr;
  std::string alias;     ///< empty without
  std::string variable;  ///< a routine's SELECT ... INTO: the T-SQL variable the item sets
};

struct GroupItem {
  ExprPtr expr;   ///< the grouped expression, when item < 0
  int item = -1;  ///< a position or select alias: the index into the select items
};

/// One SELECT without its ORDER BY and LIMIT.
struct SelectCore {
  bool distinct = false;
  std::vector<SelectItem> items;
  std::vector<JoinExpr> from;
  ExprPtr where;
  bool grouped = false;
  std::vector<GroupItem> group_by;
  bool rollup = false;
  ExprPtr having;
  std::string into;  ///< a routine's CREATE TEMPORARY TABLE ... SELECT: T-SQL's SELECT ... INTO #table
};

struct Cte {
  std::string name;
  std::vector<std::string> columns;
  QueryPtr body;
};

struct Limit {
  bool present = false;
  std::string count, offset;
};

/// A member of a set operation: a select or a query in parentheses.
struct Member {
  std::string op;  ///< the set operator before it ("union all", "intersect", ...); empty for the first
  std::shared_ptr<SelectCore> core;
  QueryPtr query;
};

struct Query {
  bool with = false;
  std::vector<Cte> ctes;
  std::vector<Member> members;
  std::vector<OrderItem> order_by;
  Limit limit;
  // T-SQL's forms, set by the rewrites:
  std::string top;     ///< TOP (n)
  std::string offset;  ///< OFFSET n ROWS FETCH NEXT fetch ROWS ONLY
  std::string fetch;
  bool arbitrary_order = false;          ///< ORDER BY (SELECT NULL): OFFSET needs an ORDER BY
  std::vector<OrderItem> dropped_order;  ///< an ORDER BY left out, still read for what it names

  /// One select: its ORDER BY and LIMIT are the select's own.
  bool single() const { return members.size() == 1 && members[0].core; }
};

struct CreateView {
  std::string name;  ///< as the source spells it, without database
  std::vector<std::string> columns;
  QueryPtr query;
  bool check_option = false;
};

/// A column a condition or a GROUP BY names: qualifier and name, lower case.
using ColumnKey = std::pair<std::string, std::string>;

/// The qualified column an expression is, looking through what keeps it one (a collation that
/// is not binary, a select alias); nothing for anything else.
std::optional<ColumnKey> column_of(const Expr& e);

}  // namespace tabulon::sql
