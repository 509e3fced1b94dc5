// A connection to PostgreSQL over libpq: statements with bound parameters, COPY FROM
// STDIN, and one error type that says whether trying again can help (the connection
// was lost, the server is shutting down) or the server refused the statement itself.
// Every message carries no password of the connection text (linedb/secret_mask.h).
//
// Threads: one connection is used by one thread at a time.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class PgError : public std::runtime_error {
  public:
    PgError(const std::string& message, bool connectionLost, std::string sqlstate = {})
        : std::runtime_error(message),
          connectionLost(connectionLost),
          sqlstate(std::move(sqlstate)) {}
    // The connection can no longer be used: a new one is needed.
    const bool connectionLost;
    // The server's error code ("22008"); empty when the error is libpq's own.
    const std::string sqlstate;

    // Whether the same statements may succeed on a new try: the connection is gone
    // (Disconnected), the transaction lost a race (40001, 40P01), or the server could
    // not do the work for now: it lacks a resource (class 53: disk full, out of memory,
    // too many connections), the statement was cancelled by an administrator or a
    // statement time-out (57014), the system failed (class 58: an I/O error), or a lock
    // was not available in time (55P03). None of these is the rows' fault. Anything else
    // is the statement's own fault, met again on every try.
    bool Transient() const;
    // Whether the connection can no longer serve: lost or failed (class 08), or the
    // server is shutting down or starting (57P01 to 57P03).
    bool Disconnected() const;
    // Whether the fault is the database's setup, not the data sent: a missing right or
    // object (class 42), schema (3F) or authorisation (28). Every statement of the kind
    // would meet it, so it is no reason to pass over a row or a file.
    bool OfTheSetup() const;
};

// One bound parameter: text, binary (bytea), or NULL.
struct PgParam {
    std::optional<std::string> value;
    bool binary = false;

    static PgParam Text(std::string text) { return {std::move(text), false}; }
    static PgParam Bytes(std::string bytes) { return {std::move(bytes), true}; }
    static PgParam Int(std::int64_t number) { return {std::to_string(number), false}; }
};

class PgResult {
  public:
    explicit PgResult(PGresult* result) : result(result, &PQclear) {}

    int Rows() const { return PQntuples(result.get()); }
    bool IsNull(int row, int column) const { return PQgetisnull(result.get(), row, column) != 0; }
    std::string_view Text(int row, int column) const;
    std::int64_t Int(int row, int column) const;
    // A bytea column, from its text form (hex).
    std::string Bytes(int row, int column) const;
    // Rows an INSERT, UPDATE or DELETE touched.
    std::int64_t Affected() const;

    ExecStatusType Status() const { return PQresultStatus(result.get()); }
    const PGresult* Raw() const { return result.get(); }

  private:
    std::unique_ptr<PGresult, void (*)(PGresult*)> result;
};

// Why libpq cannot read target as connection text (an invalid percent-encoding, an
// unbalanced quote, an unknown keyword), with the text's passwords masked; empty when it
// can. Reads the text only: nothing is looked up or connected. A text that is neither a
// URI nor holds '=' is a database's name, which libpq takes as it stands.
std::string ConnectionTextError(const std::string& target);

class PgConnection {
  public:
    // Connects to target, any connection string or URI that libpq takes; the program's
    // own defaults (a connection time-out of connectTimeoutS, at least 2, keepalives,
    // programName as the application name) come first, so that target may override
    // them. Throws PgError when no connection could be made.
    PgConnection(const std::string& target, int connectTimeoutS, const char* programName);

    // name quoted as an SQL identifier ("a""b"), for statements that cannot bind it.
    std::string QuoteIdentifier(const std::string& name) const;

    // A connection setting in use (connect_timeout, application_name, ...); empty when
    // it has no value.
    std::string Setting(const char* keyword) const;

    PgResult Exec(const char* sql, const std::vector<PgParam>& params = {});
    // COPY ... FROM STDIN with data in COPY's text format.
    void Copy(const char* sql, std::string_view data);

  private:
    [[noreturn]] void Fail(const char* what, const PGresult* result = nullptr);

    std::vector<std::string> secrets;  // of the connection text, masked in every message
    std::unique_ptr<PGconn, void (*)(PGconn*)> conn;
};
