#pragma once
// A textual check of what SQL Server's CREATE TABLE accepts, for the definitions the table
// translator writes: one column per line, SQL Server types within their limits (not the deprecated
// text, ntext and image, which cannot be compared or sorted), and only the
// column attributes T-SQL knows (null, not null, identity(seed,1), a default of a literal, number, binary value,
// null, current_timestamp or a parenthesised expression), or a computed column of a cast to a type.
// No SQL Server runs here.

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tabulon::testing {

/// Empty when the definition passes; otherwise the first line that does not, and why.
inline std::string tsql_table_problem(const std::string& text) {
  static const std::string name = R"(\[(?:[^\]]|\]\])*\])";
  static const std::regex head("create table " + name + " \\(");
  static const std::regex column(
      "  " + name +
      R"( +(bit|uniqueidentifier|tinyint|smallint|int|bigint|decimal\((\d+),(\d+)\)|float\((?:24|53)\)|date|datetime|time(?:\((\d)\))?|datetime2(?:\((\d)\))?|n?char\((\d+)\)|n?varchar\((\d+|max)\)|binary\((\d+)\)|varbinary\((\d+|max)\))((?: +(?:not null|null|identity\([0-9]+,1\)|default (?:null|N?'(?:[^']|'')*'|-?[0-9]+(?:\.[0-9]+)?|0x[0-9A-F]+|current_timestamp|\([^\n]*\))))*) *(,?))");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (text.empty() || text.back() != '\n') return "no final line feed";
  if (lines.size() < 3) return "no columns";
  if (!std::regex_match(lines.front(), head)) return "head: " + lines.front();
  if (lines.back() != ")") return "end: " + lines.back();
  static const std::regex computed("  " + name +
                                   R"( as cast\(.+ as [a-z0-9]+(?:\([0-9a-z,]+\))?\)(?: persisted)?(,?))");
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    std::smatch m;
    if (std::regex_match(lines[i], m, computed)) {
      if ((m[1].str() == ",") == (i + 2 == lines.size())) return "comma: " + lines[i];
      continue;
    }
    if (!std::regex_match(lines[i], m, column)) return "column: " + lines[i];
    const bool last = i + 2 == lines.size();
    if ((m[11].str() == ",") == last) return "comma: " + lines[i];
    if (m[2].matched && (std::stoi(m[2]) > 38 || std::stoi(m[3]) > std::stoi(m[2]))) return "decimal: " + lines[i];
    for (int g : {4, 5})
      if (m[g].matched && std::stoi(m[g]) > 7) return "fraction: " + lines[i];
    const std::string type = m[1];
    const bool unicode = type[0] == 'n';
    for (int g : {6, 7, 8, 9}) {
      if (m[g].matched && m[g] != "max" && (std::stoi(m[g]) < 1 || std::stoi(m[g]) > (unicode ? 4000 : 8000)))
        return "length: " + lines[i];
    }
    static const std::regex literal("'(?:[^']|'')*'");
    const std::string attributes = std::regex_replace(m[10].str(), literal, "''");
    if (attributes.find("default") != attributes.rfind("default")) return "two defaults: " + lines[i];
  }
  return {};
}

}  // namespace tabulon::testing
