#pragma once
// A connection that hands every call on to another one: the base of the test stand-ins that
// watch or change a few calls of a real connection. It offers no sibling connections, so reads
// through it stay on the one connection unless a test says otherwise.

#include <optional>
#include <string>
#include <string_view>

#include "data/connection.h"

namespace tabulon::testing {

class ForwardingConnection : public Connection {
 public:
  explicit ForwardingConnection(Connection& inner) : inner_(inner) {}
  bool is_open() const override { return inner_.is_open(); }
  ExecOutcome run(std::string_view statement) override { return inner_.run(statement); }
  ReaderOutcome open_reader(std::string_view statement) override { return inner_.open_reader(statement); }
  Listing<std::string> catalogs() override { return inner_.catalogs(); }
  Listing<TableEntry> tables(std::string_view type) override { return inner_.tables(type); }
  Listing<std::string> columns(std::string_view table) override { return inner_.columns(table); }
  Listing<IndexEntry> indexes(std::string_view table) override { return inner_.indexes(table); }
  std::optional<std::string> dbms_name() override { return inner_.dbms_name(); }
  std::optional<std::string> dbms_version() override { return inner_.dbms_version(); }
  std::string data_source_name() override { return inner_.data_source_name(); }
  std::string server_name() override { return inner_.server_name(); }
  std::string current_catalog() override { return inner_.current_catalog(); }

 protected:
  Connection& inner_;
};

}  // namespace tabulon::testing
