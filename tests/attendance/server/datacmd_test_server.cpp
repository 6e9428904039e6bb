// The test server: a data-command server with the commands "Echo" (the request's headers and
// buffer back, named "OK") and "Boom" (raises "boom"), for the end-to-end tests and for trying
// the datacmd tool by hand. Tests only.
//
//   datacmd_test_server [--port P (default 0: any free port)] [--bind A (default 127.0.0.1)]
//                       [--password X]
//
// Prints "port <n>" on standard output once it listens; runs until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <string>

#include "../datacmd_commands.h"
#include "attendance/protocol/Protocol.h"
#include "platform/MainQueue.h"
#include "platform/Runtime.h"
#include "platform/Strings.h"

using namespace vantrel;

namespace {
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }
}  // namespace

int main(int argc, char** argv) {
  TRuntime runtime;
  RegisterAll();
  String port = u"0";
  String bind = u"127.0.0.1";
  String password;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--port")
      port = Utf8ToString(argv[i + 1]);
    else if (arg == "--bind")
      bind = Utf8ToString(argv[i + 1]);
    else if (arg == "--password")
      password = Utf8ToString(argv[i + 1]);
    else {
      std::fprintf(stderr, "datacmd_test_server: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  try {
    Owned<ThuxDataCommandServer> server = New<ThuxDataCommandServer>();
    testing_protocol::RegisterTestCommands(*server);
    server->SetBind(bind);
    server->SetPort(port);
    server->SetPassword(password);
    server->Start(true);
    std::printf("port %s\n", StringToUtf8(server->Port()).c_str());
    std::fflush(stdout);
    while (!gStop) CheckSynchronize(100);
    server->Stop();
  } catch (const Exception& e) {
    std::fprintf(stderr, "datacmd_test_server: %s\n", StringToUtf8(e.Message()).c_str());
    return 1;
  }
  return 0;
}
