// Makes the collector's tables in the database, or upgrades them from the version
// they have, under a lock so that collectors started together do it once.
#pragma once

#include "collect/pg_connection.h"

// The database holds tables of a newer version than this program knows: waiting does
// not help.
class SchemaTooNew : public PgError {
  public:
    using PgError::PgError;
};

// Throws PgError, or SchemaTooNew.
void PrepareSchema(PgConnection& db);
