#pragma once
// MySQL statement text as tokens: literals, quoted names, numbers, words and operators, with
// comments and white space dropped, so a rewrite can walk the statement without ever reaching
// into a string literal or a name.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon::sql {

enum class TokenKind {
  Word,      ///< a bare word: keyword, function or unquoted name; `lower` holds it lower-cased
  Name,      ///< a backquoted name; `text` is the name itself ("``" undone)
  String,    ///< a single- or double-quoted literal; `text` is the raw literal, quotes included
  Number,    ///< digits, with fraction and exponent
  Hex,       ///< 0x41 or x'41'; `text` holds the hex digits
  Bits,      ///< 0b101 or b'101'; `text` holds the binary digits
  Operator,  ///< one of the punctuation operators (<=>, <=, ||, ...)
  LParen,
  RParen,
  Comma,
  Dot,
  Semicolon,
  End,      ///< after the last token
  Comment,  ///< only with TokenizeOptions::keep_comments: "#", "-- ", "/* */" and "/*! */", text included
};

/// How the server reads the text: its sql_mode's say on quotes, and whether comments are kept.
/// The default reads as MySQL does without those modes and drops comments.
struct TokenizeOptions {
  bool backslash_escapes = true;  ///< false under NO_BACKSLASH_ESCAPES: "\" is a character like any other
  bool ansi_quotes = false;       ///< ANSI_QUOTES: "..." is a name, as `...` is
  bool keep_comments = false;     ///< comments, version comments too, come as Comment tokens
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
  std::string lower;          ///< Word and Operator: lower-cased text
  std::string introducer;     ///< String: the character-set introducer before it (utf8mb4, binary), or "n" for N'..'
  bool space_before = false;  ///< white space or a comment stood before it
  bool unterminated = false;  ///< a literal, name or comment that runs to the end of the text
  std::size_t offset = 0;     ///< where it starts in the text

  bool is(std::string_view word) const { return kind == TokenKind::Word && lower == word; }
  bool op(std::string_view o) const { return kind == TokenKind::Operator && text == o; }
};

/// The tokens of a MySQL text, ending with one End token. An unterminated literal or name runs
/// to the end of the text; a "/*!" version comment is read as the text it holds unless comments
/// are kept.
std::vector<Token> tokenize(std::string_view text, const TokenizeOptions& options = {});

/// The value a MySQL literal stands for: quotes removed, doubled quotes and backslash escapes undone.
std::string literal_value(std::string_view raw);

}  // namespace tabulon::sql
