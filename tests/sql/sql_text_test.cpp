// MySQL's backslash escapes, read by the token reader (the literal's value) and by the text
// rewrite (the literal as T-SQL writes it), and the plain-number test the comparisons of values use.
#include "sql/sql_text.h"

#include <gtest/gtest.h>

#include "sql/sql_tokens.h"

namespace tabulon {
namespace {

struct EscapeCase {
  const char* mysql;  // a literal as MySQL writes it
  const char* value;  // what the literal stands for
  const char* tsql;   // the same literal for T-SQL
};

class LiteralEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LiteralEscapes, TheValueAndTheTsqlLiteralAgree) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(sql::literal_value(c.mysql), c.value);
  EXPECT_EQ(sql_text::tsql_literals(std::string("x = ") + c.mysql + " and y = 1"),
            std::string("x = ") + c.tsql + " and y = 1");
}

INSTANTIATE_TEST_SUITE_P(
    Escapes, LiteralEscapes,
    ::testing::Values(
        // An escaped quote next to a doubled one: the value holds one quote each, T-SQL doubles both.
        EscapeCase{R"('It\'s ''so''')", "It's 'so'", R"('It''s ''so''')"},
        // LIKE's escaped wildcards and \0 keep their backslash on both sides.
        EscapeCase{R"('50\%\_off\0')", R"(50\%\_off\0)", R"('50\%\_off\0')"},
        EscapeCase{R"('a\nb\tc\rd\be\Z')", "a\nb\tc\rd\be\x1A", "'a\nb\tc\rd\be\x1A'"},
        // Any other escaped character stands for itself, a backslash too.
        EscapeCase{R"('c:\\dir\q\"')", R"(c:\dirq")", R"('c:\dirq"')"},
        // The empty literal.
        EscapeCase{R"('')", "", "''"}));

TEST(DoubleQuotedLiteral, EscapesAndDoublesItsOwnQuote) {
  EXPECT_EQ(sql::literal_value(R"("say \"hi\" ""now""")"), R"(say "hi" "now")");
}

TEST(PlainNumber, OnlyASignDigitsAndOneFraction) {
  struct Case {
    const char* text;
    bool plain;
  };
  for (const Case& c : std::initializer_list<Case>{{"-", false},
                                                   {".", false},
                                                   {"", false},
                                                   {"+.5", true},
                                                   {"12.", true},
                                                   {"-0012.3400", true},
                                                   {"7", true},
                                                   {"1e5", false},
                                                   {"1.2.3", false},
                                                   {" 1", false},
                                                   {"1 ", false},
                                                   {"--1", false},
                                                   {"0x1F", false},
                                                   {"True", false}})
    EXPECT_EQ(sql_text::is_plain_number(c.text), c.plain) << c.text;
}

}  // namespace
}  // namespace tabulon
