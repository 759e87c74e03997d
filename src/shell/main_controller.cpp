#include "shell/main_controller.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <system_error>

#include "shell/command_ids.h"
#include "shell/output_window.h"
#include "shell/product.h"
#include "shell/program_directory.h"
#include "shell/report_offer.h"
#include "shell/task_list_view.h"
#include "shell/window_prompt.h"
#include "widgets/command_menu.h"
#include "widgets/folder_bar.h"
#include "widgets/icons.h"
#include "widgets/mini_tool.h"
#include "widgets/splitter.h"
#include "widgets/status_bar.h"
#include "widgets/tab_window.h"
#include "widgets/text.h"

// The manual travels inside the program, so an installed copy can always open it.
static void init_shell_resources() { Q_INIT_RESOURCE(resources); }

namespace tabulon {

namespace {

constexpr char kStartupHint[] =
    "Before you fill out connection properties, Please confirm that your ODBC/OLEDB config is true !";
constexpr char kHintHeading[] = "F1 to Help:";
constexpr char kClosingQuestion[] = "Some Tasks is Processing, STOP ALL and EXIT?";
constexpr char kStopQuestion[] = "Some Tasks is Processing, STOP ALL?";
constexpr char kStoppingNotice[] = "Some Tasks is Stopping, Please Wait!!!";
constexpr char kIdleStatus[] = "Main Controller:IDLE";

struct MenuItem {
  const char* text;
  int id;
  int icon = -1;  // index into ToolbarImage, -1 none
};
struct MenuSpec {
  const char* title;
  std::vector<MenuItem> items;
  bool starts_grayed = false;
};

std::vector<MenuSpec> menu_table() {
  using namespace command;
  const auto icon = [](ToolbarImage i) { return static_cast<int>(i); };
  return {
      {"&Connect",
       {{"&Config", kConfig, icon(ToolbarImage::Configure)},
        {"Co&nnect", kConnect, icon(ToolbarImage::Connect)},
        {"Driver Check", kDriverCheck},
        {"E&xit", kExit}}},
      {"&Operation",
       {{"Migrate", kMigrate, icon(ToolbarImage::Migrate)},
        {"Delete Selected", kDeleteSelected, icon(ToolbarImage::Delete)},
        {"&Export", kExport, icon(ToolbarImage::Export)},
        {"&Import", kImport, icon(ToolbarImage::Import)},
        {"&Verify", kVerify},
        {"&Assess", kAssess}}},
      {"D&atabases",
       {{"New Database", kNewDatabase},
        {"Change Charset", kChangeCharset},
        {"Change Storage Engine(MyISAM)", kChangeStorageEngine}},
       true},
      {"&Database",
       {{"Delete Database", kDeleteDatabase},
        {"Clear all tables", kClearAllTables},
        {"Clear all Data", kClearAllData},
        {"Verify Database", kVerifyDatabase}},
       true},
      {"&Table",
       {{"Migration Condition", kMigrationCondition},
        {"Drop Table", kDropTable},
        {"Drop View", kDropView},
        {"Rename Table", kRenameTable},
        {"Verify Table", kVerifyTable}},
       true},
      {"&Help", {{"&Manual", kManual}, {"&About Tabulon...", kHelpAbout, icon(ToolbarImage::About)}}},
      {"&About", {{"&About Tabulon...", kAbout, icon(ToolbarImage::About)}, {"Quorvel website", kWebsite}}},
  };
}

struct ButtonSpec {
  const char* caption;
  const char* tool_tip;
  int id;
  ToolbarImage image;
};

const ButtonSpec kButtons[] = {
    {" Configure ", "Database Connections Config", command::kButtonConfigure, ToolbarImage::Configure},
    {" Connect ", "Connect the DataSources", command::kButtonConnect, ToolbarImage::Connect},
    {" Migrate ", "Convert from source into target", command::kButtonMigrate, ToolbarImage::Migrate},
    {" Delete ", "Delete the selected object", command::kButtonDelete, ToolbarImage::Delete},
    {" Export ", "Export the selected object", command::kButtonExport, ToolbarImage::Export},
    {" Import ", "Import the selected object", command::kButtonImport, ToolbarImage::Import},
    {" About ", "", command::kButtonAbout, ToolbarImage::About},
};

// The name a command goes by in the "not yet available" line.
QString command_name(int id) {
  for (const MenuSpec& m : menu_table())
    for (const MenuItem& i : m.items)
      if (i.id == id) return QString::fromUtf8(i.text).remove('&');
  return QString::number(id);
}

}  // namespace

template <typename F>
void MainController::on_window_thread(F&& f) {
  if (QThread::currentThread() == thread())
    f();
  else
    post_to_window(std::forward<F>(f));
}

template <typename F>
void MainController::post_to_window(F&& f) {
  QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

MainController::MainController(ShellOptions options, QWidget* parent)
    : QMainWindow(parent),
      program_directory_(options.program_directory),
      condition_file_(options.program_directory / "Condition.cfg"),
      messenger_(&output_log_, options.program_directory / "QuorvelSoft.log") {
  init_shell_resources();
  setObjectName("MainController");
  if (options.prompt) {
    prompt_ = options.prompt;
  } else {
    auto prompt = std::make_unique<WindowPrompt>(this, [this](const QString& hint) { show_hint(hint); });
    window_prompt_ = prompt.get();
    prompt_ = window_prompt_;
    own_prompt_ = std::move(prompt);
  }
  EngineEnvironment::lay_out(environment_, program_directory_);
  Scheduler::ServicesProvider services = options.services;
  if (!services) {
    // The connections current at the start are the ones the scheduler's tasks use.
    services = [this] {
      auto s = std::make_shared<EngineServices>(messenger_, *prompt_, source_connection_.get(),
                                                target_connection_.get(), source_view_, target_view_, environment_);
      s->on_rows = [this](std::string_view table, const TransferCounts& counts) { note_rows(table, counts.inserted); };
      s->on_report = [this](const std::filesystem::path& report) {
        on_window_thread([this, report] { report_offer_of(*this).offer(report); });
      };
      return s;
    };
  }
  scheduler_ = std::make_unique<Scheduler>(queue_, messenger_, *this, std::move(services), options.timing);

  // Window initialisation, in the order the parts depend on each other.
  build_menus();
  setWindowTitle(kProductTitle);
  setWindowIcon(application_icon());

  std::error_code ec;
  std::filesystem::current_path(program_directory_, ec);
  ensure_file_exists(condition_file_);

  build_toolbar();
  build_central();
  build_status_bar();

  // The starting and smallest size from the window's layout in dialog units (419 by 338), the
  // output 26 pixels taller; from there it grows, and the size of the last run comes back.
  const QFontMetrics fm(font());
  const int width = 419 * fm.averageCharWidth() / 4;
  const int height = 338 * fm.height() / 8 + 26;
  QSize size(width, height);
  if (QScreen* screen = QGuiApplication::primaryScreen()) size = size.boundedTo(screen->availableSize());
  setMinimumSize(size);
  resize(size);
  restore_window_size();

  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &MainController::on_tick);
  timer_->start();

  qApp->installEventFilter(this);
  if (options.post_driver_check)
    QMetaObject::invokeMethod(
        this, [this] { dispatch(command::kDriverCheckAtStart); }, Qt::QueuedConnection);
}

MainController::~MainController() {
  qApp->removeEventFilter(this);
  // A worker waiting for an answer would keep the scheduler thread from ending.
  if (window_prompt_) window_prompt_->close();
  // The scheduler thread calls back into this window and the engine state: end it first, then
  // the widgets that read the log, while the log still exists.
  scheduler_.reset();
  output_log_.set_on_change(nullptr);
  delete takeCentralWidget();
}

void MainController::build_menus() {
  menu_ = new CommandMenuBar(this);
  setMenuBar(menu_);
  for (const MenuSpec& m : menu_table()) {
    const int position = menu_->add_menu(QString::fromUtf8(m.title));
    for (const MenuItem& i : m.items) {
      if (i.id == command::kExit) menu_->add_separator(position);
      const QIcon icon = i.icon >= 0 ? toolbar_image(static_cast<ToolbarImage>(i.icon)) : QIcon();
      menu_->add_item(position, QString::fromUtf8(i.text), i.id, icon);
      if (m.starts_grayed) menu_->set_item_enabled(i.id, false);
    }
  }
  // The keys are the items' own, so the menus show them; the window holds the items too, so the
  // keys work whenever it is active.
  const std::pair<int, QKeySequence> keys[] = {{command::kExit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
                                               {command::kManual, QKeySequence(Qt::Key_F1)}};
  for (const auto& [id, key] : keys) {
    if (QAction* a = menu_->find_menu_item(id)) {
      a->setShortcut(key);
      a->setShortcutVisibleInContextMenu(true);
      addAction(a);
    }
  }
  connect(menu_, &CommandMenuBar::command, this, &MainController::dispatch);
}

void MainController::build_toolbar() {
  toolbar_ = new MiniToolBar(this);
  toolbar_->setObjectName("mainToolbar");
  QList<QIcon> strip;
  for (const ButtonSpec& b : kButtons) strip << toolbar_image(b.image);
  toolbar_->set_image_list(strip, QSize(24, 24));
  toolbar_->set_caption("    ");
  toolbar_->set_border(3);
  int index = 0;
  for (const ButtonSpec& b : kButtons) toolbar_->add_button(b.id, b.tool_tip, index++, b.caption);
  connect(toolbar_, &MiniToolBar::command, this, &MainController::dispatch);
  addToolBar(Qt::TopToolBarArea, toolbar_);
}

void MainController::build_central() {
  auto* central = new QWidget(this);
  central->setObjectName("background");
  central->installEventFilter(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(4);

  auto* splitter = new Splitter(central);
  splitter->set_style_separator();
  const auto make_tree = [](const char* name) {
    auto* t = new QTreeView;
    t->setObjectName(name);
    t->setHeaderHidden(true);
    return t;
  };
  source_folder_ = new FolderBar(splitter);
  QTreeView* source_tree = make_tree("sourceTree");
  // The tool tip's text is kept up to date by the migration conditions.
  source_tree->setToolTip("Tree Tool Tip");
  source_folder_->add_folder(source_tree, "MySQL");
  target_folder_ = new FolderBar(splitter);
  QTreeView* target_tree = make_tree("targetTree");
  target_tree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  target_folder_->add_folder(target_tree, "MSSQL");
  splitter->add_left_ctrl(source_folder_, 50);
  splitter->add_right_ctrl(target_folder_, 50);
  // Trees above, output below; both take their share of a grown window and the user may move
  // the line between them.
  auto* rows = new QSplitter(Qt::Vertical, central);
  rows->setObjectName("outputSplitter");
  rows->setChildrenCollapsible(false);
  rows->addWidget(splitter);

  tabs_ = new TabWindow(central);
  tabs_->setObjectName("outputTabs");
  tabs_->setFont(QApplication::font());
  output_ = new OutputWindow(output_log_, *prompt_, tabs_);
  tabs_->add_tab(output_, "Log");
  task_list_ = new TaskListView(tabs_);
  connect(task_list_->toolbar(), &MiniToolBar::command, this, &MainController::task_list_command);
  tabs_->add_tab(task_list_, "Task List");

  hint_ = new QTextEdit(central);
  hint_->setObjectName("hintPane");
  hint_->setReadOnly(true);
  QFont hint_font = hint_->font();
  hint_font.setBold(true);
  hint_font.setPointSize(12);
  hint_->setFont(hint_font);
  hint_->setTextColor(Qt::red);
  hint_->setStyleSheet("QTextEdit { color: red; }");
  hint_->setPlainText(QString::fromLatin1(kHintHeading) + "\n" + kStartupHint);
  hint_->hide();
  tabs_->set_current_tab(kTipsTab);
  tabs_->set_current_tab(kTaskListTab);
  // A first start has nothing in the task list: the log, where every reason goes, is in front.
  tabs_->set_current_tab(kLogTab);

  const QFontMetrics fm(font());
  const int output_height = 76 * fm.height() / 8 + 26;
  tabs_->setMinimumHeight(output_height);
  splitter->setMinimumHeight(206 * fm.height() / 8 / 2);
  rows->addWidget(tabs_);
  rows->setStretchFactor(0, 206);
  rows->setStretchFactor(1, 102);
  rows->setSizes({206 * fm.height() / 8, output_height});
  layout->addWidget(rows, 1);
  setCentralWidget(central);
}

void MainController::build_status_bar() {
  status_ = new StatusBar(this);
  setStatusBar(status_);
  status_->set_indicators({{5, 0}, {2, 0}, {0, 42}});
  status_->set_pane_text(0, kProductTitle);
  status_->set_pane_text(1, kIdleStatus);
  status_->set_pane_text(2, QTime::currentTime().toString("HH:mm:ss"));
}

void MainController::set_connection(DbSide side, std::unique_ptr<Connection> connection) {
  (side == DbSide::Source ? source_connection_ : target_connection_) = std::move(connection);
}

QWidget* MainController::tree(DbSide side) const { return folder(side)->current_content(); }

void MainController::set_tree(DbSide side, QWidget* tree) { folder(side)->replace_current_content(tree); }

// ---- scheduler observer: may run on the scheduler thread ------------------------------------

// The scheduler calls these from its thread and from the window's: always queued, so they take
// effect in the order they were made (a running thread's "WORKING" posted earlier must not
// land after the window's own "stopped").
void MainController::set_stop_button_running(bool running) {
  post_to_window([this, running] { task_list_->set_stop_button_running(running); });
}

void MainController::set_stop_button_tooltip(std::string_view text) {
  post_to_window([this, t = qs(text)] { task_list_->set_stop_button_tooltip(t); });
}

void MainController::set_status_text(std::string_view text) {
  post_to_window([this, t = qs(text)] { status_->set_pane_text(1, t); });
}

void MainController::refresh_task_list() { refresh_task_list_now(); }

void MainController::refresh_task_list_now() {
  // Posted in every case, so a refresh asked for inside a command happens after it.
  QMetaObject::invokeMethod(
      this,
      [this] {
        refresh_counter_ = 5;
        on_tick();
      },
      Qt::QueuedConnection);
}

void MainController::on_tick() {
  status_->set_pane_text(2, QTime::currentTime().toString("HH:mm:ss"));
  const auto task_running = [this] {
    for (const TaskSnapshot& t : queue_.snapshot())
      if (t.running) return true;
    return false;
  };
  if (!rows_text_.isEmpty() && !task_running()) {
    {
      std::lock_guard g(rows_mutex_);
      rows_table_.clear();
      rows_count_ = 0;
    }
    show_rows({});
  }
  if (tabs_->current_tab() != kTaskListTab) return;
  if (refresh_counter_ < 4) {
    ++refresh_counter_;
    return;
  }
  task_list_->refresh(queue_.snapshot());
  refresh_counter_ = 0;
}

// ---- commands -------------------------------------------------------------------------------

void MainController::set_command_handler(int command_id, CommandHandler handler) {
  handlers_.insert(command::menu_command_of(command_id), std::move(handler));
}

void MainController::dispatch(int command_id) {
  const int id = command::menu_command_of(command_id);
  if (auto it = handlers_.find(id); it != handlers_.end() && *it) {
    if (id == command::kChangeCharset) {
      // Only the source tree changes character sets, and only when the user is working in it.
      QWidget* source = tree(DbSide::Source);
      if (!source || !source->hasFocus()) return;
    }
    (*it)();
    return;
  }
  switch (id) {
    case command::kExit:
      close();
      return;
    case command::kManual:
      open_manual();
      return;
    case command::kAbout:
      show_about();
      return;
    case command::kWebsite:
      QDesktopServices::openUrl(QUrl(QString::fromLatin1(kProductWebsite)));
      return;
    default:
      not_yet_available(id);
      return;
  }
}

void MainController::not_yet_available(int command_id) {
  messenger_.output_plain((command_name(command_id) + ": not yet available in this version").toStdString());
}

void MainController::task_list_command(int command_id) {
  switch (command_id) {
    case command::kStopTasks:
      switch (scheduler_->state()) {
        case SchedulerState::Processing:
          if (prompt_->ok_cancel(kStopQuestion)) {
            scheduler_->request_stop();
            task_list_->set_stop_button_running(false);
          }
          return;
        case SchedulerState::StopRequested:
          prompt_->message_box(kStoppingNotice);
          return;
        case SchedulerState::Idle:
          task_list_->set_stop_button_running(true);
          scheduler_->start_from_button();
          return;
      }
      return;
    // The rows address tasks by identity: after a deleted running task ends, the queue's
    // positions and the rows differ until the next refresh.
    case command::kItemUp: {
      const std::uint64_t id = task_list_->task_at(task_list_->selected_row());
      if (task_list_->item_up() >= 0 && id) queue_.move_task_up(id);
      return;
    }
    case command::kItemDown: {
      const std::uint64_t id = task_list_->task_at(task_list_->selected_row());
      if (task_list_->item_down() >= 0 && id) queue_.move_task_down(id);
      return;
    }
    case command::kDeleteTask: {
      const std::uint64_t id = task_list_->task_at(task_list_->selected_row());
      if (task_list_->delete_item() >= 0 && id) {
        // A running task stays until its worker ends: removing it under the worker would crash.
        if (queue_.remove_task(id) == TaskQueue::RemoveResult::Deferred)
          messenger_.report("T::The task is running: it is removed when it ends.");
        refresh_task_list_now();
      }
      return;
    }
    case command::kClearAllTasks: {
      task_list_->clear_items();
      if (const std::size_t kept = queue_.clear(); kept > 0) {
        messenger_.report("T::%zu running task(s) kept until they end.", kept);
        refresh_task_list_now();
      }
      return;
    }
    default:
      return;
  }
}

// ---- window's own handlers ------------------------------------------------------------------

void MainController::show_outcome(std::string_view text, bool ok) {
  status_->set_pane_text(0, qs(text));
  status_->setToolTip(qs(text));
  if (!ok) tabs_->set_current_tab(kLogTab);
}

void MainController::show_hint(const QString& text) {
  hint_->setPlainText(QString::fromLatin1(kHintHeading) + "\n" + text);
  tabs_->set_current_tab(kTipsTab);
}

void MainController::set_tips_shown(bool shown) {
  if (shown) {
    // The tab window shows the pane when its tab is chosen: shown here, it would lie over the
    // page in front.
    if (tabs_->count() < 3) tabs_->add_tab(hint_, "Tips");
  } else {
    if (tabs_->count() > 2) tabs_->delete_tab(kTipsTab);
    hint_->hide();
  }
}

namespace {
// Resource files come read-only; the copy is the user's to replace.
bool copy_resource(const QString& resource, const std::filesystem::path& path) {
  const QString target = QString::fromStdString(path.string());
  if (!QFile::copy(resource, target)) return false;
  QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  return true;
}
}  // namespace

std::filesystem::path MainController::ensure_manual() {
  const std::filesystem::path path = manual_path();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !copy_resource(":/manual/manual.html", path)) return {};
  // The pictures the manual shows lie beside it; missing ones come from the program's copies,
  // also beside a manual that was already there. Without them the text still reads.
  const std::filesystem::path pictures = path.parent_path() / "screenshots";
  const QDir resources(QStringLiteral(":/manual/screenshots"));
  for (const QString& name : resources.entryList(QDir::Files)) {
    const std::filesystem::path picture = pictures / name.toStdString();
    if (std::filesystem::exists(picture, ec)) continue;
    std::filesystem::create_directories(pictures, ec);
    copy_resource(resources.filePath(name), picture);
  }
  return path;
}

bool MainController::open_manual() {
  const std::filesystem::path path = ensure_manual();
  if (path.empty()) {
    prompt_->message_box("The manual cannot be written to " + manual_path().string());
    return false;
  }
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path.string()));
  if (manual_opener_ ? manual_opener_(url) : QDesktopServices::openUrl(url)) return true;
  prompt_->message_box("No web browser could be started to show the manual. It is the file " + path.string());
  return false;
}

void MainController::show_about() {
  QMessageBox::about(this, QStringLiteral("About %1").arg(kProductName),
                     QStringLiteral("<h3>%1</h3><p>Migrates MySQL and MariaDB databases into Microsoft SQL Server: "
                                    "table and view definitions, rows, keys, indexes and foreign keys; backs SQL "
                                    "Server objects up as script files and imports them again.</p>"
                                    "<p>Press F1 for the manual.</p>")
                         .arg(kProductTitle));
}

bool MainController::confirm_close() {
  while (scheduler_->state() == SchedulerState::Processing) {
    if (!prompt_->ok_cancel(kClosingQuestion)) return false;
    scheduler_->request_stop();
    // Up to 3 seconds for the scheduler to take the stop; the window keeps drawing meanwhile.
    QDeadlineTimer deadline(3000);
    while (scheduler_->state() == SchedulerState::Processing && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
      QThread::msleep(20);
    }
  }
  return true;
}

void MainController::closeEvent(QCloseEvent* event) {
  if (!confirm_close()) {
    event->ignore();
    return;
  }
  timer_->stop();
  save_window_size();
  event->accept();
}

std::filesystem::path MainController::window_settings_path() const { return program_directory_ / "tabulon.window.ini"; }

void MainController::save_window_size() {
  QSettings settings(QString::fromStdString(window_settings_path().string()), QSettings::IniFormat);
  settings.setValue("Window/Geometry", saveGeometry());
  settings.sync();
}

void MainController::restore_window_size() {
  const QSettings settings(QString::fromStdString(window_settings_path().string()), QSettings::IniFormat);
  const QByteArray geometry = settings.value("Window/Geometry").toByteArray();
  if (!geometry.isEmpty()) restoreGeometry(geometry);
}

// ---- rows of the running table ---------------------------------------------------------------

QString rows_progress_text(std::string_view table, std::int64_t rows, double seconds) {
  const QString count = QLocale(QLocale::English).toString(static_cast<qlonglong>(rows));
  const qlonglong rate = seconds > 0 ? static_cast<qlonglong>(static_cast<double>(rows) / seconds + 0.5) : 0;
  return QStringLiteral("[%1] %2 rows copied, %3 rows/s")
      .arg(qs(table), count, QLocale(QLocale::English).toString(rate));
}

void MainController::note_rows(std::string_view table, std::int64_t rows) {
  const auto now = std::chrono::steady_clock::now();
  bool show = false;
  QString text;
  {
    std::lock_guard g(rows_mutex_);
    if (table != rows_table_ || rows < rows_count_) {
      rows_table_ = std::string(table);
      rows_started_ = now;
      show = true;  // a new table shows at once
    }
    rows_count_ = rows;
    if (now - rows_shown_ >= std::chrono::milliseconds(250)) show = true;
    if (!show) return;
    rows_shown_ = now;
    text = rows_progress_text(rows_table_, rows, std::chrono::duration<double>(now - rows_started_).count());
  }
  on_window_thread([this, text] { show_rows(text); });
}

void MainController::show_rows(const QString& text) {
  rows_text_ = text;
  status_->set_pane_text(0, text.isEmpty() ? QString(kProductTitle) : text);
  task_list_->set_running_rows(text);
  emit rows_shown(text);
}

bool MainController::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (event->type() == QEvent::KeyPress && widget && widget->window() == this) {
    // Enter and Escape only confirm or cancel a rename; the event goes on to the control.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) rename_confirmed_ = true;
    if (key == Qt::Key_Escape) rename_confirmed_ = false;
  }
  if (watched == centralWidget()) {
    // Pressing the bare background drags the window, as its caption would.
    const auto mouse_event = [event] { return static_cast<QMouseEvent*>(event); };
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        if (mouse_event()->button() == Qt::LeftButton &&
            !centralWidget()->childAt(mouse_event()->position().toPoint())) {
          if (windowHandle() && windowHandle()->startSystemMove()) return true;
          dragging_ = true;
          drag_offset_ = mouse_event()->globalPosition().toPoint() - frameGeometry().topLeft();
          return true;
        }
        break;
      case QEvent::MouseMove:
        if (dragging_) {
          move(mouse_event()->globalPosition().toPoint() - drag_offset_);
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        if (dragging_) {
          dragging_ = false;
          return true;
        }
        break;
      default:
        break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace tabulon
