// Registration of the schema's published classes and class-property filers with the RTTI
// registry. RegisterSchema() runs the database library's registration (framework classes and
// engines), then registers those of the schema units.
// Including this header adds RegisterSchema to the start-up chain that RegisterAll() runs (see
// platform/Rtti.h).
#pragma once

#include "platform/Rtti.h"

namespace vantrel {

// RegisterDatabase, then zelSQLClasses (the schema items, their list and the text filer), then
// the SQLite builder (with its SQL maker) in Scriptors().
void RegisterSchema();

namespace registration_detail {
inline const bool kSchemaRegistered = AddRegistration(&RegisterSchema, rgLibrary);
}  // namespace registration_detail

}  // namespace vantrel
