#pragma once
// Command ids of the main window's menus and buttons. The toolbar's ids are its own; each
// toolbar button does what the menu item of the same name does.

namespace tabulon::command {

// "&Connect"
inline constexpr int kConfig = 32777;
inline constexpr int kConnect = 32780;
inline constexpr int kDriverCheck = 32793;
inline constexpr int kDriverCheckAtStart = 32799;  ///< the check at start: opens only when a side cannot be reached
inline constexpr int kExit = 2;
// "&Operation"
inline constexpr int kMigrate = 32778;
inline constexpr int kDeleteSelected = 32779;
inline constexpr int kExport = 32782;
inline constexpr int kImport = 32781;
inline constexpr int kVerify = 32795;  ///< compares the selected source database or table with the target
inline constexpr int kAssess = 32800;  ///< what a migration of the selected source database would make of it
// "D&atabases"
inline constexpr int kNewDatabase = 32775;
inline constexpr int kChangeCharset = 32774;
inline constexpr int kChangeStorageEngine = 32794;
// "&Database"
inline constexpr int kDeleteDatabase = 32772;
inline constexpr int kClearAllTables = 32773;
inline constexpr int kClearAllData = 32790;
inline constexpr int kVerifyDatabase = 32796;
// "&Table"
inline constexpr int kMigrationCondition = 32776;
inline constexpr int kDropTable = 32787;
inline constexpr int kDropView = 32788;
inline constexpr int kRenameTable = 32789;
inline constexpr int kVerifyTable = 32797;
// "&Help"
inline constexpr int kManual = 32783;
// "&About"
inline constexpr int kAbout = 32784;
inline constexpr int kWebsite = 32785;
inline constexpr int kHelpAbout = 32798;  ///< the About box from "&Help", where Linux users look

// Toolbar buttons.
inline constexpr int kButtonConfigure = 1026;
inline constexpr int kButtonConnect = 1028;
inline constexpr int kButtonMigrate = 1038;
inline constexpr int kButtonDelete = 1030;
inline constexpr int kButtonExport = 1034;
inline constexpr int kButtonImport = 1036;
inline constexpr int kButtonAbout = 1032;

// The task list's mini toolbar.
inline constexpr int kClearAllTasks = 5561;
inline constexpr int kDeleteTask = 5550;
inline constexpr int kItemDown = 5580;
inline constexpr int kItemUp = 5579;
inline constexpr int kStopTasks = 5560;

// The output window's context menu.
inline constexpr int kCopy = 5120;
inline constexpr int kExportToTxt = 5121;
inline constexpr int kSelectAll = 5122;
inline constexpr int kClear = 5123;

/// The menu command a toolbar button stands for; other ids map to themselves.
constexpr int menu_command_of(int id) {
  switch (id) {
    case kButtonConfigure:
      return kConfig;
    case kButtonConnect:
      return kConnect;
    case kButtonMigrate:
      return kMigrate;
    case kButtonDelete:
      return kDeleteSelected;
    case kButtonExport:
      return kExport;
    case kButtonImport:
      return kImport;
    case kButtonAbout:
    case kHelpAbout:
      return kAbout;
    default:
      return id;
  }
}

}  // namespace tabulon::command
