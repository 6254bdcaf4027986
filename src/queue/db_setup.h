#pragma once

// Readies a freshly opened connection for the store: pragmas, schema and the one-time migration.

#include "queue/sqlite.h"

namespace tavrin::queue::db {

// Fails only on a pragma other than journal_mode or on the schema script.
sqlite::Result<void> set_up_connection(sqlite::Connection& connection);

}  // namespace tavrin::queue::db
