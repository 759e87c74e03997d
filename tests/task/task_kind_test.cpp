/*
 * Passes a table of task kinds through category_of and then category_text and compares the
 * resulting text, so a kind filed under the wrong category, say Verify giving anything but
 * "VERIFY", fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "task/task.h"

namespace tabulon {
namespace {

TEST(TaskKind, EachKindHasItsCategoryAndText) {
  struct Case {
    TaskKind kind;
    const char* text;
  };
  const Case cases[] = {
      {TaskKind::CloneDatabase, "MIGRATION"}, {TaskKind::MigrateView, "MIGRATION"},
      {TaskKind::ExportDatabase, "EXPORT"},   {TaskKind::ExportObject, "EXPORT"},
      {TaskKind::ImportDatabase, "IMPORT"},   {TaskKind::ImportTables, "IMPORT"},
      {TaskKind::ImportTableData, "IMPORT"},  {TaskKind::ImportViews, "IMPORT"},
      {TaskKind::Verify, "VERIFY"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(category_text(category_of(c.kind))), c.text);
}

}  // namespace
}  // namespace tabulon
