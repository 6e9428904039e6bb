/*
 * Registers the protocol, database and schema classes first, then the attendance records, then the
 * server's own classes.
 */
#include "attendance/service/Service.h"

#include "attendance/protocol/Protocol.h"
#include "attendance/records/wynData.h"
#include "attendance/service/Vantrel.h"
#include "database/Database.h"
#include "schema/Schema.h"

namespace vantrel {

void RegisterService() {
  RegisterProtocol();
  RegisterDatabase();
  RegisterSchema();
  RegisterwynData();
  RegisterVantrel();
}

}  // namespace vantrel
