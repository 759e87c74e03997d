#pragma once
// The main window and the object that owns the run's long-lived state: the task queue and its
// scheduler, the output log and message routine, the trees, menus, toolbar, tabs and status bar.

#include <QMainWindow>
#include <QMap>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "shell/engine.h"

class QTextEdit;
class QUrl;
class QTimer;

namespace tabulon {

class CommandMenuBar;
class FolderBar;
class MiniToolBar;
class OutputWindow;
class StatusBar;
class TabWindow;
class TaskListView;
class WindowPrompt;

/// How the window starts; tests replace the prompt, the services and the pauses.
struct ShellOptions {
  /// Where "Condition.cfg", the config file and the log file live; made the current directory.
  std::filesystem::path program_directory;
  /// Questions to the user; null: the window's own message boxes.
  UserPrompt* prompt = nullptr;
  /// The workers' services at each scheduler start; null: the engine's services over the
  /// controller's connections (which fail every step while a side is not connected).
  Scheduler::ServicesProvider services;
  SchedulerTiming timing{};
  /// Post "Driver Check" to the window once it runs.
  bool post_driver_check = true;
};

/// "[table] 12,345 rows copied, 4,321 rows/s": the running table's rows and their rate.
QString rows_progress_text(std::string_view table, std::int64_t rows, double seconds);

/// The main window. Window thread only, except the SchedulerObserver calls, which may come
/// from the scheduler thread and are handed to the window thread in their order.
class MainController : public QMainWindow, public SchedulerObserver {
  Q_OBJECT
 public:
  /// Output tab positions.
  enum Tab { kLogTab = 0, kTaskListTab = 1, kTipsTab = 2 };
  using CommandHandler = std::function<void()>;

  explicit MainController(ShellOptions options, QWidget* parent = nullptr);
  ~MainController() override;

  // SchedulerObserver
  void set_stop_button_running(bool running) override;
  void set_stop_button_tooltip(std::string_view text) override;
  void set_status_text(std::string_view text) override;
  void refresh_task_list() override;

  /// Runs the command of a menu item or button (toolbar ids act as their menu items).
  void dispatch(int command_id);
  /// The place where a later part of the program takes over a command.
  void set_command_handler(int command_id, CommandHandler handler);
  /// A task list button: "Stop Tasks", "Item Up", "Item Down", "Delete", "Clear All Tasks".
  void task_list_command(int command_id);

  /// A command's outcome in status pane 0; a failure also brings the Log tab, where its reason
  /// is, to the front.
  void show_outcome(std::string_view text, bool ok);
  /// Writes the hint under "F1 to Help:" and shows tab position 2 (the "Tips" tab when present).
  void show_hint(const QString& text);
  /// Adds the "Tips" tab with the hint pane, or removes it and hides the pane.
  void set_tips_shown(bool shown);
  /// Rebuild the task list at the next timer handling, which is posted now.
  void refresh_task_list_now();
  /// Opens the manual in the browser; false (after saying so, with the file's path) when it
  /// cannot be opened.
  bool open_manual();
  /// Opens the manual's address; by default the desktop's opener. Tests replace it.
  void set_manual_opener(std::function<bool(const QUrl&)> opener) { manual_opener_ = std::move(opener); }
  /// A transfer's rows so far; any thread. Shown in status pane 0 and on the running task's bar.
  void note_rows(std::string_view table, std::int64_t rows);
  /// The file that keeps the window's size between runs.
  std::filesystem::path window_settings_path() const;
  /// The manual's file, written from the copy inside the program when missing; empty on failure.
  std::filesystem::path ensure_manual();
  void show_about();
  /// The closing question while tasks run; true when the window may close.
  bool confirm_close();

  TaskQueue& task_queue() { return queue_; }
  OutputLog& output_log() { return output_log_; }
  Messenger& messenger() { return messenger_; }
  Scheduler& scheduler() { return *scheduler_; }
  SchedulerState scheduler_state() const { return scheduler_->state(); }
  UserPrompt& prompt() { return *prompt_; }

  CommandMenuBar* command_menu() const { return menu_; }
  MiniToolBar* main_toolbar() const { return toolbar_; }
  TabWindow* output_tabs() const { return tabs_; }
  StatusBar* status() const { return status_; }
  OutputWindow* output_window() const { return output_; }
  TaskListView* task_list() const { return task_list_; }
  QTextEdit* hint_pane() const { return hint_; }
  FolderBar* folder(DbSide side) const { return side == DbSide::Source ? source_folder_ : target_folder_; }
  /// The tree shown in a side's folder.
  QWidget* tree(DbSide side) const;
  /// Puts a tree in a side's folder in place of the one shown (which is deleted).
  void set_tree(DbSide side, QWidget* tree);

  /// The open connection of a side, null while it is not connected.
  Connection* connection(DbSide side) const {
    return (side == DbSide::Source ? source_connection_ : target_connection_).get();
  }
  /// Keeps a side's connection until the next one replaces it or the window ends.
  void set_connection(DbSide side, std::unique_ptr<Connection> connection);
  /// A side's tree as the data layer sees it; null until the tree is in place.
  SideView* side_view(DbSide side) const { return side == DbSide::Source ? source_view_ : target_view_; }
  void set_side_view(DbSide side, SideView* view) { (side == DbSide::Source ? source_view_ : target_view_) = view; }
  /// What the runs share between tasks: directories, the condition file, Auto Backup.
  EngineEnvironment& environment() { return environment_; }

  const std::filesystem::path& program_directory() const { return program_directory_; }
  const std::filesystem::path& condition_file_path() const { return condition_file_; }
  /// The manual's file in the program directory.
  std::filesystem::path manual_path() const { return program_directory_ / "manual.html"; }
  int refresh_counter() const { return refresh_counter_; }
  /// Enter sets it, Escape clears it: the rename of a target table reads it.
  bool rename_confirmed() const { return rename_confirmed_; }
  void set_rename_confirmed(bool confirmed) { rename_confirmed_ = confirmed; }

 signals:
  /// The running table's rows as the status bar and the task's bar now show them; empty: none.
  void rows_shown(const QString& text);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build_menus();
  void build_toolbar();
  void build_central();
  void build_status_bar();
  void on_tick();
  void not_yet_available(int command_id);
  void save_window_size();
  void restore_window_size();
  void show_rows(const QString& text);
  template <typename F>
  void on_window_thread(F&& f);
  /// Queued even from the window's thread: calls from both threads keep their order.
  template <typename F>
  void post_to_window(F&& f);

  // Engine state first: it must outlive the scheduler, which is torn down first by hand.
  std::filesystem::path program_directory_;
  std::filesystem::path condition_file_;
  TaskQueue queue_;
  OutputLog output_log_;
  Messenger messenger_;
  EngineEnvironment environment_;
  std::unique_ptr<Connection> source_connection_;
  std::unique_ptr<Connection> target_connection_;
  SideView* source_view_ = nullptr;
  SideView* target_view_ = nullptr;
  std::unique_ptr<UserPrompt> own_prompt_;
  WindowPrompt* window_prompt_ = nullptr;
  UserPrompt* prompt_ = nullptr;
  std::unique_ptr<Scheduler> scheduler_;

  CommandMenuBar* menu_ = nullptr;
  MiniToolBar* toolbar_ = nullptr;
  FolderBar* source_folder_ = nullptr;
  FolderBar* target_folder_ = nullptr;
  TabWindow* tabs_ = nullptr;
  OutputWindow* output_ = nullptr;
  TaskListView* task_list_ = nullptr;
  QTextEdit* hint_ = nullptr;
  StatusBar* status_ = nullptr;
  QTimer* timer_ = nullptr;

  QMap<int, CommandHandler> handlers_;
  std::function<bool(const QUrl&)> manual_opener_;
  std::mutex rows_mutex_;  // the scheduler thread notes rows
  std::string rows_table_;
  std::int64_t rows_count_ = 0;
  std::chrono::steady_clock::time_point rows_started_{}, rows_shown_{};
  QString rows_text_;  // window thread
  int refresh_counter_ = 0;
  bool rename_confirmed_ = false;
  bool closing_ = false;
  QPoint drag_offset_;
  bool dragging_ = false;
};

}  // namespace tabulon
