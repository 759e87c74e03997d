#include "migration/view_translator.h"

#include "data/connection.h"
#include "data/regex_facility.h"
#include "dialects/mysql_dialect.h"
#include "migration/sql_text.h"

namespace tabulon {

namespace {

using sql_text::outside_quotes;
using Groups = RegexFacility::Groups;

const std::string kLit(sql_text::kLiteral);
const std::string kNm(sql_text::kName);

// The algorithm, definer and security clauses between "create" and the first " view ".
const std::string kHead = outside_quotes(R"(^create\s+(?:(?:(?>)" + kNm + ")|" + kLit + R"(|[^\['])*?\s)?view\s)");

// A parenthesised list of tables joined without a condition, as the server writes (a join b):
// only names, aliases and the word join (and commas of lists already rewritten) inside.
const std::string kJoinList =
    outside_quotes(R"(\(((?:(?>)" + kNm + R"()|[\w.,\s])*?\sjoin\s(?:(?>)" + kNm + R"()|[\w.,\s])*)\))");
const std::string kJoinWord = outside_quotes(R"((?<=\s)join(?=\s))");

// A character-set introducer before a literal (_utf8mb4'x'); binary strings lose it.
const std::string kIntroducer = outside_quotes(R"((?<![\w\]])_(?:binary|([a-z0-9]+))(?='))");

// T-SQL knows only the plain form of the check option.
const std::string kCheckOption = outside_quotes(R"(\swith\s+(?:cascaded|local)\s+check\s+option$)");

}  // namespace

std::string translate_view_definition(std::string_view mysql_create_view) {
  std::string text = sql_text::lower_outside_literals(mysql_create_view);
  text = sql_text::bracket_names(text, sql_text::NameStyle::BareWhenPlain);
  text = RegexFacility::replace(text, kHead, "create view ");
  // Nested lists ((a join b) join c) open up from the inside, one level per pass.
  for (int pass = 0; pass < 64; ++pass) {
    std::string next = RegexFacility::try_replace_each(text, kJoinList, [](const Groups& g) {
                         return RegexFacility::replace(g[1], kJoinWord, ",");
                       }).text;
    if (next == text) break;
    text = std::move(next);
  }
  text = RegexFacility::try_replace_each(text, kIntroducer, [](const Groups& g) {
           return g[1].empty() ? std::string() : std::string("N");
         }).text;
  text = RegexFacility::replace(text, kCheckOption, " with check option");
  return sql_text::tsql_literals(text);
}

QueryResult translate_view(Messenger& messenger, Connection* source, std::string_view /*database*/,
                           std::string_view view) {
  QueryResult read = mysql::definition_text(messenger, source, mysql::view_definition_query(view));
  if (!read.ok) return read;
  return {true, translate_view_definition(read.text)};
}

}  // namespace tabulon
