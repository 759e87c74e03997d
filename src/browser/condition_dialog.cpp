#include "browser/condition_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/engine.h"
#include "widgets/text.h"

namespace tabulon {

ConditionDialog::ConditionDialog(ConditionFile file, std::string database, std::string table, Connection* source,
                                 Messenger& messenger, QWidget* parent)
    : QDialog(parent),
      file_(std::move(file)),
      database_(std::move(database)),
      table_(std::move(table)),
      source_(source),
      messenger_(messenger) {
  setObjectName("conditionDialog");
  setWindowTitle("Migration Condition");
  QFont arial("Arial", 8);
  setFont(arial);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Condition(SQL WHERE clause):", this));
  table_label_ = new QLabel("Select * from", this);
  table_label_->setObjectName("tableLabel");
  layout->addWidget(table_label_);
  condition_ = new QPlainTextEdit(this);
  condition_->setObjectName("conditionBox");
  layout->addWidget(condition_);
  layout->addWidget(new QLabel("Result:", this));
  result_ = new QPlainTextEdit(this);
  result_->setObjectName("resultBox");
  result_->setReadOnly(true);
  layout->addWidget(result_);

  auto* buttons = new QHBoxLayout;
  test_ = new QPushButton("Test", this);
  test_->setObjectName("testButton");
  test_->setDefault(true);
  save_ = new QPushButton("Save", this);
  save_->setObjectName("saveButton");
  save_->setEnabled(false);
  auto* close = new QPushButton("Close", this);
  close->setObjectName("closeButton");
  buttons->addStretch();
  buttons->addWidget(test_);
  buttons->addWidget(save_);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  connect(test_, &QPushButton::clicked, this, &ConditionDialog::test);
  connect(save_, &QPushButton::clicked, this, &ConditionDialog::save);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  file_.ensure_exists();
  table_label_->setText(qs(condition_label_text(table_)));
  condition_->setPlainText(qs(file_.read(database_, table_)));
  // What was tested is what is saved: an edit after the test needs a test of its own.
  connect(condition_, &QPlainTextEdit::textChanged, this, [this] { save_->setEnabled(false); });
}

void ConditionDialog::test() {
  const ConditionTest outcome = test_condition(messenger_, source_, table_, condition_->toPlainText().toStdString());
  last_result_ = outcome.result_text;
  result_->setPlainText(qs(outcome.result_text));
  save_->setEnabled(outcome.ok);
}

bool ConditionDialog::save() {
  std::string error;
  const bool written = file_.write(database_, table_, condition_->toPlainText().toStdString(), &error);
  if (!written) messenger_.report("E::%s", error.c_str());
  save_->setEnabled(false);
  return written;
}

QString ConditionDialog::label_text() const { return table_label_->text(); }
QString ConditionDialog::condition_text() const { return condition_->toPlainText(); }
void ConditionDialog::set_condition_text(const QString& text) { condition_->setPlainText(text); }
QString ConditionDialog::result_text() const { return result_->toPlainText(); }
bool ConditionDialog::save_enabled() const { return save_->isEnabled(); }

}  // namespace tabulon
