// Start-up registration of the database library: RegisterDatabase() runs the framework's
// registration and then registers the engines of this folder in the engine registry (qucDB.h):
// "SQLite" (title "SQLite Database", class TqucSQLiteConnection). Including this header adds it to
// the start-up chain that RegisterAll() runs (platform/Rtti.h).
#pragma once

#include "platform/Rtti.h"

namespace vantrel {

// Runs once; later calls do nothing.
void RegisterDatabase();

namespace registration_detail {
inline const bool kDatabaseRegistered = AddRegistration(&RegisterDatabase, rgLibrary);
}  // namespace registration_detail

}  // namespace vantrel
