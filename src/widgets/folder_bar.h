#pragma once
// A captioned pane holding one or more child windows; the caption names the side it shows.

#include <QWidget>

class QLabel;
class QStackedWidget;

namespace tabulon {

/// The folder bar: folders added with a caption; the current folder's title can be replaced.
class FolderBar : public QWidget {
  Q_OBJECT
 public:
  explicit FolderBar(QWidget* parent = nullptr);

  /// Adds a folder holding the widget under the caption and shows it; returns its position.
  int add_folder(QWidget* content, const QString& caption);
  /// Replaces the caption of the folder shown.
  void set_current_folder_title(const QString& title);
  /// The caption of the folder shown, empty when there is none.
  QString current_folder_title() const;
  /// Puts another widget in place of the shown folder's content; the old one is deleted.
  void replace_current_content(QWidget* content);
  /// The content of the folder shown, or null.
  QWidget* current_content() const;

 private:
  QLabel* caption_;
  QStackedWidget* stack_;
  QStringList titles_;
};

}  // namespace tabulon
