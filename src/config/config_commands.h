#pragma once
// Puts the configuration dialog and the driver check on the main window: "&Config" and
// " Configure ", "Driver Check" (also posted once the window runs).

namespace tabulon {

class Browser;
class MainController;

/// Installs the two commands; the dialog's settings go to the browser's Connect.
void install_config_commands(MainController& window, Browser& browser);

}  // namespace tabulon
