// The user's type map: its entries as written (and the wrong ones refused with why), which entry a
// column takes, which mappings can change a value and how the rows are asked for one, the
// collations that keep case apart, and the definition's column lines with the chosen types.

#include "translate/type_map.h"

#include <gtest/gtest.h>

#include "translate/column_types.h"

namespace tabulon {
namespace {

// Table-driven checks of the pure functions that turn mapping text into SQL Server column types.
// An entry such as `posts.id=int` is parsed and normalised, then build_type_map merges two lists
// of entries into a map that for_column searches with a column's MySQL type. loss_condition and
// target_collation judge a chosen type and a source collation, and apply_plan writes the outcome
// into a create table text. The tests share no state and need no database: conditions are compared
// as SQL text, not run. Refusals are matched by a fragment of their message.
struct EntryCase {
  const char* text;
  const char* table;   // for a column's entry
  const char* column;  // for a column's entry
  const char* source;  // for a type's entry
  // Expected in normalised spelling, so `float` is looked for as `float(53)` and `real` as
  // `float(24)`. Empty for a taken entry that gives only a collation.
  const char* target;
  // Compared in the case it was written in, unlike type names, which come back in lower case; the
  // `collate` keyword itself is read in either case.
  const char* collation;
  const char* error;  // a part of the refusal, or null when taken
};

TEST(TypeMapEntry, IsReadOrRefusedWithWhy) {
  // Taken rows pin the normal form that later lookups compare: outer and repeated spaces go, case
  // is lowered, and `decimal(10, 2)` becomes `decimal(10,2)`. Backquotes let a table name hold a
  // dot, and a doubled backquote inside them stands for one, so `we``ird` is read as we`ird.
  const EntryCase cases[] = {
      {"bigint unsigned=bigint", "", "", "bigint unsigned", "bigint", "", nullptr},
      {"  BIGINT   Unsigned = BIGINT ", "", "", "bigint unsigned", "bigint", "", nullptr},
      {"tinyint(1)=bit", "", "", "tinyint(1)", "bit", "", nullptr},
      {"char=nvarchar(100)", "", "", "char", "nvarchar(100)", "", nullptr},
      {"decimal(10, 2)=decimal(12,2)", "", "", "decimal(10,2)", "decimal(12,2)", "", nullptr},
      {"double=float", "", "", "double", "float(53)", "", nullptr},
      {"float=real", "", "", "float", "float(24)", "", nullptr},
      {"posts.title=nvarchar(200)", "posts", "title", "", "nvarchar(200)", "", nullptr},
      {"`my.table`.`we``ird`=int", "my.table", "we`ird", "", "int", "", nullptr},
      {"users.name=nvarchar(50) collate Latin1_General_100_BIN2", "users", "name", "", "nvarchar(50)",
       "Latin1_General_100_BIN2", nullptr},
      {"users.name=COLLATE Latin1_General_CS_AS", "users", "name", "", "", "Latin1_General_CS_AS", nullptr},
      {"varchar=varchar(max)", "", "", "varchar", "varchar(max)", "", nullptr},
      // Refused, each naming why.
      {"bigint unsigned", "", "", "", "", "", "needs the form"},
      {"=bigint", "", "", "", "", "", "nothing before '='"},
      {"bigint unsigned=", "", "", "", "", "", "no SQL Server type"},
      {"bigint unsigend=bigint", "", "", "", "", "", "only a number type takes a word"},
      {"varchar unsigned=int", "", "", "", "", "", "only a number type takes a word"},
      {"bigintt=bigint", "", "", "", "", "", "'bigintt' is not a MySQL type"},
      {"char(x)=nchar(5)", "", "", "", "", "", "takes no such arguments"},
      {"int=integer", "", "", "", "", "", "'integer' is not a SQL Server type"},
      {"int=bigint(20)", "", "", "", "", "", "bigint takes no length"},
      {"char=nvarchar", "", "", "", "", "", "give nvarchar its length"},
      {"char=nvarchar(4001)", "", "", "", "", "", "1 to 4000 or max"},
      {"char=nchar(max)", "", "", "", "", "", "1 to 4000"},
      {"binary=binary(0)", "", "", "", "", "", "1 to 8000"},
      {"decimal=decimal(39,2)", "", "", "", "", "", "precision of 1 to 38"},
      {"decimal=decimal(5,6)", "", "", "", "", "", "scale of 0 to p"},
      {"datetime=datetime2(8)", "", "", "", "", "", "0 to 7"},
      {"int=bigint collate Latin1_General_100_BIN2", "", "", "", "", "", "a collation belongs to a character type"},
      {"users.name=collate", "", "", "", "", "", "give a collation's name"},
      {"users.=int", "", "", "", "", "", "TABLE.COLUMN"},
      {"`users.name=int", "", "", "", "", "", "TABLE.COLUMN"},
      {"a.b.c=int", "", "", "", "", "", "TABLE.COLUMN"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.text);
    const TypeMapParse p = parse_type_map_entry(c.text);
    // A refused row checks only the absence of an entry and the reason; its other expected fields
    // are left empty and not compared. The continue keeps the code below from dereferencing an
    // entry that isn't there.
    if (c.error) {
      EXPECT_FALSE(p.entry);
      EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
      continue;
    }
    // ASSERT rather than EXPECT, since the next lines dereference the entry. A failure here leaves
    // the whole test, so the rows after it don't run.
    ASSERT_TRUE(p.entry) << p.error;
    EXPECT_EQ(p.entry->table, c.table);
    EXPECT_EQ(p.entry->column, c.column);
    EXPECT_EQ(p.entry->source_type, c.source);
    EXPECT_EQ(p.entry->target_type, c.target);
    EXPECT_EQ(p.entry->collation, c.collation);
  }
}

TEST(TypeMap, AColumnTakesItsOwnEntryElseTheMostSpecificOfItsType) {
  TypeMap map;
  std::string error;
  // The first list is the config file's, the second the command line's. Three entries and two make
  // four, because both lists map `bigint unsigned` and the later list's bigint takes the place of
  // decimal(20,0).
  ASSERT_TRUE(build_type_map({"bigint unsigned=decimal(20,0)", "tinyint=smallint", "tinyint(1)=bit"},
                             {"bigint unsigned=bigint", "posts.id=int"}, map, &error))
      << error;
  // The command line's entry replaced the config file's of the same type.
  ASSERT_EQ(map.entries().size(), 4u);
  // Gives "-" when for_column returns null, so that "no entry applies" can be compared like a type
  // name.
  const auto target = [&](const char* table, const char* column, const char* type) {
    const TypeMapEntry* e = map.for_column(table, column, type);
    return e ? e->target_type : std::string("-");
  };
  // The display width and zerofill don't hinder a match: `bigint(20) unsigned zerofill` still
  // finds the `bigint unsigned` entry. Signedness does count, as the next checks show.
  EXPECT_EQ(target("users", "id", "bigint(20) unsigned"), "bigint");
  EXPECT_EQ(target("users", "id", "bigint unsigned"), "bigint");
  EXPECT_EQ(target("users", "id", "bigint(20) unsigned zerofill"), "bigint");
  EXPECT_EQ(target("users", "n", "bigint(20)"), "-");  // signed bigint is another type
  // The column's own entry wins over the type's: the same `bigint(20) unsigned` gives bigint for
  // users.id but int for posts.id.
  EXPECT_EQ(target("posts", "id", "bigint(20) unsigned"), "int");
  // An entry with arguments is more specific than the bare name: tinyint(1) takes bit, while
  // tinyint(4) falls back to the plain tinyint entry. The unsigned tinyint below matches neither.
  EXPECT_EQ(target("users", "flag", "tinyint(1)"), "bit");
  EXPECT_EQ(target("users", "small", "tinyint(4)"), "smallint");
  EXPECT_EQ(target("users", "small", "tinyint(3) unsigned"), "-");
  EXPECT_EQ(target("users", "state", "enum('on','a)b c')"), "-");

  // The quoted member holds a closing bracket and a space, so the type's name has to be found
  // without taking either for the end of the arguments or the start of a word like unsigned.
  TypeMap members;
  ASSERT_TRUE(build_type_map({}, {"enum=nvarchar(20)"}, members, &error)) << error;
  const TypeMapEntry* e = members.for_column("t", "state", "enum('on','a)b c')");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->target_type, "nvarchar(20)");

  // Within one list a repeated key is refused instead of replaced, and keys are compared after
  // normalising: `char` and ` CHAR ` clash. Replacing happens only between the two lists.
  TypeMap twice;
  EXPECT_FALSE(build_type_map({}, {"char=nchar(5)", " CHAR = nvarchar(10)"}, twice, &error));
  EXPECT_NE(error.find("map the same type"), std::string::npos) << error;
  EXPECT_FALSE(build_type_map({"t.c=int", "t.c=bigint"}, {}, twice, &error));
  EXPECT_NE(error.find("map the same column"), std::string::npos) << error;
}

TEST(TargetCollation, KeepsCaseAndAccentsApartWhereTheSourceDoes) {
  // The ending decides, not a `cs` anywhere in the name: utf8mb4_cs_0900_ai_ci has it as a
  // language and gets no collation. Sensitivity to accents alone, as in `as_ci`, gives none
  // either; an empty result means no collation is chosen.
  const std::pair<const char*, const char*> cases[] = {
      {"utf8mb4_bin", "Latin1_General_100_BIN2"},
      {"latin1_bin", "Latin1_General_100_BIN2"},
      {"utf8mb4_nopad_bin", "Latin1_General_100_BIN2"},
      {"latin1_general_cs", "Latin1_General_CS_AS"},
      {"utf8mb4_0900_as_cs", "Latin1_General_CS_AS"},
      {"utf8mb4_cs_0900_as_cs", "Latin1_General_CS_AS"},
      {"utf8mb4_general_ci", ""},
      {"utf8mb4_0900_ai_ci", ""},
      {"utf8mb4_0900_as_ci", ""},
      {"utf8mb4_cs_0900_ai_ci", ""},  // Czech, case-insensitive
      {"latin1_swedish_ci", ""},
      {"binary", ""},
      {"", ""},
  };
  for (const auto& [mysql, target] : cases) EXPECT_EQ(target_collation(mysql), target) << mysql;
}

struct LossCase {
  const char* data_type;
  const char* column_type;
  const char* charset;
  long long max_length;  // -1: none
  const char* target;
  // Matched as a substring, so a row pins the telling part and not the whole expression. It isn't
  // compared in rows that expect a refusal.
  const char* condition;  // a part of it; "" when no value can change
  const char* refusal;    // a part of it, or null
};

TEST(LossCondition, FindsTheValuesAMappingWouldChange) {
  // Limits follow from what the target can hold. decimal(10,2) has 8 digits before the point and
  // decimal(9,2) has 7, so values from 10000000 are caught. nvarchar(100) holds 200 bytes of
  // UTF-16: 100 utf8mb4 characters may need 400, as some take a surrogate pair, while utf8mb3 has
  // no such characters and needs no condition. float(53) keeps whole numbers exact up to 2^53,
  // which covers int but not bigint.
  const LossCase cases[] = {
      {"bigint", "bigint(20) unsigned", "", -1, "bigint", "`c` > 9223372036854775807", nullptr},
      {"bigint", "bigint(20) unsigned", "", -1, "decimal(20,0)", "", nullptr},  // the type table's own
      {"bigint", "bigint(20) unsigned", "", -1, "decimal(25,0)", "", nullptr},
      {"bigint", "bigint(20) unsigned", "", -1, "decimal(19,0)", "`c` >= 10000000000000000000", nullptr},
      {"int", "int(11)", "", -1, "bigint", "", nullptr},
      {"int", "int(11)", "", -1, "smallint", "`c` < -32768 or `c` > 32767", nullptr},
      {"tinyint", "tinyint(1)", "", -1, "bit", "`c` < 0 or `c` > 1", nullptr},
      {"tinyint", "tinyint(3) unsigned", "", -1, "smallint", "", nullptr},
      {"smallint", "smallint(6)", "", -1, "tinyint", "`c` < 0 or `c` > 255", nullptr},
      {"int", "int(11)", "", -1, "float(53)", "", nullptr},
      {"bigint", "bigint(20)", "", -1, "float(53)", "`c` > 9007199254740992", nullptr},
      {"decimal", "decimal(10,2)", "", -1, "decimal(10,1)", "`c` <> round(`c`, 1)", nullptr},
      {"decimal", "decimal(10,2)", "", -1, "decimal(9,2)", "`c` >= 10000000", nullptr},
      {"decimal", "decimal(10,2)", "", -1, "decimal(12,4)", "", nullptr},
      {"decimal", "decimal(10,2)", "", -1, "int", "`c` <> floor(`c`)", nullptr},
      {"decimal", "decimal(10,2)", "", -1, "float(53)", "", "only approximately"},
      {"double", "double", "", -1, "float(24)", "", "float(53) only"},
      {"int", "int(11)", "", -1, "nvarchar(20)", "", "number type only"},
      {"varchar", "varchar(100)", "utf8mb4", 100, "nvarchar(200)", "", nullptr},
      {"varchar", "varchar(100)", "utf8mb4", 100, "nvarchar(100)", "octet_length(convert(`c` using utf16)) > 200",
       nullptr},
      {"varchar", "varchar(100)", "utf8mb3", 100, "nvarchar(100)", "", nullptr},
      {"varchar", "varchar(100)", "latin1", 100, "varchar(50)", "octet_length(`c`) > 50", nullptr},
      {"varchar", "varchar(100)", "utf8mb4", 100, "varchar(100)", "using latin1", nullptr},
      {"text", "text", "utf8mb4", 65535, "nvarchar(max)", "", nullptr},
      {"varchar", "varchar(10)", "utf8mb4", 10, "int", "", "character type only"},
      {"varbinary", "varbinary(100)", "", 100, "varbinary(10)", "octet_length(`c`) > 10", nullptr},
      {"varbinary", "varbinary(10)", "", 10, "binary(10)", "", "pads a shorter value"},
      {"datetime", "datetime(6)", "", -1, "datetime2(3)", "microsecond(`c`) % 1000 <> 0", nullptr},
      {"datetime", "datetime", "", -1, "date", "time(`c`) <> '00:00:00'", nullptr},
      {"date", "date", "", -1, "datetime2(0)", "", "date only"},
      {"json", "json", "utf8mb4", -1, "nvarchar(max)", "", nullptr},
      {"uuid", "uuid", "", -1, "char(36)", "", "cannot check"},
  };
  for (const LossCase& c : cases) {
    SCOPED_TRACE(std::string(c.column_type) + " as " + c.target);
    SourceColumnType source{c.data_type, c.column_type, c.charset, std::nullopt};
    // -1 in the table leaves the optional length unset, which is different from a length of 0.
    if (c.max_length >= 0) source.max_length = c.max_length;
    std::string refusal;
    const std::string condition = loss_condition(source, c.target, "c", &refusal);
    if (c.refusal) {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
      continue;
    }
    // Checked before the condition, because an empty condition means "no value can change" only
    // when the mapping wasn't refused.
    EXPECT_EQ(refusal, "");
    // Empty needs its own equality check: searching for an empty string succeeds in any text, so
    // the find below would pass whatever condition came back.
    if (*c.condition == '\0')
      EXPECT_EQ(condition, "");
    else
      EXPECT_NE(condition.find(c.condition), std::string::npos) << condition;
  }
}

TEST(ApplyPlan, PutsTheChosenTypesInTheColumnLinesOnly) {
  // Holds what a plain text replacement would get wrong: a default string that looks like the id
  // column, a second column of the same type that isn't in the plan, two spaces before a type, and
  // a name with an escaped bracket.
  const std::string definition =
      "create table [posts] (\n  [id] decimal(20,0) not null identity(1,1),\n  [user_id] decimal(20,0) not null,\n"
      "  [code] nvarchar(10) default 'x [id] decimal(20,0)',\n  [e]  nvarchar(255) not null,\n  [k]]x] "
      "nvarchar(20)\n)\n";
  ColumnPlan plan;
  // Each row gives the name, the type the definition holds now, the chosen type and a collation.
  // Names are unescaped, so `k]x` has to find `[k]]x]`; that row keeps its type and adds only a
  // collation.
  plan.columns = {{"id", "decimal(20,0)", "bigint", ""},
                  {"code", "nvarchar(10)", "nchar(5)", ""},
                  {"e", "nvarchar(255)", "varchar(5)", ""},
                  {"k]x", "nvarchar(20)", "nvarchar(20)", "Latin1_General_100_BIN2"}};
  const QueryResult r = apply_plan(definition, plan);
  ASSERT_TRUE(r.ok) << r.text;
  // Compares the whole text, so unplanned changes show too: user_id and the default string stay as
  // they were, the collation goes straight after the type, and the two spaces after `[e]` become
  // one.
  EXPECT_EQ(
      r.text,
      "create table [posts] (\n  [id] bigint not null identity(1,1),\n  [user_id] decimal(20,0) not null,\n"
      "  [code] nchar(5) default 'x [id] decimal(20,0)',\n  [e] varchar(5) not null,\n  [k]]x] nvarchar(20) collate "
      "Latin1_General_100_BIN2\n)\n");

  // The current type guards against a plan that doesn't fit the definition: user_id holds
  // decimal(20,0), not bigint, so the call fails and text carries the reason instead of a
  // definition.
  plan.columns = {{"user_id", "bigint", "int", ""}};
  const QueryResult wrong = apply_plan(definition, plan);
  EXPECT_FALSE(wrong.ok);
  EXPECT_NE(wrong.text.find("column [user_id] does not hold the type bigint"), std::string::npos) << wrong.text;
}

}  // namespace
}  // namespace tabulon
