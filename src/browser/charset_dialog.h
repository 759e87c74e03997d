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

/// The character sets in radio-button order. The last, utf8mb4, is the one the ODBC driver always
/// talks, so it is what a session reads in after connecting.
inline constexpr int kCharsetCount = 37;
extern const CharsetEntry kCharsets[kCharsetCount];

/// The name of a radio index; "UNKOWNEN" outside 0 to 36.
std::string charset_name(int index);
/// The index of a name (exact comparison); -1 when it is none of them.
int charset_index(std::string_view name);

/// The statements that make a character set the source session's default for what it creates.
/// character_set_client, _connection and _results are left alone: the driver talks utf8mb4 and
/// reads them as such, so any other value there turns every later non-Latin text into "?".
std::vector<std::string> charset_statements(std::string_view name);

/// The query that reads the character set a session's reads come back in.
inline constexpr char kCharsetInUseQuery[] = "select upper(@@session.character_set_results)";

/// Radio buttons of the sets in two columns, a note on what the choice changes, "Select" and "Cancel".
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
