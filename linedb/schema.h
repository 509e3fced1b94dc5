// The collector's tables: made or upgraded once by the database's owner (--init-db),
// with the grants of the collector's and the readers' roles; checked by every other
// run, which makes nothing.
#pragma once

#include <string>

#include "linedb/pg_connection.h"

// The database holds no tables of this version: waiting does not help.
class SchemaNotReady : public PgError {
  public:
    explicit SchemaNotReady(const std::string& message) : PgError(message, false) {}
};

struct SchemaRoles {
    std::string collector;  // INSERT, UPDATE, SELECT on the tables; TEMP on the database
    std::string reader;     // SELECT on every table of the schema, also later ones
};

// Makes or upgrades the tables (under a lock, so that two owners' runs do it once) in
// the first schema of the search path, and grants the roles their rights. Returns the
// version the tables had (0: none). Throws PgError, SchemaNotReady (tables newer than
// this program's, a role that does not exist).
int InitSchema(PgConnection& db, const SchemaRoles& roles);

// Throws SchemaNotReady unless the tables are of this program's version (saying what
// to run when they are missing or older); then readies the session (its staging table).
void PrepareSession(PgConnection& db);
