#pragma once
// The character sets the source connection can be switched to, and the dialog that picks one.

#include <QDialog>
#include <string>
#include <string_view>
#include <vector>

class QButtonGroup;

namespace tabulon {

/// One character set: the name sent to the server and the description shown beside it.
struct CharsetEntry {
  const char* name;
  const char* description;
};

/// The 36 character sets, in radio-button order.
inline constexpr int kCharsetCount = 36;
extern const CharsetEntry kCharsets[kCharsetCount];

/// The name of a radio index; "UNKOWNEN" outside 0 to 35.
std::string charset_name(int index);
/// The index of a name (exact comparison); -1 when it is none of them.
int charset_index(std::string_view name);

/// The five statements that make a character set the source session's.
std::vector<std::string> charset_statements(std::string_view name);

/// Radio buttons of the 36 sets in two columns, "Select" and "Cancel".
class CharsetDialog : public QDialog {
  Q_OBJECT
 public:
  /// Opens with the radio button of the current name checked (none when it is unknown).
  explicit CharsetDialog(std::string_view current, QWidget* parent = nullptr);

  /// The name of the checked radio button; empty when none is.
  std::string choice() const;
  /// Checks the radio button of an index, as a click does.
  void choose(int index);

 private:
  QButtonGroup* group_;
  int chosen_ = -1;
};

}  // namespace tabulon
