#pragma once
// The migration condition dialog: the WHERE clause of one source table, tested against the
// source and saved in "Condition.cfg" only right after a successful test.

#include <QDialog>
#include <string>

#include "transfer/conditions.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tabulon {

class Connection;
class Messenger;

/// Modal; keeps nothing between openings but the file.
class ConditionDialog : public QDialog {
  Q_OBJECT
 public:
  ConditionDialog(ConditionFile file, std::string database, std::string table, Connection* source, Messenger& messenger,
                  QWidget* parent = nullptr);

  /// Counts the rows the condition selects and shows the outcome; Save follows it.
  void test();
  /// Stores the condition and grays Save again; false when the file cannot be written.
  bool save();

  QString label_text() const;
  QString condition_text() const;
  void set_condition_text(const QString& text);
  QString result_text() const;
  /// The last test's result text as it was built, line ends included.
  const std::string& last_result() const { return last_result_; }
  bool save_enabled() const;

 private:
  ConditionFile file_;
  std::string database_, table_;
  Connection* source_;
  Messenger& messenger_;
  std::string last_result_;
  QLabel* table_label_;
  QPlainTextEdit* condition_;
  QPlainTextEdit* result_;
  QPushButton* test_;
  QPushButton* save_;
};

}  // namespace tabulon
