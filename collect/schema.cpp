/*
 * Brings the tables to this program's version in one transaction, so that a failed upgrade leaves
 * the old version whole, then prepares the connection itself for imports.
 */
#include "collect/schema.h"

#include "collect/collect_sql.h"

namespace {

// The advisory lock's number: "orvalen\0" as a big-endian integer.
constexpr std::int64_t kSchemaLock = 0x6f7276616c656e00;

}  // namespace

void PrepareSchema(PgConnection& db) {
    db.Exec("BEGIN");
    db.Exec(collect_sql::kLockSchema, {PgParam::Int(kSchemaLock)});
    db.Exec(collect_sql::kMakeVersionTable);
    int version = static_cast<int>(db.Exec(collect_sql::kReadVersion).Int(0, 0));
    if (version > collect_sql::kSchemaVersion) {
        db.Exec("ROLLBACK");
        throw SchemaTooNew("the database's tables are of version " + std::to_string(version) +
                               ", newer than this program's " +
                               std::to_string(collect_sql::kSchemaVersion),
                           false);
    }
    // Each step raises the version by one: from 5 to 7 runs Upgrade(5), then Upgrade(6).
    for (; version < collect_sql::kSchemaVersion; ++version) {
        for (const char* statement : collect_sql::Upgrade(version)) {
            db.Exec(statement);
        }
    }
    db.Exec(collect_sql::kWriteVersion, {PgParam::Int(version)});
    db.Exec("COMMIT");
    // The temporary table and the setting last only as long as the connection, so they are made
    // even when no upgrade ran.
    db.Exec(collect_sql::kMakeStaging);
    db.Exec(collect_sql::kCommitWithoutWaiting);
}
