/*
 * Splits MySQL statement text into a flat list of tokens in one forward pass. tokenize runs a
 * Lexer whose main loop passes over blanks and comments, lets read take one token at each other
 * position, and closes the list with an end token at the text's length. Skipped text shows only as
 * space_before on the token after it, unless the options ask for comments as tokens. Names are
 * decoded while they are read, but strings keep their raw text, quotes included, for literal_value
 * to decode later. An unclosed quote does not stop the pass: its token runs to the end of the text
 * and is marked unterminated.
 */
#include "sql/sql_tokens.h"

#include <array>

#include "sql/sql_text.h"

namespace tabulon::sql {

namespace {

bool word_start(char c) {
  // Bytes from 0x80 up count as letters, which keeps a UTF-8 name in one word. The cast is needed
  // where char is signed, as such bytes would then compare as negative.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool word_char(char c) { return word_start(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool hex_digit(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Longest first, so "<=>" is not read as "<=" and ">".
constexpr std::array<std::string_view, 17> kOperators = {"<=>", "->>", "<=", ">=", "<>", "!=", "||", "&&", "<<",
                                                         ">>",  ":=",  "->", "=",  "<",  ">",  "!",  "~"};

// One cursor, i_, is shared by all the methods, and each moves it past what it has taken. The text
// is held as a view, so it must outlive the run.
class Lexer {
 public:
  Lexer(std::string_view text, const TokenizeOptions& options) : s_(text), o_(options) {}

  std::vector<Token> run() {
    std::vector<Token> out;
    bool space = false;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++i_, space = true;
        continue;
      }
      // This has to come before the skipping branches below. With the option on, a version comment
      // also becomes one whole token, so version_depth_ stays zero.
      if (o_.keep_comments && kept_comment(out, space)) continue;
      // "--" opens a comment only before a blank or at the end of the text, so "5--3" is read as
      // 5, two minus signs and 3.
      if (c == '#' || (c == '-' && at(1) == '-' &&
                       (i_ + 2 >= s_.size() || at(2) == ' ' || at(2) == '\t' || at(2) == '\n' || at(2) == '\r'))) {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
        space = true;
        continue;
      }
      if (c == '/' && at(1) == '*') {
        if (at(2) == '!') {
          // A version comment holds statement text: read on inside it, skipping the version digits.
          i_ += 3;
          while (i_ < s_.size() && digit(s_[i_])) ++i_;
          ++version_depth_;
        } else {
          const std::size_t end = s_.find("*/", i_ + 2);
          i_ = end == std::string_view::npos ? s_.size() : end + 2;
        }
        space = true;
        continue;
      }
      if (c == '*' && at(1) == '/' && version_depth_ > 0) {
        i_ += 2, --version_depth_, space = true;
        continue;
      }
      Token t;
      t.space_before = space;
      // Taken before read moves the cursor, so it points at the token's first character.
      t.offset = i_;
      space = false;
      read(t);
      // A character-set introducer or N glued to the literal that follows it.
      if (t.kind == TokenKind::String && !out.empty() && !t.space_before && out.back().kind == TokenKind::Word &&
          (out.back().lower[0] == '_' || out.back().lower == "n")) {
        // For _utf8'a' the word already in the list is taken back out. The string gets the
        // introducer "utf8" and the word's offset and spacing, so it starts at the underscore.
        // With a blank between them the two stay separate tokens.
        Token word = std::move(out.back());
        out.pop_back();
        t.introducer = word.lower == "n" ? "n" : word.lower.substr(1);
        t.space_before = word.space_before;
        t.offset = word.offset;
      }
      out.push_back(std::move(t));
    }
    // Added even for an empty text, so the list always has a last element; its space_before tells
    // of trailing blanks or comments.
    Token end;
    end.offset = s_.size();
    end.space_before = space;
    out.push_back(end);
    return out;
  }

 private:
  // Looking past the end gives NUL, so lookahead needs no bounds check. A NUL byte in the text
  // looks the same, so a test for the end has to compare with s_.size().
  char at(std::size_t k) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }

  // A comment as the server reads it, "--" followed by any control character or a blank
  // included, as a token of its own; false when none starts here.
  bool kept_comment(std::vector<Token>& out, bool& space) {
    const char c = s_[i_];
    // Unsigned, so that a byte from 0x80 up is not mistaken for a control character.
    const auto after = static_cast<unsigned char>(at(2));
    const bool line = c == '#' || (c == '-' && at(1) == '-' && (i_ + 2 >= s_.size() || after <= ' ' || after == 0x7F));
    if (!line && !(c == '/' && at(1) == '*')) return false;
    Token t;
    t.kind = TokenKind::Comment;
    t.offset = i_;
    t.space_before = space;
    std::size_t end;
    if (line) {
      // The newline stays outside the token and is passed over as a blank by the main loop. A line
      // comment that ends with the text counts as complete.
      end = s_.find('\n', i_);
      end = end == std::string_view::npos ? s_.size() : end;
    } else {
      end = s_.find("*/", i_ + 2);
      t.unterminated = end == std::string_view::npos;
      end = t.unterminated ? s_.size() : end + 2;
    }
    t.text = std::string(s_.substr(i_, end - i_));
    i_ = end;
    space = true;
    out.push_back(std::move(t));
    return true;
  }

  void quoted(Token& t, char q) {
    const std::size_t start = i_++;
    // Backslash escapes belong to string literals; a name, ANSI_QUOTES' "..." too, has none.
    const bool name = q == '`' || (q == '"' && o_.ansi_quotes);
    // Without escapes a backslash is an ordinary character, and '\' is a complete literal.
    const bool escapes = !name && o_.backslash_escapes;
    // Holds until the closing quote is found, so running off the end needs no case of its own.
    t.unterminated = true;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\\' && escapes) {
        i_ += 2;
      } else if (c == q) {
        if (at(1) == q) {
          i_ += 2;
        } else {
          ++i_;
          t.unterminated = false;
          break;
        }
      } else {
        ++i_;
      }
    }
    // A backslash as the last character has moved the cursor one too far.
    if (i_ > s_.size()) i_ = s_.size();
    const std::string_view raw = s_.substr(start, i_ - start);
    if (name) {
      t.kind = TokenKind::Name;
      std::string name;
      const std::size_t stop = raw.size() > 1 && raw.back() == q ? raw.size() - 1 : raw.size();
      for (std::size_t k = 1; k < stop; ++k) {
        name += raw[k];
        // Keeps one of a doubled pair: `a``b` gives a`b.
        if (raw[k] == q && k + 1 < stop && raw[k + 1] == q) ++k;
      }
      t.text = std::move(name);
    } else {
      t.kind = TokenKind::String;
      t.text = std::string(raw);
    }
  }

  void read(Token& t) {
    const char c = s_[i_];
    if (c == '\'' || c == '"' || c == '`') return quoted(t, c);
    if ((c == 'x' || c == 'X' || c == 'b' || c == 'B') && at(1) == '\'') {
      const bool hex = c == 'x' || c == 'X';
      i_ += 2;
      const std::size_t start = i_;
      while (i_ < s_.size() && s_[i_] != '\'') ++i_;
      t.kind = hex ? TokenKind::Hex : TokenKind::Bits;
      // Only the characters between the quotes, neither decoded nor checked as digits.
      t.text = std::string(s_.substr(start, i_ - start));
      t.unterminated = i_ == s_.size();
      if (i_ < s_.size()) ++i_;
      return;
    }
    if (c == '0' && (at(1) == 'x' || at(1) == 'b') &&
        (at(1) == 'x' ? hex_digit(at(2)) : (at(2) == '0' || at(2) == '1'))) {
      const bool hex = at(1) == 'x';
      std::size_t k = i_ + 2;
      while (k < s_.size() && (hex ? hex_digit(s_[k]) : (s_[k] == '0' || s_[k] == '1'))) ++k;
      // The run counts only if no word character follows. The cursor has not moved yet, so "0x1G"
      // falls through to the digit branch, which reads all of it as one word.
      if (k >= s_.size() || !word_char(s_[k])) {
        t.kind = hex ? TokenKind::Hex : TokenKind::Bits;
        t.text = std::string(s_.substr(i_ + 2, k - i_ - 2));
        i_ = k;
        return;
      }
    }
    if (digit(c) || (c == '.' && digit(at(1)))) {
      const std::size_t start = i_;
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
      if (i_ < s_.size() && s_[i_] == '.') {
        ++i_;
        while (i_ < s_.size() && digit(s_[i_])) ++i_;
      }
      // The "e" belongs to the number only when digits follow, as in 1e5 or 2.5e-3; "1e" becomes a
      // word below.
      if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E') &&
          (digit(at(1)) || ((at(1) == '+' || at(1) == '-') && digit(at(2))))) {
        i_ += 2;
        while (i_ < s_.size() && digit(s_[i_])) ++i_;
      }
      // A name may start with digits (1st): then the whole run is a word.
      if (i_ < s_.size() && word_start(s_[i_]) && s_.substr(start, i_ - start).find('.') == std::string_view::npos) {
        while (i_ < s_.size() && word_char(s_[i_])) ++i_;
        t.kind = TokenKind::Word;
      } else {
        // A run with a dot stays a number even before a letter: "1.5abc" gives the number 1.5 and
        // then the word abc.
        t.kind = TokenKind::Number;
      }
      t.text = std::string(s_.substr(start, i_ - start));
      t.lower = lowered(t.text);
      return;
    }
    if (word_start(c)) {
      const std::size_t start = i_;
      while (i_ < s_.size() && word_char(s_[i_])) ++i_;
      t.kind = TokenKind::Word;
      t.text = std::string(s_.substr(start, i_ - start));
      t.lower = lowered(t.text);
      return;
    }
    ++i_;
    switch (c) {
      case '(':
        t.kind = TokenKind::LParen;
        break;
      case ')':
        t.kind = TokenKind::RParen;
        break;
      case ',':
        t.kind = TokenKind::Comma;
        break;
      case '.':
        t.kind = TokenKind::Dot;
        break;
      case ';':
        t.kind = TokenKind::Semicolon;
        break;
      default: {
        // The step above suits the one-character tokens; an operator's length is known only after
        // the match, so it is undone here.
        --i_;
        t.kind = TokenKind::Operator;
        for (std::string_view o : kOperators)
          if (s_.substr(i_, o.size()) == o) {
            t.text = std::string(o);
            break;
          }
        // Characters outside the table, such as "+" or "@", become operators of one character.
        // That way every byte yields some token and the main loop always advances.
        if (t.text.empty()) t.text = std::string(1, c);
        i_ += t.text.size();
        t.lower = t.text;
      }
    }
    if (t.text.empty()) t.text = std::string(1, c);
  }

  std::string_view s_;
  const TokenizeOptions o_;
  std::size_t i_ = 0;
  // How many version comments are open around the cursor.
  int version_depth_ = 0;
};

}  // namespace

std::vector<Token> tokenize(std::string_view text, const TokenizeOptions& options) {
  return Lexer(text, options).run();
}

std::string literal_value(std::string_view raw) {
  std::string out;
  if (raw.empty()) return out;
  const char q = raw[0];
  // Without a closing quote, decoding simply runs to the end of the text.
  const std::size_t stop = raw.size() > 1 && raw.back() == q ? raw.size() - 1 : raw.size();
  for (std::size_t k = 1; k < stop; ++k) {
    const char c = raw[k];
    // Only the quote that opened the literal is undoubled: 'it''s' gives it's, while "a''b" keeps
    // both single quotes.
    if (c == q && k + 1 < stop && raw[k + 1] == q) {
      out += q, ++k;
    } else if (c == '\\' && k + 1 < stop) {
      sql_text::append_escaped(out, raw[++k]);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tabulon::sql
