// tabulon: the main window over the engine.
#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include "browser/browser.h"
#include "config/config_commands.h"
#include "shell/main_controller.h"
#include "shell/program_directory.h"
#include "widgets/icons.h"

namespace {
// tools/screenshot sets TABULON_SCREENSHOT: once the window has settled it saves a picture, marks
// the picture done and ends. TABULON_SCREENSHOT_OF says what the picture shows: empty, the main
// window; "screen", the whole screen (dialogs included); otherwise the title of a top-level window
// such as "Driver Check", waited for while it has not shown yet.
constexpr int kSettleMs = 2500;
constexpr int kRetryMs = 250;
constexpr int kMaxRetries = 40;

QWidget* visible_window_titled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title) return w;
  return nullptr;
}

void take_screenshot(QWidget& window, const QString& path, const QString& of, int retries_left) {
  QScreen* screen = window.screen();
  QPixmap picture;
  if (of == QLatin1String("screen")) {
    if (screen) picture = screen->grabWindow(0);
  } else {
    QWidget* shown = of.isEmpty() ? &window : visible_window_titled(of);
    if (!shown && retries_left > 0) {
      QTimer::singleShot(kRetryMs, &window,
                         [&window, path, of, retries_left] { take_screenshot(window, path, of, retries_left - 1); });
      return;
    }
    if (shown) picture = screen ? screen->grabWindow(shown->winId()) : shown->grab();
  }
  const bool saved = !picture.isNull() && picture.save(path, "PNG");
  QFile done(path + ".done");
  if (saved && done.open(QIODevice::WriteOnly)) done.write("1");
  // A modal dialog runs its own loop; closing every window ends it and then the program.
  QApplication::closeAllWindows();
}

void schedule_screenshot(QWidget& window, const QString& path, const QString& of) {
  QTimer::singleShot(kSettleMs, &window, [&window, path, of] { take_screenshot(window, path, of, kMaxRetries); });
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tabulon");
  QApplication::setWindowIcon(tabulon::application_icon());
#ifdef TABULON_APP_ID
  QGuiApplication::setDesktopFileName(TABULON_APP_ID);
#endif

  tabulon::ShellOptions options;
  options.program_directory = tabulon::choose_program_directory(QCoreApplication::applicationDirPath().toStdString());
  tabulon::MainController window(std::move(options));
  tabulon::install_config_commands(window, *tabulon::install_browser(window));
  window.show();
  if (const QString shot = qEnvironmentVariable("TABULON_SCREENSHOT"); !shot.isEmpty())
    schedule_screenshot(window, shot, qEnvironmentVariable("TABULON_SCREENSHOT_OF"));
  return QApplication::exec();
}
