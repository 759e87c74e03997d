#include "shell/output_window.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QToolTip>
#include <QUrl>
#include <algorithm>

#include "shell/command_ids.h"
#include "shell/engine.h"
#include "shell/program_directory.h"
#include "widgets/text.h"

namespace tabulon {

namespace {
QColor qc(Rgb c) { return QColor(c.r, c.g, c.b); }

// The error text is the program's own, kept in its original (Chinese) wording.
constexpr char kExportWriteError[] = "写文件tmp.tmp错误！\n文件正在使用中，请先关闭程序！";
constexpr char kExportFileName[] = "tmp.tmp";
}  // namespace

// ---- model ----------------------------------------------------------------------------------

// What the log's callback reaches the model through: it may fire on another thread while the
// model goes away, so the model cuts the link under the lock before it is destroyed.
struct OutputLogModel::Link {
  std::mutex mutex;
  OutputLogModel* model = nullptr;
  std::atomic<bool> pending{false};
};

OutputLogModel::OutputLogModel(OutputLog& log, QObject* parent)
    : QAbstractListModel(parent), log_(log), link_(std::make_shared<Link>()) {
  link_->model = this;
  log_.set_on_change([link = link_] {
    if (link->pending.exchange(true)) return;  // one sync already on its way covers this change
    std::lock_guard g(link->mutex);
    // Posting only queues an event: the adder never waits for the window thread.
    if (link->model) QMetaObject::invokeMethod(link->model, &OutputLogModel::sync, Qt::QueuedConnection);
  });
  rows_ = log_.snapshot();
}

OutputLogModel::~OutputLogModel() {
  log_.set_on_change(nullptr);
  std::lock_guard g(link_->mutex);
  link_->model = nullptr;
}

int OutputLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant OutputLogModel::data(const QModelIndex& index, int role) const {
  const OutputLine* l = line(index.row());
  if (!l) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return qs(l->text);
  return {};
}

const OutputLine* OutputLogModel::line(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

void OutputLogModel::sync() {
  link_->pending.store(false);
  std::vector<OutputLine> now = log_.snapshot();
  // Lines only ever leave at the front and arrive at the end (or all go at once): find how many
  // old rows left the front, so the rows still shown keep their selection.
  const std::size_t old_size = rows_.size();
  std::size_t dropped = old_size;
  for (std::size_t r = old_size > now.size() ? old_size - now.size() : 0; r <= old_size; ++r) {
    bool same = true;
    for (std::size_t i = r; i < old_size && same; ++i) same = rows_[i] == now[i - r];
    if (same) {
      dropped = r;
      break;
    }
  }
  if (dropped > 0) {
    beginRemoveRows({}, 0, static_cast<int>(dropped) - 1);
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(dropped));
    endRemoveRows();
  }
  const std::size_t kept = rows_.size();
  if (now.size() > kept) {
    beginInsertRows({}, static_cast<int>(kept), static_cast<int>(now.size()) - 1);
    rows_.insert(rows_.end(), now.begin() + static_cast<std::ptrdiff_t>(kept), now.end());
    endInsertRows();
    emit lines_appended(!rows_.back().coloured);
  }
}

void OutputLogModel::clear_log() {
  log_.clear();
  sync();
}

// ---- delegate -------------------------------------------------------------------------------

LineColours OutputLineDelegate::colours_for(const OutputLine& line, bool selected) {
  if (!line.coloured) return selected ? LineColours{Qt::white, QColor(0, 120, 215)} : LineColours{Qt::black, Qt::white};
  const QColor text = qc(line.text_colour), background = qc(line.background);
  return selected ? LineColours{background, text} : LineColours{text, background};
}

void OutputLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const OutputLogModel*>(index.model());
  const OutputLine* line = model ? model->line(index.row()) : nullptr;
  if (!line) return;
  const LineColours c = colours_for(*line, option.state & QStyle::State_Selected);
  painter->save();
  painter->fillRect(option.rect, c.background);
  painter->setPen(c.text);
  painter->setFont(option.font);
  painter->drawText(option.rect.adjusted(5, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                    qs(line->text));
  painter->restore();
}

QSize OutputLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QString text = index.data(Qt::DisplayRole).toString();
  // The width plus 10 pixels widens the horizontal scroll range for lines wider than the list.
  return {option.fontMetrics.horizontalAdvance(text) + 5 + 10, option.fontMetrics.height() + 2};
}

// ---- view -----------------------------------------------------------------------------------

OutputWindow::OutputWindow(OutputLog& log, UserPrompt& prompt, QWidget* parent)
    : QListView(parent), model_(new OutputLogModel(log, this)), prompt_(prompt) {
  setObjectName("outputWindow");
  setModel(model_);
  setItemDelegate(new OutputLineDelegate(this));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  setMouseTracking(true);
  connect(model_, &OutputLogModel::lines_appended, this, &OutputWindow::on_lines_appended);
}

void OutputWindow::on_lines_appended(bool last_plain) {
  const int last = model_->rowCount() - 1;
  if (last < 0) return;
  const QModelIndex newest = model_->index(last);
  if (last_plain) {
    // A plain line becomes the selected one in place of the one selected so before it, however
    // many lines came together: one line is marked, never several.
    if (auto_selected_.isValid() && auto_selected_ != QPersistentModelIndex(newest))
      selectionModel()->select(auto_selected_, QItemSelectionModel::Deselect);
    if (last > 0) selectionModel()->select(model_->index(last - 1), QItemSelectionModel::Deselect);
    selectionModel()->select(newest, QItemSelectionModel::Select);
    auto_selected_ = newest;
  }
  scrollTo(newest);
}

QString OutputWindow::copy() {
  QModelIndexList selected = selectionModel()->selectedRows();
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QString text;
  for (const QModelIndex& i : selected)
    if (const OutputLine* l = model_->line(i.row())) text += qs(l->text) + QStringLiteral("\r\n");
  QApplication::clipboard()->setText(text);
  return text;
}

bool OutputWindow::export_to_txt() {
  const QString text = copy();
  const std::filesystem::path dir = export_directory_.empty() ? user_temporary_directory() : export_directory_;
  const QString path = QString::fromStdString((dir / kExportFileName).string());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    prompt_.message_box(kExportWriteError);
    return false;
  }
  file.write(text.toUtf8());
  file.close();
  // The file stays until the next export overwrites it: editors started in the background read
  // it after this call returns, so deleting it here would leave them an empty name.
  if (launch_editor(path)) return true;
  prompt_.message_box(
      ("No text editor could be started (set VISUAL or EDITOR). The lines are in the file " + path).toStdString());
  return false;
}

bool OutputWindow::launch_editor(const QString& file) {
  if (launcher_) return launcher_(file);
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const QString command = qEnvironmentVariable(variable);
    if (command.trimmed().isEmpty()) continue;
    QStringList args = QProcess::splitCommand(command);
    if (args.isEmpty()) continue;
    const QString program = args.takeFirst();
    args << file;
    if (QProcess::startDetached(program, args)) return true;
  }
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void OutputWindow::select_all_lines() { selectAll(); }

void OutputWindow::clear_lines() { model_->clear_log(); }

QMenu* OutputWindow::create_context_menu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  const auto add = [&](const char* text, int id, auto handler) {
    QAction* a = menu->addAction(QString::fromLatin1(text));
    a->setData(id);
    connect(a, &QAction::triggered, this, handler);
  };
  add("Copy", command::kCopy, [this] { copy(); });
  add("Export to TXT", command::kExportToTxt, [this] { export_to_txt(); });
  menu->addSeparator();
  add("Select All", command::kSelectAll, [this] { select_all_lines(); });
  add("Clear", command::kClear, [this] { clear_lines(); });
  return menu;
}

QString OutputWindow::tool_tip_at(const QPoint& viewport_point) const {
  const QModelIndex index = indexAt(viewport_point);
  const OutputLine* l = index.isValid() ? model_->line(index.row()) : nullptr;
  return l ? qs(l->text) : QString();
}

void OutputWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = create_context_menu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void OutputWindow::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::SelectAll)) {
    select_all_lines();
    return;
  }
  if (event->matches(QKeySequence::Copy)) {
    copy();
    return;
  }
  QListView::keyPressEvent(event);
}

bool OutputWindow::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = tool_tip_at(help->pos());
    if (text.isEmpty()) {
      QToolTip::hideText();
    } else {
      // Wrapped at 500 pixels so a long statement stays readable.
      QToolTip::showText(help->globalPos(),
                         QStringLiteral("<div style='max-width:500px'>%1</div>").arg(text.toHtmlEscaped()), viewport());
    }
    return true;
  }
  return QListView::viewportEvent(event);
}

}  // namespace tabulon
