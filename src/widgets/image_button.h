#pragma once
// Buttons of the dialogs: an image button with caption and tool tip, and a link button.

#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

namespace tabulon {

/// A push button that shows an image, its caption, or both.
class ImageButton : public QPushButton {
  Q_OBJECT
 public:
  explicit ImageButton(QWidget* parent = nullptr) : QPushButton(parent) {}

  void set_image(const QIcon& image) {
    image_ = image;
    apply();
  }
  void show_image(bool on) {
    image_shown_ = on;
    apply();
  }
  void show_text(bool on) {
    text_shown_ = on;
    apply();
  }
  void set_caption(const QString& caption) {
    caption_ = caption;
    apply();
  }
  void set_tool_tip(const QString& tip) { setToolTip(tip); }
  /// true: a flat button that shows its border only under the mouse.
  void set_style_border(bool flat) { setFlat(flat); }
  /// The caption's alignment inside the button.
  void set_align_msg(Qt::Alignment alignment) {
    setStyleSheet(alignment & Qt::AlignLeft ? QStringLiteral("text-align: left;") : QString());
  }

 private:
  void apply() {
    setIcon(image_shown_ ? image_ : QIcon());
    setText(text_shown_ ? caption_ : QString());
  }
  QIcon image_;
  QString caption_;
  bool image_shown_ = true;
  bool text_shown_ = true;
};

/// A flat button whose click opens its address in the browser.
class LinkButton : public QPushButton {
  Q_OBJECT
 public:
  explicit LinkButton(QWidget* parent = nullptr) : QPushButton(parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("color: #1a5fb4; text-decoration: underline; border: none;"));
    connect(this, &QPushButton::clicked, this, [this] {
      if (!link_.isEmpty()) QDesktopServices::openUrl(QUrl(link_));
    });
  }
  void set_link(const QString& address) { link_ = address; }
  QString link() const { return link_; }
  void set_tool_tip(const QString& tip) { setToolTip(tip); }

 private:
  QString link_;
};

}  // namespace tabulon
