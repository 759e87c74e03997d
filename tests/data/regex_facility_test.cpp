#include "data/regex_facility.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tabulon {
namespace {

struct ReplaceCase {
  const char* text;
  const char* pattern;
  const char* replacement;
  const char* expected;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << '"' << c.text << "\" ~ /" << c.pattern << '/'; }

class RegexReplace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(RegexReplace, GivesTheVbscriptResult) {
  const ReplaceCase& c = GetParam();
  const auto r = RegexFacility::try_replace(c.text, c.pattern, c.replacement);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegexReplace,
    ::testing::Values(
        ReplaceCase{"a1b22c333", "[0-9]+", "#", "a#b#c#"},                    // global
        ReplaceCase{"Key key", "key", "K", "Key K"},                          // case-sensitive
        ReplaceCase{"ab", "(a)(x)?b", "[$1|$2]", "[a|]"},                     // unset group is empty
        ReplaceCase{"ab", "(a)(b)", "$2$1$3", "ba"},                          // unknown group is empty
        ReplaceCase{"x\n", "x$", "y", "x\n"},                                 // "$" not before a final line feed
        ReplaceCase{"x\ny", "^y", "z", "x\ny"},                               // no multi-line
        ReplaceCase{"a\nb", "a.b", "X", "a\nb"},                              // "." is no line feed
        ReplaceCase{"a\nb", "a\\sb", "X", "X"},                               // "\s" takes a line feed
        ReplaceCase{"C:\\data\\shop", ".*(\\\\|/)", "", "shop"},               // the select-database rule
        ReplaceCase{"/srv/db/shop", ".*(\\\\|/)", "", "shop"},
        ReplaceCase{"naïve größe", "ö", "oe", "naïve groeße"},                // UTF-8
        ReplaceCase{"a|b", "[|]", "-", "a-b"},
        ReplaceCase{"price $5", "\\$", "$$", "price $5"}));

TEST(RegexLastMatch, GivesTheLastOfAllMatches) {
  EXPECT_EQ(RegexFacility::last_match("int(11) varchar(20)", "\\([0-9]+\\)"), "(20)");
  EXPECT_EQ(RegexFacility::last_match("nothing", "[0-9]"), "");
  EXPECT_EQ(RegexFacility::last_match("abc", "x*"), "");  // empty matches only
}

TEST(RegexFacility, RejectedPatternIsAClearErrorNotACrash) {
  // Patterns built from names can be anything.
  const auto r = RegexFacility::try_replace("orders(", "orders(", "x");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "orders(");
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(RegexFacility::replace("t[", "t[", "x"), "t[");
  EXPECT_FALSE(RegexFacility::try_last_match("t", "(").ok);
}

TEST(RegexFacility, InvalidUtf8InputDoesNotFail) {
  const std::string latin1 = "caf\xE9 bar";
  const auto r = RegexFacility::try_replace(latin1, "bar", "baz");
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.text, "caf\xE9 baz");
}

TEST(RegexReplaceEach, BuildsEachReplacementFromItsGroups) {
  const auto doubled = [](const RegexFacility::Groups& g) {
    return std::string(g[1]) + "(" + std::to_string(2 * std::stoi(std::string(g[2]))) + ")" + std::string(g[3]);
  };
  const auto r = RegexFacility::try_replace_each("char(10) x varchar(255) y", "(\\w+)\\(([0-9]+)\\)(!)?", doubled);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.text, "char(20) x varchar(510) y");  // an unset group is empty
  EXPECT_EQ(RegexFacility::try_replace_each("abc", "x*", [](const RegexFacility::Groups&) { return "-"; }).text,
            "-a-b-c-");
  EXPECT_FALSE(RegexFacility::try_replace_each("t(", "(", doubled).ok);
}

TEST(RegexFacility, LongOutputGrowsTheBuffer) {
  const std::string text(10000, 'a');
  EXPECT_EQ(RegexFacility::replace(text, "a", "bbbb"), std::string(40000, 'b'));
}

}  // namespace
}  // namespace tabulon
