#pragma once
// The parser's own declarations, shared by its two files (statements and FROM, expressions).
// Not for other users: parser.h is the interface.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "sql/parser.h"

namespace tabulon::sql {

/// Words that end an expression or a table reference where an alias could stand.
bool clause_word(const Token& t);

class Parser {
 public:
  explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}
  CreateView view_statement();
  Routine routine_statement();

 private:
  // Nesting deeper than this is not a view anyone wrote; it ends the parse, not the stack.
  static constexpr int kMaxDepth = 200;
  struct Depth {
    explicit Depth(int& d);
    ~Depth() { --d_; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
    int& d_;
  };

  // The select being read: its items name the positions and aliases GROUP BY and HAVING use.
  struct Scope {
    SelectCore* core;
    std::vector<int> items;  // the indexes of the items that are expressions (not *)
    bool in_having;
  };

  const Token& cur() const { return tokens_[std::min(i_, tokens_.size() - 1)]; }
  const Token& ahead(std::size_t k) const { return tokens_[std::min(i_ + k, tokens_.size() - 1)]; }
  [[noreturn]] void fail() const { throw ParseError{cur().offset}; }
  bool word(std::string_view w);
  void expect_word(std::string_view w);
  bool kind(TokenKind k);
  void expect(TokenKind k);
  bool op(std::string_view o);
  static bool is_name_token(const Token& t) { return t.kind == TokenKind::Name || t.kind == TokenKind::Word; }
  Scope& scope() { return scopes_.back(); }

  // statements, queries, FROM
  std::vector<std::string> column_names();
  std::vector<std::string> object_name();
  QueryPtr query();
  void limit(Limit& l);
  std::vector<OrderItem> order_list();
  void select_core(SelectCore& core);
  std::string alias_name();
  int select_alias(const std::string& lower_name) const;
  GroupItem group_item();
  void table_references(std::vector<JoinExpr>& from);
  JoinExpr join_expression();
  TablePtr table_primary();
  void shift_alias(const std::string& alias);

  // expressions, by precedence
  ExprPtr expression();
  ExprPtr and_expression();
  ExprPtr not_expression();
  ExprPtr comparison();
  ExprPtr negatable(ExprPtr left, bool negated);
  ExprPtr bit_or();
  ExprPtr bit_and();
  ExprPtr shift();
  ExprPtr additive();
  ExprPtr multiplicative();
  ExprPtr bit_xor();
  ExprPtr unary();
  ExprPtr primary();
  ExprPtr word_primary();
  ExprPtr case_expression();
  std::vector<ExprPtr> arguments();
  CastType cast_type();
  ExprPtr function(const std::string& f);
  std::shared_ptr<Window> over();
  ExprPtr aggregate(const std::string& f);
  ExprPtr group_concat();

  // routines (parser_routines.cpp)
  std::string type_text();
  Parameter parameter(bool with_mode);
  StmtPtr statement();
  StmtList statements_until(std::initializer_list<std::string_view> ends);
  StmtPtr declare(std::size_t at);
  StmtPtr set_statement();
  ExprPtr assignment_target();
  std::vector<Assignment> assignments();
  StmtPtr select_statement();
  StmtPtr insert_statement();
  StmtPtr update_statement();
  void where_order_limit(Stmt& s);
  StmtPtr delete_statement();
  StmtPtr create_temporary();
  StmtPtr signal_statement(bool resignal);
  void end_label(const std::string& label);
  ExprPtr variable();

  const std::vector<Token>& tokens_;
  std::vector<ExprPtr>* into_ = nullptr;
  bool in_routine_ = false;  // LIMIT may name a variable  // SELECT ... INTO of a routine: where its targets go
  std::size_t i_ = 0;
  std::vector<Scope> scopes_;
  std::string left_alias_, right_alias_;  // the last two tables read, for USING
  int depth_ = 0;
};

}  // namespace tabulon::sql
