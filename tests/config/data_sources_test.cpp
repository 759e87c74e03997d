/*
 * Checks how ODBC data sources are sorted by DBMS from their driver description and how FreeTDS
 * server entries are gathered and matched to a host name, with scratch files named through
 * environment variables in place of the machine's own configuration.
 */
#include "config/data_sources.h"

#include <gtest/gtest.h>

#include "config_test_support.h"

namespace tabulon {
namespace {

using testing::ScratchDir;
using testing::write_file;

TEST(DataSources, TheDriverDescriptionPicksTheDbms) {
  struct Case {
    const char* description;
    bool mysql;
    bool mssql;
  } cases[] = {
      {"MySQL ODBC 3.51 Driver", true, false},
      {"mysql odbc 8.0 unicode driver", true, false},
      {"MariaDB Unicode", true, false},
      {"/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so", true, false},
      {"SQL Server", false, true},
      {"ODBC Driver 18 for SQL Server", false, true},
      {"FreeTDS", false, true},
      {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", false, true},
      {"PostgreSQL Unicode", false, false},
      {"My MySQL ODBC", false, false},  // the description must begin with the name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serves_dbms(c.description, "MySQL"), c.mysql) << c.description;
    EXPECT_EQ(serves_dbms(c.description, "mssql"), c.mssql) << c.description;
    EXPECT_FALSE(serves_dbms(c.description, "Oracle")) << c.description;
  }
  EXPECT_EQ(data_source_names({{"a", "MySQL ODBC 3.51 Driver"}, {"b", "FreeTDS"}, {"c", "MariaDB Unicode"}}, "mysql"),
            (std::vector<std::string>{"a", "c"}));
}

TEST(DataSources, TheDriverManagerListsTheTestLocalDataSources) {
  ScratchDir dir;
  testing::ScopedEnv env;
  // The driver manager reads ODBCINI afresh for each listing.
  write_file(dir / "odbc.ini", "[shop]\nDriver=MariaDB Unicode\n[crm]\nDriver=FreeTDS\n");
  // Set before the listing and put back when env goes out of scope, so later tests see the value
  // the program was started with.
  env.set("ODBCINI", (dir / "odbc.ini").string());
  const auto sources = odbc_data_sources();
  EXPECT_EQ(data_source_names(sources, "mysql"), (std::vector<std::string>{"shop"}));
  EXPECT_EQ(data_source_names(sources, "mssql"), (std::vector<std::string>{"crm"}));
}

TEST(DataSources, FreeTdsServersStandForTheAliases) {
  ScratchDir dir;
  write_file(dir / "user.conf", "; mine\n[global]\n\ttds version = 7.4\n[SqlBox]\n\thost = 10.0.0.5\n");
  write_file(dir / "system.conf", "[global]\n[egServer73]\n\thost = ntmachine\n[sqlbox]\n\thost = other\n");
  const auto servers = freetds_servers({dir / "user.conf", dir / "missing.conf", dir / "system.conf"});
  // [global] is no server and the missing file is skipped. [sqlbox] in the second file repeats
  // SqlBox apart from case, so the first spelling is kept.
  EXPECT_EQ(servers, (std::vector<std::string>{"SqlBox", "egServer73"}));
  EXPECT_EQ(entry_for_host(servers, "sqlbox"), 0);
  // An entry matches if it begins with the host name, ignoring case: egserver finds egServer73 at
  // index 1. An empty host would be a prefix of every entry, so it has to give -1.
  EXPECT_EQ(entry_for_host(servers, "egserver"), 1);
  EXPECT_EQ(entry_for_host(servers, "nothere"), -1);
  EXPECT_EQ(entry_for_host(servers, ""), -1);

  testing::ScopedEnv env;
  env.set("FREETDSCONF", (dir / "user.conf").string());
  // With FREETDSCONF set, that file is the only one listed.
  EXPECT_EQ(freetds_conf_files(), (std::vector<std::filesystem::path>{dir / "user.conf"}));
}

}  // namespace
}  // namespace tabulon
