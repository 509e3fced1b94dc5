/*
 * Runs statements and COPY streams over one libpq connection and turns failures into PgError. Exec
 * and Copy hand a bad result to Fail, which picks the message, masks the passwords of the
 * connection text and throws; PgError's predicates then sort the error by its SQLSTATE. Results
 * are asked for as text, which PgResult's readers turn into numbers or bytes. The secrets are
 * gathered before connecting, so that the message of a failed connection is masked too.
 */
#include "linedb/pg_connection.h"

#include <algorithm>
#include <charconv>

#include "linedb/secret_mask.h"

namespace {

std::string Trimmed(const char* text) {
    std::string message = text != nullptr ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

}  // namespace

// Codes are compared whole or by their first two characters, the SQLSTATE class: 53100 matches
// "53", while in class 40 just the two codes named count. An empty code matches nothing here,
// which leaves the answer to connectionLost.
bool PgError::Transient() const {
    return Disconnected() || sqlstate == "40001" || sqlstate == "40P01" ||
           sqlstate.starts_with("53") || sqlstate == "57014" || sqlstate.starts_with("58") ||
           sqlstate == "55P03";
}

bool PgError::Disconnected() const {
    return connectionLost || sqlstate.starts_with("08") || sqlstate == "57P01" ||
           sqlstate == "57P02" || sqlstate == "57P03";
}

bool PgError::OfTheSetup() const {
    return sqlstate.starts_with("42") || sqlstate.starts_with("3F") || sqlstate.starts_with("28");
}

// The view points into the result's own memory: it must not outlive this PgResult. A NULL reads as
// empty text, so IsNull is what tells the two apart.
std::string_view PgResult::Text(int row, int column) const {
    return {PQgetvalue(result.get(), row, column),
            static_cast<std::size_t>(PQgetlength(result.get(), row, column))};
}

std::int64_t PgResult::Int(int row, int column) const {
    const std::string_view text = Text(row, column);
    std::int64_t value = 0;
    // The outcome of from_chars is not looked at: a NULL, text that does not start with a number,
    // or a number too large for 64 bits leaves value at 0. Reading stops at the first character
    // that is not a digit.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string PgResult::Bytes(int row, int column) const {
    std::size_t length = 0;
    unsigned char* bytes = PQunescapeBytea(
        reinterpret_cast<const unsigned char*>(PQgetvalue(result.get(), row, column)), &length);
    if (bytes == nullptr) {
        throw PgError("out of memory reading a bytea value", false);
    }
    // The decoded value may hold zero bytes, so it is copied by its length. The buffer belongs to
    // libpq and has to go back through PQfreemem.
    std::string value(reinterpret_cast<const char*>(bytes), length);
    PQfreemem(bytes);
    return value;
}

std::int64_t PgResult::Affected() const {
    // PQcmdTuples gives the count as text, empty for a command that has none; such a command reads
    // as 0 rows.
    const char* count = PQcmdTuples(result.get());
    std::int64_t value = 0;
    std::from_chars(count, count + std::char_traits<char>::length(count), value);
    return value;
}

std::string ConnectionTextError(const std::string& target) {
    // What libpq itself takes as connection text rather than a database's name.
    const bool uri = target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
    if (!uri && target.find('=') == std::string::npos) {
        return {};
    }
    char* error = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(target.c_str(), &error);
    if (parsed != nullptr) {
        PQconninfoFree(parsed);
        return {};
    }
    // libpq sets no error text when it ran out of memory. When it does, the text can quote part of
    // target, hence the masking below.
    std::string reason = error != nullptr ? Trimmed(error) : "out of memory";
    PQfreemem(error);
    return MaskSecrets(std::move(reason), ConnectionSecrets(target));
}

PgConnection::PgConnection(const std::string& target, int connectTimeoutS, const char* programName)
    : secrets(ConnectionSecrets(target)), conn(nullptr, &PQfinish) {
    // libpq takes any time-out below 2 s as 2 s.
    const std::string timeout = std::to_string(std::max(connectTimeoutS, 2));
    // Processed in order, later entries winning: dbname with expand_dbname set is the
    // user's whole connection string, so every setting in it overrides these.
    const char* keywords[] = {"connect_timeout",
                              "keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "fallback_application_name",
                              "dbname",
                              "client_encoding",
                              nullptr};
    // Paired with keywords by position, so both lists change together. client_encoding stands
    // after dbname and therefore wins over one given in target: text is exchanged as UTF-8
    // whatever the user sets. With these keepalives, a silent peer is probed after 30 s, then
    // every 10 s, and given up after 3 lost probes, about a minute in all.
    const char* values[] = {timeout.c_str(), "1",    "30",   "10", "3", programName,
                            target.c_str(),  "UTF8", nullptr};
    conn.reset(PQconnectdbParams(keywords, values, 1));
    if (conn == nullptr) {
        // Both throws here pass connectionLost as true, so Disconnected and Transient hold for a
        // connection that was never made, though no SQLSTATE is there to go by.
        throw PgError("out of memory making a database connection", true);
    }
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        throw PgError(MaskSecrets(Trimmed(PQerrorMessage(conn.get())), secrets), true);
    }
    // Notices (a table that exists already) are not for the operator.
    PQsetNoticeProcessor(
        conn.get(), [](void*, const char*) {}, nullptr);
}

std::string PgConnection::Setting(const char* keyword) const {
    std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> options(PQconninfo(conn.get()),
                                                                           &PQconninfoFree);
    // The list ends at an entry without a keyword. PQconninfo gives null when memory runs out; the
    // loop is then passed over and the setting reads as empty.
    for (const PQconninfoOption* o = options.get(); o != nullptr && o->keyword != nullptr; ++o) {
        if (std::string_view(o->keyword) == keyword) {
            return o->val != nullptr ? o->val : "";
        }
    }
    return {};
}

std::string PgConnection::QuoteIdentifier(const std::string& name) const {
    char* quoted = PQescapeIdentifier(conn.get(), name.c_str(), name.size());
    if (quoted == nullptr) {
        throw PgError(MaskSecrets(Trimmed(PQerrorMessage(conn.get())), secrets), false);
    }
    std::string text = quoted;
    PQfreemem(quoted);
    return text;
}

// The message comes from the result, else from the connection, else it is what. A null result is
// allowed, for failures that left none. The code points into result, which the caller still owns,
// and PgError copies it before unwinding frees that result.
void PgConnection::Fail(const char* what, const PGresult* result) {
    std::string message = Trimmed(result != nullptr ? PQresultErrorMessage(result) : nullptr);
    const char* sqlstate =
        result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (message.empty()) {
        message = Trimmed(PQerrorMessage(conn.get()));
    }
    if (message.empty()) {
        message = what;
    }
    throw PgError(MaskSecrets(std::move(message), secrets), PQstatus(conn.get()) != CONNECTION_OK,
                  sqlstate != nullptr ? sqlstate : "");
}

PgResult PgConnection::Exec(const char* sql, const std::vector<PgParam>& params) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const PgParam& param : params) {
        // These pointers lead into params, which outlives the call below. A null pointer is how
        // libpq is told of an SQL NULL; an empty string stays an empty string.
        values.push_back(param.value ? param.value->c_str() : nullptr);
        lengths.push_back(param.value ? static_cast<int>(param.value->size()) : 0);
        formats.push_back(param.binary ? 1 : 0);
    }
    PgResult result(PQexecParams(conn.get(), sql, static_cast<int>(params.size()), nullptr,
                                 values.data(), lengths.data(), formats.data(), 0));
    // A null result, when libpq could not even send, has the status PGRES_FATAL_ERROR and so fails
    // here too. A COPY statement's status is neither of these, which is why COPY goes through
    // Copy.
    if (result.Status() != PGRES_COMMAND_OK && result.Status() != PGRES_TUPLES_OK) {
        Fail("a statement failed", result.Raw());
    }
    return result;
}

void PgConnection::Copy(const char* sql, std::string_view data) {
    {
        PgResult start(PQexec(conn.get(), sql));
        if (start.Status() != PGRES_COPY_IN) {
            Fail("COPY did not start", start.Raw());
        }
    }
    // Sent in pieces of at most 1 MiB: PQputCopyData takes an int length.
    constexpr std::size_t kPiece = 1 << 20;
    // A piece may end in the middle of a row, since the server reads COPY data as one stream: 2.5
    // MiB go as pieces of 1, 1 and 0.5 MiB. Empty data sends no piece and copies no rows.
    for (std::size_t at = 0; at < data.size(); at += kPiece) {
        const std::string_view piece = data.substr(at, kPiece);
        if (PQputCopyData(conn.get(), piece.data(), static_cast<int>(piece.size())) != 1) {
            Fail("COPY data could not be sent");
        }
    }
    if (PQputCopyEnd(conn.get(), nullptr) != 1) {
        Fail("COPY could not be ended");
    }
    PgResult end(PQgetResult(conn.get()));
    // Drain what follows, so that the connection is ready for the next statement.
    while (PGresult* more = PQgetResult(conn.get())) {
        PQclear(more);
    }
    // Rows the server refuses show up here, not while sending. The check waits until the drain is
    // done, because Fail throws and would otherwise leave the connection busy for the caller's
    // next statement.
    if (end.Status() != PGRES_COMMAND_OK) {
        Fail("COPY failed", end.Raw());
    }
}
