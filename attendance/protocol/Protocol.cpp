/*
 * Registers the framework's classes first, then the stream-data classes, then the data-command
 * classes.
 */
#include "attendance/protocol/Protocol.h"

#include "attendance/protocol/huxDataCommands.h"
#include "attendance/protocol/huxStreamData.h"
#include "framework/Framework.h"

namespace vantrel {

void RegisterProtocol() {
  RegisterFramework();
  RegisterhuxStreamData();
  RegisterhuxDataCommands();
}

}  // namespace vantrel
