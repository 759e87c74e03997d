#pragma once
// Runs a script file on the live target with fisql, a client that reads the file line by line
// and sends each batch ended by "GO", as an administrator's sqlcmd would.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_text.h"
#include "support/mssql_database.h"

namespace tabulon::testing {

namespace fisql_detail {

// One attribute of the target's connection string ("Server", "Port"), its key in any case.
inline std::string attribute(const std::string& key) {
  const std::string odbc = MssqlServer::env("TABULON_TEST_MSSQL_ODBC");
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::size_t at = 0;
  while (at < odbc.size()) {
    const std::size_t end = std::min(odbc.find(';', at), odbc.size());
    const std::string part = odbc.substr(at, end - at);
    const std::size_t eq = part.find('=');
    if (eq != std::string::npos && lower(part.substr(0, eq)) == lower(key)) return part.substr(eq + 1);
    at = end + 1;
  }
  return {};
}

}  // namespace fisql_detail

/// Runs the script (its byte order mark left out) in `database`, after the session statements
/// `session` (each its own batch), with `work` for the client's configuration and output. Gives
/// fisql's output; a statement the server refused shows as "Msg ..." in it, which fails the
/// test, as does a failing exit status.
inline std::string run_script_with_fisql(const std::filesystem::path& script, const std::string& database,
                                         const std::filesystem::path& work,
                                         const std::vector<std::string>& session = {}) {
  using fisql_detail::attribute;
  const std::string server = attribute("Server");
  const std::string host = server.empty() ? "127.0.0.1" : server.substr(0, server.find(','));
  std::string port = MssqlServer::env("TABULON_TEST_MSSQL_PORT");
  if (port.empty()) port = server.find(',') != std::string::npos ? server.substr(server.find(',') + 1) : "";
  if (port.empty()) port = attribute("Port");
  if (port.empty()) port = "1433";
  const auto conf = work / "freetds.conf";
  std::ofstream(conf) << "[tabulon_fisql]\n\thost = " << host << "\n\tport = " << port
                      << "\n\ttds version = 7.4\n\tclient charset = UTF-8\n";
  std::string text = file_text(script);
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
  std::string head;
  for (const std::string& s : session) head += s + "\nGO\n";
  const auto input = work / "fisql-input.sql";
  std::ofstream(input, std::ios::binary) << head << text;
  const auto output = work / "fisql-output.txt";
  // The login comes from the environment inside the shell, never from this command's text.
  const std::string command = "FREETDSCONF='" + conf.string() +
                              "' fisql -S tabulon_fisql -U \"$TABULON_TEST_MSSQL_USER\" "
                              "-P \"$TABULON_TEST_MSSQL_PASSWORD\" -D '" +
                              database + "' -i '" + input.string() + "' > '" + output.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  const std::string out = file_text(output);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("Msg "), std::string::npos) << out.substr(0, 4000);
  return out;
}

}  // namespace tabulon::testing
