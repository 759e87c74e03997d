#pragma once
// A strip of buttons, each found by its command id and showing any image of the strip.

#include <QIcon>
#include <QList>
#include <QMap>
#include <QToolBar>

class QToolButton;

namespace tabulon {

/// The mini toolbar. Clicking a button emits command(id).
class MiniToolBar : public QToolBar {
  Q_OBJECT
 public:
  explicit MiniToolBar(QWidget* parent = nullptr);

  /// The image strip the buttons take their icons from, by index.
  void set_image_list(const QList<QIcon>& images, QSize size);
  /// The image at index of the strip; a null icon outside it.
  QIcon image_icon(int index) const;
  /// Appends a button for the command with its tool tip; an empty caption shows the icon only.
  QToolButton* add_button(int command_id, const QString& tool_tip, int image = -1, const QString& caption = {});
  /// The button of the command, or null.
  QToolButton* button(int command_id) const;
  /// Gives the button of the command the strip's image at index; false when either is missing.
  bool set_button_image(int command_id, int index);
  /// The strip index the button shows, -1 when unknown.
  int button_image(int command_id) const;
  /// The caption shown at the left of the strip.
  void set_caption(const QString& caption);
  /// 0 no border, anything else a raised panel border.
  void set_border(int style);

 signals:
  void command(int command_id);

 private:
  QList<QIcon> images_;
  QMap<int, QToolButton*> buttons_;
  QMap<int, int> button_images_;
  QAction* caption_ = nullptr;
};

}  // namespace tabulon
