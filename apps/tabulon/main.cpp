// tabulon: the main window over the engine.
#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTimer>

#include "browser/browser.h"
#include "config/config_commands.h"
#include "shell/main_controller.h"
#include "shell/program_directory.h"
#include "widgets/icons.h"

namespace {
// tools/screenshot sets TABULON_SCREENSHOT: the window saves a picture of itself once it has
// settled, marks the picture done and ends.
void schedule_screenshot(QWidget& window, const QString& path) {
  QTimer::singleShot(2500, &window, [&window, path] {
    QScreen* screen = window.screen();
    const QPixmap picture = screen ? screen->grabWindow(window.winId()) : window.grab();
    const bool saved = picture.save(path, "PNG");
    QFile done(path + ".done");
    if (saved && done.open(QIODevice::WriteOnly)) done.write("1");
    window.close();
  });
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
    schedule_screenshot(window, shot);
  return QApplication::exec();
}
