#include "shell/report_offer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "shell/main_controller.h"
#include "shell/product.h"

namespace tabulon {

namespace {

constexpr char kOfferText[] = "The report of the task is written:\n%1";
constexpr char kOpenButton[] = "Open Report";
constexpr char kCannotOpen[] = "No web browser could be started to show the report. It is the file ";

}  // namespace

ReportOffer::ReportOffer(QWidget& window, UserPrompt& prompt) : QObject(&window), window_(window), prompt_(prompt) {
  setObjectName("reportOffer");
  watch_.setInterval(100);
  connect(&watch_, &QTimer::timeout, this, &ReportOffer::follow_modal);
}

bool ReportOffer::eventFilter(QObject* watched, QEvent* event) {
  // A question that opens hides the box at once, before any click can reach it.
  if (event->type() == QEvent::Show && box_ && watched != box_.data()) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->isWindow() && widget->windowModality() != Qt::NonModal) {
      if (box_->isVisible()) box_->hide();
      held_ = true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void ReportOffer::follow_modal() {
  if (!box_) {
    watch_.stop();
    qApp->removeEventFilter(this);
    held_ = false;
    return;
  }
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != box_.data()) {
    if (!held_ && box_->isVisible()) box_->hide();
    held_ = true;
    return;
  }
  if (held_) {
    held_ = false;
    box_->show();
  }
}

void ReportOffer::offer(const std::filesystem::path& report) {
  offered_ = report;
  if (!box_) {
    box_ = new QMessageBox(QMessageBox::Information, QString::fromLatin1(kProductTitle), QString(), QMessageBox::Close,
                           &window_);
    box_->setObjectName("reportOfferBox");
    box_->setAttribute(Qt::WA_DeleteOnClose);
    // It must not take the keyboard from whatever the user is doing in the window.
    box_->setAttribute(Qt::WA_ShowWithoutActivating);
    box_->setWindowModality(Qt::NonModal);
    QPushButton* open_button = box_->addButton(kOpenButton, QMessageBox::AcceptRole);
    connect(open_button, &QPushButton::clicked, this, [this] { open(offered_); });
  }
  box_->setText(QString::fromLatin1(kOfferText).arg(QString::fromStdString(report.string())));
  box_->setEscapeButton(QMessageBox::Close);
  if (!watch_.isActive()) {
    watch_.start();
    qApp->installEventFilter(this);
  }
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != box_.data()) {
    // Shown once the question in front is answered.
    box_->hide();
    held_ = true;
    return;
  }
  held_ = false;
  box_->show();
}

bool ReportOffer::open(const std::filesystem::path& report) {
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(report.string()));
  if (opener_ ? opener_(url) : QDesktopServices::openUrl(url)) return true;
  prompt_.message_box(kCannotOpen + report.string());
  return false;
}

ReportOffer& report_offer_of(MainController& window) {
  if (auto* offer = window.findChild<ReportOffer*>("reportOffer", Qt::FindDirectChildrenOnly)) return *offer;
  return *new ReportOffer(window, window.prompt());
}

}  // namespace tabulon
