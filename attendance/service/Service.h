// Registration of the attendance service's classes with the RTTI registry: the protocol's, the
// database layer's and the schema's first, then the attendance records. Including this header
// adds it to the start-up chain that RegisterAll() runs.
#pragma once

#include "platform/Rtti.h"

namespace vantrel {

void RegisterService();

namespace registration_detail {
inline const bool kServiceRegistered = AddRegistration(&RegisterService, rgLibrary);
}  // namespace registration_detail

}  // namespace vantrel
