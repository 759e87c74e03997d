/*
 * Shows whether each database side has a usable ODBC driver and offers the next step. The
 * constructor asks the services once for the driver list and the driver manager's state, turns
 * them into source and target rows, and has block() draw one group box per side. Rows are not
 * refreshed in place: after an install attempt that did not fail, the dialog closes and the host
 * is asked to run the check again. exec_driver_check() applies the config file's settings to the
 * services first, because the constructor already reads them.
 */
#include "config/driver_check_dialog.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "data/config_file.h"
#include "task/user_prompt.h"

namespace tabulon {

namespace {

#ifdef Q_OS_LINUX
// Drivers come from the system's packages here; there is no driver shipped beside the program.
constexpr bool kOfferInstall = false;
constexpr const char* kSourceNote =
    "Note: If there is no 'Usable' Driver, your computer can not connect to remote/local database. So, your must "
    "install/repair at least one of them. ('Installed' but 'Unusable' need repair.) You can link to the "
    "authoritative site to get one. Or install MariaDB Connector/ODBC with the system's packages (Debian: "
    "apt install odbc-mariadb).";
constexpr const char* kTargetNote =
    "Note: If there is no 'Usable' Driver, your computer can not connect to remote/local database. So, your must "
    "install/repair at least one of them. ('Installed' but 'Unusable' need repair.)\r\nInstall FreeTDS with the "
    "system's packages (Debian: apt install tdsodbc), or link to the authoritative site to download Microsoft's "
    "driver.";
#else
// Reaches the source block only; the target block passes false on every platform.
constexpr bool kOfferInstall = true;
constexpr const char* kSourceNote =
    "Note: If there is no 'Usable' Driver, your computer can not connect to remote/local database. So, your must "
    "install/repair at least one of them. ('Installed' but 'Unusable' need repair.) You can link to the "
    "authoritative site to get one. Or Press Button 'Install Mysql ODBC 3.51 Driver' to install from local.";
constexpr const char* kTargetNote =
    "Note: If there is no 'Usable' Driver, your computer can not connect to remote/local database. So, your must "
    "install/repair at least one of them. ('Installed' but 'Unusable' need repair.)\r\nIf have not a Setup "
    "Software, you can link to the authoritative site to download.";
#endif
constexpr const char* kLinkTip = "Get Setup Program from Authoritative site";
constexpr int kRowHeight = 20;

// The length goes along because a string_view need not end in a NUL.
QString qt(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLabel* row_text(const std::string& text) {
  auto* label = new QLabel(qt(text));
  label->setFixedHeight(kRowHeight);
  label->setAttribute(Qt::WA_TranslucentBackground);
  const QString t = label->text();
  QPalette p = label->palette();
  // The test is a case-sensitive prefix, so "Unusable" cannot match "Usable". Names and
  // installation states pass through here too and normally keep the default colour.
  if (t.startsWith("Unusable"))
    p.setColor(QPalette::WindowText, Qt::red);
  else if (t.startsWith("Usable"))
    p.setColor(QPalette::WindowText, QColor(0, 128, 0));
  label->setPalette(p);
  return label;
}

}  // namespace

// value() gives nullopt when the file cannot be loaded but an empty string when only the key is
// missing, so both are tested before a default is replaced. A blank "MySqlSetupUrl=" therefore
// keeps the built-in address.
void read_setup_addresses(const ConfigFile& file, DriverCheckServices& services) {
  if (const auto v = file.value("DriverCheck", "MySqlSetupUrl"); v && !v->empty()) services.mysql_setup_url = *v;
  if (const auto v = file.value("DriverCheck", "MicrosoftSetupUrl"); v && !v->empty())
    services.microsoft_setup_url = *v;
  if (const auto v = file.value("TargetDB", kOdbcDriverKey); v && !v->empty()) services.sql_server_driver = *v;
}

DriverCheckDialog::DriverCheckDialog(DriverCheckHost& host, DriverCheckServices services, QWidget* parent)
    : QDialog(parent), host_(host), services_(std::move(services)) {
  setModal(true);
  setFont(QFont("Arial", 8));
  setWindowTitle("Driver Check");
  const std::vector<OdbcDriver> drivers = services_.drivers();
  const DriverManagerState manager = services_.driver_manager();
  source_rows_ = source_status_rows(drivers, manager);
  // Must come before the target rows are built, since they describe this one driver. A driver
  // chosen in the config file is kept even when it is not in the list.
  if (services_.sql_server_driver.empty()) services_.sql_server_driver = default_sql_server_driver(drivers);
  target_rows_ = target_status_rows(drivers, manager, services_.sql_server_driver);

  auto* layout = new QVBoxLayout(this);
  // The source block has to be built first: block() appends to the shared label lists, and their
  // order is the order of these calls. With three source rows, row_labels() holds them at 0 to 8
  // and the first target name at 9.
  layout->addWidget(
      block("MySQL", source_rows_, "Go MySQL to get Setup", services_.mysql_setup_url, kOfferInstall, kSourceNote));
  layout->addWidget(
      block("MSSQL", target_rows_, "Go Microsoft to get Setup", services_.microsoft_setup_url, false, kTargetNote));
  auto* buttons = new QHBoxLayout;
  auto* open = new QPushButton("Open Config");
  auto* cancel = new QPushButton("Cancel");
  open->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(open);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(open, &QPushButton::clicked, this, [this] { open_config(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Ties the window to its contents' size, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QWidget* DriverCheckDialog::block(const char* caption, const std::vector<StatusRow>& rows, const char* link_text,
                                  const std::string& url, bool with_install, const char* note) {
  auto* box = new QGroupBox(caption);
  auto* grid = new QGridLayout(box);
  // Name at the left, state in a column, usability near the right edge.
  grid->setColumnMinimumWidth(0, 260);
  grid->setColumnMinimumWidth(1, 100);
  grid->setColumnMinimumWidth(2, 70);
  int r = 0;
  for (const StatusRow& row : rows) {
    int c = 0;
    for (const std::string* text : {&row.name, &row.installation, &row.usability}) {
      QLabel* label = row_text(*text);
      row_labels_.append(label);
      grid->addWidget(label, r, c++);
    }
    // The name this machine knows the row's piece by, in grey beside the row.
    auto* linux_name = new QLabel(qt(row.linux_name));
    linux_name->setFixedHeight(kRowHeight);
    linux_name->setObjectName("linuxName");
    QPalette p = linux_name->palette();
    p.setColor(QPalette::WindowText, QColor(90, 90, 90));
    linux_name->setPalette(p);
    linux_labels_.append(linux_name);
    // The loop above leaves c at 3, so this name takes the fourth column.
    grid->addWidget(linux_name, r, c);
    ++r;
  }
  auto* links = new QHBoxLayout;
  auto* link = new QPushButton(link_text);
  link->setFlat(true);
  link->setToolTip(kLinkTip);
  link->setCursor(Qt::PointingHandCursor);
  // Copied for the click handler, which runs long after this call's parameters are gone.
  const QString address = qt(url);
  connect(link, &QPushButton::clicked, this, [this, address] {
    if (services_.open_url)
      services_.open_url(address);
    else
      QDesktopServices::openUrl(QUrl(address));
  });
  links->addWidget(link);
  if (with_install) {
    auto* install = new QPushButton("Install Mysql ODBC 3.51 Driver");
    install->setProperty("command", kInstallCommand);
    connect(install, &QPushButton::clicked, this, [this] { install_driver(); });
    links->addWidget(install);
  }
  links->addStretch();
  // Spans all four columns below the rows. After three rows (0 to 2) the links take grid row 3 and
  // the note row 4.
  grid->addLayout(links, r++, 0, 1, 4);
  auto* text = new QLabel(QString(note).remove('\t'));
  text->setObjectName("note");
  text->setWordWrap(true);
  grid->addWidget(text, r, 0, 1, 4);
  return box;
}

// Searches nested children too, so the buttons inside the group boxes are found. Gives null when
// no text matches exactly, as for the install button where it is not offered.
QPushButton* DriverCheckDialog::button(const QString& text) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// accept() hides this modal dialog before the host opens the next one. On a click, the host's call
// still runs inside exec(), which returns only afterwards.
void DriverCheckDialog::open_config() {
  accept();
  host_.open_config();
}

void DriverCheckDialog::install_driver() {
  // The values follow the member order of DriverInstallContext. The prompt is dereferenced here,
  // so it must be set by now.
  DriverInstallContext context{services_.program_directory, services_.user_driver_list, *services_.prompt,
                               services_.choose_folder,     services_.drivers,          services_.mysql_libraries};
  if (!context.choose_folder)
    context.choose_folder = [this](const std::string& title) -> std::optional<std::filesystem::path> {
      const QString dir = QFileDialog::getExistingDirectory(this, qt(title));
      // A dismissed chooser yields an empty string, which the installer needs as nullopt to report
      // Cancelled.
      if (dir.isEmpty()) return std::nullopt;
      return std::filesystem::path(dir.toStdString());
    };
  const InstallResult result = install_mysql_driver(context);
  // A failed step leaves the dialog open on its message; otherwise the check starts afresh.
  if (result == InstallResult::Failed) return;
  // Cancelled and NothingToRegister come here as well as Installed.
  accept();
  host_.reopen_driver_check();
}

int exec_driver_check(DriverCheckHost& host, UserPrompt& prompt, const std::filesystem::path& program_directory,
                      const std::filesystem::path& config_path, QWidget* parent) {
  DriverCheckServices services;
  services.prompt = &prompt;
  services.program_directory = program_directory;
  const ConfigFile file(config_path);
  // Without a config file the services keep their default addresses, and the constructor picks the
  // SQL Server driver.
  if (file.exists()) read_setup_addresses(file, services);
  DriverCheckDialog dialog(host, std::move(services), parent);
  // Gives Accepted after "Open Config" or an install attempt that did not fail, and Rejected after
  // "Cancel".
  return dialog.exec();
}

}  // namespace tabulon
