#pragma once
// What connecting and switching databases tell a side's tree and pane; the window implements
// it with the database tree, tests with a recording stand-in.

#include <string>
#include <string_view>

namespace tabulon {

class Connection;

/// The facts a side's tree takes over when its side is connected.
struct SideTreeFill {
  Connection* connection = nullptr;
  std::string current_catalog;
  std::string provider;  ///< the provider program id
  std::string source_name;
  std::string user_id;
  std::string password;  ///< kept in memory for commands that reconnect; never shown
  int side = -1;         ///< 0 source, 1 target
  int dbms_kind = 0;     ///< 2 MySQL for the source, 1 MSSQL for the target
};

/// A side's database tree and its pane, as the data layer sees them.
class SideView {
 public:
  virtual ~SideView() = default;
  /// The side's connection was released: the tree's side becomes -1.
  virtual void on_released() = 0;
  /// The side was connected: the tree takes over these facts (before its reload).
  virtual void on_connected(const SideTreeFill& fill) = 0;
  /// The database whose tables and views the tree shows.
  virtual void set_current_catalog(std::string_view catalog) = 0;
  /// Rebuilds the tree from the connection.
  virtual void reload() = 0;
  /// The title of the side's tree pane (the DBMS name).
  virtual void set_title(std::string_view title) = 0;
  /// The wait cursor, on while a connect runs.
  virtual void set_busy(bool busy) { (void)busy; }
};

}  // namespace tabulon
