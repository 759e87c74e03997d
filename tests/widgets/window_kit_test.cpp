// The window kit: row commands of the list-edit control, buttons by id, tabs by position, folders.
#include <gtest/gtest.h>

#include <ostream>

#include <QLabel>
#include <QTableWidget>
#include <QToolButton>
#include <functional>

#include "widgets/folder_bar.h"
#include "widgets/icons.h"
#include "widgets/list_edit.h"
#include "widgets/mini_tool.h"
#include "widgets/tab_window.h"

namespace tabulon {
namespace {

// One row of the table that drives RowCommandTest: the list before the command, the command
// itself, and the return value, row order and selection expected afterwards.
struct RowCommandCase {
  const char* name;
  int rows;
  int selected;  // -1 none
  // Holds a pointer to a ListEdit member function; std::function calls it on the list passed as
  // its argument, so one test body serves each command.
  std::function<int(ListEdit&)> command;
  // For a move or a deletion, the index the row had before the command; clear gives 0 when there
  // were rows. Negative means nothing was changed.
  int result;
  QStringList after;  // first column, top to bottom
  int selected_after;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RowCommandCase& c, std::ostream* os) { *os << c.name; }

class RowCommandTest : public ::testing::TestWithParam<RowCommandCase> {};

TEST_P(RowCommandTest, ChangesItsRowsAndReportsTheRowOrANegativeValue) {
  const RowCommandCase& c = GetParam();
  ListEdit list;
  list.init_data({{"Name", 60}, {"Other", 40}});
  // The second column stores the index of the letter in the first, so a row can be checked after a
  // move: "c" must still sit beside "2", because 'c' - 'a' is 2.
  for (int i = 0; i < c.rows; ++i) list.add_item({QString(QChar('a' + i)), QString::number(i)});
  list.select_row(c.selected);
  EXPECT_EQ(c.command(list), c.result);
  // Both lists are filled in one pass over row_count(), which keeps the indexing by r further down
  // in range even when the order is wrong.
  QStringList names, others;
  for (int r = 0; r < list.row_count(); ++r) {
    names << list.text(r, 0);
    others << list.text(r, 1);
  }
  EXPECT_EQ(names, c.after);
  // Whole rows move: the second column goes with the first.
  for (int r = 0; r < list.row_count(); ++r) EXPECT_EQ(others[r], QString::number(names[r][0].unicode() - 'a'));
  EXPECT_EQ(list.selected_row(), c.selected_after);
}

// In UpMiddle, row 1 of a, b, c moves up: the command returns 1, the order becomes b, a, c, and
// the selection follows the row to 0. A refused move keeps the selection, while a deletion leaves
// none.
INSTANTIATE_TEST_SUITE_P(
    ListEdit, RowCommandTest,
    ::testing::Values(RowCommandCase{"UpMiddle", 3, 1, &ListEdit::up, 1, {"b", "a", "c"}, 0},
                      RowCommandCase{"UpFirst", 3, 0, &ListEdit::up, -1, {"a", "b", "c"}, 0},
                      RowCommandCase{"UpNone", 3, -1, &ListEdit::up, -1, {"a", "b", "c"}, -1},
                      RowCommandCase{"DownMiddle", 3, 1, &ListEdit::down, 1, {"a", "c", "b"}, 2},
                      RowCommandCase{"DownLast", 3, 2, &ListEdit::down, -1, {"a", "b", "c"}, 2},
                      RowCommandCase{"DownNone", 3, -1, &ListEdit::down, -1, {"a", "b", "c"}, -1},
                      RowCommandCase{"DeleteFirst", 3, 0, &ListEdit::delete_selected, 0, {"b", "c"}, -1},
                      RowCommandCase{"DeleteNone", 3, -1, &ListEdit::delete_selected, -1, {"a", "b", "c"}, -1},
                      RowCommandCase{"Clear", 3, 1, &ListEdit::clear, 0, {}, -1},
                      RowCommandCase{"ClearEmpty", 0, -1, &ListEdit::clear, -1, {}, -1}),
    [](const ::testing::TestParamInfo<RowCommandCase>& info) { return std::string(info.param.name); });

TEST(MiniToolBarTest, ButtonFoundByIdTakesAnyImageOfTheStrip) {
  MiniToolBar bar;
  bar.set_image_list(task_list_images(), QSize(16, 16));
  // Fixes 5 as the last valid image index and 6 as the first invalid one, which the checks below
  // depend on.
  ASSERT_EQ(task_list_images().size(), 6);
  int clicked = 0;
  QObject::connect(&bar, &MiniToolBar::command, [&](int id) { clicked = id; });
  bar.add_button(5560, "Stop Tasks", 5);
  bar.add_button(5579, "Item Up", 1);
  EXPECT_EQ(bar.button(5560)->toolTip(), "Stop Tasks");
  EXPECT_EQ(bar.button(4242), nullptr);
  EXPECT_TRUE(bar.set_button_image(5560, 0));
  EXPECT_EQ(bar.button_image(5560), 0);
  EXPECT_FALSE(bar.set_button_image(5560, 6));
  EXPECT_FALSE(bar.set_button_image(4242, 0));
  // Neither refused call disturbed the image set before them.
  EXPECT_EQ(bar.button_image(5560), 0);
  bar.button(5579)->click();
  EXPECT_EQ(clicked, 5579);
  EXPECT_TRUE(bar.image_icon(6).isNull());
  EXPECT_FALSE(bar.image_icon(5).isNull());
}

TEST(TabWindowTest, TabsAreAddressedByPosition) {
  TabWindow tabs;
  // Declared after tabs so that the labels are destroyed first; a Qt parent deletes the children
  // it still has, and these live on the stack.
  QLabel log, tasks, tips;
  EXPECT_EQ(tabs.add_tab(&log, "Log"), 0);
  EXPECT_EQ(tabs.add_tab(&tasks, "Task List"), 1);
  EXPECT_FALSE(tabs.set_current_tab(2));  // no "Tips" yet
  EXPECT_EQ(tabs.add_tab(&tips, "Tips"), 2);
  EXPECT_TRUE(tabs.set_current_tab(2));
  EXPECT_EQ(tabs.current_tab(), 2);
  EXPECT_TRUE(tabs.delete_tab(2));
  EXPECT_EQ(tabs.count(), 2);
  // Two tabs remain, at positions 0 and 1, so position 2 is now out of range.
  EXPECT_FALSE(tabs.delete_tab(2));
  // set_actual_title takes no position and renames the current tab, so the tab must be chosen
  // first.
  EXPECT_TRUE(tabs.set_current_tab(1));
  tabs.set_actual_title("Tasks");
  EXPECT_EQ(tabs.tabText(1), "Tasks");
}

TEST(FolderBarTest, TitleOfTheShownFolderIsReplaced) {
  FolderBar folder;
  auto* tree = new QLabel("tree");
  folder.add_folder(tree, "MSSQL");
  EXPECT_EQ(folder.current_folder_title(), "MSSQL");
  folder.set_current_folder_title("Microsoft SQL Server(16.00)");
  EXPECT_EQ(folder.current_folder_title(), "Microsoft SQL Server(16.00)");
  auto* other = new QLabel("other");
  folder.replace_current_content(other);
  EXPECT_EQ(folder.current_content(), other);
  // The title belongs to the folder, not to its content, and survives the swap.
  EXPECT_EQ(folder.current_folder_title(), "Microsoft SQL Server(16.00)");
}

TEST(IconsTest, EveryStripIsComplete) {
  const QList<QIcon> tree = tree_images();
  // An assertion that stops the test, since tree[1] and tree[2] are indexed below.
  ASSERT_EQ(tree.size(), 14);
  for (const QIcon& i : tree) EXPECT_FALSE(i.pixmap(16, 16).toImage().isNull());
  for (const QIcon& i : task_list_images()) EXPECT_FALSE(i.pixmap(16, 16).isNull());
  // Images that stand for different things look different.
  EXPECT_NE(tree[1].pixmap(16, 16).toImage(), tree[2].pixmap(16, 16).toImage());
  // Compared as QImage, whose equality looks at the pixels; QPixmap has no such operator.
  EXPECT_NE(task_list_images()[0].pixmap(16, 16).toImage(), task_list_images()[5].pixmap(16, 16).toImage());
}

}  // namespace
}  // namespace tabulon
