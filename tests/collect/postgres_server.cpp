#include "postgres_server.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The newest installed server's programs.
fs::path ServerBin() {
    fs::path best;
    int bestVersion = -1;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        const std::string name = entry.path().filename().string();
        const int version = std::atoi(name.c_str());
        if (version > bestVersion && fs::exists(entry.path() / "bin" / "pg_ctl")) {
            bestVersion = version;
            best = entry.path() / "bin";
        }
    }
    return best;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether user can make files in folder (every folder above it must let it pass).
bool CanWrite(const RunAs& user, const fs::path& folder) {
    const ChildExit probe = RunChild("/usr/bin/test", {"-w", folder.string()}, seconds(30), user);
    return probe.code == 0;
}

void GiveTo(const RunAs& user, const fs::path& folder) {
    if (::chown(folder.c_str(), user.uid, user.gid) != 0) {
        throw std::system_error(errno, std::generic_category(), "chown " + folder.string());
    }
}

}  // namespace

PostgresServer::PostgresServer(fs::path baseFolder) : base(std::move(baseFolder)) {
    bin = ServerBin();
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody != nullptr) {
            user = RunAs{nobody->pw_uid, nobody->pw_gid};
        }
    }
    fs::create_directories(base);
    // A server left by a run that crashed: stop it and start afresh.
    if (fs::exists(base / "data" / "postmaster.pid")) {
        Run("pg_ctl", {"-D", (base / "data").string(), "-m", "immediate", "-w", "stop"});
    }
    fs::path home = base;
    if (user) {
        // The server's user must reach its folders: when the build folder is closed to
        // it (a home folder of root's), the server's folder goes under /tmp.
        fs::permissions(base, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        if (!CanWrite(*user, base) && (GiveTo(*user, base), !CanWrite(*user, base))) {
            std::string pattern = (fs::temp_directory_path() / "orvalen-pg-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) {
                throw std::system_error(errno, std::generic_category(), "mkdtemp");
            }
            home = pattern;
            fs::permissions(home, fs::perms::owner_all | fs::perms::others_exec);
        }
    }
    data = home / "data";
    socket = home / "socket";
    std::error_code error;
    fs::remove_all(data, error);
    fs::remove_all(socket, error);
    fs::create_directories(socket);
    if (user) {
        GiveTo(*user, home);
        GiveTo(*user, socket);
    }
}

PostgresServer::~PostgresServer() {
    if (running) {
        Stop();
    }
}

std::string PostgresServer::Run(const std::string& tool,
                                const std::vector<std::string>& args) const {
    const ChildExit result = RunChild((bin / tool).string(), args, seconds(120), user);
    if (result.code == 0) {
        return {};
    }
    return tool + " exited with " + std::to_string(result.code) + ":\n" + result.out + result.err;
}

std::string PostgresServer::Start() {
    if (bin.empty()) {
        return "no PostgreSQL server under /usr/lib/postgresql: run scripts/install-deps";
    }
    if (!std::filesystem::exists(data / "PG_VERSION")) {
        const std::string error =
            Run("initdb", {"-D", data.string(), "-A", "trust", "-U", "orvalen", "-E", "UTF8",
                           "--no-sync", "--locale", "C"});
        if (!error.empty()) {
            return error;
        }
    }
    // The tests' server keeps nothing across a crash of the machine: no flushing.
    const std::string options = "-k '" + socket.string() +
                                "' -c listen_addresses= -c fsync=off -c full_page_writes=off "
                                "-c synchronous_commit=off -c max_connections=30 "
                                "-c shared_buffers=32MB";
    const fs::path log = data / "server.log";
    std::string error = Run("pg_ctl", {"-D", data.string(), "-l", log.string(), "-o", options, "-w",
                                       "-t", "120", "start"});
    if (!error.empty()) {
        return error + ReadAll(log);
    }
    running = true;
    return {};
}

std::string PostgresServer::Stop() {
    running = false;
    return Run("pg_ctl", {"-D", data.string(), "-m", "fast", "-w", "-t", "120", "stop"});
}

std::string PostgresServer::ConnectionString(const std::string& database) const {
    return "host=" + socket.string() + " user=orvalen dbname=" + database;
}

std::string PostgresServer::MakeDatabase(const std::string& name) const {
    PGconn* conn = PQconnectdb(ConnectionString("postgres").c_str());
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = PQerrorMessage(conn);
    }
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    // Test databases have fixed names of the tests' own.
    for (const std::string& sql : {"DROP DATABASE IF EXISTS " + name, "CREATE DATABASE " + name}) {
        if (!error.empty()) {
            break;
        }
        PGresult* result = PQexec(conn, sql.c_str());
        if (PQresultStatus(result) != PGRES_COMMAND_OK) {
            error = PQresultErrorMessage(result);
        }
        PQclear(result);
    }
    PQfinish(conn);
    return error;
}
