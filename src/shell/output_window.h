#pragma once
// The output window: the "Log" tab's list of coloured message lines over OutputLog.

#include <QAbstractListModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/engine.h"

class QMenu;

namespace tabulon {

class UserPrompt;

/// The rows of an OutputLog, kept in step on the window thread. The log's change callback may
/// fire on any thread; it only posts one queued sync, so an adder never waits for the window.
class OutputLogModel : public QAbstractListModel {
  Q_OBJECT
 public:
  static constexpr int kLineRole = Qt::UserRole + 1;

  explicit OutputLogModel(OutputLog& log, QObject* parent = nullptr);
  ~OutputLogModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  /// The line at row; null outside the rows.
  const OutputLine* line(int row) const;

  /// Empties the log and the rows.
  void clear_log();
  /// Brings the rows in step with the log now (the queued notification calls this too).
  void sync();

 signals:
  /// New rows were appended at the end; last_plain: the newest of them is a plain line.
  void lines_appended(bool last_plain);

 private:
  OutputLog& log_;
  std::vector<OutputLine> rows_;
  struct Link;
  std::shared_ptr<Link> link_;
};

/// Text and background of a drawn line.
struct LineColours {
  QColor text;
  QColor background;
};

/// Draws a line: its background, its text 5 pixels from the left; a selected line swaps the two.
class OutputLineDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  /// The colours a line is drawn in.
  static LineColours colours_for(const OutputLine& line, bool selected);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

/// The list with Copy, Export to TXT, Select All and Clear, and the line under the mouse as tool tip.
class OutputWindow : public QListView {
  Q_OBJECT
 public:
  /// Starts the editor on a file; false when none could be started.
  using EditorLauncher = std::function<bool(const QString& file)>;

  OutputWindow(OutputLog& log, UserPrompt& prompt, QWidget* parent = nullptr);

  OutputLogModel* log_model() const { return model_; }

  /// Puts the selected lines, in list order, each ended by "\r\n", on the clipboard; returns the text.
  QString copy();
  /// Copies, then writes the same text to "tmp.tmp" in the export directory and opens it in the editor.
  /// Returns whether the editor was started.
  bool export_to_txt();
  void select_all_lines();
  /// Removes every line from the list and from its log.
  void clear_lines();
  /// The context menu: "Copy", "Export to TXT", a separator, "Select All", "Clear".
  QMenu* create_context_menu(QWidget* parent);
  /// The tool tip for a point of the viewport: the line's text, empty below the last line.
  QString tool_tip_at(const QPoint& viewport_point) const;

  /// Where "tmp.tmp" goes: by default a per-user temporary directory.
  void set_export_directory(std::filesystem::path dir) { export_directory_ = std::move(dir); }
  /// By default $VISUAL, then $EDITOR, then the desktop's opener.
  void set_editor_launcher(EditorLauncher launcher) { launcher_ = std::move(launcher); }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void on_lines_appended(bool last_plain);
  bool launch_editor(const QString& file);

  OutputLogModel* model_;
  UserPrompt& prompt_;
  std::filesystem::path export_directory_;
  EditorLauncher launcher_;
  QPersistentModelIndex auto_selected_;  // the plain line marked last as it arrived
};

}  // namespace tabulon
