// The commands of the test server (the test suites and the test server program share them):
// "Echo" answers "OK" with the request's headers and buffer, "Boom" raises "boom".
#pragma once

#include "attendance/protocol/huxDataCommands.h"
#include "framework/zelClasses_buffer.h"
#include "platform/Exceptions.h"

namespace vantrel::testing_protocol {

class TEchoCommand : public ThuxDataCommand {
 public:
  using ThuxDataCommand::ThuxDataCommand;

  void Execute(TStreamDataWriter& reply) override {
    reply.SetName(u"OK");
    reply.RegisterHeaders(*Request());
    const TzelBuffer& buffer = Request()->Buffer();
    if (buffer.Count() > 0) reply.Buffer().Write(buffer.SOB(), buffer.Count());
  }
};

class TBoomCommand : public ThuxDataCommand {
 public:
  using ThuxDataCommand::ThuxDataCommand;

  void Execute(TStreamDataWriter& /*reply*/) override { throw Exception(u"boom"); }
};

inline void RegisterTestCommands(ThuxDataCommandServer& server) {
  server.RegisterCommand<TEchoCommand>(u"Echo");
  server.RegisterCommand<TBoomCommand>(u"Boom");
}

}  // namespace vantrel::testing_protocol
