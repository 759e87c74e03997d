/*
 * Puts questions to the user through modal Qt dialogs on the thread that owns the parent window,
 * whichever thread asks. The methods turn their text into QString first and then hand a lambda to
 * on_window_thread, which runs it in place or sends it to the window's thread and waits. Answers
 * travel back through locals the lambda captures by reference, so the value a local starts with
 * (false or an empty optional) is what the caller gets when no dialog runs.
 */
#include "shell/window_prompt.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>

#include "shell/product.h"
#include "widgets/text.h"

namespace tabulon {

namespace {}  // namespace

template <typename F>
void WindowPrompt::on_window_thread(F&& f) {
  // The QPointer turns null once the parent widget is destroyed; the application object then names
  // the thread to run on, and without that either, nothing is run.
  QObject* context = parent_ ? static_cast<QObject*>(parent_.data()) : QCoreApplication::instance();
  if (!context) return;
  // A blocking queued call to the thread it is made from would deadlock, so on the window's own
  // thread f runs directly, whatever closed_ says.
  if (QThread::currentThread() == context->thread()) {
    f();
  } else if (!closed_) {
    // Blocking is what keeps the callers' reference captures valid: their locals must outlive f.
    QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::BlockingQueuedConnection);
  }
}

void WindowPrompt::message_box(std::string_view text) {
  const QString t = qs(text);
  on_window_thread([&] { QMessageBox::information(parent_, kProductName, t, QMessageBox::Ok); });
}

void WindowPrompt::error_box(std::string_view text) {
  const QString t = qs(text);
  on_window_thread([&] { QMessageBox::critical(parent_, kProductName, t, QMessageBox::Ok); });
}

bool WindowPrompt::ok_cancel(std::string_view text) {
  const QString t = qs(text);
  bool ok = false;
  on_window_thread([&] {
    // Cancel is the default button, so a hasty Enter does not agree.
    ok = QMessageBox::question(parent_, kProductName, t, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) ==
         QMessageBox::Ok;
  });
  return ok;
}

bool WindowPrompt::yes_no(std::string_view text) {
  const QString t = qs(text);
  bool yes = false;
  on_window_thread([&] {
    yes = QMessageBox::question(parent_, kProductName, t, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
          QMessageBox::Yes;
  });
  return yes;
}

void WindowPrompt::show_hint(std::string_view text) {
  const QString t = qs(text);
  on_window_thread([&] {
    // Calling an empty std::function would throw, so without a handler the hint is dropped.
    if (hint_) hint_(t);
  });
}

std::optional<std::string> WindowPrompt::choose_folder(std::string_view title) {
  const QString t = qs(title);
  std::optional<std::string> chosen;
  on_window_thread([&] {
    const QString folder = QFileDialog::getExistingDirectory(parent_, t);
    // Qt returns an empty string when the user cancels; that stays an empty optional.
    if (!folder.isEmpty()) chosen = folder.toStdString();
  });
  return chosen;
}

std::optional<std::string> WindowPrompt::choose_file(std::string_view title, std::string_view filter,
                                                     std::string_view start_dir) {
  const QString t = qs(title), f = qs(filter), d = qs(start_dir);
  std::optional<std::string> chosen;
  on_window_thread([&] {
    // Qt takes the directory before the filter, the reverse of this method's parameters.
    const QString file = QFileDialog::getOpenFileName(parent_, t, d, f);
    if (!file.isEmpty()) chosen = file.toStdString();
  });
  return chosen;
}

std::optional<std::string> WindowPrompt::ask_text(std::string_view title, std::string_view label) {
  const QString t = qs(title), l = qs(label);
  std::optional<std::string> typed;
  on_window_thread([&] {
    QInputDialog dialog(parent_);
    dialog.setWindowTitle(t);
    dialog.setLabelText(l);
    dialog.setInputMode(QInputDialog::TextInput);
    // QInputDialog offers no accessor for its line edit, so it is looked up among the children.
    if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setAlignment(Qt::AlignCenter);
    // An accepted but empty text is a present, empty string; only a cancelled dialog gives no
    // value.
    if (dialog.exec() == QDialog::Accepted) typed = dialog.textValue().toStdString();
  });
  return typed;
}

std::optional<std::string> WindowPrompt::ask_password(std::string_view title, std::string_view label) {
  const QString t = qs(title), l = qs(label);
  std::optional<std::string> typed;
  on_window_thread([&] {
    QInputDialog dialog(parent_);
    dialog.setObjectName("passwordQuestion");
    dialog.setWindowTitle(t);
    dialog.setLabelText(l);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    if (dialog.exec() == QDialog::Accepted) typed = dialog.textValue().toStdString();
  });
  return typed;
}

}  // namespace tabulon
