#include "attendance/service/Service.h"

#include "attendance/protocol/Protocol.h"
#include "attendance/service/Vantrel.h"
#include "attendance/service/wynData.h"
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
