// The output window: copying, exporting, clearing, colours, tool tips, lines from other threads.
#include "shell/output_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/engine.h"
#include "shell/qt_environment.h"
#include "support/collecting.h"

namespace tabulon {
namespace {

using testing::wait_until;

// Sets the text alone and leaves the colour members at their defaults, which gives an uncoloured
// line.
OutputLine plain(const char* text) { return OutputLine{text}; }

// Each test gets its own log, scripted prompt, window and temporary directory. view_ is built on
// log_ and prompt_ and so must go before them.
class OutputWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tabulon-output-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    view_ = std::make_unique<OutputWindow>(log_, prompt_);
    view_->resize(400, 200);
    view_->set_export_directory(dir_);
    // Stands in for the real editor: it records the path and reports success, so no program is
    // started.
    view_->set_editor_launcher([this](const QString& file) {
      edited_.push_back(file);
      return true;
    });
  }
  void TearDown() override {
    // The window goes first, while its export directory still exists.
    view_.reset();
    std::filesystem::remove_all(dir_);
  }

  // sync() brings the new lines into the model at once, so tests need not run the event loop.
  void add(std::initializer_list<const char*> texts) {
    for (const char* t : texts) log_.add_line(plain(t));
    view_->log_model()->sync();
  }
  // Clears first, because adding a plain line already selects it; without that an extra row could
  // be copied.
  void select_rows(std::initializer_list<int> rows) {
    view_->clearSelection();
    for (int r : rows) view_->selectionModel()->select(view_->log_model()->index(r), QItemSelectionModel::Select);
  }

  std::filesystem::path dir_;
  OutputLog log_;
  testing::ScriptedPrompt prompt_;
  std::unique_ptr<OutputWindow> view_;
  // Paths handed to the editor launcher; empty means no editor was started.
  std::vector<QString> edited_;
};

// Rows are selected as 3, 0, 2 but must be copied as 0, 2, 3: list order counts, not the order of
// selection.
TEST_F(OutputWindowTest, CopyPutsTheSelectedLinesInListOrderEachEndedByALineBreak) {
  add({"first", "second", "third", "fourth"});
  select_rows({3, 0, 2});
  QApplication::clipboard()->setText("old");
  EXPECT_EQ(view_->copy(), "first\r\nthird\r\nfourth\r\n");
  EXPECT_EQ(QApplication::clipboard()->text(), "first\r\nthird\r\nfourth\r\n");
}

TEST_F(OutputWindowTest, ClearThenCopyGivesAnEmptyClipboard) {
  add({"one", "two"});
  view_->select_all_lines();
  view_->clear_lines();
  EXPECT_EQ(view_->log_model()->rowCount(), 0);
  EXPECT_EQ(log_.size(), 0u);
  // A known old value shows that copying with nothing selected still overwrites the clipboard,
  // with empty text.
  QApplication::clipboard()->setText("old");
  view_->copy();
  EXPECT_EQ(QApplication::clipboard()->text(), "");
}

TEST_F(OutputWindowTest, CtrlASelectsEveryLine) {
  add({"a", "b", "c"});
  // add() leaves the last line selected, so the selection is cleared to let the key press do all
  // the work.
  view_->clearSelection();
  QTest::keyClick(view_.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view_->selectionModel()->selectedRows().size(), 3);
}

TEST_F(OutputWindowTest, ContextMenuHasItsItemsInOrder) {
  // Created without a parent, so the test owns the menu and must delete it.
  std::unique_ptr<QMenu> menu(view_->create_context_menu(nullptr));
  QStringList texts;
  QList<int> ids;
  for (QAction* a : menu->actions()) {
    texts << (a->isSeparator() ? QString("-") : a->text());
    if (!a->isSeparator()) ids << a->data().toInt();
  }
  EXPECT_EQ(texts, (QStringList{"Copy", "Export to TXT", "-", "Select All", "Clear"}));
  EXPECT_EQ(ids, (QList<int>{5120, 5121, 5122, 5123}));
}

TEST_F(OutputWindowTest, ExportWritesTheCopiedTextAndOpensItInTheEditor) {
  add({"alpha", "beta"});
  view_->select_all_lines();
  ASSERT_TRUE(view_->export_to_txt());
  ASSERT_EQ(edited_.size(), 1u);
  EXPECT_EQ(std::filesystem::path(edited_[0].toStdString()), dir_ / "tmp.tmp");
  // Opened in binary so that the "\r\n" endings are compared as they were written.
  std::ifstream in(dir_ / "tmp.tmp", std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "alpha\r\nbeta\r\n");
  // Exporting also fills the clipboard, with the same text as the file.
  EXPECT_EQ(QApplication::clipboard()->text(), "alpha\r\nbeta\r\n");
}

// A failed write must return false, show one message and stop before the editor is launched.
TEST_F(OutputWindowTest, ExportThatCannotWriteShowsTheErrorTextAndStartsNoEditor) {
  add({"alpha"});
  view_->select_all_lines();
  // A directory in place of the file: it cannot be opened for writing.
  std::filesystem::create_directory(dir_ / "tmp.tmp");
  EXPECT_FALSE(view_->export_to_txt());
  EXPECT_TRUE(edited_.empty());
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0], "写文件tmp.tmp错误！\n文件正在使用中，请先关闭程序！");
}

TEST_F(OutputWindowTest, ToolTipIsTheFullTextOfTheLineUnderTheMouseAndEmptyBelowTheLast) {
  // The 300 digits make the line far wider than the 400-pixel window, so the tip must come from
  // the line's text and not from its visible part.
  const std::string long_text = "INSERT INTO [orders] VALUES (" + std::string(300, '7') + ")";
  log_.add_line(OutputLine{long_text});
  add({"short"});
  EXPECT_EQ(view_->tool_tip_at(view_->visualRect(view_->log_model()->index(0)).center()),
            QString::fromStdString(long_text));
  EXPECT_EQ(view_->tool_tip_at(view_->visualRect(view_->log_model()->index(1)).center()), "short");
  // Two short rows leave the bottom of the view empty; a point there belongs to no line.
  EXPECT_EQ(view_->tool_tip_at(QPoint(5, view_->viewport()->height() - 2)), "");
}

struct ColourCase {
  OutputLine line;
  bool selected;
  QColor text, background;
};

class LineColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(LineColourTest, LineIsDrawnInItsColoursAndSwapsThemWhenSelected) {
  const ColourCase& c = GetParam();
  const LineColours got = OutputLineDelegate::colours_for(c.line, c.selected);
  EXPECT_EQ(got.text, c.text);
  EXPECT_EQ(got.background, c.background);
}

// A coloured line swaps its two colours when selected, so orange on white becomes white on orange.
// A plain line does not: black on white becomes white on blue (0, 120, 215).
INSTANTIATE_TEST_SUITE_P(
    Lines, LineColourTest,
    ::testing::Values(ColourCase{OutputLine{"plain"}, false, Qt::black, Qt::white},
                      ColourCase{OutputLine{"plain"}, true, Qt::white, QColor(0, 120, 215)},
                      ColourCase{OutputLine{"note", true, kOrange, kWhite}, false, QColor(255, 128, 0), Qt::white},
                      ColourCase{OutputLine{"note", true, kOrange, kWhite}, true, Qt::white, QColor(255, 128, 0)},
                      ColourCase{OutputLine{"error", true, kRed, kWhite}, false, QColor(255, 0, 0), Qt::white},
                      ColourCase{OutputLine{"done", true, kGreen, kWhite}, true, Qt::white, QColor(0, 255, 0)}));

TEST_F(OutputWindowTest, TranslatorNoteIsDrawnOrangeWithoutItsPrefix) {
  Messenger messenger(&log_, {}, testing::fixed_time);
  messenger.report("T::unsupported construct dropped: %s", "fulltext");
  view_->log_model()->sync();
  ASSERT_EQ(view_->log_model()->rowCount(), 1);
  const OutputLine* line = view_->log_model()->line(0);
  EXPECT_EQ(line->text.find("T::"), std::string::npos);
  // A selected line is drawn white on orange, which would prove nothing about the colour of its
  // text.
  view_->clearSelection();
  view_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  const QImage picture = view_->viewport()->grab(view_->visualRect(view_->log_model()->index(0))).toImage();
  int orange = 0, black = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      // The limits are loose because smoothed glyph edges blend with the white background; pure
      // orange (255, 128, 0) lies well inside them.
      if (c.red() > 200 && c.green() > 90 && c.green() < 170 && c.blue() < 80) ++orange;
      if (c.red() < 60 && c.green() < 60 && c.blue() < 60) ++black;
    }
  EXPECT_GT(orange, 10);
  // No dark pixel may remain, so the text was not drawn in the default black.
  EXPECT_EQ(black, 0);
}

TEST_F(OutputWindowTest, LinesFromAnotherThreadArriveInOrderWithoutBlockingIt) {
  constexpr int kLines = 1500;
  std::thread adder([&] {
    for (int i = 0; i < kLines; ++i) log_.add_line(OutputLine{"line " + std::to_string(i)});
  });
  adder.join();  // the adder never waited for this (window) thread, which ran nothing meanwhile
  // Waits for the last line made, number 1499. A null line, as when the list has no rows yet,
  // counts as not arrived.
  ASSERT_TRUE(wait_until([&] {
    const OutputLine* last = view_->log_model()->line(view_->log_model()->rowCount() - 1);
    return last && last->text == "line " + std::to_string(kLines - 1);
  }));
  // The list keeps the newest 1001 lines, in the order they were made.
  ASSERT_EQ(view_->log_model()->rowCount(), static_cast<int>(OutputLog::kMaxLines));
  for (int r = 0; r < view_->log_model()->rowCount(); ++r)
    ASSERT_EQ(view_->log_model()->line(r)->text, "line " + std::to_string(kLines - 1001 + r)) << r;
}

// The selection follows the newest plain line, so after two lines there is one selected row, the
// second. A coloured line does not take it over.
TEST_F(OutputWindowTest, ANewPlainLineBecomesSelectedInPlaceOfThePreviousOne) {
  add({"one", "two"});
  EXPECT_EQ(view_->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(view_->selectionModel()->selectedRows().first().row(), 1);
  log_.add_line(OutputLine{"err", true, kRed, kWhite});
  view_->log_model()->sync();
  EXPECT_EQ(view_->selectionModel()->selectedRows().first().row(), 1);  // a coloured line leaves it
}

}  // namespace
}  // namespace tabulon
