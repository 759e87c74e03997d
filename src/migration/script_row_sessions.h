#pragma once
// The import's row sessions over the migration's write sessions.

#include <memory>

#include "scripts/row_sessions.h"

namespace tabulon {

class Connection;
class Messenger;

/// The sessions an import writes over when the number is left to the engine ("auto").
inline constexpr int kImportWriteConnections = 4;

/// `count` sessions: the target itself and siblings it opens; null when it opens none or one
/// session is asked for. Sessions that could not be opened are said through the messenger.
std::shared_ptr<RowSessions> open_script_row_sessions(Messenger& messenger, Connection* target, int count);

}  // namespace tabulon
