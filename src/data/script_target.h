#pragma once
// A target that is a T-SQL script file: every statement it is asked to run is written to the
// file, followed by a line "GO", for sqlcmd to run later against any SQL Server. The offline
// path for machines that cannot reach the target, and a real target for tests and benchmarks.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "data/connection.h"

namespace tabulon {

/// Writes statements to a script file. The file is UTF-8 with a byte order mark (so sqlcmd reads
/// it as UTF-8) and starts with "SET QUOTED_IDENTIFIER ON" (sqlcmd's default is off, and the
/// statements quote names with double quotes). Thread contract: any thread may call any member;
/// each call holds the connection's lock.
class ScriptTarget : public Connection {
 public:
  /// Creates the file anew (emptying an existing one); is_open() tells whether that worked.
  explicit ScriptTarget(std::filesystem::path path);
  /// Writes into a stream already open (a duplicate of standard output, say), which it then owns
  /// and closes; `name` stands for the path in texts. A null stream is not open.
  ScriptTarget(std::FILE* stream, std::string name);
  ~ScriptTarget() override;
  ScriptTarget(const ScriptTarget&) = delete;
  ScriptTarget& operator=(const ScriptTarget&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// Why the file could not be created or written; empty while all is well.
  const std::string& error() const { return error_; }
  /// Writes out and closes the file; false (with error() set) when its last bytes were lost.
  bool close();

  bool is_open() const override;
  /// Writes the statement and a line "GO"; fails with a clear text when the file cannot take it.
  ExecOutcome run(std::string_view statement) override;
  /// A script has no data to read: answers that no rowset came back, writing nothing.
  ReaderOutcome open_reader(std::string_view statement) override;
  Listing<std::string> catalogs() override { return {true, {}, {}}; }
  Listing<TableEntry> tables(std::string_view) override { return {true, {}, {}}; }
  Listing<std::string> columns(std::string_view) override { return {true, {}, {}}; }
  Listing<IndexEntry> indexes(std::string_view) override { return {true, {}, {}}; }
  /// "Script File".
  std::optional<std::string> dbms_name() override;
  /// The script's path, so the side's DBMS name reads "Script File [path]".
  std::optional<std::string> dbms_version() override;
  std::string data_source_name() override;
  /// The database of the last "use" statement written, empty before the first.
  std::string current_catalog() override;

 private:
  bool write(std::string_view bytes);

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  std::filesystem::path path_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::string error_;
  std::string catalog_;
};

/// The database a "use" statement switches to (use "db"; use [db]; use db), or nullopt.
std::optional<std::string> used_database(std::string_view statement);

}  // namespace tabulon
