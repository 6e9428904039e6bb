// The attendance service: a foreground daemon (see attendance/service/VantrelService.h for its
// options and signals).
#include "attendance/service/Service.h"
#include "attendance/service/VantrelService.h"
#include "base/quOpenSSL.h"
#include "platform/Runtime.h"

int main(int argc, char** argv) {
  vantrel::TRuntime runtime;  // first: frees the process-wide objects in order at exit
  vantrel::RegisterAll();     // every library's classes, then the registry freezes
  vantrel::InstallOpenSSL();  // TLS for the sockets and servers that ask for it
  return vantrel::RunVantrelService(argc, argv);
}
