/*
 * Defines the TzelSQLiteConnection destructor, declared in zelSQLite.h, out of line.
 */
#include "database/zelSQLite.h"

namespace vantrel {

TzelSQLiteConnection::~TzelSQLiteConnection() = default;

}  // namespace vantrel
