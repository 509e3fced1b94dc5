/*
 * Creates or upgrades the collector's tables and checks them before a session uses them.
 * InitSchema does its work in one transaction: roles, lock, version, upgrades, then grants, which
 * need the tables to exist. PrepareSession changes no lasting table; it insists on exactly
 * kSchemaVersion and then sets up the session. An unfit database is reported as SchemaNotReady,
 * while a failing statement comes through as PgError.
 */
#include "linedb/schema.h"

#include "linedb/collect_sql.h"

namespace {

// The advisory lock's number: "orvalen\0" as a big-endian integer.
constexpr std::int64_t kSchemaLock = 0x6f7276616c656e00;

const char kInitHint[] =
    "run orvalen-collect --init-db URL once as the database's owner (docs/line-database.md)";

// Shared by both entry points. It carries no hint to run --init-db, since upgrades only go forward
// and InitSchema refuses a newer version as well.
std::string TooNew(int version) {
    return "the database's tables are of version " + std::to_string(version) +
           ", newer than this program's " + std::to_string(collect_sql::kSchemaVersion);
}

void RequireRole(PgConnection& db, const std::string& role, const char* what) {
    // No row at all also reads as 0, so a missing role is caught here, with advice, before the
    // grants would fail on it.
    if (db.Exec(collect_sql::kRoleExists, {PgParam::Text(role)}).Int(0, 0) == 0) {
        throw SchemaNotReady("the " + std::string(what) + " role \"" + role +
                             "\" does not exist: make it first (CREATE ROLE ... LOGIN, "
                             "docs/line-database.md)");
    }
}

void Grant(PgConnection& db, const SchemaRoles& roles) {
    const PgResult where = db.Exec(collect_sql::kWhere);
    if (where.IsNull(0, 0)) {
        throw SchemaNotReady("no schema to make the tables in (the search_path names none)");
    }
    const std::string schema = db.QuoteIdentifier(std::string(where.Text(0, 0)));
    const std::string database = db.QuoteIdentifier(std::string(where.Text(0, 1)));
    const std::string collector = db.QuoteIdentifier(roles.collector);
    const std::string reader = db.QuoteIdentifier(roles.reader);
    // Names cannot be bound in a GRANT, so they are quoted into the text. The collector needs
    // TEMPORARY for the staging table of PrepareSession, and gets no DELETE: old months go through
    // drop_attempts_months. ALL TABLES covers just the tables there are now; the default
    // privileges cover those this same owner makes later.
    const std::string statements[] = {
        "GRANT USAGE ON SCHEMA " + schema + " TO " + collector + ", " + reader,
        "GRANT TEMPORARY, CONNECT ON DATABASE " + database + " TO " + collector,
        "GRANT CONNECT ON DATABASE " + database + " TO " + reader,
        "GRANT SELECT ON collect_schema TO " + collector,
        "GRANT SELECT, INSERT, UPDATE ON attempts, record_files, conflicts, refused_rows, "
        "attempt_counts TO " +
            collector,
        "GRANT SELECT ON ALL TABLES IN SCHEMA " + schema + " TO " + reader,
        "ALTER DEFAULT PRIVILEGES IN SCHEMA " + schema + " GRANT SELECT ON TABLES TO " + reader,
        // The owner's functions find only the schema's tables, never a temporary one of
        // the caller's.
        "ALTER FUNCTION attempts_month(date) SET search_path = " + schema + ", pg_temp",
        "ALTER FUNCTION drop_attempts_months(integer) SET search_path = " + schema + ", pg_temp",
        "GRANT EXECUTE ON FUNCTION attempts_month(date), drop_attempts_months(integer) TO " +
            collector,
    };
    for (const std::string& statement : statements) {
        db.Exec(statement.c_str());
    }
}

}  // namespace

int InitSchema(PgConnection& db, const SchemaRoles& roles) {
    db.Exec("BEGIN");
    RequireRole(db, roles.collector, "collector's");
    RequireRole(db, roles.reader, "readers'");
    // Taken before the version is read: a second run waits here until the first one's transaction
    // ends, then reads the version that run left and does not repeat its upgrades.
    db.Exec(collect_sql::kLockSchema, {PgParam::Int(kSchemaLock)});
    db.Exec(collect_sql::kMakeVersionTable);
    const int found = static_cast<int>(db.Exec(collect_sql::kReadVersion).Int(0, 0));
    if (found > collect_sql::kSchemaVersion) {
        db.Exec("ROLLBACK");
        throw SchemaNotReady(TooNew(found));
    }
    // From version 5, this runs Upgrade(5) and Upgrade(6) to reach 7. At version 7 it runs
    // nothing, yet the grants below are still made, so a new run can serve other roles.
    for (int version = found; version < collect_sql::kSchemaVersion; ++version) {
        for (const char* statement : collect_sql::Upgrade(version)) {
            db.Exec(statement);
        }
    }
    db.Exec(collect_sql::kWriteVersion, {PgParam::Int(collect_sql::kSchemaVersion)});
    Grant(db, roles);
    db.Exec("COMMIT");
    return found;
}

void PrepareSession(PgConnection& db) {
    // A boolean's text form is "t" or "f". This comes first because reading the version from a
    // missing table would be an error without the hint.
    if (db.Exec(collect_sql::kHasSchema).Text(0, 0) != "t") {
        throw SchemaNotReady(std::string("the database holds no tables of orvalen-collect: ") +
                             kInitHint);
    }
    const int version = static_cast<int>(db.Exec(collect_sql::kReadVersion).Int(0, 0));
    if (version > collect_sql::kSchemaVersion) {
        throw SchemaNotReady(TooNew(version));
    }
    if (version < collect_sql::kSchemaVersion) {
        throw SchemaNotReady("the database's tables are of version " + std::to_string(version) +
                             ", older than this program's " +
                             std::to_string(collect_sql::kSchemaVersion) + ": " + kInitHint);
    }
    // Both settings belong to the session, so a new connection needs this call again.
    db.Exec(collect_sql::kMakeStaging);
    db.Exec(collect_sql::kCommitWithoutWaiting);
}
