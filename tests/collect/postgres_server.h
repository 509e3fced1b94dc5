// A PostgreSQL server of the tests' own, from Debian's postgresql package (initdb and
// pg_ctl from /usr/lib/postgresql/*/bin): its data folder under the build folder, a
// unix socket in a folder of its own, no TCP. Run by root, the server runs as the
// unprivileged user nobody. Stopped when the object goes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "child_process.h"

class PostgresServer {
  public:
    // base: a folder for this server alone (made; a server left running there by an
    // earlier run is stopped first).
    explicit PostgresServer(std::filesystem::path base);
    ~PostgresServer();

    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty on success, else what went wrong (with the server's log).
    std::string Start();
    std::string Stop();

    // A libpq connection string for database name on this server.
    std::string ConnectionString(const std::string& database) const;
    // Makes a fresh database (dropped first if it exists); empty on success.
    std::string MakeDatabase(const std::string& name) const;

  private:
    std::string Run(const std::string& tool, const std::vector<std::string>& args) const;

    std::filesystem::path base;
    std::filesystem::path bin;
    std::filesystem::path data;
    std::filesystem::path socket;
    std::optional<RunAs> user;
    bool running = false;
};
