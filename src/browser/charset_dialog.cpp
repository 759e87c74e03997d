#include "browser/charset_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <vector>

namespace tabulon {

const CharsetEntry kCharsets[kCharsetCount] = {
    {"BIG5", "Big5 Traditional Chinese"},
    {"DEC8", "DEC West European "},
    {"CP850", "DOS West European"},
    {"HP8", "HP West European"},
    {"KOI8R", "KOI8-R Relcom Russian"},
    {"LATIN1", "cp1252 West European"},
    {"LATIN2", "ISO 8859-2 Central European"},
    {"SWE7", "7bit Swedish"},
    {"ASCII", "US ASCII"},
    {"UJIS", "EUC-JP Japanese"},
    {"SJIS", "Shift-JIS Japanese"},
    {"HEBREW", "ISO 8859-8 Hebrew"},
    {"TIS620", "TIS620 Thai"},
    {"EUCKR", "EUC-KR Korean"},
    {"KOI8U", "KOI8-U Ukrainian"},
    {"GB2312", "GB2312 Simplified Chinese"},
    {"GREEK", "ISO 8859-7 Greek"},
    {"CP1250", " Windows Central European"},
    {"GBK", "GBK Simplified Chinese"},
    {"LATIN5", "ISO 8859-9 Turkish"},
    {"ARMSCII8", "ARMSCII-8 Armenian"},
    {"UTF8", "UTF-8 Unicode"},
    {"UCS2", "UCS-2 Unicode"},
    {"CP866", "DOS Russian"},
    {"KEYBCS2", "DOS Kamenicky Czech-Slovak"},
    {"MACCE", "Mac Central European"},
    {"MACROMAN", "Mac West European"},
    {"CP852", "DOS Central European"},
    {"LATIN7", "ISO 8859-13 Baltic"},
    {"CP1251", " Windows Cyrillic"},
    {"CP1256", " Windows Arabic"},
    {"CP1257", " Windows Baltic"},
    {"BINARY", "Binary pseudo charset"},
    {"GEOSTD8", "GEOSTD8 Georgian"},
    {"CP932", "SJIS for Windows Japanese"},
    {"EUCJPMS", "UJIS for Windows Japanese"},
    {"UTF8MB4", "UTF-8 Unicode (4 bytes)"},
};

std::string charset_name(int index) {
  if (index < 0 || index >= kCharsetCount) return "UNKOWNEN";
  return kCharsets[index].name;
}

int charset_index(std::string_view name) {
  for (int i = 0; i < kCharsetCount; ++i)
    if (name == kCharsets[i].name) return i;
  return -1;
}

std::vector<std::string> charset_statements(std::string_view name) {
  const std::string n(name);
  return {"set character_set_database=" + n + ";", "set character_set_server=" + n + ";"};
}

CharsetDialog::CharsetDialog(std::string_view current, QWidget* parent) : QDialog(parent) {
  setObjectName("charsetDialog");
  setWindowTitle("Change Charset");
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox("Character Sets", this);
  auto* grid = new QGridLayout(box);
  group_ = new QButtonGroup(this);
  // Two columns of 18, utf8mb4 on a row of its own below them.
  constexpr int kRows = 18;
  for (int i = 0; i < kCharsetCount; ++i) {
    auto* radio = new QRadioButton(QString::fromLatin1(kCharsets[i].name).toLower(), box);
    radio->setObjectName(QStringLiteral("charset%1").arg(i));
    group_->addButton(radio, i);
    const int column = i < 2 * kRows ? (i / kRows) * 2 : 0;
    const int row = i < 2 * kRows ? i % kRows : kRows;
    grid->addWidget(radio, row, column);
    grid->addWidget(new QLabel(QString::fromLatin1(kCharsets[i].description), box), row, column + 1);
  }
  layout->addWidget(box);
  auto* note = new QLabel(
      "The choice becomes the session's character_set_server and character_set_database (the default of "
      "what it creates). Rows are always read in utf8mb4, the ODBC driver's own, so no text is lost.",
      this);
  note->setObjectName("charsetNote");
  note->setWordWrap(true);
  layout->addWidget(note);
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) { chosen_ = id; });

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* select = buttons->addButton("Select", QDialogButtonBox::AcceptRole);
  select->setDefault(true);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  if (const int index = charset_index(current); index >= 0) {
    group_->button(index)->setChecked(true);
    chosen_ = index;
  }
}

std::string CharsetDialog::choice() const { return chosen_ < 0 ? std::string() : charset_name(chosen_); }

void CharsetDialog::choose(int index) {
  if (QAbstractButton* b = group_->button(index)) b->click();
}

}  // namespace tabulon
