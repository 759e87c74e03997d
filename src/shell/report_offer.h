#pragma once
// When a task has written its report, the window offers to open it: a box that does not block
// the window, with "Open Report" and "Close". A newer report takes the place of the one offered.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <functional>

class QUrl;
class QWidget;

namespace tabulon {

class MainController;
class UserPrompt;

/// Window thread only.
class ReportOffer : public QObject {
  Q_OBJECT
 public:
  ReportOffer(QWidget& window, UserPrompt& prompt);

  /// Shows (or updates) the offer for the report file.
  void offer(const std::filesystem::path& report);
  /// Opens the report in the browser; false (after saying so, with the file's path) when it
  /// cannot be opened.
  bool open(const std::filesystem::path& report);
  /// Opens an address; by default the desktop's opener. Tests replace it.
  void set_opener(std::function<bool(const QUrl&)> opener) { opener_ = std::move(opener); }

  /// The box of the last offer, null before the first one or after it was closed.
  QMessageBox* box() const { return box_; }
  /// The report offered last.
  const std::filesystem::path& offered() const { return offered_; }
  /// True while the box waits for a question or dialog in front of it to be answered.
  bool held() const { return held_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // One modal at a time: while a question is open the box stays hidden, so a click meant for
  // the question cannot land on it.
  void follow_modal();

  QTimer watch_;
  bool held_ = false;
  QWidget& window_;
  UserPrompt& prompt_;
  std::function<bool(const QUrl&)> opener_;
  QPointer<QMessageBox> box_;
  std::filesystem::path offered_;
};

/// The window's offer, made on first use.
ReportOffer& report_offer_of(MainController& window);

}  // namespace tabulon
